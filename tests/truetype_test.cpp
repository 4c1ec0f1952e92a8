// Embedded TrueType programs: character maps, glyph names and single
// substitutions, on tables built here and on real fonts.
#include "truetype.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "glyphs.h"
#include "unicode.h"

using namespace brinvel;

namespace {

using Buf = std::vector<std::uint8_t>;

void put16(Buf& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
void put32(Buf& b, std::uint32_t v) {
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}
void set16(Buf& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}

// A font file holding the given tables, in order.
Buf font_with(const std::vector<std::pair<std::string, Buf>>& tables) {
    Buf f;
    put32(f, 0x00010000);
    put16(f, static_cast<std::uint32_t>(tables.size()));
    put16(f, 0);
    put16(f, 0);
    put16(f, 0);
    std::uint32_t offset = static_cast<std::uint32_t>(12 + 16 * tables.size());
    for (const auto& [tag, data] : tables) {
        for (char c : tag) f.push_back(static_cast<std::uint8_t>(c));
        put32(f, 0);
        put32(f, offset);
        put32(f, static_cast<std::uint32_t>(data.size()));
        offset += static_cast<std::uint32_t>(data.size());
    }
    for (const auto& t : tables) f.insert(f.end(), t.second.begin(), t.second.end());
    return f;
}

struct Sub {
    std::uint16_t platform, encoding;
    Buf bytes;
};

Buf cmap_table(const std::vector<Sub>& subs) {
    Buf t;
    put16(t, 0);
    put16(t, static_cast<std::uint32_t>(subs.size()));
    std::uint32_t offset = static_cast<std::uint32_t>(4 + 8 * subs.size());
    for (const Sub& s : subs) {
        put16(t, s.platform);
        put16(t, s.encoding);
        put32(t, offset);
        offset += static_cast<std::uint32_t>(s.bytes.size());
    }
    for (const Sub& s : subs) t.insert(t.end(), s.bytes.begin(), s.bytes.end());
    return t;
}

Buf format0(const std::map<int, int>& glyph_of_code) {
    Buf t;
    put16(t, 0);
    put16(t, 262);
    put16(t, 0);
    for (int c = 0; c < 256; ++c) {
        auto it = glyph_of_code.find(c);
        t.push_back(static_cast<std::uint8_t>(it == glyph_of_code.end() ? 0 : it->second));
    }
    return t;
}

struct Seg {
    std::uint32_t start, end, delta, range_offset;
};

// Format 4 with the given segments; `tail` words follow idRangeOffset[].
Buf format4(const std::vector<Seg>& segs, const std::vector<std::uint32_t>& tail = {}) {
    Buf t;
    const std::uint32_t n = static_cast<std::uint32_t>(segs.size());
    put16(t, 4);
    put16(t, 0);
    put16(t, 0);
    put16(t, 2 * n);
    put16(t, 0);
    put16(t, 0);
    put16(t, 0);
    for (const Seg& s : segs) put16(t, s.end);
    put16(t, 0);
    for (const Seg& s : segs) put16(t, s.start);
    for (const Seg& s : segs) put16(t, s.delta);
    for (const Seg& s : segs) put16(t, s.range_offset);
    for (std::uint32_t w : tail) put16(t, w);
    set16(t, 2, static_cast<std::uint32_t>(t.size()));
    return t;
}

struct Group {
    std::uint32_t start, end, glyph;
};

Buf format12(const std::vector<Group>& groups, std::uint32_t declared) {
    Buf t;
    put16(t, 12);
    put16(t, 0);
    put32(t, 0);
    put32(t, 0);
    put32(t, declared);
    for (const Group& g : groups) {
        put32(t, g.start);
        put32(t, g.end);
        put32(t, g.glyph);
    }
    return t;
}

Buf post2(const std::vector<std::uint16_t>& indices, const std::vector<std::string>& strings,
          std::uint32_t declared_glyphs) {
    Buf t;
    put32(t, 0x00020000);
    t.resize(32, 0);
    put16(t, declared_glyphs);
    for (auto x : indices) put16(t, x);
    for (const auto& s : strings) {
        t.push_back(static_cast<std::uint8_t>(s.size()));
        t.insert(t.end(), s.begin(), s.end());
    }
    return t;
}

Buf post_version(std::uint32_t version) {
    Buf t;
    put32(t, version);
    t.resize(32, 0);
    return t;
}

// A cmap mapping `code` to each listed glyph through format 4 (one segment each).
Buf cmap_codes(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& code_glyph) {
    std::vector<Seg> segs;
    for (auto [c, g] : code_glyph) segs.push_back({c, c, (g - c) & 0xFFFF, 0});
    segs.push_back({0xFFFF, 0xFFFF, 1, 0});
    return cmap_table({{3, 1, format4(segs)}});
}

struct Lookup {
    std::uint16_t type;
    std::vector<Buf> subtables;
};

Buf gsub_table(const std::vector<Lookup>& lookups) {
    Buf t;
    put32(t, 0x00010000);
    put16(t, 0);
    put16(t, 0);
    put16(t, 10);  // LookupList right after the header
    const std::size_t list = t.size();
    put16(t, static_cast<std::uint32_t>(lookups.size()));
    for (std::size_t i = 0; i < lookups.size(); ++i) put16(t, 0);
    for (std::size_t i = 0; i < lookups.size(); ++i) {
        const Lookup& l = lookups[i];
        const std::size_t at = t.size();
        set16(t, list + 2 + 2 * i, static_cast<std::uint32_t>(at - list));
        put16(t, l.type);
        put16(t, 0);
        put16(t, static_cast<std::uint32_t>(l.subtables.size()));
        for (std::size_t k = 0; k < l.subtables.size(); ++k) put16(t, 0);
        for (std::size_t k = 0; k < l.subtables.size(); ++k) {
            set16(t, at + 6 + 2 * k, static_cast<std::uint32_t>(t.size() - at));
            t.insert(t.end(), l.subtables[k].begin(), l.subtables[k].end());
        }
    }
    return t;
}

// Single substitution format 1 over a format 1 coverage.
Buf single1(const std::vector<std::uint16_t>& glyphs, std::uint16_t delta) {
    Buf t;
    put16(t, 1);
    put16(t, 6);
    put16(t, delta);
    put16(t, 1);
    put16(t, static_cast<std::uint32_t>(glyphs.size()));
    for (auto g : glyphs) put16(t, g);
    return t;
}

// Single substitution format 2: glyphs[i] -> subs[i].
Buf single2(const std::vector<std::uint16_t>& glyphs, const std::vector<std::uint16_t>& subs) {
    Buf t;
    put16(t, 2);
    put16(t, static_cast<std::uint32_t>(6 + 2 * subs.size()));
    put16(t, static_cast<std::uint32_t>(subs.size()));
    for (auto s : subs) put16(t, s);
    put16(t, 1);
    put16(t, static_cast<std::uint32_t>(glyphs.size()));
    for (auto g : glyphs) put16(t, g);
    return t;
}

Buf extension(std::uint16_t type, const Buf& inner) {
    Buf t;
    put16(t, 1);
    put16(t, type);
    put32(t, 8);
    t.insert(t.end(), inner.begin(), inner.end());
    return t;
}

// The program read without a bound on its steps.
TrueTypeInfo read_unbounded(std::span<const std::uint8_t> data) {
    std::uint64_t steps_left = UINT64_MAX;
    return read_truetype(data, steps_left);
}

std::string text_of(const TrueTypeInfo& info, std::uint32_t glyph) {
    auto it = info.glyph_text.find(glyph);
    return it == info.glyph_text.end() ? "<none>" : it->second;
}

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// Glyph texts and summaries of real fonts, against what fontTools derives by
// the same rules (tools/truetype_expected.py).
TEST(ReadTrueType, MatchesFontToolsOnRealFonts) {
    for (const std::string name : {"DejaVuSans-subset", "LiberationSans-Regular"}) {
        SCOPED_TRACE(name);
        const auto data = read_file(std::string(BRINVEL_FIXTURES) + "/fonts/" + name + ".ttf");
        ASSERT_FALSE(data.empty());
        std::ifstream expected(std::string(BRINVEL_FIXTURES) + "/fonts/" + name + ".expected.txt");
        std::string summary;
        std::getline(expected, summary);
        std::map<std::uint32_t, std::string> want;
        std::string line;
        while (std::getline(expected, line)) {
            std::istringstream in(line);
            std::uint32_t glyph = 0, cp = 0;
            in >> glyph >> std::hex >> cp;
            std::string text;
            append_utf8(text, cp);
            want[glyph] = std::move(text);
        }
        const TrueTypeInfo info = read_unbounded(data);
        EXPECT_EQ(info.summary, summary);
        const std::map<std::uint32_t, std::string> got(info.glyph_text.begin(), info.glyph_text.end());
        EXPECT_EQ(got.size(), want.size());
        for (const auto& [g, t] : want) EXPECT_EQ(text_of(info, g), t) << "glyph " << g;
    }
}

TEST(ReadTrueType, TinyOrEmptyDataHasNoTables) {
    const std::string none = "no cmap; no post, 0 from names; no GSUB, 0 alternates mapped";
    for (const Buf& data : {Buf{}, Buf{0, 1, 0, 0, 0}, Buf{0, 1, 0, 0, 0, 0}}) {
        const TrueTypeInfo info = read_unbounded(data);
        EXPECT_TRUE(info.glyph_text.empty());
        EXPECT_EQ(info.summary, none);
    }
    // A directory that claims more records than the data holds.
    Buf lying = font_with({{"cmap", cmap_codes({{0x41, 5}})}});
    set16(lying, 4, 500);
    EXPECT_EQ(text_of(read_unbounded(lying), 5), "A");
}

TEST(ReadTrueType, CmapRecordsReadInRankOrder) {
    // (1,0) format 0 first in the table, (3,1) format 4 second: the (3,1) code wins.
    const Buf mac = format0({{0x41, 7}, {0x42, 8}});
    const Buf win = format4({{0x61, 0x61, (7 - 0x61) & 0xFFFF, 0}, {0xFFFF, 0xFFFF, 1, 0}});
    TrueTypeInfo info = read_unbounded(font_with({{"cmap", cmap_table({{1, 0, mac}, {3, 1, win}})}}));
    EXPECT_EQ(text_of(info, 7), "a");
    EXPECT_EQ(text_of(info, 8), "B");
    EXPECT_EQ(info.summary.substr(0, info.summary.find(';')), "cmap (3,1,4) (1,0,0)");

    // (3,10) format 12 after (3,1): the (3,10) subtable is read first.
    const Buf full = format12({{0x1F600, 0x1F600, 7}}, 1);
    info = read_unbounded(font_with({{"cmap", cmap_table({{3, 1, win}, {3, 10, full}})}}));
    EXPECT_EQ(text_of(info, 7), "\xF0\x9F\x98\x80");

    // Platform 5 listed first, then two platform-0 records: both platform-0 first, in order.
    const Buf z1 = format0({{0x31, 9}});
    const Buf z2 = format0({{0x32, 9}});
    info = read_unbounded(font_with({{"cmap", cmap_table({{5, 0, z1}, {0, 3, z2}, {0, 4, z1}})}}));
    EXPECT_EQ(text_of(info, 9), "2");
    EXPECT_EQ(info.summary.substr(0, info.summary.find(';')), "cmap (0,3,0) (0,4,0) (5,0,0)");
}

TEST(ReadTrueType, CmapNotesForOddSubtables) {
    Buf table = cmap_table({{3, 1, Buf{0, 6, 0, 0}}, {3, 0, Buf{}}});
    // The second record's offset equals the table length: noted with format 65535.
    TrueTypeInfo info = read_unbounded(font_with({{"cmap", table}}));
    EXPECT_EQ(info.summary.substr(0, info.summary.find(';')), "cmap (3,1,6) (3,0,65535)");
    // A record pointing beyond the table is skipped without a note.
    set16(table, 4 + 8 + 6, 0x7FFF);
    info = read_unbounded(font_with({{"cmap", table}}));
    EXPECT_EQ(info.summary.substr(0, info.summary.find(';')), "cmap (3,1,6)");
    // A cmap table of fewer than 4 bytes has no records.
    info = read_unbounded(font_with({{"cmap", Buf{0, 0, 0}}}));
    EXPECT_EQ(info.summary.substr(0, info.summary.find(';')), "cmap ");
    // Two directory records named cmap: the second is used.
    info = read_unbounded(font_with({{"cmap", cmap_codes({{0x41, 3}})}, {"cmap", cmap_codes({{0x42, 3}})}}));
    EXPECT_EQ(text_of(info, 3), "B");
}

// The summary lists at most 16 encoding records and counts the rest: a
// crafted cmap lists tens of thousands, noted in every font that shares it.
// The records left out of the note are still read.
TEST(ReadTrueType, CmapNoteListsSixteenRecordsAndCountsTheRest) {
    struct Case {
        std::size_t others;  // records besides one (3,1) format 4
        const char* tail;
    };
    const Case cases[] = {{15, ""}, {16, " and 1 more record"}, {65534, " and 65519 more records"}};
    std::string listed = "cmap (3,1,4)";
    for (int i = 1; i < 16; ++i) listed += " (5,0,65535)";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.others);
        // The others name the table's end, where no subtable lies.
        std::vector<Sub> subs{Sub{3, 1, format4({{0x41, 0x41, (7 - 0x41) & 0xFFFF, 0}, {0xFFFF, 0xFFFF, 1, 0}})}};
        subs.resize(1 + c.others, Sub{5, 0, Buf{}});
        const TrueTypeInfo info = read_unbounded(font_with({{"cmap", cmap_table(subs)}}));
        EXPECT_EQ(info.summary.substr(0, info.summary.find(';')), listed + c.tail);
        EXPECT_EQ(text_of(info, 7), "A");
    }
}

