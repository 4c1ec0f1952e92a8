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

// The failure of an encrypted statement that the password does not open.
inline constexpr std::string_view kPasswordMessage =
    "PASSWORD-PROTECTED \xE2\x80\x94 this statement needs its password to open (the engine does not guess)";
// The opening word of kPasswordMessage, which the page takes as its request
// for a password.
inline constexpr std::string_view kPasswordProtected = kPasswordMessage.substr(0, 18);

// The failure for bytes in which no PDF object can be found at all (a text
// file, random bytes, an empty file). Shown to the user as it stands.
inline constexpr std::string_view kNotPdfMessage =
    "Sorry \xE2\x80\x94 this is not a PDF file: no PDF object was found in it.";

// Why nothing is read from a document whose pages show no text and are
// stored in a filter this version does not decode: no scan is to blame.
inline constexpr std::string_view kUnsupportedFilterReason =
    "the statement's pages are stored in a form this version does not read (unsupported filter)";
// The note on a document whose pages show no text at all (text_layer false).
inline constexpr std::string_view kNoTextLayerNote = "no text layer";
// Every note on a file that was cut short begins with this (incomplete true).
inline constexpr std::string_view kIncompleteNote = "file seems incomplete";
// Every note on a reading cut short by the bounds on work (ReadLimits)
// begins with this (read_in_part true).
inline constexpr std::string_view kReadInPartNote = "read in part";

// A font whose text is guessed or incomplete, and why.
struct FontIssues {
    std::uint32_t object = 0;  // the font's object number
    std::string name;
    std::vector<std::string> issues;
};

// The notes say for the user what the fields below say for the program;
// nothing needs to read a note's wording to learn a fact.
struct DocumentAnalysis {
    Analysis analysis;
    std::uint64_t pages = 0;
    // Every note for the user: incompleteness first, then the encryption,
    // the page warnings and cuts page by page, "no text layer", and last one
    // note per entry of font_issues.
    std::vector<std::string> notes;
    // Positions in `notes` of the notes about fonts: a page's font that its
    // resources lack, and each font's issues. The page leaves these out.
    std::vector<std::size_t> font_notes;
    std::vector<FontIssues> font_issues;  // ascending object numbers
    bool encrypted = false;     // opened with the key that the password gave
    bool text_layer = true;     // false when the document has pages but none shows text
    // No page shows text, and the content of some is stored with a filter
    // this version does not decode: the text may be there, unread.
    bool unsupported_filter = false;
    bool incomplete = false;    // the file seems cut short
    bool read_in_part = false;  // a bound on work stopped the reading
};

// Fails when no PDF object can be found in the bytes, and when the statement
// is encrypted and the password does not open it. Everything else that goes
// wrong inside the PDF shows as notes or an empty analysis.
Result<DocumentAnalysis> analyse_document(std::span<const std::uint8_t> bytes, std::string_view password);
// The same within other bounds on the work of reading the pages.
Result<DocumentAnalysis> analyse_document_within(std::span<const std::uint8_t> bytes, std::string_view password,
                                                 const ReadLimits& limits);

}  // namespace brinvel
