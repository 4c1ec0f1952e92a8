/*
 * Tests nan_last as the comparison for std::stable_sort: with its default order numbers rise, with
 * std::greater they fall, and in both the NaN values end up after every number. Direct calls then
 * check how NaN compares.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "nan_last.h"

namespace brinvel {
namespace {

// A comparison that is no strict weak order makes std::sort undefined; with
// NaN last, positions from a hostile file sort like any others.
TEST(NanLast, SortsNumbersEitherWayWithNotANumberAtTheEnd) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Six numbers, both infinities and -0.0 among them, plus three NaN values, so a sorted copy
    // has numbers in slots 0 to 5 and NaN in slots 6 to 8.
    const std::vector<double> positions = {3.0, nan, -inf, 1.0, nan, inf, -0.0, 2.0, nan};

    std::vector<double> up = positions;
    std::stable_sort(up.begin(), up.end(), [](double a, double b) { return nan_last(a, b); });
    const std::vector<double> numbers_up = {-inf, -0.0, 1.0, 2.0, 3.0, inf};
    EXPECT_TRUE(std::equal(numbers_up.begin(), numbers_up.end(), up.begin()));
    EXPECT_TRUE(std::all_of(up.begin() + 6, up.end(), [](double x) { return std::isnan(x); }));

    std::vector<double> down = positions;
    std::stable_sort(down.begin(), down.end(), [](double a, double b) { return nan_last(a, b, std::greater<>{}); });
    const std::vector<double> numbers_down = {inf, 3.0, 2.0, 1.0, -0.0, -inf};
    EXPECT_TRUE(std::equal(numbers_down.begin(), numbers_down.end(), down.begin()));
    EXPECT_TRUE(std::all_of(down.begin() + 6, down.end(), [](double x) { return std::isnan(x); }));

    // Neither NaN comes before the other, so equal NaN values are equivalent in the order.
    EXPECT_FALSE(nan_last(nan, nan));
    EXPECT_FALSE(nan_last(nan, 1.0));
    // Under std::greater a number still comes before NaN, so the order is not simply reversed.
    EXPECT_TRUE(nan_last(1.0, nan, std::greater<>{}));
}

}  // namespace
}  // namespace brinvel
