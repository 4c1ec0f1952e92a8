#pragma once
// Cuts a content stream or a character map into a flat list of tokens. It has
// no notion of operators or objects; its callers give the tokens meaning.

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

struct Token {
    TokenKind kind = TokenKind::Keyword;
    double number = 0.0;  // Number
    std::string text;     // Name, Keyword
    Bytes bytes;          // Str

    bool is_keyword(std::string_view word) const { return kind == TokenKind::Keyword && text == word; }
};

// NUL, white space and % ( ) / < > [ ] { }: the bytes that end a word or a name.
bool is_word_delimiter(std::uint8_t byte);

// Inline image data is binary and is not tokenized. For the keyword ID
// ending at `from`, the offset where tokenizing resumes: the EI that follows
// white space and precedes a delimiter, or the end of the bytes.
std::size_t inline_image_end(std::string_view bytes, std::size_t from);

// One pass over the bytes; never fails. Bytes that form no token are skipped.
std::vector<Token> tokenize(std::span<const std::uint8_t> bytes);
std::vector<Token> tokenize(std::string_view bytes);

}  // namespace brinvel
