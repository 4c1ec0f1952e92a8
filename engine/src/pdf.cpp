#include "pdf.h"

#include "pdf_internal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "ascii.h"
#include "inflate.h"
#include "lexer.h"
#include "security.h"
#include "unicode.h"

namespace brinvel {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// A trailer keyword is followed by its dictionary; this much text after each
// one is searched for the trailer's keys.
constexpr std::size_t kTrailerWindow = 4096;
// Real files have a handful of trailers. Only a crafted file makes more
// windows hold a key worth evaluating; beyond this many lookups per key the
// windows are no longer searched, which keeps the time linear.
constexpr std::size_t kMaxTrailerLookups = 16384;
// Decoded object-stream data of one document, summed over its object
// streams: generous for any real file, and a bound on a crafted one.
constexpr std::size_t kMaxObjectStreamBytes = std::size_t{256} << 20;
// Members of all object streams of one document. Each costs bookkeeping
// beyond its bytes, and compressed headers can name millions of empty ones;
// real files stay far below this (a long statement holds a few thousand).
constexpr std::size_t kMaxObjectStreamMembers = std::size_t{1} << 18;
// Objects the scan takes from one file. Each costs a copy of its text and
// bookkeeping beyond it, so a file of millions of tiny objects would take
// several times its own size in memory; a long statement holds a few
// thousand.
constexpr std::size_t kMaxScannedObjects = std::size_t{1} << 20;
// Entries of /Kids arrays one page tree walk reads. More than there can be
// distinct objects, so only repeats or missing ones lie beyond it; a crafted
// array can name one page millions of times.
constexpr std::size_t kMaxPageTreeEntries = std::size_t{1} << 21;

std::uint8_t byte_at(std::string_view s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }

// Offset of the first delimiter at or after `from`, or the text's length.
std::size_t next_delimiter(std::string_view text, std::size_t from) {
    while (from < text.size() && !is_pdf_delimiter(byte_at(text, from))) ++from;
    return from;
}

std::size_t skip_white(std::string_view text, std::size_t from) {
    while (from < text.size() && is_pdf_white(byte_at(text, from))) ++from;
    return from;
}

// The array rule: from the "[" at `start`, the offset just after its "]".
std::size_t array_end(std::string_view text, std::size_t start) {
    std::size_t depth = 0;
    std::size_t i = start;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '(') {
            i = literal_end(text, i);
            continue;
        }
        if (c == '[') {
            ++depth;
        } else if (c == ']') {
            if (depth > 0) --depth;
            if (depth == 0) return i + 1;
        }
        ++i;
    }
    return text.size();
}

// The end of the value that starts at offset v (not white space).
std::size_t value_end(std::string_view text, std::size_t v) {
    const char c = text[v];
    if (c == '(') return literal_end(text, v);
    if (c == '[') return array_end(text, v);
    if (c == '<') {
        if (v + 1 < text.size() && text[v + 1] == '<') return dict_end(text, v);
        const std::size_t close = text.find('>', v);
        return close == npos ? text.size() : close + 1;
    }
    if (c == '/') return next_delimiter(text, v + 1);
    const std::size_t token_end = next_delimiter(text, v);
    // A bare number may be the first of "N G R": take the reference whole.
    std::size_t i = skip_white(text, token_end);
    const std::size_t digits = i;
    while (i < text.size() && is_ascii_digit(byte_at(text, i))) ++i;
    if (i == digits) return token_end;
    i = skip_white(text, i);
    if (i < text.size() && text[i] == 'R') return i + 1;
    return token_end;
}

// The value that stands at the start of `text`, after white space.
std::optional<RawValue> leading_value(std::string_view text) {
    const std::size_t v = skip_white(text, 0);
    if (v >= text.size()) return std::nullopt;
    return text.substr(v, value_end(text, v) - v);
}

bool type_is(std::string_view text, std::string_view type) {
    const auto value = dict_value(text, "/Type");
    return value && *value == type;
}

std::size_t skip_white_and_comments(std::string_view text, std::size_t from) {
    while (from < text.size()) {
        if (is_pdf_white(byte_at(text, from))) {
            ++from;
        } else if (text[from] == '%') {
            while (from < text.size() && text[from] != '\n' && text[from] != '\r') ++from;
        } else {
            break;
        }
    }
    return from;
}

// The value of `key` among the entries of the dictionary that the text
// starts with, not inside a nested value; absent when the text does not
// start with a dictionary or the key is not one of its entries.
std::optional<RawValue> own_entry(std::string_view text, std::string_view key) {
    std::size_t i = skip_white_and_comments(text, 0);
    if (text.substr(i, 2) != "<<") return std::nullopt;
    i += 2;
    while (true) {
        i = skip_white_and_comments(text, i);
        if (i >= text.size() || text.substr(i, 2) == ">>") return std::nullopt;
        if (text[i] != '/') {
            // Not a key: step over whatever stands there.
            i = std::max(value_end(text, i), i + 1);
            continue;
        }
        const std::size_t name_end = next_delimiter(text, i + 1);
        const std::string_view name = text.substr(i, name_end - i);
        const std::size_t v = skip_white_and_comments(text, name_end);
        if (v >= text.size()) return std::nullopt;
        const std::size_t end = value_end(text, v);
        if (name == key) return text.substr(v, end - v);
        // A key without a value leaves the ">>" after it to end the walk.
        i = end;
    }
}

// Whether an object is a page. Its own /Type decides: producers write
// nested dictionaries with a /Type of their own (a transparency /Group, a
// font) before the page's /Type, and qpdf sorts the keys so that /Group
// always comes first. A text that is no dictionary falls back to the first
// /Type anywhere in it.
bool is_page(std::string_view text) {
    const auto value = own_dict_value(text, "/Type");
    return value && *value == "/Page";
}

