#pragma once
// The text of a page as lines of cells: the positioned items that page text
// shows are grouped into lines by height, and each line's items into cells by
// the gaps between them. Pure geometry; nothing here reads the document.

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
    // How far right of x the pen stands after the code: the glyph's width
    // with the character and word spacing, on the page; 0 when unknown.
    double advance = 0.0;
    bool guessed_width = false;  // the file gives no width for the glyph: advance holds a guess
    bool across = false;         // written across the page's reading direction: part of no line
};

// A run of items on one line that stand close together left to right.
struct Cell {
    std::string text;  // joined item texts, a word break shown as one space, trimmed; never empty
    double x = 0.0;    // x of the cell's first item
};

// One text line of a page.
struct Line {
    std::vector<Cell> cells;  // left to right; never empty
    std::uint64_t page = 0;   // page index given by the caller
    double y = 0.0;           // rounded y of the line's first item
};

// Groups a page's items (content order) into lines, top to bottom. Items
// within a small height of a line's first item join it; a line whose cells
// are mostly single characters is read as letter-spaced text. Items placed at
// NaN sort after all others; items written across the page and lines without
// any text are left out.
std::vector<Line> build_lines(std::span<const TextItem> items, std::uint64_t page);

}  // namespace brinvel
