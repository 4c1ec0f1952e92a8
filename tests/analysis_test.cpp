#include "analysis.h"

#include "csv.h"
#include "pdf.h"
#include "rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "hostile_pdf.h"
#include "temp_dir.h"

namespace brinvel {
namespace {

const std::string kCorpus = std::string(BRINVEL_FIXTURES) + "/corpus/";

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

Result<DocumentAnalysis> analyse(const std::string& bytes, std::string_view password = "") {
    return analyse_document(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), password);
}

Result<DocumentAnalysis> analyse_within(const std::string& bytes, const ReadLimits& limits) {
    return analyse_document_within(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "", limits);
}

// A small PDF from numbered object bodies; the reader finds objects by their
// headers, so no cross-reference table is needed.
std::string pdf(const std::vector<std::pair<int, std::string>>& objects) {
    std::string out = "%PDF-1.4\n";
    for (const auto& [number, body] : objects) out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    out += "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
    return out;
}

std::string stream(const std::string& dict_entries, const std::string& data) {
    return "<< " + dict_entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Bytes in which no PDF object can be found are not a PDF: saying that its
// layout is new to the program would send the user the wrong way.
TEST(AnalyseDocument, BytesWithoutAnyPdfObjectAreNotAPdf) {
    std::string random(4096, '\0');
    std::uint32_t state = 12345;
    for (char& c : random) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    const std::string cases[] = {"hello, this is not a statement", "", random, "date,type,details\n1 Jan,DD,x\n",
                                 "%PD", "%%EOF trailer << /Root 1 0 R >>",
                                 // A header beyond the first kilobyte is none.
                                 std::string(kPdfHeaderWindow, ' ') + "%PDF-1.7\n"};
    for (const std::string& bytes : cases) {
        const auto analysed = analyse(bytes);
        ASSERT_FALSE(analysed.ok()) << bytes.size();
        EXPECT_EQ(analysed.error(), kNotPdfMessage);
    }
}

// A PDF header with nothing after it is a PDF that was cut short, not a file
// of another kind.
// The header counts anywhere in the first kilobyte, after junk too.
TEST(AnalyseDocument, AHeaderAloneIsACutShortPdf) {
    const std::string header = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    for (const std::string& bytes : {header, "Content-Type: application/pdf\r\n\r\n" + header,
                                     std::string(kPdfHeaderWindow - 5, ' ') + header}) {
        SCOPED_TRACE(bytes.substr(0, 40));
        const auto analysed = analyse(bytes);
        ASSERT_TRUE(analysed.ok());
        EXPECT_EQ(analysed->pages, 0u);
        EXPECT_EQ(analysed->notes, std::vector<std::string>{"file seems incomplete: nothing follows its PDF header"});
        EXPECT_TRUE(analysed->incomplete);
    }
}

// A file that ends with its %%EOF but whose page tree names pages it does
// not hold has lost them.
TEST(AnalyseDocument, PagesThePageTreeNamesButTheFileLacksAreNoted) {
    const std::string page = "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>";
    const auto lost_page = analyse(pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                        {2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>"},
                                        {3, page},
                                        {4, stream("", "BT ET")}}));
    ASSERT_TRUE(lost_page.ok());
    EXPECT_EQ(lost_page->pages, 1u);
    ASSERT_FALSE(lost_page->notes.empty());
    EXPECT_EQ(lost_page->notes.front(), "file seems incomplete: pages that its page tree names are missing");
    // The whole tree lost: the pages that remain are still read.
    const auto lost_tree =
        analyse(pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {3, page}, {4, stream("", "BT ET")}}));
    ASSERT_TRUE(lost_tree.ok());
    EXPECT_EQ(lost_tree->pages, 1u);
    ASSERT_FALSE(lost_tree->notes.empty());
    EXPECT_EQ(lost_tree->notes.front(), "file seems incomplete: pages that its page tree names are missing");
    // A whole tree gives no such note.
    const auto whole = analyse(pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                    {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                    {3, page},
                                    {4, stream("", "BT ET")}}));
    ASSERT_TRUE(whole.ok());
    for (const std::string& note : whole->notes) EXPECT_FALSE(note.starts_with(kIncompleteNote)) << note;
    EXPECT_TRUE(lost_page->incomplete);
    EXPECT_TRUE(lost_tree->incomplete);
    EXPECT_FALSE(whole->incomplete);
}

