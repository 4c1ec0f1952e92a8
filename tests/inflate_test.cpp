/*
 * Tests the engine's zlib_decompress against zlib and against the bit-at-a-time reference.
 * zlib_compress and zlib_uncompress drive zlib as encoder and as a second decoder. BitWriter,
 * canonical, fixed_literal and dynamic_header build hand-made DEFLATE data, and wrap adds a zlib
 * header and an Adler-32 trailer. expect_same_as_reference is the shared check: both decoders must
 * give the same description, then the same bytes or the same InflateError. The suites cover random
 * and real streams, damaged input, header and checksum placement, one stream per failure, and the
 * output limit, including the byte count reported on failure.
 */
#include "inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <optional>
#include <tuple>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "inflate_reference.h"

namespace brinvel {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace msg = inflate_message;

// ---------------------------------------------------------------------------
// Helpers: zlib as the trusted encoder and decoder, and a bit writer for
// hand-made streams.

Bytes zlib_compress(const Bytes& data, int level, int window_bits = 15, int mem_level = 8,
                    int strategy = Z_DEFAULT_STRATEGY, std::size_t flush_every = 0) {
    // EXPECT_EQ is used here because ASSERT_* can only return from a void function.
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, window_bits, mem_level, strategy), Z_OK);
    // Every flush adds at most an empty stored block and a block header.
    const std::size_t flushes_max = flush_every ? data.size() / flush_every + 1 : 0;
    // The buffer is never grown, so deflate must finish in one pass or the Z_STREAM_END
    // expectation fails.
    Bytes out(deflateBound(&z, data.size()) + 64 + flushes_max * 16);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    std::size_t done = 0;
    int flushes = 0;
    // One deflate call per chunk. With flush_every 0 the whole input is one chunk that the first
    // call finishes, also for empty input where chunk is 0.
    while (true) {
        std::size_t chunk = data.size() - done;
        if (flush_every != 0) chunk = std::min(chunk, flush_every);
        z.next_in = const_cast<Bytef*>(data.data() + done);
        z.avail_in = static_cast<uInt>(chunk);
        done += chunk;
        const bool last = done == data.size();
        // Alternate flush kinds so that empty stored blocks and block
        // boundaries at odd bit positions both occur.
        const int flush = last ? Z_FINISH : (++flushes % 2 ? Z_SYNC_FLUSH : Z_FULL_FLUSH);
        const int rc = deflate(&z, flush);
        if (last) {
            EXPECT_EQ(rc, Z_STREAM_END);
            break;
        }
        EXPECT_EQ(rc, Z_OK);
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// zlib's own reading of a stream (it ignores bytes after the trailer).
bool zlib_uncompress(const Bytes& in, Bytes& out) {
    // All input is given at once and output drains through a 64 KiB buffer. Any return other than
    // Z_OK stops the loop, including Z_BUF_ERROR when input runs out early, and only Z_STREAM_END
    // counts as success.
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    out.clear();
    Bytes chunk(1 << 16);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    int rc;
    do {
        z.next_out = chunk.data();
        z.avail_out = static_cast<uInt>(chunk.size());
        rc = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
    } while (rc == Z_OK);
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

std::uint32_t adler(const Bytes& data) {
    // adler32 with no data gives the starting value, which is then updated over data.
    return static_cast<std::uint32_t>(adler32(adler32(0, nullptr, 0), data.data(),
                                              static_cast<uInt>(data.size())));
}

// Packs bits least significant first into bytes. used wraps to 0 after 8 bits, so the next bit
// opens a new byte.
struct BitWriter {
    Bytes bytes;
    unsigned used = 0;  // bits used in the last byte

    void bit(unsigned b) {
        if (used == 0) bytes.push_back(0);
        bytes.back() |= static_cast<std::uint8_t>((b & 1) << used);
        used = (used + 1) % 8;
    }
    // Header fields and extra bits: least significant bit first.
    void put(std::uint32_t value, unsigned n) {
        for (unsigned i = 0; i < n; ++i) bit(value >> i);
    }
    // Huffman codes: most significant bit first.
    void code(std::uint32_t value, unsigned n) {
        for (unsigned i = n; i-- > 0;) bit(value >> i);
    }
    void raw(std::initializer_list<std::uint8_t> b) {
        // Resetting used leaves the unfilled high bits of the current byte zero, as the padding
        // before stored data. The next bit() then starts a byte after the raw ones.
        used = 0;
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
};

// Canonical codes for a list of code lengths (RFC 1951, 3.2.2).
std::vector<std::uint32_t> canonical(const std::vector<std::uint8_t>& lengths) {
    std::uint32_t count[16] = {}, next[16] = {};
    for (auto l : lengths) ++count[l];
    // Clearing count[0] keeps unused symbols from shifting codes. Example: three symbols of length
    // 2 and none shorter get codes 0, 1 and 2 in symbol order.
    count[0] = 0;
    std::uint32_t code = 0;
    for (int n = 1; n < 16; ++n) {
        code = (code + count[n - 1]) << 1;
        next[n] = code;
    }
    std::vector<std::uint32_t> codes(lengths.size());
    for (std::size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s]) codes[s] = next[lengths[s]]++;
    return codes;
}

// Fixed-code writers.
void fixed_literal(BitWriter& w, unsigned sym) {
    // RFC 1951 fixed ranges: 0–143 as 8 bits from 0x30, 144–255 as 9 bits from 0x190, 256–279 as 7
    // bits from 0, and 280–287 as 8 bits from 0xC0.
    if (sym < 144) w.code(0x30 + sym, 8);
    else if (sym < 256) w.code(0x190 + sym - 144, 9);
    else if (sym < 280) w.code(sym - 256, 7);
    else w.code(0xC0 + sym - 280, 8);
}

// A dynamic block header whose code-length code gives each of the 19
// symbols 5 bits, followed by the code-length symbols given (with extra bits).
struct ClSymbol {
    unsigned symbol;
    std::uint32_t extra = 0;
    unsigned extra_bits = 0;
};
void dynamic_header(BitWriter& w, bool final_block, unsigned hlit, unsigned hdist,
                    const std::vector<ClSymbol>& symbols) {
    // HCLEN 15 sends all 19 code-length lengths; because all are 5, the permuted send order does
    // not matter. For a header that decodes, the symbols must expand to hlit+257 plus hdist+1
    // lengths.
    w.put(final_block, 1);
    w.put(2, 2);
    w.put(hlit, 5);
    w.put(hdist, 5);
    w.put(15, 4);
    for (int i = 0; i < 19; ++i) w.put(5, 3);
    // All 19 lengths are 5, so symbol s has code s.
    for (const auto& s : symbols) {
        w.code(s.symbol, 5);
        w.put(s.extra, s.extra_bits);
    }
}
std::vector<ClSymbol> plain_lengths(const std::vector<std::uint8_t>& lengths) {
    std::vector<ClSymbol> out;
    // Each length becomes its own code-length symbol with no extra bits, so every length must be
    // 0–15.
    for (auto l : lengths) out.push_back({l});
    return out;
}

Bytes wrap(const Bytes& deflate, std::uint32_t checksum) {
    // 0x78 0x9C passes the container checks (method 8, a multiple of 31, no dictionary). The
    // checksum is appended big-endian. Fault cases pass 0 because they fail before the checksum is
    // read.
    Bytes out = {0x78, 0x9C};
    out.insert(out.end(), deflate.begin(), deflate.end());
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(checksum >> shift));
    return out;
}
Bytes wrap_for(const Bytes& deflate, const Bytes& expected) { return wrap(deflate, adler(expected)); }

const InflateError kEnd{InflateErrorKind::UnexpectedEnd, {}};
const InflateError kTooLarge{InflateErrorKind::OutputTooLarge, {}};
const InflateError kBadHeader{InflateErrorKind::BadZlibHeader, {}};
InflateError invalid(std::string_view m) { return {InflateErrorKind::Invalid, m}; }

std::string describe(const InflateResult& r) {
    // Success and failure map to one string, so ASSERT_EQ prints both sides readably.
    return r.ok() ? "ok, " + std::to_string(r->size()) + " bytes" : inflate_error_debug(r.error());
}
std::string describe(const reference::Outcome& o) {
    return o.error ? inflate_error_debug(*o.error) : "ok, " + std::to_string(o.bytes.size()) + " bytes";
}

// The fast decoder and the plain one agree on output and on failure.
void expect_same_as_reference(const Bytes& in, std::size_t limit, const std::string& what,
                              std::map<std::string, int>* outcomes = nullptr) {
    const auto fast = zlib_decompress(in, limit);
    const auto plain = reference::zlib_decompress(in, limit);
    // The description compares size on success and kind plus message on failure. The full bytes or
    // error are compared after it.
    ASSERT_EQ(describe(fast), describe(plain)) << what;
    // Tallies each outcome by its debug form, for the variety check of the damage test.
    if (outcomes) ++(*outcomes)[fast.ok() ? "ok" : inflate_error_debug(fast.error())];
    if (fast.ok()) {
        ASSERT_TRUE(*fast == plain.bytes) << what;
    } else {
        ASSERT_EQ(fast.error(), *plain.error) << what;
    }
}

// ---------------------------------------------------------------------------
// Agreement with zlib.

Bytes sample(std::mt19937_64& rng, std::size_t size, int kind) {
    Bytes data(size);
    std::uniform_int_distribution<int> byte(0, 255);
    static const char* words[] = {"BT ", "ET\n", "/F1 ", "12 Tf ", "0 0 1 rg ", "(Balance) Tj ",
                                  "1,234.56 ", "Opening ", "q ", "Q\n", "re f\n", "cm "};
    switch (kind) {
        case 0:  // incompressible
            for (auto& b : data) b = static_cast<std::uint8_t>(byte(rng));
            break;
        case 1: {  // text from a small vocabulary, like content streams
            std::size_t i = 0;
            while (i < size) {
                const char* w = words[rng() % std::size(words)];
                for (; *w && i < size; ++w) data[i++] = static_cast<std::uint8_t>(*w);
            }
            break;
        }
        case 2:  // long runs
            for (std::size_t i = 0; i < size;) {
                const auto v = static_cast<std::uint8_t>(byte(rng) & 3);
                for (std::size_t n = 1 + rng() % 600; n-- && i < size;) data[i++] = v;
            }
            break;
        case 3:  // skewed alphabet: long Huffman codes
            for (auto& b : data) {
                const auto r = rng();
                // countr_zero of a random word, capped at 40 by the forced bit, falls off
                // geometrically. Times 6 plus the top four bits keeps the result at most 40*6+15 =
                // 255 while some byte values are far commoner than others.
                b = static_cast<std::uint8_t>(std::countr_zero(r | (std::uint64_t{1} << 40)) * 6 +
                                              (r >> 60));
            }
            break;
        default:  // structured binary with far repeats
            for (std::size_t i = 0; i < size; ++i) {
                // After the first 4000 bytes, three times in four a byte is copied from 1 to 4000
                // back; otherwise a fresh random byte is used.
                data[i] = i >= 4000 && rng() % 4 ? data[i - 1 - rng() % 4000] : static_cast<std::uint8_t>(byte(rng));
            }
            break;
    }
    return data;
}

TEST(InflateAgainstZlib, RandomInputsAcrossLevelsStrategiesAndWindows) {
    std::mt19937_64 rng(20261213);
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    int cases = 0;
    // The rounds vary the data kind, size, level 0–9, strategy, window 9–15, memory level 1–9 and
    // flush spacing. Every 40th round is 100 000 to 400 000 bytes and every 97th is empty; round 0
    // is both and ends empty.
    for (int round = 0; round < 1200; ++round) {
        const int kind = round % 5;
        std::size_t size = rng() % 3000;
        if (round % 40 == 0) size = 100000 + rng() % 300000;
        if (round % 97 == 0) size = 0;
        const Bytes data = sample(rng, size, kind);
        const int level = static_cast<int>(rng() % 10);
        const int strategy = strategies[rng() % 5];
        const int window = 9 + static_cast<int>(rng() % 7);
        const int mem = 1 + static_cast<int>(rng() % 9);
        const std::size_t flush = rng() % 3 == 0 ? 1 + rng() % 2000 : 0;
        const Bytes z = zlib_compress(data, level, window, mem, strategy, flush);
        const auto out = zlib_decompress(z, kMaxStreamBytes);
        ASSERT_TRUE(out.ok()) << describe(out) << " round " << round;
        ASSERT_TRUE(*out == data) << "round " << round;
        // Only inputs under 5000 bytes also go through the reference.
        if (size < 5000) expect_same_as_reference(z, kMaxStreamBytes, "round " + std::to_string(round));
        ++cases;
    }
    // Every level with every strategy on the same texts.
    for (int kind = 0; kind < 5; ++kind) {
        const Bytes data = sample(rng, 70000, kind);
        for (int level = 0; level <= 9; ++level) {
            for (int strategy : strategies) {
                const Bytes z = zlib_compress(data, level, 15, 8, strategy);
                const auto out = zlib_decompress(z, kMaxStreamBytes);
                ASSERT_TRUE(out.ok() && *out == data) << describe(out);
                ++cases;
            }
        }
    }
    // 1200 rounds plus 5 kinds × 10 levels × 5 strategies makes 1450 cases.
    EXPECT_GT(cases, 1400);
}

// The output buffer is sized from the rate of the data read so far; data
// whose rate changes sharply part way (noise, then a long run, then noise)
// still inflates whole, also at a limit it just fits.
TEST(InflateAgainstZlib, RateChangesMidStream) {
    std::mt19937_64 rng(7);
    // Runs of 0, 64 KiB and 9 MiB zeros sit between two 64 KiB stretches of noise.
    for (const std::size_t run : {std::size_t{0}, std::size_t{1} << 16, std::size_t{9} << 20}) {
        Bytes data(65536);
        for (auto& b : data) b = static_cast<std::uint8_t>(rng());
        data.insert(data.end(), run, 0);
        for (int i = 0; i < 65536; ++i) data.push_back(static_cast<std::uint8_t>(rng()));
        for (const int level : {1, 9}) {
            const Bytes z = zlib_compress(data, level);
            const auto out = zlib_decompress(z, kMaxStreamBytes);
            ASSERT_TRUE(out.ok()) << describe(out) << " run " << run;
            EXPECT_TRUE(*out == data) << "run " << run;
            // A limit equal to the output size must pass, and one byte less must fail.
            const auto exact = zlib_decompress(z, data.size());
            ASSERT_TRUE(exact.ok()) << describe(exact) << " run " << run;
            EXPECT_FALSE(zlib_decompress(z, data.size() - 1).ok()) << "run " << run;
        }
    }
}

std::vector<std::filesystem::path> real_streams() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(BRINVEL_FIXTURES "/inflate")) {
        if (entry.path().extension() == ".zlib") files.push_back(entry.path());
    }
    // Sorting fixes the order of the files, so the damage test draws the same seeds on every run.
    std::sort(files.begin(), files.end());
    return files;
}

