/*
 * Tests how table headings are recognised in lines of positioned text cells. classify_header maps
 * a normalised heading to a ColumnKind, and detect_layout picks the best header line and builds
 * its columns. describe_layout and describe_column render a layout as one line of text. line_of
 * builds lines whose cells sit a fixed step apart, so each test controls only the cell texts and
 * the line's y.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "layout.h"
#include "layout_internal.h"

namespace brinvel {
namespace {

// Cells are placed left to right from x0 at a fixed step, and the second Line field is set to 0.
Line line_of(std::vector<std::string> texts, double y = 700.0, double x0 = 40.0, double step = 60.0) {
    Line line{{}, 0, y};
    double x = x0;
    for (std::string& text : texts) {
        line.cells.push_back(Cell{std::move(text), x});
        x += step;
    }
    return line;
}

// Keeps only the kinds, so tests can compare column order without positions or names.
std::vector<ColumnKind> kinds_of(const Layout& layout) {
    std::vector<ColumnKind> out;
    for (const Column& column : layout.columns) out.push_back(column.kind);
    return out;
}

// Matching happens after normalising: lower-casing, trimming punctuation and currency marks from
// both ends, dropping bracketed codes, and squashing white space. Only an exact keyword match
// classifies, so a bare trailing code, as in Balance GBP, or a longer phrase yields nothing. Empty
// and all-space text also yields nothing.
TEST(ClassifyHeader, MatchesTheKeywordTableAfterNormalising) {
    using K = ColumnKind;
    struct Case {
        std::string text;
        std::optional<ColumnKind> expected;
    };
    const std::vector<Case> cases = {
        {"Balance (\xC2\xA3)", K::Balance},
        {"\xC2\xA3 Balance", K::Balance},
        {"BALANCE:", K::Balance},
        {"Money In (GBP)", K::In},
        {"Debit (EUR)", K::Out},
        {"Date.", K::Date},
        {"Amount ($)", K::Amount},
        {"Paid\xC2\xA0\x20 out (\xE2\x82\xAC)", K::Out},
        {"(Reference)", K::Details},
        {"Payment Type", K::Kind},
        {"Running Balance", K::Balance},
        {"Balance GBP", std::nullopt},
        {"Details/Reference", std::nullopt},
        {"Description of transaction", std::nullopt},
        // Letters beyond ASCII are alphanumeric, so they are not trimmed.
        {"Balance\xC3\xA9", std::nullopt},
        {"\xD9\xA3" "Date", std::nullopt},  // an Arabic-Indic digit
        {"(\xC2\xA3)", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(classify_header(c.text), c.expected) << c.text;
}

// Short ASCII headings take a quicker path than other text. A no-break
// space at the end is trimmed like any white space but sends the text down
// the general path, so each case and its twin must agree.
TEST(ClassifyHeader, QuickAndGeneralPathsAgree) {
    using K = ColumnKind;
    struct Case {
        std::string text;
        std::optional<ColumnKind> expected;
    };
    // Each case exercises one normalising rule: mixed white space and case, a mark inside
    // brackets, marks at both ends, a code between words, runs of punctuation, and text too long
    // for the quick path.
    const std::vector<Case> cases = {
        {"  Paid\t\tIN  ", K::In},
        {"Balance (e$ur)", K::Balance},  // "$" goes first, and then "(eur)"
        {"($)Amount($)", K::Amount},
        {"Money (usd) in", K::In},
        {"(GBP) Withdrawals.", K::Out},
        {"**Transaction Details**", K::Details},
        {"Date 2", std::nullopt},
        {"Dat e", std::nullopt},
        {"-- in --", K::In},
        {std::string(200, ' ') + "Balance", K::Balance},  // beyond the quick path's buffer
        {std::string(300, '$') + "Type", K::Kind},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(classify_header(c.text), c.expected) << c.text;
        // The appended no-break space is two non-ASCII bytes, which send the same heading down the
        // general path.
        EXPECT_EQ(classify_header(c.text + "\xC2\xA0"), c.expected) << c.text << " with a no-break space";
    }
}

// Lower-casing also applies beyond ASCII, and a bracketed code or mark is removed together with
// the space around it.
TEST(NormaliseHeader, LowerCasesDropsCurrencyMarksAndSquashesSpace) {
    EXPECT_EQ(normalise_header("  TOTAL\t Paid  IN (\xC2\xA3) "), "total paid in");
    EXPECT_EQ(normalise_header("Balance (USD)"), "balance");
    EXPECT_EQ(normalise_header("\xC3\x89TAT"), "\xC3\xA9tat");
    // U+0130 lower-cases to i with a combining dot, so it is no plain "in".
    EXPECT_EQ(normalise_header("\xC4\xB0N"), "i\xCC\x87n");
    EXPECT_EQ(classify_header("\xC4\xB0N"), std::nullopt);
}

// Adjacent cells are joined into windows, wider ones first, and a window whose joined text
// classifies becomes one column named by that text. A later column of a kind already taken is
// dropped. Each refused case lacks a date, a details column or a money column.
TEST(DetectLayout, CollectsColumnsByWindowsOfCells) {
    using K = ColumnKind;
    struct Case {
        std::vector<std::string> cells;
        std::vector<ColumnKind> kinds;  // empty: the line does not qualify
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        {{"Date", "Payment type", "Details", "Paid out", "Paid in", "Balance"},
         {K::Date, K::Kind, K::Details, K::Out, K::In, K::Balance},
         {"Date", "Payment type", "Details", "Paid out", "Paid in", "Balance"}},
        // A heading split over two cells makes one column.
        {{"Date", "Details", "Paid", "in", "Balance"},
         {K::Date, K::Details, K::In, K::Balance},
         {"Date", "Details", "Paid in", "Balance"}},
        // Wider windows are tried first.
        {{"Transaction", "Date", "Details", "Amount"},
         {K::Date, K::Details, K::Amount},
         {"Transaction Date", "Details", "Amount"}},
        // A second column of a kind is dropped.
        {{"Date", "Money in", "Credits", "Balance"}, {K::Date, K::In, K::Balance}, {"Date", "Money in", "Balance"}},
        {{"Date", "Details", "Balance"}, {K::Date, K::Details, K::Balance}, {"Date", "Details", "Balance"}},
        {{"Date", "Type", "Details"}, {}, {}},
        {{"Date", "Balance"}, {}, {}},
        {{"Description", "Paid in", "Balance"}, {}, {}},
        {{"Your", "statement", "for", "January"}, {}, {}},
    };
    for (const Case& c : cases) {
        const std::vector<Line> lines = {line_of(c.cells)};
        const std::optional<Layout> layout = detect_layout(lines);
        if (c.kinds.empty()) {
            EXPECT_FALSE(layout.has_value()) << c.cells.front();
            continue;
        }
        ASSERT_TRUE(layout.has_value()) << c.cells.front();
        EXPECT_EQ(kinds_of(*layout), c.kinds);
        std::vector<std::string> names;
        for (const Column& column : layout->columns) names.push_back(column.name);
        EXPECT_EQ(names, c.names);
        // header_y is the y of the chosen line, 700 by line_of's default.
        EXPECT_EQ(layout->header_y, 700.0);
        EXPECT_EQ(layout->order, RowOrder::Unknown);
    }
}

// The number of columns decides between lines, and on equal counts the line earlier in the vector
// wins whatever its y. five_b at 600 comes before five_a at 700, so it is chosen.
TEST(DetectLayout, TheLineWithMostColumnsWinsAndTheEarliestOnATie) {
    const Line five_a = line_of({"Date", "Details", "Paid out", "Paid in", "Balance"}, 700.0);
    const Line six = line_of({"Date", "Type", "Details", "Paid out", "Paid in", "Balance"}, 650.0);
    const Line five_b = line_of({"Date", "Description", "Money out", "Money in", "Balance"}, 600.0);
    {
        const std::vector<Line> lines = {five_a, six, five_b};
        const auto layout = detect_layout(lines);
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->header_y, 650.0);
    }
    {
        const std::vector<Line> lines = {five_b, five_a};
        const auto layout = detect_layout(lines);
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->header_y, 600.0);
    }
    EXPECT_FALSE(detect_layout({}).has_value());
}

// Columns are joined with " | ", then a separator and the order name follow. Positions are rounded
// to integers, so 96.4 gives 96 and 445.5 gives 446.
TEST(DescribeLayout, WritesTheColumnsAndOrderByteForByte) {
    Layout layout{{{"Date", 42.0, ColumnKind::Date},
                   {"Description", 96.4, ColumnKind::Details},
                   {"Money out", 372.0, ColumnKind::Out},
                   {"Money in", 445.5, ColumnKind::In},
                   {"Balance", 520.2, ColumnKind::Balance}},
                  700.0,
                  RowOrder::NewestFirst};
    EXPECT_EQ(describe_layout(layout),
              "columns: Date@42=\"Date\" | Details@96=\"Description\" | Out@372=\"Money out\" | "
              "In@446=\"Money in\" | Balance@520=\"Balance\" \xC2\xB7 order: NewestFirst");
    layout.order = RowOrder::Unknown;
    layout.columns.resize(1);
    EXPECT_EQ(describe_layout(layout), "columns: Date@42=\"Date\" \xC2\xB7 order: Unknown");
}

// Half-way positions go to the even integer, so 42.5 gives 42 and 43.5 gives 44. -0.3 rounds to a
// negative zero that keeps its sign, and 1e20 is written with all its digits. The name is quoted,
// but quotes inside it are not escaped.
TEST(DescribeColumn, RoundsHalfToEvenAndKeepsTheNameAsItStands) {
    struct Case {
        Column column;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{"Paid in", 455.3, ColumnKind::In}, "In@455=\"Paid in\""},
        {{"Date", 42.5, ColumnKind::Date}, "Date@42=\"Date\""},
        {{"Date", 43.5, ColumnKind::Date}, "Date@44=\"Date\""},
        {{"Type", -0.3, ColumnKind::Kind}, "Kind@-0=\"Type\""},
        {{"Balance (\xC2\xA3)", 520.0, ColumnKind::Balance}, "Balance@520=\"Balance (\xC2\xA3)\""},
        {{"Say \"hi\"", 7.0, ColumnKind::Amount}, "Amount@7=\"Say \"hi\"\""},
        {{"Out", 1e20, ColumnKind::Out}, "Out@100000000000000000000=\"Out\""},
    };
    for (const Case& c : cases) EXPECT_EQ(describe_column(c.column), c.expected);
}

// No heading is longer than a few words: text of more than a kilobyte names
// no column, however it would normalise, and is never normalised. A line of
// such cells still finds the headings beside them.
TEST(ClassifyHeader, TextLongerThanAnyHeadingNamesNoColumn) {
    // A thousand spaces plus the keyword still fits under the length limit; 1100 does not.
    EXPECT_EQ(classify_header(std::string(1000, ' ') + "Balance"), ColumnKind::Balance);
    EXPECT_EQ(classify_header(std::string(1100, ' ') + "Balance"), std::nullopt);
    std::string huge;
    for (int i = 0; i < 500000; ++i) huge += "\xC3\x89";  // a megabyte of letters beyond ASCII
    // The oversized cells sit between the headings, yet Date, Details, the split Paid in and
    // Balance are still found.
    const std::vector<Line> lines = {line_of({"Date", huge, "Details", huge, "Paid", "in", huge, "Balance"})};
    const auto layout = detect_layout(lines);
    ASSERT_TRUE(layout);
    EXPECT_EQ(kinds_of(*layout),
              (std::vector<ColumnKind>{ColumnKind::Date, ColumnKind::Details, ColumnKind::In, ColumnKind::Balance}));
}

}  // namespace
}  // namespace brinvel
