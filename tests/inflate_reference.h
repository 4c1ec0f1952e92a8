/*
 * Decodes a zlib stream one bit at a time, as the plain model that the engine's inflater is
 * compared with. zlib_decompress checks the two-byte header and hands the bytes between it and the
 * last four to a Reader, then runs blocks over them. blocks reads each block header and builds
 * Tables with build, for fixed or dynamic codes, and symbols decodes literals and copies through
 * decode until end-of-block. build, decode, symbols and blocks return the first failure as an
 * InflateError and stop there. On any failure the Outcome's bytes are cleared, and the Adler-32
 * check runs only after the final block has decoded.
 */
#pragma once
// A deliberately plain, bit-at-a-time inflater that follows the rules the
// engine's inflater must keep (check order, failure kinds and messages,
// limit). Tests and the fuzzer compare the fast table-driven decoder with it
// byte for byte and failure for failure.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "inflate.h"

namespace brinvel::reference {

// Either the inflated bytes with no error, or an error with bytes left empty by zlib_decompress.
struct Outcome {
    std::vector<std::uint8_t> bytes;
    std::optional<InflateError> error;
};

namespace detail {

// Reads bits least significant first within each byte. pos is the byte being read and bit is the
// next bit index in it (0–7); pos moves on only when bit wraps to 0, so exhausted() means every
// bit has been taken.
struct Reader {
    std::span<const std::uint8_t> data;
    std::size_t pos = 0;
    unsigned bit = 0;

