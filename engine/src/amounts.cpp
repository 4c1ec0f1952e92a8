/*
 * Reads dates and money amounts out of statement cell text. parse_date removes white space, then
 * reads the text as three separated runs of digits or as a day followed by a month name, and
 * make_date turns the parts into display text such as "5 Mar 2024" and a sortable number key.
 * parse_amount removes currency signs, DR/CR/minus suffixes and parentheses, then accepts only
 * digits with exactly two decimals. looks_like_amount tries parse_amount first and otherwise
 * accepts whole numbers. Commas are dropped wherever they stand, without checking how they group
 * the digits.
 */
#include "amounts.h"

#include "amounts_internal.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>

#include "ascii.h"
#include "unicode.h"

namespace brinvel {
namespace {

// Indexed by month - 1; the abbreviation is both matched against the first three letters of a
// month word and written into the display text.
constexpr std::array<std::string_view, 12> kMonthAbbreviations{
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 12> kMonthNames{
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// Currency signs are matched as whole multi-byte sequences.
constexpr std::string_view kPound = "\xC2\xA3";
constexpr std::string_view kEuro = "\xE2\x82\xAC";

// The whole text must be decimal digits; an empty text, a sign or a value above 32 bits gives
// nullopt.
std::optional<std::uint32_t> parse_u32(std::string_view digits) {
    std::uint32_t value = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// Digits with an optional decimal part, read as the nearest double; a number
// no double holds is no number.
std::optional<double> parse_decimal(std::string_view text) {
    // With chars_format::fixed, an exponent such as "1e5" stops the parse after "1", so the check
    // that the whole text was read fails.
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value,
                                           std::chars_format::fixed);
    if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Removes the signs wherever they appear, not only at the start.
std::string remove_currency_symbols(std::string_view text) {
    return remove_all(remove_all(remove_all(text, kPound), kEuro), "$");
}

}  // namespace

// Walks the text one code point at a time with next_code_point, which advances pos, and copies the
// original bytes of every code point that is not white space, non-ASCII ones included.
std::string compact_date_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t at = pos;
        if (!is_white_space(next_code_point(text, pos))) out.append(text.substr(at, pos - at));
    }
    return out;
}

// The day is checked only against 1..31, whatever the month. The key is year * 10000 + month * 100
// + day, so 5 March 2024 gives 20240305 and "5 Mar 2024". A year of 0 means none: "5 Mar" with key
// 305. Years above 429496 push the key past 32 bits and are rejected.
std::optional<ParsedDate> make_date(std::uint32_t day, std::uint32_t month, std::uint32_t year) {
    if (day < 1 || day > 31 || month < 1 || month > 12) return std::nullopt;
    // The key must fit 32 bits.
    constexpr std::uint64_t kMaxKey = std::numeric_limits<std::uint32_t>::max();
    const std::uint64_t key = std::uint64_t{year} * 10000 + std::uint64_t{month} * 100 + day;
    if (key > kMaxKey) return std::nullopt;
    std::string text = std::to_string(day);
    text += ' ';
    text += kMonthAbbreviations[month - 1];
    if (year != 0) {
        text += ' ';
        text += std::to_string(year);
    }
    return ParsedDate{std::move(text), static_cast<std::uint32_t>(key)};
}

namespace {

// Short ASCII text, most dates, is compacted in a buffer of this size.
constexpr std::size_t kShortDate = 64;

// The text without white space: in `buffer` for short ASCII text, whose
// white space is the bytes TAB to CR and space; in `compact` otherwise.
std::string_view date_without_white_space(std::string_view text, std::array<char, kShortDate>& buffer,
                                          std::string& compact) {
    // The short path needs no allocation; the ASCII check lets each byte be tested on its own, and
    // the size check means n cannot pass the buffer's end.
    if (text.size() <= buffer.size() && is_ascii(text)) {
        std::size_t n = 0;
        for (const char c : text)
            if (!is_white_space(static_cast<unsigned char>(c))) buffer[n++] = c;
        return std::string_view(buffer.data(), n);
    }
    // The returned view points into the caller's string, which stays alive through parse_date.
    compact = compact_date_text(text);
    return compact;
}

// Three runs of digits between `separator`s: day, month and a year of two
// (in the 2000s) or four digits, or a four-digit year first, then month and day.
std::optional<ParsedDate> numeric_date(std::string_view s, char separator) {
    // Dates are day first: "05/03/24" gives 5 March 2024 and "2024-03-05" gives the same date year
    // first. Years of one or three digits are rejected.
    std::array<std::string_view, 3> parts;
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t hit = s.find(separator, start);
        const std::string_view part = s.substr(start, hit == std::string_view::npos ? hit : hit - start);
        // Testing count before storing rejects a fourth part, and the digit test rejects any part
        // with other characters.
        if (count == parts.size() || !all_ascii_digits(part)) return std::nullopt;
        parts[count++] = part;
        if (hit == std::string_view::npos) break;
        start = hit + 1;
    }
    if (count != 3) return std::nullopt;
    const auto a = parse_u32(parts[0]);
    const auto b = parse_u32(parts[1]);
    const auto c = parse_u32(parts[2]);
    if (!a || !b || !c) return std::nullopt;
    // A four-digit first part is read as year, month, day, whatever the length of the others.
    if (parts[0].size() == 4) return make_date(*c, *b, *a);
    std::uint32_t year = 0;
    if (parts[2].size() == 4) {
        year = *c;
    } else if (parts[2].size() == 2) {
        year = 2000 + *c;
    } else {
        return std::nullopt;
    }
    return make_date(*a, *b, year);
}

// A day of one or two digits, a month's name or three-letter abbreviation
// in any letter case, and an optional year of two (in the 2000s) or four
// digits, which a plus sign may precede.
std::optional<ParsedDate> month_name_date(std::string_view s) {
    // Works on text with its white space already removed, such as "5March2024" from "5 March
    // 2024".
    std::size_t pos = 0;
    while (pos < s.size() && is_ascii_digit(s[pos])) ++pos;
    if (pos < 1 || pos > 2) return std::nullopt;
    // One or two digits always fit 32 bits, so the optional holds a value.
    const std::uint32_t day = *parse_u32(s.substr(0, pos));
    // A day with nothing after it is not a date.
    if (pos == s.size()) return std::nullopt;
    const std::size_t word_start = pos;
    while (pos < s.size() && is_ascii_letter(s[pos])) ++pos;
    const std::string_view word = s.substr(word_start, pos - word_start);
    if (word.size() < 3) return std::nullopt;
    std::uint32_t month = 0;
    for (std::size_t m = 0; m < kMonthAbbreviations.size(); ++m) {
        if (!equals_ascii_ignore_case(word.substr(0, 3), kMonthAbbreviations[m])) continue;
        // The first three letters pick the month, then the word must be exactly three letters or
        // the full name: "Marc" and "Sept" are rejected. No two abbreviations match the same
        // letters, so stopping at the first match loses nothing.
        if (word.size() == 3 || equals_ascii_ignore_case(word, kMonthNames[m])) month = static_cast<std::uint32_t>(m + 1);
        break;
    }
    if (month == 0) return std::nullopt;

    // Everything after the month word is the year.
    const std::string_view year_text = s.substr(pos);
    std::uint32_t year = 0;
    if (!year_text.empty()) {
        const std::string_view digits = year_text.front() == '+' ? year_text.substr(1) : year_text;
        if (!all_ascii_digits(digits)) return std::nullopt;
        const auto value = parse_u32(digits);
        if (!value) return std::nullopt;
        if (year_text.size() == 4) {
            year = *value;
        } else if (year_text.size() == 2) {
            year = 2000 + *value;
        } else {
            return std::nullopt;
        }
    }
    return make_date(day, month, year);
}

}  // namespace

// Text that is empty or only white space gives nullopt.
std::optional<ParsedDate> parse_date(std::string_view text) {
    std::array<char, kShortDate> buffer;
    std::string compact;
    const std::string_view s = date_without_white_space(text, buffer, compact);
    if (s.empty()) return std::nullopt;
    // The first of these that the text holds separates its three parts.
    for (const char separator : {'/', '-', '.'}) {
        // Only the first separator found is used, so "05/03-24" fails, because "03-24" is not all
        // digits.
        if (s.find(separator) != std::string_view::npos) return numeric_date(s, separator);
    }
    return month_name_date(s);
}

// Needs a leading digit and a last '.' followed by exactly two digits; commas before the point are
// dropped. "1,234.56" reads as 1234.56, while "1234.5" and ".50" are rejected.
std::optional<double> parse_money_digits(std::string_view text, bool negative) {
    if (text.empty() || !is_ascii_digit(text.front())) return std::nullopt;
    const std::size_t point = text.rfind('.');
    if (point == std::string_view::npos || point + 3 != text.size()) return std::nullopt;
    if (!is_ascii_digit(text[point + 1]) || !is_ascii_digit(text[point + 2])) return std::nullopt;
    std::string number;
    number.reserve(text.size());
    for (char c : text.substr(0, point)) {
        if (c == ',') continue;
        if (!is_ascii_digit(c)) return std::nullopt;
        number += c;
    }
    number.append(text.substr(point));
    const auto value = parse_decimal(number);
    if (!value) return std::nullopt;
    return negative ? -*value : *value;
}

// For example "(£1,234.56)" loses the sign, the parentheses make it negative, and it gives
// -1234.56; "12.00 DR" gives -12 and "12.00 CR" gives 12.
std::optional<double> parse_amount(std::string_view text) {
    // Every amount has a digit; most cells of details have none.
    if (!has_ascii_digit(text)) return std::nullopt;
    const std::string_view trimmed = trim_white(text);
    // Only text with a byte of a currency sign needs a copy without them.
    std::string stripped;
    std::string_view s = trimmed;
    // 0xC2 and 0xE2 are the first bytes of the pound and euro sequences; finding one only starts
    // the copy, and the removal itself matches whole sequences.
    if (trimmed.find_first_of("$\xC2\xE2") != std::string_view::npos) {
        stripped = remove_currency_symbols(trimmed);
        s = trim_white(stripped);
    }
    if (s.empty()) return std::nullopt;

    bool negative = false;
    bool removed = false;
    // Only these exact spellings count; "dr" or "cr" is left in place and then fails as a
    // non-digit.
    if (s.size() >= 2 && (s.ends_with("DR") || s.ends_with("Dr"))) {
        negative = true;
        removed = true;
        s.remove_suffix(2);
    } else if (s.size() >= 2 && (s.ends_with("CR") || s.ends_with("Cr"))) {
        removed = true;
        s.remove_suffix(2);
    } else if (s.ends_with('-')) {
        negative = true;
        removed = true;
        s.remove_suffix(1);
    }
    // Trims the space left before the suffix, as in "12.00 DR".
    if (removed) {
        s = trim_white(s);
        if (s.empty()) return std::nullopt;
    }

    if (s.size() >= 2 && s.front() == '(' && s.back() == ')') {
        s = s.substr(1, s.size() - 2);
        negative = true;
        // A minus inside parentheses, as in "(-5.00)", leaves the amount negative rather than
        // cancelling.
        if (s.starts_with('-')) s.remove_prefix(1);
    } else if (s.starts_with('-')) {
        s.remove_prefix(1);
        negative = true;
    }
    return parse_money_digits(s, negative);
}

// When parse_amount fails, accepts any number of leading currency signs, an optional minus and
// then only digits and commas, so "1,200" gives 1200. A point is rejected here, so "12.5" gives
// nullopt.
std::optional<double> looks_like_amount(std::string_view text) {
    if (!has_ascii_digit(text)) return std::nullopt;
    if (const auto amount = parse_amount(text)) return amount;
    std::string_view s = trim_white(text);
    while (true) {
        // Signs are stripped repeatedly and in any order, so "$£5" reads as 5.
        if (s.starts_with(kPound)) {
            s.remove_prefix(kPound.size());
        } else if (s.starts_with(kEuro)) {
            s.remove_prefix(kEuro.size());
        } else if (s.starts_with('$')) {
            s.remove_prefix(1);
        } else {
            break;
        }
    }
    s = trim_white(s);
    bool negative = false;
    if (s.starts_with('-')) {
        s.remove_prefix(1);
        negative = true;
    }
    if (s.empty() || !is_ascii_digit(s.front())) return std::nullopt;
    std::string digits;
    digits.reserve(s.size());
    for (char c : s) {
        if (c == ',') continue;
        if (!is_ascii_digit(c)) return std::nullopt;
        digits += c;
    }
    const auto value = parse_decimal(digits);
    if (!value) return std::nullopt;
    return negative ? -*value : *value;
}

// Looks only for a '.', so "1,200" is whole, and so is any text without a point, number or not.
bool is_whole_number(std::string_view amount_text) { return amount_text.find('.') == std::string_view::npos; }

}  // namespace brinvel
