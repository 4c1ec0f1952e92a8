#pragma once
// JSON for the page bridge: a writer that appends tokens straight into one
// buffer (no value tree), and a small bounded parser for the arguments that
// the page sends with a command.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "result.h"

namespace brinvel {

// ---- Writing ----

// A JSON string: quote and backslash escaped, \b \t \n \f \r, other controls
// as \u00xx, everything else (solidus, DEL, non-ASCII) as its UTF-8 bytes.
// Ill-formed UTF-8 becomes U+FFFD, one per maximal ill-formed subpart, so the
// page always receives valid JSON.
void write_json_string(std::string& out, std::string_view text);
// Absent texts are null.
void write_json_string_or_null(std::string& out, const std::optional<std::string>& text);

// A path, whose bytes need not be UTF-8 (a file name from an old archive):
// well-formed UTF-8 is written as write_json_string writes it, and each byte
// of an ill-formed sequence as the lone surrogate escape \udc80-\udcff (the
// byte plus 0xDC00), which no text holds. The page keeps such a string as it
// is and sends it back, and parse_json reads it back byte for byte where the
// arguments name a path.
void write_json_path(std::string& out, std::string_view bytes);
void write_json_path_or_null(std::string& out, const std::optional<std::string>& bytes);

// Shortest round-trip digits; plain notation for decimal exponents -5..15
// (always with a fractional digit), exponent notation otherwise; non-finite
// values are null.
void write_json_number(std::string& out, double value);
void write_json_number(std::string& out, std::optional<double> value);

void write_json_unsigned(std::string& out, std::uint64_t value);
void write_json_bool(std::string& out, bool value);
void write_json_bool(std::string& out, std::optional<bool> value);
void write_json_null(std::string& out);

// Writes one object: "{", each key preceded by a comma but the first, "}".
class JsonObjectWriter {
public:
    explicit JsonObjectWriter(std::string& out) : out_(out) { out_.push_back('{'); }
    JsonObjectWriter(const JsonObjectWriter&) = delete;
    JsonObjectWriter& operator=(const JsonObjectWriter&) = delete;

    // Writes the separator and the key; the caller then writes the value.
    std::string& key(std::string_view name);
    void close() { out_.push_back('}'); }

private:
    std::string& out_;
    bool first_ = true;
};

// Writes one array: "[", elements separated by commas, "]".
class JsonArrayWriter {
public:
    explicit JsonArrayWriter(std::string& out) : out_(out) { out_.push_back('['); }
    JsonArrayWriter(const JsonArrayWriter&) = delete;
    JsonArrayWriter& operator=(const JsonArrayWriter&) = delete;

    // Writes the separator; the caller then writes the element.
    std::string& element();
    void close() { out_.push_back(']'); }

private:
    std::string& out_;
    bool first_ = true;
};

// ---- Parsing ----

struct JsonMember;

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };

    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0.0;
    std::string text;
    std::vector<JsonValue> items;
    // Members in document order; a named pair type rather than std::pair,
    // which may not hold the still incomplete JsonValue.
    std::vector<JsonMember> members;

    // The member named `key` (the last one when a key repeats, as a browser's
    // JSON.parse reads it), or null when this is no object or lacks the key.
    const JsonValue* find(std::string_view key) const;
};

struct JsonMember {
    std::string first;
    JsonValue second;
};

// Limits that keep a hostile argument text from costing unbounded stack or memory.
inline constexpr std::size_t kMaxJsonBytes = 16u << 20;
inline constexpr std::size_t kMaxJsonDepth = 64;
inline constexpr std::size_t kMaxJsonValues = 1u << 18;

// Parses one JSON text (RFC 8259, UTF-8, surrounding white space allowed).
// Fails with a short description on bad syntax, ill-formed UTF-8, lone
// surrogate escapes or an input beyond the limits above.
//
// `path_keys` names the members of the top-level object that hold paths: in
// their string values (or the strings of their array values), and nowhere
// else, the escapes \udc80-\udcff are read back as the bytes 0x80-0xFF,
// exactly as write_json_path writes them. Escapes whose bytes together form
// UTF-8 text are refused, so that each path has one spelling.
Result<JsonValue> parse_json(std::string_view text, std::span<const std::string_view> path_keys = {});

// Overwrites every text held in the tree, for trees that carried a password.
void wipe_json(JsonValue& value);

// Overwrites the bytes of a string that held a secret, then empties it.
void wipe_string(std::string& text);

}  // namespace brinvel