Bytes read_file(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// Stream data cut from real producers' PDFs; most keep the line end before
// endstream, so the checksum is not in their last four bytes.
TEST(InflateAgainstZlib, RealPdfStreams) {
    const auto files = real_streams();
    // At least ten fixtures must be present, so an empty directory cannot pass quietly.
    ASSERT_GE(files.size(), 10u);
    for (const auto& file : files) {
        const Bytes in = read_file(file);
        Bytes expected;
        // zlib's output is the expected value; zlib ignores bytes after the trailer.
        ASSERT_TRUE(zlib_uncompress(in, expected)) << file;
        const auto out = zlib_decompress(in, kMaxStreamBytes);
        ASSERT_TRUE(out.ok()) << file << ": " << describe(out);
        EXPECT_TRUE(*out == expected) << file;
        expect_same_as_reference(in, kMaxStreamBytes, file.string());
    }
}

// Damaged streams: whatever the damage, the fast decoder fails (or not)
// exactly as the plain one does.
TEST(InflateAgainstReference, DamagedStreamsFailTheSameWay) {
    std::mt19937_64 rng(7);
    std::vector<Bytes> seeds;
    // The seeds are the real streams plus, for each data kind, levels 0, 1, 6 and 9, a fixed-code
    // stream and a Huffman-only stream.
    for (const auto& file : real_streams()) seeds.push_back(read_file(file));
    for (int kind = 0; kind < 5; ++kind) {
        for (int level : {0, 1, 6, 9}) {
            seeds.push_back(zlib_compress(sample(rng, 1 + rng() % 3000, kind), level));
        }
        seeds.push_back(zlib_compress(sample(rng, 1 + rng() % 3000, kind), 6, 15, 8, Z_FIXED));
        seeds.push_back(zlib_compress(sample(rng, 1 + rng() % 3000, kind), 6, 15, 8, Z_HUFFMAN_ONLY));
    }
    int cases = 0;
    std::map<std::string, int> outcomes;
    for (int round = 0; round < 12000; ++round) {
        Bytes in = seeds[rng() % seeds.size()];
        switch (rng() % 4) {
            case 0:  // flip a few bits
                for (int n = 1 + static_cast<int>(rng() % 3); n--;) in[rng() % in.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
                break;
            case 1:  // cut short
                // May cut the input to nothing, which reaches the header size check.
                in.resize(rng() % in.size());
                break;
            case 2:  // overwrite a byte in the first few (block headers, code lengths)
                in[2 + rng() % std::min<std::size_t>(in.size() - 2, 40)] = static_cast<std::uint8_t>(rng());
                break;
            default:  // random DEFLATE data behind a good header
                for (std::size_t i = 2; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(rng());
                break;
        }
        // One round in four uses a limit below 20000, so OutputTooLarge occurs too.
        const std::size_t limit = rng() % 4 == 0 ? rng() % 20000 : kMaxStreamBytes;
        expect_same_as_reference(in, limit, "round " + std::to_string(round), &outcomes);
        // Stops at the first fatal mismatch from the helper instead of running the remaining
        // rounds.
        if (HasFatalFailure()) return;
        ++cases;
    }
    EXPECT_EQ(cases, 12000);
    // The damage reaches most of the failures, not just one or two.
    std::string seen;
    for (const auto& [outcome, count] : outcomes) seen += outcome + " x" + std::to_string(count) + "\n";
    // At least 12 distinct outcomes must have turned up.
    EXPECT_GE(outcomes.size(), 12u) << seen;
}

// ---------------------------------------------------------------------------
// The container.

TEST(InflateContainer, HeaderChecks) {
    const Bytes abc = {'a', 'b', 'c'};
    Bytes good = zlib_compress(abc, 6);
    struct Case {
        const char* what;
        Bytes in;
        bool ok;
    } cases[] = {
        {"empty", {}, false},
        {"five bytes", {0x78, 0x9C, 0x03, 0x00, 0x00}, false},
        {"method 7", {0x77, 0x9C - 0x9C + 0x00, 3, 0, 0, 0, 0, 1}, false},
        {"not a multiple of 31", {0x78, 0x9D, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}, false},
        {"preset dictionary", {0x78, 0xBB, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}, false},
    };
    // Make the method-7 case pass the multiple-of-31 check so only the method fails.
    cases[2].in[1] = static_cast<std::uint8_t>(31 - (0x77 * 256) % 31);
    // 0x77*256 = 30464 leaves 22 modulo 31, so the second byte is 9 and the dictionary bit stays
    // clear.
    ASSERT_EQ((0x77 * 256 + cases[2].in[1]) % 31, 0);
    // 0xBB has the dictionary bit 0x20 set and the pair is a multiple of 31, so only the
    // dictionary bit is refused.
    ASSERT_EQ((0x78 * 256 + 0xBB) % 31, 0);
    for (const auto& c : cases) {
        const auto r = zlib_decompress(c.in, kMaxStreamBytes);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error(), kBadHeader) << c.what;
    }
    // A window-size nibble above 7 is not refused.
    Bytes big_window = good;
    big_window[0] = 0x88;
    // 0x88*256 = 34816 leaves 3 modulo 31, giving 28, which also keeps the dictionary bit clear.
    big_window[1] = static_cast<std::uint8_t>((31 - (0x88 * 256) % 31) % 31);
    const auto r = zlib_decompress(big_window, kMaxStreamBytes);
    ASSERT_TRUE(r.ok()) << describe(r);
    EXPECT_EQ(*r, abc);
}

TEST(InflateContainer, SixBytesIsUnexpectedEnd) {
    // Six bytes pass the header check; with no DEFLATE data between header and trailer, the reader
    // is empty and the result is UnexpectedEnd, not a header failure.
    const auto r = zlib_decompress(Bytes{0x78, 0x9C, 0, 0, 0, 1}, kMaxStreamBytes);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), kEnd);
}