// Real statements cut short at many points, as an interrupted download or
// copy leaves them: inside a stream, between two objects, inside the
// cross-reference table and the trailer, just before the %%EOF.
TEST(AnalyseDocument, CorpusStatementsCutShortAreNotedAtEveryCut) {
    const char* files[] = {
        "s09_R4_reportlab-std.pdf",     "s03_R3_cairo.pdf",
        "s19_R2_cairo_objstm.pdf",      "s20_R4_chromium-table.pdf",
        "s21_C1_lo-fodt_linearize.pdf", "s14_R1_reportlab-std_enc-r4-aes.pdf",
        "s07_R1_pdflatex-8r.pdf",       "s08_R2_lo-fodt.pdf",
    };
    for (const char* file : files) {
        const std::string whole = read_file(kCorpus + file);
        ASSERT_FALSE(whole.empty()) << file;
        const auto whole_analysis = analyse(whole);
        ASSERT_TRUE(whole_analysis.ok()) << file;
        for (const std::string& note : whole_analysis->notes) EXPECT_FALSE(note.starts_with(kIncompleteNote)) << file;

        std::vector<std::size_t> cuts;
        for (const std::size_t percent : {5, 25, 50, 75, 95}) cuts.push_back(whole.size() * percent / 100);
        const std::size_t last_endobj = whole.rfind("endobj");
        cuts.push_back(last_endobj + 7);                      // between the last object and what follows it
        cuts.push_back(whole.find("endobj") + 7);              // after the first object
        cuts.push_back(whole.rfind("startxref"));              // inside the trailer
        cuts.push_back(whole.rfind("%%EOF"));                  // just before the end marker
        for (const std::size_t cut : cuts) {
            SCOPED_TRACE(std::string(file) + " cut at " + std::to_string(cut));
            ASSERT_LT(cut, whole.size());
            const auto analysed = analyse(whole.substr(0, cut));
            ASSERT_TRUE(analysed.ok()) << analysed.error();
            ASSERT_FALSE(analysed->notes.empty());
            EXPECT_EQ(analysed->notes.front(), "file seems incomplete: it breaks off before its end");
            EXPECT_TRUE(analysed->incomplete);
        }
    }
}

TEST(AnalyseDocument, EmptyPageListIsNoScan) {
    const auto analysed = analyse(pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [] /Count 0 >>"}}));
    ASSERT_TRUE(analysed.ok());
    EXPECT_EQ(analysed->pages, 0u);
    EXPECT_TRUE(analysed->notes.empty());
}

// Page warnings come in page order, then "no text layer", then the font notes.
TEST(AnalyseDocument, NotesComeInTheOrderTheyArise) {
    const std::string font_resources = "/Resources << /Font << /F1 9 0 R >> >>";
    const auto analysed = analyse(pdf({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 6 0 R] /Count 3 >>"},
        {3, "<< /Type /Page /Parent 2 0 R " + font_resources + " /Contents 5 0 R >>"},
        {4, "<< /Type /Page /Parent 2 0 R " + font_resources + " /Contents 7 0 R >>"},
        {5, stream("/Filter /LZWDecode", "not really lzw")},
        {6, "<< /Type /Page /Parent 2 0 R " + font_resources + " /Contents 8 0 R >>"},
        {7, stream("", "BT /F2 12 Tf 72 700 Td (Hi) Tj ET")},
        {8, stream("", "BT /F1 12 Tf 72 700 Td ( ) Tj ET")},
        {9, "<< /Type /Font /Subtype /Type1 /BaseFont /Helv /ToUnicode 10 0 R >>"},
        {10, stream("/Filter /LZWDecode", "unreadable")},
    }));
    ASSERT_TRUE(analysed.ok());
    EXPECT_EQ(analysed->pages, 3u);
    const auto& notes = analysed->notes;
    ASSERT_EQ(notes.size(), 4u) << ::testing::PrintToString(notes);
    EXPECT_EQ(notes[0], "page 3: no readable content stream (unsupported filter or none)");
    EXPECT_EQ(notes[1], "font /F2 not in the page's resources");
    EXPECT_EQ(notes[2], "no text layer");
    EXPECT_TRUE(notes[3].starts_with("font 9 (Helv): ")) << notes[3];
    EXPECT_NE(notes[3].find("ToUnicode stream unreadable (unsupported filter?)"), std::string::npos) << notes[3];
    EXPECT_FALSE(analysed->analysis.layout.has_value());
    // The same facts as fields.
    EXPECT_EQ(analysed->font_notes, (std::vector<std::size_t>{1, 3}));
    ASSERT_EQ(analysed->font_issues.size(), 1u);
    EXPECT_EQ(analysed->font_issues[0].object, 9u);
    EXPECT_EQ(analysed->font_issues[0].name, "Helv");
    EXPECT_NE(std::find(analysed->font_issues[0].issues.begin(), analysed->font_issues[0].issues.end(),
                        "ToUnicode stream unreadable (unsupported filter?)"),
              analysed->font_issues[0].issues.end());
    EXPECT_FALSE(analysed->text_layer);
    EXPECT_FALSE(analysed->encrypted);
    EXPECT_FALSE(analysed->incomplete);
    EXPECT_FALSE(analysed->read_in_part);
}

