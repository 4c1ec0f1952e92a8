#pragma once
// Internals of lines that its tests reach; callers use lines.h.

#include <span>
#include <vector>

#include "lines.h"

namespace brinvel {

// Splits one line's items (already left to right) into cells: a gap wider
// than `factor` times an item's size starts a new cell. factor is 0.25 for
// words, 1.1 for letter-spaced text.
std::vector<Cell> split_cells(std::span<const TextItem* const> items, double factor);
std::vector<Cell> split_cells(std::span<const TextItem> items, double factor);

}  // namespace brinvel
