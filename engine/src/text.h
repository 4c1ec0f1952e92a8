#pragma once
// Positioned text of a page and its grouping into lines of cells.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace brinvel {

// One shown character code placed on the page.
struct TextItem {
    std::string text;     // UTF-8; usually one character, may be empty or several
    double x = 0.0;       // origin, page units, growing to the right
    double y = 0.0;       // origin, page units, growing upwards
    double size = 0.0;    // font height on the page; the measure of a character's width
    double advance = 0.0; // width of the code's glyph on the page, 0 when unknown
};

// A run of items on one line that stand close together left to right.
struct Cell {
    std::string text;  // joined item texts, trimmed; never empty
    double x = 0.0;    // x of the cell's first item
};

// One text line of a page.
struct Line {
    std::vector<Cell> cells;  // left to right; never empty
    std::uint64_t page = 0;   // page index given by the caller
    double y = 0.0;           // rounded y of the line's first item
};

// Groups a page's items (content order) into lines, top to bottom.
std::vector<Line> build_lines(std::span<const TextItem> items, std::uint64_t page);

// Splits one line's items (already left to right) into cells; factor is 0.25 or 1.1.
std::vector<Cell> split_cells(std::span<const TextItem* const> items, double factor);
std::vector<Cell> split_cells(std::span<const TextItem> items, double factor);

}  // namespace brinvel