TEST(AnalyseDocument, ScannedStatementHasNoTextLayer) {
    const auto analysed = analyse(read_file(kCorpus + "s17_R1_reportlab-std_image.pdf"));
    ASSERT_TRUE(analysed.ok());
    EXPECT_EQ(analysed->pages, 1u);
    const auto& notes = analysed->notes;
    const auto at = std::find(notes.begin(), notes.end(), "no text layer");
    ASSERT_NE(at, notes.end());
    // Only font notes may follow it.
    for (auto it = at + 1; it != notes.end(); ++it) EXPECT_TRUE(it->starts_with("font ")) << *it;
    EXPECT_FALSE(analysed->analysis.layout.has_value());
    EXPECT_TRUE(analysed->analysis.rows.empty());
}

// Statements whose fonts or page dictionaries are written another way than
// in their plain form (tools/make_font_fixtures.py) read to the same rows and
// grade.
TEST(AnalyseDocument, StatementsWrittenAnotherWayReadAsTheirPlainForm) {
    struct Case {
        const char* file;
        const char* plain;
    };
    const Case cases[] = {
        {"s01-differences.pdf", "s01_R1_reportlab-std"},
        {"s01-base-encoding.pdf", "s01_R1_reportlab-std"},
        {"s01-inline-annotation.pdf", "s01_R1_reportlab-std"},
        {"s05-inline-descendant.pdf", "s05_T1_chromium-abs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto plain = analyse(read_file(kCorpus + c.plain + ".pdf"));
        const auto other = analyse(read_file(std::string(BRINVEL_FIXTURES) + "/text/" + c.file));
        ASSERT_TRUE(plain.ok() && other.ok());
        ASSERT_FALSE(other->analysis.rows.empty());
        EXPECT_EQ(write_csv(other->analysis), read_file(kCorpus + c.plain + ".expected.csv"));
        EXPECT_EQ(confidence_of(other->analysis.checks), confidence_of(plain->analysis.checks));
    }
}

// Statements drawn with the geometry of real ones (tools/make_row_fixtures.py):
// every transaction drawn comes out as its own row, unaltered, graded by
// what the statement itself states.
TEST(AnalyseDocument, RealStatementGeometryGivesTheRowsDrawn) {
    struct Case {
        const char* name;
        Confidence grade;
    };
    const Case cases[] = {
        // A second heading line on every page; page 2 opens with details
        // carried over; only the closing balance is stated.
        {"bilingual-heading", Confidence::ChainOnly},
        // A justified footer, a message box, a TOTAL line and a summary box.
        {"footer-message-total", Confidence::Reconciled},
        // Balances printed only on each day's last line break the chain.
        {"one-balance-per-day", Confidence::TotalsAndDates},
        {"right-aligned-dates", Confidence::ChainOnly},
        {"right-aligned-dates-late", Confidence::ChainOnly},
        {"dr-cr-cells", Confidence::ChainOnly},
        {"words-placed-singly", Confidence::ChainOnly},
        {"centred-details", Confidence::ChainOnly},
        // Layouts that the rules above must leave as they are.
        // A page with no rows: a remark, then a note with a figure.
        {"heading-then-note", Confidence::ChainOnly},
        // A time at the date column on a row's second line, with its amounts.
        {"time-at-date-column", Confidence::ChainOnly},
        // Two-line blocks, 20 between blocks; a footer far below still ends it.
        {"two-line-blocks", Confidence::ChainOnly},
        // A subtotal at the date column between payments of one day.
        {"mid-day-subtotal", Confidence::TotalsAndDates},
        // A reference number left of Paid out; a footer's "14" under it.
        {"reference-and-footer-figures", Confidence::ChainOnly},
        // A dated footer far under right-aligned dates.
        {"dated-footer", Confidence::ChainOnly},
        // The closing balance stated alone, the last page lost: the rows do
        // not meet it, so their chain does not vouch for them.
        {"closing-alone-pages-lost", Confidence::DatesOnly},
        // Lines that are no transactions under and in the table: totals,
        // counts, stated balances, a footer's day; and two equal payments
        // under one balance, which are two rows.
        {"totals-under-rows", Confidence::ChainOnly},
        {"counts-in-totals", Confidence::Reconciled},
        {"footer-day-under-balance", Confidence::ChainOnly},
        {"forward-and-closing-lines", Confidence::Reconciled},
        {"summary-box-left-of-dates", Confidence::ChainOnly},
        {"same-day-repeat", Confidence::TotalsAndDates},
        // Helvetica without /Widths, each word and figure in pieces placed by
        // the font's real metrics, under a scaled and flipped page.
        {"standard-font-pieces", Confidence::ChainOnly},
        // Headings kerned by TJ: -100 inside words, -400 between them.
        {"kerned-heading", Confidence::ChainOnly},
        // Character spacing of 0.10 and 0.15 em, horizontal scale of 80 %
        // and 120 % with word spacing.
        {"char-spacing-10", Confidence::ChainOnly},
        {"char-spacing-15", Confidence::ChainOnly},
        {"horizontal-scale-80", Confidence::ChainOnly},
        {"horizontal-scale-120", Confidence::ChainOnly},
        // Codes printed upwards in both margins, a glyph on each line.
        {"margin-codes", Confidence::TotalsAndDates},
        // The statement's own figures where the rows' rules would take them:
        // a summary box alone on the last page (newest first; figures under
        // the amount columns, or all under Debit), a TOTAL line under a
        // page's one row, a TOTAL line one figure of which misses charges
        // printed ".10" (no money, so the chain breaks), and a closing line
        // whose date and label are one text, with the summary under it.
        {"summary-box-own-page", Confidence::ChainOnly},
        {"summary-box-own-page-column", Confidence::ChainOnly},
        {"total-under-one-row", Confidence::ChainOnly},
        {"total-with-unread-charges", Confidence::DatesOnly},
        {"dated-closing-summary", Confidence::Reconciled},
        // Page furniture further under the last row than its rows' own line
        // pitch, within the table's reach; blocks of three lines, one of them
        // carried over to the next page; two equal payments of one day.
        {"footers-by-pitch", Confidence::ChainOnly},
        {"blocks-carried-over", Confidence::ChainOnly},
        {"same-day-equal-payments", Confidence::DatesOnly},
    };
    const std::string dir = std::string(BRINVEL_FIXTURES) + "/rows/";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto analysed = analyse(read_file(dir + c.name + ".pdf"));
        ASSERT_TRUE(analysed.ok());
        EXPECT_EQ(write_csv(analysed->analysis), read_file(dir + c.name + ".expected.csv"));
        EXPECT_EQ(confidence_of(analysed->analysis.checks), c.grade);
    }
}