// A count read from a dictionary value: its whole number, 0 when negative or
// unreadable.
std::uint64_t count_value(std::string_view text, std::string_view key) {
    const std::int64_t whole = whole_entry(text, key).value_or(0);
    return whole < 0 ? 0 : static_cast<std::uint64_t>(whole);
}

// ---------------------------------------------------------------------------
// Object scan.

struct Header {
    std::uint32_t number = 0;
    std::uint16_t generation = 0;
};

// Reads "<number> <generation>" backwards from the space of " obj" at p.
std::optional<Header> header_before(std::string_view file, std::size_t p) {
    std::size_t j = p;
    while (j > 0 && is_pdf_white(byte_at(file, j - 1))) --j;
    const std::size_t gen_end = j;
    while (j > 0 && is_ascii_digit(byte_at(file, j - 1))) --j;
    if (j == gen_end) return std::nullopt;
    const std::size_t gen_start = j;
    const std::size_t gap_end = j;
    while (j > 0 && is_pdf_white(byte_at(file, j - 1))) --j;
    if (j == gap_end) return std::nullopt;
    const std::size_t num_end = j;
    while (j > 0 && is_ascii_digit(byte_at(file, j - 1))) --j;
    if (j == num_end) return std::nullopt;
    if (j > 0 && is_ascii_letter(byte_at(file, j - 1))) return std::nullopt;

    const auto number = parse_unsigned(file.substr(j, num_end - j), 32);
    if (!number) return std::nullopt;
    const auto generation = parse_unsigned(file.substr(gen_start, gen_end - gen_start), 16);
    return Header{static_cast<std::uint32_t>(*number),
                  static_cast<std::uint16_t>(generation.value_or(0))};
}

// Forward search for a word whose queries only move forward: a result at or
// after the query is reused, and "none after q" holds for every later q, so
// a whole scan reads the text once however many objects it meets.
class ForwardFinder {
public:
    ForwardFinder(std::string_view text, std::string_view word) : text_(text), word_(word) {}

    std::size_t find(std::size_t from) {
        if (searched_ && from >= query_ && (result_ == npos || result_ >= from)) return result_;
        searched_ = true;
        query_ = from;
        result_ = text_.find(word_, from);
        return result_;
    }

private:
    std::string_view text_;
    std::string_view word_;
    bool searched_ = false;
    std::size_t query_ = 0;
    std::size_t result_ = npos;
};

// The offset of the first "stream" in [from, to) that stands as a keyword:
// after white space or ">" and before white space. A string such as
// (Upstream Bank) inside an object is not the keyword. `finder` searches
// `text` for "stream".
std::size_t find_stream_keyword(std::string_view text, ForwardFinder& finder, std::size_t from,
                                std::size_t to) {
    constexpr std::size_t kLength = 6;
    while (from < to) {
        const std::size_t k = finder.find(from);
        if (k == npos || k + kLength > to) return npos;
        const bool before = k > 0 && (is_pdf_white(byte_at(text, k - 1)) || text[k - 1] == '>');
        const std::size_t after = k + kLength;
        if (before && after < text.size() && is_pdf_white(byte_at(text, after))) return k;
        from = k + 1;
    }
    return npos;
}

void scan_objects(std::string_view file, Document& doc) {
    ForwardFinder stream_word(file, "stream");
    ForwardFinder endstream(file, "endstream");
    std::optional<std::size_t> last_body;
    std::size_t h = 0;
    while (true) {
        const std::size_t p = file.find(" obj", h);
        if (p == npos) break;
        const auto header = header_before(file, p);
        if (!header) {
            h = p + 4;
            continue;
        }
        const std::size_t b = p + 4;
        std::size_t end = file.find("endobj", b);
        if (end == npos) end = file.size();
        const std::size_t stream = find_stream_keyword(file, stream_word, b, end);
        if (stream != npos) {
            const std::size_t es = endstream.find(stream);
            if (es != npos) {
                const std::size_t eo = file.find("endobj", es);
                end = eo == npos ? file.size() : eo;
            }
        }
        if (doc.objects.size() >= kMaxScannedObjects && doc.objects.count(header->number) == 0) {
            doc.objects_cut = true;
            return;
        }
        doc.generations[header->number] = header->generation;
        doc.objects[header->number] = RawObject(std::string(file.substr(b, end - b)));
        last_body = b;
        h = end;
    }
    if (last_body) {
        const std::size_t eof = file.rfind("%%EOF");
        doc.cut_short = eof == npos || eof < *last_body;
    }
}

// ---------------------------------------------------------------------------
// Trailer keys.

struct TrailerKeys {
    std::optional<std::uint32_t> root;
    std::optional<RawValue> encrypt;  // a reference or a direct dictionary
    Bytes id;
};

// Where a key occurs in the file, so that a trailer window without the key
// is passed over without searching it.
class KeyPositions {
public:
    KeyPositions(std::string_view file, std::string_view key) : finder_(file, key), size_(key.size()) {}

    // Whether an occurrence of the key, with the byte after it, lies inside
    // [start, end). Windows come in ascending start order.
    bool occurs_in(std::size_t start, std::size_t end) {
        const std::size_t at = finder_.find(start);
        return at != npos && at + size_ < end;
    }

    // False once the lookups have reached their bound.
    bool may_look_up() { return lookups_++ < kMaxTrailerLookups; }

private:
    ForwardFinder finder_;
    std::size_t size_;
    std::size_t lookups_ = 0;
};

std::optional<std::uint32_t> reference_of(std::string_view text, std::string_view key) {
    const auto value = dict_value(text, key);
    if (!value) return std::nullopt;
    return parse_reference(*value);
}

