#pragma once
// Stream decoders behind stream_bytes(), visible here for their tests.

#include <cstddef>
#include <optional>
#include <span>

#include "pdf.h"

namespace brinvel {

// Decodes ASCII base-85 data up to its "~>" end marker; absent when the data
// holds a byte outside the alphabet, an impossible group, or would exceed
// kMaxStreamBytes.
std::optional<Bytes> ascii85_decode(std::span<const std::uint8_t> data);
// Undoes PNG row filters; `columns` is at least 1. Gives no data when the
// output would exceed kMaxStreamBytes.
Bytes png_unpredict(std::span<const std::uint8_t> data, std::size_t columns);

}  // namespace brinvel
