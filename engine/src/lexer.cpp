#include "lexer.h"

#include <array>
#include <cstring>

#include "ascii.h"
#include "unicode.h"

namespace brinvel {

namespace {

// What the tokenizer does at a byte.
enum ByteClass : std::uint8_t {
    kWord,     // starts a word
    kSkip,     // NUL, white space, { } and a lone ) or >
    kLess,     // <
    kGreater,  // >
    kOpen,     // [
    kClose,    // ]
    kParen,    // (
    kSlash,    // /
    kPercent,  // %
};

constexpr std::array<std::uint8_t, 256> kByteClass = [] {
    std::array<std::uint8_t, 256> table{};
    for (const int c : std::initializer_list<int>{0, 9, 10, 12, 13, 32, '{', '}', ')'}) table[c] = kSkip;
    table['<'] = kLess;
    table['>'] = kGreater;
    table['['] = kOpen;
    table[']'] = kClose;
    table['('] = kParen;
    table['/'] = kSlash;
    table['%'] = kPercent;
    return table;
}();

constexpr std::array<bool, 256> kWordDelimiter = [] {
    std::array<bool, 256> table{};
    for (const int c : std::initializer_list<int>{0, 9, 10, 12, 13, 32, '%', '(', ')', '/', '<', '>', '[', ']', '{', '}'})
        table[c] = true;
    return table;
}();

// The value of each hex digit, -1 for any other byte.
const std::array<std::int8_t, 256> kHexValue = [] {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (int c = 0; c < 256; ++c) table[c] = static_cast<std::int8_t>(hex_digit_value(static_cast<std::uint8_t>(c)));
    return table;
}();

std::uint8_t byte_at(std::string_view s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }

std::size_t word_end(std::string_view s, std::size_t from) {
    while (from < s.size() && !kWordDelimiter[byte_at(s, from)]) ++from;
    return from;
}

bool is_utf8(std::string_view text) { return is_ascii(text) || is_valid_utf8(text); }

// Only these bytes can begin a number text (a sign, a mantissa, or inf,
// infinity and nan in any letter case); any other word is a keyword.
bool may_start_number(char c) {
    return is_ascii_digit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.' || c == 'i' || c == 'I' || c == 'n' ||
           c == 'N';
}

std::string_view as_text(const Bytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// NUL, white space and % ( ) / < > [ ] { }: the bytes that end a word or a name.
bool is_word_delimiter(std::uint8_t c) { return kWordDelimiter[c]; }

// The literal rule: for the "(" at `start`, the offset of the ")" that closes
// it, or npos when the text ends first. A backslash hides the byte after it.
std::size_t literal_close(std::string_view text, std::size_t start) {
    std::size_t depth = 0;
    std::size_t i = start;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\\') {
            i += 2;
            continue;
        }
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (depth > 0) --depth;
            if (depth == 0) return i;
        }
        ++i;
    }
    return std::string_view::npos;
}

}  // namespace

std::size_t literal_end(std::string_view text, std::size_t start) {
    const std::size_t close = literal_close(text, start);
    return close == std::string_view::npos ? text.size() : close + 1;
}

void unescape_literal(std::string_view content, LoneBackslash lone, Bytes& out) {
    out.reserve(out.size() + content.size());
    std::size_t k = 0;
    while (k < content.size()) {
        // Copy the run up to the next backslash whole.
        const void* found = std::memchr(content.data() + k, '\\', content.size() - k);
        const std::size_t slash =
            found ? static_cast<std::size_t>(static_cast<const char*>(found) - content.data()) : content.size();
        out.insert(out.end(), content.begin() + static_cast<std::ptrdiff_t>(k),
                   content.begin() + static_cast<std::ptrdiff_t>(slash));
        k = slash;
        if (k == content.size()) break;
        if (k + 1 == content.size()) {
            if (lone == LoneBackslash::Kept) out.push_back('\\');
            break;
        }
        const auto d = static_cast<std::uint8_t>(content[k + 1]);
        k += 2;
        switch (d) {
            case 'n': out.push_back(10); break;
            case 'r': out.push_back(13); break;
            case 't': out.push_back(9); break;
            case 'b': out.push_back(8); break;
            case 'f': out.push_back(12); break;
            case '\n': break;
            case '\r':
                if (k < content.size() && content[k] == '\n') ++k;
                break;
            default:
                if (d >= '0' && d <= '7') {
                    unsigned v = d - '0';
                    for (int more = 0; more < 2 && k < content.size() && content[k] >= '0' && content[k] <= '7';
                         ++more) {
                        v = (v * 8 + static_cast<unsigned>(content[k++] - '0')) & 0xFF;
                    }
                    out.push_back(static_cast<std::uint8_t>(v));
                } else {
                    out.push_back(d);
                }
        }
    }
}