TEST(ReadTrueType, Format4Segments) {
    // Two codes reaching glyph 5: the earlier segment wins, then the lower code.
    TrueTypeInfo info = read_unbounded(font_with({{"cmap", cmap_table({{3, 1, format4({
        {0x50, 0x51, (5 - 0x50) & 0xFFFF, 0},
        {0x41, 0x41, (5 - 0x41) & 0xFFFF, 0},
        {0xFF00, 0xFFFF, 1, 0},        // 0xFF00..0xFFFE map, 0xFFFF does not
        {0x30, 0x30, (0 - 0x30) & 0xFFFF, 0},  // becomes glyph 0: not mapped
    })}})}}));
    EXPECT_EQ(text_of(info, 5), "P");
    EXPECT_EQ(text_of(info, 6), "Q");
    EXPECT_EQ(text_of(info, 0xFF01), "\xEF\xBC\x80");  // U+FF00
    EXPECT_EQ(text_of(info, 0xFFFF), "\xEF\xBF\xBE");  // U+FFFE
    EXPECT_EQ(info.glyph_text.count(0), 0u);

    // idRangeOffset: segment 0 reads glyph words after the arrays; segment 1
    // points outside the table and is skipped; segment 2 is still read.
    std::vector<Seg> segs = {{0x41, 0x42, 0, 0}, {0x43, 0x43, 0, 0x7000}, {0x61, 0x61, (10 - 0x61) & 0xFFFF, 0}};
    // idRangeOffset[0] lies at 16 + 3*6 = 34; the words start at 16 + 4*6 = 40.
    segs[0].range_offset = 40 - 34;
    info = read_unbounded(font_with({{"cmap", cmap_table({{3, 1, format4(segs, {20, 0})}})}}));
    EXPECT_EQ(text_of(info, 20), "A");  // 0x42's word is 0: skipped
    EXPECT_EQ(info.glyph_text.size(), 2u);
    EXPECT_EQ(text_of(info, 10), "a");
}

