#include "json.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <system_error>

#include "unicode.h"  // UTF-8 decoding, validation and repair

namespace brinvel {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// One ASCII byte of a JSON string: quote and backslash escaped, \b \t \n \f
// \r, other controls as \u00xx, everything else as itself.
void append_ascii(std::string& out, unsigned char c) {
    switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case 0x08: out.append("\\b"); break;
        case 0x09: out.append("\\t"); break;
        case 0x0A: out.append("\\n"); break;
        case 0x0C: out.append("\\f"); break;
        case 0x0D: out.append("\\r"); break;
        default:
            // Only controls without a short escape reach here; 0x7F (DEL) is not below 0x20 and is
            // copied as itself.
            if (c < 0x20) {
                out.append("\\u00");
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0x0F]);
            } else {
                out.push_back(static_cast<char>(c));
            }
    }
}

// A byte 0x80-0xFF of a path that is no UTF-8 travels as this plus the byte:
// a lone low surrogate, which no text holds.
constexpr std::uint32_t kPathByteSurrogate = 0xDC00;

}  // namespace

void write_json_string(std::string& out, std::string_view raw) {
    // Texts read from a file may carry bytes that are no UTF-8; the page must still get valid JSON.
    std::string repaired;
    std::string_view text = raw;
    // Valid input is read in place; only invalid input pays for a repaired copy, which must
    // outlive the loop because text then points into it.
    if (!is_valid_utf8(raw)) {
        repaired = utf8_lossy(raw);
        text = repaired;
    }
    out.push_back('"');
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // After the check or the repair the text is valid UTF-8, so multi-byte sequences pass
        // through byte by byte unchanged.
        if (c >= 0x80) {
            out.push_back(ch);
        } else {
            append_ascii(out, c);
        }
    }
    out.push_back('"');
}

void write_json_path(std::string& out, std::string_view bytes) {
    out.push_back('"');
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const unsigned char c = static_cast<unsigned char>(bytes[pos]);
        if (c < 0x80) {
            append_ascii(out, c);
            ++pos;
            continue;
        }
        // decode_utf8 gives a length to step over even for an ill-formed sequence, and pos
        // advances by it below.
        const Utf8Sequence sequence = decode_utf8(bytes, pos);
        if (sequence.valid) {
            // Well-formed sequences are copied raw, so a path that is valid UTF-8 reads like any
            // text.
            out.append(bytes.substr(pos, sequence.length));
        } else {
            // Every byte of an ill-formed sequence is one escape: each is 0x80 or above.
            for (std::size_t i = 0; i < sequence.length; ++i) {
                const unsigned char b = static_cast<unsigned char>(bytes[pos + i]);
                out.append("\\udc");
                out.push_back(kHex[b >> 4]);
                out.push_back(kHex[b & 0x0F]);
            }
        }
        pos += sequence.length;
    }
    out.push_back('"');
}

void write_json_path_or_null(std::string& out, const std::optional<std::string>& bytes) {
    if (bytes) {
        write_json_path(out, *bytes);
    } else {
        write_json_null(out);
    }
}

void write_json_number(std::string& out, double value) {
    // NaN and the infinities have no JSON form, so they are written as null.
    if (!std::isfinite(value)) {
        write_json_null(out);
        return;
    }
    // The shortest round-trip digits come from to_chars in scientific form:
    // [-]d[.ddd]e(+|-)xx. Re-lay them out in the notation the exponent asks for.
    char buf[64];
    // The scientific form of any double is far shorter than the 64-byte buffer.
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    bool negative = false;
    if (!sci.empty() && sci.front() == '-') {
        negative = true;
        sci.remove_prefix(1);
    }
    const std::size_t e_pos = sci.find('e');
    // The significant digits without the point: 1.2345e+03 gives digits 12345 and exponent 3.
    std::string digits;
    for (char c : sci.substr(0, e_pos)) {
        if (c != '.') digits.push_back(c);
    }
    int exponent = 0;
    std::string_view exp_text = sci.substr(e_pos + 1);
    // from_chars takes a leading minus but not a plus, so the plus is dropped first.
    if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

    // Negative zero keeps its sign: to_chars gives -0e+00, written -0.0.
    if (negative) out.push_back('-');
    // Plain notation: 1234.5 splits its digits into 1234 before the point and 5 after. 1e+02
    // becomes 100.0 by padding with zeros up to exponent + 1 integer digits and then adding .0.
    if (exponent >= -5 && exponent <= 15) {
        if (exponent >= 0) {
            const std::size_t int_len = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= int_len) {
                out.append(digits);
                out.append(int_len - digits.size(), '0');
                out.append(".0");
            } else {
                out.append(digits, 0, int_len);
                out.push_back('.');
                out.append(digits, int_len, std::string::npos);
            }
        } else {
            // Small magnitudes: 1.2e-04 gives 0., then -exponent - 1 = 3 zeros, then 12, which is
            // 0.00012.
            out.append("0.");
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out.append(digits);
        }
    } else {
        // Exponent form keeps the digits but drops to_chars' zero padding: 1.5e-07 is written
        // 1.5e-7, and 1e+20 stays 1e+20.
        out.push_back(digits[0]);
        if (digits.size() > 1) {
            out.push_back('.');
            out.append(digits, 1, std::string::npos);
        }
        out.push_back('e');
        out.push_back(exponent < 0 ? '-' : '+');
        out.append(std::to_string(exponent < 0 ? -exponent : exponent));
    }
}

