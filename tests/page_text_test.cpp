// Page text: content stream interpreter, text showing and font records, on
// small PDFs built here and on statements from real producers.
#include "page_text.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <numbers>
#include <optional>
#include <set>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "analysis.h"
#include "csv.h"
#include "font.h"
#include "lexer.h"
#include "page_text_internal.h"
#include "pdf.h"
#include "rows.h"
#include "unicode.h"
#include "truetype.h"

using namespace brinvel;

namespace {

std::string stream_object(const std::string& dict_extra, const std::string& data) {
    return "<< /Length " + std::to_string(data.size()) + dict_extra + " >>\nstream\n" + data + "\nendstream";
}

std::string deflated(const std::string& data) {
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()), data.size());
    out.resize(size);
    return out;
}

// A PDF made of the given objects (number -> text between obj and endobj).
Document make_doc(const std::map<std::uint32_t, std::string>& objects) {
    std::string pdf = "%PDF-1.4\n";
    for (const auto& [n, text] : objects) pdf += std::to_string(n) + " 0 obj\n" + text + "\nendobj\n";
    pdf += "trailer\n<< /Root 100 0 R >>\n%%EOF\n";
    return load_document(std::string_view(pdf), "");
}

constexpr const char* kSimpleFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Plain >>";

// Page 1 with font F1 = object 2 (a simple font without widths) and the content.
Document page_with(const std::string& content, const std::string& font = kSimpleFont,
                   std::map<std::uint32_t, std::string> extra = {}) {
    extra[1] = "<< /Type /Page /Resources << /Font << /F1 2 0 R >> >> /Contents 3 0 R >>";
    extra[2] = font;
    extra[3] = stream_object("", content);
    return make_doc(extra);
}

PageText run(const Document& doc, std::uint32_t page = 1) {
    FontCache cache;
    return page_text(doc, page, cache);
}

PageText run(const std::string& content) { return run(page_with(content)); }

std::string texts(const PageText& p) {
    std::string s;
    for (const auto& i : p.items) s += i.text;
    return s;
}

std::vector<std::uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string fixture(const std::string& name) { return std::string(BRINVEL_FIXTURES) + "/" + name; }

}  // namespace

// ---------------------------------------------------------------------------
// Interpreter

