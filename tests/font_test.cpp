// Font records: ToUnicode maps, widths, encodings and embedded font
// programs of the font objects of small PDFs built here.
#include "font.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "hostile_pdf.h"
#include "pdf.h"
#include "truetype.h"

using namespace brinvel;

namespace {

using brinvel::testing::deflated;

std::string stream_object(const std::string& dict_extra, const std::string& data) {
    return "<< /Length " + std::to_string(data.size()) + dict_extra + " >>\nstream\n" + data + "\nendstream";
}

// A PDF made of the given objects (number -> text between obj and endobj).
Document make_doc(const std::map<std::uint32_t, std::string>& objects) {
    brinvel::testing::PdfBuilder pdf;
    for (const auto& [n, text] : objects) pdf.object(n, text);
    return load_document(std::string_view(pdf.finish(100)), "");
}

constexpr const char* kSimpleFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

std::vector<std::uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string fixture(const std::string& name) { return std::string(BRINVEL_FIXTURES) + "/" + name; }

// The font's record, its program read without a bound on its steps.
FontRecord load(const Document& doc, std::uint32_t number) {
    FontPrograms programs;
    programs.steps_left = UINT64_MAX;
    return load_font(doc, number, programs);
}

}  // namespace

TEST(LoadFont, SimpleFontWithoutToUnicodeReadsLatin1) {
    const Document doc = make_doc({{2, kSimpleFont},
                                   {3, "<< /Type /Font /Subtype /Type1 /Encoding /WinAnsiEncoding >>"}});
    FontRecord f = load(doc, 2);
    EXPECT_EQ(f.name, "Helvetica");
    EXPECT_EQ(f.issues, std::vector<std::string>{"no ToUnicode; simple font read as Latin-1"});
    EXPECT_EQ(f.to_text.size(), 224u);
    EXPECT_EQ(f.to_text.count(31), 0u);
    EXPECT_EQ(f.to_text[0x80], "\xC2\x80");
    EXPECT_EQ(f.to_text[0xE9], "\xC3\xA9");
    EXPECT_FALSE(f.two_byte);
    EXPECT_DOUBLE_EQ(f.default_width, 500);
    // WinAnsi reads 0x80..0x9F as Windows-1252.
    f = load(doc, 3);
    EXPECT_EQ(f.to_text[0x80], "\xE2\x82\xAC");
    EXPECT_EQ(f.to_text[0x93], "\xE2\x80\x9C");
    EXPECT_EQ(f.to_text[0x96], "\xE2\x80\x93");
    EXPECT_EQ(f.to_text[0x85], "\xE2\x80\xA6");
    EXPECT_EQ(f.to_text[0x81], "\xC2\x81");
    EXPECT_EQ(f.to_text[0xA3], "\xC2\xA3");

    f = load(doc, 7);
    EXPECT_EQ(f.issues, std::vector<std::string>{"font object 7 missing"});
    EXPECT_EQ(f.name, "");
    EXPECT_TRUE(f.to_text.empty());
}

