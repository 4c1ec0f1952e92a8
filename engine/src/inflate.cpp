#include "inflate.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

namespace brinvel {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr unsigned kMaxCodeBits = 15;
// Codes up to this many bits resolve with one table look-up; longer ones
// (rare in real data) finish with the canonical walk.
constexpr unsigned kLookupBits = 11;
constexpr std::size_t kMaxLitLenSymbols = 288;  // HLIT is 5 bits: 257 + 31
constexpr std::size_t kMaxDistSymbols = 32;     // HDIST is 5 bits: 1 + 31
constexpr std::size_t kCodeLengthSymbols = 19;
// The output still to come is guessed from the rate so far, an eighth more
// and a few pages beyond it.
constexpr double kEstimateMargin = 1.125;
constexpr double kEstimateSlack = 16384;

InflateError unexpected_end() { return {InflateErrorKind::UnexpectedEnd, {}}; }
InflateError output_too_large() { return {InflateErrorKind::OutputTooLarge, {}}; }
InflateError bad_header() { return {InflateErrorKind::BadZlibHeader, {}}; }
InflateError invalid(std::string_view message) { return {InflateErrorKind::Invalid, message}; }

// A canonical Huffman code: `symbols` ordered by code length then value,
// `counts` per length. `lookup` caches the canonical walk's outcome for
// every pattern of the next `lookup_bits` input bits (first input bit in
// bit 0): the symbol in the low 16 bits and its code length above, or 0
// when no code of at most `lookup_bits` bits matches the pattern.
// Only the first `symbol_count` symbols and `1 << lookup_bits` look-up
// entries are ever read, so the arrays are left uninitialised: a dynamic
// block builds three tables, and hostile data can hold a block every few bytes.
struct HuffmanTable {
    std::array<std::uint16_t, kMaxLitLenSymbols> symbols;
    std::uint16_t symbol_count = 0;
    std::array<std::uint16_t, kMaxCodeBits + 1> counts{};
    unsigned lookup_bits = 1;
    std::array<std::uint32_t, std::size_t{1} << kLookupBits> lookup;
};

unsigned reverse_bits(unsigned code, unsigned length) {
    unsigned reversed = 0;
    for (unsigned i = 0; i < length; ++i) {
        reversed = (reversed << 1) | (code & 1);
        code >>= 1;
    }
    return reversed;
}

// Builds the table from one code length per symbol. Incomplete and
// over-subscribed codes are accepted: the look-up entries hold exactly what
// the canonical walk would decode, so both decoders agree on every input.
std::optional<InflateError> build_huffman(std::span<const std::uint8_t> lengths,
                                          HuffmanTable& table) {
    for (std::uint8_t length : lengths) {
        if (length > kMaxCodeBits) return invalid(inflate_message::kCodeLengthTooBig);
    }
    table.counts.fill(0);
    for (std::uint8_t length : lengths) ++table.counts[length];
    table.counts[0] = 0;

    std::array<std::uint16_t, kMaxCodeBits + 2> next{};
    for (unsigned n = 1; n <= kMaxCodeBits; ++n) {
        next[n + 1] = static_cast<std::uint16_t>(next[n] + table.counts[n]);
    }
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
        if (lengths[symbol] != 0) {
            table.symbols[next[lengths[symbol]]++] = static_cast<std::uint16_t>(symbol);
        }
    }
    table.symbol_count = next[kMaxCodeBits + 1];

    unsigned max_length = 0;
    for (unsigned n = 1; n <= kMaxCodeBits; ++n) {
        if (table.counts[n] != 0) max_length = n;
    }
    table.lookup_bits = std::clamp(max_length, 1u, kLookupBits);
    const std::size_t size = std::size_t{1} << table.lookup_bits;
    std::fill_n(table.lookup.begin(), size, 0u);