TEST(ReadTrueType, Format12Groups) {
    TrueTypeInfo info = read_unbounded(font_with({{"cmap", cmap_table({{3, 10, format12({
        {0xD7FF, 0xE000, 100},  // surrogates in between map nothing
        {0x41, 0x41, 0},        // glyph 0 is allowed here
    }, 2)}})}}));
    EXPECT_EQ(text_of(info, 100), "\xED\x9F\xBF");
    EXPECT_EQ(text_of(info, 2149), "\xEE\x80\x80");
    EXPECT_EQ(text_of(info, 0), "A");
    EXPECT_EQ(info.glyph_text.size(), 3u);

    // 200,000 groups declared: only the first 100,000 are read.
    std::vector<Group> many(100001, Group{0x41, 0x41, 1});
    many.back() = {0x42, 0x42, 2};
    info = read_unbounded(font_with({{"cmap", cmap_table({{3, 10, format12(many, 200000)}})}}));
    EXPECT_EQ(text_of(info, 1), "A");
    EXPECT_EQ(info.glyph_text.count(2), 0u);

    // Glyph ids that wrap past 2^32 come round to small ids.
    info = read_unbounded(font_with({{"cmap", cmap_table({{3, 10, format12({{0x41, 0x43, 0xFFFFFFFFu}}, 1)}})}}));
    EXPECT_EQ(text_of(info, 0), "B");
    EXPECT_EQ(text_of(info, 1), "C");
}