TEST(LoadFont, ToUnicodeEntries) {
    struct Case {
        const char* cmap;
        std::map<std::uint32_t, std::string> want;  // checked entries; "<none>" = absent
        std::size_t size;
    };
    const Case cases[] = {
        {"beginbfrange <20> <22> <0041> endbfrange", {{0x20, "A"}, {0x21, "B"}, {0x22, "C"}}, 3},
        {"beginbfrange <20> <22> <00660069> endbfrange", {{0x20, "fi"}, {0x22, "fi"}}, 3},
        {"beginbfrange <0000> <FFFFFF> <0041> endbfrange", {{0x0000, "A"}, {0xFFFF, "\xF0\x90\x81\x80"}}, 65536},
        {"beginbfrange <0001> <0002> [<0041> <0042> <0043>] endbfrange", {{3, "C"}}, 3},
        {"beginbfchar <0041> <004100> <0042> <D800> endbfchar", {{0x41, "A"}, {0x42, "\xEF\xBF\xBD"}}, 2},
        {"beginbfchar <0000004100> <0041> endbfchar", {{0x41, "A"}}, 1},
        {"beginbfchar <0041> <0041> <0041> <0042> endbfchar", {{0x41, "B"}}, 1},
        {"beginbfrange <D7FE> <D800> <D7FF> endbfrange", {{0xD7FE, "\xED\x9F\xBF"}, {0xD7FF, ""}, {0xD800, ""}}, 3},
        // Codes beyond what the font can show are not written.
        {"beginbfchar <00010000> <0041> endbfchar", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmap);
        const Document doc = make_doc({{2, "<< /Subtype /Type0 /ToUnicode 4 0 R >>"}, {4, stream_object("", c.cmap)}});
        FontRecord f = load(doc, 2);
        EXPECT_EQ(f.to_text.size(), c.size);
        for (const auto& [code, text] : c.want) EXPECT_EQ(f.to_text[code], text) << code;
        EXPECT_TRUE(f.issues.empty());
    }
    // A simple font maps one-byte codes only; an unreadable map is an issue.
    const Document doc = make_doc({{2, "<< /Subtype /TrueType /ToUnicode 4 0 R >>"},
                                   {3, "<< /Subtype /TrueType /ToUnicode 9 0 R >>"},
                                   {4, stream_object("", "beginbfrange <00> <FFFF> <0041> endbfrange")}});
    EXPECT_EQ(load(doc, 2).to_text.size(), 256u);
    EXPECT_EQ(load(doc, 3).issues,
              (std::vector<std::string>{"ToUnicode stream unreadable (unsupported filter?)",
                                        "no ToUnicode; simple font read as Latin-1"}));
}

// A simple font's map that names only codes it cannot show is still its map:
// reading the font as Latin-1 instead would invent text for every code.
TEST(LoadFont, ASimpleFontsMapOfHighCodesOnlyIsStillItsMap) {
    const Document doc = make_doc({
        {2, "<< /Subtype /TrueType /ToUnicode 5 0 R >>"},
        {3, "<< /Subtype /Type1 /ToUnicode 6 0 R >>"},
        {4, "<< /Subtype /Type1 /ToUnicode 7 0 R >>"},
        {5, stream_object("", "beginbfchar <0141> <0041> <0142> <0042> endbfchar")},
        {6, stream_object("", "beginbfrange <0100> <01FF> <0041> endbfrange "
                              "beginbfrange <0200> <0201> [<0043>] endbfrange")},
        // A map without a single entry gives the font no text: Latin-1 stays.
        {7, stream_object("", "/CIDInit /ProcSet findresource begin begincmap endcmap")},
    });
    for (const std::uint32_t number : {2u, 3u}) {
        const FontRecord f = load(doc, number);
        EXPECT_TRUE(f.to_text.empty()) << number;
        EXPECT_TRUE(f.issues.empty()) << number << ": " << ::testing::PrintToString(f.issues);
    }
    const FontRecord empty_map = load(doc, 4);
    EXPECT_EQ(empty_map.to_text.size(), 224u);
    EXPECT_EQ(empty_map.issues, std::vector<std::string>{"no ToUnicode; simple font read as Latin-1"});
}

