#include "lexer.h"

namespace brinvel {

namespace {

bool is_skipped(std::uint8_t c) {
    return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32 || c == '{' || c == '}' ||
           c == ')' || c == '>';
}

Token simple(TokenKind kind) {
    Token t;
    t.kind = kind;
    return t;
}

class Tokenizer {
public:
    explicit Tokenizer(std::string_view s) : s_(s) {}

    std::vector<Token> run() {
        while (i_ < s_.size()) step();
        return std::move(tokens_);
    }

private:
    std::uint8_t at(std::size_t k) const { return static_cast<std::uint8_t>(s_[k]); }
    bool next_is(char c) const { return i_ + 1 < s_.size() && s_[i_ + 1] == c; }

    void step() {
        const std::uint8_t c = at(i_);
        if (c == '<' && next_is('<')) {
            tokens_.push_back(simple(TokenKind::DictOpen));
            i_ += 2;
        } else if (c == '>' && next_is('>')) {
            tokens_.push_back(simple(TokenKind::DictClose));
            i_ += 2;
        } else if (is_skipped(c)) {
            ++i_;
        } else if (c == '%') {
            while (i_ < s_.size() && at(i_) != '\n' && at(i_) != '\r') ++i_;
        } else if (c == '<') {
            hex_string();
        } else if (c == '[') {
            tokens_.push_back(simple(TokenKind::ArrayOpen));
            ++i_;
        } else if (c == ']') {
            tokens_.push_back(simple(TokenKind::ArrayClose));
            ++i_;
        } else if (c == '(') {
            literal_string();
        } else if (c == '/') {
            const std::size_t end = word_end(i_ + 1);
            Token t = simple(TokenKind::Name);
            t.text = utf8_lossy(s_.substr(i_ + 1, end - i_ - 1));
            tokens_.push_back(std::move(t));
            i_ = end;
        } else {
            word();
        }
    }

    std::size_t word_end(std::size_t from) const {
        while (from < s_.size() && !is_word_delimiter(at(from))) ++from;
        return from;
    }

    void hex_string() {
        Token t = simple(TokenKind::Str);
        int high = -1;
        ++i_;
        while (i_ < s_.size() && at(i_) != '>') {
            const int v = hex_digit_value(at(i_++));
            if (v < 0) continue;
            if (high < 0) {
                high = v;
            } else {
                t.bytes.push_back(static_cast<std::uint8_t>(high << 4 | v));
                high = -1;
            }
        }
        if (high >= 0) t.bytes.push_back(static_cast<std::uint8_t>(high << 4));
        if (i_ < s_.size()) ++i_;
        tokens_.push_back(std::move(t));
    }

    void literal_string() {
        Token t = simple(TokenKind::Str);
        std::size_t depth = 0;
        while (i_ < s_.size()) {
            const std::uint8_t c = at(i_);
            if (c == '(') {
                if (++depth > 1) t.bytes.push_back(c);
                ++i_;
            } else if (c == ')') {
                ++i_;
                if (--depth == 0) break;
                t.bytes.push_back(c);
            } else if (c == '\\') {
                if (i_ + 1 == s_.size()) {
                    ++i_;
                    break;
                }
                const std::uint8_t d = at(i_ + 1);
                i_ += 2;
                switch (d) {
                    case 'n': t.bytes.push_back(10); break;
                    case 'r': t.bytes.push_back(13); break;
                    case 't': t.bytes.push_back(9); break;
                    case 'b': t.bytes.push_back(8); break;
                    case 'f': t.bytes.push_back(12); break;
                    case '\n': break;
                    case '\r':
                        if (i_ < s_.size() && at(i_) == '\n') ++i_;
                        break;
                    default:
                        if (d >= '0' && d <= '7') {
                            unsigned v = d - '0';
                            for (int more = 0; more < 2 && i_ < s_.size() && at(i_) >= '0' && at(i_) <= '7';
                                 ++more) {
                                v = (v * 8 + (at(i_++) - '0')) & 0xFF;
                            }
                            t.bytes.push_back(static_cast<std::uint8_t>(v));
                        } else {
                            t.bytes.push_back(d);
                        }
                }
            } else {
                t.bytes.push_back(c);
                ++i_;
            }
        }
        tokens_.push_back(std::move(t));
    }

    void word() {
        const std::size_t end = word_end(i_);
        const std::string_view bytes = s_.substr(i_, end - i_);
        i_ = end;
        if (bytes.empty()) return;
        const std::string_view text = is_valid_utf8(bytes) ? bytes : std::string_view();
        std::optional<double> number = parse_number(text);
        if (!number) {
            std::string_view stripped = text;
            while (!stripped.empty() && stripped.back() == '.') stripped.remove_suffix(1);
            if (!stripped.empty()) number = parse_number(stripped);
        }
        if (number) {
            Token t = simple(TokenKind::Number);
            t.number = *number;
            tokens_.push_back(std::move(t));
            return;
        }
        Token t = simple(TokenKind::Keyword);
        t.text = std::string(text);
        tokens_.push_back(std::move(t));
        if (text == "ID") skip_inline_image();
    }

    // The data of an inline image is binary: a "(" or "%" in it must not
    // swallow the content that follows.
    void skip_inline_image() { i_ = inline_image_end(s_, i_); }

    std::string_view s_;
    std::size_t i_ = 0;
    std::vector<Token> tokens_;
};

}  // namespace

bool is_word_delimiter(std::uint8_t c) {
    switch (c) {
        case 0: case 9: case 10: case 12: case 13: case 32:
        case '%': case '(': case ')': case '/': case '<': case '>': case '[': case ']': case '{': case '}':
            return true;
        default:
            return false;
    }
}

std::size_t inline_image_end(std::string_view s, std::size_t from) {
    for (std::size_t k = from; k < s.size(); ++k) {
        if (!is_pdf_white(static_cast<std::uint8_t>(s[k]))) continue;
        if (k + 2 < s.size() && s[k + 1] == 'E' && s[k + 2] == 'I' &&
            (k + 3 == s.size() || is_word_delimiter(static_cast<std::uint8_t>(s[k + 3])))) {
            return k + 1;
        }
    }
    return s.size();
}

std::vector<Token> tokenize(std::string_view bytes) { return Tokenizer(bytes).run(); }

std::vector<Token> tokenize(std::span<const std::uint8_t> bytes) {
    return tokenize(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace brinvel