TEST(InflateContainer, ChecksumPlaces) {
    const Bytes text = {'h', 'e', 'l', 'l', 'o', ' ', 'h', 'e', 'l', 'l', 'o'};
    const Bytes z = zlib_compress(text, 9);
    const Bytes deflate(z.begin() + 2, z.end() - 4);
    const std::uint32_t sum = adler(text);
    auto be = [](std::uint32_t v) {
        return Bytes{static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                     static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    };
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const Bytes head = {0x78, 0xDA};
    struct Case {
        const char* what;
        Bytes in;
        bool ok;
    } cases[] = {
        {"plain", z, true},
        {"line end after the trailer", join({z, {'\r', '\n'}}), true},
        {"one line end", join({z, {'\n'}}), true},
        {"junk between final block and trailer", join({head, deflate, {1, 2, 3, 4, 5}, be(sum)}), true},
        {"trailer changed", join({head, deflate, be(sum ^ 0x100)}), false},
        {"wrong after block and at end", join({head, deflate, be(sum + 1), {'\n'}}), false},
        {"wrong right after block, right at end", join({head, deflate, be(sum + 1), be(sum)}), true},
    };
    // A wrong trailer followed by one line end matches in neither place: the four bytes after the
    // block are wrong, and the last four are shifted by the line end.
    for (const auto& c : cases) {
        const auto r = zlib_decompress(c.in, kMaxStreamBytes);
        if (c.ok) {
            ASSERT_TRUE(r.ok()) << c.what << ": " << describe(r);
            EXPECT_EQ(*r, text) << c.what;
        } else {
            ASSERT_FALSE(r.ok()) << c.what;
            EXPECT_EQ(r.error(), invalid(msg::kChecksumMismatch)) << c.what;
        }
        expect_same_as_reference(c.in, kMaxStreamBytes, c.what);
    }
    // An empty output has Adler-32 1.
    const Bytes empty = {0x78, 0x01, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01};
    const auto r = zlib_decompress(empty, kMaxStreamBytes);
    ASSERT_TRUE(r.ok()) << describe(r);
    EXPECT_TRUE(r->empty());
}

// ---------------------------------------------------------------------------
// Faults inside the DEFLATE data, each with its exact failure.

struct FaultCase {
    const char* what;
    Bytes in;
    // With no expected error, the stream must inflate.
    std::optional<InflateError> expected;  // none: the stream inflates
    std::size_t limit = kMaxStreamBytes;
};

std::vector<FaultCase> fault_cases() {
    std::vector<FaultCase> cases;
    {
        BitWriter w;
        w.put(1, 1);
        w.put(0, 2);
        w.raw({0x05, 0x00, 0xFA, 0xFE, 'a'});
        // LEN 5 needs NLEN 0xFFFA; the 0xFEFA sent here differs in one bit.
        cases.push_back({"stored NLEN not the complement", wrap(w.bytes, 0), invalid(msg::kStoredLength)});
    }
    {
        BitWriter w;
        w.put(1, 1);
        w.put(0, 2);
        w.raw({0x05, 0x00, 0xFA, 0xFF, 'a', 'b'});
        // NLEN matches, but only 2 of the 5 data bytes follow. The four trailer bytes are not
        // given to the reader, so decoding ends early.
        cases.push_back({"stored block cut short", wrap(w.bytes, 0), kEnd});
    }
    {
        BitWriter w;
        w.put(1, 1);
        w.put(0, 2);
        w.raw({0x05, 0x00});
        // Only LEN is present; NLEN is missing.
        cases.push_back({"stored header cut short", wrap(w.bytes, 0), kEnd});
    }
    {
        BitWriter w;
        w.put(1, 1);
        w.put(3, 2);
        w.put(0, 13);
        cases.push_back({"reserved block type", wrap(w.bytes, 0), invalid(msg::kReservedBlockType)});
    }
    {
        BitWriter w;
        w.put(1, 1);
        w.put(1, 2);
        fixed_literal(w, 'a');
        // After 'a' the block has no more bits, so the check after each symbol fails.
        cases.push_back({"ends right after a literal", wrap(w.bytes, 0), kEnd});
    }
    for (unsigned sym : {286u, 287u}) {
        BitWriter w;
        w.put(1, 1);
        w.put(1, 2);
        fixed_literal(w, sym);
        // 286 and 287 have fixed codes but no length meaning. The padding keeps input present, so
        // the range check is what fails.
        w.put(0, 16);
        cases.push_back({"fixed literal/length 286/287", wrap(w.bytes, 0), invalid(msg::kLiteralOutOfRange)});
    }
    for (unsigned dist : {30u, 31u}) {
        BitWriter w;
        w.put(1, 1);
        w.put(1, 2);
        fixed_literal(w, 'a');
        fixed_literal(w, 257);
        // Fixed distances are 30 five-bit codes, so 5-bit patterns 30 and 31 match nothing and
        // decode keeps reading.
        w.code(dist, 5);
        w.put(0, 10);  // enough zero bits for the walk to reach 15
        cases.push_back({"fixed distance 30/31, 15 bits", wrap(w.bytes, 0), invalid(msg::kCodeTooLong)});
        BitWriter s;
        s.put(1, 1);
        s.put(1, 2);
        fixed_literal(s, 'a');
        fixed_literal(s, 257);
        s.code(dist, 5);  // the input ends before 15 bits
        cases.push_back({"fixed distance 30/31, input ends", wrap(s.bytes, 0), kEnd});
    }
    {
        BitWriter w;
        w.put(1, 1);
        w.put(1, 2);
        fixed_literal(w, 257);
        w.code(0, 5);
        w.put(0, 8);
        // Symbol 257 is length 3 and distance code 0 is distance 1, but nothing has been written
        // yet.
        cases.push_back({"distance before output start", wrap(w.bytes, 0), invalid(msg::kBackReference)});
    }
    {
        BitWriter w;
        w.put(1, 1);
        w.put(1, 2);
        fixed_literal(w, 'a');
        fixed_literal(w, 'b');
        fixed_literal(w, 257);
        w.code(2, 5);  // distance 3 with two bytes written
        w.put(0, 8);
        cases.push_back({"distance one past output start", wrap(w.bytes, 0), invalid(msg::kBackReference)});
    }
    {
        // Dynamic: HDIST = 31, data uses distance symbol 30.
        std::vector<std::uint8_t> lit(257, 0), dist(32, 0);
        // HLIT 1 gives 258 literal/length lengths, so lit gains entry 257. 'a', 256 and 257 get
        // 2-bit codes and distances 0 and 30 get 1-bit codes, so symbol 30 decodes and reaches the
        // range check.
        lit['a'] = 2;
        lit[256] = 2;
        lit.push_back(2);  // symbol 257
        dist[30] = 1;
        dist[0] = 1;
        BitWriter w;
        dynamic_header(w, true, 1, 31, [&] {
            auto all = lit;
            all.insert(all.end(), dist.begin(), dist.end());
            return plain_lengths(all);
        }());
        const auto lc = canonical(lit), dc = canonical(dist);
        w.code(lc['a'], 2);
        w.code(lc[257], 2);
        w.code(dc[30], 1);
        w.put(0, 16);
        cases.push_back({"dynamic distance symbol 30", wrap(w.bytes, 0), invalid(msg::kDistanceOutOfRange)});
    }
    {
        // Dynamic: HLIT = 31 and a code for symbol 287.
        std::vector<std::uint8_t> lit(288, 0), dist(1, 1);
        // HLIT 31 gives 288 lengths. 'a' and 287 get 1-bit codes, and the single distance length
        // follows them.
        lit['a'] = 1;
        lit[287] = 1;
        auto all = lit;
        all.push_back(1);
        BitWriter w;
        dynamic_header(w, true, 31, 0, plain_lengths(all));
        const auto lc = canonical(lit);
        w.code(lc['a'], 1);
        w.code(lc[287], 1);
        w.put(0, 16);
        cases.push_back({"dynamic literal/length 287", wrap(w.bytes, 0), invalid(msg::kLiteralOutOfRange)});
    }
    for (bool room : {true, false}) {
        // Dynamic: every distance length 0; literals decode, a length does not.
        std::vector<std::uint8_t> lit(258, 0);
        lit['a'] = 2;
        lit[256] = 2;
        lit[257] = 2;
        auto all = lit;
        all.push_back(0);
        BitWriter w;
        dynamic_header(w, true, 1, 0, plain_lengths(all));
        const auto lc = canonical(lit);
        w.code(lc['a'], 2);
        w.code(lc[257], 2);
        // With 24 padding bits the empty distance walk reaches 15 bits; without them the input
        // runs out first.
        if (room) w.put(0, 24);
        cases.push_back({"no distance codes", wrap(w.bytes, 0),
                         room ? invalid(msg::kCodeTooLong) : kEnd});
    }
    for (bool small_limit : {false, true}) {
        // Dynamic: symbol 256 has no code, so the block never ends.
        std::vector<std::uint8_t> lit(257, 0);
        lit['a'] = 1;
        auto all = lit;
        all.push_back(1);
        BitWriter w;
        dynamic_header(w, true, 0, 0, plain_lengths(all));
        // Forty 0 bits, each the one-bit code for 'a'. A limit of 10 fails at the 11th literal;
        // otherwise the input runs out.
        for (int i = 0; i < 40; ++i) w.code(0, 1);
        cases.push_back({"no end-of-block code", wrap(w.bytes, 0), small_limit ? kTooLarge : kEnd,
                         small_limit ? std::size_t{10} : kMaxStreamBytes});
    }
    {
        // Code-length symbol 16 first, with no bits after it.
        BitWriter w;
        // Symbol 16 at position 0 fails before its extra bits are read, so none are written.
        dynamic_header(w, true, 0, 0, {{16}});
        cases.push_back({"repeat first, nothing after", wrap(w.bytes, 0), invalid(msg::kRepeatNoPrevious)});
    }
    {
        // A 16 repeat that runs past the 259 lengths.
        std::vector<ClSymbol> s(257, ClSymbol{8});
        // Extra value 0 means three copies of the previous length.
        s.push_back({16, 0, 2});
        BitWriter w;
        dynamic_header(w, true, 0, 1, s);  // 257 + 2 = 259 lengths; 257 + 3 > 259
        cases.push_back({"length repeat past the end", wrap(w.bytes, 0), invalid(msg::kLengthRepeatOverflow)});
    }
    {
        // A repeat may cross from literal/length into distance lengths.
        std::vector<ClSymbol> s(256, ClSymbol{9});
        s.push_back({16, 0, 2});  // lengths 256..258 = 9: symbols 256, 257 and distance 0
        BitWriter w;
        dynamic_header(w, true, 1, 0, s);
        // With every literal/length symbol at length 9, canonical codes equal symbol values. The
        // single distance symbol of length 9 has code 0.
        std::vector<std::uint8_t> lit(258, 9);
        const auto lc = canonical(lit);
        w.code(lc['x'], 9);
        w.code(lc[257], 9);  // length 3 at distance 1
        w.code(0, 9);
        w.code(lc[256], 9);
        // The expected output is 'x' followed by three copies of it.
        cases.push_back({"repeat across into distances", wrap_for(w.bytes, {'x', 'x', 'x', 'x'}),
                         std::nullopt});
    }
    for (unsigned zero : {17u, 18u}) {
        std::vector<ClSymbol> s(250, ClSymbol{8});
        s.push_back(zero == 17 ? ClSymbol{17, 7, 3} : ClSymbol{18, 0, 7});  // 10 or 11 zeros, 9 fit
        BitWriter w;
        dynamic_header(w, true, 1, 0, s);  // 258 + 1 = 259 lengths
        cases.push_back({"zero run past the end", wrap(w.bytes, 0), invalid(msg::kZeroRepeatOverflow)});
    }
    {
        BitWriter w;
        w.put(1, 1);
        w.put(2, 2);
        // 3 header bits and 9 more fill two bytes, 16 bits, but reading through HCLEN needs
        // 3+5+5+4 = 17.
        w.put(0, 9);
        cases.push_back({"dynamic header cut short", wrap(w.bytes, 0), kEnd});
    }
    {
        // A code-length code that covers no pattern: the walk gives up after 15 bits.
        BitWriter w;
        w.put(1, 1);
        w.put(2, 2);
        // HLIT, HDIST and HCLEN all 0: 257+1 lengths and four code-length lengths.
        w.put(0, 14);
        w.put(0, 12);  // four code-length lengths, all 0
        w.put(0, 24);
        cases.push_back({"empty code-length code", wrap(w.bytes, 0), invalid(msg::kCodeTooLong)});
    }
    {
        // Blocks continue until the final one; a non-final last block runs out.
        BitWriter w;
        // With BFINAL 0, after end-of-block the loop wants another header and finds no input.
        w.put(0, 1);
        w.put(1, 2);
        fixed_literal(w, 'a');
        fixed_literal(w, 256);
        cases.push_back({"no final block", wrap(w.bytes, 0), kEnd});
    }
    return cases;
}

TEST(InflateFaults, EachFaultGivesItsFailure) {
    for (const auto& c : fault_cases()) {
        // Each case runs at its own limit, and through the reference at the same limit.
        const auto r = zlib_decompress(c.in, c.limit);
        if (!c.expected) {
            EXPECT_TRUE(r.ok()) << c.what << ": " << describe(r);
        } else {
            ASSERT_FALSE(r.ok()) << c.what;
            EXPECT_EQ(r.error(), *c.expected) << c.what << ": got " << describe(r);
        }
        expect_same_as_reference(c.in, c.limit, c.what);
    }
}

TEST(InflateFaults, OverlappingCopyRepeatsTheLastByte) {
    BitWriter w;
    w.put(1, 1);
    w.put(1, 2);
    fixed_literal(w, 'z');
    fixed_literal(w, 285);  // length 258
    w.code(0, 5);           // distance 1
    fixed_literal(w, 256);
    const Bytes expected(259, 'z');
    const auto r = zlib_decompress(wrap_for(w.bytes, expected), kMaxStreamBytes);
    ASSERT_TRUE(r.ok()) << describe(r);
    EXPECT_EQ(*r, expected);
}

// ---------------------------------------------------------------------------
// The output limit.

TEST(InflateLimit, ExactlyTheLimitPassesOneMoreFails) {
    // Literals, a stored block and one back-reference each reach the limit.
    BitWriter lit;
    // Six fixed-code literals, then end-of-block.
    lit.put(1, 1);
    lit.put(1, 2);
    for (char c : std::string("abcdef")) fixed_literal(lit, static_cast<unsigned char>(c));
    fixed_literal(lit, 256);

    BitWriter stored;
    stored.put(1, 1);
    stored.put(0, 2);
    // LEN 6 with NLEN 0xFFF9, its complement.
    stored.raw({6, 0, 0xF9, 0xFF, 'a', 'b', 'c', 'd', 'e', 'f'});

    BitWriter copy;  // "a" then one copy of 5
    copy.put(1, 1);
    copy.put(1, 2);
    fixed_literal(copy, 'a');
    // Symbol 259 is length 5 with no extra bits; distance code 0 is 1.
    fixed_literal(copy, 259);
    copy.code(0, 5);
    fixed_literal(copy, 256);

    const Bytes six = {'a', 'b', 'c', 'd', 'e', 'f'};
    const Bytes six_a(6, 'a');
    for (const auto& [what, deflate, out] :
         {std::tuple{"literals", lit.bytes, six}, std::tuple{"stored", stored.bytes, six},
          std::tuple{"back-reference", copy.bytes, six_a}}) {
        const Bytes in = wrap_for(deflate, out);
        const auto at = zlib_decompress(in, 6);
        ASSERT_TRUE(at.ok()) << what << ": " << describe(at);
        EXPECT_EQ(*at, out) << what;
        // Limit 5: literals fail at the sixth byte, while stored and copy fail on their whole
        // length before writing.
        const auto over = zlib_decompress(in, 5);
        ASSERT_FALSE(over.ok()) << what;
        EXPECT_EQ(over.error(), kTooLarge) << what;
    }
}

// A caller that meters the work of inflating needs it also when the data
// fails: a bomb breaks off at the limit, a broken checksum after all of it.
TEST(InflateLimit, TheBytesWrittenAreToldAlsoOnFailure) {
    const Bytes data(1000, 'x');
    const Bytes z = zlib_compress(data, 9);
    Bytes broken = z;
    // Flipping a trailer bit leaves decoding intact; the checksum fails after all 1000 bytes.
    broken.back() ^= 1;
    Bytes bad_header = z;
    // The header is refused before any output, so produced is 0.
    bad_header[0] = 0x77;
    // The three-argument form reports the bytes produced, also on failure. It starts at 1 so the
    // first check shows it was overwritten.
    std::size_t produced = 1;
    ASSERT_TRUE(zlib_decompress(z, kMaxStreamBytes, produced).ok());
    EXPECT_EQ(produced, data.size());
    EXPECT_FALSE(zlib_decompress(broken, kMaxStreamBytes, produced).ok());
    EXPECT_EQ(produced, data.size());
    // A limit of 999 breaks off after some bytes, never more than 999.
    EXPECT_FALSE(zlib_decompress(z, 999, produced).ok());
    EXPECT_GT(produced, 0u);
    EXPECT_LE(produced, 999u);
    EXPECT_FALSE(zlib_decompress(bad_header, kMaxStreamBytes, produced).ok());
    EXPECT_EQ(produced, 0u);
}

TEST(InflateLimit, SixtyFourMebibytes) {
    // Mixed content so that literals, copies and stored blocks all take part.
    std::mt19937_64 rng(64);
    // One 4096-byte page in every 64 is noise and the rest are zeros; the data fills the limit
    // exactly.
    Bytes data(kMaxStreamBytes);
    for (std::size_t i = 0; i < data.size(); i += 4096) {
        if ((i / 4096) % 64 == 0) {
            for (std::size_t k = i; k < i + 4096; ++k) data[k] = static_cast<std::uint8_t>(rng());
        }
    }
    const Bytes z = zlib_compress(data, 1);
    {
        const auto r = zlib_decompress(z, kMaxStreamBytes);
        ASSERT_TRUE(r.ok()) << describe(r);
        EXPECT_EQ(r->size(), kMaxStreamBytes);
        EXPECT_TRUE(*r == data);
    }
    // One byte over the limit, which must fail.
    data.push_back('!');
    const Bytes z1 = zlib_compress(data, 1);
    const auto r = zlib_decompress(z1, kMaxStreamBytes);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), kTooLarge);
    // Where the excess comes from a copy.
    data.back() = 0;
    const auto c = zlib_decompress(zlib_compress(data, 9), kMaxStreamBytes);
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.error(), kTooLarge);
}

TEST(InflateDebug, DiagnosticForms) {
    // A kind without a message prints its name alone; Invalid prints the message quoted in
    // parentheses.
    EXPECT_EQ(inflate_error_debug(kEnd), "UnexpectedEnd");
    EXPECT_EQ(inflate_error_debug(kTooLarge), "OutputTooLarge");
    EXPECT_EQ(inflate_error_debug(kBadHeader), "BadZlibHeader");
    EXPECT_EQ(inflate_error_debug(invalid(msg::kCodeTooLong)), "Invalid(\"Huffman code too long\")");
}

}  // namespace
}  // namespace brinvel
