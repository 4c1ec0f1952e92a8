#include "lines.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "lines_internal.h"
#include "nan_last.h"
#include "unicode.h"

namespace brinvel {
namespace {

// Items within this height of a line's first item belong to that line.
constexpr double kLineTolerance = 1.5;
// Heights are compared after rounding to a tenth of a unit.
constexpr double kHeightScale = 10.0;
// A character is taken to be half an em wide unless its advance says more.
constexpr double kHalfWidth = 0.5;
constexpr double kWordGapFactor = 0.25;
// Inside a cell, a gap wider than this many ems between where the pen stands
// and the next glyph is a word break: above the kerning that positions
// letters inside a word (up to a tenth of an em), below the narrowest space.
constexpr double kWordSpaceFactor = 0.15;
constexpr double kLetterSpacedGapFactor = 1.1;
// More than this many one-character cells, at least half the line, means
// letter-spaced text rather than a row of separate entries.
constexpr std::size_t kLetterSpacedMinCells = 4;

double rounded_height(double y) { return std::round(y * kHeightScale) / kHeightScale; }

// Sort keys that keep NaN last, so both sorts stay strict weak orders.
bool higher(double a, double b) { return nan_last(a, b, std::greater<>{}); }
bool further_left(double a, double b) { return nan_last(a, b); }

// Where the pen stands after an item, for the cell gap: at least half an em
// past its origin, so that narrow glyphs and unknown (zero) advances keep the
// plain half-em estimate.
double end_of(const TextItem& item) {
    const double half = kHalfWidth * item.size;
    if (item.advance > 0.0 && item.advance > half) return item.x + item.advance;
    return item.x + half;
}

bool is_single_character(std::string_view text) {
    if (text.empty()) return false;
    std::size_t pos = 0;
    next_code_point(text, pos);
    return pos == text.size();
}

// Whether the gap before `item` is a word break. Only an advance from the
// file's own width says where the pen stands after the previous glyph.
bool word_break(const TextItem& prev, const TextItem& item) {
    return prev.advance > 0.0 && !prev.guessed_width &&
           item.x - (prev.x + prev.advance) > kWordSpaceFactor * item.size;
}

// Where a cell's text stands for word breaks, kept item by item so that a
// break costs the same however long the cell has grown.
struct WordEdge {
    bool open = false;  // the text has a character and ends in one that is no white space

    // Whether a break before an item of `text` shows as a space: a space
    // glyph already there, on either side, is the break itself.
    bool spaced_before(std::string_view text) const {
        if (!open) return false;
        const std::string_view trimmed = trim_white(text);
        return !trimmed.empty() && trimmed.data() == text.data();
    }
    void append(std::string_view text) {
        if (text.empty()) return;
        const std::string_view trimmed = trim_white(text);
        open = !trimmed.empty() && trimmed.data() + trimmed.size() == text.data() + text.size();
    }
};

// Sorts items by one coordinate, stably, in the order `before` gives. Each
// key is copied beside its item first: items shown in a scattered order lie
// scattered in memory, and a sort that reached into them for every
// comparison would wait on memory most of its time.
template <typename Key, typename Before>
void sort_items(std::span<const TextItem*> items, Key key, Before before) {
    const auto by_key = [&](const TextItem* a, const TextItem* b) { return before(key(*a), key(*b)); };
    if (std::is_sorted(items.begin(), items.end(), by_key)) return;
    struct Keyed {
        double key;
        const TextItem* item;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(items.size());
    for (const TextItem* item : items) keyed.push_back(Keyed{key(*item), item});
    std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) { return before(a.key, b.key); });
    for (std::size_t i = 0; i < items.size(); ++i) items[i] = keyed[i].item;
}

void close_cell(std::vector<Cell>& cells, const std::string& text, double x) {
    const std::string_view trimmed = trim_white(text);
    if (!trimmed.empty()) cells.push_back(Cell{std::string(trimmed), x});
}

}  // namespace

std::vector<Cell> split_cells(std::span<const TextItem* const> items, double factor, WordBreaks breaks) {
    std::vector<Cell> cells;
    if (items.empty()) return cells;
    std::string text;
    WordEdge edge;
    double start_x = items[0]->x;
    const TextItem* prev = nullptr;
    for (const TextItem* item : items) {
        if (prev != nullptr) {
            const double gap = item->x - end_of(*prev);
            if (gap > item->size * factor) {
                close_cell(cells, text, start_x);
                text.clear();
                edge = WordEdge{};
                start_x = item->x;
            } else if (breaks == WordBreaks::Spaced && word_break(*prev, *item) && edge.spaced_before(item->text)) {
                text += ' ';
            }
        }
        text += item->text;
        edge.append(item->text);
        prev = item;
    }
    close_cell(cells, text, start_x);
    return cells;
}

std::vector<Cell> split_cells(std::span<const TextItem> items, double factor, WordBreaks breaks) {
    std::vector<const TextItem*> refs;
    refs.reserve(items.size());
    for (const TextItem& item : items) refs.push_back(&item);
    return split_cells(std::span<const TextItem* const>(refs), factor, breaks);
}

std::vector<Line> build_lines(std::span<const TextItem> items, std::uint64_t page) {
    std::vector<const TextItem*> order;
    order.reserve(items.size());
    for (const TextItem& item : items)
        if (!item.across) order.push_back(&item);
    // Content mostly runs in reading order already; a stable sort leaves a
    // sorted list as it is, so only an unsorted one is sorted.
    const auto y_of = [](const TextItem& item) { return item.y; };
    const auto x_of = [](const TextItem& item) { return item.x; };
    sort_items(order, y_of, higher);

    // An item joins the last group or starts the next, so each group is a
    // run of the ordered items.
    struct Group {
        double height;
        std::size_t begin;
        std::size_t end;
    };
    std::vector<Group> groups;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const double r = rounded_height(order[i]->y);
        // Only the last group is considered; a NaN difference starts a new one.
        if (!groups.empty() && std::fabs(groups.back().height - r) < kLineTolerance) {
            groups.back().end = i + 1;
        } else {
            groups.push_back(Group{r, i, i + 1});
        }
    }

    std::vector<Line> lines;
    for (const Group& group : groups) {
        const std::span<const TextItem*> line_items(order.data() + group.begin, group.end - group.begin);
        sort_items(line_items, x_of, further_left);
        std::vector<Cell> cells = split_cells(line_items, kWordGapFactor, WordBreaks::Spaced);
        if (cells.empty()) continue;
        const auto singles = static_cast<std::size_t>(std::count_if(
            cells.begin(), cells.end(), [](const Cell& c) { return is_single_character(c.text); }));
        if (singles > kLetterSpacedMinCells && 2 * singles >= cells.size()) {
            cells = split_cells(line_items, kLetterSpacedGapFactor, WordBreaks::Joined);
            if (cells.empty()) continue;
        }
        lines.push_back(Line{std::move(cells), page, group.height});
    }
    return lines;
}

}  // namespace brinvel
