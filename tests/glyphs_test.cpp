// Glyph names of font encodings and the standard encodings, against
// fontTools' reading of the Adobe Glyph List (tools/gen-glyph-tables).
#include "glyphs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "unicode.h"

using namespace brinvel;

namespace {

// Reads whitespace-separated hex code points and appends each as UTF-8, so "0041 0042" gives "AB";
// an empty list gives an empty string, and std::stoul throws on a token that is not hex.
std::string utf8_of_hex(const std::string& hex_list) {
    std::string out;
    std::istringstream in(hex_list);
    std::string hex;
    while (in >> hex) append_utf8(out, static_cast<char32_t>(std::stoul(hex, nullptr, 16)));
    return out;
}

}  // namespace

// Each fixture line holds a glyph name, a tab, and then either "-" for no text or the expected
// code points in hex.
TEST(AglGlyphText, EveryListedNameAndFormAsFontTools) {
    std::ifstream in(std::string(BRINVEL_FIXTURES) + "/fonts/agl-names.txt");
    std::string line;
    int names = 0;
    while (std::getline(in, line)) {
        const auto tab = line.find('\t');
        // ASSERT ends the whole test at the first line without a tab, so a malformed line cannot
        // be compared as a wrong name.
        ASSERT_NE(tab, std::string::npos) << line;
        const std::string name = line.substr(0, tab);
        const std::string want = line.substr(tab + 1);
        const auto got = agl_glyph_text(name);
        if (want == "-") {
            EXPECT_FALSE(got.has_value()) << name;
        } else {
            EXPECT_EQ(got.value_or("<none>"), utf8_of_hex(want)) << name;
        }
        ++names;
    }
    // A fixture that fails to open reads no lines and checks nothing, so this count is what
    // catches a missing or truncated file.
    EXPECT_GT(names, 1500);
}

// Where the rules leave room: hex digits in lower case, as some producers
// write them, and names with a part that gives nothing.
TEST(AglGlyphText, LowerCaseHexAndPartialNames) {
    struct Case {
        const char* name;
        const char* text;  // nullptr: none
    };
    // "uni00410042.sc" drops the suffix and reads two code points. "a_g12" and "g12_a" expect no
    // text at all, because one of their parts gives nothing.
    const Case cases[] = {
        {"uni20ac", "\xE2\x82\xAC"}, {"u1f600", "\xF0\x9F\x98\x80"}, {"a_g12", nullptr}, {"g12_a", nullptr},
        {"alef", nullptr},  // Hebrew: not among the names kept
        {"minus", "\xE2\x88\x92"},   {"quotesingle", "'"},             {"Omega", "\xE2\x84\xA6"},
        {"afii61352", "\xE2\x84\x96"}, {"uni00410042.sc", "AB"},       {"", nullptr},
    };
    for (const Case& c : cases) {
        const auto got = agl_glyph_text(c.name);
        if (c.text == nullptr) {
            EXPECT_FALSE(got.has_value()) << c.name;
        } else {
            EXPECT_EQ(got.value_or("<none>"), c.text) << c.name;
        }
    }
}

TEST(BaseEncodings, NamesAndCharacters) {
    EXPECT_EQ(base_encoding_named("WinAnsiEncoding"), BaseEncoding::WinAnsi);
    EXPECT_EQ(base_encoding_named("MacRomanEncoding"), BaseEncoding::MacRoman);
    EXPECT_EQ(base_encoding_named("StandardEncoding"), BaseEncoding::Standard);
    // Names other than the three above are expected to give no encoding.
    EXPECT_FALSE(base_encoding_named("MacExpertEncoding"));
    EXPECT_FALSE(base_encoding_named("Identity-H"));
    struct Case {
        BaseEncoding encoding;
        std::uint8_t code;
        char32_t cp;  // 0: no glyph
    };
    // A code point of 0 marks a code with no glyph in that encoding, as with WinAnsi 0x81 or 0x1F.
    const Case cases[] = {
        {BaseEncoding::WinAnsi, 0x41, 0x41},      {BaseEncoding::WinAnsi, 0x80, 0x20AC},
        {BaseEncoding::WinAnsi, 0x81, 0},         {BaseEncoding::WinAnsi, 0x9F, 0x0178},
        {BaseEncoding::WinAnsi, 0xE9, 0xE9},      {BaseEncoding::WinAnsi, 0x1F, 0},
        {BaseEncoding::MacRoman, 0x8E, 0xE9},     {BaseEncoding::MacRoman, 0xA5, 0x2022},
        {BaseEncoding::MacRoman, 0xDB, 0xA4},     {BaseEncoding::MacRoman, 0x7F, 0},
        {BaseEncoding::Standard, 0x27, 0x2019},   {BaseEncoding::Standard, 0x60, 0x2018},
        {BaseEncoding::Standard, 0xA9, 0x27},     {BaseEncoding::Standard, 0xE9, 0xD8},
        {BaseEncoding::Standard, 0x80, 0},        {BaseEncoding::Standard, 0x20, 0x20},
    };
    // int{c.code} prints the code as a number, where streaming the uint8_t itself would print it
    // as a character.
    for (const Case& c : cases)
        EXPECT_EQ(base_encoding_char(c.encoding, c.code), c.cp) << static_cast<int>(c.encoding) << " " << int{c.code};
}

// Glyph names of a TrueType post table.
TEST(GlyphNameText, PostTableNames) {
    struct Case {
        const char* name;
        const char* text;  // nullptr: none
    };
    // Post table names are read more narrowly than AGL names. "uni00410042" gives only "A" where
    // the AGL test gave "AB", and "minus" gives an ASCII hyphen rather than U+2212. "uni\xC3\xA9"
    // "00" is split into two literals so the hex escape cannot take in the digits after it.
    const Case cases[] = {
        {"uni20AC", "\xE2\x82\xAC"}, {"uni20ac.alt", "\xE2\x82\xAC"}, {"uni+041", "A"},
        {"uni00410042", "A"},        {"uniD800", nullptr},            {"unicorn.sc", nullptr},
        {"union", nullptr},          {"Space", nullptr},              {"f_f", nullptr},
        {".notdef", nullptr},        {"one.osf", "1"},                {"a.b.c", "a"},
        {"quotesingle", "'"},        {"apostrophe", "'"},             {"minus", "-"},
        {"space.sc", " "},           {"A.sc", "A"},                   {"less", nullptr},
        {"Euro", "\xE2\x82\xAC"},    {"emdash", "\xE2\x80\x94"},      {"uni\xC3\xA9" "00", nullptr},
    };
    for (const Case& c : cases) {
        const auto got = glyph_name_text(c.name);
        if (c.text == nullptr) {
            EXPECT_FALSE(got.has_value()) << c.name;
        } else {
            EXPECT_EQ(got.value_or("<none>"), c.text) << c.name;
        }
    }
}
