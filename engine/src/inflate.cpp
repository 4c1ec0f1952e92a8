#include "inflate.h"

namespace brinvel {

InflateResult inflate_blocks(std::span<const std::uint8_t>, std::size_t) {
    return InflateError{InflateErrorKind::UnexpectedEnd, {}};
}

InflateResult zlib_decompress(std::span<const std::uint8_t> input, std::size_t limit) {
    if (input.size() < 6) return InflateError{InflateErrorKind::BadZlibHeader, {}};
    return inflate_blocks(input.subspan(2, input.size() - 6), limit);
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
