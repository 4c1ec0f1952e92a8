#pragma once
// Fonts of a PDF: the code-to-text map and widths of each font object, read
// from its ToUnicode map, /Widths or /W, /Encoding and /Differences, and its
// embedded TrueType program (truetype.h) for the codes still without text.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pdf.h"
#include "truetype.h"

namespace brinvel {

// The text and widths of one PDF font object.
struct FontRecord {
    std::string name;                                     // /BaseFont without its slash
    std::vector<std::string> issues;                      // where the text is guessed or incomplete
    std::unordered_map<std::uint32_t, std::string> to_text;  // code -> text (may be empty or several characters)
    std::unordered_map<std::uint32_t, double> widths;     // code -> width in 1/1000 of text space
    double default_width = 500.0;
    bool two_byte = false;                                // composite (Type0) font: 2-byte codes
};

struct PageReading;  // page text's state for the document (page_text.h)

// Steps that reading the embedded font programs of one document may take in
// all: hostile programs cost millions of steps each, real ones a few
// thousand.
inline constexpr std::uint64_t kMaxDocumentTrueTypeSteps = std::uint64_t{1} << 26;

// The embedded font programs of one document, by the object number of their
// stream: each read once, however many fonts embed it (hostile files share
// one among thousands), within the steps the document has left. Also the
// texts of the glyph names that fonts' /Differences give, by where each name
// lies in the document: fonts that share an array read its names once.
struct FontPrograms {
    std::unordered_map<std::uint32_t, std::shared_ptr<const TrueTypeInfo>> read;  // null: no data
    std::uint64_t kept_glyphs = 0;  // glyph texts of the kept programs
    std::uint64_t steps_left = kMaxDocumentTrueTypeSteps;

    // The other streams that fonts share (hostile files share one among
    // hundreds), each decoded and read once while what is kept stays small.
    struct ToUnicodeMap {
        bool readable = false;  // the stream gave data
        bool named = false;     // the map gave an entry
        bool cut = false;       // the map held more tokens than are read
        std::uint64_t writes = 0;  // code writes it spent
        std::unordered_map<std::uint32_t, std::string> to_text;
    };
    // ToUnicode maps as read for a simple (even key) or composite (odd key)
    // font, by stream object number.
    std::unordered_map<std::uint64_t, std::shared_ptr<const ToUnicodeMap>> to_unicode;
    // CIDToGIDMap streams by object number (null: unreadable).
    std::unordered_map<std::uint32_t, std::shared_ptr<const Bytes>> glyph_maps;
    std::uint64_t kept_map_bytes = 0;  // their estimated size in memory
    // /Differences glyph names read so far, by where the name lies in the
    // document's text, with their text.
    std::unordered_map<const char*, std::optional<std::string>> glyph_names;
    std::uint64_t glyph_name_bytes = 0;  // of the names and texts kept there
};

// The fonts of one document by object number, read on first use and kept for
// the whole analysis. It also keeps the decoded content streams that several
// pages share (and forms), so that such a stream is decoded once.
struct FontCache : std::unordered_map<std::uint32_t, FontRecord> {
    std::unordered_map<std::uint32_t, std::shared_ptr<const Bytes>> content_streams;  // null: unreadable
    std::uint64_t content_stream_bytes = 0;  // total size of the kept streams
    std::optional<std::unordered_set<std::uint32_t>> shared_contents;  // named by more than one /Contents
    FontPrograms programs;  // read by cached_font
    std::shared_ptr<PageReading> reading;
};

// Builds the record of font object `number`, its embedded font program read
// within the steps left (which it spends) or taken from `programs`. Never
// fails: what cannot be read is an issue or left out.
FontRecord load_font(const Document& doc, std::uint32_t number, FontPrograms& programs);

// The cached record of a font, built with load_font on first use.
const FontRecord& cached_font(const Document& doc, FontCache& cache, std::uint32_t number);

}  // namespace brinvel