TEST(LoadFont, Widths) {
    const Document doc = make_doc({
        {2, "<< /Subtype /TrueType /FirstChar 32 /Widths [250 x 300] /FontDescriptor 5 0 R >>"},
        {3, "<< /Subtype /Type0 /DescendantFonts [4 0 R] >>"},
        {4, "<< /Subtype /CIDFontType2 /DW 999.9 /W [1 [500 600] 10 12 700] >>"},
        {5, "<< /Type /FontDescriptor /MissingWidth -20.5 >>"},
        {6, "<< /Subtype /Type0 /DescendantFonts 7 0 R >>"},
        {7, "[4 0 R]"},
        {8, "<< /Subtype /Type0 /DescendantFonts [9 0 R] >>"},
        {9, "<< /W [1 2] >>"},
        {10, "<< /Subtype /TrueType /FirstChar 250 /Widths 11 0 R >>"},
        {11, "[1 2 3 4 5 6 7 8 9]"},
    });
    FontRecord f = load(doc, 2);
    EXPECT_EQ(f.widths, (std::unordered_map<std::uint32_t, double>{{32, 250}, {34, 300}}));
    EXPECT_DOUBLE_EQ(f.default_width, -20);
    f = load(doc, 3);
    EXPECT_EQ(f.widths, (std::unordered_map<std::uint32_t, double>{{1, 500}, {2, 600}, {10, 700}, {11, 700}, {12, 700}}));
    EXPECT_DOUBLE_EQ(f.default_width, 999);
    EXPECT_TRUE(f.two_byte);
    // Descendants given as a reference to an array are followed.
    EXPECT_EQ(load(doc, 6).widths.size(), 5u);
    f = load(doc, 8);
    EXPECT_TRUE(f.widths.empty());
    EXPECT_DOUBLE_EQ(f.default_width, 1000);
    // An indirect /Widths array; codes beyond 255 are not kept.
    EXPECT_EQ(load(doc, 10).widths.size(), 6u);
}

// The entries that describe a font are its own, not those of a descendant
// font or an encoding written inside it, whatever comes first.
TEST(LoadFont, OwnEntriesDescribeTheFont) {
    const Document doc = make_doc({
        {2, "<< /BaseFont /Outer /DescendantFonts [<< /BaseFont /Inner /DW 700 /FontDescriptor 5 0 R "
            "/Subtype /CIDFontType2 /W [3 [250]] >>] /Subtype /Type0 /ToUnicode 4 0 R >>"},
        {4, stream_object("", "beginbfchar <0003> <0041> endbfchar")},
        {5, "<< /Type /FontDescriptor /MissingWidth 100 /FontFile2 9 0 R >>"},
        {8, "<< /Encoding << /Differences [65 /B] /FirstChar 60 /Widths [9] >> /FirstChar 65 /Subtype /Type1 "
            "/Widths [700] >>"},
    });
    FontRecord f = load(doc, 2);
    EXPECT_EQ(f.name, "Outer");
    EXPECT_TRUE(f.two_byte);
    EXPECT_DOUBLE_EQ(f.default_width, 700);
    EXPECT_EQ(f.widths, (std::unordered_map<std::uint32_t, double>{{3, 250}}));
    EXPECT_EQ(f.to_text, (std::unordered_map<std::uint32_t, std::string>{{3, "A"}}));
    f = load(doc, 8);
    EXPECT_FALSE(f.two_byte);
    EXPECT_EQ(f.widths, (std::unordered_map<std::uint32_t, double>{{65, 700}}));
    EXPECT_EQ(f.to_text[65], "B");
}