TEST(PageText, PlacesTextThroughMatricesAndState) {
    struct Case {
        const char* content;
        std::vector<std::array<double, 3>> xy_size;
    };
    const Case cases[] = {
        {"BT /F1 12 Tf 72 700 Td (Hi) Tj ET", {{72, 700, 12}, {78, 700, 12}}},
        {"q 1 0 0 1 0 100 cm BT /F1 12 Tf 72 700 Td (H) Tj ET Q BT /F1 12 Tf 72 700 Td (H) Tj ET",
         {{72, 800, 12}, {72, 700, 12}}},
        {"Q BT /F1 12 Tf 72 700 Td (H) Tj ET", {{72, 700, 12}}},
        {"BT /F1 12 Tf 72 700 Td (H) Tj ET BT 10 10 Td (H) Tj ET", {{72, 700, 12}, {10, 10, 12}}},
        {"BT /F1 10 Tf [(A) -500 (B)] TJ ET", {{0, 0, 10}, {10, 0, 10}}},
        {"BT /F1 10 Tf (A) TJ ET", {{0, 0, 10}}},
        {"BT /F1 10 Tf 0 100 Td 20 TL T* (A) Tj ET", {{0, 80, 10}}},
        {"BT /F1 10 Tf 0 100 Td 0 -14 TD T* (A) Tj ET", {{0, 72, 10}}},
        {"BT /F1 10 Tf 0 100 Td 10 TL 2 5 (x ) \" ( ) Tj ET", {{0, 90, 10}, {10, 90, 10}, {22, 90, 10}}},
        {"BT /F1 10 Tf 0 100 Td 10 TL 5 ' (A) Tj ET", {{0, 90, 10}}},
        {"BT /F1 10 Tf (x) 5 Td (A) Tj ET", {{0, 5, 10}}},
        {"BT /F1 10 Tf 10 20 re 30 Td (A) Tj ET", {{0, 0, 10}}},
        {"BT /F1 10 Tf 12 Tf (A) Tj ET", {{0, 0, 10}}},
        {"BT /F1 10 Tf (x) 12 Tf (AB) Tj ET", {{0, 0, 12}, {6, 0, 12}}},
        {"BT /F1 10 Tf 2 0 0 2 5 5 Tm (A) Tj ET", {{5, 5, 20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        const PageText p = run(c.content);
        ASSERT_EQ(p.items.size(), c.xy_size.size());
        for (std::size_t i = 0; i < p.items.size(); ++i) {
            EXPECT_DOUBLE_EQ(p.items[i].x, c.xy_size[i][0]) << i;
            EXPECT_DOUBLE_EQ(p.items[i].y, c.xy_size[i][1]) << i;
            EXPECT_DOUBLE_EQ(p.items[i].size, c.xy_size[i][2]) << i;
        }
        EXPECT_TRUE(p.warnings.empty());
    }
}

// q ... Q restores the text state with the CTM; the text matrix runs on.
TEST(PageText, SaveRestoreKeepsTextStateButNotTextMatrix) {
    const PageText p = run(
        "BT /F1 10 Tf q 5 Tc 3 Ts 50 Tz /F9 20 Tf Q (AB) Tj "
        "q 0 0 Td 100 200 Td Q (C) Tj ET");
    ASSERT_EQ(p.items.size(), 3u);
    EXPECT_DOUBLE_EQ(p.items[0].y, 0);     // no rise leaked
    EXPECT_DOUBLE_EQ(p.items[1].x, 5);     // no spacing or scale leaked
    EXPECT_DOUBLE_EQ(p.items[0].size, 10);  // the font and size came back
    EXPECT_DOUBLE_EQ(p.items[2].x, 100);   // Td inside q stays
    EXPECT_DOUBLE_EQ(p.items[2].y, 200);
    ASSERT_EQ(p.warnings.size(), 1u);
    EXPECT_EQ(p.warnings[0], "font /F9 not in the page's resources");
}

TEST(PageText, UnknownFontWarnsAndShowsNothing) {
    const PageText p = run("BT /F1 10 Tf /F9 12 Tf (A) Tj [(B) -1000] TJ /F1 10 Tf (C) Tj ET");
    EXPECT_EQ(p.warnings, std::vector<std::string>{"font /F9 not in the page's resources"});
    ASSERT_EQ(p.items.size(), 1u);
    EXPECT_EQ(p.items[0].text, "C");
    EXPECT_DOUBLE_EQ(p.items[0].x, 12);  // only the TJ number moved the text
}

// A page keeps each warning once, with how often it arose when more than
// once; a page that selects fonts of many names lists the first 64 and
// counts the selections of the rest, and a long name is shortened.
TEST(PageText, EachWarningOnceWithItsCount) {
    const auto warning = [](const std::string& name) { return "font /" + name + " not in the page's resources"; };
    std::string names;
    for (int i = 0; i < 70; ++i) names += "/N" + std::to_string(i) + " 1 Tf ";
    std::vector<std::string> first_64;
    for (int i = 0; i < 64; ++i) first_64.push_back(warning("N" + std::to_string(i)));
    first_64[0] += " (2 times)";
    first_64.push_back("font selections not in the page's resources, beyond the fonts above: 7 more");
    std::string often;
    for (int i = 0; i < 100000; ++i) often += "/F9 1 Tf ";
    const std::string long_name(300, 'x');
    struct Case {
        std::string content;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"BT /F9 10 Tf (A) Tj ET", {warning("F9")}},
        {"/F9 1 Tf /F8 1 Tf /F9 2 Tf /F1 3 Tf /F9 4 Tf", {warning("F9") + " (3 times)", warning("F8")}},
        {often, {warning("F9") + " (100000 times)"}},
        {names + "/N69 1 Tf /N0 1 Tf", first_64},
        {"/" + long_name + " 1 Tf /" + long_name + "y 1 Tf",
         {warning(std::string(128, 'x') + "\xE2\x80\xA6") + " (2 times)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content.substr(0, 40));
        EXPECT_EQ(run(c.content).warnings, c.warnings);
    }
    // The page's content and the forms it draws count together.
    const Document doc = make_doc(
        {{1, "<< /Type /Page /Resources << /XObject << /Fm 4 0 R >> >> /Contents 3 0 R >>"},
         {3, stream_object("", "/F9 1 Tf /Fm Do /Fm Do")},
         {4, stream_object(" /Subtype /Form", "/F9 1 Tf /F8 1 Tf")}});
    EXPECT_EQ(run(doc).warnings, (std::vector<std::string>{warning("F9") + " (3 times)", warning("F8") + " (2 times)"}));
}

TEST(PageText, ContentStreamsAndResourcesAreFound) {
    const std::string font = kSimpleFont;
    // Missing page: nothing at all.
    EXPECT_TRUE(run(page_with("BT /F1 10 Tf (A) Tj ET"), 9).warnings.empty());

    // An array whose second stream cannot be decoded: the first stream's text, no warning.
    Document doc = make_doc({{1, "<< /Type /Page /Resources << /Font << /F1 2 0 R >> >> /Contents [3 0 R 4 0 R] >>"},
                             {2, font},
                             {3, stream_object("", "BT /F1 10 Tf (A) Tj ET")},
                             {4, stream_object(" /Filter /DCTDecode", "xx")}});
    PageText p = run(doc);
    EXPECT_EQ(texts(p), "A");
    EXPECT_TRUE(p.warnings.empty());

    // Two streams are joined with a line feed: a token cut in two stays two tokens.
    doc = make_doc({{1, "<< /Type /Page /Resources << /Font << /F1 2 0 R >> >> /Contents [3 0 R 4 0 R] >>"},
                    {2, font},
                    {3, stream_object("", "BT /F1 10 Tf (A) T")},
                    {4, stream_object(" /Filter /FlateDecode", deflated("j (B) Tj ET"))}});
    EXPECT_EQ(texts(run(doc)), "B");

    // A reference to an array of streams, and resources inherited from the page tree.
    doc = make_doc({{1, "<< /Type /Page /Parent 5 0 R /Contents 6 0 R >>"},
                    {2, font},
                    {3, stream_object("", "BT /F1 10 Tf (A) Tj ET")},
                    {5, "<< /Type /Pages /Kids [1 0 R] /Parent 7 0 R >>"},
                    {6, "[3 0 R]"},
                    {7, "<< /Type /Pages /Kids [5 0 R] /Resources 8 0 R >>"},
                    {8, "<< /Font << /F1 2 0 R >> >>"}});
    p = run(doc);
    EXPECT_EQ(texts(p), "A");
    EXPECT_TRUE(p.warnings.empty());

    // Page tree cycles end the search.
    doc = make_doc({{1, "<< /Type /Page /Parent 5 0 R /Contents 3 0 R >>"},
                    {3, stream_object("", "BT /F1 10 Tf (A) Tj ET")},
                    {5, "<< /Type /Pages /Parent 1 0 R >>"}});
    EXPECT_EQ(run(doc).warnings, std::vector<std::string>{"font /F1 not in the page's resources"});

    // Resources given as a reference to a missing object hold no fonts.
    doc = make_doc({{1, "<< /Type /Page /Resources 9 0 R /Contents 3 0 R >>"},
                    {3, stream_object("", "BT /F1 10 Tf (A) Tj ET")}});
    p = run(doc);
    EXPECT_TRUE(p.items.empty());
    EXPECT_EQ(p.warnings.size(), 1u);

    // No readable content.
    for (const std::string contents : {"", "/Contents 9 0 R", "/Contents (x)", "/Contents [9 0 R]"}) {
        doc = make_doc({{4, "<< /Type /Page " + contents + " >>"}});
        EXPECT_EQ(run(doc, 4).warnings,
                  std::vector<std::string>{"page 4: no readable content stream (unsupported filter or none)"});
    }
}

// A page's own /Contents, /Resources and /Parent, and its resources' own
// /Font, are read, not entries of the same names nested before them.
TEST(PageText, PageDictionariesAreReadByTheirOwnEntries) {
    const std::string content = stream_object("", "BT /F1 10 Tf (A) Tj ET");
    const Document doc = make_doc({
        {1, "<< /Annots [<< /Contents (note) /Parent 6 0 R /Resources << /Font << /F1 9 0 R >> >> >>] "
            "/Contents 3 0 R /Parent 5 0 R /Type /Page >>"},
        {2, kSimpleFont},
        {3, content},
        {5, "<< /Kids [1 0 R] /Resources << /ExtGState << /GS0 << /Font [9 0 R 12] >> >> /Font << /F1 2 0 R >> >> "
            "/Type /Pages >>"},
        {6, "<< /Resources << /Font << /F1 9 0 R >> >> >>"},
        {7, "<< /Resources << /ExtGState << /GS0 << /Font [9 0 R 12] >> >> /Font 8 0 R >> /Contents 3 0 R >>"},
        {8, "<< /F1 2 0 R >>"},
    });
    for (const std::uint32_t page : {1u, 7u}) {
        const PageText p = run(doc, page);
        EXPECT_EQ(texts(p), "A") << page;
        EXPECT_TRUE(p.warnings.empty()) << page << ": " << ::testing::PrintToString(p.warnings);
        EXPECT_TRUE(p.unmapped.empty()) << page;
    }
}

TEST(PageText, FontMapTakesReferencedNamesOnly) {
    const Document doc = make_doc(
        {{1, "<< /Type /Page /Resources << /Font << /F1 2 0 R /F2 /Helvetica /F3 [4 0 R] /F4 4 0 R >> >> "
             "/Contents 3 0 R >>"},
         {2, kSimpleFont},
         {3, stream_object("", "BT /F4 10 Tf (A) Tj /F2 10 Tf (B) Tj /F3 10 Tf (C) Tj ET")},
         {4, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"}});
    const PageText p = run(doc);
    EXPECT_EQ(texts(p), "A");
    EXPECT_EQ(p.warnings.size(), 2u);
}

// ---------------------------------------------------------------------------
// Form XObjects

namespace {

// A form object with the given dictionary entries and content.
std::string form(const std::string& entries, const std::string& content) {
    return stream_object(" /Type /XObject /Subtype /Form /BBox [0 0 600 800] " + entries, content);
}

// Page 1 whose resources name font F1 (object 2) and the XObjects given.
Document page_with_xobjects(const std::string& content, const std::string& xobjects,
                            std::map<std::uint32_t, std::string> extra) {
    extra[1] = "<< /Type /Page /Resources << /Font << /F1 2 0 R >> /XObject << " + xobjects +
               " >> >> /Contents 3 0 R >>";
    extra[2] = kSimpleFont;
    extra[3] = stream_object("", content);
    return make_doc(extra);
}

std::vector<std::array<double, 2>> positions(const PageText& p) {
    std::vector<std::array<double, 2>> out;
    for (const TextItem& item : p.items) out.push_back({item.x, item.y});
    return out;
}

}  // namespace

// Do runs a form's content with its /Matrix joined to the CTM in force and
// the state saved around it; images and unknown names draw nothing.
TEST(PageText, FormsDrawTheirTextInPlace) {
    const std::string text = "BT /F1 10 Tf 10 20 Td (A) Tj ET";
    struct Case {
        const char* name;
        std::string content;
        std::string form_entries;
        std::vector<std::array<double, 2>> xy;
    };
    const Case cases[] = {
        {"plain", "/Fm Do", "", {{10, 20}}},
        {"matrix", "/Fm Do", "/Matrix [1 0 0 1 100 200]", {{110, 220}}},
        {"matrix after cm", "q 2 0 0 2 0 0 cm /Fm Do Q", "/Matrix [1 0 0 1 100 200]", {{220, 440}}},
        {"indirect matrix", "/Fm Do", "/Matrix 6 0 R", {{13, 24}}},
        {"drawn twice", "/Fm Do 1 0 0 1 0 50 cm /Fm Do", "", {{10, 20}, {10, 70}}},
        {"state restored", "/Fm Do BT /F1 10 Tf 0 0 Td (B) Tj ET", "/Matrix [1 0 0 1 100 200]", {{110, 220}, {0, 0}}},
        {"unknown name", "/Other Do /Fm", "", {}},
        {"name missing", "Do", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Document doc = page_with_xobjects(c.content, "/Fm 5 0 R",
                                                {{5, form(c.form_entries, text)}, {6, "[1 0 0 1 3 4]"}});
        const PageText p = run(doc);
        EXPECT_EQ(positions(p), c.xy);
        EXPECT_TRUE(p.warnings.empty());
    }

    // The caller's font, spacing and CTM come back after the form; a Q left
    // over in the form does not pop the caller's saved state.
    const Document doc = page_with_xobjects(
        "q 1 0 0 1 0 300 cm BT /F1 10 Tf 0 0 Td (A) Tj ET /Fm Do BT (B) Tj ET Q BT /F1 10 Tf (C) Tj ET",
        "/Fm 5 0 R", {{5, form("", "Q Q 5 Tc /F1 30 Tf 1 0 0 1 0 -300 cm BT (x) Tj ET")}});
    const PageText p = run(doc);
    ASSERT_EQ(texts(p), "AxBC");
    EXPECT_DOUBLE_EQ(p.items[1].y, 0);    // the form's own cm applied inside it
    EXPECT_DOUBLE_EQ(p.items[2].y, 300);  // and not after it
    EXPECT_DOUBLE_EQ(p.items[2].size, 10);
    EXPECT_DOUBLE_EQ(p.items[3].y, 0);    // the caller's q/Q still pair
}

// A form draws with its own resources, or the page's when it has none; a
// nested dictionary's /Subtype or /Resources is not the form's own.
TEST(PageText, FormsUseTheirOwnResources) {
    const std::string courier = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /FirstChar 65 /Widths [700] >>";
    const std::string show = "BT /F1 10 Tf (AA) Tj ET";
    struct Case {
        const char* name;
        std::string form;
        std::string expected;
        double second_x;  // 7 with the form's own Courier, 5 with the page's font
    };
    const Case cases[] = {
        {"own resources", form("/Resources << /Font << /F1 7 0 R >> >>", show), "AA", 7},
        {"own resources by reference", form("/Resources 8 0 R", show), "AA", 7},
        {"none: the page's", form("", show), "AA", 5},
        {"a form whose resources name an image first",
         stream_object(" /Resources << /Font << /F1 7 0 R >> /Properties << /P << /Subtype /Image >> >> >> "
                       "/Subtype /Form /BBox [0 0 1 1]",
                       show),
         "AA", 7},
        {"an image that names a form inside",
         stream_object(" /Resources << /XObject << /X << /Subtype /Form >> >> >> /Subtype /Image /Width 1 /Height 1",
                       show),
         "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Document doc = page_with_xobjects("/Fm Do", "/Fm 5 0 R",
                                                {{5, c.form}, {7, courier}, {8, "<< /Font << /F1 7 0 R >> >>"}});
        const PageText p = run(doc);
        if (c.expected.empty()) {
            EXPECT_TRUE(p.items.empty());
            continue;
        }
        EXPECT_EQ(texts(p), c.expected);
        ASSERT_EQ(p.items.size(), 2u);
        EXPECT_DOUBLE_EQ(p.items[1].x, c.second_x);
    }
}

// Forms inside forms are drawn, each with the matrices of those around it; a
// form that draws itself, directly or through another, is drawn once there.
TEST(PageText, NestedAndSelfDrawingForms) {
    const Document nested = page_with_xobjects(
        "/Outer Do", "/Outer 5 0 R",
        {{5, form("/Matrix [1 0 0 1 100 0] /Resources << /Font << /F1 2 0 R >> /XObject << /Inner 6 0 R >> >>",
                  "BT /F1 10 Tf (A) Tj ET /Inner Do")},
         {6, form("/Matrix [1 0 0 1 0 50]", "BT /F1 10 Tf (B) Tj ET")}});
    EXPECT_EQ(texts(run(nested)), "AB");
    EXPECT_EQ(positions(run(nested)), (std::vector<std::array<double, 2>>{{100, 0}, {100, 50}}));

    // A draws itself and B; B draws A. Each runs once per chain.
    const std::string names = "/Resources << /Font << /F1 2 0 R >> /XObject << /A 5 0 R /B 6 0 R >> >>";
    const Document cycle = page_with_xobjects(
        "/A Do /B Do", "/A 5 0 R /B 6 0 R",
        {{5, form(names, "BT /F1 10 Tf (a) Tj ET /A Do /B Do")}, {6, form(names, "BT /F1 10 Tf (b) Tj ET /A Do")}});
    const PageText p = run(cycle);
    EXPECT_EQ(texts(p), "abba");  // A, B inside A; then B, A inside B
    EXPECT_TRUE(p.warnings.empty());
}

// The chain of forms inside forms is bounded: the deepest are not drawn, and
// the page says it was read in part; the page reads on after them.
TEST(PageText, FormsNestedTooDeepAreCut) {
    std::map<std::uint32_t, std::string> forms;
    constexpr std::uint32_t kFirst = 10;
    constexpr std::uint32_t kDepth = 40;
    for (std::uint32_t i = 0; i < kDepth; ++i) {
        const std::string next = i + 1 < kDepth ? "/XObject << /N " + std::to_string(kFirst + i + 1) + " 0 R >>" : "";
        forms[kFirst + i] = form("/Resources << /Font << /F1 2 0 R >> " + next + " >>", "BT /F1 10 Tf (x) Tj ET /N Do");
    }
    const Document doc = page_with_xobjects("/N Do BT /F1 10 Tf (E) Tj ET", "/N 10 0 R", forms);
    FontCache cache;
    const PageText p = page_text(doc, 1, cache);
    EXPECT_EQ(texts(p), std::string(ReadLimits{}.form_depth, 'x') + "E");
    EXPECT_EQ(page_reading(cache).page_cut, ReadLimit::FormDepth);
    EXPECT_FALSE(page_reading(cache).document_cut);
}

// ---------------------------------------------------------------------------
// Turned pages

// A page shown turned by /Rotate has its positions turned with it, from
// the corner of its box (the crop box, else the media box; both inherited
// like /Rotate): text running up a page turned clockwise reads left to
// right.
TEST(PageText, TurnedPagesReadUpright) {
    // Up the page from (20, 10), and then one character above it.
    const std::string up = "BT /F1 10 Tf 0 1 -1 0 20 10 Tm (AB) Tj 0 1 -1 0 30 10 Tm (C) Tj ET";
    struct Case {
        const char* name;
        std::string page_entries;
        std::string parent_entries;
        std::vector<std::array<double, 2>> xy;
    };
    const Case cases[] = {
        {"not turned", "/MediaBox [0 0 200 100]", "", {{20, 10}, {20, 15}, {30, 10}}},
        {"90", "/Rotate 90 /MediaBox [0 0 200 100]", "", {{10, 180}, {15, 180}, {10, 170}}},
        {"90 inherited", "", "/Rotate 90 /MediaBox [0 0 200 100]", {{10, 180}, {15, 180}, {10, 170}}},
        {"90 on a box off the origin", "/Rotate 90 /MediaBox [0 0 300 300] /CropBox [5 5 200 100]", "",
         {{5, 180}, {10, 180}, {5, 170}}},
        {"-270", "/Rotate -270 /MediaBox [200 100 0 0]", "", {{10, 180}, {15, 180}, {10, 170}}},
        {"180", "/Rotate 180 /MediaBox [0 0 200 100]", "", {{180, 90}, {180, 85}, {170, 90}}},
        {"270", "/Rotate 270 /MediaBox [0 0 200 100]", "", {{90, 20}, {85, 20}, {90, 30}}},
        {"no box", "/Rotate 90", "", {{10, 592}, {15, 592}, {10, 582}}},
        {"not a quarter turn", "/Rotate 45 /MediaBox [0 0 200 100]", "", {{20, 10}, {20, 15}, {30, 10}}},
        {"a nested dictionary's", "/Annots [<< /Rotate 90 >>] /MediaBox [0 0 200 100]", "",
         {{20, 10}, {20, 15}, {30, 10}}},
        {"the parent's, not a nested dictionary's parent's", "/Annots [<< /Parent 9 0 R >>]",
         "/Rotate 90 /MediaBox [0 0 200 100]", {{10, 180}, {15, 180}, {10, 170}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Document doc = make_doc(
            {{1, "<< /Type /Page " + c.page_entries + " /Parent 4 0 R /Contents 3 0 R >>"},
             {2, kSimpleFont},
             {3, stream_object("", up)},
             {4, "<< /Type /Pages /Kids [1 0 R] /Resources << /Font << /F1 2 0 R >> >> " + c.parent_entries + " >>"},
             {9, "<< /Rotate 270 /MediaBox [0 0 50 50] /Resources << /Font << /F1 2 0 R >> >> >>"}});
        const PageText p = run(doc);
        ASSERT_EQ(p.items.size(), 3u);
        const auto xy = positions(p);
        for (std::size_t i = 0; i < xy.size(); ++i) {
            EXPECT_NEAR(xy[i][0], c.xy[i][0], 1e-9) << i;
            EXPECT_NEAR(xy[i][1], c.xy[i][1], 1e-9) << i;
        }
        EXPECT_DOUBLE_EQ(p.items[0].size, 10);
    }
}

// What pages share is read once per document: an inherited box named by
// reference, a resources dictionary and a form's dictionary. Shown here by
// changing each in place after the first page: the second page still reads
// them as the first did, and a fresh reading sees the change.
TEST(PageText, WhatPagesShareIsReadOnce) {
    const std::string page = "<< /Type /Page /Parent 4 0 R /Resources 7 0 R /Contents 3 0 R >>";
    Document doc = make_doc(
        {{1, page},
         {5, page},
         {2, kSimpleFont},
         {11, "<< /Type /Font /Subtype /Type0 /BaseFont /Other >>"},
         {3, stream_object("", "BT /F1 10 Tf 0 1 -1 0 20 10 Tm (AB) Tj ET /Fm Do")},
         {4, "<< /Type /Pages /Kids [1 0 R 5 0 R] /Count 2 /Rotate 90 /MediaBox 6 0 R >>"},
         {6, "[0 0 200 100]"},
         {7, "<< /Font 8 0 R /XObject << /Fm 10 0 R >> >>"},
         {8, "<< /F1 2 0 R >>"},
         {9, "<< /F1 11 0 R >>"},
         {10, form("/Matrix [1 0 0 1 0 50]", "BT /F1 10 Tf 0 1 -1 0 20 10 Tm (C) Tj ET")}});
    const auto change = [&doc](std::uint32_t object, const std::string& from, const std::string& to) {
        // In place, same size and address: the object owns its text, which
        // only the reader treats as const.
        const std::string_view text = doc.objects.at(object).view();
        std::copy(to.begin(), to.end(), const_cast<char*>(text.data()) + text.find(from));
    };
    FontCache cache;
    const PageText first = page_text(doc, 1, cache);
    ASSERT_EQ(texts(first), "ABC");
    change(6, "200", "300");
    change(7, "8 0 R", "9 0 R");
    change(10, "0 50]", "0 60]");
    const PageText second = page_text(doc, 5, cache);
    EXPECT_EQ(texts(second), texts(first));
    EXPECT_EQ(positions(second), positions(first));
    FontCache fresh;
    const PageText changed = page_text(doc, 5, fresh);
    EXPECT_NE(texts(changed), texts(first));
    EXPECT_NE(positions(changed).back(), positions(first).back());
}

// Font names that are not UTF-8 are found by their bytes, as many as the
// resources hold, and are selected by the name the content gives.
TEST(PageText, FontNamesThatAreNoUtf8AreFoundByTheirBytes) {
    std::string fonts;
    std::string content = "BT ";
    for (int i = 0; i < 100; ++i) {
        const std::string name = "/F\xE9" + std::to_string(i);
        fonts += name + " 2 0 R ";
        content += name + " 10 Tf (A) Tj ";
    }
    const Document doc = make_doc({{1, "<< /Type /Page /Resources << /Font << " + fonts + ">> >> /Contents 3 0 R >>"},
                                   {2, kSimpleFont},
                                   {3, stream_object("", content + "/G\xE9 10 Tf (B) Tj ET")}});
    const PageText p = run(doc);
    EXPECT_EQ(texts(p), std::string(100, 'A'));
    EXPECT_EQ(p.warnings, std::vector<std::string>{"font /G\xEF\xBF\xBD not in the page's resources"});
}

// ---------------------------------------------------------------------------
// Bounds on the work of reading a document

namespace {

// Pages 1, 2, ... n, each with font F1 (object 90, Helvetica) and F2 (object
// 91, a font with a 40-byte name and no text for its codes), XObject Fm
// (object 92) and its own content.
Document pages_with(const std::vector<std::string>& contents, const std::string& form_content = "",
                    std::map<std::uint32_t, std::string> extra = {}) {
    for (std::size_t i = 0; i < contents.size(); ++i) {
        const auto page = static_cast<std::uint32_t>(1 + i);
        extra[page] = "<< /Type /Page /Resources << /Font << /F1 90 0 R /F2 91 0 R >> /XObject << /Fm 92 0 R >> >> "
                      "/Contents " + std::to_string(page + 40) + " 0 R >>";
        extra[page + 40] = stream_object("", contents[i]);
    }
    extra[90] = kSimpleFont;
    extra[91] = "<< /Type /Font /Subtype /Type0 /BaseFont /" + std::string(40, 'N') + " >>";
    extra[92] = form("/Resources << /Font << /F1 90 0 R >> >>", form_content);
    return make_doc(extra);
}

struct Reading {
    std::vector<std::string> texts;            // of each page
    std::vector<std::optional<ReadLimit>> cuts;  // of each page
    std::optional<ReadLimit> document_cut;
};

Reading read_all(const Document& doc, std::size_t pages, const ReadLimits& limits) {
    FontCache cache;
    const PageReading& reading = page_reading(cache, limits);
    Reading out;
    for (std::uint32_t page = 1; page <= pages; ++page) {
        out.texts.push_back(texts(page_text(doc, page, cache)));
        out.cuts.push_back(reading.page_cut);
    }
    out.document_cut = reading.document_cut;
    return out;
}

}  // namespace

// Each bound stops the reading where it is reached, and says which: a page
// bound cuts that page only, a document bound that page and every later one.
TEST(PageText, ReadingStopsAtEachBoundAndSaysSo) {
    using Cuts = std::vector<std::optional<ReadLimit>>;
    const auto none = std::nullopt;
    const std::string abc = "BT /F1 10 Tf (ABCDEFG) Tj ET";
    struct Case {
        const char* name;
        std::vector<std::string> contents;
        std::string form_content;
        ReadLimits limits;
        std::vector<std::string> texts;
        Cuts cuts;
    };
    const auto with = [](auto set) {
        ReadLimits limits;
        set(limits);
        return limits;
    };
    const std::string unmapped = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"within every bound", {abc, abc}, "", {}, {"ABCDEFG", "ABCDEFG"}, {none, none}},
        {"items of a page", {abc, abc}, "", with([](ReadLimits& l) { l.page_items = 5; }), {"ABCDE", "ABCDE"},
         {ReadLimit::PageText, ReadLimit::PageText}},
        {"items of a page, across strings and a TJ", {"BT /F1 10 Tf (AB) Tj [(CD) 5 (EF)] TJ (G) Tj ET", abc}, "",
         with([](ReadLimits& l) { l.page_items = 5; }), {"ABCDE", "ABCDE"},
         {ReadLimit::PageText, ReadLimit::PageText}},
        {"text of a page, with unmapped fonts' names", {"BT /F1 10 Tf (AB) Tj /F2 10 Tf <0001> Tj ET", abc}, "",
         with([](ReadLimits& l) { l.page_text_bytes = 44; }), {"AB", "ABCDEFG"}, {ReadLimit::PageText, none}},
        {"items of the document", {abc, abc, abc}, "", with([](ReadLimits& l) { l.document_items = 10; }),
         {"ABCDEFG", "ABC", ""}, {none, ReadLimit::DocumentText, none}},
        {"text of the document", {abc, abc, abc}, "", with([](ReadLimits& l) { l.document_text_bytes = 9; }),
         {"ABCDEFG", "AB", ""}, {none, ReadLimit::DocumentText, none}},
        {"operations", {abc, abc, abc}, "", with([](ReadLimits& l) { l.operations = 10; }), {"ABCDEFG", "", ""},
         {none, ReadLimit::Operations, none}},
        {"operations, a form counted each time it runs", {"/Fm Do /Fm Do /Fm Do", abc}, abc,
         with([](ReadLimits& l) { l.operations = 2 * (64 + 7) + 6; }), {"ABCDEFGABCDEFG", ""},
         {ReadLimit::Operations, none}},
        {"content bytes", {abc, abc, abc + std::string(1000, ' ')}, "",
         with([](ReadLimits& l) { l.content_bytes = 1000; }), {"ABCDEFG", "ABCDEFG", ""},
         {none, none, ReadLimit::ContentBytes}},
        {"fonts", {"BT /F1 10 Tf (A) Tj /F2 10 Tf <0001> Tj ET", abc}, "", with([](ReadLimits& l) { l.fonts = 1; }),
         {"A", ""}, {ReadLimit::Fonts, none}},
        {"memory of fonts", {"BT /F1 10 Tf (A) Tj /F2 10 Tf <0001> Tj ET", abc}, "",
         with([](ReadLimits& l) { l.font_bytes = 100; }), {"A", ""}, {ReadLimit::Fonts, none}},
        {"font data", {"BT /F2 10 Tf <0001> Tj /F1 10 Tf (A) Tj ET", abc}, "",
         with([](ReadLimits& l) { l.font_data = 50; }), {unmapped, ""}, {ReadLimit::Fonts, none}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Document doc = pages_with(c.contents, c.form_content);
        const Reading r = read_all(doc, c.contents.size(), c.limits);
        EXPECT_EQ(r.texts, c.texts);
        EXPECT_EQ(r.cuts, c.cuts);
        std::optional<ReadLimit> document_cut;
        for (const auto& cut : c.cuts)
            if (cut && ends_document(*cut)) document_cut = cut;
        EXPECT_EQ(r.document_cut, document_cut);
    }
}

// Stream data taken out of a document is bounded in all, each read counted:
// once it is spent, no stream is read and the page says why.
TEST(PageText, StreamDataOfTheDocumentIsBounded) {
    const std::string content = "BT /F1 10 Tf (AB) Tj ET " + std::string(1000, ' ');
    Document doc = pages_with({content, content, content});
    doc.decode_limit = 1500;
    const Reading r = read_all(doc, 3, {});
    EXPECT_EQ(r.texts, (std::vector<std::string>{"AB", "AB", ""}));
    EXPECT_EQ(r.cuts[2], ReadLimit::StreamData);
    EXPECT_EQ(r.document_cut, ReadLimit::StreamData);
    EXPECT_TRUE(doc.decode_refused);
}

// At the real bounds: one string of more characters than any page holds
// shows as many as a page may, and no more.
TEST(PageText, AHugeStringShowsOnlyWhatAPageMayHold) {
    const std::uint64_t limit = ReadLimits{}.page_items;
    const Document doc = page_with("BT /F1 10 Tf (" + std::string(limit + 1000, 'A') + ") Tj ET");
    FontCache cache;
    const PageText p = page_text(doc, 1, cache);
    EXPECT_EQ(p.items.size(), limit);
    EXPECT_EQ(page_reading(cache).page_cut, ReadLimit::PageText);
}

// ---------------------------------------------------------------------------
// Text showing

// A text state at the origin with font object `font` at `size`.
TextState with_font(std::uint32_t font, double size) {
    TextState state;
    state.font = font;
    state.font_set = true;
    state.font_size = size;
    return state;
}

TEST(ShowText, AdvancesByWidthsAndSpacing) {
    struct Case {
        double tfs, tc, tw, th, ts;
        std::string bytes;
        bool two_byte;
        std::vector<double> xs;
        double y;
        double end_e;
    };
    const Case cases[] = {
        {12, 0, 0, 1, 0, "AB", false, {0, 6}, 0, 12},
        {12, 0, 0, 1, 3, "AB", false, {0, 6}, 3, 12},
        {10, 0, 2, 1, 0, "A A", false, {0, 5, 12}, 0, 17},
        {10, 1, 0, 1, 0, "A A", false, {0, 6, 12}, 0, 18},
        {10, 0, 0, 0.5, 0, "AB", false, {0, 2.5}, 0, 5},
        {0, 1, 2, 1, 0, "A ", false, {0, 1}, 0, 4},
        {10, 0, 2, 1, 0, std::string("\0 \0A", 4), true, {0, 10}, 0, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        Document doc = make_doc({{2, c.two_byte ? "<< /Type /Font /Subtype /Type0 >>" : kSimpleFont}});
        FontCache cache;
        PageText page;
        TextState state = with_font(2, c.tfs);
        state.char_spacing = c.tc;
        state.word_spacing = c.tw;
        state.horizontal_scale = c.th;
        state.rise = c.ts;
        const std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
        show_text(doc, cache, state, bytes, page);
        ASSERT_EQ(page.items.size(), c.xs.size());
        for (std::size_t i = 0; i < c.xs.size(); ++i) {
            EXPECT_DOUBLE_EQ(page.items[i].x, c.xs[i]);
            EXPECT_DOUBLE_EQ(page.items[i].y, c.y);
        }
        EXPECT_DOUBLE_EQ(state.text_matrix.e, c.end_e);
    }
}

// Each item tells where the pen stands after it, whether the file gave its
// width, and whether it runs across the page's reading direction.
TEST(ShowText, ItemsTellThePenTheWidthAndTheDirection) {
    const Document doc = make_doc({{2, kSimpleFont},
                                   {3, "<< /Type /Font /Subtype /Type1 /BaseFont /Plain /FirstChar 65 /Widths [600 700] >>"},
                                   {4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
                                   {5, "<< /Type /Font /Subtype /Type0 /BaseFont /Cid >>"}});
    struct Case {
        const char* name;
        std::uint32_t font;
        double tc, tw, th;
        Matrix tm;
        std::string bytes;
        std::vector<double> advances;
        bool guessed;
        bool across;
    };
    const double tilt = 10 * std::numbers::pi / 180;
    const Case cases[] = {
        {"the file's widths", 3, 0, 0, 1, {}, "AB", {6, 7}, false, false},
        {"Helvetica without /Widths, by its metrics", 4, 0, 0, 1, {}, "Mi", {8.33, 2.22}, false, false},
        {"character and word spacing", 4, 1, 2, 1, {}, "A A", {7.67, 5.78, 7.67}, false, false},
        {"horizontal scale", 4, 0, 2, 0.8, {}, "M ", {8.33 * 0.8, 4.78 * 0.8}, false, false},
        {"a simple font's default width", 2, 0, 0, 1, {}, "A", {5}, true, false},
        {"a composite font's default width", 5, 0, 0, 1, {}, std::string("\0A", 2), {10}, false, false},
        {"upside down, running along", 3, 0, 0, 1, {1, 0, 0, -1, 0, 0}, "A", {6}, false, false},
        {"tilted a little", 3, 0, 0, 1, {std::cos(tilt), std::sin(tilt), -std::sin(tilt), std::cos(tilt), 0, 0}, "A",
         {6 * std::cos(tilt)}, false, false},
        {"turned up", 3, 0, 0, 1, {0, 1, -1, 0, 0, 0}, "A", {0}, false, true},
        {"turned down", 3, 0, 0, 1, {0, -1, 1, 0, 0, 0}, "A", {0}, false, true},
        {"running backwards", 3, 0, 0, 1, {-1, 0, 0, -1, 0, 0}, "A", {-6}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FontCache cache;
        PageText page;
        TextState state = with_font(c.font, 10);
        state.char_spacing = c.tc;
        state.word_spacing = c.tw;
        state.horizontal_scale = c.th;
        state.text_matrix = c.tm;
        const std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
        show_text(doc, cache, state, bytes, page);
        ASSERT_EQ(page.items.size(), c.advances.size());
        for (std::size_t i = 0; i < c.advances.size(); ++i) {
            EXPECT_NEAR(page.items[i].advance, c.advances[i], 1e-9) << i;
            EXPECT_EQ(page.items[i].guessed_width, c.guessed) << i;
            EXPECT_EQ(page.items[i].across, c.across) << i;
        }
    }
}

TEST(ShowText, SizesAdvancesCodesAndUnmapped) {
    Document doc = make_doc({{2, kSimpleFont},
                             {3, "<< /Type /Font /Subtype /Type0 /BaseFont /Cid /ToUnicode 4 0 R >>"},
                             {4, stream_object("", "1 beginbfchar <0041> <> <0042> <0042> endbfchar")}});
    FontCache cache;
    PageText page;
    // Turned by 90 degrees: R.d is 0, so the size is Tfs.
    const TextState font2 = with_font(2, 10);
    TextState state = font2;
    state.text_matrix = Matrix{0, 1, -1, 0, 100, 100};
    const std::vector<std::uint8_t> ab = {'A', 'B'};
    show_text(doc, cache, state, ab, page);
    ASSERT_EQ(page.items.size(), 2u);
    EXPECT_DOUBLE_EQ(page.items[0].size, 10);
    EXPECT_DOUBLE_EQ(page.items[1].y, 105);
    EXPECT_DOUBLE_EQ(page.items[0].advance, 0);  // R.a is 0
    EXPECT_TRUE(page.items[0].across);

    // Where the pen stands after the glyph: its width with the character
    // spacing, scaled by Tz and the CTM; a simple font's default width is a
    // guess.
    page = {};
    state = font2;
    state.ctm = Matrix{2, 0, 0, 2, 0, 0};
    state.char_spacing = 3;
    state.horizontal_scale = 0.5;
    show_text(doc, cache, state, ab, page);
    EXPECT_DOUBLE_EQ(page.items[0].advance, (2.5 + 1.5) * 2);
    EXPECT_DOUBLE_EQ(page.items[0].size, 20);
    EXPECT_DOUBLE_EQ(page.items[1].x, (2.5 + 1.5) * 2);
    EXPECT_TRUE(page.items[0].guessed_width);
    EXPECT_FALSE(page.items[0].across);

    // Two-byte codes: 00 41 42 gives 0x0041 and 0x4200; an empty mapping is
    // an empty item, a missing one U+FFFD with an unmapped record.
    page = {};
    state = font2;
    state.font = 3;
    const std::vector<std::uint8_t> three = {0x00, 0x41, 0x42};
    show_text(doc, cache, state, three, page);
    ASSERT_EQ(page.items.size(), 2u);
    EXPECT_EQ(page.items[0].text, "");
    EXPECT_EQ(page.items[1].text, "\xEF\xBF\xBD");
    ASSERT_EQ(page.unmapped.size(), 1u);
    EXPECT_EQ(page.unmapped[0].font, "Cid");
    EXPECT_EQ(page.unmapped[0].code, 0x4200u);

    // Nothing without a font; Tm stays.
    page = {};
    state = font2;
    state.font_set = false;
    show_text(doc, cache, state, ab, page);
    EXPECT_TRUE(page.items.empty());
    EXPECT_DOUBLE_EQ(state.text_matrix.e, 0);
    EXPECT_EQ(cache.size(), 2u);
}

// Hostile fonts and content stay bounded in time and memory.
TEST(PageText, HostileInputStaysBounded) {
    const auto start = std::chrono::steady_clock::now();
    std::string cmap;
    for (int i = 0; i < 3000; ++i) cmap += "beginbfrange <00000000> <FFFFFFFF> <0041> endbfrange\n";
    std::string w = "[";
    for (int i = 0; i < 3000; ++i) w += " 0 4294967295 500";
    w += "]";
    std::string content = "BT /F1 10 Tf ";
    for (int i = 0; i < 200000; ++i) content += "q ";
    content += "(A) Tj ";
    for (int i = 0; i < 200000; ++i) content += "Q ";
    content += "(B) Tj ET";
    const Document doc = page_with(content, "<< /Subtype /Type0 /ToUnicode 4 0 R /DescendantFonts [5 0 R] >>",
                                   {{4, stream_object("", cmap)}, {5, "<< /W " + w + " >>"}});
    const PageText p = run(doc);
    EXPECT_EQ(p.items.size(), 2u);  // one two-byte code each
    // Seconds even sanitized on a busy two-CPU machine; the naive reading
    // that this guards against takes hours. Under CTest's 600 s, so that a
    // slip shows here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(300));
}

// ---------------------------------------------------------------------------
// Statements from real producers: every row of the expected CSV reads from
// one line's cells (details whole or wrapped onto the next line, amounts as
// printed less separators and signs), and the table's headings are whole cells.

namespace {

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

std::vector<std::string> csv_fields(const std::string& line) {
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                cur += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cur += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

std::string amount_digits(const std::string& s) {
    std::string out;
    for (char c : s)
        if ((c >= '0' && c <= '9') || c == '.') out += c;
    return out;
}

std::vector<Line> statement_lines(const std::string& name, const std::string& password) {
    const auto bytes = file_bytes(fixture("text/" + name + ".pdf"));
    const Document doc = load_document(bytes, password);
    FontCache cache;
    std::vector<Line> lines;
    const auto pages = page_list(doc);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const PageText p = page_text(doc, pages[i], cache);
        EXPECT_TRUE(p.warnings.empty()) << name;
        EXPECT_TRUE(p.unmapped.empty()) << name;
        for (Line& l : build_lines(p.items, i)) lines.push_back(std::move(l));
    }
    return lines;
}

bool has_cell(const Line& line, const std::string& text) {
    for (const Cell& c : line.cells)
        if (c.text == text) return true;
    return false;
}

bool row_on_line(const std::vector<Line>& lines, std::size_t i, const std::vector<std::string>& row) {
    const Line& line = lines[i];
    if (!row[1].empty() && !has_cell(line, row[1])) return false;
    for (std::size_t f = 3; f < 6; ++f) {
        if (row[f].empty()) continue;
        bool found = false;
        for (const Cell& c : line.cells) found = found || amount_digits(c.text) == amount_digits(row[f]);
        if (!found) return false;
    }
    const std::string& details = row[2];
    for (const Cell& c : line.cells) {
        if (c.text == details) return true;
        if (i + 1 < lines.size() && details.rfind(c.text + " ", 0) == 0 &&
            has_cell(lines[i + 1], details.substr(c.text.size() + 1)))
            return true;
    }
    return false;
}

}  // namespace

TEST(Statements, LinesCarryTheTableFields) {
    std::ifstream index(fixture("text/statements.txt"));
    std::string entry;
    int statements = 0;
    while (std::getline(index, entry)) {
        if (entry.empty()) continue;
        const auto parts = split(entry, '\t');
        ASSERT_EQ(parts.size(), 3u);
        const std::string& name = parts[0];
        SCOPED_TRACE(name);
        const std::vector<Line> lines = statement_lines(name, parts[1]);
        ASSERT_FALSE(lines.empty());

        bool header = false;
        for (const Line& l : lines) {
            bool all = true;
            for (const std::string& h : split(parts[2], '|')) all = all && has_cell(l, h);
            header = header || all;
        }
        EXPECT_TRUE(header) << parts[2];

        std::ifstream csv(fixture("text/" + name + ".expected.csv"));
        std::string row_text;
        std::getline(csv, row_text);
        int rows = 0;
        while (std::getline(csv, row_text)) {
            const auto row = csv_fields(row_text);
            ASSERT_EQ(row.size(), 6u) << row_text;
            bool found = false;
            for (std::size_t i = 0; i < lines.size() && !found; ++i) found = row_on_line(lines, i, row);
            EXPECT_TRUE(found) << row_text;
            ++rows;
        }
        EXPECT_GT(rows, 0);
        ++statements;
    }
    EXPECT_EQ(statements, 12);
}

// ---------------------------------------------------------------------------
// Every text item against pdfminer's characters (tools/pdfminer_items.py):
// text, origin and size within 0.01.

namespace {

struct MinerChar {
    std::size_t page;
    double x, y, size;
    std::string text;
};

std::vector<MinerChar> miner_chars(const std::string& name) {
    std::ifstream in(fixture("text/" + name + ".pdfminer.txt"));
    std::vector<MinerChar> out;
    std::string line;
    while (std::getline(in, line)) {
        const auto f = split(line, '\t');
        if (f.size() != 5) continue;
        out.push_back({std::stoul(f[0]), std::stod(f[1]), std::stod(f[2]), std::stod(f[3]), f[4]});
    }
    return out;
}

}  // namespace

TEST(Statements, ItemsMatchPdfminer) {
    struct Case {
        const char* name;
        bool x;  // false where our width rule differs
        // Our origin includes the text rise, pdfminer's does not: raised items
        // may sit this much higher.
        double rise = 0;
    };
    const Case cases[] = {
        {"s03_R3_cairo", true},         {"s04_C1_lo-html", true},      {"s05_T1_chromium-abs", true},
        {"s07_R1_pdflatex-8r", true},   {"s11_C2_pdflatex-t1", true},  {"s21_C1_lo-fodt_linearize", true},
        {"reportlab-std", true, 3},     {"reportlab-ttf", true},       {"ghostscript", true, 3},
        {"s06_D1_chromium-table", true}, {"s08_R2_lo-fodt", true},     {"s10_R5_cairo", true},
        {"s13_R6_chromium-abs", true},  {"s19_R2_cairo_objstm", true}, {"s20_R4_chromium-table", true},
        // Drawn directly, through a form of reportlab's and of qpdf's, and on
        // pages turned by /Rotate 90 and 270, in standard fonts without
        // /Widths, measured by their published metrics as pdfminer does.
        {"statement-plain", true},      {"statement-form", true},      {"statement-overlay", true},
        {"statement-rotate-90", true},  {"statement-rotate-270", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<MinerChar> want = miner_chars(c.name);
        ASSERT_FALSE(want.empty());
        const auto bytes = file_bytes(fixture(std::string("text/") + c.name + ".pdf"));
        const Document doc = load_document(bytes, "");
        FontCache cache;
        std::vector<MinerChar> got;
        const auto pages = page_list(doc);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            for (const TextItem& item : page_text(doc, pages[i], cache).items)
                got.push_back({i, item.x, item.y, item.size, item.text});
        }
        ASSERT_EQ(got.size(), want.size());
        int reported = 0;
        for (std::size_t i = 0; i < got.size() && reported < 10; ++i) {
            const MinerChar& g = got[i];
            const MinerChar& w = want[i];
            const bool same = g.page == w.page && g.text == w.text && (std::fabs(g.y - w.y) < 0.01 || std::fabs(g.y - w.y - c.rise) < 0.01) &&
                              std::fabs(g.size - w.size) < 0.01 && (!c.x || std::fabs(g.x - w.x) < 0.01);
            if (!same) {
                ++reported;
                ADD_FAILURE() << "item " << i << ": got '" << g.text << "' " << g.x << "," << g.y << " size "
                              << g.size << "; pdfminer '" << w.text << "' " << w.x << "," << w.y << " size " << w.size;
            }
        }
    }
}

// The UTF-8 text pdftotext (poppler) reads from a file, pages separated by
// form feeds; absent when pdftotext cannot run.
std::optional<std::string> pdftotext(const std::string& path, const std::string& options) {
    FILE* pipe = popen(("pdftotext -q " + options + " -enc UTF-8 '" + path + "' -").c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    if (pclose(pipe) != 0) return std::nullopt;
    return out;
}

// pdftotext (poppler) finds the same characters on each page, in its own
// order, for fonts with ToUnicode maps, fonts with /Differences and
// /BaseEncoding, and fonts and pages with dictionaries written inside them.
TEST(Statements, CharactersMatchPdftotext) {
    for (const std::string name :
         {"s03_R3_cairo", "s04_C1_lo-html", "s05_T1_chromium-abs", "s06_D1_chromium-table", "s13_R6_chromium-abs",
          "s20_R4_chromium-table", "reportlab-ttf", "s01-differences", "s01-base-encoding", "s01-inline-annotation",
          "s05-inline-descendant", "statement-plain", "statement-form", "statement-overlay", "statement-nested-forms",
          "statement-self-calling-forms", "statement-rotate-90", "statement-rotate-270"}) {
        SCOPED_TRACE(name);
        const std::string path = fixture("text/" + name + ".pdf");
        const auto text = pdftotext(path, "");
        if (!text) GTEST_SKIP() << "pdftotext (poppler-utils) is not available";
        std::vector<std::string> pages = split(*text, '\f');
        const auto bytes = file_bytes(path);
        const Document doc = load_document(bytes, "");
        FontCache cache;
        const auto list = page_list(doc);
        ASSERT_GE(pages.size(), list.size());
        auto chars = [](const std::string& text) {
            std::multiset<std::string> set;
            for (std::size_t i = 0; i < text.size();) {
                std::size_t n = 1;
                const auto b = static_cast<unsigned char>(text[i]);
                if (b >= 0xF0) n = 4; else if (b >= 0xE0) n = 3; else if (b >= 0xC0) n = 2;
                const std::string c = text.substr(i, n);
                if (c != " " && c != "\n" && c != "\t" && c != "\r" && c != "\xC2\xA0") set.insert(c);
                i += n;
            }
            return set;
        };
        for (std::size_t i = 0; i < list.size(); ++i) {
            std::string ours;
            for (const TextItem& item : page_text(doc, list[i], cache).items) ours += item.text;
            EXPECT_EQ(chars(ours), chars(pages[i])) << "page " << i;
        }
    }
}

// Words placed one by one without space glyphs, justified text, words cut
// into pieces, kerned, letter-spaced and scaled, break into the same words
// as pdftotext reads them (at 0.15 em of character spacing pdftotext breaks
// words itself). Margin codes printed upwards are part of no line:
// pdftotext reads the page without the margins there.
TEST(Statements, WordsMatchPdftotext) {
    struct Case {
        std::string name;
        std::string options = "";
    };
    const Case cases[] = {
        {"rows/words-placed-singly"}, {"rows/footer-message-total"}, {"corpus/s03_R3_cairo"},
        {"corpus/s02_R2_reportlab-ttf"}, {"corpus/s20_R4_chromium-table"}, {"rows/standard-font-pieces"},
        {"rows/kerned-heading"}, {"rows/char-spacing-10"}, {"rows/horizontal-scale-80"},
        {"rows/horizontal-scale-120"}, {"rows/margin-codes", "-x 20 -y 0 -W 550 -H 842"},
    };
    for (const auto& [name, options] : cases) {
        SCOPED_TRACE(name);
        const std::string path = fixture(name + ".pdf");
        const auto text = pdftotext(path, "-raw " + options);
        if (!text) GTEST_SKIP() << "pdftotext (poppler-utils) is not available";
        const std::vector<std::string> pages = split(*text, '\f');
        const auto bytes = file_bytes(path);
        const Document doc = load_document(bytes, "");
        FontCache cache;
        const auto list = page_list(doc);
        ASSERT_GE(pages.size(), list.size());
        const auto words = [](const std::string& text) {
            std::multiset<std::string> set;
            for (const std::string_view word : split_white(text)) set.emplace(word);
            return set;
        };
        for (std::size_t i = 0; i < list.size(); ++i) {
            std::string ours;
            for (const Line& line : build_lines(page_text(doc, list[i], cache).items, i)) {
                for (const Cell& cell : line.cells) ours += cell.text + "\n";
            }
            EXPECT_EQ(words(ours), words(pages[i])) << "page " << i;
        }
    }
}

// One statement drawn through forms (reportlab's, qpdf's overlay, a form
// inside a form placed by its /Matrix, forms that draw themselves and each
// other) or on a landscape page that /Rotate 90 or 270 shows upright converts
// to the same CSV as when drawn plainly (tools/make_page_fixtures.py).
TEST(Statements, FormsAndTurnedPagesReadAsThePlainStatement) {
    const auto csv_of = [](const std::string& name) {
        const auto bytes = file_bytes(fixture("text/" + name + ".pdf"));
        const auto analysed = analyse_document(bytes, "");
        EXPECT_TRUE(analysed.ok()) << name;
        if (!analysed.ok()) return std::string();
        for (const std::string& note : analysed->notes) EXPECT_TRUE(note.starts_with("font ")) << name << ": " << note;
        EXPECT_EQ(confidence_of(analysed->analysis.checks), Confidence::Reconciled) << name;
        return write_csv(analysed->analysis);
    };
    const std::string plain = csv_of("statement-plain");
    ASSERT_EQ(std::count(plain.begin(), plain.end(), '\n'), 10) << plain;  // the header and nine rows
    for (const std::string name : {"statement-form", "statement-overlay", "statement-nested-forms",
                                   "statement-self-calling-forms", "statement-rotate-90", "statement-rotate-270"}) {
        EXPECT_EQ(csv_of(name), plain) << name;
    }
}

TEST(PageText, SharedContentStreamIsDecodedOnce) {
    const Document doc = make_doc({{1, "<< /Type /Page /Resources << /Font << /F1 2 0 R >> >> /Contents 3 0 R >>"},
                                   {4, "<< /Type /Page /Resources << /Font << /F1 2 0 R >> >> /Contents [3 0 R] >>"},
                                   {5, "<< /Type /Page /Resources << /Font << /F1 2 0 R >> >> /Contents 6 0 R >>"},
                                   {2, kSimpleFont},
                                   {3, stream_object(" /Filter /FlateDecode", deflated("BT /F1 10 Tf (A) Tj ET"))},
                                   {6, stream_object("", "BT /F1 10 Tf (B) Tj ET")}});
    FontCache cache;
    EXPECT_EQ(texts(page_text(doc, 1, cache)), "A");
    EXPECT_EQ(texts(page_text(doc, 4, cache)), "A");
    // A stream that one page alone names is not kept beyond that page.
    EXPECT_EQ(texts(page_text(doc, 5, cache)), "B");
    EXPECT_EQ(cache.content_streams.size(), 1u);
    EXPECT_EQ(cache.content_streams.count(3), 1u);
    EXPECT_EQ(cache.size(), 1u);
}

// An array of content streams that pages share is read once: the pages
// after the first take its streams as the first page read them.
TEST(PageText, ASharedArrayOfContentStreamsIsReadOnce) {
    const std::string page = "<< /Type /Page /Resources << /Font << /F1 2 0 R >> >> /Contents 5 0 R >>";
    Document doc = make_doc({{1, page},
                             {4, page},
                             {2, kSimpleFont},
                             {3, stream_object("", "BT /F1 10 Tf (A) Tj ET")},
                             {5, "[3 0 R 3 0 R]"},
                             {6, stream_object("", "BT /F1 10 Tf (B) Tj ET")}});
    FontCache cache;
    EXPECT_EQ(texts(page_text(doc, 1, cache)), "AA");
    doc.objects[5] = "[6 0 R]";
    EXPECT_EQ(texts(page_text(doc, 4, cache)), "AA");
    FontCache fresh;
    EXPECT_EQ(texts(page_text(doc, 4, fresh)), "B");
}

// One page result refilled page after page holds exactly what a fresh one
// would: nothing of the page before stays in its lists.
TEST(PageText, ReusedResultEqualsAFreshOne) {
    const auto bytes = file_bytes(fixture("text/s05_T1_chromium-abs.pdf"));
    const Document statement = load_document(bytes, "");
    const Document small = make_doc({{1, "<< /Type /Page /Resources << /Font << /F1 2 0 R >> >> /Contents 3 0 R >>"},
                                     {4, "<< /Type /Page /Contents 3 0 R >>"},
                                     {7, "<< /Type /Page >>"},
                                     {2, "<< /Type /Font /Subtype /Type0 >>"},
                                     {3, stream_object("", "BT /F1 10 Tf <0041> Tj /F9 9 Tf (x) Tj ET")}});
    struct Case {
        const Document* doc;
        std::vector<std::uint32_t> pages;
    };
    const Case cases[] = {{&statement, page_list(statement)}, {&small, {1, 4, 7, 1, 99}}};
    for (const Case& c : cases) {
        FontCache fresh_cache;
        FontCache reuse_cache;
        PageText reused;
        for (const std::uint32_t n : c.pages) {
            SCOPED_TRACE(n);
            const PageText fresh = page_text(*c.doc, n, fresh_cache);
            page_text(*c.doc, n, reuse_cache, reused);
            ASSERT_EQ(reused.items.size(), fresh.items.size());
            for (std::size_t i = 0; i < fresh.items.size(); ++i) {
                EXPECT_EQ(reused.items[i].text, fresh.items[i].text);
                EXPECT_EQ(reused.items[i].x, fresh.items[i].x);
                EXPECT_EQ(reused.items[i].y, fresh.items[i].y);
                EXPECT_EQ(reused.items[i].size, fresh.items[i].size);
                EXPECT_EQ(reused.items[i].advance, fresh.items[i].advance);
            }
            ASSERT_EQ(reused.unmapped.size(), fresh.unmapped.size());
            for (std::size_t i = 0; i < fresh.unmapped.size(); ++i) EXPECT_EQ(reused.unmapped[i].code, fresh.unmapped[i].code);
            EXPECT_EQ(reused.warnings, fresh.warnings);
        }
    }
}

// Huge content reads as a whole, token for token, and operands that wait
// long for their operator are not lost.
TEST(PageText, HugeContentReadsAsAWhole) {
    const std::string unit = "BT /F1 10 Tf ( a\\) (b) %c\n ) Tj % comment (\n<41 42\n43> Tj [(x)\n-10\n(y)] TJ ET\n";
    std::string content;
    while (content.size() < (std::size_t{3} << 20)) content += unit;
    const std::size_t units = content.size() / unit.size();
    content += "BT /F1 10 Tf [";
    for (int i = 0; i < 300000; ++i) content += i + 1 == 300000 ? "(w) " : "(z) ";
    content += "] TJ ET";
    const std::vector<Token> one = tokenize(unit);
    const std::vector<Token> whole = tokenize(content);
    ASSERT_EQ(whole.size(), units * one.size() + 300000 + 8);
    for (std::size_t n = 0; n < units * one.size(); ++n) {
        const Token& t = one[n % one.size()];
        ASSERT_EQ(whole[n].kind, t.kind) << n;
        ASSERT_EQ(whole[n].text, t.text) << n;
        ASSERT_EQ(whole[n].bytes, t.bytes) << n;
    }

    // Each unit shows the 12 codes of " a) (b) %c\n ", then ABC and xy. Of
    // the long TJ array at least its last 65536 strings are shown.
    const PageText p = run(content);
    ASSERT_GE(p.items.size(), units * 17 + 65536);
    ASSERT_LE(p.items.size(), units * 17 + 300000);
    std::string first;
    for (std::size_t i = 0; i < 17; ++i) first += p.items[i].text;
    EXPECT_EQ(first, " a) (b) %c\xEF\xBF\xBD ABCxy");  // a line feed has no text
    EXPECT_EQ(p.items[units * 17 - 1].text, "y");
    EXPECT_EQ(p.items.back().text, "w");
}

// Strings the tokenizer decodes (escapes, hex) wait on the operand stack in
// copies; many and long ones together must all still read back whole.
TEST(PageText, ManyDecodedStringsWaitWhole) {
    std::string content = "BT /F1 10 Tf [";
    std::string expected;
    for (int i = 0; i < 60; ++i) {
        const std::string body(i == 30 ? 10000 : 700, static_cast<char>('a' + i % 26));
        content += "(" + body + "\\n) -5 <" + (i % 2 ? std::string("41") : std::string("4243")) + "> ";
        expected += body + "\n" + (i % 2 ? "A" : "BC");
    }
    content += "] TJ ET";
    // A line feed has no text in a simple font read as Latin-1: U+FFFD.
    std::string want;
    for (const char c : expected) want += c == '\n' ? std::string("\xEF\xBF\xBD") : std::string(1, c);
    EXPECT_EQ(texts(run(content)), want);
}

// Inline image data is binary: a "(" or "<" in it must not change how the
// content after its EI reads, however far into a huge stream it lies.
TEST(PageText, InlineImageInHugeContentReadsAsAWhole) {
    std::string content = "BT /F1 10 Tf (a) Tj ET\n";
    while (content.size() < (std::size_t{1} << 20) - 100) content += "0 0 Td\n";
    content += "BI /W 4 /H 4 ID ";
    for (int i = 0; i < 200; ++i) content += "\xFF ";
    content += "( \x01 < \xFF";
    content += "\nEI\nBT /F1 10 Tf (b) Tj ET\n";
    const std::vector<Token> whole = tokenize(content);
    const std::vector<Token> tail = tokenize("ID EI BT /F1 10 Tf (b) Tj ET");
    ASSERT_GE(whole.size(), tail.size());
    for (std::size_t n = 0; n < tail.size(); ++n) {
        const Token& t = whole[whole.size() - tail.size() + n];
        ASSERT_EQ(t.kind, tail[n].kind) << n;
        ASSERT_EQ(t.text, tail[n].text) << n;
        ASSERT_EQ(t.bytes, tail[n].bytes) << n;
    }
    const PageText p = run(content);
    ASSERT_EQ(p.items.size(), 2u);
    EXPECT_EQ(p.items[1].text, "b");
}

// Font programs are read within the steps the document has left: a real
// program spends some, and once none are left no font is read and the page
// says it was read in part. A program that several fonts embed is read, and
// its stream decoded, once.
TEST(PageText, FontProgramsAreReadWithinTheDocumentsSteps) {
    const auto ttf = file_bytes(fixture("fonts/LiberationSans-Regular.ttf"));
    ASSERT_FALSE(ttf.empty());
    const std::string program(ttf.begin(), ttf.end());
    std::uint64_t unlimited = UINT64_MAX;
    const std::size_t glyphs = read_truetype(ttf, unlimited).glyph_text.size();
    const std::uint64_t spent = UINT64_MAX - unlimited;
    EXPECT_GT(spent, 16 * glyphs);
    EXPECT_LT(spent, kMaxDocumentTrueTypeSteps / 64);  // a real program costs little

    std::uint64_t few = 1;
    EXPECT_LT(read_truetype(ttf, few).glyph_text.size(), glyphs);
    EXPECT_EQ(few, 0u);

    const std::string truetype = "<< /Subtype /TrueType /BaseFont /LiberationSans /FontDescriptor 5 0 R >>";
    const std::string other = "<< /Subtype /TrueType /BaseFont /LiberationSans /FontDescriptor 8 0 R >>";
    const Document doc = page_with("BT /F1 10 Tf (A) Tj /F2 10 Tf (B) Tj ET", truetype,
                                   {{5, "<< /Type /FontDescriptor /FontFile2 6 0 R >>"},
                                    {6, stream_object(" /Filter /FlateDecode", deflated(program))},
                                    {7, truetype},
                                    {8, "<< /Type /FontDescriptor /FontFile2 9 0 R >>"},
                                    {9, stream_object(" /Filter /FlateDecode", deflated(program))},
                                    {10, other}});
    Document two = doc;  // two fonts, each with a program of its own
    two.objects[1] = "<< /Type /Page /Resources << /Font << /F1 2 0 R /F2 10 0 R >> >> /Contents 3 0 R >>";
    Document shared = doc;  // two fonts that embed one program
    shared.objects[1] = "<< /Type /Page /Resources << /Font << /F1 2 0 R /F2 7 0 R >> >> /Contents 3 0 R >>";
    Document once = doc;
    ASSERT_TRUE(stream_bytes(once, 3) && stream_bytes(once, 6));
    struct Case {
        const char* name;
        const Document& doc;
        std::uint64_t steps;
        std::uint64_t programs_read;  // each spends `spent`
    };
    const Case cases[] = {
        {"two programs, steps for both", two, kMaxDocumentTrueTypeSteps, 2},
        {"two programs, steps for one and a half", two, spent + spent / 2, 2},
        {"one program shared, steps for one and a half", shared, spent + spent / 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FontCache cache;
        cache.programs.steps_left = c.steps;
        c.doc.decoded_bytes = 0;
        const PageText p = page_text(c.doc, 1, cache);
        const bool enough = c.steps > c.programs_read * spent;
        EXPECT_EQ(texts(p), enough ? "AB" : "A");
        EXPECT_EQ(page_reading(cache).page_cut, enough ? std::nullopt : std::optional(ReadLimit::Fonts));
        EXPECT_EQ(cache.programs.steps_left, c.steps - std::min(c.steps, c.programs_read * spent));
        if (c.programs_read == 1) {
            EXPECT_EQ(c.doc.decoded_bytes, once.decoded_bytes);
        }
    }
}

// A glyph at a position that is not a finite number (after a width or a
// matrix of nan or inf) is damage: it is left out, and the page says how
// often. Text placed again at a number is kept.
TEST(PageText, GlyphsAtPositionsThatAreNoNumbersAreLeftOutAndCounted) {
    const std::string nan_width = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 /Widths [nan] >>";
    const std::string left_out = "a glyph whose position is not a finite number was left out";
    struct Case {
        const char* name;
        std::string content;
        std::string font;
        std::string texts;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"a width of nan", "BT /F1 10 Tf 72 700 Td (ABA) Tj ET", nan_width, "A", {left_out + " (2 times)"}},
        {"placed again", "BT /F1 10 Tf 72 700 Td (AB) Tj 1 0 0 1 72 600 Tm (C) Tj ET", nan_width, "AC", {left_out}},
        {"a matrix of nan", "nan 0 0 1 0 0 cm BT /F1 10 Tf 72 700 Td (AB) Tj ET", kSimpleFont, "",
         {left_out + " (2 times)"}},
        {"a matrix of inf", "BT /F1 10 Tf 1 0 0 1 72 1e999 Tm (A) Tj ET", kSimpleFont, "", {left_out}},
        {"a rise of -inf", "BT /F1 10 Tf 72 700 Td -1e999 Ts (A) Tj ET", kSimpleFont, "", {left_out}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PageText p = run(page_with(c.content, c.font));
        EXPECT_EQ(texts(p), c.texts);
        EXPECT_EQ(p.warnings, c.warnings);
        for (const TextItem& item : p.items) {
            EXPECT_TRUE(std::isfinite(item.x));
            EXPECT_TRUE(std::isfinite(item.y));
        }
    }
}
