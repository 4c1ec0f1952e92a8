#pragma once
// Byte-level text helpers: ASCII classes and letter case, and removing a byte
// string. For text whose bytes are checked or known to be ASCII; the Unicode
// rules (white space, lower-casing, decoding) live in unicode.h.

#include <algorithm>
#include <string>
#include <string_view>

namespace brinvel {

constexpr bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_alphanumeric(unsigned char c) { return is_ascii_digit(c) || is_ascii_letter(c); }
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether every byte is ASCII (below 0x80).
inline bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether some byte is an ASCII digit.
inline bool has_ascii_digit(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return is_ascii_digit(c); });
}

// Whether the text is not empty and every byte is an ASCII digit.
inline bool all_ascii_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return is_ascii_digit(c); });
}

// Equal bytes, except that ASCII letters match in either case.
inline bool equals_ascii_ignore_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, {}, ascii_lower, ascii_lower);
}

// The text with every occurrence of `what` removed, found left to right
// without overlaps (an empty `what` removes nothing).
std::string remove_all(std::string_view text, std::string_view what);

}  // namespace brinvel