    bool exhausted() const { return pos >= data.size(); }
    // One bit, or nullopt when the input is exhausted.
    std::optional<unsigned> take() {
        if (exhausted()) return std::nullopt;
        unsigned b = (data[pos] >> bit) & 1;
        if (++bit == 8) {
            bit = 0;
            ++pos;
        }
        return b;
    }
    // Packs n bits with the first one read as the least significant, which is how DEFLATE header
    // fields and extra bits are stored. A failure part way leaves the bits already read consumed.
    std::optional<std::uint32_t> bits(unsigned n) {
        std::uint32_t v = 0;
        for (unsigned i = 0; i < n; ++i) {
            auto b = take();
            if (!b) return std::nullopt;
            v |= static_cast<std::uint32_t>(*b) << i;
        }
        return v;
    }
};

// symbols lists every symbol with a nonzero length, sorted by length and then by symbol value,
// which is canonical code order. counts[len] is the number of codes of each length; counts[0] is
// kept at 0.
struct Table {
    std::vector<std::uint16_t> symbols;
    std::uint16_t counts[16] = {};
};

inline InflateError invalid(std::string_view m) { return {InflateErrorKind::Invalid, m}; }
inline InflateError end() { return {InflateErrorKind::UnexpectedEnd, {}}; }
inline InflateError too_large() { return {InflateErrorKind::OutputTooLarge, {}}; }

// Fills t from per-symbol lengths, where 0 means no code. Lengths over 15 are refused before
// anything is counted. counts is incremented, not set, so t must be fresh. A set of lengths that
// covers none or only some of the bit patterns is accepted; decode then fails on patterns that
// have no code.
inline std::optional<InflateError> build(const std::vector<std::uint8_t>& lengths, Table& t) {
    for (auto l : lengths)
        if (l > 15) return invalid("code length exceeds 15");
    for (auto l : lengths) ++t.counts[l];
    t.counts[0] = 0;
    std::uint32_t offs[16] = {};
    // offs[len] is the first slot for that length. Example: counts[1]=1 and counts[2]=2 give
    // offs[1]=0 and offs[2]=1, so the one-bit symbol comes first and the two-bit ones follow in
    // symbol order.
    for (unsigned n = 1; n < 15; ++n) offs[n + 1] = offs[n] + t.counts[n];
    std::uint32_t total = 0;
    for (unsigned n = 1; n <= 15; ++n) total += t.counts[n];
    t.symbols.assign(total, 0);
    for (std::size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s] != 0) t.symbols[offs[lengths[s]]++] = static_cast<std::uint16_t>(s);
    return std::nullopt;
}

// Reads one Huffman code most significant bit first, over lengths 1 to 15: code holds the bits so
// far, first is the first canonical code of the current length, and index is the number of shorter
// symbols. Example with lengths A=1, B=2, C=2: bit 1 gives code 1, not below count 1, so index=1,
// first=2 and code=2; bit 0 gives code 2, 2-2<2, at=1, so the symbol is B. Input running out gives
// UnexpectedEnd, and no match within 15 bits gives "code too long".
inline std::optional<InflateError> decode(Reader& r, const Table& t, unsigned& symbol) {
    long code = 0, first = 0, index = 0;
    for (unsigned len = 1; len <= 15; ++len) {
        auto b = r.take();
        if (!b) return end();
        code |= static_cast<long>(*b);
        long count = t.counts[len];
        if (code - first < count) {
            long at = index + code - first;
            if (at < 0 || at >= static_cast<long>(t.symbols.size()))
                return invalid("Huffman symbol out of range");
            symbol = t.symbols[static_cast<std::size_t>(at)];
            return std::nullopt;
        }
        index += count;
        // (first + count) is one past the last code of this length; doubling it gives the first
        // code one bit longer.
        first = (first + count) * 2;
        code *= 2;
    }
    return invalid("Huffman code too long");
}

// Decodes one compressed block up to end-of-block symbol 256. lbase/lext and dbase/dext are the
// RFC 1951 base values and extra-bit counts for length symbols 257–285 and distance symbols 0–29.
inline std::optional<InflateError> symbols(Reader& r, std::vector<std::uint8_t>& out,
                                           std::size_t limit, const Table& lit, const Table& dist) {
    static const unsigned lbase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                     31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const unsigned lext[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static const unsigned dbase[] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                     33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                     1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static const unsigned dext[] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    // Input must be left at the start of the block and after each literal or copy. Only symbol 256
    // may end on the last bit, so a block cut right after a literal fails UnexpectedEnd.
    if (r.exhausted()) return end();
    for (;;) {
        unsigned sym;
        if (auto e = decode(r, lit, sym)) return e;
        if (sym < 256) {
            // The limit is checked before appending, so a literal that would go one byte over
            // fails and leaves the output unchanged.
            if (out.size() >= limit) return too_large();
            out.push_back(static_cast<std::uint8_t>(sym));
        } else if (sym == 256) {
            return std::nullopt;
        } else if (sym >= 286) {
            return invalid("literal/length symbol out of range");
        } else {
            // The checks run in this order: length extra bits, input left, distance code, distance
            // range, distance extra bits, back-reference range, then the limit over the whole
            // copy. The engine must report whichever of these fails first.
            auto le = r.bits(lext[sym - 257]);
            if (!le) return end();
            std::size_t len = lbase[sym - 257] + *le;
            if (r.exhausted()) return end();
            unsigned ds;
            if (auto e = decode(r, dist, ds)) return e;
            if (ds >= 30) return invalid("distance symbol out of range");
            auto de = r.bits(dext[ds]);
            if (!de) return end();
            std::size_t d = dbase[ds] + *de;
            // d counts back from the end of the output, so distance 1 is the last byte written.
            if (d == 0 || d > out.size()) return invalid("back-reference before output start");
            if (out.size() + len > limit) return too_large();
            // The copy goes byte by byte, so a copy longer than its distance re-reads bytes it has
            // just written. One 'z' followed by length 258 at distance 1 yields 259 'z's.
            for (std::size_t i = 0; i < len; ++i) out.push_back(out[out.size() - d]);
        }
        if (r.exhausted()) return end();
    }
}

// Decodes blocks until one with BFINAL set has fully decoded. A non-final block that uses up the
// input fails UnexpectedEnd at the next header.
inline std::optional<InflateError> blocks(Reader& r, std::vector<std::uint8_t>& out,
                                          std::size_t limit) {
    for (;;) {
        if (r.exhausted()) return end();
        auto bfinal = r.bits(1);
        if (!bfinal) return end();
        auto btype = r.bits(2);
        if (!btype) return end();
        if (*btype == 0) {
            // A stored block drops the rest of the current byte, then reads LEN and NLEN
            // little-endian.
            if (r.bit != 0) {
                r.bit = 0;
                ++r.pos;
            }
            // Written this way so the subtraction cannot wrap when fewer than four bytes exist.
            if (r.data.size() < 4 || r.pos > r.data.size() - 4) return end();
            unsigned len = r.data[r.pos] | (r.data[r.pos + 1] << 8);
            unsigned nlen = r.data[r.pos + 2] | (r.data[r.pos + 3] << 8);
            r.pos += 4;
            // The NLEN check comes first, then the limit over all of LEN, then the data. A stored
            // block that is both over the limit and cut short therefore reports OutputTooLarge.
            if ((len ^ nlen) != 0xFFFF) return invalid("stored block length check failed");
            if (out.size() + len > limit) return too_large();
            for (unsigned i = 0; i < len; ++i) {
                if (r.pos >= r.data.size()) return end();
                out.push_back(r.data[r.pos++]);
            }
        } else if (*btype == 1) {
            // Fixed codes: 288 literal/length lengths (8, 9, 7, 8 by range) and 30 distance
            // lengths of 5. Symbols 286/287 get codes that symbols then refuses, and distance
            // patterns 30 and 31 match nothing.
            std::vector<std::uint8_t> l(288), d(30, 5);
            for (unsigned i = 0; i < 288; ++i) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
            Table lt, dt;
            build(l, lt);
            build(d, dt);
            if (auto e = symbols(r, out, limit, lt, dt)) return e;
        } else if (*btype == 2) {
            auto hlit = r.bits(5);
            if (!hlit) return end();
            auto hdist = r.bits(5);
            if (!hdist) return end();
            auto hclen = r.bits(4);
            if (!hclen) return end();
            static const unsigned order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                               11, 4,  12, 3, 13, 2, 14, 1, 15};
            std::vector<std::uint8_t> cl(19, 0);
            // HCLEN+4 code-length lengths arrive in the permuted order; the ones not sent stay 0.
            for (unsigned i = 0; i < *hclen + 4; ++i) {
                auto v = r.bits(3);
                if (!v) return end();
                cl[order[i]] = static_cast<std::uint8_t>(*v);
            }
            Table ct;
            if (auto e = build(cl, ct)) return e;
            // hlit+257 literal/length lengths followed by hdist+1 distance lengths are read as one
            // run, so a repeat may cross from one part into the other.
            std::size_t total = *hlit + 257 + *hdist + 1;
            std::vector<std::uint8_t> lengths(total, 0);
            std::size_t i = 0;
            while (i < total) {
                unsigned s;
                if (auto e = decode(r, ct, s)) return e;
                if (s < 16) {
                    lengths[i++] = static_cast<std::uint8_t>(s);
                } else if (s == 16) {
                    // Refused before its two extra bits are read.
                    if (i == 0) return invalid("repeat with no previous length");
                    auto v = r.bits(2);
                    if (!v) return end();
                    std::size_t n = 3 + *v;
                    // Overflow is checked before anything is written. Example: with 257 of 259
                    // lengths done, a repeat of 3 would reach 260.
                    if (i + n > total) return invalid("length repeat overflows table");
                    for (std::size_t k = 0; k < n; ++k, ++i) lengths[i] = lengths[i - 1];
                } else if (s == 17 || s == 18) {
                    auto v = r.bits(s == 17 ? 3 : 7);
                    if (!v) return end();
                    std::size_t n = (s == 17 ? 3 : 11) + *v;
                    if (i + n > total) return invalid("zero repeat overflows table");
                    for (std::size_t k = 0; k < n; ++k) lengths[i++] = 0;
                } else {
                    return invalid("bad code-length symbol");
                }
            }
            Table lt, dt;
            // The single run is split at hlit+257 into the literal/length and distance length
            // lists.
            std::vector<std::uint8_t> ll(lengths.begin(), lengths.begin() + *hlit + 257);
            std::vector<std::uint8_t> dl(lengths.begin() + *hlit + 257, lengths.end());
            if (auto e = build(ll, lt)) return e;
            if (auto e = build(dl, dt)) return e;
            if (auto e = symbols(r, out, limit, lt, dt)) return e;
        } else {
            return invalid("reserved block type 3");
        }
        if (*bfinal == 1) return std::nullopt;
    }
}

}  // namespace detail