TEST(ReadTrueType, PostNames) {
    // Glyph 1 has a code; glyph 2 is "space" (index 3); glyph 3 has index 133
    // ("sterling" in the full Macintosh order); glyph 4 a custom name; glyph 5
    // refers to a missing string.
    const Buf post = post2({0, 3, 3, 133, 258, 262}, {"uni20AC", "x", "y", "z"}, 6);
    TrueTypeInfo info = read_unbounded(font_with({{"cmap", cmap_codes({{0x41, 1}})}, {"post", post}}));
    EXPECT_EQ(text_of(info, 1), "A");
    EXPECT_EQ(text_of(info, 2), " ");
    EXPECT_EQ(text_of(info, 3), "\xC2\xA3");
    EXPECT_EQ(text_of(info, 4), "\xE2\x82\xAC");
    EXPECT_EQ(info.glyph_text.count(5), 0u);
    EXPECT_EQ(info.summary,
              "cmap (3,1,4); post 2.0 (4 names), 3 from names; no GSUB, 0 alternates mapped");

    // Version 1.0 names the glyphs of the whole standard order.
    info = read_unbounded(font_with({{"post", post_version(0x00010000)}}));
    EXPECT_EQ(text_of(info, 36), "A");
    EXPECT_EQ(text_of(info, 178), "\xE2\x80\x93");  // endash
    EXPECT_EQ(text_of(info, 239), "-");             // minus
    EXPECT_EQ(info.glyph_text.count(258), 0u);
    EXPECT_EQ(info.summary.substr(0, info.summary.find(',')), "no cmap; post 1.0");

    info = read_unbounded(font_with({{"post", post_version(0x00030000)}}));
    EXPECT_EQ(info.summary, "no cmap; post 00030000 (no names), 0 from names; no GSUB, 0 alternates mapped");
    info = read_unbounded(font_with({{"post", Buf{0, 2, 0}}}));
    EXPECT_EQ(info.summary.substr(0, info.summary.find(',')), "no cmap; post 00000000 (no names)");
}