// A simple font's /Differences give their codes the text of their glyph
// names, after its ToUnicode map and before the Latin-1 reading; /BaseEncoding
// (or an encoding's name) reads the codes they do not name.
TEST(LoadFont, EncodingDifferencesAndBase) {
    struct Case {
        const char* font;
        std::map<std::uint32_t, std::string> want;  // "" = no text
        bool latin1 = true;                         // the Latin-1 reading and its issue
    };
    const Case cases[] = {
        {"<< /Subtype /Type1 /Encoding << /Differences [93 /c /t 1 /O 200 /uni20AC /u1F600 /f_i /one.osf] >> >>",
         {{93, "c"}, {94, "t"}, {1, "O"}, {200, "\xE2\x82\xAC"}, {201, "\xF0\x9F\x98\x80"}, {202, "fi"}, {203, "1"},
          {65, "A"}, {0xE9, "\xC3\xA9"}, {2, ""}}},
        // Names that give nothing leave their codes to the Latin-1 reading.
        {"<< /Subtype /Type1 /Encoding << /Differences [65 /g12 /.notdef /uniD800 /a__b 1 /cid5] >> >>",
         {{65, "A"}, {66, "B"}, {67, "C"}, {68, "D"}, {1, ""}}},
        // Names before any number, beyond code 255, or after a bad number name nothing.
        {"<< /Subtype /Type1 /Encoding << /Differences [/x 255 /y /z -3 /w 70.9 /v] >> >>",
         {{255, "y"}, {70, "v"}, {0x77, "w"}}},
        {"<< /Subtype /Type1 /Encoding << /BaseEncoding /MacRomanEncoding /Differences [142 /Z] >> >>",
         {{0x8E, "Z"}, {0x8F, "\xC3\xA8"}, {0xDB, "\xC2\xA4"}, {0xF0, "\xEF\xA3\xBF"}, {0x41, "A"}, {0x7F, "\x7F"}}},
        {"<< /Subtype /Type1 /Encoding << /BaseEncoding /StandardEncoding >> >>",
         {{0x27, "\xE2\x80\x99"}, {0x60, "\xE2\x80\x98"}, {0xA9, "'"}, {0xAE, "\xEF\xAC\x81"}, {0xA0, "\xC2\xA0"}}},
        {"<< /Subtype /Type1 /Encoding << /BaseEncoding /WinAnsiEncoding >> >>",
         {{0x80, "\xE2\x82\xAC"}, {0x81, "\xC2\x81"}, {0x27, "'"}}},
        {"<< /Subtype /Type1 /Encoding /MacRomanEncoding >>", {{0x8E, "\xC3\xA9"}}},
        {"<< /Subtype /Type1 /Encoding << /BaseEncoding /MacExpertEncoding >> >>", {{0x8E, "\xC2\x8E"}}},
        // An encoding, and its /Differences, given by reference.
        {"<< /Subtype /Type1 /Encoding 5 0 R >>", {{0x41, "Z"}, {0x27, "\xE2\x80\x99"}}},
        {"<< /Subtype /Type1 /Encoding 7 0 R >>", {{0x8E, "\xC3\xA9"}}},
        // With a ToUnicode map: its codes stay, the names fill others, no guess.
        {"<< /Subtype /Type1 /ToUnicode 4 0 R /Encoding << /BaseEncoding /MacRomanEncoding /Differences [65 /B /C] >> >>",
         {{65, "X"}, {66, "C"}, {67, ""}, {0x8E, ""}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font);
        const Document doc = make_doc({{2, c.font},
                                       {4, stream_object("", "beginbfchar <41> <0058> endbfchar")},
                                       {5, "<< /BaseEncoding /StandardEncoding /Differences 6 0 R >>"},
                                       {6, "[65 /Z]"},
                                       {7, "/MacRomanEncoding"}});
        FontRecord f = load(doc, 2);
        for (const auto& [code, text] : c.want) {
            const auto it = f.to_text.find(code);
            EXPECT_EQ(it == f.to_text.end() ? "" : it->second, text) << code;
        }
        EXPECT_EQ(f.issues.size(), c.latin1 ? 1u : 0u);
    }
}

// /Differences is read as far as its codes can need: an array that names
// every code, each after a number of its own, is read whole, while names
// after a thousand other items (a crafted array holds millions) name nothing.
TEST(LoadFont, DifferencesAreReadAsFarAsTheirCodesNeed) {
    std::string every;
    for (int code = 0; code < 256; ++code) every += std::to_string(code) + " /Z ";
    struct Case {
        std::string differences;
        const char* code_66;
        const char* code_255;
    };
    const Case cases[] = {
        {"[" + every + "]", "Z", "Z"},
        {"[" + brinvel::testing::repeated("0 ", 1024) + "66 /Z 255 /Z]", "B", "\xC3\xBF"},
        {"[" + brinvel::testing::repeated(")", 1023) + "255 /Z]", "B", "\xC3\xBF"},
        {"[" + brinvel::testing::repeated(")", 1022) + "255 /Z]", "B", "Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.differences.substr(0, 40));
        const Document doc = make_doc({{2, "<< /Subtype /Type1 /Encoding << /Differences 3 0 R >> >>"},
                                       {3, c.differences}});
        FontRecord f = load(doc, 2);
        EXPECT_EQ(f.to_text[66], c.code_66);
        EXPECT_EQ(f.to_text[255], c.code_255);
    }
}

TEST(LoadFont, EmbeddedTrueTypeFillsCodesWithoutText) {
    const auto ttf = file_bytes(fixture("fonts/LiberationSans-Regular.ttf"));
    ASSERT_FALSE(ttf.empty());
    const std::string program(ttf.begin(), ttf.end());
    const std::string glyph_map = std::string("\0\0\0\x24\0\x44", 6);  // codes 1, 2 -> glyphs 36 (A), 68 (a)
    const Document doc = make_doc({
        {2, "<< /Subtype /TrueType /BaseFont /LiberationSans /FontDescriptor 5 0 R >>"},
        {3, "<< /Subtype /Type0 /DescendantFonts [4 0 R] /ToUnicode 7 0 R >>"},
        {4, "<< /Subtype /CIDFontType2 /FontDescriptor 5 0 R /CIDToGIDMap 8 0 R /W [5000 [600]] >>"},
        {5, "<< /Type /FontDescriptor /FontFile2 6 0 R >>"},
        {6, stream_object(" /Filter /FlateDecode", deflated(program))},
        {7, stream_object("", "beginbfchar <0001> <0058> endbfchar")},
        {8, stream_object("", glyph_map)},
    });
    std::uint64_t steps_left = UINT64_MAX;
    const TrueTypeInfo info = read_truetype(ttf, steps_left);
    FontRecord f = load(doc, 2);
    ASSERT_EQ(f.issues.size(), 2u);
    EXPECT_EQ(f.issues[0], "no ToUnicode; simple font read as Latin-1");
    std::size_t added = 0;
    for (std::uint32_t c = 0; c < 32; ++c) added += info.glyph_text.count(c);
    EXPECT_EQ(f.issues[1], info.summary + "; " + std::to_string(added) + " codes added beyond the CMap");

    f = load(doc, 3);
    EXPECT_EQ(f.to_text[1], "X");  // ToUnicode comes first
    EXPECT_EQ(f.to_text[2], "a");  // through the glyph map
    ASSERT_EQ(f.issues.size(), 1u);
    EXPECT_EQ(f.issues[0].substr(f.issues[0].rfind(';')), "; 1 codes added beyond the CMap");
}

// A program that many fonts embed is read, and its stream decoded, once for
// all of them, whether it gives glyphs or no data at all (a row wider than
// its data); every font still takes what it says.
TEST(LoadFont, AProgramThatFontsShareIsReadOnce) {
    const auto ttf = file_bytes(fixture("fonts/LiberationSans-Regular.ttf"));
    ASSERT_FALSE(ttf.empty());
    struct Case {
        const char* name;
        std::string entries;
        std::string data;
        bool glyphs;
    };
    const Case cases[] = {
        {"a real program", "/Filter /FlateDecode", deflated(std::string(ttf.begin(), ttf.end())), true},
        {"rows wider than the data", "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 67108864 >>",
         deflated("\x02\x01"), false},
    };
    constexpr std::uint32_t kProgram = brinvel::testing::kFirstFree + 2;
    constexpr std::uint32_t kFirstFont = brinvel::testing::kFirstFree + 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Document doc = load_document(brinvel::testing::fonts_sharing_a_program(3, c.entries, c.data), "");
        Document once = doc;
        stream_bytes(once, kProgram);
        FontPrograms programs;
        std::vector<FontRecord> fonts;
        for (std::uint32_t n = kFirstFont; n < kFirstFont + 3; ++n) fonts.push_back(load_font(doc, n, programs));
        EXPECT_EQ(programs.read.size(), 1u);
        EXPECT_EQ(doc.decoded_bytes, once.decoded_bytes);
        for (const FontRecord& f : fonts) {
            EXPECT_EQ(f.issues, fonts[0].issues);
            EXPECT_EQ(f.to_text, fonts[0].to_text);
        }
        EXPECT_EQ(fonts[0].issues.size(), c.glyphs ? 2u : 1u);
    }
}

// What one font may cost is bounded: a CMap string beyond the 512 bytes a
// CMap allows is cut to them, however many codes share it, and a simple
// font takes at most 64 writes per code it can show.
TEST(LoadFont, HostileMapsStayBounded) {
    const std::string long_text = "<" + std::string(4 * 1000, '0') + ">";  // 1000 UTF-16 units of U+0000
    std::string map = "beginbfchar <0041> " + long_text + " endbfchar beginbfrange <0100> <FFFF> " + long_text +
                      " endbfrange";
    const Document two_byte = make_doc({{2, "<< /Subtype /Type0 /ToUnicode 4 0 R >>"}, {4, stream_object("", map)}});
    const FontRecord wide = load(two_byte, 2);
    ASSERT_EQ(wide.to_text.size(), 1u + 0xFF00u);
    EXPECT_EQ(wide.to_text.at(0x41), std::string(256, '\0'));
    EXPECT_EQ(wide.to_text.at(0xFFFF), std::string(256, '\0'));

    std::string ranges;
    for (int i = 0; i < 64; ++i) ranges += "beginbfrange <00> <FF> <0041> endbfrange\n";
    ranges += "beginbfrange <00> <FF> <0042> endbfrange beginbfchar <20> <0043> endbfchar";
    const Document simple = make_doc({{2, "<< /Subtype /TrueType /ToUnicode 4 0 R >>"}, {4, stream_object("", ranges)}});
    const FontRecord narrow = load(simple, 2);
    EXPECT_EQ(narrow.to_text.at(0x00), "A");
    EXPECT_EQ(narrow.to_text.at(0x20), "a");  // the 65th range and what follows are not read
}

TEST(LoadFont, HugeToUnicodeReadsAsAWhole) {
    char entry[32];
    std::string cmap = "beginbfchar\n";
    for (std::uint32_t c = 0; c < 0x10000; ++c) {
        std::snprintf(entry, sizeof entry, "<%04X>\n<%04X>\n", c, c < 0xD000 ? c + 1 : 0x41);
        cmap += entry;
    }
    cmap += "endbfchar beginbfrange <0010> <0011> [";
    for (int i = 0; i < 100000; ++i) cmap += "<0058> ";
    cmap += "] endbfrange";
    ASSERT_GT(cmap.size(), std::size_t{1} << 20);
    const Document doc = make_doc({{2, "<< /Subtype /Type0 /ToUnicode 4 0 R >>"}, {4, stream_object("", cmap)}});
    FontRecord f = load(doc, 2);
    EXPECT_EQ(f.to_text.size(), 0x10000u);
    EXPECT_EQ(f.to_text[0x0009], "\n");
    EXPECT_EQ(f.to_text[0x000F], "\x10");
    EXPECT_EQ(f.to_text[0xCFFF], "X");  // the array runs on past the bfchar entries
    EXPECT_EQ(f.to_text[0xFFFF], "X");
}

// A standard font named without /Widths is measured, as viewers measure it,
// by its published metrics, through the character each code shows; a font
// with /Widths, or of another name, has only what its file says.
TEST(LoadFont, StandardFontsWithoutWidthsTakeTheirPublishedMetrics) {
    const auto font = [](const std::string& name, const std::string& more = "") {
        return "<< /Type /Font /Subtype /Type1 /BaseFont /" + name + " " + more + ">>";
    };
    struct Case {
        std::string font;
        std::uint32_t code;
        std::optional<double> width;
    };
    const Case cases[] = {
        {font("Helvetica"), 'M', 833},
        {font("Helvetica"), ' ', 278},
        {font("Helvetica", "/Encoding /WinAnsiEncoding"), 0x80, 556},  // the euro
        {font("Helvetica-BoldOblique"), 'W', 944},
        {font("Times-Roman"), 'M', 889},
        {font("Times-Italic"), 'A', 611},
        {font("Courier-Bold"), 'i', 600},
        {font("Helvetica", "/ToUnicode 4 0 R"), 1, 667},  // code 1 shows an A
        {font("Helvetica", "/FirstChar 77 /Widths [900]"), 'M', 900},
        {font("Helvetica", "/FirstChar 77 /Widths [900]"), 'i', std::nullopt},
        {font("Arial"), 'M', std::nullopt},
        {font("Symbol"), 'a', std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font + " " + std::to_string(c.code));
        const Document doc = make_doc({{2, c.font}, {4, stream_object("", "1 beginbfchar <01> <0041> endbfchar")}});
        const FontRecord f = load(doc, 2);
        const auto it = f.widths.find(c.code);
        EXPECT_EQ(it == f.widths.end() ? std::nullopt : std::optional<double>(it->second), c.width);
    }
}

// A ToUnicode map that many fonts share is decoded (and decrypted) and read
// once for all of them, as each kind of font reads it; every font still
// gets its entries.
TEST(LoadFont, AMapThatFontsShareIsReadOnce) {
    constexpr std::uint32_t kMap = brinvel::testing::kFirstFree + 2;
    constexpr std::uint32_t kFirstFont = brinvel::testing::kFirstFree + 3;
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        const Document doc = load_document(brinvel::testing::fonts_sharing_a_map(4, 1000, encrypted), "");
        ASSERT_EQ(doc.crypt.has_value(), encrypted);
        Document once = doc;
        ASSERT_TRUE(stream_bytes(once, kMap));
        FontPrograms programs;
        for (std::uint32_t n = kFirstFont; n < kFirstFont + 4; ++n) {
            const FontRecord f = load_font(doc, n, programs);
            EXPECT_EQ(f.to_text, (std::unordered_map<std::uint32_t, std::string>{{0x41, "A"}}));
            EXPECT_TRUE(f.issues.empty());
        }
        EXPECT_EQ(doc.decoded_bytes, once.decoded_bytes);
    }
    // A simple and a composite font read one map each their own way.
    const std::string map = "beginbfchar <41> <0041> <0141> <0042> endbfchar";
    const Document doc = make_doc({{2, "<< /Subtype /Type1 /ToUnicode 4 0 R >>"},
                                   {3, "<< /Subtype /Type0 /ToUnicode 4 0 R >>"},
                                   {4, stream_object("", map)}});
    FontPrograms programs;
    EXPECT_EQ(load_font(doc, 2, programs).to_text, (std::unordered_map<std::uint32_t, std::string>{{0x41, "A"}}));
    EXPECT_EQ(load_font(doc, 3, programs).to_text,
              (std::unordered_map<std::uint32_t, std::string>{{0x41, "A"}, {0x141, "B"}}));
    EXPECT_EQ(load_font(doc, 2, programs).to_text, (std::unordered_map<std::uint32_t, std::string>{{0x41, "A"}}));
    EXPECT_EQ(programs.to_unicode.size(), 2u);
}

// A map is read to two million tokens, far past any real one; what lies
// beyond is left out and the font says so.
TEST(LoadFont, AMapIsReadToItsTokenLimit) {
    const std::string lead = "beginbfchar <41> <0041> endbfchar ";
    const std::string tail = " beginbfchar <42> <0042> endbfchar";
    const std::size_t limit = std::size_t{1} << 21;
    const Document within = make_doc({{2, "<< /Subtype /Type1 /ToUnicode 4 0 R >>"},
                                      {4, stream_object("", lead + std::string(limit - 12, ']') + tail)}});
    EXPECT_EQ(load(within, 2).to_text.size(), 2u);
    EXPECT_TRUE(load(within, 2).issues.empty());
    const Document beyond = make_doc({{2, "<< /Subtype /Type1 /ToUnicode 4 0 R >>"},
                                      {4, stream_object("", lead + std::string(limit, ']') + tail)}});
    const FontRecord f = load(beyond, 2);
    EXPECT_EQ(f.to_text, (std::unordered_map<std::uint32_t, std::string>{{0x41, "A"}}));
    EXPECT_EQ(f.issues, std::vector<std::string>{"ToUnicode map read in part (over 2097152 tokens)"});
}
