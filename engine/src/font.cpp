#include "font.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "glyphs.h"
#include "lexer.h"
#include "truetype.h"
#include "unicode.h"

namespace brinvel {

namespace {

constexpr std::uint32_t kMaxSimpleCode = 0xFF;
constexpr std::uint32_t kMaxCompositeCode = 0xFFFF;
constexpr std::uint64_t kMaxRangeCodes = 65536;
// Code writes of ToUnicode ranges and /W ranges per font, per code the font
// can show: its code space many times over, and still a bound on hostile
// maps that repeat ranges (4M writes for a 2-byte font, 16K for a simple one).
constexpr std::uint64_t kFontWritesPerCode = 64;
// A CMap string holds at most this many bytes; longer ones are cut to it,
// so a code's text stays small however many codes share it.
constexpr std::size_t kMaxCMapStringBytes = 512;
// /W items read: every 2-byte code given its own width, three times over.
constexpr std::size_t kMaxCompositeWidthItems = std::size_t{3} << 16;
constexpr std::uint32_t kCompositeTrueTypeCodes = 4096;
// Glyph texts of the font programs kept for one document: a statement embeds
// a few programs of a few thousand glyphs each; hostile ones beyond this are
// read again for each font, as the steps left allow.
constexpr std::uint64_t kMaxKeptProgramGlyphs = std::uint64_t{1} << 18;
// /Differences items read: every code named after a number of its own,
// twice over. A crafted array holds millions, which name nothing more.
constexpr std::size_t kMaxDifferencesItems = 4 * (std::size_t{kMaxSimpleCode} + 1);
// Tokens read from one ToUnicode map: one entry for every 2-byte code takes
// about 140,000; a crafted map of bare delimiters holds millions, which name
// nothing.
constexpr std::uint64_t kMaxCMapTokens = std::uint64_t{1} << 21;
// ToUnicode maps and glyph maps kept for the fonts that share them, by their
// estimated size in memory (an entry's node, as page text counts it, and
// its text).
constexpr std::uint64_t kMaxKeptMapBytes = std::uint64_t{64} << 20;
constexpr std::uint64_t kMapEntryBytes = 64;
// Glyph names of /Differences arrays whose texts are kept for the fonts
// after, and the bytes of those names and texts: a crafted name of thousands
// of components costs thousands of lookups.
constexpr std::size_t kMaxKeptGlyphNames = std::size_t{1} << 16;
constexpr std::uint64_t kMaxKeptGlyphNameBytes = std::uint64_t{16} << 20;

// A value that may be given indirectly: a reference to an existing object
// stands for that object's text (without the white space around it), a
// reference to a missing object stays the reference text.
std::string_view resolved_text(const Document& doc, std::string_view value) {
    if (const auto n = parse_reference(value)) {
        if (const auto text = object_bytes(doc, *n)) return trim_pdf_white(*text);
    }
    return value;
}

std::optional<std::uint32_t> existing_object(const Document& doc, std::optional<RawValue> value) {
    if (!value) return std::nullopt;
    const auto n = parse_reference(*value);
    if (!n || !object_bytes(doc, *n)) return std::nullopt;
    return n;
}

std::uint64_t code_of(double v) {
    if (!(v > 0)) return 0;  // also NaN
    if (v >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint64_t>(v);
}

// The code of a CMap source string: its first one to four bytes, big-endian.
std::uint64_t cmap_code(std::string_view bytes) {
    std::uint64_t code = 0;
    for (std::size_t i = 0; i < bytes.size() && i < 4; ++i) code = code * 256 + static_cast<std::uint8_t>(bytes[i]);
    return code;
}

// Writes code entries of one font, only for codes the font can show and
// within the font's budget.
class CodeWriter {
public:
    CodeWriter(std::uint32_t max_code, std::uint64_t& budget) : max_code_(max_code), budget_(budget) {}
    bool open() const { return budget_ > 0; }
    bool allowed(std::uint64_t code) {
        if (code > max_code_ || budget_ == 0) return false;
        --budget_;
        return true;
    }
    std::uint32_t max_code() const { return max_code_; }
    std::uint64_t left() const { return budget_; }
    void spend(std::uint64_t writes) { budget_ -= std::min(writes, budget_); }

private:
    std::uint32_t max_code_;
    std::uint64_t& budget_;
};

// Reads the bfchar and bfrange sections of a ToUnicode map, taking tokens
// from the tokenizer as it needs them: it looks at most three tokens ahead
// and stops where too few remain for an entry.
class ToUnicodeReader {
public:
    ToUnicodeReader(std::span<const std::uint8_t> data, FontRecord& rec, CodeWriter& w)
        : lexer_(data), rec_(rec), w_(w) {}

    void run() {
        for (;;) {
            switch (mode_) {
                case Mode::Top:
                    if (!fill(1)) return;
                    if (at(0).is_keyword("beginbfchar")) mode_ = Mode::Char;
                    if (at(0).is_keyword("beginbfrange")) mode_ = Mode::Range;
                    pop(1);
                    break;
                case Mode::Char:
                    if (!fill(2)) return;
                    if (at(0).is_keyword("endbfchar")) {
                        mode_ = Mode::Top;  // which passes over the keyword
                        break;
                    }
                    if (at(0).kind == TokenKind::Str && at(1).kind == TokenKind::Str) {
                        named_ = true;
                        const std::uint64_t code = cmap_code(at(0).text);
                        if (w_.allowed(code)) rec_.to_text[static_cast<std::uint32_t>(code)] = destination(at(1));
                    }
                    pop(2);
                    break;
                case Mode::Range:
                    if (!fill(3)) return;
                    if (at(0).is_keyword("endbfrange")) {
                        mode_ = Mode::Top;
                        break;
                    }
                    if (at(0).kind != TokenKind::Str || at(1).kind != TokenKind::Str) {
                        pop(1);
                        break;
                    }
                    range(cmap_code(at(0).text), cmap_code(at(1).text), at(2));
                    pop(3);
                    break;
                case Mode::RangeArray:
                    if (!fill(1)) return;
                    if (at(0).kind == TokenKind::ArrayClose) {
                        mode_ = Mode::Range;
                    } else if (at(0).kind == TokenKind::Str) {
                        named_ = true;
                        if (w_.allowed(lo_ + k_)) rec_.to_text[static_cast<std::uint32_t>(lo_ + k_)] = destination(at(0));
                        ++k_;
                    }
                    pop(1);
                    break;
            }
        }
    }

    // Whether the map gave any entry, whatever its codes: a simple font whose
    // map names only codes it cannot show still has its map.
    bool named() const { return named_; }
    // Whether the map held more tokens than are read.
    bool cut() const { return tokens_ > kMaxCMapTokens; }

private:
    enum class Mode { Top, Char, Range, RangeArray };

    // A token held while the reader looks past it.
    struct Held {
        TokenKind kind = TokenKind::Keyword;
        std::string text;  // Keyword: its text; Str: its bytes

        bool is_keyword(std::string_view word) const { return kind == TokenKind::Keyword && text == word; }
    };
    static constexpr std::size_t kWindow = 3;

    // Holds at least n tokens; false when the map ends first.
    bool fill(std::size_t n) {
        TokenView t;
        while (held_ < n) {
            if (++tokens_ > kMaxCMapTokens || !lexer_.next(t)) return false;
            Held& h = window_[(first_ + held_) % kWindow];
            h.kind = t.kind;
            if (t.kind == TokenKind::Keyword) {
                h.text.assign(t.text);
            } else if (t.kind == TokenKind::Str) {
                h.text.assign(t.text.substr(0, kMaxCMapStringBytes));
            } else {
                h.text.clear();
            }
            ++held_;
        }
        return true;
    }
    const Held& at(std::size_t k) const { return window_[(first_ + k) % kWindow]; }
    void pop(std::size_t n) {
        first_ = (first_ + n) % kWindow;
        held_ -= n;
    }

    static std::string destination(const Held& h) {
        return utf16be_text({reinterpret_cast<const std::uint8_t*>(h.text.data()), h.text.size()});
    }

    void range(std::uint64_t lo, std::uint64_t hi, const Held& dest) {
        if (dest.kind == TokenKind::ArrayOpen) {
            mode_ = Mode::RangeArray;
            lo_ = lo;
            k_ = 0;
            return;
        }
        if (dest.kind != TokenKind::Str) return;
        if (lo <= hi) named_ = true;
        const std::string d = destination(dest);
        const bool one_char = code_point_count(d) == 1;
        std::size_t at = 0;
        const std::uint64_t base = one_char ? next_code_point(d, at) : 0;
        const std::uint64_t last = std::min({hi, lo + (kMaxRangeCodes - 1), std::uint64_t{w_.max_code()}});
        for (std::uint64_t c = lo; c <= last && w_.open(); ++c) {
            if (!w_.allowed(c)) continue;
            std::string text;
            if (!one_char) {
                text = d;
            } else if (const std::uint64_t cp = base + (c - lo); cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF)) {
                append_utf8(text, static_cast<std::uint32_t>(cp));
            }
            rec_.to_text[static_cast<std::uint32_t>(c)] = std::move(text);
        }
    }

    Lexer lexer_;
    FontRecord& rec_;
    CodeWriter& w_;
    Mode mode_ = Mode::Top;
    std::array<Held, kWindow> window_;
    std::size_t first_ = 0;  // the window's first held token
    std::size_t held_ = 0;   // tokens held
    std::uint64_t lo_ = 0;
    std::uint64_t k_ = 0;
    std::uint64_t tokens_ = 0;
    bool named_ = false;
};

void read_composite_widths(std::string_view w_text, FontRecord& rec, CodeWriter& w) {
    const std::vector<RawValue> items = array_items(w_text, kMaxCompositeWidthItems);
    std::size_t p = 0;
    while (p < items.size()) {
        const auto first = number_value(items[p]);
        if (!first) {
            ++p;
            continue;
        }
        const std::uint64_t c = code_of(*first);
        if (p + 1 < items.size() && !items[p + 1].empty() && items[p + 1][0] == '[') {
            const std::vector<RawValue> inner = array_items(items[p + 1], std::size_t{w.max_code()} + 1);
            for (std::uint64_t k = 0; k < inner.size() && c + k <= w.max_code(); ++k) {
                const auto width = number_value(inner[k]);
                if (width && w.allowed(c + k)) rec.widths[static_cast<std::uint32_t>(c + k)] = *width;
            }
            p += 2;
            continue;
        }
        if (items.size() - p - 1 < 2) break;
        const auto last = number_value(items[p + 1]);
        const auto width = number_value(items[p + 2]);
        if (last && width) {
            const std::uint64_t end = std::min({code_of(*last), c + (kMaxRangeCodes - 1), std::uint64_t{w.max_code()}});
            for (std::uint64_t k = c; k <= end && w.open(); ++k)
                if (w.allowed(k)) rec.widths[static_cast<std::uint32_t>(k)] = *width;
        }
        p += 3;
    }
}

// A dictionary given by reference or written in place: the referenced
// object's text, or the value itself when it is a dictionary.
std::optional<std::string_view> dictionary_text(const Document& doc, RawValue value) {
    if (const auto n = parse_reference(value)) return object_bytes(doc, *n);
    if (value.starts_with("<<")) return value;
    return std::nullopt;
}

// What a simple font's /Encoding says about its codes: a standard encoding
// for all of them, and the glyph names that /Differences gives to some.
struct SimpleEncoding {
    std::optional<BaseEncoding> base;
    std::array<std::string_view, kMaxSimpleCode + 1> differences{};  // empty: not named
};

// The /Encoding may be a name, a dictionary, or a reference to either; its
// /Differences array may be a reference too.
SimpleEncoding simple_encoding(const Document& doc, std::string_view font) {
    SimpleEncoding encoding;
    const auto value = own_dict_value(font, "/Encoding");
    if (!value) return encoding;
    const std::string_view text = resolved_text(doc, *value);
    if (text.starts_with("/")) {
        encoding.base = base_encoding_named(text.substr(1));
        return encoding;
    }
    if (!text.starts_with("<<")) return encoding;
    if (const auto base = own_name_value(text, "/BaseEncoding")) encoding.base = base_encoding_named(*base);
    const auto differences = own_dict_value(text, "/Differences");
    if (!differences) return encoding;
    // A number gives the code of the name after it; each further name takes
    // the next code. Names before the first number, or past the last code,
    // name nothing.
    std::int64_t code = -1;
    for (const RawValue item : array_items(resolved_text(doc, *differences), kMaxDifferencesItems)) {
        if (item.starts_with("/")) {
            if (code < 0 || code > static_cast<std::int64_t>(kMaxSimpleCode)) continue;
            encoding.differences[static_cast<std::size_t>(code)] = item.substr(1);
            ++code;
        } else if (const auto n = number_value(item)) {
            code = whole_number(*n);
        }
    }
    return encoding;
}

// What the font program in stream object `file` says about its glyphs
// (null when the stream gives no data): read on first use and kept while
// the kept programs stay small, beyond which it is read for each font
// within the steps left.
std::shared_ptr<const TrueTypeInfo> font_program(const Document& doc, std::uint32_t file, FontPrograms& programs) {
    if (const auto it = programs.read.find(file); it != programs.read.end()) return it->second;
    std::shared_ptr<const TrueTypeInfo> info;
    if (const auto data = stream_bytes(doc, file)) {
        info = std::make_shared<const TrueTypeInfo>(read_truetype(*data, programs.steps_left));
    }
    const std::uint64_t glyphs = info ? info->glyph_text.size() : 0;
    if (programs.kept_glyphs + glyphs <= kMaxKeptProgramGlyphs) {
        programs.kept_glyphs += glyphs;
        programs.read.emplace(file, info);
    }
    return info;
}

// The text of a /Differences glyph name, read once while the kept names
// stay few: a name is a view into the document's text, so fonts that share
// an array meet its names at the same place.
std::optional<std::string> differences_text(std::string_view name, FontPrograms& programs) {
    if (const auto it = programs.glyph_names.find(name.data()); it != programs.glyph_names.end()) return it->second;
    std::optional<std::string> text = agl_glyph_text(name);
    const std::uint64_t bytes = name.size() + (text ? text->size() : 0);
    if (programs.glyph_names.size() < kMaxKeptGlyphNames &&
        programs.glyph_name_bytes + bytes <= kMaxKeptGlyphNameBytes) {
        programs.glyph_name_bytes += bytes;
        programs.glyph_names.emplace(name.data(), text);
    }
    return text;
}

void truetype_stage(const Document& doc, std::string_view descriptor, const Bytes* glyph_map,
                    FontRecord& rec, FontPrograms& programs) {
    const auto file = existing_object(doc, own_dict_value(descriptor, "/FontFile2"));
    if (!file) return;
    const auto program = font_program(doc, *file, programs);
    if (!program) return;
    const TrueTypeInfo& info = *program;
    std::vector<std::uint32_t> candidates;
    if (rec.two_byte) {
        candidates.reserve(rec.widths.size() + kCompositeTrueTypeCodes);
        for (const auto& entry : rec.widths) candidates.push_back(entry.first);
        for (std::uint32_t c = 0; c < kCompositeTrueTypeCodes; ++c) candidates.push_back(c);
    } else {
        for (std::uint32_t c = 0; c <= kMaxSimpleCode; ++c) candidates.push_back(c);
    }
    std::uint64_t added = 0;
    for (const std::uint32_t c : candidates) {
        if (rec.to_text.count(c)) continue;
        std::uint32_t g = c;
        if (glyph_map) {
            const std::uint64_t at = 2 * std::uint64_t{c};
            g = at + 1 < glyph_map->size() ? ((*glyph_map)[at] << 8) | (*glyph_map)[at + 1] : 0;
        }
        const auto it = info.glyph_text.find(g);
        if (it == info.glyph_text.end()) continue;
        rec.to_text.emplace(c, it->second);
        ++added;
    }
    rec.issues.push_back(info.summary + "; " + std::to_string(added) + " codes added beyond the CMap");
}

// Keeps a decoded map under `key` while the kept maps stay within their bound.
template <typename Map>
void keep_map(Map& kept, typename Map::key_type key, typename Map::mapped_type map, std::uint64_t bytes,
              FontPrograms& programs) {
    if (programs.kept_map_bytes + bytes > kMaxKeptMapBytes) return;
    programs.kept_map_bytes += bytes;
    kept.emplace(key, std::move(map));
}

std::uint64_t map_bytes(const FontPrograms::ToUnicodeMap& map) {
    std::uint64_t bytes = kMapEntryBytes * map.to_text.size();
    for (const auto& entry : map.to_text) bytes += entry.second.size();
    return bytes;
}

// The ToUnicode map in stream object `n` as a font with `writer`'s codes
// reads it, first in all its fonts: decoded and read once per document while
// the kept maps stay small, beyond that read for each font.
std::shared_ptr<const FontPrograms::ToUnicodeMap> to_unicode_map(const Document& doc, std::uint32_t n,
                                                                 const CodeWriter& writer, FontPrograms& programs) {
    const std::uint64_t key = std::uint64_t{n} << 1 | (writer.max_code() > kMaxSimpleCode ? 1 : 0);
    if (const auto it = programs.to_unicode.find(key); it != programs.to_unicode.end()) return it->second;
    auto map = std::make_shared<FontPrograms::ToUnicodeMap>();
    if (const auto data = stream_bytes(doc, n)) {
        map->readable = true;
        FontRecord read;
        std::uint64_t budget = writer.left();
        CodeWriter fresh(writer.max_code(), budget);
        ToUnicodeReader reader(*data, read, fresh);
        reader.run();
        map->named = reader.named();
        map->cut = reader.cut();
        map->writes = writer.left() - budget;
        map->to_text = std::move(read.to_text);
    }
    keep_map(programs.to_unicode, key, map, map_bytes(*map), programs);
    return map;
}

// Reads the font's own /ToUnicode map into the record; whether the map gave
// any entry (see ToUnicodeReader::named).
bool read_to_unicode(const Document& doc, std::string_view font, FontRecord& rec, CodeWriter& writer,
                     FontPrograms& programs) {
    const auto to_unicode = own_dict_value(font, "/ToUnicode");
    if (!to_unicode) return false;
    const auto n = parse_reference(*to_unicode);
    if (!n) return false;
    const auto map = to_unicode_map(doc, *n, writer, programs);
    if (!map->readable) {
        rec.issues.push_back("ToUnicode stream unreadable (unsupported filter?)");
        return false;
    }
    rec.to_text = map->to_text;
    writer.spend(map->writes);
    if (map->cut) rec.issues.push_back("ToUnicode map read in part (over " + std::to_string(kMaxCMapTokens) + " tokens)");
    return map->named;
}

// The glyph map of a composite font's descendant, in stream object `n`:
// decoded once per document while the kept maps stay small.
std::shared_ptr<const Bytes> glyph_map_of(const Document& doc, std::uint32_t n, FontPrograms& programs) {
    if (const auto it = programs.glyph_maps.find(n); it != programs.glyph_maps.end()) return it->second;
    auto data = stream_bytes(doc, n);
    std::shared_ptr<const Bytes> map = data ? std::make_shared<const Bytes>(std::move(*data)) : nullptr;
    keep_map(programs.glyph_maps, n, map, map ? map->size() : 0, programs);
    return map;
}

// A composite (Type0) font: its widths and font program are those of its
// first descendant font.
void load_composite_font(const Document& doc, std::string_view font, FontRecord& rec, CodeWriter& writer,
                         FontPrograms& programs) {
    rec.default_width = 1000;
    const auto descendants = own_dict_value(font, "/DescendantFonts");
    if (!descendants) return;
    // An indirect array of descendants is as good as a direct one, and a
    // descendant written in place as good as one referenced.
    const std::vector<RawValue> list = array_items(resolved_text(doc, *descendants), 1);
    if (list.empty()) return;
    const auto descendant_text = dictionary_text(doc, list[0]);
    if (!descendant_text) return;
    const std::string_view descendant = *descendant_text;
    if (const auto dw = own_whole_entry(descendant, "/DW")) rec.default_width = static_cast<double>(*dw);
    if (const auto w = own_dict_value(descendant, "/W")) read_composite_widths(resolved_text(doc, *w), rec, writer);
    const auto descriptor = existing_object(doc, own_dict_value(descendant, "/FontDescriptor"));
    std::shared_ptr<const Bytes> glyph_map;
    if (const auto map = own_dict_value(descendant, "/CIDToGIDMap")) {
        if (const auto n = parse_reference(*map)) glyph_map = glyph_map_of(doc, *n, programs);
    }
    if (descriptor) truetype_stage(doc, *object_bytes(doc, *descriptor), glyph_map.get(), rec, programs);
}

// A simple font: one-byte codes with widths from /FirstChar and /Widths.
// Codes its ToUnicode map left without text take the glyph names of its
// /Differences; without a map, the rest read as its base encoding or Latin-1;
// the font program fills what remains.
void load_simple_font(const Document& doc, std::string_view font, bool has_to_unicode, FontRecord& rec,
                      FontPrograms& programs) {
    std::int64_t first = 0;
    if (const auto v = own_dict_value(font, "/FirstChar")) {
        if (const auto n = number_value(*v)) first = std::max<std::int64_t>(0, whole_number(*n));
    }
    const auto widths = own_dict_value(font, "/Widths");
    if (widths) {
        const std::vector<RawValue> items = array_items(resolved_text(doc, *widths), kMaxSimpleCode + 1);
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (first > static_cast<std::int64_t>(kMaxSimpleCode) - static_cast<std::int64_t>(i)) break;
            if (const auto w = number_value(items[i])) rec.widths[static_cast<std::uint32_t>(first + static_cast<std::int64_t>(i))] = *w;
        }
    }
    const auto descriptor = existing_object(doc, own_dict_value(font, "/FontDescriptor"));
    if (descriptor) {
        if (const auto mw = own_whole_entry(*object_bytes(doc, *descriptor), "/MissingWidth")) {
            rec.default_width = static_cast<double>(*mw);
        }
    }
    const bool mapped = has_to_unicode || !rec.to_text.empty();
    const SimpleEncoding encoding = simple_encoding(doc, font);
    // Glyph names tell the text after the ToUnicode map and before any guess.
    for (std::uint32_t c = 0; c <= kMaxSimpleCode; ++c) {
        if (encoding.differences[c].empty() || rec.to_text.count(c)) continue;
        if (auto text = differences_text(encoding.differences[c], programs)) rec.to_text.emplace(c, std::move(*text));
    }
    if (!mapped) {
        for (std::uint32_t c = 32; c <= kMaxSimpleCode; ++c) {
            if (rec.to_text.count(c)) continue;
            const char32_t base = encoding.base ? base_encoding_char(*encoding.base, static_cast<std::uint8_t>(c)) : 0;
            rec.to_text.emplace(c, char_text(base != 0 ? base : c));
        }
        rec.issues.push_back("no ToUnicode; simple font read as Latin-1");
    }
    if (descriptor) truetype_stage(doc, *object_bytes(doc, *descriptor), nullptr, rec, programs);
    // A standard font named without its widths is measured, as every
    // viewer measures it, by its published metrics.
    if (!widths) {
        if (const auto standard = standard_font_named(rec.name)) {
            for (const auto& [code, text] : rec.to_text) {
                if (const auto w = standard_font_width(*standard, text)) rec.widths.emplace(code, *w);
            }
        }
    }
}

}  // namespace