TEST(AnalyseDocument, EncryptedStatementsOpenWithTheirPasswordOnly) {
    struct Case {
        std::string file;
        std::string password;
        std::string first_note;  // empty: the password message is expected
        std::size_t rows;
    };
    const std::string opened = ") \xE2\x80\x94 opened locally";
    const std::vector<Case> cases = {
        {"s14_R1_reportlab-std_enc-r4-aes.pdf", "", "encrypted (revision 4, streams AesV2" + opened, 13},
        {"s15_R3_chromium-table_userpw-r6.pdf", "s3cret", "encrypted (revision 6, streams AesV3" + opened, 12},
        {"s15_R3_chromium-table_userpw-r6.pdf", "", "", 0},
        {"s15_R3_chromium-table_userpw-r6.pdf", "S3cret", "", 0},
        {"s16_R3_lo-fodt_userpw-r4-aes_nopw.pdf", "", "", 0},
    };
    for (const Case& c : cases) {
        const auto analysed = analyse(read_file(kCorpus + c.file), c.password);
        if (c.first_note.empty()) {
            ASSERT_FALSE(analysed.ok()) << c.file;
            EXPECT_EQ(analysed.error(), kPasswordMessage);
            EXPECT_EQ(analysed.error().substr(0, 18), "PASSWORD-PROTECTED");
            continue;
        }
        ASSERT_TRUE(analysed.ok()) << c.file << ": " << analysed.error();
        ASSERT_FALSE(analysed->notes.empty());
        EXPECT_EQ(analysed->notes.front(), c.first_note);
        EXPECT_EQ(analysed->analysis.rows.size(), c.rows) << c.file;
    }
}

