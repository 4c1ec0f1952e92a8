// Opening password-protected statements: the revision 6 password hash
// dominates, so an R6 file must still open well under 50 ms.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "crypto.h"
#include "crypto_internal.h"
#include "pdf.h"
#include "security.h"

namespace {

// Reads a whole fixture under BRINVEL_FIXTURES/crypto as bytes; a file that cannot be opened gives
// an empty string.
std::string read_fixture(const std::string& name) {
    std::ifstream in(std::string(BRINVEL_FIXTURES) + "/crypto/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Times a full load with the right password, which includes the revision 6 password hash.
void BM_OpenR6Statement(benchmark::State& state) {
    const std::string file = read_fixture("s15_R3_chromium-table_userpw-r6.pdf");
    for (auto _ : state) {
        auto doc = brinvel::load_document(file, "s3cret");
        // An empty crypt on the loaded document means decryption was not set up, so the benchmark
        // reports an error instead of a time.
        if (!doc.crypt) state.SkipWithError("statement did not open");
        benchmark::DoNotOptimize(doc);
    }
}
BENCHMARK(BM_OpenR6Statement)->Unit(benchmark::kMillisecond);

// Times how long it takes to reject a wrong password; the result is not checked.
void BM_OpenR6StatementWrongPassword(benchmark::State& state) {
    const std::string file = read_fixture("s15_R3_chromium-table_userpw-r6.pdf");
    for (auto _ : state) benchmark::DoNotOptimize(brinvel::load_document(file, "wrong"));
}
BENCHMARK(BM_OpenR6StatementWrongPassword)->Unit(benchmark::kMillisecond);

// Each iteration also fetches the stream bytes of every object through stream_bytes, so stream
// decryption is timed along with the load.
void BM_OpenR6StatementAndReadStreams(benchmark::State& state) {
    const std::string file = read_fixture("s15_R3_chromium-table_userpw-r6.pdf");
    for (auto _ : state) {
        auto doc = brinvel::load_document(file, "s3cret");
        for (const auto& [number, text] : doc.objects) benchmark::DoNotOptimize(brinvel::stream_bytes(doc, number));
    }
}
BENCHMARK(BM_OpenR6StatementAndReadStreams)->Unit(benchmark::kMillisecond);

// The longest password revision 6 reads makes the heaviest hash.
void BM_HashR6(benchmark::State& state) {
    // The password is range(0) bytes of 'p' with a fixed 8-byte salt, so only the password length
    // changes between runs.
    const std::vector<std::uint8_t> password(static_cast<std::size_t>(state.range(0)), 'p');
    const std::vector<std::uint8_t> salt(8, 0x42);
    for (auto _ : state) benchmark::DoNotOptimize(brinvel::hash_r6(password, salt));
}
// Password lengths of 6, 40 and 127 bytes.
BENCHMARK(BM_HashR6)->Arg(6)->Arg(40)->Arg(127)->Unit(benchmark::kMillisecond);

void BM_AesDecryptStream(benchmark::State& state) {
    const std::vector<std::uint8_t> key(16, 7);
    // 1 MiB of data, so SetBytesProcessed reports throughput in bytes per second.
    const std::vector<std::uint8_t> data(1 << 20, 0x5a);
    for (auto _ : state) benchmark::DoNotOptimize(brinvel::aes_decrypt_with_iv(key, data));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_AesDecryptStream)->Unit(benchmark::kMillisecond);

// The tables used where the processor has no AES instructions.
void BM_AesDecryptStreamPortable(benchmark::State& state) {
    const std::vector<std::uint8_t> key(16, 7);
    const std::vector<std::uint8_t> iv(16, 1);
    const std::vector<std::uint8_t> data(1 << 20, 0x5a);
    // The key schedule is built once, outside the loop, so only the decryption is timed.
    const auto schedule = brinvel::aes_key_schedule(key);
    for (auto _ : state)
        benchmark::DoNotOptimize(brinvel::aes_cbc_decrypt_portable(*schedule, std::span<const std::uint8_t, 16>(iv.data(), 16), data));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_AesDecryptStreamPortable)->Unit(benchmark::kMillisecond);

void BM_Rc4Stream(benchmark::State& state) {
    const std::vector<std::uint8_t> key(16, 7);
    const std::vector<std::uint8_t> data(1 << 20, 0x5a);
    // Same key and data sizes as the AES benchmarks, so the throughputs can be compared directly.
    for (auto _ : state) benchmark::DoNotOptimize(brinvel::rc4(key, data));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_Rc4Stream)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
