// Inflater speed next to zlib's on the same large real streams: a program
// binary, a real changelog text and the stream data of real PDFs.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "inflate.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes read_file(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// window_bits goes straight to inflateInit2: 15 for a zlib header, 15 + 16 for gzip. Output is
// collected in 1 MiB chunks while inflate returns Z_OK; Z_STREAM_END or any other code stops the
// loop, keeping what was produced so far.
Bytes zlib_inflate(const Bytes& in, int window_bits) {
    z_stream z{};
    inflateInit2(&z, window_bits);
    Bytes out;
    Bytes chunk(1 << 20);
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
    return out;
}

// Compresses at level 6 into a buffer of compressBound size, then shrinks it to the size compress2
// reports.
Bytes zlib_deflate(const Bytes& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 6);
    out.resize(size);
    return out;
}

// The compressed bytes and the uncompressed size, which is used both to check output length and to
// count bytes processed.
struct Stream {
    Bytes compressed;
    std::size_t size = 0;
};

// This benchmark's own executable as binary data, compressed once on first use, so the compression
// is not timed.
const Stream& binary_stream() {
    static const Stream s = [] {
        const Bytes data = read_file("/proc/self/exe");
        return Stream{zlib_deflate(data), data.size()};
    }();
    return s;
}

// The first of these gzip changelogs that exists, uncompressed; if neither exists it falls back to
// the executable, so the benchmark still runs.
const Stream& text_stream() {
    static const Stream s = [] {
        Bytes data;
        for (const char* gz : {"/usr/share/doc/libharfbuzz0b/changelog.gz",
                               "/usr/share/doc/linux-libc-dev/changelog.Debian.gz"}) {
            if (std::filesystem::exists(gz)) {
                data = zlib_inflate(read_file(gz), 15 + 16);
                break;
            }
        }
        if (data.empty()) data = read_file("/proc/self/exe");
        return Stream{zlib_deflate(data), data.size()};
    }();
    return s;
}

// Every .zlib file in the inflate fixtures, read once.
const std::vector<Bytes>& pdf_streams() {
    static const std::vector<Bytes> all = [] {
        std::vector<Bytes> streams;
        for (const auto& e : std::filesystem::directory_iterator(BRINVEL_FIXTURES "/inflate")) {
            if (e.path().extension() == ".zlib") streams.push_back(read_file(e.path()));
        }
        return streams;
    }();
    return all;
}

// The output must match the known size exactly; kMaxStreamBytes is passed as the output limit.
void run_ours(benchmark::State& state, const Stream& s) {
    for (auto _ : state) {
        auto out = brinvel::zlib_decompress(s.compressed, brinvel::kMaxStreamBytes);
        if (!out.ok() || out->size() != s.size) state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out);
    }
    // Throughput is counted in uncompressed bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size));
}

void run_zlib(benchmark::State& state, const Stream& s) {
    for (auto _ : state) {
        // One-shot into a buffer of the known size, zlib's fastest use.
        Bytes out(s.size);
        uLongf size = static_cast<uLongf>(out.size());
        if (uncompress(out.data(), &size, s.compressed.data(), static_cast<uLong>(s.compressed.size())) != Z_OK) {
            state.SkipWithError("zlib failed");
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size));
}

void BM_Brinvel_Binary(benchmark::State& state) { run_ours(state, binary_stream()); }
void BM_Zlib_Binary(benchmark::State& state) { run_zlib(state, binary_stream()); }
void BM_Brinvel_Text(benchmark::State& state) { run_ours(state, text_stream()); }
void BM_Zlib_Text(benchmark::State& state) { run_zlib(state, text_stream()); }

// Bytes are added up over every iteration and stream, so the rate is in output bytes.
void BM_Brinvel_PdfStreams(benchmark::State& state) {
    std::int64_t bytes = 0;
    for (auto _ : state) {
        for (const auto& s : pdf_streams()) {
            auto out = brinvel::zlib_decompress(s, brinvel::kMaxStreamBytes);
            if (!out.ok()) state.SkipWithError("inflate failed");
            bytes += static_cast<std::int64_t>(out->size());
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetBytesProcessed(bytes);
}

void BM_Zlib_PdfStreams(benchmark::State& state) {
    std::int64_t bytes = 0;
    for (auto _ : state) {
        for (const auto& s : pdf_streams()) {
            // Window bits of 15: these streams are read with a zlib header.
            auto out = zlib_inflate(s, 15);
            bytes += static_cast<std::int64_t>(out.size());
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetBytesProcessed(bytes);
}

// Hostile input: many tiny dynamic blocks whose codes reach 15 bits, so
// that building tables, not decoding, takes the time. Measured per input byte.
Bytes tiny_dynamic_blocks(std::size_t count) {
    Bytes out = {0x78, 0x9C};
    std::uint64_t acc = 0;
    unsigned used = 0;
    auto put = [&](std::uint32_t value, unsigned n) {
        for (unsigned i = 0; i < n; ++i) {
            acc |= std::uint64_t{(value >> i) & 1} << used;
            if (++used == 8) {
                out.push_back(static_cast<std::uint8_t>(acc));
                acc = 0;
                used = 0;
            }
        }
    };
    for (std::size_t b = 0; b < count; ++b) {
        // Only the last block has its final-block bit set.
        put(b + 1 == count, 1);
        put(2, 2);
        put(1, 5);   // 258 literal/length codes
        put(0, 5);   // 1 distance code
        put(15, 4);  // 19 code-length codes
        // Code-length code: 15 -> "0", 18 -> "1" (order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1 15).
        for (int i = 0; i < 19; ++i) put(i == 2 || i == 18 ? 1 : 0, 3);
        put(1, 1), put(127, 7);         // 138 zeros
        put(1, 1), put(118 - 11, 7);    // 118 zeros: symbols 0..255
        put(0, 1), put(0, 1), put(0, 1);  // 256, 257 and distance 0: 15 bits each
        put(0, 15);                    // end of block (code 0)
    }
    // Completes a partly filled last byte with zero bits.
    put(0, 7);
    // Each block holds only its end-of-block code, so the output is empty, and the Adler-32 of
    // empty data is 1, written big-endian.
    out.insert(out.end(), {0, 0, 0, 1});
    return out;
}

void BM_Brinvel_TinyDynamicBlocks(benchmark::State& state) {
    // Built once, outside the timed loop.
    static const Bytes in = tiny_dynamic_blocks(100000);
    for (auto _ : state) {
        auto out = brinvel::zlib_decompress(in, brinvel::kMaxStreamBytes);
        if (!out.ok()) state.SkipWithError(brinvel::inflate_error_debug(out.error()).c_str());
        benchmark::DoNotOptimize(out);
    }
    // Counted per input byte, because the output is empty.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

BENCHMARK(BM_Brinvel_TinyDynamicBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Brinvel_Binary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zlib_Binary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Brinvel_Text)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zlib_Text)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Brinvel_PdfStreams)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Zlib_PdfStreams)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