void write_json_string_or_null(std::string& out, const std::optional<std::string>& text) {
    if (text) {
        write_json_string(out, *text);
    } else {
        write_json_null(out);
    }
}

void write_json_number(std::string& out, std::optional<double> value) {
    if (value) {
        write_json_number(out, *value);
    } else {
        write_json_null(out);
    }
}

void write_json_unsigned(std::string& out, std::uint64_t value) { out.append(std::to_string(value)); }

void write_json_bool(std::string& out, bool value) { out.append(value ? "true" : "false"); }

void write_json_bool(std::string& out, std::optional<bool> value) {
    if (value) {
        write_json_bool(out, *value);
    } else {
        write_json_null(out);
    }
}

void write_json_null(std::string& out) { out.append("null"); }

// The first key gets no comma and each later one is preceded by one. The key goes through
// write_json_string, so bad bytes in a name are repaired instead of breaking the object.
std::string& JsonObjectWriter::key(std::string_view name) {
    if (!first_) out_.push_back(',');
    first_ = false;
    write_json_string(out_, name);
    out_.push_back(':');
    return out_;
}

// Same comma rule as key(); the returned buffer must then receive exactly one element.
std::string& JsonArrayWriter::element() {
    if (!first_) out_.push_back(',');
    first_ = false;
    return out_;
}

// ---- Parsing ----

const JsonValue* JsonValue::find(std::string_view key) const {
    if (kind != Kind::Object) return nullptr;
    // Searching from the back makes the last of repeated keys win.
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        if (it->first == key) return &it->second;
    }
    return nullptr;
}

namespace {

// A recursive-descent parser over one string_view. pos_ is the offset of the next unread byte,
// values_ counts every value begun in the whole text, and error_ keeps the first failure.
class Parser {
public:
    Parser(std::string_view text, std::span<const std::string_view> path_keys) : s_(text), path_keys_(path_keys) {}

    Result<JsonValue> run() {
        JsonValue value;
        skip_space();
        // Depth starts at 0. The first '{' or '[' raises it to 1, so only the top-level object's
        // members are parsed at depth 1 and can be path keys.
        if (!parse_value(value, 0, Strings::Text)) {
            // What was read so far may hold a secret.
            wipe_json(value);
            return Failure{error_};
        }
        skip_space();
        // Anything but white space after the value, such as a second value, fails.
        if (pos_ != s_.size()) {
            wipe_json(value);
            return fail_result("unexpected text after the value");
        }
        return value;
    }

private:
    Result<JsonValue> fail_result(const char* what) {
        fail(what);
        return Failure{error_};
    }

    bool fail(const char* what) {
        // Only the first failure is kept, so the innermost and most specific message survives the
        // false returns that unwind through every caller.
        if (error_.empty()) error_ = std::string(what) + " at byte " + std::to_string(pos_);
        return false;
    }

