#pragma once
// Positioned text of a page and its grouping into lines of cells.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "font.h"
#include "pdf.h"

namespace brinvel {

// One shown character code placed on the page.
struct TextItem {
    std::string text;     // UTF-8; usually one character, may be empty or several
    double x = 0.0;       // origin, page units, growing to the right
    double y = 0.0;       // origin, page units, growing upwards
    double size = 0.0;    // font height on the page; the measure of a character's width
    double advance = 0.0; // width of the code's glyph on the page, 0 when unknown
};

// A run of items on one line that stand close together left to right.
struct Cell {
    std::string text;  // joined item texts, trimmed; never empty
    double x = 0.0;    // x of the cell's first item
};

// One text line of a page.
struct Line {
    std::vector<Cell> cells;  // left to right; never empty
    std::uint64_t page = 0;   // page index given by the caller
    double y = 0.0;           // rounded y of the line's first item
};

// Groups a page's items (content order) into lines, top to bottom.
std::vector<Line> build_lines(std::span<const TextItem> items, std::uint64_t page);

// Splits one line's items (already left to right) into cells; factor is 0.25 or 1.1.
std::vector<Cell> split_cells(std::span<const TextItem* const> items, double factor);
std::vector<Cell> split_cells(std::span<const TextItem> items, double factor);

// ---------------------------------------------------------------------------
// Page text: the content stream interpreter and text showing.

// A shown code that its font has no text for.
struct UnmappedGlyph {
    std::string font;  // the font record's name
    std::uint32_t code = 0;
};

// The text of one page.
struct PageText {
    std::vector<TextItem> items;         // one per shown code, in show order
    std::vector<UnmappedGlyph> unmapped;  // one per shown code without text, in show order
    std::vector<std::string> warnings;
};

// The affine matrix [a b c d e f] with rows (a b 0), (c d 0), (e f 1).
struct Matrix {
    double a = 1.0, b = 0.0, c = 0.0, d = 1.0, e = 0.0, f = 0.0;
};

// M x N, every product and sum computed.
inline Matrix multiply(const Matrix& m, const Matrix& n) {
    return Matrix{m.a * n.a + m.b * n.c,        m.a * n.b + m.b * n.d,        m.c * n.a + m.d * n.c,
                  m.c * n.b + m.d * n.d,        m.e * n.a + m.f * n.c + n.e, m.e * n.b + m.f * n.d + n.f};
}

// The interpreter's text state; q and Q save and restore everything but the
// text and line matrices.
struct TextState {
    Matrix ctm;
    Matrix text_matrix;
    Matrix line_matrix;
    std::vector<TextState> saved;  // the stack of q (saved entries hold no stack)
    std::uint32_t font = 0;
    bool font_set = false;
    double font_size = 0.0;
    double char_spacing = 0.0;
    double word_spacing = 0.0;
    double horizontal_scale = 1.0;
    double leading = 0.0;
    double rise = 0.0;
};

// ---------------------------------------------------------------------------
// Bounds on reading one document's pages: far above what any statement
// needs, they keep a small hostile file from asking for endless text,
// operators, nesting, fonts or pages. Reaching one cuts the reading short,
// and the cut is reported (PageReading), never passed over.

struct ReadLimits {
    std::uint64_t pages = std::uint64_t{1} << 16;               // pages read
    std::uint64_t page_items = std::uint64_t{1} << 20;          // text items of one page
    std::uint64_t page_text_bytes = std::uint64_t{16} << 20;    // their texts (and unmapped fonts' names)
    std::uint64_t document_items = std::uint64_t{1} << 22;
    std::uint64_t document_text_bytes = std::uint64_t{64} << 20;
    // Content tokens interpreted, operators and operands, a stream or form
    // counted each time it runs.
    std::uint64_t operations = std::uint64_t{1} << 25;
    // Content bytes interpreted, counted the same way, and resource
    // dictionaries read.
    std::uint64_t content_bytes = std::uint64_t{256} << 20;
    std::uint64_t form_depth = 32;                              // forms drawn inside forms
    std::uint64_t fonts = 4096;                                 // fonts read
    std::uint64_t font_bytes = std::uint64_t{128} << 20;        // their estimated size in memory
    std::uint64_t font_data = std::uint64_t{512} << 20;         // font objects read for them
    // Stream data taken out of the document (Document::decode_limit).
    std::uint64_t stream_data = kMaxDocumentDecodedBytes;
};

// What cut the reading short, the lesser first.
enum class ReadLimit : std::uint8_t {
    FormDepth,     // forms nested too deep are not drawn; the page reads on
    PageText,      // one page's items or their text: the rest of that page is not read
    DocumentText,  // this and every later kind: no later page is read
    Operations,
    ContentBytes,
    Fonts,
    StreamData,    // the document's decode limit (Document::decode_limit)
};

// Whether a cut of this kind leaves the later pages unread.
bool ends_document(ReadLimit limit);

// Page text's own state for one document, kept with its fonts: the limits,
// what has been spent, and the cuts. Memos keep the work on pages that share
// page tree nodes and resources from growing with the page count.
struct PageReading {
    ReadLimits limits;
    std::uint64_t items = 0;
    std::uint64_t text_bytes = 0;
    std::uint64_t operations = 0;
    std::uint64_t content_bytes = 0;
    std::uint64_t fonts = 0;
    std::uint64_t font_bytes = 0;
    std::uint64_t font_data = 0;
    std::optional<ReadLimit> page_cut;      // the greatest of the page read last
    std::optional<ReadLimit> document_cut;  // once set, pages read nothing

    // A value's place in an object's text, so that a memo never holds a view.
    struct Slice {
        std::uint32_t object = 0;
        std::size_t offset = 0;
        std::size_t length = 0;
    };
    // Inherited page attributes by (page tree node, key).
    std::unordered_map<std::uint64_t, std::optional<Slice>> inherited;
    // Resource name -> object number of the resource dictionaries read
    // last, by the dictionary text's address and size (the memo keeps no
    // view, so it never reads freed text).
    using NameMap = std::unordered_map<std::string, std::uint32_t>;
    struct Names {
        std::uintptr_t address = 0;
        std::size_t size = 0;
        std::shared_ptr<const NameMap> map;
    };
    std::vector<Names> names;
    std::size_t next_names = 0;  // the entry replaced next
};

// The document's page reading state in `cache`, made with `limits` when the
// cache has none yet.
PageReading& page_reading(FontCache& cache, const ReadLimits& limits = {});

// Each pair of bytes is one code; a last odd byte b gives b * 256.
std::vector<std::uint32_t> two_byte_codes(std::span<const std::uint8_t> bytes);

// Shows one string: appends an item per code (and an unmapped record per code
// without text) and advances the text matrix `tm` past each code.
void show_text(const Document& doc, PageText& page, FontCache& cache, bool font_set, std::uint32_t font,
               std::span<const std::uint8_t> string, Matrix& tm, const Matrix& ctm, double font_size,
               double char_spacing, double word_spacing, double horizontal_scale, double rise);

// The data of each readable stream of a /Contents array, each followed by a line feed.
Bytes content_stream_bytes(const Document& doc, std::span<const RawValue> elements);

// The positioned text of page object `page`. Never fails.
PageText page_text(const Document& doc, std::uint32_t page, FontCache& cache);
// The same into `out`, whose lists are emptied first: a caller that reads
// page after page reuses their room instead of growing new lists each time.
void page_text(const Document& doc, std::uint32_t page, FontCache& cache, PageText& out);

}  // namespace brinvel
