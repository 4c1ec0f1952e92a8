/*
 * Checks the ASCII helpers from ascii.h with tables of cases. Case-insensitive comparison and
 * lowering must change only A to Z. The digit and letter tests must judge single bytes, not
 * decoded characters. remove_all must delete non-overlapping matches from left to right.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "ascii.h"

namespace brinvel {
namespace {

TEST(Ascii, CaseFoldsOnlyLetters) {
    struct Case {
        std::string_view a;
        std::string_view b;
        bool equal;
    };
    // "@" and "`", and "[" and "{", differ only in bit 0x20, like the two cases of a letter, so
    // they must stay unequal. The two-byte non-ASCII pair differs in one byte and must not be
    // folded.
    const Case cases[] = {
        {"Jan", "jAN", true},   {"", "", true},        {"Jan", "Ja", false},
        {"@", "`", false},      {"[", "{", false},     {"\xC3\x89", "\xC3\xA9", false},
        {"a1-b", "A1-B", true}, {"Z\0", "z\0", true},
    };
    for (const Case& c : cases) EXPECT_EQ(equals_ascii_ignore_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(ascii_lower('Q'), 'q');
    // A byte above 0x7F comes back from ascii_lower unchanged.
    EXPECT_EQ(ascii_lower('\xC9'), '\xC9');
}

TEST(Ascii, DigitTestsSeeBytesNotCharacters) {
    EXPECT_TRUE(all_ascii_digits("0123456789"));
    // An empty string has no digit in it, so it is not counted as all digits.
    EXPECT_FALSE(all_ascii_digits(""));
    EXPECT_FALSE(all_ascii_digits("12a"));
    // Arabic-Indic digit five: a Unicode digit, not an ASCII one.
    EXPECT_FALSE(has_ascii_digit("\xD9\xA5"));
    EXPECT_TRUE(has_ascii_digit("x9"));
    EXPECT_FALSE(is_ascii_letter(static_cast<unsigned char>('\xE9')));
}

TEST(Ascii, RemoveAllTakesNonOverlappingMatchesLeftToRight) {
    struct Case {
        std::string_view text;
        std::string_view what;
        std::string_view expected;
    };
    // For "aaa" less "aa", the match at bytes 0 and 1 is removed and the scan goes on from byte 2,
    // so one "a" is left. An empty pattern gives back the text unchanged.
    const Case cases[] = {
        {"\xC2\xA3" "1,000.00", "\xC2\xA3", "1,000.00"},
        {"aaa", "aa", "a"},
        {"(\xC2\xA3) Balance (\xC2\xA3)", "(\xC2\xA3)", " Balance "},
        {"abc", "", "abc"},
        {"", "x", ""},
        {"xxx", "x", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(remove_all(c.text, c.what), c.expected) << c.text;
}

}  // namespace
}  // namespace brinvel