// Hostile files of each kind, at a size the tests can afford, against
// bounds as far below the real ones: each is read only in part, and the
// notes say where and why; nesting that needs no cut reads whole.
TEST(AnalyseDocument, HostileFilesAreReadInPartAndSaySo) {
    using namespace testing;
    ReadLimits small;
    small.pages = 500;
    small.page_items = 5000;
    small.document_items = 20000;
    small.operations = 200000;
    small.content_bytes = 1 << 20;
    small.form_depth = 16;
    small.fonts = 50;
    small.font_bytes = 1 << 20;
    small.font_data = 1 << 20;
    small.stream_data = 8 << 20;
    small.lines = 5000;
    const std::string part = std::string(kReadInPartNote) + ": ";
    struct Case {
        const char* name;
        std::string bytes;
        std::string note;  // empty: no note on a reading in part
    };
    const Case cases[] = {
        {"a huge string", huge_string(10000),
         part + "page 1 shows more text than any statement page (over 5000 characters or 16 MiB); the rest of that "
                "page was not read"},
        {"a text stream shared by many pages", shared_text_stream(10000, 50),
         part + "the pages show more text than any statement (over 20000 characters or 64 MiB); reading stopped on "
                "page 5 of 50"},
        {"tiny operators shared by many pages", tiny_operators(100000, 50),
         part + "the pages hold more drawing operations than any statement (over 200000); reading stopped on page 5 "
                "of 50"},
        {"operands without an operator", lone_operands(100000, 50),
         part + "the pages hold more drawing operations than any statement (over 200000); reading stopped on page 5 "
                "of 50"},
        {"a huge array of content streams named by many pages", shared_contents_array(100000, 2000),
         part + "the pages' content is larger than any statement's (over 1 MiB); reading stopped on page 1 of 2000"},
        {"content larger than any statement's", shared_content(std::string(600000, ' '), 3),
         part + "the pages' content is larger than any statement's (over 1 MiB); reading stopped on page 2 of 3"},
        {"a long TJ array", long_tj_array(200000),
         part + "page 1 shows more text than any statement page (over 5000 characters or 16 MiB); the rest of that "
                "page was not read"},
        {"deep q nesting", deep_q(50000), ""},
        {"deep array nesting", deep_arrays(50000), ""},
        {"a long chain of forms", nested_forms(20, 1),
         part + "page 1 draws forms inside forms more than 16 deep; the deeper ones were not read"},
        {"forms that double at each level", nested_forms(30, 2),
         part + "the pages hold more drawing operations than any statement (over 200000); reading stopped on page 1 "
                "of 1"},
        {"a deep page tree", deep_page_tree(100), ""},
        {"many pages", many_pages(600),
         part + "the file has 600 pages, more than any statement; only the first 500 were read"},
        {"many pages under one node", many_pages(600, true),
         part + "the file has 600 pages, more than any statement; only the first 500 were read"},
        {"many fonts", many_fonts(100, 256, 64),
         part + "the pages use more fonts or font data than any statement (over 50 fonts); reading stopped on page 1 "
                "of 1"},
        {"fonts sharing huge widths", many_fonts(20, 300000, 64),
         part + "the pages use more fonts or font data than any statement (over 50 fonts); reading stopped on page 1 "
                "of 1"},
        {"fonts sharing a huge descriptor", many_fonts(20, 256, 64, 2 << 20),
         part + "the pages use more fonts or font data than any statement (over 50 fonts); reading stopped on page 1 "
                "of 1"},
        // Read once for all twenty fonts, the map no longer adds up past the
        // stream data a statement may ask for.
        {"fonts sharing a huge map", many_fonts(20, 256, 2 << 20), ""},
        {"pages whose streams inflate past the stream limit", inflating_far_beyond(40, 65 << 20, 0),
         part + "the file asks for more stream data than any statement (over 8 MiB); reading stopped on page 2 of 40"},
        {"huge font ranges", huge_font_ranges(1000, 4, 1000), ""},
        {"font resources naming more fonts than any page", huge_font_resources(70000),
         part + "the pages use more fonts or font data than any statement (over 50 fonts); reading stopped on page 1 "
                "of 1"},
        {"one page named millions of times", page_named_again_and_again((std::size_t{1} << 21) + 1),
         part + "the page tree names more pages than any statement; the rest were not read"},
        {"an object stream of many members", object_stream_members(300000),
         part + "the file packs more objects into object streams than any statement; the rest were not read"},
        {"fonts sharing a huge /Differences array", fonts_sharing_huge_differences(12, 600000),
         part + "the pages use more fonts or font data than any statement (over 50 fonts); reading stopped on page 1 "
                "of 1"},
        {"pages sharing a huge /Contents array", pages_sharing_huge_contents(4, 600000),
         part + "the pages' content is larger than any statement's (over 1 MiB); reading stopped on page 2 of 4"},
        {"an unknown font selected again and again", unknown_font_selected_again_and_again("NoSuch", 1000000, 4),
         part + "the pages hold more drawing operations than any statement (over 200000); reading stopped on page 1 "
                "of 4"},
        {"a letter-spaced line", letter_spaced_line(4000), ""},
        // Pages of a header line and dated lines: 5000 lines in all read whole, 5002 do not.
        {"as many dated lines as may be kept", dated_lines(2499, 2), ""},
        {"more dated lines than any statement", dated_lines(2500, 2),
         part + "the pages hold more lines of text than any statement (over 5000); reading stopped on page 2 of 2"},
        {"cells of more text than any heading", huge_non_ascii_cells(1500, 3, 4), ""},
        // Glyphs left unplaced still count as shown.
        {"glyphs after a width of nan", glyphs_after_a_nan_width(4000, 4), ""},
        {"more glyphs after a width of nan than any page shows", glyphs_after_a_nan_width(5001, 1),
         part + "page 1 shows more text than any statement page (over 5000 characters or 16 MiB); the rest of that "
                "page was not read"},
        {"turned pages inheriting a box that starts with a huge string", turned_pages_sharing_a_huge_box(400, 2 << 20),
         ""},
        {"pages drawing a form whose dictionary starts with a huge string",
         pages_drawing_a_form_with_a_huge_dictionary(400, 2 << 20), ""},
        {"pages sharing resources that start with a huge string", pages_sharing_huge_resources(400, 2 << 20), ""},
        {"fonts reaching huge widths three references away", fonts_reaching_far_widths(20, 2 << 20),
         part + "the pages use more fonts or font data than any statement (over 50 fonts); reading stopped on page 1 "
                "of 1"},
        {"fonts hiding a huge /Differences behind references to nothing", fonts_hiding_far_differences(20, 256, 1024),
         part + "the pages use more fonts or font data than any statement (over 50 fonts); reading stopped on page 1 "
                "of 1"},
        {"fonts reading a program of long glyph names again", fonts_reading_a_program_again(4, 20), ""},
        {"pages naming fonts whose names are not UTF-8", fonts_named_in_latin1(40, 9, 64, 100000), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto analysed = analyse_within(c.bytes, small);
        ASSERT_TRUE(analysed.ok()) << analysed.error();
        std::vector<std::string> in_part;
        for (const std::string& note : analysed->notes)
            if (note.starts_with(kReadInPartNote)) in_part.push_back(note);
        EXPECT_EQ(in_part, c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note});
        EXPECT_EQ(analysed->read_in_part, !c.note.empty());
    }
}

