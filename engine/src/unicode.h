#pragma once
// The few Unicode text rules the engine needs: UTF-8 decoding, validation and
// repair, White_Space, full lower-casing and the alphanumeric test.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brinvel {

// One UTF-8 sequence read at a position.
struct Utf8Sequence {
    char32_t code_point = 0;  // U+FFFD when malformed
    // The bytes of the sequence; when malformed, the lead byte with the
    // continuation bytes that could still have completed it (at least 1).
    std::size_t length = 0;
    bool valid = false;
};

// The one UTF-8 decoder: well-formed means Unicode's definition (no overlong
// forms, no surrogates, nothing beyond U+10FFFF). `pos` is below text.size().
Utf8Sequence decode_utf8(std::string_view text, std::size_t pos);

// Decodes the scalar value at text[pos] and advances pos. A malformed or
// truncated sequence yields U+FFFD and consumes one byte, so decoding always
// makes progress and every byte of a malformed sequence is a U+FFFD of its own.
char32_t next_code_point_multibyte(std::string_view text, std::size_t& pos);
inline char32_t next_code_point(std::string_view text, std::size_t& pos) {
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
        ++pos;
        return b;
    }
    return next_code_point_multibyte(text, pos);
}
void append_utf8(std::string& out, char32_t cp);
// One code point as UTF-8 text.
std::string char_text(char32_t cp);
// The code points of valid UTF-8 text (continuation bytes are not counted).
std::size_t code_point_count(std::string_view utf8);
// UTF-16BE bytes as UTF-8 text; unpaired surrogates become U+FFFD and an odd
// last byte is dropped.
std::string utf16be_text(std::span<const std::uint8_t> bytes);

bool is_valid_utf8(std::string_view text);
// The text with each malformed sequence (see Utf8Sequence::length) replaced
// by one U+FFFD: a truncated "\xE2\x82" is one replacement, not two.
std::string utf8_lossy(std::string_view text);

bool is_white_space_beyond_ascii(char32_t cp);
inline bool is_white_space(char32_t cp) {
    if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D);
    return is_white_space_beyond_ascii(cp);
}
bool is_alphanumeric(char32_t cp);

// Removes Unicode white space at both ends.
std::string_view trim_white(std::string_view text);
// The non-empty pieces between runs of white space.
std::vector<std::string_view> split_white(std::string_view text);
// Full lower-casing, code point by code point.
std::string to_lower_full(std::string_view text);
// Every control character (C0, DEL and C1) replaced by U+FFFD, as malformed
// UTF-8 already is: text shown this way stays on one line and cannot drive a
// terminal.
std::string without_controls(std::string_view text);
// The text itself when it has at most `max_bytes`; else its first bytes up
// to that many, cut before a character, and "…" (U+2026): a name of
// millions of bytes stays short in a note.
std::string shortened(std::string_view text, std::size_t max_bytes);

}  // namespace brinvel
