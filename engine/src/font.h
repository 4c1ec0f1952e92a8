#pragma once
// Fonts of a PDF: the code-to-text map and widths of each font object, and
// the reader of embedded TrueType programs that fills codes a ToUnicode map
// leaves without text.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "glyphs.h"
#include "pdf.h"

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

struct PageReading;  // page text's state for the document (text.h)

// Steps that reading the embedded font programs of one document may take in
// all: hostile programs cost millions of steps each, real ones a few
// thousand, and one hostile program shared by thousands of fonts is read
// for each.
inline constexpr std::uint64_t kMaxDocumentTrueTypeSteps = std::uint64_t{1} << 26;

// The fonts of one document by object number, read on first use and kept for
// the whole analysis. It also keeps the decoded content streams that several
// pages share (and forms), so that such a stream is decoded once.
struct FontCache : std::unordered_map<std::uint32_t, FontRecord> {
    std::unordered_map<std::uint32_t, std::shared_ptr<const Bytes>> content_streams;  // null: unreadable
    std::uint64_t content_stream_bytes = 0;  // total size of the kept streams
    std::optional<std::unordered_set<std::uint32_t>> shared_contents;  // named by more than one /Contents
    std::uint64_t truetype_steps_left = kMaxDocumentTrueTypeSteps;  // spent by cached_font
    std::shared_ptr<PageReading> reading;
};

// Builds the record of font object `number`. Never fails: what cannot be
// read is an issue or left out.
FontRecord load_font(const Document& doc, std::uint32_t number);
// The same, its font program read within the steps left, which it spends.
FontRecord load_font(const Document& doc, std::uint32_t number, std::uint64_t& truetype_steps_left);

// The cached record of a font, built with load_font on first use.
const FontRecord& cached_font(const Document& doc, FontCache& cache, std::uint32_t number);

// UTF-16BE bytes as UTF-8 text; unpaired surrogates become U+FFFD.
std::string utf16be_text(std::span<const std::uint8_t> bytes);
// Big-endian 16-bit units; a last odd byte is ignored.
std::vector<std::uint16_t> be_u16_units(std::span<const std::uint8_t> bytes);

// What an embedded TrueType program says about its glyphs.
struct TrueTypeInfo {
    std::unordered_map<std::uint32_t, std::string> glyph_text;  // glyph id -> one character
    std::string summary;
};

// One encoding record of a `cmap` table.
struct CmapEncodingRecord {
    std::uint16_t platform = 0;
    std::uint16_t encoding = 0;
    std::uint64_t offset = 0;  // from the start of the cmap table
};

// Reads the character maps, glyph names and single substitutions of a font
// program. Never fails: damaged data yields fewer texts and says so in the
// summary.
TrueTypeInfo read_truetype(std::span<const std::uint8_t> data);
// The same within the steps left, which it spends: a table read stops where
// they run out.
TrueTypeInfo read_truetype(std::span<const std::uint8_t> data, std::uint64_t& steps_left);

// The encoding records that lie wholly inside the cmap table, in table order.
std::vector<CmapEncodingRecord> cmap_encoding_records(std::span<const std::uint8_t> cmap,
                                                      std::uint64_t count);

// Preference of a cmap subtable: 0 for (3,10), 1 for (3,1), 2 for platform 0, 3 otherwise.
int cmap_rank(const CmapEncodingRecord& record);

// Name indices of a post 2.0 table, one per glyph, up to the first that does not fit.
std::vector<std::uint16_t> post_glyph_name_indices(std::span<const std::uint8_t> post,
                                                   std::uint64_t num_glyphs);

}  // namespace brinvel
