#include "font.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <unordered_set>
#include <utility>

#include "lexer.h"
#include "unicode.h"

namespace brinvel {

namespace {

using View = std::span<const std::uint8_t>;

constexpr std::uint32_t kNoEntry = 0xFFFFFFFFu;
constexpr std::uint32_t kGlyphSpace = 0x10000;  // glyph ids are 16-bit
constexpr std::uint64_t kMaxFormat12Groups = 100000;
// Real fonts need at most a few hundred thousand cmap code visits and GSUB
// steps; these budgets only stop hostile tables that overlap on purpose.
constexpr std::uint64_t kMaxCmapSteps = std::uint64_t{1} << 24;
constexpr std::uint64_t kMaxGsubSteps = std::uint64_t{1} << 24;
constexpr std::uint64_t kStepsPerGlyphText = 16;

bool fits(View d, std::uint64_t pos, std::uint64_t n) {
    return pos <= d.size() && n <= d.size() - pos;
}

std::optional<std::uint16_t> be16(View d, std::uint64_t pos) {
    if (!fits(d, pos, 2)) return std::nullopt;
    return static_cast<std::uint16_t>((d[pos] << 8) | d[pos + 1]);
}

std::optional<std::uint32_t> be32(View d, std::uint64_t pos) {
    if (!fits(d, pos, 4)) return std::nullopt;
    return (std::uint32_t{d[pos]} << 24) | (std::uint32_t{d[pos + 1]} << 16) |
           (std::uint32_t{d[pos + 2]} << 8) | std::uint32_t{d[pos + 3]};
}

std::string char_text(std::uint32_t cp) {
    std::string s;
    append_utf8(s, cp);
    return s;
}

// Bytes of a font program as text; invalid UTF-8 becomes U+FFFD.
std::string lossy_text(View s) {
    return utf8_lossy(std::string_view(reinterpret_cast<const char*>(s.data()), s.size()));
}

// Smallest glyph slot at or after a position that is still free, so that a
// range of glyphs can be filled in time proportional to what it newly fills.
// A bit per slot and a bit per full word of slots keep it small.
class FreeSlots {
public:
    // The smallest free slot at or after x (x at most kGlyphSpace); the slot
    // kGlyphSpace is never taken.
    std::uint32_t find(std::uint32_t x) const {
        if (x >= kGlyphSpace) return x;
        std::uint32_t word = x >> 6;
        const std::uint64_t open = ~taken_[word] & (~std::uint64_t{0} << (x & 63));
        if (open != 0) return (word << 6) + static_cast<std::uint32_t>(std::countr_zero(open));
        for (++word; word < kWords; ++word) {
            const std::uint64_t open_words = ~full_[word >> 6] & (~std::uint64_t{0} << (word & 63));
            if (open_words == 0) {
                word |= 63;  // the rest of this summary word is full
                continue;
            }
            word = (word & ~63u) + static_cast<std::uint32_t>(std::countr_zero(open_words));
            return (word << 6) + static_cast<std::uint32_t>(std::countr_zero(~taken_[word]));
        }
        return kGlyphSpace;
    }
    void take(std::uint32_t x) {
        std::uint64_t& bits = taken_[x >> 6];
        bits |= std::uint64_t{1} << (x & 63);
        if (bits == ~std::uint64_t{0}) full_[x >> 12] |= std::uint64_t{1} << ((x >> 6) & 63);
    }

private:
    static constexpr std::uint32_t kWords = kGlyphSpace / 64;
    std::array<std::uint64_t, kWords> taken_{};
    std::array<std::uint64_t, kWords / 64> full_{};
};

// A value per glyph id, `kEmpty` until set. Blocks of 256 glyphs are made on
// first write, so a subset font with a few hundred glyphs costs little.
template <typename T, T kEmpty>
class GlyphTable {
public:
    T operator[](std::uint32_t g) const {
        const auto& block = blocks_[g >> 8];
        return block ? (*block)[g & 0xFF] : kEmpty;
    }
    void set(std::uint32_t g, T value) {
        auto& block = blocks_[g >> 8];
        if (!block) {
            block = std::make_unique<Block>();
            block->fill(kEmpty);
        }
        (*block)[g & 0xFF] = value;
    }
    // Calls f(glyph, value) for every set glyph, in ascending order.
    template <typename F>
    void for_each(F f) const {
        for (std::uint32_t b = 0; b < kBlocks; ++b) {
            if (!blocks_[b]) continue;
            for (std::uint32_t i = 0; i < 256; ++i) {
                const T value = (*blocks_[b])[i];
                if (value != kEmpty) f(b << 8 | i, value);
            }
        }
    }

private:
    static constexpr std::uint32_t kBlocks = kGlyphSpace / 256;
    using Block = std::array<T, 256>;
    std::array<std::unique_ptr<Block>, kBlocks> blocks_;
};

using TableMap = std::unordered_map<std::string, std::pair<std::uint64_t, std::uint64_t>>;

TableMap read_table_directory(View data) {
    TableMap tables;
    if (data.size() <= 5) return tables;
    const std::uint16_t num_tables = *be16(data, 4);
    for (std::uint64_t j = 0; j < num_tables; ++j) {
        const std::uint64_t at = 12 + 16 * j;
        if (!fits(data, at, 16)) break;
        std::string tag = lossy_text(data.subspan(at, 4));
        tables[std::move(tag)] = {*be32(data, at + 8), *be32(data, at + 12)};
    }
    return tables;
}

std::optional<View> table_bytes(View data, const TableMap& tables, const std::string& tag) {
    const auto it = tables.find(tag);
    if (it == tables.end()) return std::nullopt;
    const std::uint64_t size = data.size();
    const std::uint64_t start = std::min(it->second.first, size);
    const std::uint64_t end = std::min(it->second.first + it->second.second, size);
    if (end <= start) return data.subspan(start, 0);
    return data.subspan(start, end - start);
}

// The first code met for each glyph.
struct CodeByGlyph {
    GlyphTable<std::uint32_t, kNoEntry> code;
    FreeSlots free;
    std::uint64_t steps = 0;
    std::uint64_t limit = kMaxCmapSteps;

