/*
 * Tests the date and amount readers with tables of inputs, checking each input's parsed text and
 * key or value, or that it is refused. Each date case runs a second time with an ideographic space
 * inserted after its first byte. Each amount goes through both the strict parse_amount and the
 * looser looks_like_amount.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "amounts_internal.h"
#include "amounts.h"

namespace brinvel {
namespace {

// ---- Dates ----

TEST(ParseDate, ReadsNumericAndWordForms) {
    struct Case {
        std::string input;
        std::string text;
        // The date as a decimal year-month-day number: 5 Jan 2024 gives 2024 * 10000 + 1 * 100 + 5
        // = 20240105. A date without a year keeps only month and day, so "5 Jan" gives 105.
        std::uint32_t key;
    };
    // Two-digit years fall in the 2000s ("99" gives 2099), and a year of zero counts as none. No
    // calendar check refuses 31 February. A year written with '+' is read too: "+124" keeps 124
    // while "+5" gives 2005.
    const std::vector<Case> cases = {
        {"05/01/2024", "5 Jan 2024", 20240105},
        {"5 / 1 / 2024", "5 Jan 2024", 20240105},
        {"2024-01-05", "5 Jan 2024", 20240105},
        {"05.01.24", "5 Jan 2024", 20240105},
        {"24/01/99", "24 Jan 2099", 20990124},
        {"5 Jan 2024", "5 Jan 2024", 20240105},
        {"05JAN24", "5 Jan 2024", 20240105},
        {"5 january 2024", "5 Jan 2024", 20240105},
        {"5 Jan", "5 Jan", 105},
        {"31/02/2023", "31 Feb 2023", 20230231},
        {"0000-01-05", "5 Jan", 105},
        {"000000000005/01/2024", "5 Jan 2024", 20240105},
        {"1 MAY 2024", "1 May 2024", 20240501},
        {"30\xE2\x80\x83Sep\xC2\xA0" "2024", "30 Sep 2024", 20240930},
        {"5 Jan +124", "5 Jan 124", 1240105},
        {"5 Jan +5", "5 Jan 2005", 20050105},
    };
    for (const Case& c : cases) {
        const auto date = parse_date(c.input);
        ASSERT_TRUE(date.has_value()) << c.input;
        EXPECT_EQ(date->text, c.text) << c.input;
        EXPECT_EQ(date->key, c.key) << c.input;
        // With an ideographic space inside, the text takes the general path.
        const std::string twin = c.input.substr(0, 1) + "\xE3\x80\x80" + c.input.substr(1);
        const auto same = parse_date(twin);
        ASSERT_TRUE(same.has_value()) << twin;
        EXPECT_EQ(same->text, c.text) << twin;
        EXPECT_EQ(same->key, c.key) << twin;
    }
}

TEST(ParseDate, RejectsWhatIsNotADate) {
    // Among these, "5 Jan +24" is refused although "+5" and "+124" are read, and "5 Sept" although
    // "5 january" is read.
    const std::vector<std::string> inputs = {
        "5-Jan-2024", "5 Jan. 2024", "Jan 5 2024", "5th Jan 2024", "5 Sept 2024", "00/01/2024", "5/13/2024",
        "5/1/024",    "5/1/2024/1",  "123 Jan 2024", "5 Jan 2024 Mon", "", "  \t ", "5 Janu 2024", "5 Mayday",
        "5 Ja",       "5",           "5 Jan +24",  "5/1/99999999999", "5//2024", "5 Jan 20245",
    };
    for (const std::string& input : inputs) EXPECT_FALSE(parse_date(input).has_value()) << input;
}

TEST(MakeDate, ChecksRangesButNoCalendarAndKeepsTheKeyIn32Bits) {
    EXPECT_EQ(make_date(29, 2, 2023)->text, "29 Feb 2023");
    EXPECT_FALSE(make_date(0, 1, 2024));
    EXPECT_FALSE(make_date(32, 1, 2024));
    EXPECT_FALSE(make_date(1, 13, 2024));
    // 429495 * 10000 + 1231 = 4294951231 fits below the 32-bit maximum 4294967295, while year
    // 429497 would give 4294970101, past it, so that date is refused.
    EXPECT_EQ(make_date(31, 12, 429495)->key, 4294951231u);
    EXPECT_FALSE(make_date(1, 1, 429497));
    EXPECT_EQ(compact_date_text(" 5\tJan\xE3\x80\x80 2024 "), "5Jan2024");
}

// ---- Amounts ----

TEST(ParseAmount, ReadsSignsMarksAndCommas) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::string input;
        double parse;  // NaN: absent
        double looks;  // NaN: absent
    };
    // parse_amount asks for two decimals ("12.5" and "1,234" are refused), while looks_like_amount
    // also takes whole numbers. DR and Dr make an amount negative but "dr" does not parse. CR
    // leaves the sign as it is, so "(1,234.56)CR" stays negative.
    const std::vector<Case> cases = {
        {"1,234.56", 1234.56, 1234.56},
        {"\xC2\xA3" "1,234.56", 1234.56, 1234.56},
        {"1,234.56 DR", -1234.56, -1234.56},
        {"1,234.56Dr", -1234.56, -1234.56},
        {"1,234.56 CR", 1234.56, 1234.56},
        {"1,234.56-", -1234.56, -1234.56},
        {"-1,234.56", -1234.56, -1234.56},
        {"(1,234.56)", -1234.56, -1234.56},
        {"(-1,234.56)", -1234.56, -1234.56},
        {"(1,234.56)CR", -1234.56, -1234.56},
        {"1,2,3.45", 123.45, 123.45},
        {"\xE2\x82\xAC" "12.00 $", 12.0, 12.0},
        {"1,234", nan, 1234.0},
        {"\xC2\xA3" "1,234", nan, 1234.0},
        {"-12", nan, -12.0},
        {"\xC2\xA3-12", nan, -12.0},
        {"$\xC2\xA3\xE2\x82\xAC 7", nan, 7.0},
        {"$\xC2\xA3 \xE2\x82\xAC" "7", nan, nan},  // no space between the symbols
        {"-\xC2\xA3" "12", nan, nan},
        {"-\xC2\xA3" "12.00", -12.0, -12.0},
        {",5.00", nan, nan},
        {".50", nan, nan},
        {"12.5", nan, nan},
        {"12.345", nan, nan},
        {"1.234.56", nan, nan},
        {"12.34 dr", nan, nan},
        {"(12.34", nan, nan},
        {"-(12.34)", nan, nan},
        {"- 12.34", nan, nan},
        {"DR", nan, nan},
        {"-", nan, nan},
        {"()", nan, nan},
        {"", nan, nan},
        {"12a", nan, nan},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_amount(c.input);
        const auto looks = looks_like_amount(c.input);
        if (std::isnan(c.parse)) {
            EXPECT_FALSE(parsed.has_value()) << c.input;
        } else {
            ASSERT_TRUE(parsed.has_value()) << c.input;
            // An exact comparison: the parsed double must equal the one the literal gives.
            EXPECT_EQ(*parsed, c.parse) << c.input;
        }
        if (std::isnan(c.looks)) {
            EXPECT_FALSE(looks.has_value()) << c.input;
        } else {
            ASSERT_TRUE(looks.has_value()) << c.input;
            EXPECT_EQ(*looks, c.looks) << c.input;
        }
    }
}

TEST(ParseAmount, NegativeZeroAndNumbersNoDoubleHolds) {
    const auto zero = parse_amount("0.00-");
    ASSERT_TRUE(zero);
    // This holds for -0.0 as well, since it equals 0.0; only signbit tells the two apart.
    EXPECT_EQ(*zero, 0.0);
    EXPECT_TRUE(std::signbit(*zero));
    EXPECT_TRUE(std::signbit(*looks_like_amount("(0.00)")));
    EXPECT_FALSE(std::signbit(*parse_amount("0.00")));

    // Four hundred digits lie beyond the largest double (about 1.8e308, 309 digits), so each
    // reader must refuse them.
    const std::string huge(400, '9');
    EXPECT_FALSE(parse_amount(huge + ".00").has_value());
    EXPECT_FALSE(looks_like_amount(huge).has_value());
    EXPECT_FALSE(looks_like_amount("-" + huge).has_value());
    EXPECT_FALSE(parse_money_digits(huge + ".99", true).has_value());
    // Many digits that a double does hold are fine.
    EXPECT_EQ(*parse_amount(std::string(300, '0') + "12.34"), 12.34);
}

}  // namespace
}  // namespace brinvel