std::size_t decode_hex(std::string_view text, std::size_t from, Bytes& out) {
    int high = -1;
    std::size_t k = from;
    for (; k < text.size() && text[k] != '>'; ++k) {
        const int v = kHexValue[byte_at(text, k)];
        if (v < 0) continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    if (high >= 0) out.push_back(static_cast<std::uint8_t>(high << 4));
    return k;
}

namespace {

// The end of a comment that starts at `from`: the next CR or LF, or the end.
std::size_t comment_end(std::string_view text, std::size_t from) {
    while (from < text.size() && text[from] != '\n' && text[from] != '\r') ++from;
    return from;
}

// Inline image data is binary and is not tokenized. For the keyword ID
// ending at `from`, the offset where tokenizing resumes: the EI that follows
// white space and precedes a delimiter, or the end of the bytes.
std::size_t inline_image_end(std::string_view s, std::size_t from) {
    for (std::size_t k = from; k < s.size(); ++k) {
        if (!is_pdf_white(byte_at(s, k))) continue;
        if (k + 2 < s.size() && s[k + 1] == 'E' && s[k + 2] == 'I' &&
            (k + 3 == s.size() || is_word_delimiter(byte_at(s, k + 3)))) {
            return k + 1;
        }
    }
    return s.size();
}

}  // namespace

bool Lexer::next(TokenView& t) {
    while (i_ < s_.size()) {
        const std::uint8_t c = byte_at(s_, i_);
        switch (kByteClass[c]) {
            case kSkip:
                ++i_;
                break;
            case kLess:
                if (i_ + 1 < s_.size() && s_[i_ + 1] == '<') {
                    t.kind = TokenKind::DictOpen;
                    i_ += 2;
                } else {
                    hex_string(t);
                }
                return true;
            case kGreater:
                if (i_ + 1 < s_.size() && s_[i_ + 1] == '>') {
                    t.kind = TokenKind::DictClose;
                    i_ += 2;
                    return true;
                }
                ++i_;  // a lone ">" is skipped
                break;
            case kOpen:
                t.kind = TokenKind::ArrayOpen;
                ++i_;
                return true;
            case kClose:
                t.kind = TokenKind::ArrayClose;
                ++i_;
                return true;
            case kParen:
                literal_string(t);
                return true;
            case kPercent:
                i_ = comment_end(s_, i_);
                break;
            case kSlash: {
                const std::size_t end = word_end(s_, i_ + 1);
                const std::string_view raw = s_.substr(i_ + 1, end - i_ - 1);
                i_ = end;
                t.kind = TokenKind::Name;
                if (is_utf8(raw)) {
                    t.text = raw;
                } else {
                    name_ = utf8_lossy(raw);
                    t.text = name_;
                }
                return true;
            }
            default:
                if (word(t)) return true;
                break;
        }
    }
    return false;
}

void Lexer::literal_string(TokenView& t) {
    t.kind = TokenKind::Str;
    const std::size_t close = literal_close(s_, i_);
    const std::size_t content_end = close == std::string_view::npos ? s_.size() : close;
    const std::string_view content = s_.substr(i_ + 1, content_end - (i_ + 1));
    i_ = close == std::string_view::npos ? s_.size() : close + 1;
    if (content.find('\\') == std::string_view::npos) {
        t.text = content;  // nothing to unescape: the bytes as they stand
        return;
    }
    buffer_.clear();
    unescape_literal(content, LoneBackslash::Dropped, buffer_);
    t.text = as_text(buffer_);
}

void Lexer::hex_string(TokenView& t) {
    t.kind = TokenKind::Str;
    buffer_.clear();
    const std::size_t close = decode_hex(s_, i_ + 1, buffer_);
    i_ = close < s_.size() ? close + 1 : s_.size();
    t.text = as_text(buffer_);
}

bool Lexer::word(TokenView& t) {
    const std::size_t end = word_end(s_, i_);
    const std::string_view bytes = s_.substr(i_, end - i_);
    i_ = end;
    if (bytes.empty()) return false;
    // A number text is ASCII, so bytes that are not UTF-8 never read as one.
    if (may_start_number(bytes[0])) {
        std::optional<double> number = parse_number(bytes);
        if (!number) {
            std::string_view stripped = bytes;
            while (!stripped.empty() && stripped.back() == '.') stripped.remove_suffix(1);
            if (!stripped.empty()) number = parse_number(stripped);
        }
        if (number) {
            t.kind = TokenKind::Number;
            t.number = *number;
            return true;
        }
    }
    const std::string_view text = is_utf8(bytes) ? bytes : std::string_view();
    t.kind = TokenKind::Keyword;
    t.text = text;
    // The data of an inline image is binary: a "(" or "%" in it must not
    // swallow the content that follows.
    if (text == "ID") i_ = inline_image_end(s_, i_);
    return true;
}

std::vector<Token> tokenize(std::string_view bytes) {
    std::vector<Token> tokens;
    Lexer lexer(bytes);
    TokenView t;
    while (lexer.next(t)) {
        Token& token = tokens.emplace_back();
        token.kind = t.kind;
        switch (t.kind) {
            case TokenKind::Number: token.number = t.number; break;
            case TokenKind::Name:
            case TokenKind::Keyword: token.text = std::string(t.text); break;
            case TokenKind::Str: token.bytes.assign(t.bytes().begin(), t.bytes().end()); break;
            default: break;
        }
    }
    return tokens;
}

std::vector<Token> tokenize(std::span<const std::uint8_t> bytes) {
    return tokenize(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace brinvel
