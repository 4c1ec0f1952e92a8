#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "unicode.h"

namespace brinvel {
namespace {

TEST(Unicode, DecodesUtf8AndReplacesMalformedBytesOneAtATime) {
    struct Case {
        std::string bytes;
        std::vector<char32_t> code_points;
    };
    const std::vector<Case> cases = {
        {"A\xC2\xA3\xE2\x82\xAC\xF0\x9F\x98\x80", {U'A', 0xA3, 0x20AC, 0x1F600}},
        {"\xC0\x80", {0xFFFD, 0xFFFD}},              // overlong
        {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},  // surrogate
        {"\xE2\x82", {0xFFFD, 0xFFFD}},              // truncated
        {"\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},  // beyond U+10FFFF
        {"\xFF" "a", {0xFFFD, U'a'}},
    };
    for (const Case& c : cases) {
        std::vector<char32_t> got;
        std::size_t pos = 0;
        while (pos < c.bytes.size()) got.push_back(next_code_point(c.bytes, pos));
        EXPECT_EQ(got, c.code_points);
        std::string round;
        for (char32_t cp : got) append_utf8(round, cp);
        if (got == std::vector<char32_t>{U'A', 0xA3, 0x20AC, 0x1F600}) {
            EXPECT_EQ(round, c.bytes);
        }
    }
}

// The one decoder serves two repairs that differ only on a malformed
// sequence longer than one byte: decoding step by step gives one U+FFFD per
// byte, utf8_lossy one per sequence.
TEST(Unicode, MalformedSequenceIsOneReplacementInLossyTextAndOnePerByteWhenDecoding) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string bytes;
        std::string lossy;
        std::size_t decoded_replacements;
    };
    const std::vector<Case> cases = {
        {"a\xFF" "b", "a" + r + "b", 1},
        {"\xE2\x82" "x", r + "x", 2},                     // truncated inside the text
        {"\xE2\x82", r, 2},                               // truncated at the end
        {"\xF0\x9F\x98", r, 3},
        {"\xE2\x82\xE2\x82", r + r, 4},                   // two truncated sequences
        {"\xED\xA0\x80", r + r + r, 3},                   // a surrogate: no valid prefix
        {"\xC0\xAF", r + r, 2},                           // overlong
        {"\xF4\x90\x80\x80", r + r + r + r, 4},           // beyond U+10FFFF
        {"\x80\xBF", r + r, 2},                           // lone continuation bytes
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", 0},     // well-formed stays
        {"\xEF\xBF\xBD", "\xEF\xBF\xBD", 0},              // a real U+FFFD is no repair
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_lossy(c.bytes), c.lossy) << testing::PrintToString(c.bytes);
        EXPECT_EQ(is_valid_utf8(c.bytes), c.decoded_replacements == 0) << testing::PrintToString(c.bytes);
        std::size_t replacements = 0;
        std::size_t pos = 0;
        while (pos < c.bytes.size()) {
            const std::size_t at = pos;
            if (next_code_point(c.bytes, pos) == 0xFFFD && pos - at == 1) ++replacements;
        }
        EXPECT_EQ(replacements, c.decoded_replacements) << testing::PrintToString(c.bytes);
    }
}

TEST(Unicode, DecoderReportsTheMaximalPrefixOfAMalformedSequence) {
    struct Case {
        std::string bytes;
        Utf8Sequence expected;
    };
    const std::vector<Case> cases = {
        {"A", {U'A', 1, true}},
        {"\xE2\x82\xAC", {0x20AC, 3, true}},
        {"\xE2\x82" "x", {0xFFFD, 2, false}},
        {"\xF0\x9F\x98", {0xFFFD, 3, false}},
        {"\xE0\x80\x80", {0xFFFD, 1, false}},  // overlong: the second byte is already wrong
        {"\xF5", {0xFFFD, 1, false}},
    };
    for (const Case& c : cases) {
        const Utf8Sequence got = decode_utf8(c.bytes, 0);
        EXPECT_EQ(got.code_point, c.expected.code_point) << testing::PrintToString(c.bytes);
        EXPECT_EQ(got.length, c.expected.length) << testing::PrintToString(c.bytes);
        EXPECT_EQ(got.valid, c.expected.valid) << testing::PrintToString(c.bytes);
    }
}

