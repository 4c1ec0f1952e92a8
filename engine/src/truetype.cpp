#include "truetype.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "glyphs.h"
#include "pdf.h"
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
// Encoding records the summary lists: real fonts hold a few, a crafted one
// tens of thousands, which are counted instead.
constexpr std::uint64_t kMaxCmapRecordNotes = 16;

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

std::string_view as_chars(View s) { return {reinterpret_cast<const char*>(s.data()), s.size()}; }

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

// The tables read, by tag; a tag listed again takes the later entry. Only
// their entries are kept: a crafted directory lists 65,535 tables. Spends a
// step per entry.
TableMap read_table_directory(View data, std::uint64_t& steps) {
    static constexpr std::string_view kRead[] = {"cmap", "post", "GSUB"};
    TableMap tables;
    if (data.size() <= 5) return tables;
    const std::uint16_t num_tables = *be16(data, 4);
    for (std::uint64_t j = 0; j < num_tables; ++j) {
        const std::uint64_t at = 12 + 16 * j;
        if (!fits(data, at, 16)) break;
        ++steps;
        const std::string_view tag = as_chars(data.subspan(at, 4));
        if (std::find(std::begin(kRead), std::end(kRead), tag) == std::end(kRead)) continue;
        tables[std::string(tag)] = {*be32(data, at + 8), *be32(data, at + 12)};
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

// One encoding record of a `cmap` table.
struct CmapEncodingRecord {
    std::uint16_t platform = 0;
    std::uint16_t encoding = 0;
    std::uint64_t offset = 0;  // from the start of the cmap table
};

// Preference of a cmap subtable: 0 for (3,10), 1 for (3,1), 2 for platform 0, 3 otherwise.
constexpr int kLowestCmapRank = 3;
int cmap_rank(const CmapEncodingRecord& record) {
    if (record.platform == 3 && record.encoding == 10) return 0;
    if (record.platform == 3 && record.encoding == 1) return 1;
    if (record.platform == 0) return 2;
    return 3;
}

// Calls `visit` with each encoding record of `rank` that lies wholly inside
// the cmap table, in table order.
template <typename Visit>
void for_each_encoding_record(View cmap, std::uint64_t count, int rank, Visit&& visit) {
    for (std::uint64_t j = 0; j < count; ++j) {
        const std::uint64_t at = 4 + 8 * j;
        if (!fits(cmap, at, 8)) break;
        CmapEncodingRecord record{*be16(cmap, at), *be16(cmap, at + 2), 0};
        if (cmap_rank(record) != rank) continue;
        record.offset = *be32(cmap, at + 4);
        visit(record);
    }
}

// Name indices of a post 2.0 table, one per glyph, up to the first that does not fit.
std::vector<std::uint16_t> post_glyph_name_indices(View post, std::uint64_t num_glyphs) {
    std::vector<std::uint16_t> indices;
    for (std::uint64_t i = 0; i < num_glyphs; ++i) {
        const auto x = be16(post, 34 + 2 * i);
        if (!x) break;
        indices.push_back(*x);
    }
    return indices;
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
    std::string note = "cmap ";
    std::uint64_t noted = 0;
    std::unordered_set<std::uint64_t> read_offsets;
    const auto read_record = [&](const CmapEncodingRecord& r) {
        if (r.offset > cmap->size()) return;
        const View sub = cmap->subspan(r.offset);
        const std::uint16_t format = sub.size() >= 2 ? *be16(sub, 0) : 0xFFFF;
        if (noted < kMaxCmapRecordNotes) {
            if (noted > 0) note += ' ';
            note += "(" + std::to_string(r.platform) + "," + std::to_string(r.encoding) + "," +
                    std::to_string(format) + ")";
        }
        ++noted;
        if (format != 0 && format != 4 && format != 12) return;
        // A second record for the same subtable can add nothing new.
        if (!read_offsets.insert(r.offset).second) return;
        if (format == 0) read_format0(sub, map);
        if (format == 4) read_format4(sub, map);
        if (format == 12) read_format12(sub, map);
    };
    // The records by rank, each rank in table order: a pass over the table
    // per rank rather than a sorted copy, which for the 65,535 records a
    // crafted table may hold costs a megabyte in every font that shares it.
    for (int rank = 0; rank <= kLowestCmapRank; ++rank) for_each_encoding_record(*cmap, count, rank, read_record);
    map.steps += (kLowestCmapRank + 1) * count;
    if (noted > kMaxCmapRecordNotes) {
        const std::uint64_t more = noted - kMaxCmapRecordNotes;
        note += " and " + std::to_string(more) + (more == 1 ? " more record" : " more records");
    }
    return note;
}

struct PostResult {
    std::string note;
    std::uint32_t named = 0;
    std::uint64_t steps = 0;
};

// Names the glyphs that have no text yet: a step for each glyph and each
// name string. A name's text is found from its bytes (glyph_name_text reads
// ASCII only, so bytes that are not UTF-8 give what their replacement
// would), once for each string however many glyphs share it.
PostResult read_post(View data, const TableMap& tables, TrueTypeInfo& info) {
    const auto post = table_bytes(data, tables, "post");
    if (!post) return {"no post", 0, 0};
    const std::uint32_t version = post->size() >= 4 ? *be32(*post, 0) : 0;
    PostResult result;
    const auto name_glyph = [&](std::uint32_t glyph, const std::optional<std::string>& text) {
        ++result.steps;
        if (!text || info.glyph_text.count(glyph)) return;
        info.glyph_text.emplace(glyph, *text);
        ++result.named;
    };
    if (version == 0x00010000) {
        for (std::uint32_t i = 0; i < 258; ++i) name_glyph(i, glyph_name_text(standard_glyph_names[i]));
        result.note = "post 1.0";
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
        std::vector<std::optional<std::string>> texts(referred);
        std::uint64_t strings = 0;
        std::uint64_t p = 34 + 2 * num_glyphs;
        const std::uint64_t len = post->size();
        while (p < len) {
            const std::uint64_t n = (*post)[p];
            const std::uint64_t end = std::min(p + 1 + n, len);
            if (strings < referred && wanted[strings])
                texts[strings] = glyph_name_text(as_chars(post->subspan(p + 1, end - (p + 1))));
            ++strings;
            ++result.steps;
            p = p + 1 + n;
        }
        for (std::uint32_t i = 0; i < indices.size(); ++i) {
            const std::uint16_t x = indices[i];
            if (x >= 258) {
                if (x - 258u < strings) name_glyph(i, texts[x - 258]);
            } else {
                name_glyph(i, glyph_name_text(standard_glyph_names[x]));
            }
        }
        result.note = "post 2.0 (" + std::to_string(strings) + " names)";
    } else {
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08X", version);
        result.note = std::string("post ") + hex + " (no names)";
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

TrueTypeInfo read_truetype(std::span<const std::uint8_t> data, std::uint64_t& steps_left) {
    TrueTypeInfo info;
    std::uint64_t directory_steps = 0;
    const TableMap tables = read_table_directory(data, directory_steps);
    steps_left -= std::min(directory_steps, steps_left);
    CodeByGlyph map;
    map.limit = std::min(kMaxCmapSteps, steps_left);
    const std::string cmap_note = read_cmap(data, tables, map);
    steps_left -= std::min(map.steps, steps_left);
    map.code.for_each([&](std::uint32_t g, std::uint32_t c) { info.glyph_text.emplace(g, char_text(c)); });
    const PostResult post = read_post(data, tables, info);
    steps_left -= std::min(post.steps, steps_left);
    const GsubResult gsub = read_gsub(data, tables, info, std::min(kMaxGsubSteps, steps_left));
    steps_left -= std::min(gsub.steps, steps_left);
    // Each glyph's text costs as much as many steps of a table's reading.
    steps_left -= std::min(kStepsPerGlyphText * info.glyph_text.size(), steps_left);
    info.summary = cmap_note + "; " + post.note + ", " + std::to_string(post.named) +
                   " from names; " + gsub.note + ", " + std::to_string(gsub.mapped) +
                   " alternates mapped";
    return info;
}

}  // namespace brinvel
