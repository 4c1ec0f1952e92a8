// Feeds arbitrary bytes to the inflater and checks it against the plain
// bit-at-a-time model: same output, or the same failure. The first byte picks
// the output limit, so that limit failures are reached often.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "../tests/inflate_reference.h"
#include "inflate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t limit = data[0] < 128 ? brinvel::kMaxStreamBytes : std::size_t{data[0] - 128u} * 37;
    const std::span<const std::uint8_t> input(data + 1, size - 1);

    const auto fast = brinvel::zlib_decompress(input, limit);
    const auto plain = brinvel::reference::zlib_decompress(input, limit);
    const bool same = fast.ok() ? !plain.error && *fast == plain.bytes
                                : plain.error && fast.error() == *plain.error;
    if (!same) {
        std::fprintf(stderr, "mismatch: fast %s, model %s\n",
                     fast.ok() ? "ok" : brinvel::inflate_error_debug(fast.error()).c_str(),
                     plain.error ? brinvel::inflate_error_debug(*plain.error).c_str() : "ok");
        std::abort();
    }
    if (fast.ok() && fast->size() > limit) std::abort();
    return 0;
}
