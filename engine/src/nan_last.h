#pragma once
// Comparing page positions that may be not-a-number: a file can place text
// anywhere, NaN included, and a sort by position must still be a strict weak
// order. NaN goes after every number and ties with NaN.

#include <cmath>
#include <functional>

namespace brinvel {

// Whether a comes before b: by `order` (ascending by default) when both are
// numbers; a NaN never comes before anything, and every number comes before
// a NaN.
template <typename Order = std::less<>>
bool nan_last(double a, double b, Order order = {}) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return order(a, b);
}

}  // namespace brinvel