TEST(Unicode, WhiteSpaceIsTheUnicodeSet) {
    for (char32_t cp : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029,
                        0x202F, 0x205F, 0x3000}) {
        EXPECT_TRUE(is_white_space(cp)) << std::hex << static_cast<unsigned>(cp);
    }
    for (char32_t cp : {0x00, 0x1F, 0x200B, 0x180E, 0xFEFF, 0x2060}) {
        EXPECT_FALSE(is_white_space(cp)) << std::hex << static_cast<unsigned>(cp);
    }
    EXPECT_EQ(trim_white("\xE3\x80\x80 a\xC2\xA0" "b \xE2\x80\xA8"), "a\xC2\xA0" "b");
    EXPECT_EQ(trim_white("\xE2\x80\x8B" "a"), "\xE2\x80\x8B" "a");
    EXPECT_EQ(split_white("  one\ttwo\xE2\x80\x83three  "), (std::vector<std::string_view>{"one", "two", "three"}));
    EXPECT_TRUE(split_white(" \n ").empty());
    EXPECT_EQ(trim_white("\xC2\xA0 \x0B 12 \xE2\x80\x83\n"), "12");
    EXPECT_EQ(trim_white(" \t "), "");
}

TEST(Unicode, FullLowerCasing) {
    struct Case {
        std::string upper;
        std::string lower;
    };
    const std::vector<Case> cases = {
        {"ABC xyz 123", "abc xyz 123"},
        {"\xC3\x84\xC3\x89", "\xC3\xA4\xC3\xA9"},                 // Ä É
        {"\xCE\xA3", "\xCF\x83"},                                 // Σ
        {"\xC4\xB0", "i\xCC\x87"},                                // İ becomes two characters
        {"\xE2\x84\xAA", "k"},                                    // Kelvin sign
        {"\xE1\xBA\x9E", "\xC3\x9F"},                             // capital sharp s
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},                 // Deseret
        {"\xE2\x85\xA0", "\xE2\x85\xB0"},                         // Roman numeral one
        {"\xC3\x9F\xEF\xAC\x81", "\xC3\x9F\xEF\xAC\x81"},         // ß and the fi ligature stay
        {"\xFF\xC3", "\xFF\xC3"},                                 // malformed bytes stay as they were
    };
    for (const Case& c : cases) EXPECT_EQ(to_lower_full(c.upper), c.lower) << c.upper;
}

// A text longer than its bound is cut before a character, never inside one,
// and ends in an ellipsis; malformed bytes are cut where they stand.
TEST(Unicode, ShortenedCutsBeforeACharacter) {
    struct Case {
        std::string text;
        std::size_t max_bytes;
        std::string shortened;
    };
    const std::vector<Case> cases = {
        {"abc", 3, "abc"},
        {"abcd", 3, "abc\xE2\x80\xA6"},
        {"ab\xE2\x82\xAC", 3, "ab\xE2\x80\xA6"},                      // € would be cut after its first byte
        {"\xE2\x82\xAC\xE2\x82\xAC", 5, "\xE2\x82\xAC\xE2\x80\xA6"},
        {"a\xF0\x9F\x98\x80", 4, "a\xE2\x80\xA6"},                     // a four-byte character
        {"\x80\x80\x80\x80\x80\x80", 5, "\x80\x80\xE2\x80\xA6"},     // at most three bytes back
        {"", 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(shortened(c.text, c.max_bytes), c.shortened) << c.text;
}

TEST(Unicode, AlphanumericIsAlphabeticOrNumeric) {
    for (char32_t cp : std::initializer_list<char32_t>{U'a', U'Z', U'0', 0xAA, 0xE9, 0x345, 0x663, 0xBD, 0x2160, 0x4E00, 0x9FFF, 0xAC00, 0x1D7CE,
                        0x20000}) {
        EXPECT_TRUE(is_alphanumeric(cp)) << std::hex << static_cast<unsigned>(cp);
    }
    for (char32_t cp : std::initializer_list<char32_t>{U' ', U'-', U'.', U'(', 0xA3, 0x20AC, 0x300, 0x2019, 0xFFFD, 0x10FFFF}) {
        EXPECT_FALSE(is_alphanumeric(cp)) << std::hex << static_cast<unsigned>(cp);
    }
}

}  // namespace
}  // namespace brinvel
