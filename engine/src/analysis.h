#pragma once
// The one entry point that turns the bytes of a statement PDF into rows,
// checks and notes, driving the reader and the page-text stage over every page.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"
#include "rows.h"

namespace brinvel {

// Callers recognise this by its first 18 characters, "PASSWORD-PROTECTED".
inline constexpr std::string_view kPasswordMessage =
    "PASSWORD-PROTECTED \xE2\x80\x94 this statement needs its password to open (the engine does not guess)";

// Notes read by their exact text elsewhere, so their wording is part of the interface.
inline constexpr std::string_view kNoTextLayerNote = "no text layer";

struct DocumentAnalysis {
    Analysis analysis;
    std::uint64_t pages = 0;
    std::vector<std::string> notes;
};

// Fails only when the statement is encrypted and the password does not open it.
// Everything else that goes wrong inside the PDF shows as notes or an empty analysis.
Result<DocumentAnalysis> analyse_document(std::span<const std::uint8_t> bytes, std::string_view password);

}  // namespace brinvel