Bytes id_of(std::string_view text) {
    const auto value = dict_value(text, "/ID");
    if (!value) return {};
    // The first string is the one the key is made from.
    const auto items = array_items(*value, 1);
    if (items.empty()) return {};
    return string_bytes(items.front());
}

TrailerKeys read_trailer_keys(std::string_view file, const Document& doc) {
    TrailerKeys keys;
    bool have_id = false;
    auto done = [&] { return keys.root && keys.encrypt && have_id; };

    KeyPositions root_at(file, "/Root");
    KeyPositions encrypt_at(file, "/Encrypt");
    KeyPositions id_at(file, "/ID");
    auto take = [&](std::string_view text, std::size_t start, std::size_t end, bool windowed) {
        if (!keys.root && (!windowed || (root_at.occurs_in(start, end) && root_at.may_look_up()))) {
            keys.root = reference_of(text, "/Root");
        }
        if (!keys.encrypt &&
            (!windowed || (encrypt_at.occurs_in(start, end) && encrypt_at.may_look_up()))) {
            const auto encrypt = dict_value(text, "/Encrypt");
            if (encrypt && is_encrypt_value(*encrypt)) keys.encrypt = encrypt;
        }
        if (!have_id && (!windowed || (id_at.occurs_in(start, end) && id_at.may_look_up()))) {
            keys.id = id_of(text);
            have_id = !keys.id.empty();
        }
    };

    constexpr std::string_view kTrailer = "trailer";
    for (std::size_t at = file.find(kTrailer); at != npos && !done();
         at = file.find(kTrailer, at + kTrailer.size())) {
        const std::size_t start = at + kTrailer.size();
        const std::size_t end = std::min(file.size(), start + kTrailerWindow);
        take(file.substr(start, end - start), start, end, true);
    }
    for (const auto& [number, text] : doc.objects) {
        if (done()) break;
        if (type_is(text, "/XRef")) take(text, 0, 0, false);
    }
    return keys;
}

// ---------------------------------------------------------------------------
// Encryption stage: opens the security dictionary that the trailer's
// /Encrypt names (a reference or a direct dictionary) with the document ID
// and the password, and sets `crypt` or `encrypted_without_key`.
void encryption_stage(Document& doc, std::optional<RawValue> encrypt, const Bytes& id,
                      std::string_view password) {
    if (!encrypt) return;
    open_encryption(doc, *encrypt, id,
                    std::span(reinterpret_cast<const std::uint8_t*>(password.data()), password.size()));
}

// ---------------------------------------------------------------------------
// Object streams.

// Member byte ranges already taken from one object stream.
class TakenRanges {
public:
    bool overlaps(std::uint64_t start, std::uint64_t end) const {
        if (start == end) return false;
        auto next = ranges_.lower_bound(start);
        if (next != ranges_.end() && next->first < end) return true;
        if (next != ranges_.begin() && std::prev(next)->second > start) return true;
        return false;
    }
    void add(std::uint64_t start, std::uint64_t end) {
        if (start != end) ranges_[start] = end;
    }

private:
    std::map<std::uint64_t, std::uint64_t> ranges_;
};

bool checked_add(std::uint64_t a, std::uint64_t b, std::uint64_t& sum) {
    if (a > std::numeric_limits<std::uint64_t>::max() - b) return false;
    sum = a + b;
    return true;
}

void expand_object_streams(Document& doc) {
    const auto streams = object_stream_numbers(doc.objects);
    std::map<std::uint32_t, RawObject> members;
    std::size_t budget = kMaxObjectStreamBytes;
    for (const std::uint32_t k : streams) {
        if (budget == 0) {
            doc.object_streams_cut = true;
            break;
        }
        auto decoded = stream_bytes(doc, k);
        if (!decoded) continue;
        // The members view the decoded data, kept once for all of them.
        const auto data = std::make_shared<const Bytes>(std::move(*decoded));
        if (data->size() > budget) {
            doc.object_streams_cut = true;
            break;
        }
        budget -= data->size();

        const std::string_view text = doc.objects.at(k);
        const std::uint64_t n = count_value(text, "/N");
        const std::uint64_t first = count_value(text, "/First");
        const std::string_view all(reinterpret_cast<const char*>(data->data()), data->size());
        std::string_view header = all.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(first, all.size())));
        if (!is_valid_utf8(header)) header = {};
        // A pair takes four bytes at least ("0 0 "), and no document takes
        // more members than the bound: a crafted /N beyond either would
        // have millions of integers parsed that no member can use.
        const std::uint64_t pairs = std::min<std::uint64_t>(
            {n, (std::uint64_t{header.size()} + 1) / 4, std::uint64_t{kMaxObjectStreamMembers}});
        // The next pair's offset ends the last member's text.
        const auto ints = integer_list(header, static_cast<std::size_t>(2 * pairs + 2));
        const std::uint64_t count = std::min<std::uint64_t>(pairs, ints.size() / 2);
        // Pairs beyond the bound that /N names are left out.
        if (n > count && ints.size() / 2 > count) doc.object_streams_cut = true;

        std::set<std::uint32_t> seen;
        TakenRanges taken;
        for (std::uint64_t i = 0; i < count; ++i) {
            const auto number = static_cast<std::uint32_t>(ints[2 * i] & 0xFFFFFFFFu);
            std::uint64_t start = 0, end = all.size();
            if (!checked_add(first, ints[2 * i + 1], start)) continue;
            if (2 * i + 3 < ints.size() && !checked_add(first, ints[2 * i + 3], end)) continue;
            if (end < start || end > all.size()) continue;
            // Members never replace objects that the scan found.
            if (doc.objects.count(number) != 0) continue;
            // A crafted header may name one number or one byte range many
            // times; only the first claim within a stream is taken, which
            // also bounds the copies by the stream's size.
            if (seen.count(number) != 0 || taken.overlaps(start, end)) continue;
            if (doc.objstm_members.size() >= kMaxObjectStreamMembers && doc.objstm_members.count(number) == 0) {
                doc.object_streams_cut = true;
                break;
            }
            seen.insert(number);
            taken.add(start, end);
            members[number] = RawObject(data, all.data() + start, static_cast<std::size_t>(end - start));
            doc.objstm_members.insert(number);
        }
    }
    for (auto& [number, bytes] : members) doc.objects[number] = std::move(bytes);
}