// Notes stay few and short whatever a file repeats: a warning that a page
// gives thousands of times is one note with its count, a document keeps its
// first thousand page warnings and counts the rest, a cmap of a thousand
// encoding records lists sixteen, and a font's name of a thousand bytes is
// shortened. The facts beside the notes say the same.
TEST(AnalyseDocument, NotesStayFewAndShort) {
    using namespace testing;
    const std::string unknown = "font /NoSuchFontHere1 not in the page's resources (13636 times)";
    const std::string latin1 = "no ToUnicode; simple font read as Latin-1";
    const std::string no_tables = "; no post, 0 from names; no GSUB, 0 alternates mapped; 0 codes added beyond the CMap";
    std::string records = "cmap (65535,65535,65535)";
    for (int i = 1; i < 16; ++i) records += " (65535,65535,65535)";
    records += " and 984 more records" + no_tables;
    const std::string long_name(1000, 'N');
    PdfBuilder named;
    page_showing_fonts(named, 1, 20);
    named.object(20, "<< /Type /Font /Subtype /Type1 /BaseFont /" + long_name + " >>");
    const std::string shortened = std::string(128, 'N') + "\xE2\x80\xA6";
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> notes;
        std::vector<FontIssues> font_issues;
    };
    std::vector<Case> cases = {
        {"an unknown font selected thousands of times on each of two pages",
         unknown_font_selected_again_and_again("NoSuchFontHere1", 300000, 2),
         {unknown, unknown, std::string(kNoTextLayerNote)},
         {}},
        {"fonts sharing a program of a thousand cmap records", fonts_sharing_a_program(2, many_cmap_records_program(1000)),
         {"font 14 (Costly): " + latin1 + "; " + records, "font 15 (Costly): " + latin1 + "; " + records},
         {{14, "Costly", {latin1, records}}, {15, "Costly", {latin1, records}}}},
        {"a font named by a thousand bytes", named.finish(),
         {"font 20 (" + shortened + "): " + latin1},
         {{20, shortened, {latin1}}}},
    };
    // Pages of three unknown fonts each: the first thousand warnings, and a count of the rest.
    std::vector<std::string> thousand;
    for (int i = 0; i < 1000; ++i)
        thousand.push_back("font /" + std::string(1, static_cast<char>('A' + i % 3)) + std::to_string(i % 3) +
                           " not in the page's resources");
    thousand.push_back("page warnings beyond those above: 200 more");
    thousand.emplace_back(kNoTextLayerNote);
    cases.push_back({"three unknown fonts on each of 400 pages", unknown_fonts_on_every_page(3, 1, 400), thousand, {}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto analysed = analyse(c.bytes);
        ASSERT_TRUE(analysed.ok()) << analysed.error();
        EXPECT_EQ(analysed->notes, c.notes);
        ASSERT_EQ(analysed->font_issues.size(), c.font_issues.size());
        for (std::size_t i = 0; i < c.font_issues.size(); ++i) {
            EXPECT_EQ(analysed->font_issues[i].object, c.font_issues[i].object);
            EXPECT_EQ(analysed->font_issues[i].name, c.font_issues[i].name);
            EXPECT_EQ(analysed->font_issues[i].issues, c.font_issues[i].issues);
        }
    }
}