    // The canonical codes of length n are first .. first + count - 1, read
    // most significant bit first; an over-subscribed length takes every
    // pattern that reaches it, so nothing longer is ever decoded.
    std::uint32_t first = 0;
    std::uint32_t index = 0;
    for (unsigned length = 1; length <= table.lookup_bits; ++length) {
        const std::uint32_t count = table.counts[length];
        const std::uint32_t end = std::min<std::uint32_t>(first + count, 1u << length);
        for (std::uint32_t code = first; code < end; ++code) {
            const std::uint32_t entry = table.symbols[index + code - first] | (length << 16);
            for (std::size_t k = reverse_bits(code, length); k < size; k += std::size_t{1} << length) {
                table.lookup[k] = entry;
            }
        }
        if (first + count >= (1u << length)) break;
        index += count;
        first = (first + count) << 1;
    }
    return std::nullopt;
}

// The position in the DEFLATE input. Bits are taken least significant first;
// `buffer` holds `count` unread bits, and whole bytes before `next` have been
// moved into it. Bits of `buffer` above `count` are zero or the input bits
// that follow, so loading those bytes again (OR) leaves them unchanged.
// The reader is exhausted when `count` is 0 and `next` is at the end.
struct BitReader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t next = 0;
    std::uint64_t buffer = 0;
    unsigned count = 0;

    // Afterwards at least 56 bits are buffered, or all the input is.
    void refill() {
        if (size - next >= 8) {
            std::uint64_t word = 0;
            for (unsigned i = 0; i < 8; ++i) word |= std::uint64_t{data[next + i]} << (8 * i);
            buffer |= word << count;
            next += (63 - count) >> 3;
            count |= 56;
        } else {
            while (count < 56 && next < size) {
                buffer |= std::uint64_t{data[next++]} << count;
                count += 8;
            }
        }
    }

    void consume(unsigned n) {
        buffer >>= n;
        count -= n;
    }

    // Reads n <= 32 bits, first bit in bit 0.
    bool read(unsigned n, std::uint32_t& value) {
        refill();
        if (n > count) return false;
        value = static_cast<std::uint32_t>(buffer & ((std::uint64_t{1} << n) - 1));
        consume(n);
        return true;
    }

    // The number of input bits consumed so far.
    std::uint64_t position() const { return std::uint64_t{next} * 8 - count; }

    // Drops the bits up to the next byte boundary.
    void align() { consume(count % 8); }
};

// The canonical walk, one bit at a time, for codes the look-up does not
// settle. Needs the reader refilled.
bool walk_symbol(BitReader& in, const HuffmanTable& table, std::uint32_t& symbol,
                 std::optional<InflateError>& error) {
    std::int32_t code = 0;
    std::int32_t first = 0;
    std::int32_t index = 0;
    for (unsigned length = 1; length <= kMaxCodeBits; ++length) {
        if (length > in.count) {
            error = unexpected_end();
            return false;
        }
        code |= static_cast<std::int32_t>((in.buffer >> (length - 1)) & 1);
        const std::int32_t count = table.counts[length];
        if (code - first < count) {
            const std::int32_t position = index + code - first;
            if (position < 0 || position >= table.symbol_count) {
                error = invalid(inflate_message::kSymbolOutOfRange);
                return false;
            }
            symbol = table.symbols[static_cast<std::size_t>(position)];
            in.consume(length);
            return true;
        }
        index += count;
        first = (first + count) * 2;
        code *= 2;
    }
    error = invalid(inflate_message::kCodeTooLong);
    return false;
}

// Decodes one symbol. Needs the reader refilled.
inline bool decode_symbol(BitReader& in, const HuffmanTable& table, std::uint32_t& symbol,
                          std::optional<InflateError>& error) {
    const std::uint32_t entry =
        table.lookup[in.buffer & ((std::uint64_t{1} << table.lookup_bits) - 1)];
    const unsigned length = entry >> 16;
    if (length == 0) return walk_symbol(in, table, symbol, error);
    if (length > in.count) {
        error = unexpected_end();
        return false;
    }
    symbol = entry & 0xFFFF;
    in.consume(length);
    return true;
}

