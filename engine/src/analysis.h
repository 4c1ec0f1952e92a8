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
#include "page_text.h"

namespace brinvel {

// Callers recognise this by its first 18 characters, "PASSWORD-PROTECTED".
inline constexpr std::string_view kPasswordMessage =
    "PASSWORD-PROTECTED \xE2\x80\x94 this statement needs its password to open (the engine does not guess)";

// The failure for bytes in which no PDF object can be found at all (a text
// file, random bytes, an empty file). Shown to the user as it stands.
inline constexpr std::string_view kNotPdfMessage =
    "Sorry \xE2\x80\x94 this is not a PDF file: no PDF object was found in it.";

// Notes read by their exact text elsewhere, so their wording is part of the interface.
inline constexpr std::string_view kNoTextLayerNote = "no text layer";
// Every note on a file that was cut short begins with this; a conversion
// refuses such a file instead of writing the rows of its first pages.
inline constexpr std::string_view kIncompleteNote = "file seems incomplete";

// Every note on a reading cut short by the bounds on work (ReadLimits)
// begins with this; a conversion refuses such a file instead of writing the
// rows of what was read.
inline constexpr std::string_view kReadInPartNote = "read in part";

struct DocumentAnalysis {
    Analysis analysis;
    std::uint64_t pages = 0;
    std::vector<std::string> notes;
};

// Fails when no PDF object can be found in the bytes, and when the statement
// is encrypted and the password does not open it. Everything else that goes
// wrong inside the PDF shows as notes or an empty analysis.
Result<DocumentAnalysis> analyse_document(std::span<const std::uint8_t> bytes, std::string_view password);
// The same within other bounds on the work of reading the pages.
Result<DocumentAnalysis> analyse_document_within(std::span<const std::uint8_t> bytes, std::string_view password,
                                                 const ReadLimits& limits);

}  // namespace brinvel