FontRecord load_font(const Document& doc, std::uint32_t number, FontPrograms& programs) {
    FontRecord rec;
    const auto object = object_bytes(doc, number);
    if (!object) {
        rec.issues.push_back("font object " + std::to_string(number) + " missing");
        return rec;
    }
    // A font's own entries describe it; a descendant font or an encoding
    // written inside it has entries of the same names.
    const std::string_view font = *object;
    rec.name = own_name_value(font, "/BaseFont").value_or("");
    rec.two_byte = own_name_value(font, "/Subtype") == std::optional<std::string>("Type0");
    const std::uint32_t max_code = rec.two_byte ? kMaxCompositeCode : kMaxSimpleCode;
    std::uint64_t budget = (std::uint64_t{max_code} + 1) * kFontWritesPerCode;
    CodeWriter writer(max_code, budget);
    const bool has_to_unicode = read_to_unicode(doc, font, rec, writer, programs);
    if (rec.two_byte) {
        load_composite_font(doc, font, rec, writer, programs);
    } else {
        load_simple_font(doc, font, has_to_unicode, rec, programs);
    }
    return rec;
}

const FontRecord& cached_font(const Document& doc, FontCache& cache, std::uint32_t number) {
    auto it = cache.find(number);
    if (it == cache.end()) it = cache.emplace(number, load_font(doc, number, cache.programs)).first;
    return it->second;
}

}  // namespace brinvel