constexpr std::array<std::uint16_t, 29> kLengthBase = {
    3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
    35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> kDistBase = {
    1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> kDistExtra = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The output: `bytes` is allocated ahead of `length`, the bytes written.
struct Output {
    Bytes bytes;
    std::size_t length = 0;
    std::size_t limit;
    std::size_t input_size = 0;  // of the compressed data
    // Output and input at the last regrowth.
    std::size_t length_then = 0;
    std::size_t consumed_then = 0;

    // Makes room for `more` bytes; the caller has checked length + more <= limit.
    // Regrowing costs a copy and the zeroing of the new room, so the output
    // per input byte, carried over the input not yet read (`consumed` of
    // input_size), sizes the new buffer when that is less than doubling, and
    // when it reaches the limit: a bomb would otherwise copy its output once
    // per doubling on the way there, only to be thrown away. The rate is the
    // greater of that so far and that since the last regrowth: data whose
    // tail packs far tighter than its head (an object stream's header, then
    // its members) would otherwise regrow a quarter at a time to the end.
    void reserve(std::size_t more, std::size_t consumed) {
        if (bytes.size() - length >= more) return;
        std::size_t grown = bytes.size() > SIZE_MAX / 2 ? SIZE_MAX : bytes.size() * 2;
        if (consumed > 0 && consumed < input_size) {
            double per_byte = static_cast<double>(length) / static_cast<double>(consumed);
            if (consumed > consumed_then && length >= length_then)
                per_byte = std::max(per_byte, static_cast<double>(length - length_then) /
                                                  static_cast<double>(consumed - consumed_then));
            const double estimate = static_cast<double>(length) +
                                    per_byte * static_cast<double>(input_size - consumed) * kEstimateMargin +
                                    kEstimateSlack;
            // At least a quarter more each time keeps regrowth geometric.
            const std::size_t least = bytes.size() + bytes.size() / 4;
            if (estimate < static_cast<double>(grown)) {
                grown = std::max(least, static_cast<std::size_t>(estimate));
            } else if (estimate >= static_cast<double>(limit)) {
                grown = limit;
            }
        }
        grown = std::min(grown, limit);
        length_then = length;
        consumed_then = consumed;
        bytes.resize(std::max(grown, length + more));
    }

    // Cuts the bytes to the output; a first guess far above it (stored or
    // barely compressed data) is given back rather than kept by the caller.
    void finish() {
        const bool oversized = bytes.size() - length > length + (std::size_t{1} << 20);
        bytes.resize(length);
        if (oversized) bytes.shrink_to_fit();
    }
};

constexpr unsigned kMaxSymbolBits = 15 + 5 + 15 + 13;

// Decodes the compressed data of one Huffman block up to its end-of-block symbol.
std::optional<InflateError> decode_symbols(BitReader& reader, Output& out, const HuffmanTable& litlen,
                                           const HuffmanTable& dist) {
    // The reader and the output's place live in locals while the block is
    // decoded: a store of an output byte could alias them anywhere else, and
    // they would be read again from memory after every byte.
    BitReader in = reader;
    std::uint8_t* bytes = out.bytes.data();
    std::size_t written = out.length;
    std::size_t size = out.bytes.size();
    const std::size_t limit = out.limit;
    const auto done = [&](std::optional<InflateError> result) {
        reader = in;
        out.length = written;
        return result;
    };
    const auto make_room = [&](std::size_t more) {
        out.length = written;
        out.reserve(more, in.next);
        bytes = out.bytes.data();
        size = out.bytes.size();
    };
    std::optional<InflateError> error;
    const std::uint64_t lit_mask = (std::uint64_t{1} << litlen.lookup_bits) - 1;
    for (;;) {
        // One symbol with its length/distance pair takes at most
        // 15 + 5 + 15 + 13 bits; a refill leaves 56 unless the input ends,
        // so runs of literals share one.
        if (in.count < kMaxSymbolBits) in.refill();
        std::uint32_t symbol;
        const std::uint32_t entry = litlen.lookup[in.buffer & lit_mask];
        const unsigned code_length = entry >> 16;
        if (code_length != 0 && code_length <= in.count) {
            symbol = entry & 0xFFFF;
            in.consume(code_length);
        } else if (code_length != 0) {
            return done(unexpected_end());
        } else if (!walk_symbol(in, litlen, symbol, error)) {
            return done(error);
        }

        if (symbol < 256) {
            if (written == limit) return done(output_too_large());
            if (written == size) make_room(1);
            bytes[written++] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        if (symbol == 256) return done(std::nullopt);
        if (symbol >= 286) return done(invalid(inflate_message::kLiteralOutOfRange));

        const unsigned length_extra = kLengthExtra[symbol - 257];
        if (length_extra > in.count) return done(unexpected_end());
        const std::size_t length =
            kLengthBase[symbol - 257] + (in.buffer & ((std::uint64_t{1} << length_extra) - 1));
        in.consume(length_extra);

        std::uint32_t dist_symbol;
        if (!decode_symbol(in, dist, dist_symbol, error)) return done(error);
        if (dist_symbol >= 30) return done(invalid(inflate_message::kDistanceOutOfRange));
        const unsigned dist_extra = kDistExtra[dist_symbol];
        if (dist_extra > in.count) return done(unexpected_end());
        const std::size_t distance =
            kDistBase[dist_symbol] + (in.buffer & ((std::uint64_t{1} << dist_extra) - 1));
        in.consume(dist_extra);

        if (distance == 0 || distance > written) {
            return done(invalid(inflate_message::kBackReference));
        }
        if (length > limit - written) return done(output_too_large());
        if (size - written < length) make_room(length);

        std::uint8_t* dst = bytes + written;
        const std::uint8_t* src = dst - distance;
        if (distance >= 8 && size - written >= length + 8) {
            // Whole words, each read wholly before the bytes it writes.
            for (std::size_t copied = 0; copied < length; copied += 8) {
                std::memcpy(dst + copied, src + copied, 8);
            }
        } else if (distance == 1) {
            std::memset(dst, *src, length);
        } else {
            for (std::size_t i = 0; i < length; ++i) dst[i] = src[i];
        }
        written += length;
    }
}

const HuffmanTable& fixed_table(bool distance) {
    static const auto tables = [] {
        auto fatal = [](const char* what, const InflateError& error) {
            std::fprintf(stderr, "%s: %s\n", what, inflate_error_debug(error).c_str());
            std::abort();
        };
        std::array<HuffmanTable, 2> built;
        std::array<std::uint8_t, 288> lit{};
        std::fill(lit.begin(), lit.begin() + 144, 8);
        std::fill(lit.begin() + 144, lit.begin() + 256, 9);
        std::fill(lit.begin() + 256, lit.begin() + 280, 7);
        std::fill(lit.begin() + 280, lit.end(), 8);
        if (auto error = build_huffman(lit, built[0])) fatal("fixed literal table", *error);
        std::array<std::uint8_t, 30> dist{};
        dist.fill(5);
        if (auto error = build_huffman(dist, built[1])) fatal("fixed distance table", *error);
        return built;
    }();
    return tables[distance ? 1 : 0];
}

constexpr std::array<std::uint8_t, kCodeLengthSymbols> kCodeLengthOrder = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

std::optional<InflateError> read_dynamic_tables(BitReader& in, HuffmanTable& litlen,
                                                HuffmanTable& dist) {
    std::uint32_t header;
    if (!in.read(14, header)) return unexpected_end();
    const std::size_t hlit = (header & 0x1F) + 257;
    const std::size_t hdist = ((header >> 5) & 0x1F) + 1;
    const std::size_t hclen = (header >> 10) + 4;

    std::array<std::uint8_t, kCodeLengthSymbols> code_length_lengths{};
    for (std::size_t i = 0; i < hclen; ++i) {
        std::uint32_t value;
        if (!in.read(3, value)) return unexpected_end();
        code_length_lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(value);
    }
    HuffmanTable code_lengths;
    if (auto error = build_huffman(code_length_lengths, code_lengths)) return error;

    std::array<std::uint8_t, kMaxLitLenSymbols + kMaxDistSymbols> lengths{};
    const std::size_t total = hlit + hdist;
    std::size_t index = 0;
    std::optional<InflateError> error;
    while (index < total) {
        in.refill();
        std::uint32_t symbol;
        if (!decode_symbol(in, code_lengths, symbol, error)) return error;
        if (symbol < 16) {
            lengths[index++] = static_cast<std::uint8_t>(symbol);
        } else if (symbol == 16) {
            if (index == 0) return invalid(inflate_message::kRepeatNoPrevious);
            std::uint32_t extra;
            if (!in.read(2, extra)) return unexpected_end();
            const std::size_t repeat = 3 + extra;
            if (repeat > total - index) return invalid(inflate_message::kLengthRepeatOverflow);
            std::fill_n(lengths.begin() + static_cast<std::ptrdiff_t>(index), repeat,
                        lengths[index - 1]);
            index += repeat;
        } else if (symbol == 17 || symbol == 18) {
            const unsigned bits = symbol == 17 ? 3 : 7;
            std::uint32_t extra;
            if (!in.read(bits, extra)) return unexpected_end();
            const std::size_t repeat = (symbol == 17 ? 3 : 11) + extra;
            if (repeat > total - index) return invalid(inflate_message::kZeroRepeatOverflow);
            std::fill_n(lengths.begin() + static_cast<std::ptrdiff_t>(index), repeat, 0);
            index += repeat;
        } else {
            return invalid(inflate_message::kBadCodeLengthSymbol);
        }
    }
    const std::span<const std::uint8_t> all(lengths.data(), total);
    if (auto failure = build_huffman(all.first(hlit), litlen)) return failure;
    return build_huffman(all.subspan(hlit), dist);
}

// Decodes blocks until the final one; `end_bit` receives the input bit
// position right after it.
std::optional<InflateError> inflate_into(std::span<const std::uint8_t> deflate, Output& out,
                                         std::uint64_t& end_bit) {
    BitReader in{deflate.data(), deflate.size()};
    for (;;) {
        std::uint32_t header;
        if (!in.read(3, header)) return unexpected_end();
        const bool final_block = (header & 1) != 0;
        switch (header >> 1) {
            case 0: {
                in.align();
                std::uint32_t len;
                std::uint32_t nlen;
                if (!in.read(16, len) || !in.read(16, nlen)) return unexpected_end();
                if ((len ^ nlen) != 0xFFFF) return invalid(inflate_message::kStoredLength);
                if (len > out.limit - out.length) return output_too_large();
                // Continue byte-wise from the reader's byte position.
                const std::size_t at = in.next - in.count / 8;
                if (len > deflate.size() - at) return unexpected_end();
                out.reserve(len, at + len);
                if (len != 0) std::memcpy(out.bytes.data() + out.length, deflate.data() + at, len);
                out.length += len;
                in.next = at + len;
                in.buffer = 0;
                in.count = 0;
                break;
            }
            case 1:
                if (auto error = decode_symbols(in, out, fixed_table(false), fixed_table(true))) {
                    return error;
                }
                break;
            case 2: {
                HuffmanTable litlen;
                HuffmanTable dist;
                if (auto error = read_dynamic_tables(in, litlen, dist)) return error;
                if (auto error = decode_symbols(in, out, litlen, dist)) return error;
                break;
            }
            default:
                return invalid(inflate_message::kReservedBlockType);
        }
        if (final_block) {
            end_bit = in.position();
            return std::nullopt;
        }
    }
}

std::optional<InflateError> run(std::span<const std::uint8_t> deflate, Output& out,
                                std::uint64_t& end_bit) {
    try {
        // Real streams seldom expand more than four times; a good first
        // guess spares large outputs the copying and zeroing of regrowth.
        const std::size_t guess = deflate.size() > SIZE_MAX / 4 ? SIZE_MAX : deflate.size() * 4;
        out.input_size = deflate.size();
        out.bytes.resize(std::min(out.limit, std::max<std::size_t>(guess, 1 << 12)));
        return inflate_into(deflate, out, end_bit);
    } catch (const std::bad_alloc&) {
        // Only reachable with a limit larger than the memory at hand.
        return output_too_large();
    }
}

std::uint32_t adler32(std::span<const std::uint8_t> data) {
    constexpr std::uint32_t kBase = 65521;
    // The largest run whose sums cannot overflow 32 bits before the modulo.
    constexpr std::size_t kRun = 5552;
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    while (!data.empty()) {
        const std::size_t n = std::min(data.size(), kRun);
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            a += data[i];
            b += a;
            a += data[i + 1];
            b += a;
            a += data[i + 2];
            b += a;
            a += data[i + 3];
            b += a;
            a += data[i + 4];
            b += a;
            a += data[i + 5];
            b += a;
            a += data[i + 6];
            b += a;
            a += data[i + 7];
            b += a;
        }
        for (; i < n; ++i) {
            a += data[i];
            b += a;
        }
        a %= kBase;
        b %= kBase;
        data = data.subspan(n);
    }
    return (b << 16) | a;
}

std::uint32_t read_be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

}  // namespace

InflateResult zlib_decompress(std::span<const std::uint8_t> input, std::size_t limit) {
    std::size_t produced = 0;
    return zlib_decompress(input, limit, produced);
}

InflateResult zlib_decompress(std::span<const std::uint8_t> input, std::size_t limit, std::size_t& produced) {
    produced = 0;
    if (input.size() < 6) return bad_header();
    const unsigned cmf = input[0];
    const unsigned flg = input[1];
    if ((cmf & 0x0F) != 8) return bad_header();
    if ((cmf * 256 + flg) % 31 != 0) return bad_header();
    if ((flg & 0x20) != 0) return bad_header();

    // The last four bytes are kept out of the DEFLATE data whatever it holds.
    Output out{{}, 0, limit};
    std::uint64_t end_bit = 0;
    const auto error = run(input.subspan(2, input.size() - 6), out, end_bit);
    produced = out.length;
    if (error) return *error;
    out.finish();

    // zlib reads the checksum right after the final block; PDF producers
    // that count the line end before endstream in /Length leave it there
    // rather than in the last four bytes, so either place passes.
    const std::uint32_t checksum = adler32(out.bytes);
    const std::size_t after = 2 + static_cast<std::size_t>((end_bit + 7) / 8);
    const bool after_block = after <= input.size() - 4 && read_be32(&input[after]) == checksum;
    const bool at_end = read_be32(&input[input.size() - 4]) == checksum;
    if (!after_block && !at_end) return invalid(inflate_message::kChecksumMismatch);
    return std::move(out.bytes);
}

std::string inflate_error_debug(const InflateError& error) {
    switch (error.kind) {
        case InflateErrorKind::UnexpectedEnd: return "UnexpectedEnd";
        case InflateErrorKind::Invalid: return "Invalid(\"" + std::string(error.message) + "\")";
        case InflateErrorKind::OutputTooLarge: return "OutputTooLarge";
        case InflateErrorKind::BadZlibHeader: return "BadZlibHeader";
    }
    return {};
}

}  // namespace brinvel