    void skip_space() {
        // Only the four JSON white-space bytes are skipped; a form feed stops here and then fails
        // as an unexpected character.
        while (pos_ < s_.size() &&
               (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) {
            ++pos_;
        }
    }

    bool literal(std::string_view word) {
        // Compares the whole word, so tru or nul fails here; the first letter has already chosen
        // the word.
        if (s_.substr(pos_, word.size()) != word) return fail("invalid literal");
        pos_ += word.size();
        return true;
    }

    // What the strings of a value hold: text, or paths (write_json_path).
    enum class Strings { Text, Paths };

    bool parse_value(JsonValue& out, std::size_t depth, Strings strings) {
        // values_ counts across the whole text, not per level, so even a flat array of 300,000
        // numbers is refused.
        if (++values_ > kMaxJsonValues) return fail("too many values");
        if (pos_ >= s_.size()) return fail("unexpected end");
        switch (s_[pos_]) {
            // Objects drop `strings`: path bytes are read only in top-level members and their
            // arrays, never in nested objects.
            case '{': return parse_object(out, depth + 1);
            case '[': return parse_array(out, depth + 1, strings);
            case '"':
                out.kind = JsonValue::Kind::String;
                return parse_string(out.text, strings);
            case 't':
                out.kind = JsonValue::Kind::Bool;
                out.boolean = true;
                return literal("true");
            case 'f':
                out.kind = JsonValue::Kind::Bool;
                out.boolean = false;
                return literal("false");
            case 'n':
                out.kind = JsonValue::Kind::Null;
                return literal("null");
            // Anything else must start a number; a bad first byte is reported by parse_number as
            // an unexpected character.
            default: return parse_number(out);
        }
    }

    bool parse_object(JsonValue& out, std::size_t depth) {
        // Depth counts open containers: a 65th nested '{' or '[' exceeds kMaxJsonDepth of 64 and
        // fails.
        if (depth > kMaxJsonDepth) return fail("nested too deeply");
        out.kind = JsonValue::Kind::Object;
        ++pos_;  // '{'
        skip_space();
        if (pos_ < s_.size() && s_[pos_] == '}') {
            ++pos_;
            return true;
        }
        while (true) {
            skip_space();
            if (pos_ >= s_.size() || s_[pos_] != '"') return fail("expected a key");
            std::string key;
            if (!parse_string(key, Strings::Text)) return false;
            skip_space();
            if (pos_ >= s_.size() || s_[pos_] != ':') return fail("expected ':'");
            ++pos_;
            skip_space();
            const Strings strings = depth == 1 && is_path_key(key) ? Strings::Paths : Strings::Text;
            // The member is added before its value is parsed, so the value is built in place.
            // After a failure the partial member stays in the tree for run() to wipe.
            out.members.push_back(JsonMember{std::move(key), JsonValue{}});
            if (!parse_value(out.members.back().second, depth, strings)) return false;
            skip_space();
            if (pos_ < s_.size() && s_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < s_.size() && s_[pos_] == '}') {
                ++pos_;
                return true;
            }
            return fail("expected ',' or '}'");
        }
    }

    bool is_path_key(std::string_view key) const {
        for (const std::string_view path_key : path_keys_)
            if (key == path_key) return true;
        return false;
    }

    bool parse_array(JsonValue& out, std::size_t depth, Strings strings) {
        if (depth > kMaxJsonDepth) return fail("nested too deeply");
        out.kind = JsonValue::Kind::Array;
        ++pos_;  // '['
        skip_space();
        if (pos_ < s_.size() && s_[pos_] == ']') {
            ++pos_;
            return true;
        }
        while (true) {
            skip_space();
            // The element is appended first and parsed in place, so after a failure it is left for
            // the wipe in run().
            out.items.emplace_back();
            if (!parse_value(out.items.back(), depth, strings)) return false;
            skip_space();
            if (pos_ < s_.size() && s_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < s_.size() && s_[pos_] == ']') {
                ++pos_;
                return true;
            }
            return fail("expected ',' or ']'");
        }
    }

    bool hex4(std::uint32_t& out) {
        // There must be four bytes left before any is read, so the loop below never reads past the
        // end.
        if (s_.size() - pos_ < 4) return fail("short \\u escape");
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = s_[pos_++];
            // Each digit shifts in four bits: 00e9 accumulates to 0x00E9.
            out <<= 4;
            if (c >= '0' && c <= '9') {
                out |= static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                out |= static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                out |= static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return fail("bad \\u escape");
            }
        }
        return true;
    }