    void record(std::uint64_t glyph, std::uint32_t c) {
        if (glyph >= kGlyphSpace) return;  // unreachable from any PDF code
        if (code[static_cast<std::uint32_t>(glyph)] == kNoEntry) {
            code.set(static_cast<std::uint32_t>(glyph), c);
            free.take(static_cast<std::uint32_t>(glyph));
        }
    }
    bool spend() { return ++steps <= limit; }
};

void read_format0(View sub, CodeByGlyph& map) {
    for (std::uint32_t c = 0; c <= 255; ++c) {
        if (!fits(sub, 6 + c, 1)) break;
        const std::uint8_t g = sub[6 + c];
        if (g != 0) map.record(g, c);
    }
}

void read_format4(View sub, CodeByGlyph& map) {
    const std::uint64_t seg_x2 = sub.size() >= 8 ? *be16(sub, 6) : 0;
    const std::uint64_t seg_count = seg_x2 / 2;
    for (std::uint64_t i = 0; i < seg_count; ++i) {
        const std::uint64_t range_pos = 16 + 3 * seg_x2 + 2 * i;
        const auto end_code = be16(sub, 14 + 2 * i);
        const auto start_code = be16(sub, 16 + seg_x2 + 2 * i);
        const auto delta = be16(sub, 16 + 2 * seg_x2 + 2 * i);
        const auto range_offset = be16(sub, range_pos);
        if (!end_code || !start_code || !delta || !range_offset) return;
        if (*start_code == 0xFFFF) continue;
        const std::uint32_t last = std::min<std::uint32_t>(*end_code, 0xFFFE);
        for (std::uint32_t c = *start_code; c <= last; ++c) {
            if (!map.spend()) return;
            std::uint32_t g = c;
            if (*range_offset != 0) {
                const std::uint64_t p = range_pos + *range_offset + 2 * ((c - *start_code) & 0xFFFF);
                const auto word = be16(sub, p);
                if (!word || *word == 0) continue;
                g = *word;
            }
            g = (g + *delta) & 0xFFFF;
            if (g == 0) continue;
            if (c >= 0xD800 && c <= 0xDFFF) continue;
            map.record(g, c);
        }
    }
}

// Fills the unfilled glyphs of one contiguous stretch of a format 12 group:
// glyph first_glyph + i stands for code first_code + i.
void fill_glyph_run(CodeByGlyph& map, std::uint64_t first_glyph, std::uint64_t last_glyph,
                    std::uint64_t first_code) {
    if (first_glyph > last_glyph || first_glyph >= kGlyphSpace) return;
    last_glyph = std::min<std::uint64_t>(last_glyph, kGlyphSpace - 1);
    for (std::uint32_t g = map.free.find(static_cast<std::uint32_t>(first_glyph)); g <= last_glyph;
         g = map.free.find(g + 1)) {
        map.record(g, static_cast<std::uint32_t>(first_code + (g - first_glyph)));
    }
}

void read_format12(View sub, CodeByGlyph& map) {
    std::uint64_t groups = sub.size() >= 16 ? *be32(sub, 12) : 0;
    groups = std::min(groups, kMaxFormat12Groups);
    for (std::uint64_t n = 0; n < groups; ++n) {
        const std::uint64_t at = 16 + 12 * n;
        if (!fits(sub, at, 12)) return;
        if (!map.spend()) return;
        const std::uint64_t start = *be32(sub, at);
        const std::uint64_t end = *be32(sub, at + 4);
        const std::uint64_t start_glyph = *be32(sub, at + 8);
        const std::uint64_t last = std::min(end, (start + 0xFFFF) & 0xFFFFFFFFu);
        if (start > last) continue;
        // The scalar values of the group: below and above the surrogates.
        const std::pair<std::uint64_t, std::uint64_t> pieces[2] = {
            {start, std::min<std::uint64_t>(last, 0xD7FF)},
            {std::max<std::uint64_t>(start, 0xE000), std::min<std::uint64_t>(last, 0x10FFFF)}};
        for (const auto& [c0, c1] : pieces) {
            if (c0 > c1) continue;
            // Glyph ids run on from start_glyph modulo 2^32; keep those below 2^16,
            // before and after a wrap.
            const std::uint64_t g0 = start_glyph + (c0 - start);
            const std::uint64_t g1 = start_glyph + (c1 - start);
            fill_glyph_run(map, g0, g1, c0);
            constexpr std::uint64_t kWrap = std::uint64_t{1} << 32;
            if (g1 >= kWrap) {
                const std::uint64_t w0 = std::max(g0, kWrap);
                fill_glyph_run(map, w0 - kWrap, g1 - kWrap, c0 + (w0 - g0));
            }
        }
    }
}

std::string read_cmap(View data, const TableMap& tables, CodeByGlyph& map) {
    const auto cmap = table_bytes(data, tables, "cmap");
    if (!cmap) return "no cmap";
    const std::uint64_t count = cmap->size() >= 4 ? *be16(*cmap, 2) : 0;
    std::vector<CmapEncodingRecord> records = cmap_encoding_records(*cmap, count);
    std::stable_sort(records.begin(), records.end(),
                     [](const auto& a, const auto& b) { return cmap_rank(a) < cmap_rank(b); });
    std::string note = "cmap ";
    bool first = true;
    std::unordered_set<std::uint64_t> read_offsets;
    for (const CmapEncodingRecord& r : records) {
        if (r.offset > cmap->size()) continue;
        const View sub = cmap->subspan(r.offset);
        const std::uint16_t format = sub.size() >= 2 ? *be16(sub, 0) : 0xFFFF;
        if (!first) note += ' ';
        first = false;
        note += "(" + std::to_string(r.platform) + "," + std::to_string(r.encoding) + "," +
                std::to_string(format) + ")";
        // A second record for the same subtable can add nothing new.
        if (!read_offsets.insert(r.offset).second) continue;
        if (format == 0) read_format0(sub, map);
        if (format == 4) read_format4(sub, map);
        if (format == 12) read_format12(sub, map);
    }
    return note;
}

struct PostResult {
    std::string note;
    std::uint32_t named = 0;
};

PostResult read_post(View data, const TableMap& tables, TrueTypeInfo& info) {
    const auto post = table_bytes(data, tables, "post");
    if (!post) return {"no post", 0};
    const std::uint32_t version = post->size() >= 4 ? *be32(*post, 0) : 0;
    std::vector<std::pair<std::uint32_t, std::string>> names;  // glyph, name
    std::string note;
    if (version == 0x00010000) {
        for (std::uint32_t i = 0; i < 258; ++i) names.emplace_back(i, std::string(standard_glyph_names[i]));
        note = "post 1.0";
    } else if (version == 0x00020000) {
        const std::uint64_t num_glyphs = post->size() >= 34 ? *be16(*post, 32) : 0;
        const std::vector<std::uint16_t> indices = post_glyph_name_indices(*post, num_glyphs);
        // Only strings some glyph refers to are kept; the rest are counted.
        std::size_t referred = 0;  // strings below this index may be referred to
        for (const std::uint16_t x : indices)
            if (x >= 258) referred = std::max<std::size_t>(referred, x - 258u + 1);
        std::vector<bool> wanted(referred, false);
        for (const std::uint16_t x : indices)
            if (x >= 258) wanted[x - 258] = true;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> spans(referred, {0, 0});
        std::uint64_t strings = 0;
        std::uint64_t p = 34 + 2 * num_glyphs;
        const std::uint64_t len = post->size();
        while (p < len) {
            const std::uint64_t n = (*post)[p];
            const std::uint64_t end = std::min(p + 1 + n, len);
            if (strings < referred && wanted[strings]) spans[strings] = {p + 1, end};
            ++strings;
            p = p + 1 + n;
        }
        for (std::uint32_t i = 0; i < indices.size(); ++i) {
            const std::uint16_t x = indices[i];
            if (x >= 258) {
                if (x - 258u < strings) {
                    const auto [s, e] = spans[x - 258];
                    names.emplace_back(i, lossy_text(post->subspan(s, e - s)));
                }
            } else {
                names.emplace_back(i, std::string(standard_glyph_names[x]));
            }
        }
        note = "post 2.0 (" + std::to_string(strings) + " names)";
    } else {
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08X", version);
        note = std::string("post ") + hex + " (no names)";
    }
    PostResult result{std::move(note), 0};
    for (auto& [glyph, name] : names) {
        if (info.glyph_text.count(glyph)) continue;
        if (auto text = glyph_name_text(name)) {
            info.glyph_text.emplace(glyph, std::move(*text));
            ++result.named;
        }
    }
    return result;
}

struct Gsub {
    View t;
    GlyphTable<std::int32_t, -1> base;
    FreeSlots free;
    std::uint32_t entries = 0;
    std::uint32_t visited = 0;
    std::uint64_t steps = 0;
    std::uint64_t limit = kMaxGsubSteps;
    std::unordered_set<std::uint64_t> read_subtables;
    std::unordered_map<std::uint64_t, std::uint32_t> visits_of_lookup;