TEST(ReadTrueType, GsubAlternates) {
    const Buf cmap = cmap_codes({{0x41, 20}, {0x42, 30}, {0x43, 40}});
    // Two lookups substitute glyph 500: the first (base 20) wins. A chain
    // 40 -> 41 -> 42 -> 43 resolves. 60 and 61 are each other's alternate.
    // Delta 0 records glyphs as their own alternates. Type 4 is ignored;
    // an extension wrapping type 1 counts, one wrapping type 4 does not.
    const Buf gsub = gsub_table({
        {1, {single2({20}, {500})}},
        {1, {single2({30, 40, 41, 42, 60, 61}, {500, 41, 42, 43, 61, 60})}},
        {1, {single1({30}, 0)}},
        {4, {single1({30}, 1)}},
        {7, {extension(1, single1({20}, 1)), extension(4, single1({30}, 5))}},
    });
    TrueTypeInfo info = read_unbounded(font_with({{"cmap", cmap}, {"GSUB", gsub}}));
    EXPECT_EQ(text_of(info, 500), "A");
    EXPECT_EQ(text_of(info, 43), "C");
    EXPECT_EQ(text_of(info, 21), "A");
    EXPECT_EQ(info.glyph_text.count(60), 0u);
    EXPECT_EQ(info.glyph_text.count(35), 0u);
    // Alternates: 500, 41, 42, 43, 61, 60, 30 (own), 21.
    EXPECT_EQ(info.summary, "cmap (3,1,4); no post, 0 from names; "
                            "GSUB single-subst lookups 4, alternates 8, 5 alternates mapped");

    info = read_unbounded(font_with({{"cmap", cmap}, {"GSUB", Buf(9, 0)}}));
    EXPECT_EQ(info.summary, "cmap (3,1,4); no post, 0 from names; GSUB truncated, 0 alternates mapped");

    // Without any glyph text nothing is mapped.
    info = read_unbounded(font_with({{"GSUB", gsub}}));
    EXPECT_TRUE(info.glyph_text.empty());
}