// The header needs at least 6 bytes, compression method 8, the 16-bit header value a multiple of
// 31 and the preset-dictionary bit clear. The window-size nibble is not looked at. Any failure
// gives BadZlibHeader before decoding starts.
inline Outcome zlib_decompress(std::span<const std::uint8_t> in, std::size_t limit) {
    Outcome o;
    if (in.size() < 6 || (in[0] & 0x0F) != 8 || (in[0] * 256u + in[1]) % 31 != 0 ||
        (in[1] & 0x20) != 0) {
        o.error = InflateError{InflateErrorKind::BadZlibHeader, {}};
        return o;
    }
    // The reader sees only the bytes between the header and the last four, so a header plus
    // trailer alone fails UnexpectedEnd.
    detail::Reader r{in.subspan(2, in.size() - 6)};
    if (auto e = detail::blocks(r, o.bytes, limit)) {
        o.bytes.clear();
        o.error = e;
        return o;
    }
    // Adler-32 over the output, both sums modulo 65521; empty output gives 1.
    std::uint32_t a = 1, b = 0;
    for (auto c : o.bytes) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    std::uint32_t sum = (b << 16) | a;
    auto be = [&](std::size_t at) {
        return (std::uint32_t{in[at]} << 24) | (std::uint32_t{in[at + 1]} << 16) |
               (std::uint32_t{in[at + 2]} << 8) | std::uint32_t{in[at + 3]};
    };
    // The first whole byte after the final block, as an index into in. Example: pos 10 with bit 3
    // gives 2+10+1 = 13.
    std::size_t after = 2 + r.pos + (r.bit != 0 ? 1 : 0);
    // The checksum is accepted in the last four bytes or in the four right after the deflate data.
    // This admits line ends after the trailer and junk between the final block and the trailer.
    bool ok = be(in.size() - 4) == sum || (after + 4 <= in.size() && be(after) == sum);
    if (!ok) {
        o.bytes.clear();
        o.error = InflateError{InflateErrorKind::Invalid, "zlib Adler-32 checksum mismatch"};
    }
    return o;
}

}  // namespace brinvel::reference