// A statement whose last page asks for more than any page holds: its rows
// are graded on what was read, and the notes say the reading stopped there.
TEST(AnalyseDocument, AStatementReadInPartKeepsItsRowsAndSaysSo) {
    const std::string bytes = testing::with_page_appended(read_file(std::string(BRINVEL_FIXTURES) + "/text/statement-plain.pdf"),
                                                          "BT /F1 10 Tf 50 400 Td (" + std::string(ReadLimits{}.page_items + 1, 'x') + ") Tj ET");
    const auto analysed = analyse(bytes);
    ASSERT_TRUE(analysed.ok());
    EXPECT_EQ(analysed->pages, 2u);
    EXPECT_EQ(analysed->analysis.rows.size(), 9u);
    EXPECT_EQ(confidence_of(analysed->analysis.checks), Confidence::Reconciled);
    EXPECT_NE(std::find(analysed->notes.begin(), analysed->notes.end(),
                        "read in part: page 2 shows more text than any statement page (over 1048576 characters or "
                        "16 MiB); the rest of that page was not read"),
              analysed->notes.end());
    EXPECT_TRUE(analysed->read_in_part);
}

// On every statement of the corpus the fields say what the notes say in words.
TEST(AnalyseDocument, FieldsAgreeWithTheNotesOnEveryCorpusStatement) {
    std::size_t analysed_files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kCorpus)) {
        if (entry.path().extension() != ".pdf") continue;
        const std::string file = entry.path().filename().string();
        const auto analysed = analyse(read_file(entry.path().string()));
        if (!analysed.ok()) continue;  // needs a password
        ++analysed_files;
        const auto& notes = analysed->notes;
        const auto any_starting = [&](std::string_view prefix) {
            return std::any_of(notes.begin(), notes.end(), [&](const std::string& n) { return n.starts_with(prefix); });
        };
        EXPECT_EQ(analysed->encrypted, any_starting("encrypted")) << file;
        EXPECT_EQ(analysed->text_layer, std::find(notes.begin(), notes.end(), kNoTextLayerNote) == notes.end()) << file;
        EXPECT_EQ(analysed->incomplete, any_starting(kIncompleteNote)) << file;
        EXPECT_EQ(analysed->read_in_part, any_starting(kReadInPartNote)) << file;
        std::vector<std::size_t> font_notes;
        for (std::size_t i = 0; i < notes.size(); ++i)
            if (notes[i].starts_with("font ")) font_notes.push_back(i);
        EXPECT_EQ(analysed->font_notes, font_notes) << file;
        EXPECT_LE(analysed->font_issues.size(), font_notes.size()) << file;
    }
    EXPECT_GT(analysed_files, 10u);
}

