#pragma once
// Inflater for zlib-wrapped DEFLATE data (RFC 1950 around RFC 1951), the
// decoder behind FlateDecode. One complete input in memory gives one complete
// output in memory, bounded by the caller's limit.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace brinvel {

// Every stream inflates to at most 64 MiB, which bounds the memory one
// stream can take.
inline constexpr std::size_t kMaxStreamBytes = std::size_t{64} << 20;

enum class InflateErrorKind {
    UnexpectedEnd,   // the input ran out before the data was complete
    Invalid,         // the data breaks the format; `message` says how
    OutputTooLarge,  // the output would grow past the caller's limit
    BadZlibHeader,   // header refused, or too short for header and trailer
};

// The fixed texts that an `Invalid` failure carries.
namespace inflate_message {
inline constexpr std::string_view kChecksumMismatch = "zlib Adler-32 checksum mismatch";
inline constexpr std::string_view kStoredLength = "stored block length check failed";
inline constexpr std::string_view kReservedBlockType = "reserved block type 3";
inline constexpr std::string_view kBadCodeLengthSymbol = "bad code-length symbol";
inline constexpr std::string_view kRepeatNoPrevious = "repeat with no previous length";
inline constexpr std::string_view kLengthRepeatOverflow = "length repeat overflows table";
inline constexpr std::string_view kZeroRepeatOverflow = "zero repeat overflows table";
inline constexpr std::string_view kCodeLengthTooBig = "code length exceeds 15";
inline constexpr std::string_view kCodeTooLong = "Huffman code too long";
inline constexpr std::string_view kSymbolOutOfRange = "Huffman symbol out of range";
inline constexpr std::string_view kLiteralOutOfRange = "literal/length symbol out of range";
inline constexpr std::string_view kDistanceOutOfRange = "distance symbol out of range";
inline constexpr std::string_view kBackReference = "back-reference before output start";
}  // namespace inflate_message

struct InflateError {
    InflateErrorKind kind;
    std::string_view message;  // one of inflate_message for Invalid, empty otherwise

    friend bool operator==(const InflateError&, const InflateError&) = default;
};

// The output bytes, or the failure that ended the inflation (never both:
// a failure discards the output built so far).
using InflateResult = Result<std::vector<std::uint8_t>, InflateError>;

// Inflates a zlib stream (two-byte header, DEFLATE blocks, Adler-32 trailer)
// to at most `limit` bytes. The checksum passes when it is found right after
// the final block or in the last four bytes of the input.
InflateResult zlib_decompress(std::span<const std::uint8_t> input, std::size_t limit);
// The same, and in `produced` the bytes it wrote, also when it failed: the
// work of a stream that fails near the limit is the work of one that does not.
InflateResult zlib_decompress(std::span<const std::uint8_t> input, std::size_t limit, std::size_t& produced);

inline InflateResult zlib_decompress(std::string_view input, std::size_t limit) {
    return zlib_decompress(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(input.data()),
                                      input.size()),
        limit);
}

// The diagnostic form: `UnexpectedEnd`, `Invalid("message")`, ...
std::string inflate_error_debug(const InflateError& error);

}  // namespace brinvel