    bool spend(std::uint64_t n = 1) {
        steps += n;
        return steps <= limit;
    }
    void record(std::uint32_t substitute, std::uint32_t glyph) {
        if (base[substitute] < 0) {
            base.set(substitute, static_cast<std::int32_t>(glyph));
            free.take(substitute);
            ++entries;
        }
    }

    // Format 1 over a coverage range: substitutes (g + delta) mod 2^16.
    void record_delta_range(std::uint32_t first, std::uint32_t last, std::uint32_t delta) {
        const std::uint32_t s0 = (first + delta) & 0xFFFF;
        const std::uint32_t s1 = s0 + (last - first);  // may pass 0xFFFF: wraps to 0
        auto fill = [&](std::uint32_t a, std::uint32_t b) {
            for (std::uint32_t s = free.find(a); s <= b; s = free.find(s + 1))
                record(s, (s - delta) & 0xFFFF);
        };
        if (s1 <= 0xFFFF) {
            fill(s0, s1);
        } else {
            fill(s0, 0xFFFF);
            fill(0, s1 - kGlyphSpace);
        }
    }

    void single_substitution(std::uint64_t s) {
        const auto format = be16(t, s);
        const auto coverage_offset = be16(t, s + 2);
        if (!format || !coverage_offset) return;
        if (*format != 1 && *format != 2) return;
        const std::uint64_t v = s + *coverage_offset;
        const auto cov_format = be16(t, v);
        if (!cov_format || (*cov_format != 1 && *cov_format != 2)) return;
        const std::uint64_t count = be16(t, v + 2).value_or(0);
        if (*format == 1) {
            const std::uint32_t delta = be16(t, s + 4).value_or(0);
            for (std::uint64_t i = 0; i < count; ++i) {
                if (!spend()) return;
                if (*cov_format == 1) {
                    if (const auto g = be16(t, v + 4 + 2 * i)) record((*g + delta) & 0xFFFF, *g);
                } else {
                    const auto a = be16(t, v + 4 + 6 * i);
                    const auto b = be16(t, v + 6 + 6 * i);
                    if (a && b && *a <= *b) record_delta_range(*a, *b, delta);
                }
            }
            return;
        }
        const std::uint64_t glyph_count = be16(t, s + 4).value_or(0);
        std::uint64_t position = 0;  // coverage index
        auto substitute_at = [&](std::uint64_t i, std::uint32_t g) {
            if (i >= glyph_count) return;
            if (const auto sub = be16(t, s + 6 + 2 * i)) record(*sub, g);
        };
        for (std::uint64_t i = 0; i < count && position < glyph_count; ++i) {
            if (*cov_format == 1) {
                if (!spend()) return;
                if (const auto g = be16(t, v + 4 + 2 * i)) substitute_at(position++, *g);
            } else {
                const auto a = be16(t, v + 4 + 6 * i);
                const auto b = be16(t, v + 6 + 6 * i);
                if (!spend()) return;
                if (!a || !b || *a > *b) continue;
                for (std::uint32_t g = *a; g <= *b && position < glyph_count; ++g) {
                    if (!spend()) return;
                    substitute_at(position++, g);
                }
            }
        }
    }

