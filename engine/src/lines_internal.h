#pragma once
// Internals of lines that its tests reach; callers use lines.h.

#include <span>
#include <vector>

#include "lines.h"

namespace brinvel {

// How a cell shows the narrower gaps inside it.
enum class WordBreaks {
    Joined,  // item texts joined as they are (letter-spaced text)
    Spaced,  // a gap of a word break between glyphs becomes one space
};

// Splits one line's items (already left to right) into cells: a gap wider
// than `factor` times an item's size starts a new cell. factor is 0.25 for
// words, 1.1 for letter-spaced text.
std::vector<Cell> split_cells(std::span<const TextItem* const> items, double factor,
                              WordBreaks breaks = WordBreaks::Spaced);
std::vector<Cell> split_cells(std::span<const TextItem> items, double factor,
                              WordBreaks breaks = WordBreaks::Spaced);

}  // namespace brinvel
