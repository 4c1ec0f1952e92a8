#pragma once
// The lexical rules of PDF text, in one place: literal strings (escapes,
// nesting, line ends), hex strings, comments and inline image data. On them
// sits a pull tokenizer that cuts a content stream or a character map into
// tokens one at a time; it has no notion of operators or objects, its callers
// give the tokens meaning. The raw value reader of pdf uses the string rules
// too.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdf.h"

namespace brinvel {

// The tag of a Token, in tag order 0..7.
enum class TokenKind : std::uint8_t {
    Number,      // `number`
    Name,        // `text`: without its slash, lossy UTF-8; may be empty
    Str,         // `bytes`: unescaped literal or decoded hex string
    ArrayOpen,   // [
    ArrayClose,  // ]
    DictOpen,    // <<
    DictClose,   // >>
    Keyword,     // `text`: any other bare word; empty when not valid UTF-8
};

// A token that owns its text and bytes (the whole-list form).
struct Token {
    TokenKind kind = TokenKind::Keyword;
    double number = 0.0;  // Number
    std::string text;     // Name, Keyword
    Bytes bytes;          // Str

    bool is_keyword(std::string_view word) const { return kind == TokenKind::Keyword && text == word; }
};

// A token as the pull tokenizer gives it: `text` views the input or the
// tokenizer's own buffer and stays valid until the next call of next().
struct TokenView {
    TokenKind kind = TokenKind::Keyword;
    double number = 0.0;    // Number
    std::string_view text;  // Name and Keyword: their text; Str: its bytes

    std::span<const std::uint8_t> bytes() const {
        return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
    }
    bool is_keyword(std::string_view word) const { return kind == TokenKind::Keyword && text == word; }
};

// ---------------------------------------------------------------------------
// Lexical rules.

// The offset just after the literal string that starts at `start`, or the
// text's length when it is not closed.
std::size_t literal_end(std::string_view text, std::size_t start);

// What a backslash that is the last byte of a literal's content gives.
enum class LoneBackslash : std::uint8_t { Dropped, Kept };
// Appends the bytes of a literal string's content (the bytes between its
// parentheses) after unescaping: \n \r \t \b \f, \ before a line end (CR, LF
// or CR LF) gives nothing, one to three octal digits give a byte modulo 256,
// any other escaped byte gives itself.
void unescape_literal(std::string_view content, LoneBackslash lone, Bytes& out);

// Appends the bytes of the hex digits of `text` from `from` up to the first
// ">": digits in pairs, other bytes passed over, an odd last digit giving the
// upper four bits of a last byte. Returns the offset of that ">", or the
// text's length.
std::size_t decode_hex(std::string_view text, std::size_t from, Bytes& out);

// ---------------------------------------------------------------------------
// Tokenizer.

// Gives the tokens of content or CMap bytes one at a time, in input order; a
// single pass that never fails, skipping bytes that form no token. Names and
// keywords view the input, strings view it too unless they must be decoded,
// numbers are parsed in place: nothing is allocated per token. The bytes
// must outlive the tokenizer.
class Lexer {
public:
    explicit Lexer(std::string_view bytes) : s_(bytes) {}
    explicit Lexer(std::span<const std::uint8_t> bytes)
        : s_(reinterpret_cast<const char*>(bytes.data()), bytes.size()) {}

    // The next token, or false at the end of the bytes.
    bool next(TokenView& token);

private:
    void literal_string(TokenView& token);
    void hex_string(TokenView& token);
    bool word(TokenView& token);

    std::string_view s_;
    std::size_t i_ = 0;
    Bytes buffer_;      // the decoded bytes of the last string
    std::string name_;  // the repaired text of the last name that was not UTF-8
};

// The whole list at once, from the same tokenizer.
std::vector<Token> tokenize(std::span<const std::uint8_t> bytes);
std::vector<Token> tokenize(std::string_view bytes);

}  // namespace brinvel
