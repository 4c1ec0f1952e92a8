#pragma once
// Steps of date and amount reading, visible here for their tests.

#include <optional>
#include <string>
#include <string_view>

namespace brinvel {

// The text with every Unicode white space character removed.
std::string compact_date_text(std::string_view text);
// The digits of parse_amount once its marks are gone: digits and commas, a
// point and two digits; negated when `negative`.
std::optional<double> parse_money_digits(std::string_view text, bool negative);

}  // namespace brinvel
