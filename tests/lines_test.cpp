#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "lines_internal.h"

namespace brinvel {
namespace {

TextItem item(std::string text, double x, double y, double size = 10.0, double advance = 0.0) {
    return TextItem{std::move(text), x, y, size, advance};
}

std::vector<double> heights(const std::vector<Line>& lines) {
    std::vector<double> out;
    for (const Line& line : lines) out.push_back(line.y);
    return out;
}

std::vector<std::string> texts(const std::vector<Cell>& cells) {
    std::vector<std::string> out;
    for (const Cell& cell : cells) out.push_back(cell.text);
    return out;
}

TEST(BuildLines, GroupsByDistanceFromTheLastGroupsFirstItem) {
    struct Case {
        std::vector<double> ys;
        std::vector<double> expected;
    };
    const std::vector<Case> cases = {
        {{700.0, 699.0, 698.4}, {700.0, 698.4}},
        // 697.2 is within 1.5 of 698.6 but not of the group's first item.
        {{700.0, 698.6, 697.2}, {700.0, 697.2}},
        // A difference of exactly 1.5 starts a new line.
        {{700.0, 698.5}, {700.0, 698.5}},
        // Content order does not matter: lines come top to bottom.
        {{500.0, 700.0, 600.0}, {700.0, 600.0, 500.0}},
        {{100.25}, {100.3}},
        {{-100.25}, {-100.3}},
        {{100.04}, {100.0}},
    };
    for (const Case& c : cases) {
        std::vector<TextItem> items;
        double x = 0.0;
        for (double y : c.ys) items.push_back(item("A", x += 50.0, y));
        const std::vector<Line> lines = build_lines(items, 3);
        EXPECT_EQ(heights(lines), c.expected) << "first y " << c.ys.front();
        for (const Line& line : lines) EXPECT_EQ(line.page, 3u);
    }
}

TEST(SplitCells, GapBeyondAQuarterEmStartsACell) {
    struct Case {
        double b_x;
        std::vector<std::string> expected;
        std::vector<double> xs;
    };
    const std::vector<Case> cases = {
        {106.0, {"AB"}, {100.0}},         // gap 1 <= 2.5
        {107.5, {"AB"}, {100.0}},         // gap exactly 2.5 is not greater
        {108.0, {"A", "B"}, {100.0, 108.0}},
    };
    for (const Case& c : cases) {
        const std::vector<TextItem> items = {item("A", 100.0, 700.0), item("B", c.b_x, 700.0)};
        const std::vector<Cell> cells = split_cells(items, 0.25);
        EXPECT_EQ(texts(cells), c.expected) << c.b_x;
        ASSERT_EQ(cells.size(), c.xs.size());
        for (std::size_t i = 0; i < cells.size(); ++i) EXPECT_EQ(cells[i].x, c.xs[i]);
    }
}

TEST(SplitCells, GlyphAdvanceKeepsWideLettersInTheirWord) {
    // "Mo" in Helvetica at 10 pt: M is 8.33 wide, so the o starts 8.33 after it.
    struct Case {
        double advance;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {0.0, {"M", "o"}},   // unknown advance: half an em, gap 3.33 > 2.5
        {8.33, {"Mo"}},      // the glyph's own width closes the gap
        {3.0, {"M", "o"}},   // an advance below half an em changes nothing
    };
    for (const Case& c : cases) {
        const std::vector<TextItem> items = {item("M", 100.0, 700.0, 10.0, c.advance), item("o", 108.33, 700.0)};
        EXPECT_EQ(texts(split_cells(items, 0.25)), c.expected) << c.advance;
    }
}

TEST(SplitCells, WordBreaksInsideACellBecomeOneSpace) {
    // "ab" then "cd" at size 10, the pen 5 past each glyph: a gap of more
    // than 0.15 em is a word break, as pdftotext reads words placed one by
    // one; kerning up to a tenth of an em stays inside the word.
    struct Case {
        double gap;
        double advance;
        std::string first;
        std::string second;
        std::vector<std::string> expected;
        bool guessed = false;
    };
    const std::vector<Case> cases = {
        {2.0, 5.0, "b", "c", {"ab c"}},           // a fifth of an em, as words placed one by one
        {1.6, 5.0, "b", "c", {"ab c"}},
        {1.5, 5.0, "b", "c", {"abc"}},            // exactly 0.15 em is not more
        {1.0, 5.0, "b", "c", {"abc"}},            // a tenth of an em: TJ -100 inside a word
        {0.5, 5.0, "b", "c", {"abc"}},
        {3.0, 5.0, "b", "c", {"ab", "c"}},        // beyond a quarter em it is a new cell, as before
        {2.0, 0.0, "b", "c", {"abc"}},            // without a known advance nothing is guessed
        {2.0, 5.0, "b", "c", {"abc"}, true},      // nor after a glyph whose width the file does not give
        {2.0, 5.0, "b", " c", {"ab c"}},          // a space glyph already there is not doubled
        {2.0, 5.0, "b ", "c", {"ab c"}},
        {2.0, 5.0, " ", "c", {"a c"}},
        {2.0, 5.0, "", "c", {"a c"}},             // an empty item is no white space
        {2.0, 5.0, "\xC3\xA9", "c", {"a\xC3\xA9 c"}},
    };
    for (const Case& c : cases) {
        TextItem middle = item(c.first, 105.0, 700.0, 10.0, c.advance);
        middle.guessed_width = c.guessed;
        const std::vector<TextItem> items = {item("a", 100.0, 700.0, 10.0, 5.0), middle,
                                             item(c.second, 110.0 + c.gap, 700.0, 10.0, 5.0)};
        EXPECT_EQ(texts(split_cells(items, 0.25)), c.expected)
            << c.gap << " " << c.advance << " '" << c.first << "' '" << c.second << "'";
    }
    // Letter-spaced text keeps its letters together.
    std::vector<TextItem> letters;
    for (int i = 0; i < 6; ++i) letters.push_back(item(std::string(1, static_cast<char>('A' + i)), 100.0 + 9.0 * i, 700.0, 10.0, 5.0));
    const std::vector<Line> lines = build_lines(letters, 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(texts(lines[0].cells), std::vector<std::string>{"ABCDEF"});
}

// Glyphs written across the page's reading direction (a code printed
// upwards in the margin) are part of no line.
TEST(BuildLines, GlyphsWrittenAcrossThePageAreLeftOut) {
    std::vector<TextItem> items = {item("0", 14.0, 700.0), item("01/10/2024", 40.0, 700.0, 10.0, 50.0),
                                   item("4", 14.0, 687.0), item("Tesco", 110.0, 687.0, 10.0, 25.0)};
    items[0].across = true;
    items[2].across = true;
    const std::vector<Line> lines = build_lines(items, 0);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(texts(lines[0].cells), std::vector<std::string>{"01/10/2024"});
    EXPECT_EQ(texts(lines[1].cells), std::vector<std::string>{"Tesco"});
    EXPECT_TRUE(build_lines(std::vector<TextItem>{items[0], items[2]}, 0).empty());
}

TEST(SplitCells, SpacesEndCellsButAreTrimmedAway) {
    // A space item far right of "A" ends its cell; the space-only cell is
    // dropped, and the next cell keeps the x of its leading space.
    const std::vector<TextItem> items = {
        item("A", 100.0, 700.0), item(" ", 120.0, 700.0), item(" ", 140.0, 700.0), item("B", 144.0, 700.0),
    };
    const std::vector<Cell> cells = split_cells(items, 0.25);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0].text, "A");
    EXPECT_EQ(cells[1].text, "B");
    EXPECT_EQ(cells[1].x, 140.0);
    EXPECT_TRUE(split_cells(std::vector<TextItem>{}, 0.25).empty());
}

TEST(BuildLines, LetterSpacedTextIsSplitAgainWithTheWiderFactor) {
    struct Case {
        std::vector<std::string> letters;
        double step;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        // Nine letters 9 apart: gaps of 4 make nine one-letter cells, re-split as one.
        {{"S", "T", "A", "T", "E", "M", "E", "N", "T"}, 9.0, {"STATEMENT"}},
        // Exactly four single-letter cells are left alone.
        {{"A", "B", "C", "D"}, 9.0, {"A", "B", "C", "D"}},
        // Five single-letter cells among eleven are not half the line.
        {{"A", "B", "C", "D", "E", "ff", "gg", "hh", "ii", "jj", "kk"}, 30.0,
         {"A", "B", "C", "D", "E", "ff", "gg", "hh", "ii", "jj", "kk"}},
        // One multi-byte character counts as one character.
        {{"\xC2\xA3", "\xC2\xA3", "\xC2\xA3", "\xC2\xA3", "\xC2\xA3"}, 9.0,
         {"\xC2\xA3\xC2\xA3\xC2\xA3\xC2\xA3\xC2\xA3"}},
    };
    for (const Case& c : cases) {
        std::vector<TextItem> items;
        for (std::size_t i = 0; i < c.letters.size(); ++i) {
            items.push_back(item(c.letters[i], 100.0 + c.step * static_cast<double>(i), 700.0));
        }
        const std::vector<Line> lines = build_lines(items, 0);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(texts(lines[0].cells), c.expected) << c.letters.size();
    }
}

TEST(BuildLines, ItemsAreOrderedLeftToRightStably) {
    const std::vector<TextItem> items = {
        item("c", 120.0, 700.0), item("a", 100.0, 700.4), item("b", 100.0, 700.0), item("d", 125.0, 699.8),
    };
    const std::vector<Line> lines = build_lines(items, 0);
    ASSERT_EQ(lines.size(), 1u);
    // a and b share x and keep the order of the height sort (a is higher).
    EXPECT_EQ(texts(lines[0].cells), (std::vector<std::string>{"ab", "cd"}));
    EXPECT_EQ(lines[0].y, 700.4);
}

TEST(BuildLines, EmptyAndWhiteSpaceOnlyPagesGiveNoLines) {
    EXPECT_TRUE(build_lines({}, 0).empty());
    const std::vector<TextItem> blank = {item(" ", 100.0, 700.0), item("\xC2\xA0", 200.0, 700.0),
                                         item("\t", 100.0, 600.0), item("", 150.0, 600.0)};
    EXPECT_TRUE(build_lines(blank, 0).empty());
}

TEST(BuildLines, PositionsThatAreNotNumbersNeverBreakTheSorts) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<TextItem> items;
    for (int i = 0; i < 200; ++i) {
        const double v = static_cast<double>(i % 7) * 20.0;
        items.push_back(item("x", i % 3 == 0 ? nan : v, i % 5 == 0 ? nan : 700.0 - v, i % 11 == 0 ? nan : 10.0));
    }
    items.push_back(item("A", 100.0, 500.0));
    items.push_back(item("B", nan, 500.0));
    const std::vector<Line> lines = build_lines(items, 0);
    ASSERT_FALSE(lines.empty());
    // Numeric heights come first, top to bottom; each NaN item has a line of its own.
    std::size_t nan_lines = 0;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (std::isnan(lines[i].y)) {
            ++nan_lines;
            EXPECT_TRUE(std::isnan(lines[i + 1].y));
        } else if (!std::isnan(lines[i + 1].y)) {
            EXPECT_GT(lines[i].y, lines[i + 1].y);
        }
    }
    EXPECT_EQ(nan_lines + 1, 40u);
    // A NaN x sorts after the numbers and never starts a cell of its own.
    const auto line500 = std::find_if(lines.begin(), lines.end(), [](const Line& l) { return l.y == 500.0; });
    ASSERT_NE(line500, lines.end());
    EXPECT_EQ(texts(line500->cells), (std::vector<std::string>{"AB"}));
}

}  // namespace
}  // namespace brinvel