// ---------------------------------------------------------------------------
// Page tree.

struct PageWalk {
    const Document& doc;
    PageTree tree;
    std::set<std::uint32_t> visited;
    // Kids arrays held in objects of their own: walking one again reaches
    // only nodes already visited, so it is skipped.
    std::set<std::uint32_t> shared_kids;
    std::size_t entries_left = kMaxPageTreeEntries;

    // A node whose kids are being walked, and the next one to walk.
    struct Level {
        std::vector<std::uint32_t> kids;
        std::size_t next = 0;
    };

    // Depth first, in /Kids order, as deep as the tree goes: the levels are
    // kept in a list rather than on the call stack, and every node walked
    // was an entry of a /Kids array, so the entries read bound the depth.
    void walk(std::uint32_t top) {
        std::vector<Level> levels;
        enter(top, levels);
        while (!levels.empty()) {
            Level& level = levels.back();
            if (level.next == level.kids.size()) {
                levels.pop_back();
                continue;
            }
            enter(level.kids[level.next++], levels);
        }
    }

    // Reads node n: a page joins the list, a node with kids adds a level.
    void enter(std::uint32_t n, std::vector<Level>& levels) {
        if (!visited.insert(n).second) return;
        const auto it = doc.objects.find(n);
        if (it == doc.objects.end()) {
            tree.missing.push_back(n);
            return;
        }
        const std::string_view text = it->second;
        if (is_page(text)) {
            tree.pages.push_back(n);
            return;
        }
        const auto kids = own_dict_value(text, "/Kids");
        if (!kids) return;
        std::optional<RawValue> array = kids;
        if (const auto ref = parse_reference(*kids)) {
            const auto holder = doc.objects.find(*ref);
            if (holder != doc.objects.end()) {
                if (!shared_kids.insert(*ref).second) return;
                // The object's text begins with the white space after "obj".
                array = leading_value(holder->second);
                if (!array) return;
            }
        }
        std::vector<RawValue> items = array_items(*array, entries_left + 1);
        if (items.size() > entries_left) {
            tree.cut = true;
            items.resize(entries_left);
        }
        entries_left -= items.size();
        Level level;
        for (const RawValue item : items) {
            if (const auto kid = parse_reference(item)) level.kids.push_back(*kid);
        }
        if (!level.kids.empty()) levels.push_back(std::move(level));
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// Text rules.

bool is_pdf_white(std::uint8_t c) { return c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

bool is_pdf_delimiter(std::uint8_t c) {
    return is_pdf_white(c) || c == '(' || c == ')' || c == '/' || c == '<' || c == '>' || c == '[' ||
           c == ']' || c == '{' || c == '}';
}

int hex_digit_value(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string_view trim_pdf_white(std::string_view text) {
    std::size_t a = 0, b = text.size();
    while (a < b && is_pdf_white(byte_at(text, a))) ++a;
    while (b > a && is_pdf_white(byte_at(text, b - 1))) --b;
    return text.substr(a, b - a);
}

std::optional<double> parse_number(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::string_view body = text.substr(i);
    const auto sign = [negative](double v) { return negative ? -v : v; };
    if (equals_ascii_ignore_case(body, "inf") || equals_ascii_ignore_case(body, "infinity")) {
        return sign(std::numeric_limits<double>::infinity());
    }
    if (equals_ascii_ignore_case(body, "nan")) return sign(std::numeric_limits<double>::quiet_NaN());

    // Mantissa: digits, digits "." digits?, or "." digits.
    std::size_t k = 0;
    std::size_t int_digits = 0, frac_digits = 0;
    while (k < body.size() && is_ascii_digit(static_cast<std::uint8_t>(body[k]))) ++k, ++int_digits;
    if (k < body.size() && body[k] == '.') {
        ++k;
        while (k < body.size() && is_ascii_digit(static_cast<std::uint8_t>(body[k]))) ++k, ++frac_digits;
    }
    if (int_digits + frac_digits == 0) return std::nullopt;
    const std::size_t mantissa_end = k;
    std::int64_t exponent = 0;
    if (k < body.size() && (body[k] == 'e' || body[k] == 'E')) {
        ++k;
        bool exp_negative = false;
        if (k < body.size() && (body[k] == '+' || body[k] == '-')) {
            exp_negative = body[k] == '-';
            ++k;
        }
        const std::size_t exp_start = k;
        while (k < body.size() && is_ascii_digit(static_cast<std::uint8_t>(body[k]))) {
            if (exponent < 1000000000) exponent = exponent * 10 + (body[k] - '0');
            ++k;
        }
        if (k == exp_start) return std::nullopt;
        if (exp_negative) exponent = -exponent;
    }
    if (k != body.size()) return std::nullopt;

    // Few digits and no exponent: the digits as a whole number and a power
    // of ten are exact doubles, so their quotient is the correctly rounded
    // value, the same that from_chars gives.
    if (mantissa_end == body.size() && int_digits + frac_digits <= 15) {
        constexpr double kPowers[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        std::uint64_t digits = 0;
        for (const char c : body.substr(0, mantissa_end))
            if (c != '.') digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
        return sign(static_cast<double>(digits) / kPowers[frac_digits]);
    }

    double value = 0.0;
    const auto result = std::from_chars(body.data(), body.data() + body.size(), value,
                                        std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // Beyond the doubles: overflow gives infinity, underflow zero. The
        // decimal magnitude decides which.
        const std::string_view mantissa = body.substr(0, mantissa_end);
        std::int64_t magnitude = 0;
        bool nonzero = false;
        std::size_t pos = 0;
        for (; pos < mantissa.size() && mantissa[pos] != '.'; ++pos) {
            if (mantissa[pos] != '0') nonzero = true;
            if (nonzero) ++magnitude;
        }
        if (!nonzero) {
            for (++pos; pos < mantissa.size(); ++pos) {
                if (mantissa[pos] != '0') break;
                --magnitude;
            }
        }
        value = magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (result.ec != std::errc() || result.ptr != body.data() + body.size()) {
        return std::nullopt;
    }
    return sign(value);
}

std::int64_t whole_number(double value) {
    if (std::isnan(value)) return 0;
    constexpr double kTwo63 = 9223372036854775808.0;
    if (value >= kTwo63) return std::numeric_limits<std::int64_t>::max();
    if (value < -kTwo63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text, unsigned bits) {
    std::size_t i = 0;
    if (i < text.size() && text[i] == '+') ++i;
    if (i == text.size()) return std::nullopt;
    const std::uint64_t max = bits >= 64 ? std::numeric_limits<std::uint64_t>::max()
                                         : (std::uint64_t{1} << bits) - 1;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const auto c = static_cast<std::uint8_t>(text[i]);
        if (!is_ascii_digit(c)) return std::nullopt;
        const std::uint64_t digit = c - '0';
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<double> number_value(RawValue value) {
    // A string, array, dictionary or name is no number, and may be megabytes
    // long: told by its first byte, which trimming would keep.
    if (!value.empty() && (value[0] == '(' || value[0] == '<' || value[0] == '[' || value[0] == '/'))
        return std::nullopt;
    if (!is_valid_utf8(value)) return std::nullopt;
    return parse_number(trim_white(value));
}

// ---------------------------------------------------------------------------
// Raw values.

std::optional<RawValue> dict_value(std::string_view text, std::string_view key) {
    if (key.empty() || key.size() > text.size()) return std::nullopt;
    std::size_t from = 0;
    std::size_t after = 0;
    while (true) {
        const std::size_t match = text.find(key, from);
        if (match == npos) return std::nullopt;
        after = match + key.size();
        if (after == text.size()) return std::nullopt;
        const char c = text[after];
        if (is_pdf_white(static_cast<std::uint8_t>(c)) || c == '(' || c == '/' || c == '<' ||
            c == '[') {
            break;
        }
        from = after;
    }
    const std::size_t v = skip_white(text, after);
    if (v >= text.size()) return std::nullopt;
    return text.substr(v, value_end(text, v) - v);
}

std::size_t dict_end(std::string_view text, std::size_t start) {
    std::int64_t depth = 0;
    std::size_t i = start;
    while (i < text.size() && text.size() - i >= 2) {
        const char c = text[i];
        const char d = text[i + 1];
        if (c == '<' && d == '<') {
            ++depth;
            i += 2;
        } else if (c == '>' && d == '>') {
            --depth;
            i += 2;
            if (depth == 0) return i;
        } else if (c == '(') {
            i = literal_end(text, i);
        } else {
            ++i;
        }
    }
    return text.size();
}

namespace {

// Hands the items of an array value to `take`, in order, until it returns
// false: "N G R" is one item, a reference, and any other piece an item of
// its own. Pieces are grouped as they are cut, three at most waiting, so a
// huge array costs its items only, and nothing past the last one taken.
template <typename Take>
void for_each_array_item(RawValue value, Take&& take) {
    if (value.size() < 2 || value.front() != '[') return;
    const std::string_view inner = value.substr(1, value.size() - 2);

    struct Piece {
        std::size_t start, end;
    };
    const auto all_digits = [&](const Piece& p) {
        for (std::size_t k = p.start; k < p.end; ++k) {
            if (!is_ascii_digit(byte_at(inner, k))) return false;
        }
        return true;
    };
    Piece waiting[3];
    std::size_t held = 0;
    const auto take_first = [&] {
        const bool more = take(inner.substr(waiting[0].start, waiting[0].end - waiting[0].start));
        waiting[0] = waiting[1];
        waiting[1] = waiting[2];
        --held;
        return more;
    };
    std::size_t i = 0;
    while (i < inner.size()) {
        const char c = inner[i];
        if (is_pdf_white(static_cast<std::uint8_t>(c))) {
            ++i;
            continue;
        }
        std::size_t end;
        if (c == '(') {
            end = literal_end(inner, i);
        } else if (c == '/') {
            end = next_delimiter(inner, i + 1);
        } else if (c == '<' && i + 1 < inner.size() && inner[i + 1] == '<') {
            end = dict_end(inner, i);
        } else if (c == '<') {
            const std::size_t close = inner.find('>', i);
            end = close == npos ? inner.size() : close + 1;
        } else if (c == '[') {
            end = array_end(inner, i);
        } else {
            end = std::max(next_delimiter(inner, i), i + 1);
        }
        waiting[held++] = {i, end};
        i = end;
        if (held < 3) continue;
        if (all_digits(waiting[0]) && all_digits(waiting[1]) &&
            inner.substr(waiting[2].start, waiting[2].end - waiting[2].start) == "R") {
            held = 0;
            if (!take(inner.substr(waiting[0].start, waiting[2].end - waiting[0].start))) return;
        } else if (!take_first()) {
            return;
        }
    }
    while (held > 0)
        if (!take_first()) return;
}

}  // namespace

std::vector<RawValue> array_items(RawValue value, std::size_t max_items) {
    std::vector<RawValue> items;
    if (max_items == 0) return items;
    for_each_array_item(value, [&](RawValue item) {
        items.push_back(item);
        return items.size() < max_items;
    });
    return items;
}

std::vector<std::uint32_t> array_references(RawValue value) {
    std::vector<std::uint32_t> references;
    for_each_array_item(value, [&](RawValue item) {
        // Only a joined "N G R" ends in R; the rest need no closer look.
        if (item.back() != 'R') return true;
        if (const auto n = parse_reference(item)) references.push_back(*n);
        return true;
    });
    return references;
}

Bytes string_bytes(RawValue value) {
    const std::size_t i = skip_white(value, 0);
    if (i >= value.size()) return {};
    Bytes out;
    if (value[i] == '<') {
        decode_hex(value, i + 1, out);
    } else if (value[i] == '(') {
        // An unterminated string's content stops before the value's last byte.
        const std::size_t content_end = std::max(literal_end(value, i) - 1, i + 1);
        unescape_literal(value.substr(i + 1, content_end - (i + 1)), LoneBackslash::Kept, out);
    }
    return out;
}

std::optional<RawValue> own_dict_value(std::string_view text, std::string_view key) {
    const std::size_t start = skip_white_and_comments(text, 0);
    if (text.substr(start, 2) != "<<") return dict_value(text, key);
    return own_entry(text, key);
}

namespace {

std::optional<std::string> name_of(std::optional<RawValue> value) {
    if (!value || value->empty() || value->front() != '/') return std::nullopt;
    return utf8_lossy(value->substr(1));
}

std::optional<std::int64_t> whole_of(std::optional<RawValue> value) {
    if (!value) return std::nullopt;
    const auto number = number_value(*value);
    if (!number) return std::nullopt;
    return whole_number(*number);
}

}  // namespace

std::optional<std::string> name_value(std::string_view text, std::string_view key) {
    return name_of(dict_value(text, key));
}

std::optional<std::string> own_name_value(std::string_view text, std::string_view key) {
    return name_of(own_dict_value(text, key));
}

std::optional<std::uint32_t> parse_reference(RawValue value) {
    if (!is_valid_utf8(value)) return std::nullopt;
    const std::string_view text = trim_white(value);
    std::string_view pieces[3];
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        i = skip_white(text, i);
        if (i >= text.size()) break;
        std::size_t end = i;
        while (end < text.size() && !is_pdf_white(byte_at(text, end))) ++end;
        if (count == 3) return std::nullopt;
        pieces[count++] = text.substr(i, end - i);
        i = end;
    }
    if (count != 3 || pieces[2] != "R") return std::nullopt;
    const auto number = parse_unsigned(pieces[0], 32);
    if (!number || !parse_unsigned(pieces[1], 32)) return std::nullopt;
    return static_cast<std::uint32_t>(*number);
}

std::optional<std::int64_t> whole_entry(std::string_view text, std::string_view key) {
    return whole_of(dict_value(text, key));
}

std::optional<std::int64_t> own_whole_entry(std::string_view text, std::string_view key) {
    return whole_of(own_dict_value(text, key));
}

std::optional<std::int64_t> predictor_columns(std::string_view text) { return whole_entry(text, "/Columns"); }

// ---------------------------------------------------------------------------
// Document.

bool has_pdf_header(std::span<const std::uint8_t> bytes) {
    return has_pdf_header(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool has_pdf_header(std::string_view bytes) {
    return bytes.substr(0, kPdfHeaderWindow).find("%PDF-") != std::string_view::npos;
}

Document load_document(std::string_view file, std::string_view password) {
    Document doc;
    scan_objects(file, doc);
    const TrailerKeys keys = read_trailer_keys(file, doc);
    doc.root = keys.root;
    if (!doc.root) {
        for (const auto& [number, text] : doc.objects) {
            if (type_is(text, "/Catalog")) {
                doc.root = number;
                break;
            }
        }
    }
    encryption_stage(doc, keys.encrypt, keys.id, password);
    expand_object_streams(doc);
    return doc;
}

Document load_document(std::span<const std::uint8_t> bytes, std::string_view password) {
    return load_document(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                         password);
}

std::optional<std::string_view> object_bytes(const Document& doc, std::uint32_t number) {
    const auto it = doc.objects.find(number);
    if (it == doc.objects.end()) return std::nullopt;
    return std::string_view(it->second);
}

// ---------------------------------------------------------------------------
// Stream data.

namespace {

// The data's end from /Length, when the length fits and endstream follows.
std::optional<std::size_t> length_end(const Document& doc, std::string_view text, std::size_t s) {
    const auto value = dict_value(text, "/Length");
    if (!value) return std::nullopt;
    std::string_view length_text = *value;
    if (const auto ref = parse_reference(*value)) {
        const auto it = doc.objects.find(*ref);
        if (it == doc.objects.end()) return std::nullopt;
        length_text = it->second;
    }
    if (!is_valid_utf8(length_text)) return std::nullopt;
    const auto length = parse_unsigned(trim_white(length_text), 64);
    if (!length || *length > text.size() - s) return std::nullopt;
    const std::size_t end = s + static_cast<std::size_t>(*length);
    constexpr std::string_view kEndstream = "endstream";
    for (std::size_t gap = 0; gap <= 3; ++gap) {
        if (end + gap + kEndstream.size() > text.size()) break;
        if (text.substr(end + gap, kEndstream.size()) == kEndstream) return end;
    }
    return std::nullopt;
}

// The data's end before the last endstream, less one LF and then one CR.
std::size_t fallback_end(std::string_view text, std::size_t s) {
    std::size_t e = text.rfind("endstream");
    if (e == npos) return text.size();
    if (e > s && text[e - 1] == '\n') --e;
    if (e > s && text[e - 1] == '\r') --e;
    return e;
}

// Rows of `columns` bytes that png_unpredict makes of `length` bytes.
std::optional<std::size_t> unpredicted_size(std::size_t length, std::size_t columns) {
    if (columns == 0 || columns > kMaxStreamBytes) return std::nullopt;
    const std::size_t chunk = columns + 1;
    const std::size_t rows = length / chunk + (length % chunk >= 2 ? 1 : 0);
    if (rows > kMaxStreamBytes / columns) return std::nullopt;
    const std::size_t size = rows * columns;
    if (size > kMaxStreamBytes) return std::nullopt;
    return size;
}

}  // namespace

bool identity_crypt_filter(std::string_view text) {
    const auto filter = dict_value(text, "/Filter");
    if (!filter) return false;
    RawValue first = *filter;
    std::optional<RawValue> parms = dict_value(text, "/DecodeParms");
    if (first.starts_with("[")) {
        const auto items = array_items(*filter, 1);
        if (items.empty()) return false;
        first = items.front();
        if (parms && parms->starts_with("[")) {
            const auto parm_items = array_items(*parms, 1);
            parms = parm_items.empty() ? std::nullopt : std::optional<RawValue>(parm_items.front());
        }
    }
    if (first != "/Crypt") return false;
    const auto name = parms ? dict_value(*parms, "/Name") : std::nullopt;
    return !name || *name == "/Identity";
}

bool unsupported_filter(std::string_view text) {
    const auto filter = dict_value(text, "/Filter");
    if (!filter || filter->empty()) return false;
    // A chain longer than this is no chain of the filters read here.
    constexpr std::size_t kMaxChain = 8;
    const std::vector<RawValue> names =
        filter->starts_with("[") ? array_items(*filter, kMaxChain + 1) : std::vector<RawValue>{*filter};
    if (names.size() > kMaxChain) return true;
    bool flate = false;
    for (const RawValue name : names) {
        if (name == "/FlateDecode") {
            flate = true;
        } else if (name != "/ASCII85Decode" && name != "/Crypt") {
            return true;
        }
    }
    return !flate && !identity_crypt_filter(text);
}

std::optional<Bytes> stream_bytes(const Document& doc, std::uint32_t number) {
    const auto it = doc.objects.find(number);
    if (it == doc.objects.end()) return std::nullopt;
    if (doc.decoded_bytes >= doc.decode_limit) {
        doc.decode_refused = true;
        return std::nullopt;
    }
    const std::string_view text = it->second;
    ForwardFinder stream_word(text, "stream");
    const std::size_t keyword = find_stream_keyword(text, stream_word, 0, text.size());
    if (keyword == npos) return std::nullopt;
    std::size_t s = keyword + 6;
    if (s < text.size() && text[s] == '\r') ++s;
    if (s < text.size() && text[s] == '\n') ++s;

    std::size_t e = 0;
    if (const auto end = length_end(doc, text, s)) {
        e = *end;
    } else {
        e = fallback_end(text, s);
    }
    Bytes data;
    if (e > s) data.assign(text.begin() + static_cast<std::ptrdiff_t>(s), text.begin() + static_cast<std::ptrdiff_t>(e));
    // Every byte taken out counts, decoded or not: a huge stream that fails
    // to decode costs its copy all the same.
    doc.decoded_bytes += data.size();

    if (!decrypt_stream(doc, number, text, data)) return std::nullopt;

    const auto filter = dict_value(text, "/Filter");
    if (!filter || filter->empty()) return data;
    // The Identity crypt filter leaves the data as it is; alone, it is all
    // the filtering there is.
    if (filter->find("/Crypt") != npos && array_items(*filter, 2).size() <= 1 && identity_crypt_filter(text)) return data;
    constexpr std::string_view kFlate = "FlateDecode";
    if (filter->size() < kFlate.size() || filter->find(kFlate) == npos) return std::nullopt;
    // reportlab, among others, wraps its Flate data in ASCII85; left encoded,
    // every page of such a statement would read as having no text.
    constexpr std::string_view kAscii85 = "ASCII85Decode";
    if (const auto a85 = filter->find(kAscii85); a85 != npos && a85 < filter->find(kFlate)) {
        auto decoded = ascii85_decode(data);
        if (!decoded) return std::nullopt;
        doc.decoded_bytes += decoded->size();
        data = std::move(*decoded);
    }
    // What the inflater wrote counts even when the data then fails: a bomb
    // that breaks off at the limit costs as much as a stream that fits it.
    std::size_t inflated_size = 0;
    auto inflated = zlib_decompress(data, kMaxStreamBytes, inflated_size);
    doc.decoded_bytes += inflated_size;
    if (!inflated) return std::nullopt;

    const auto parms = dict_value(text, "/DecodeParms");
    if (!parms) return std::move(*inflated);
    const auto predictor = whole_entry(*parms, "/Predictor");
    if (!predictor || *predictor < 10 || inflated->empty()) return std::move(*inflated);
    std::size_t columns = 1;
    if (const auto c = predictor_columns(*parms); c && *c >= 2) {
        // A row wider than all the data is damage, not a layout: honoured,
        // two bytes would ask for a row of any width, built and undone.
        if (static_cast<std::uint64_t>(*c) > inflated->size()) return std::nullopt;
        columns = static_cast<std::size_t>(*c);
    }
    const auto size = unpredicted_size(inflated->size(), columns);
    if (!size) return std::nullopt;
    doc.decoded_bytes += *size;
    return png_unpredict(*inflated, columns);
}

std::optional<Bytes> ascii85_decode(std::span<const std::uint8_t> data) {
    Bytes out;
    out.reserve(std::min<std::size_t>(data.size(), kMaxStreamBytes));
    std::uint64_t group = 0;
    int digits = 0;
    std::size_t at = 0;
    if (data.size() >= 2 && data[0] == '<' && data[1] == '~') at = 2;
    auto emit = [&](int count) {
        for (int i = 0; i < count; ++i) out.push_back(static_cast<std::uint8_t>(group >> (24 - 8 * i)));
    };
    for (; at < data.size(); ++at) {
        const std::uint8_t c = data[at];
        if (c == 0 || is_pdf_white(c)) continue;
        if (c == '~') break;
        if (c == 'z' && digits == 0) {
            group = 0;
            emit(4);
        } else if (c >= '!' && c <= 'u') {
            group = group * 85 + (c - '!');
            if (++digits == 5) {
                if (group > 0xFFFFFFFFu) return std::nullopt;
                emit(4);
                group = 0;
                digits = 0;
            }
        } else {
            return std::nullopt;
        }
        if (out.size() > kMaxStreamBytes) return std::nullopt;
    }
    if (digits == 1) return std::nullopt;
    if (digits > 1) {
        // A short last group is padded with the highest digit and keeps one
        // byte fewer than its digits.
        const int count = digits - 1;
        for (; digits < 5; ++digits) group = group * 85 + 84;
        if (group > 0xFFFFFFFFu) return std::nullopt;
        emit(count);
    }
    if (out.size() > kMaxStreamBytes) return std::nullopt;
    return out;
}

Bytes png_unpredict(std::span<const std::uint8_t> data, std::size_t columns) {
    const auto size = unpredicted_size(data.size(), columns);
    // Data too short for one row makes none, and needs no room for rows.
    if (!size || *size == 0) return {};
    Bytes out;
    out.reserve(*size);
    Bytes previous(columns, 0);
    Bytes row(columns, 0);
    std::size_t at = 0;
    while (data.size() - at >= 2) {
        const std::size_t take = std::min(columns + 1, data.size() - at);
        const std::uint8_t type = data[at];
        std::fill(row.begin(), row.end(), 0);
        std::copy(data.begin() + static_cast<std::ptrdiff_t>(at + 1),
                  data.begin() + static_cast<std::ptrdiff_t>(at + take), row.begin());
        at += take;
        for (std::size_t i = 0; i < columns; ++i) {
            const int left = i > 0 ? row[i - 1] : 0;
            const int up = previous[i];
            const int up_left = i > 0 ? previous[i - 1] : 0;
            int add = 0;
            switch (type) {
                case 1: add = left; break;
                case 2: add = up; break;
                case 3: add = (left + up) / 2; break;
                case 4: {
                    const int p = left + up - up_left;
                    const int pa = std::abs(p - left), pb = std::abs(p - up), pc = std::abs(p - up_left);
                    add = (pa <= pb && pa <= pc) ? left : (pb <= pc ? up : up_left);
                    break;
                }
                default: break;
            }
            row[i] = static_cast<std::uint8_t>(row[i] + add);
        }
        out.insert(out.end(), row.begin(), row.end());
        std::swap(previous, row);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Page list.

namespace {

// The node that the catalog's /Pages names, when there is a catalog.
std::optional<std::uint32_t> page_tree_top(const Document& doc) {
    if (!doc.root) return std::nullopt;
    const auto catalog = object_bytes(doc, *doc.root);
    if (!catalog) return std::nullopt;
    const auto pages_value = own_dict_value(*catalog, "/Pages");
    if (!pages_value) return std::nullopt;
    return parse_reference(*pages_value);
}

}  // namespace

PageTree read_page_tree(const Document& doc) {
    PageWalk walk{doc, {}, {}, {}};
    if (const auto top = page_tree_top(doc)) walk.walk(*top);
    if (walk.tree.pages.empty()) walk.tree.pages = page_object_numbers(doc.objects);
    return std::move(walk.tree);
}

std::vector<std::uint32_t> page_list(const Document& doc) { return read_page_tree(doc).pages; }

std::vector<std::uint32_t> page_object_numbers(const std::map<std::uint32_t, RawObject>& objects) {
    std::vector<std::uint32_t> numbers;
    for (const auto& [number, text] : objects) {
        if (is_page(text)) numbers.push_back(number);
    }
    return numbers;
}

// ---------------------------------------------------------------------------
// Object streams.

std::vector<std::uint32_t> object_stream_numbers(const std::map<std::uint32_t, RawObject>& objects) {
    std::vector<std::uint32_t> numbers;
    for (const auto& [number, text] : objects) {
        if (type_is(text, "/ObjStm")) numbers.push_back(number);
    }
    return numbers;
}

std::vector<std::uint64_t> integer_list(std::string_view text, std::size_t max_values) {
    std::vector<std::uint64_t> values;
    std::size_t i = 0;
    while (i < text.size() && values.size() < max_values) {
        i = skip_white(text, i);
        std::size_t end = i;
        while (end < text.size() && !is_pdf_white(byte_at(text, end))) ++end;
        if (end > i) {
            if (const auto v = parse_unsigned(text.substr(i, end - i), 64)) values.push_back(*v);
        }
        i = end;
    }
    return values;
}

}  // namespace brinvel