    // Counts and reads the single substitutions of the lookup at `at`;
    // returns how many it counted.
    std::uint32_t lookup(std::uint64_t at) {
        const auto type = be16(t, at);
        const auto sub_count = be16(t, at + 4);
        if (!type || !sub_count) return 0;
        std::uint32_t counted = 0;
        for (std::uint64_t k = 0; k < *sub_count; ++k) {
            if (!spend()) return counted;
            const auto offset = be16(t, at + 6 + 2 * k);
            if (!offset) break;
            std::uint64_t s = at + *offset;
            if (*type == 7) {
                const auto ext_type = be16(t, s + 2);
                const auto ext_offset = be32(t, s + 4);
                if (!ext_type || !ext_offset || *ext_type != 1) continue;
                s += *ext_offset;
            } else if (*type != 1) {
                continue;
            }
            ++counted;
            // The same subtable read twice records nothing new.
            if (read_subtables.insert(s).second) single_substitution(s);
        }
        return counted;
    }
};

struct GsubResult {
    std::string note;
    std::uint32_t mapped = 0;
    std::uint64_t steps = 0;
};

GsubResult read_gsub(View data, const TableMap& tables, TrueTypeInfo& info, std::uint64_t limit) {
    const auto table = table_bytes(data, tables, "GSUB");
    Gsub g{};
    g.limit = limit;
    std::string note;
    if (!table) {
        note = "no GSUB";
    } else if (table->size() < 10) {
        note = "GSUB truncated";
    } else {
        g.t = *table;
        const std::uint64_t list = *be16(g.t, 8);
        const std::uint64_t lookup_count = be16(g.t, list).value_or(0);
        for (std::uint64_t j = 0; j < lookup_count; ++j) {
            if (!g.spend()) break;
            const auto offset = be16(g.t, list + 2 + 2 * j);
            if (!offset) break;
            const std::uint64_t at = list + *offset;
            // A lookup listed again counts again but has nothing new to record.
            const auto known = g.visits_of_lookup.find(at);
            if (known != g.visits_of_lookup.end()) {
                g.visited += known->second;
                continue;
            }
            const std::uint32_t counted = g.lookup(at);
            g.visits_of_lookup.emplace(at, counted);
            g.visited += counted;
        }
        note = "GSUB single-subst lookups " + std::to_string(g.visited) + ", alternates " +
               std::to_string(g.entries);
    }
    GsubResult result{std::move(note), 0, g.steps};
    if (g.entries == 0) return result;
    g.base.for_each([&](std::uint32_t a, std::int32_t first) {
        std::uint32_t t = static_cast<std::uint32_t>(first);
        for (int hops = 0;; ++hops) {
            if (info.glyph_text.count(t)) break;
            if (g.base[t] < 0) break;
            if (hops == 4) break;
            t = static_cast<std::uint32_t>(g.base[t]);
        }
        if (info.glyph_text.count(a)) return;
        const auto it = info.glyph_text.find(t);
        if (it == info.glyph_text.end()) return;
        std::string copy = it->second;
        info.glyph_text.emplace(a, std::move(copy));
        ++result.mapped;
    });
    return result;
}

}  // namespace

std::vector<CmapEncodingRecord> cmap_encoding_records(std::span<const std::uint8_t> cmap,
                                                      std::uint64_t count) {
    std::vector<CmapEncodingRecord> records;
    for (std::uint64_t j = 0; j < count; ++j) {
        const std::uint64_t at = 4 + 8 * j;
        if (!fits(cmap, at, 8)) break;
        records.push_back({*be16(cmap, at), *be16(cmap, at + 2), *be32(cmap, at + 4)});
    }
    return records;
}

int cmap_rank(const CmapEncodingRecord& record) {
    if (record.platform == 3 && record.encoding == 10) return 0;
    if (record.platform == 3 && record.encoding == 1) return 1;
    if (record.platform == 0) return 2;
    return 3;
}

std::vector<std::uint16_t> post_glyph_name_indices(std::span<const std::uint8_t> post,
                                                   std::uint64_t num_glyphs) {
    std::vector<std::uint16_t> indices;
    for (std::uint64_t i = 0; i < num_glyphs; ++i) {
        const auto x = be16(post, 34 + 2 * i);
        if (!x) break;
        indices.push_back(*x);
    }
    return indices;
}

TrueTypeInfo read_truetype(std::span<const std::uint8_t> data) {
    std::uint64_t steps_left = UINT64_MAX;
    return read_truetype(data, steps_left);
}

TrueTypeInfo read_truetype(std::span<const std::uint8_t> data, std::uint64_t& steps_left) {
    TrueTypeInfo info;
    const TableMap tables = read_table_directory(data);
    CodeByGlyph map;
    map.limit = std::min(kMaxCmapSteps, steps_left);
    const std::string cmap_note = read_cmap(data, tables, map);
    steps_left -= std::min(map.steps, steps_left);
    map.code.for_each([&](std::uint32_t g, std::uint32_t c) { info.glyph_text.emplace(g, char_text(c)); });
    const PostResult post = read_post(data, tables, info);
    const GsubResult gsub = read_gsub(data, tables, info, std::min(kMaxGsubSteps, steps_left));
    steps_left -= std::min(gsub.steps, steps_left);
    // Each glyph's text costs as much as many steps of a table's reading.
    steps_left -= std::min(kStepsPerGlyphText * info.glyph_text.size(), steps_left);
    info.summary = cmap_note + "; " + post.note + ", " + std::to_string(post.named) +
                   " from names; " + gsub.note + ", " + std::to_string(gsub.mapped) +
                   " alternates mapped";
    return info;
}


// ---------------------------------------------------------------------------
// Font records.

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

std::size_t char_count(std::string_view utf8) {
    std::size_t n = 0;
    for (const char c : utf8)
        if ((static_cast<std::uint8_t>(c) & 0xC0) != 0x80) ++n;
    return n;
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
            if (!lexer_.next(t)) return false;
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
        const bool one_char = char_count(d) == 1;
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
    bool named_ = false;
};

// Whether the map gave any entry (see ToUnicodeReader::named).
bool read_to_unicode(const Bytes& data, FontRecord& rec, CodeWriter& w) {
    ToUnicodeReader reader(data, rec, w);
    reader.run();
    return reader.named();
}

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
    for (const RawValue item : array_items(resolved_text(doc, *differences))) {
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

void truetype_stage(const Document& doc, std::string_view descriptor, const std::optional<Bytes>& glyph_map,
                    FontRecord& rec, std::uint64_t& steps_left) {
    const auto file = existing_object(doc, own_dict_value(descriptor, "/FontFile2"));
    if (!file) return;
    const auto data = stream_bytes(doc, *file);
    if (!data) return;
    const TrueTypeInfo info = read_truetype(*data, steps_left);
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

}  // namespace

std::vector<std::uint16_t> be_u16_units(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint16_t> units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        units.push_back(static_cast<std::uint16_t>((bytes[i] << 8) | bytes[i + 1]));
    return units;
}

std::string utf16be_text(std::span<const std::uint8_t> bytes) {
    const std::vector<std::uint16_t> units = be_u16_units(bytes);
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::uint32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

FontRecord load_font(const Document& doc, std::uint32_t number) {
    std::uint64_t steps_left = UINT64_MAX;
    return load_font(doc, number, steps_left);
}

FontRecord load_font(const Document& doc, std::uint32_t number, std::uint64_t& truetype_steps_left) {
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

    bool has_to_unicode = false;
    if (const auto to_unicode = own_dict_value(font, "/ToUnicode")) {
        if (const auto n = parse_reference(*to_unicode)) {
            const auto data = stream_bytes(doc, *n);
            if (!data) {
                rec.issues.push_back("ToUnicode stream unreadable (unsupported filter?)");
            } else {
                has_to_unicode = read_to_unicode(*data, rec, writer);
            }
        }
    }

    if (rec.two_byte) {
        rec.default_width = 1000;
        const auto descendants = own_dict_value(font, "/DescendantFonts");
        if (!descendants) return rec;
        // An indirect array of descendants is as good as a direct one, and a
        // descendant written in place as good as one referenced.
        const std::vector<RawValue> list = array_items(resolved_text(doc, *descendants), 1);
        if (list.empty()) return rec;
        const auto descendant_text = dictionary_text(doc, list[0]);
        if (!descendant_text) return rec;
        const std::string_view descendant = *descendant_text;
        if (const auto dw = own_whole_entry(descendant, "/DW")) rec.default_width = static_cast<double>(*dw);
        if (const auto w = own_dict_value(descendant, "/W")) read_composite_widths(resolved_text(doc, *w), rec, writer);
        const auto descriptor = existing_object(doc, own_dict_value(descendant, "/FontDescriptor"));
        std::optional<Bytes> glyph_map;
        if (const auto map = own_dict_value(descendant, "/CIDToGIDMap")) {
            if (const auto n = parse_reference(*map)) glyph_map = stream_bytes(doc, *n);
        }
        if (descriptor) truetype_stage(doc, *object_bytes(doc, *descriptor), glyph_map, rec, truetype_steps_left);
        return rec;
    }

    std::int64_t first = 0;
    if (const auto v = own_dict_value(font, "/FirstChar")) {
        if (const auto n = number_value(*v)) first = std::max<std::int64_t>(0, whole_number(*n));
    }
    if (const auto widths = own_dict_value(font, "/Widths")) {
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
        if (auto text = agl_glyph_text(encoding.differences[c])) rec.to_text.emplace(c, std::move(*text));
    }
    if (!mapped) {
        for (std::uint32_t c = 32; c <= kMaxSimpleCode; ++c) {
            if (rec.to_text.count(c)) continue;
            const char32_t base = encoding.base ? base_encoding_char(*encoding.base, static_cast<std::uint8_t>(c)) : 0;
            rec.to_text.emplace(c, char_text(base != 0 ? base : c));
        }
        rec.issues.push_back("no ToUnicode; simple font read as Latin-1");
    }
    if (descriptor) truetype_stage(doc, *object_bytes(doc, *descriptor), std::nullopt, rec, truetype_steps_left);
    return rec;
}

const FontRecord& cached_font(const Document& doc, FontCache& cache, std::uint32_t number) {
    auto it = cache.find(number);
    if (it == cache.end()) it = cache.emplace(number, load_font(doc, number, cache.truetype_steps_left)).first;
    return it->second;
}

}  // namespace brinvel
