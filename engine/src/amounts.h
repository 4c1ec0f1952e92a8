#pragma once
// Dates and money amounts as statements print them. Each reader takes one
// cell's text and gives the value or nothing; none of them fails otherwise.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brinvel {

struct ParsedDate {
    std::string text;       // "5 Jan 2024", or "5 Jan" without a year
    std::uint32_t key = 0;  // year * 10000 + month * 100 + day; above 9999 means a year
};

// A date in either form that statements print, white space anywhere ignored:
// - numeric: three runs of digits between /, - or . (the first of them that
//   the text holds): day, month, and a year of four digits or of two (in the
//   2000s); or a four-digit year first, then month and day;
// - month name: a day of one or two digits, a month's name or three-letter
//   abbreviation in any letter case, then an optional year of four or two
//   digits, which a plus sign may precede.
// Ranges are checked as make_date does; there is no calendar (31 Feb passes).
std::optional<ParsedDate> parse_date(std::string_view text);

// The date of a day, month and year (0 for none). Nothing for a day outside
// 1 to 31, a month outside 1 to 12, or a key beyond 32 bits.
std::optional<ParsedDate> make_date(std::uint32_t day, std::uint32_t month, std::uint32_t year);


// A money amount with exactly two decimals, with its sign: currency signs
// (£, €, $) anywhere are dropped; a trailing DR/Dr or minus, parentheses, or a
// leading minus make it negative; a trailing CR/Cr is dropped; commas in the
// whole part are passed over. A number that no double holds is no amount.
std::optional<double> parse_amount(std::string_view text);


// parse_amount, or else a whole amount of money: leading currency signs, an
// optional minus, then digits with commas passed over.
std::optional<double> looks_like_amount(std::string_view text);

// Whether the text of an amount (one that looks_like_amount reads) is a
// whole number: money always carries its point and two decimals.
bool is_whole_number(std::string_view amount_text);

}  // namespace brinvel