// Tables built to overlap on purpose must not cost unbounded time.
TEST(ReadTrueType, HostileTablesFinishQuickly) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<Group> groups(100000, Group{0x10000, 0x1FFFF, 1});
    Buf sub4;
    {
        std::vector<Seg> segs(8000, Seg{0, 0xFFFE, 0, 0});
        sub4 = format4(segs);
    }
    Buf cov;  // coverage format 2 with 20,000 full ranges
    put16(cov, 1);
    put16(cov, 6);
    put16(cov, 1);
    put16(cov, 2);
    put16(cov, 20000);
    for (int i = 0; i < 20000; ++i) {
        put16(cov, 0);
        put16(cov, 0xFFFE);
        put16(cov, 0);
    }
    const TrueTypeInfo info = read_unbounded(font_with({
        {"cmap", cmap_table({{3, 10, format12(groups, 100000)}, {3, 1, sub4}, {0, 3, sub4}})},
        {"GSUB", gsub_table({{1, {cov}}, {1, {cov}}})},
    }));
    EXPECT_EQ(text_of(info, 1), "\xF0\x90\x80\x80");
    // Seconds even sanitized on a busy two-CPU machine; overlapping tables
    // read naively take hours. Under CTest's 600 s, so that a slip shows here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(300));
}

// Post names are read from their bytes: a name that is not UTF-8 gives the
// text its replacement reading would. Each glyph and each name string costs
// a step, however many glyphs share one string, so a program read again for
// every font pays for its names each time.
TEST(ReadTrueType, PostNamesReadFromTheirBytesAndPaidFor) {
    const std::string names[] = {"uni0041\xFF", "\xFF", "A.\xFF", "uni\xFF" "0041", "uni+\xFF" "41", "\xC3\xA9.sc",
                                 "one\xE2\x82.alt", "\xE2\x82", "uni20AC\xC3", "Z\xFF" ".a", "uni00\xFF"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const TrueTypeInfo info = read_unbounded(font_with({{"post", post2({258}, {name}, 1)}}));
        const auto expected = glyph_name_text(utf8_lossy(name));
        EXPECT_EQ(text_of(info, 0), expected.value_or("<none>"));
    }
    for (const std::uint32_t glyphs : {1000u, 65535u}) {
        std::uint64_t steps = UINT64_MAX;
        const TrueTypeInfo info = read_truetype(
            font_with({{"post", post2(std::vector<std::uint16_t>(glyphs, 258), {std::string(255, '\xFF')}, glyphs)}}),
            steps);
        EXPECT_TRUE(info.glyph_text.empty());
        EXPECT_GE(UINT64_MAX - steps, glyphs);
    }
}