// Character spacing of a tenth of an em, added after every font selection of
// each corpus statement (its streams uncompressed by qpdf), never loses the
// table or a row of it.
TEST(AnalyseDocument, CharacterSpacingKeepsEveryCorpusTable) {
    if (std::system("qpdf --version >/dev/null 2>&1") != 0 || std::system("command -v fix-qdf >/dev/null") != 0)
        GTEST_SKIP() << "qpdf is needed";
    const testing::TempDir dir;
    const std::regex selection(R"((/[^\s/\[\]()<>{}%]+\s+([0-9.]+)\s+Tf)\b)");
    std::size_t spaced = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kCorpus)) {
        if (entry.path().extension() != ".pdf") continue;
        const std::string file = entry.path().filename().string();
        const auto plain = analyse(read_file(entry.path().string()));
        if (!plain.ok() || plain->analysis.rows.empty()) continue;
        SCOPED_TRACE(file);
        const std::string qdf = (dir / "qdf.pdf").string();
        ASSERT_EQ(std::system(("qpdf --qdf --object-streams=disable --decrypt '" + entry.path().string() + "' '" + qdf +
                               "' 2>/dev/null")
                                  .c_str()),
                  0);
        const std::string text = read_file(qdf);
        std::string out;
        std::size_t last = 0;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), selection); it != std::sregex_iterator(); ++it) {
            const std::smatch& m = *it;
            out.append(text, last, static_cast<std::size_t>(m.position(0)) - last);
            out += m[1].str() + " " + std::to_string(0.1 * std::stod(m[2].str())) + " Tc ";
            last = static_cast<std::size_t>(m.position(0) + m.length(0));
        }
        out.append(text, last);
        ASSERT_NE(out.size(), text.size());
        std::ofstream(dir / "spaced-qdf.pdf", std::ios::binary) << out;
        const std::string fixed = (dir / "spaced.pdf").string();
        ASSERT_EQ(std::system(("fix-qdf '" + (dir / "spaced-qdf.pdf").string() + "' > '" + fixed + "'").c_str()), 0);
        const auto analysed = analyse(read_file(fixed));
        ASSERT_TRUE(analysed.ok());
        // Text that its producer placed without the spacing now overlaps
        // here and there, so only the rows' number is compared.
        EXPECT_EQ(analysed->analysis.rows.size(), plain->analysis.rows.size());
        ++spaced;
    }
    EXPECT_GT(spaced, 10u);
}

// Third-round hostile files at a size the tests can afford, read within
// small limits: a ToUnicode map that fonts share (plain or AES-encrypted)
// is decoded once, not once per font past the stream data a statement may
// ask for; a stream behind the Identity crypt filter in an AES file is read
// as stored; pages deep down the page tree are read, and a chain with a page
// at every level is read up to the page limit and says so; object streams
// whose members nothing names leave the page read.
TEST(AnalyseDocument, ThirdRoundHostileFilesReadWhatTheyHold) {
    using namespace testing;
    ReadLimits small;
    small.pages = 500;
    small.stream_data = 8 << 20;
    const std::string part = std::string(kReadInPartNote) + ": ";
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t rows;
        bool text_layer;
        std::string note;  // empty: no note on a reading in part
    };
    const Case cases[] = {
        {"fonts sharing a map", fonts_sharing_a_map(15, 2 << 20, false), 0, true, ""},
        {"fonts sharing an encrypted map", fonts_sharing_a_map(15, 2 << 20, true), 0, true, ""},
        {"identity crypt filter before flate",
         identity_crypt_page("[/Crypt /FlateDecode]", "[<< /Type /CryptFilterDecodeParms /Name /Identity >> null]", true),
         0, true, ""},
        {"identity crypt filter alone", identity_crypt_page("/Crypt", "<< /Name /Identity >>", false), 0, true, ""},
        {"crypt filter without a name", identity_crypt_page("[/Crypt]", "", false), 0, true, ""},
        {"a statement's second page 71 levels down", statement_with_a_deep_page(8, 71), 16, true, ""},
        {"a page at every level of a deep chain", pages_down_a_deep_chain(2000), 0, true,
         part + "the file has 2000 pages, more than any statement; only the first 500 were read"},
        {"object streams nothing uses", object_streams_nothing_uses(3, 1 << 20, 1024), 0, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto analysed = analyse_within(c.bytes, small);
        ASSERT_TRUE(analysed.ok()) << analysed.error();
        EXPECT_EQ(analysed->analysis.rows.size(), c.rows);
        EXPECT_EQ(analysed->text_layer, c.text_layer);
        EXPECT_FALSE(analysed->incomplete);
        std::vector<std::string> in_part;
        for (const std::string& note : analysed->notes)
            if (note.starts_with(kReadInPartNote)) in_part.push_back(note);
        EXPECT_EQ(in_part, c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note});
    }
}

}  // namespace
}  // namespace brinvel