    bool parse_string(std::string& out, Strings strings) {
        ++pos_;  // opening quote
        // Escape offsets are positions in the whole of `out`; start marks where this string begins
        // in case `out` already holds bytes.
        const std::size_t start = out.size();
        // Where in `out` the bytes of path escapes went.
        std::vector<std::size_t> escaped;
        while (true) {
            if (pos_ >= s_.size()) return fail("unterminated string");
            const unsigned char c = static_cast<unsigned char>(s_[pos_]);
            if (c == '"') {
                ++pos_;
                // The path-escape check waits for the whole string, because the bytes that an
                // escape joins can come before or after it.
                return escaped.empty() || escapes_are_no_text(out, start, escaped);
            }
            if (c < 0x20) return fail("control character in string");
            if (c >= 0x80) {
                const std::size_t at = pos_;
                // A malformed sequence decodes as U+FFFD from a single byte.
                if (next_code_point(s_, pos_) == 0xFFFD && pos_ - at == 1) {
                    pos_ = at;
                    return fail("ill-formed UTF-8");
                }
                out.append(s_.substr(at, pos_ - at));
                continue;
            }
            if (c != '\\') {
                out.push_back(static_cast<char>(c));
                ++pos_;
                continue;
            }
            ++pos_;
            if (pos_ >= s_.size()) return fail("unterminated string");
            const char e = s_[pos_++];
            switch (e) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    std::uint32_t cp = 0;
                    if (!hex4(cp)) return false;
                    if (strings == Strings::Paths && cp >= kPathByteSurrogate + 0x80 &&
                        cp <= kPathByteSurrogate + 0xFF) {
                        escaped.push_back(out.size());
                        out.push_back(static_cast<char>(cp - kPathByteSurrogate));
                        break;
                    }
                    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone surrogate");
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (s_.substr(pos_, 2) != "\\u") return fail("lone surrogate");
                        pos_ += 2;
                        std::uint32_t low = 0;
                        if (!hex4(low)) return false;
                        if (low < 0xDC00 || low > 0xDFFF) return fail("lone surrogate");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    append_utf8(out, cp);
                    break;
                }
                default: return fail("bad escape");
            }
        }
    }

    // write_json_path escapes only the bytes of ill-formed sequences; escapes
    // that spell UTF-8 text would give a second name to the same path.
    bool escapes_are_no_text(std::string_view text, std::size_t start, const std::vector<std::size_t>& escaped) {
        // Walks the string's decoded sequences from start; next indexes the first escape offset
        // not yet passed.
        std::size_t next = 0;
        std::size_t pos = start;
        while (pos < text.size() && next < escaped.size()) {
            const Utf8Sequence sequence = decode_utf8(text, pos);
            if (sequence.valid && pos <= escaped[next] && escaped[next] < pos + sequence.length)
                return fail("path escapes that spell UTF-8 text");
            pos += sequence.length;
            while (next < escaped.size() && escaped[next] < pos) ++next;
        }
        return true;
    }

    bool parse_number(JsonValue& out) {
        const std::size_t start = pos_;
        const auto digit = [&] { return pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9'; };
        // The JSON grammar is checked by hand: optional minus, then 0 or a run of digits, then an
        // optional fraction and an optional exponent, each needing a digit. from_chars alone would
        // take forms such as inf.
        if (pos_ < s_.size() && s_[pos_] == '-') ++pos_;
        if (!digit()) return fail("unexpected character");
        if (s_[pos_] == '0') {
            // A leading 0 ends the integer part: in 01 the number is 0, and the 1 then fails as
            // text after it.
            ++pos_;
        } else {
            while (digit()) ++pos_;
        }
        if (pos_ < s_.size() && s_[pos_] == '.') {
            ++pos_;
            if (!digit()) return fail("bad number");
            while (digit()) ++pos_;
        }
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
            if (!digit()) return fail("bad number");
            while (digit()) ++pos_;
        }
        double value = 0.0;
        const auto res = std::from_chars(s_.data() + start, s_.data() + pos_, value);
        // With the grammar already checked, this mainly refuses magnitudes a double cannot hold,
        // such as 1e400.
        if (res.ec != std::errc() || res.ptr != s_.data() + pos_) return fail("number out of range");
        out.kind = JsonValue::Kind::Number;
        out.number = value;
        return true;
    }

    std::string_view s_;
    std::span<const std::string_view> path_keys_;
    std::size_t pos_ = 0;
    std::size_t values_ = 0;
    std::string error_;
};

}  // namespace

Result<JsonValue> parse_json(std::string_view text, std::span<const std::string_view> path_keys) {
    // The size limit is checked before any parsing, so an oversized text is never scanned.
    if (text.size() > kMaxJsonBytes) return Failure{"JSON text too large"};
    return Parser(text, path_keys).run();
}

void wipe_string(std::string& text) {
    // Cover the whole buffer: bytes past the size may hold an earlier, longer
    // value. Growing to the capacity never reallocates.
    text.resize(text.capacity());
    // Through a volatile pointer so that the stores are not optimised away.
    volatile char* p = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) p[i] = 0;
    text.clear();
}

void wipe_json(JsonValue& value) {
    // Each node's text, each member key and every descendant are wiped recursively; numbers and
    // booleans are left as they are.
    wipe_string(value.text);
    for (auto& item : value.items) wipe_json(item);
    for (auto& [key, member] : value.members) {
        wipe_string(key);
        wipe_json(member);
    }
}

}  // namespace brinvel
