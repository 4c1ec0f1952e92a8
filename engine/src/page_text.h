#pragma once
// Page text: the positioned text items of one page, read by interpreting its
// content streams (and the forms they draw) with the document's fonts. All
// reading of one document's pages shares one budget (ReadLimits), so that a
// small hostile file cannot ask for endless text, work or memory; a cut is
// reported in the document's PageReading, never passed over.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "font.h"
#include "lines.h"
#include "matrix.h"
#include "pdf.h"

namespace brinvel {

// A shown code that its font has no text for.
struct UnmappedGlyph {
    std::string font;  // the font record's name
    std::uint32_t code = 0;
};

// The text of one page.
struct PageText {
    std::vector<TextItem> items;         // one per shown code, in show order
    std::vector<UnmappedGlyph> unmapped;  // one per shown code without text, in show order
    // Each distinct warning once, in the order they first arose, ending in
    // " (N times)" when it arose more than once.
    std::vector<std::string> warnings;
    // The page's content is stored with a filter the reader does not decode.
    bool unsupported_filter = false;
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
    // Text lines of all pages kept for the rows, which are read from them.
    std::uint64_t lines = std::uint64_t{1} << 19;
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

// Page text's own state for one document, kept with its fonts: the limits,
// what has been spent, and the cuts. Memos keep the work on pages that share
// page tree nodes, resources, forms and boxes from growing with the page
// count: what pages share is read once, and beyond a memo's bound read again
// only as it is charged.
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
    // Where a text lies among the document's objects, which stay put while
    // its pages are read: memos keyed by it keep no view, so they never read
    // freed text. `count` tells apart readings of one text that differ.
    struct Place {
        std::uintptr_t address = 0;
        std::size_t size = 0;
        std::size_t count = 0;
        bool operator==(const Place&) const = default;
    };
    struct PlaceHash {
        std::size_t operator()(const Place& p) const {
            return std::hash<std::uintptr_t>{}(p.address) ^ (p.size * 0x9E3779B97F4A7C15u) ^ (p.count << 1);
        }
    };
    // Resource name -> object number of the resource dictionaries read, and
    // the names they hold in all.
    using NameMap = std::unordered_map<std::string, std::uint32_t>;
    std::unordered_map<Place, std::shared_ptr<const NameMap>, PlaceHash> names;
    std::uint64_t kept_names = 0;
    // What a content stream draws with, by its resources dictionary.
    struct Resources {
        std::shared_ptr<const NameMap> fonts;
        std::shared_ptr<const NameMap> xobjects;
    };
    std::unordered_map<Place, Resources, PlaceHash> resources;
    // Numbers of the page boxes, rotations and form matrices read.
    std::unordered_map<Place, std::vector<double>, PlaceHash> numbers;
    // What the dictionary of an XObject says about drawing it, by object
    // number: a form, its own resources (none: its page's) and its matrix.
    struct FormEntries {
        bool form = false;
        std::optional<Resources> resources;
        Matrix matrix;
    };
    std::unordered_map<std::uint32_t, FormEntries> forms;
    // The content streams of /Contents arrays held in objects of their own,
    // by the array's object number, and how many they hold in all.
    std::unordered_map<std::uint32_t, std::shared_ptr<const std::vector<std::uint32_t>>> content_arrays;
    std::uint64_t content_array_streams = 0;
};

// The document's page reading state in `cache`, made with `limits` when the
// cache has none yet.
PageReading& page_reading(FontCache& cache, const ReadLimits& limits = {});

// The positioned text of page object `page`. Never fails: what cannot be read
// is a warning, and a limit reached is a cut in page_reading(cache).
PageText page_text(const Document& doc, std::uint32_t page, FontCache& cache);
// The same into `out`, whose lists are emptied first: a caller that reads
// page after page reuses their room instead of growing new lists each time.
void page_text(const Document& doc, std::uint32_t page, FontCache& cache, PageText& out);

}  // namespace brinvel
