#include "page_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <unordered_set>

#include "ascii.h"
#include "lexer.h"
#include "matrix.h"
#include "page_text_internal.h"
#include "unicode.h"

namespace brinvel {
namespace {

constexpr double kWidthUnit = 1000.0;
constexpr std::uint32_t kSpaceCode = 32;
constexpr const char* kReplacement = "\xEF\xBF\xBD";
// Nodes above a page that are told from the nodes already searched by a
// plain look through the list; a deeper search keeps a set of them.
constexpr std::size_t kListedNodes = 32;
// Page tree levels searched for inherited attributes at no charge: real
// trees are a few deep. Each node beyond is charged as content read.
constexpr std::size_t kFreeLevels = 64;
// Nested q beyond this is counted, not saved: real content nests a few levels.
constexpr std::size_t kMaxSavedStates = 4096;
// The content bytes per shown code that the item list first makes room
// for (real producers spend 7 to 10), up to the items a page may show.
constexpr std::size_t kContentBytesPerItem = 4;
// Decoded content kept for reuse across the pages of one document: streams
// that several pages share, and forms.
constexpr std::uint64_t kMaxCachedContentBytes = std::uint64_t{64} << 20;
// Streams named by /Contents arrays of their own object, kept for the pages
// that share such an array: a page names a few, a crafted array millions.
constexpr std::uint64_t kMaxKeptArrayStreams = std::uint64_t{1} << 22;
// A memo that grows past this many entries starts over, or keeps no more
// and charges each reading beyond.
constexpr std::size_t kMaxMemoEntries = std::size_t{1} << 16;
// Resource names kept, in all dictionaries: a statement's pages name a few
// dozen, a crafted dictionary up to kMaxResourceNames.
constexpr std::uint64_t kMaxKeptNames = std::uint64_t{1} << 18;
// Distinct names read from one resource dictionary: a page names a few
// dozen fonts, a crafted one millions, each costing an entry.
constexpr std::size_t kMaxResourceNames = std::size_t{1} << 16;
// What a font's entries cost in memory, beyond their texts: a map node and
// its share of the buckets. Texts this short live inside the node.
constexpr std::uint64_t kTextEntryBytes = 64;
constexpr std::uint64_t kWidthEntryBytes = 32;
constexpr std::size_t kInlineTextBytes = 15;
// Unknown fonts warned of by name on one page, and the bytes of a name a
// warning shows: a page names a few, a crafted one millions, or one name of
// millions of bytes.
constexpr std::size_t kMaxWarnedFonts = 64;
constexpr std::size_t kMaxWarnedNameBytes = 128;
// Operations that drawing a form counts before its own content.
constexpr std::uint64_t kFormOperations = 64;
// The page box when a page names none: US Letter, as viewers take it.
constexpr double kDefaultBox[4] = {0, 0, 612, 792};

using NameMap = PageReading::NameMap;
using Place = PageReading::Place;
using Resources = PageReading::Resources;

Place place_of(std::string_view text, std::size_t count = 0) {
    return Place{reinterpret_cast<std::uintptr_t>(text.data()), text.size(), count};
}

// Looks texts up by view, without making a string of each.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Whether `inner` lies within `outer`.
bool views_into(std::string_view outer, std::string_view inner) {
    const std::less_equal<const char*> before;
    return before(outer.data(), inner.data()) && before(inner.data() + inner.size(), outer.data() + outer.size());
}

// A /Resources or /Font value: a reference to an existing object gives its
// text, any other value (a missing reference included) its own text.
std::string_view resolve(const Document& doc, RawValue value) {
    if (const auto n = parse_reference(value)) {
        if (const auto text = object_bytes(doc, *n)) return *text;
    }
    return value;
}

void cut(PageReading& reading, ReadLimit limit) {
    if (!reading.page_cut || *reading.page_cut < limit) reading.page_cut = limit;
    if (ends_document(limit) && !reading.document_cut) reading.document_cut = limit;
}

// Charges `bytes` of content or dictionary text read; false, with the cut,
// when that goes beyond the limit.
bool charge_content(PageReading& reading, std::uint64_t bytes) {
    reading.content_bytes += bytes;
    if (reading.content_bytes <= reading.limits.content_bytes) return true;
    cut(reading, ReadLimit::ContentBytes);
    return false;
}

// ---------------------------------------------------------------------------
// Attributes a page inherits from the page tree above it.

enum class Inherited : std::uint8_t { Resources, Rotate, MediaBox, CropBox };

// A node's own value, among its own entries, since a nested dictionary (an
// annotation, a form's resources) may hold the same key.
std::optional<RawValue> node_value(std::string_view node, Inherited key) {
    switch (key) {
        case Inherited::Resources: return own_dict_value(node, "/Resources");
        case Inherited::Rotate: return own_dict_value(node, "/Rotate");
        case Inherited::MediaBox: return own_dict_value(node, "/MediaBox");
        case Inherited::CropBox: return own_dict_value(node, "/CropBox");
    }
    return std::nullopt;
}

std::uint64_t memo_key(std::uint32_t node, Inherited key) {
    return std::uint64_t{node} << 8 | static_cast<std::uint8_t>(key);
}

std::optional<RawValue> view_of(const Document& doc, const PageReading::Slice& slice) {
    const auto text = object_bytes(doc, slice.object);
    if (!text || slice.offset > text->size() || slice.length > text->size() - slice.offset) return std::nullopt;
    return text->substr(slice.offset, slice.length);
}

// The value of `key` for a page: its own, or that of the nearest page tree
// node above it that has one, however far up (the page list reaches pages
// at any depth). Each node's answer is kept, so pages under one large node
// do not search it again and again; a search deeper than real trees go is
// charged for each further node as content read, so it is never free when
// the answers cannot all be kept.
std::optional<RawValue> inherited_value(const Document& doc, PageReading& reading, std::string_view page,
                                        Inherited key) {
    if (const auto v = node_value(page, key)) return v;
    std::vector<std::uint32_t> path;  // the nodes searched, nearest first
    std::unordered_set<std::uint32_t> searched;  // the same, once the path is long
    const auto seen = [&](std::uint32_t n) {
        if (path.size() <= kListedNodes) return std::find(path.begin(), path.end(), n) != path.end();
        if (searched.empty()) searched.insert(path.begin(), path.end());
        return searched.count(n) != 0;
    };
    std::optional<PageReading::Slice> found;
    std::string_view node = page;
    for (;;) {
        // An annotation or form field written inside a page has a /Parent too.
        const auto parent_ref = own_dict_value(node, "/Parent");
        if (!parent_ref) break;
        const auto parent = parse_reference(*parent_ref);
        if (!parent || seen(*parent)) break;
        if (const auto known = reading.inherited.find(memo_key(*parent, key)); known != reading.inherited.end()) {
            found = known->second;
            break;
        }
        const auto text = object_bytes(doc, *parent);
        if (!text) break;
        if (path.size() >= kFreeLevels && !charge_content(reading, text->size())) break;
        path.push_back(*parent);
        if (!searched.empty()) searched.insert(*parent);
        if (const auto v = node_value(*text, key)) {
            found = PageReading::Slice{*parent, static_cast<std::size_t>(v->data() - text->data()), v->size()};
            break;
        }
        node = *text;
    }
    // A full memo gives up this key's answers only: the nodes just searched
    // go in, so the next page below them finds its answer at once, while
    // the other keys keep theirs.
    if (reading.inherited.size() + path.size() > kMaxMemoEntries) {
        const auto code = static_cast<std::uint8_t>(key);
        std::erase_if(reading.inherited, [code](const auto& entry) { return (entry.first & 0xFF) == code; });
    }
    for (const std::uint32_t n : path) reading.inherited.emplace(memo_key(n, key), found);
    if (!found) return std::nullopt;
    return view_of(doc, *found);
}

// The page's resources: its own, inherited, or else the page's own text
// (which then holds no fonts).
std::string_view resources_text(const Document& doc, PageReading& reading, std::string_view page) {
    if (const auto v = inherited_value(doc, reading, page, Inherited::Resources)) return resolve(doc, *v);
    return page;
}

// The numbers of `text` as `read` gives them, read once per document while
// the memo has room, and charged as content beyond: pages under one node,
// or naming one object, share a box whose first item may be a string of
// megabytes.
template <typename Read>
std::vector<double> kept_numbers(PageReading& reading, std::string_view text, std::size_t count, Read&& read) {
    const Place place = place_of(text, count);
    if (const auto it = reading.numbers.find(place); it != reading.numbers.end()) return it->second;
    if (reading.numbers.size() >= kMaxMemoEntries)
        return charge_content(reading, text.size()) ? read(text) : std::vector<double>{};
    return reading.numbers.emplace(place, read(text)).first->second;
}

// The numbers of an array value that is given directly or by reference;
// empty unless it holds exactly `count` numbers.
std::vector<double> number_array(const Document& doc, PageReading& reading, RawValue value, std::size_t count) {
    return kept_numbers(reading, resolve(doc, value), count, [count](std::string_view text) {
        const std::vector<RawValue> items = array_items(trim_pdf_white(text), count + 1);
        std::vector<double> numbers;
        if (items.size() != count) return numbers;
        for (const RawValue item : items) {
            const auto n = number_value(item);
            if (!n) return std::vector<double>{};
            numbers.push_back(*n);
        }
        return numbers;
    });
}

// How a page is turned for the reader: its /Rotate, a multiple of 90
// degrees clockwise, as a matrix from its user space to the upright view
// with the origin at the bottom left of its box (the crop box a viewer
// shows, else the media box). Identity for a page that is not turned.
Matrix page_turn(const Document& doc, PageReading& reading, std::string_view page) {
    int turns = 0;
    if (const auto rotate = inherited_value(doc, reading, page, Inherited::Rotate)) {
        const std::vector<double> degrees = kept_numbers(reading, *rotate, 1, [](std::string_view text) {
            const auto n = number_value(text);
            return n ? std::vector<double>{*n} : std::vector<double>{};
        });
        if (!degrees.empty()) {
            const std::int64_t whole = whole_number(degrees[0]);
            if (static_cast<double>(whole) == degrees[0] && whole % 90 == 0)
                turns = static_cast<int>(((whole / 90) % 4 + 4) % 4);
        }
    }
    if (turns == 0) return Matrix{};
    std::vector<double> box;
    for (const Inherited key : {Inherited::CropBox, Inherited::MediaBox}) {
        if (const auto value = inherited_value(doc, reading, page, key)) box = number_array(doc, reading, *value, 4);
        if (!box.empty()) break;
    }
    if (box.empty()) box.assign(std::begin(kDefaultBox), std::end(kDefaultBox));
    const double x0 = std::min(box[0], box[2]), x1 = std::max(box[0], box[2]);
    const double y0 = std::min(box[1], box[3]), y1 = std::max(box[1], box[3]);
    switch (turns) {
        case 1: return Matrix{0, -1, 1, 0, -y0, x1};
        case 2: return Matrix{-1, 0, 0, -1, x1, y1};
        default: return Matrix{0, 1, -1, 0, y1, -x0};
    }
}

// ---------------------------------------------------------------------------
// Resources.

bool accepts_value(std::uint8_t b) { return is_pdf_white(b) || b == '(' || b == '/' || b == '<' || b == '['; }

// Resource name -> object number of a /Font or /XObject dictionary. Each
// distinct name is resolved at its first occurrence that the key lookup
// would accept, which is where dict_value would find it, so the scan stays
// linear. Past kMaxResourceNames names, `cut` is set and no more are read.
NameMap resource_names(std::string_view dict, bool& cut) {
    NameMap map;
    std::unordered_set<std::string_view> done;
    std::size_t i = 0;
    while (i < dict.size()) {
        if (dict[i] != '/') {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < dict.size() && !is_pdf_delimiter(static_cast<std::uint8_t>(dict[end]))) ++end;
        const std::string_view raw = dict.substr(i + 1, end - i - 1);
        const std::size_t start = i;
        i = end;
        if (done.count(raw)) continue;
        if (done.size() >= kMaxResourceNames) {
            cut = true;
            break;
        }
        if (end >= dict.size() || !accepts_value(static_cast<std::uint8_t>(dict[end]))) continue;
        done.insert(raw);
        std::size_t v = end;
        while (v < dict.size() && is_pdf_white(static_cast<std::uint8_t>(dict[v]))) ++v;
        if (v >= dict.size()) continue;
        const char first = dict[v];
        if (first == '(' || first == '[' || first == '<' || first == '/') continue;  // never a reference
        // Looked up by its bytes; the name that selects it is read as text,
        // as the content's names are.
        const std::string key = "/" + std::string(raw);
        if (const auto value = dict_value(dict.substr(start), key)) {
            if (const auto n = parse_reference(*value))
                map[is_valid_utf8(raw) ? std::string(raw) : utf8_lossy(raw)] = *n;
        }
    }
    return map;
}

const std::shared_ptr<const NameMap>& no_names() {
    static const auto kNone = std::make_shared<const NameMap>();
    return kNone;
}

// The names of a resource dictionary, read once per document while the
// kept names stay few (and when `keep`); each reading is charged as content.
std::shared_ptr<const NameMap> names_of(PageReading& reading, std::string_view dict, bool keep) {
    if (dict.empty()) return no_names();
    const Place place = place_of(dict);
    if (const auto it = reading.names.find(place); it != reading.names.end()) return it->second;
    if (!charge_content(reading, dict.size())) return no_names();
    bool too_many = false;
    auto map = std::make_shared<const NameMap>(resource_names(dict, too_many));
    if (too_many) cut(reading, ReadLimit::Fonts);
    if (keep && reading.names.size() < kMaxMemoEntries && reading.kept_names + map->size() <= kMaxKeptNames) {
        reading.kept_names += map->size();
        reading.names.emplace(place, map);
    }
    return map;
}

// The fonts and XObjects of a resources dictionary, which pages and forms
// share: found once per document while the memo has room; beyond, each
// finding is charged as content, since it walks the dictionary from its
// start. Resources written inside `owner` (a page's own) are read with it,
// once, and not kept.
Resources resources_of(const Document& doc, PageReading& reading, std::string_view resources,
                       std::string_view owner = {}) {
    const auto read = [&] {
        std::string_view fonts;
        if (const auto v = own_dict_value(resources, "/Font")) fonts = resolve(doc, *v);
        std::string_view xobjects;
        if (const auto v = own_dict_value(resources, "/XObject")) xobjects = resolve(doc, *v);
        return Resources{names_of(reading, fonts, !views_into(owner, fonts)),
                         names_of(reading, xobjects, !views_into(owner, xobjects))};
    };
    if (views_into(owner, resources)) return read();
    const Place place = place_of(resources);
    if (const auto it = reading.resources.find(place); it != reading.resources.end()) return it->second;
    const bool kept = reading.resources.size() < kMaxMemoEntries;
    if (!kept && !charge_content(reading, resources.size())) return Resources{no_names(), no_names()};
    Resources found = read();
    if (kept) reading.resources.emplace(place, found);
    return found;
}

// ---------------------------------------------------------------------------
// Fonts, within the document's limits.

// Calls `visit` with each object number that `text` references as "N G R".
template <typename Visit>
void for_each_reference(std::string_view text, Visit&& visit) {
    const auto digits_before = [&](std::size_t end) {
        std::size_t start = end;
        while (start > 0 && is_ascii_digit(static_cast<std::uint8_t>(text[start - 1]))) --start;
        return start;
    };
    const auto white_before = [&](std::size_t end) {
        std::size_t start = end;
        while (start > 0 && is_pdf_white(static_cast<std::uint8_t>(text[start - 1]))) --start;
        return start;
    };
    for (std::size_t r = text.find('R'); r != std::string_view::npos; r = text.find('R', r + 1)) {
        if (r + 1 < text.size() && !is_pdf_delimiter(static_cast<std::uint8_t>(text[r + 1]))) continue;
        const std::size_t gen_end = white_before(r);
        const std::size_t gen_start = digits_before(gen_end);
        if (gen_end == r || gen_start == gen_end) continue;
        const std::size_t number_end = white_before(gen_start);
        const std::size_t number_start = digits_before(number_end);
        if (number_end == gen_start || number_start == number_end) continue;
        if (const auto n = parse_reference(text.substr(number_start, r + 1 - number_start))) visit(*n);
    }
}

// The text in which an object may reference others: a stream's dictionary,
// or the whole of any other object.
std::string_view referencing_part(std::string_view object) {
    const std::size_t start = object.find_first_not_of(" \t\r\n\f");
    if (start == std::string_view::npos || object.compare(start, 2, "<<") != 0) return object;
    return object.substr(0, dict_end(object, start));
}

// The bytes of the objects a font may be read from: every object it
// reaches through references, however deep, each counted once. Hostile fonts
// share one huge descriptor, width array or /Differences that every font
// would search again, and may hide it behind references to nothing. A
// stream counts its dictionary: its data is counted each time it is decoded
// (Document::decode_limit). Counting stops once it passes `left`, which is
// then spent whatever the rest holds.
std::uint64_t font_footprint(const Document& doc, std::uint32_t font, std::uint64_t left) {
    std::uint64_t total = 0;
    std::vector<std::uint32_t> pending{font};
    std::unordered_set<std::uint32_t> seen{font};
    while (!pending.empty() && total <= left) {
        const std::uint32_t n = pending.back();
        pending.pop_back();
        const auto text = object_bytes(doc, n);
        if (!text) continue;
        const std::string_view part = referencing_part(*text);
        total += part.size();
        if (total > left) break;
        for_each_reference(part, [&](std::uint32_t r) {
            if (object_bytes(doc, r) && seen.insert(r).second) pending.push_back(r);
        });
    }
    return total;
}

std::uint64_t font_memory(const FontRecord& font) {
    std::uint64_t bytes = font.name.size() + kWidthEntryBytes * font.widths.size();
    for (const auto& [code, text] : font.to_text) {
        bytes += kTextEntryBytes;
        if (text.size() > kInlineTextBytes) bytes += text.size();
    }
    return bytes;
}

// The record of a font, read on its first show while the document's font
// limits allow; null, with the cut, once they are reached.
const FontRecord* font_within_limits(const Document& doc, FontCache& cache, PageReading& reading,
                                     std::uint32_t number) {
    if (const auto it = cache.find(number); it != cache.end()) return &it->second;
    const ReadLimits& limits = reading.limits;
    if (reading.fonts >= limits.fonts || reading.font_bytes >= limits.font_bytes ||
        reading.font_data >= limits.font_data || cache.programs.steps_left == 0) {
        cut(reading, ReadLimit::Fonts);
        return nullptr;
    }
    reading.font_data += font_footprint(doc, number, limits.font_data - reading.font_data);
    const FontRecord& font = cached_font(doc, cache, number);
    ++reading.fonts;
    reading.font_bytes += font_memory(font);
    // A font whose program was read only in part shows nothing.
    if (cache.programs.steps_left == 0) {
        cut(reading, ReadLimit::Fonts);
        return nullptr;
    }
    return &font;
}

// ---------------------------------------------------------------------------
// Content.

// The text of object `number` when it is an array (of content streams).
std::optional<RawValue> named_array(const Document& doc, std::uint32_t number) {
    const auto text = object_bytes(doc, number);
    if (!text) return std::nullopt;
    const std::string_view value = trim_pdf_white(*text);
    if (value.empty() || value[0] != '[') return std::nullopt;
    return value;
}

// The /Contents of a page: a reference to a stream, an array of them, or a
// reference to such an array.
struct ContentRefs {
    std::optional<std::uint32_t> stream;
    std::optional<RawValue> array;               // the array's text
    std::optional<std::uint32_t> array_object;  // the object that holds it, when named
};

ContentRefs content_refs(const Document& doc, std::string_view page) {
    ContentRefs refs;
    const auto contents = own_dict_value(page, "/Contents");
    if (!contents || contents->empty()) return refs;
    if ((*contents)[0] == '[') {
        refs.array = *contents;
        return refs;
    }
    const auto n = parse_reference(*contents);
    if (!n) return refs;
    // A reference may name an array of streams rather than a stream.
    if (const auto array = named_array(doc, *n)) {
        refs.array = *array;
        refs.array_object = n;
        return refs;
    }
    refs.stream = n;
    return refs;
}

// The streams that a /Contents array names. An array held in an object of
// its own is read once per document, however many pages name it.
std::shared_ptr<const std::vector<std::uint32_t>> array_streams(PageReading& reading, RawValue array,
                                                                std::optional<std::uint32_t> object) {
    if (object) {
        if (const auto it = reading.content_arrays.find(*object); it != reading.content_arrays.end()) return it->second;
    }
    auto streams = std::make_shared<const std::vector<std::uint32_t>>(array_references(array));
    // Past the bound an array is read for its use and not kept.
    if (object && reading.content_array_streams + streams->size() <= kMaxKeptArrayStreams) {
        reading.content_array_streams += streams->size();
        reading.content_arrays.emplace(*object, streams);
    }
    return streams;
}

// The content streams that more than one object names in its /Contents:
// only these are worth keeping once decoded.
std::unordered_set<std::uint32_t> shared_content_streams(const Document& doc, PageReading& reading) {
    std::unordered_map<std::uint32_t, std::uint64_t> uses;
    const auto use_streams = [&uses](const std::vector<std::uint32_t>& streams, std::uint64_t times) {
        for (const std::uint32_t n : streams) uses[n] += times;
    };
    for (const auto& [number, text] : doc.objects) {
        const auto contents = dict_value(text, "/Contents");
        if (!contents || contents->empty()) continue;
        if ((*contents)[0] == '[') {
            use_streams(*array_streams(reading, *contents, std::nullopt), 1);
        } else if (const auto n = parse_reference(*contents)) {
            ++uses[*n];
        }
    }
    // Gathered first: counting their streams adds to `uses`.
    struct NamedArray {
        std::uint32_t number;
        RawValue text;
        std::uint64_t count;
    };
    std::vector<NamedArray> named_arrays;
    for (const auto& [number, count] : uses)
        if (const auto array = named_array(doc, number)) named_arrays.push_back({number, *array, count});
    for (const NamedArray& array : named_arrays)
        use_streams(*array_streams(reading, array.text, array.number), array.count);
    std::unordered_set<std::uint32_t> shared;
    for (const auto& [number, count] : uses)
        if (count > 1) shared.insert(number);
    return shared;
}

// The decoded data of a content stream or form (null when unreadable). A
// stream that several pages share, and any form, is decoded once per
// document; any other is decoded for its page and dropped with it.
std::shared_ptr<const Bytes> content_stream(const Document& doc, FontCache& cache, std::uint32_t number,
                                            bool form = false) {
    const auto it = cache.content_streams.find(number);
    if (it != cache.content_streams.end()) return it->second;
    std::optional<Bytes> data = stream_bytes(doc, number);
    std::shared_ptr<const Bytes> shared = data ? std::make_shared<const Bytes>(std::move(*data)) : nullptr;
    if (!form) {
        if (!cache.shared_contents) cache.shared_contents = shared_content_streams(doc, page_reading(cache));
        if (!cache.shared_contents->count(number)) return shared;
    }
    const std::uint64_t size = shared ? shared->size() : 0;
    // Beyond the budget a stream is used once and not kept.
    if (cache.content_stream_bytes + size <= kMaxCachedContentBytes) {
        cache.content_stream_bytes += size;
        cache.content_streams.emplace(number, shared);
    }
    return shared;
}

Bytes joined_streams(const Document& doc, FontCache& cache, const std::vector<std::uint32_t>& streams) {
    // The pieces first, so that the joined content is made at its size once
    // rather than regrown from many pieces.
    std::vector<std::shared_ptr<const Bytes>> pieces;
    std::size_t total = 0;
    for (const std::uint32_t n : streams) {
        if (total >= kMaxStreamBytes) break;
        auto data = content_stream(doc, cache, n);
        if (!data) continue;
        total += data->size() + 1;
        pieces.push_back(std::move(data));
    }
    Bytes out;
    out.reserve(std::min(total, kMaxStreamBytes));
    for (const auto& data : pieces) {
        // The joined content of one page never exceeds the stream limit.
        const std::size_t take = std::min(kMaxStreamBytes - out.size(), data->size());
        out.insert(out.end(), data->begin(), data->begin() + static_cast<std::ptrdiff_t>(take));
        if (out.size() >= kMaxStreamBytes) break;
        out.push_back('\n');
    }
    return out;
}

std::string_view as_text(const Bytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), std::min(bytes.size(), kMaxStreamBytes)};
}

// The content of a page: one stream's data used where it lies, or the
// streams of an array joined.
struct PageContent {
    std::shared_ptr<const Bytes> stream;
    Bytes joined;

    std::string_view bytes() const { return stream ? as_text(*stream) : as_text(joined); }
};

PageContent page_content(const Document& doc, FontCache& cache, PageReading& reading, std::string_view page) {
    const ContentRefs refs = content_refs(doc, page);
    PageContent content;
    if (refs.array) {
        // A huge array that many pages name counts for each of them, and is
        // read only when it fits within what is left.
        if (charge_content(reading, refs.array->size()))
            content.joined = joined_streams(doc, cache, *array_streams(reading, *refs.array, refs.array_object));
    } else if (refs.stream) {
        content.stream = content_stream(doc, cache, *refs.stream);
    }
    return content;
}

// Whether a page's content streams use a filter the reader does not
// decode: stored in a form it does not read, rather than missing or damaged.
bool content_in_unsupported_filter(const Document& doc, PageReading& reading, std::string_view page) {
    // A page names a few streams; the first ones tell.
    constexpr std::size_t kStreamsLooked = 64;
    const ContentRefs refs = content_refs(doc, page);
    std::vector<std::uint32_t> streams;
    if (refs.stream) streams.push_back(*refs.stream);
    if (refs.array) {
        const auto named = array_streams(reading, *refs.array, refs.array_object);
        streams.assign(named->begin(), named->begin() + static_cast<std::ptrdiff_t>(std::min(named->size(), kStreamsLooked)));
    }
    for (const std::uint32_t n : streams) {
        const auto text = object_bytes(doc, n);
        if (text && unsupported_filter(*text)) return true;
    }
    return false;
}

// Bytes kept for operands whose text the tokenizer decoded into its own
// buffer. Chunks never move, so the views handed out stay valid until clear().
class TextStore {
public:
    std::string_view keep(std::string_view text) {
        if (text.empty()) return {};
        if (chunk_ == chunks_.size() || chunks_[chunk_].size() - used_ < text.size()) {
            // A new chunk, large enough for a long text; the full one stays.
            if (chunk_ < chunks_.size()) ++chunk_;
            chunks_.emplace_back(std::max(kChunkBytes, text.size()), '\0');
            used_ = 0;
        }
        char* at = chunks_[chunk_].data() + used_;
        std::memcpy(at, text.data(), text.size());
        used_ += text.size();
        return {at, text.size()};
    }
    void clear() {
        // Only the first chunk is reused; a burst of long strings is not kept.
        if (chunks_.size() > 1) chunks_.resize(1);
        if (!chunks_.empty() && chunks_[0].size() > kChunkBytes) chunks_.clear();
        chunk_ = 0;
        used_ = 0;
    }

private:
    static constexpr std::size_t kChunkBytes = 4096;
    std::vector<std::string> chunks_;
    std::size_t chunk_ = 0;  // the chunk being filled
    std::size_t used_ = 0;   // bytes used in it
};

// One operand waiting for its operator.
struct Operand {
    TokenKind kind = TokenKind::Keyword;
    double number = 0.0;
    std::string_view text;  // Name: its text; Str: its bytes
};

// The operands since the last operator. Texts that view the content bytes
// are kept as views; those the tokenizer decoded are copied. Content that
// piles up operands without an operator keeps the nearest kMaxOperands or
// more of them: all that any operator reads, unless a TJ array is longer.
class OperandStack {
public:
    explicit OperandStack(std::string_view content) : content_(content) {}

    void push(const TokenView& t) {
        if (operands_.size() >= 2 * kMaxOperands) drop_oldest();
        Operand& o = operands_.emplace_back();
        o.kind = t.kind;
        o.number = t.number;
        if (t.kind == TokenKind::Name || t.kind == TokenKind::Str) o.text = kept(t.text, store_);
    }
    void clear() {
        operands_.clear();
        store_.clear();
    }
    std::span<const Operand> all() const { return operands_; }

private:
    static constexpr std::size_t kMaxOperands = std::size_t{1} << 16;

    std::string_view kept(std::string_view text, TextStore& store) const {
        return views_into(content_, text) ? text : store.keep(text);
    }

    void drop_oldest() {
        operands_.erase(operands_.begin(), operands_.end() - static_cast<std::ptrdiff_t>(kMaxOperands));
        // The remaining copies move to a fresh store, freeing the dropped ones.
        TextStore fresh;
        for (Operand& o : operands_) o.text = kept(o.text, fresh);
        store_ = std::move(fresh);
    }

    std::string_view content_;
    std::vector<Operand> operands_;
    TextStore store_;
};

// The operators the interpreter acts on; every other keyword only ends the
// operands before it.
enum class Op : std::uint8_t {
    None,
    Save,          // q
    Restore,       // Q
    Concat,        // cm
    BeginText,     // BT
    Font,          // Tf
    TextMatrix,    // Tm
    Move,          // Td
    MoveLeading,   // TD
    NextLine,      // T*
    Leading,       // TL
    CharSpacing,   // Tc
    WordSpacing,   // Tw
    Scale,         // Tz
    Rise,          // Ts
    Show,          // Tj
    NextShow,      // '
    SpacedShow,    // "
    ShowArray,     // TJ
    Draw,          // Do
};

constexpr std::uint16_t pair(char a, char b) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(a) << 8 | static_cast<std::uint8_t>(b));
}

// Only keywords of one or two bytes are operators.
Op operator_of(std::string_view k) {
    if (k.size() == 1) {
        switch (k[0]) {
            case 'q': return Op::Save;
            case 'Q': return Op::Restore;
            case '\'': return Op::NextShow;
            case '"': return Op::SpacedShow;
            default: return Op::None;
        }
    }
    if (k.size() != 2) return Op::None;
    switch (pair(k[0], k[1])) {
        case pair('c', 'm'): return Op::Concat;
        case pair('B', 'T'): return Op::BeginText;
        case pair('T', 'f'): return Op::Font;
        case pair('T', 'm'): return Op::TextMatrix;
        case pair('T', 'd'): return Op::Move;
        case pair('T', 'D'): return Op::MoveLeading;
        case pair('T', '*'): return Op::NextLine;
        case pair('T', 'L'): return Op::Leading;
        case pair('T', 'c'): return Op::CharSpacing;
        case pair('T', 'w'): return Op::WordSpacing;
        case pair('T', 'z'): return Op::Scale;
        case pair('T', 's'): return Op::Rise;
        case pair('T', 'j'): return Op::Show;
        case pair('T', 'J'): return Op::ShowArray;
        case pair('D', 'o'): return Op::Draw;
        default: return Op::None;
    }
}

double operand_number(const Operand& o) { return o.kind == TokenKind::Number ? o.number : 0.0; }

// Whether text drawn with matrix `r` (text matrix by CTM) and a width scale
// (font size by horizontal scale) runs otherwise than left to right along the
// page: up or down (turned text in a margin) or backwards. Where the sense
// cannot be told (a zero or NaN scale), the text counts as running along.
bool writes_across(const Matrix& r, double scale) {
    const double along = scale * r.a;
    const double up = scale * r.b;
    return std::fabs(up) > std::fabs(along) || along < 0;
}

// Shows the codes of `string` with a font's record, as show_text does. Stops
// before a code whose text (with its font's name when unmapped) would go
// beyond `bytes_left`, and says whether the whole string was shown. A code
// whose position is not a finite number is counted in `unplaced` instead.
bool show_codes(const FontRecord& rec, PageText& page, std::span<const std::uint8_t> string, TextState& state,
                std::uint64_t& bytes_left, std::uint64_t& unplaced) {
    // Copies, so that each code reads them from registers: the compiler cannot
    // tell the items written below from the state.
    Matrix& tm = state.text_matrix;
    const Matrix& ctm = state.ctm;
    const double font_size = state.font_size;
    const double char_spacing = state.char_spacing;
    const double word_spacing = state.word_spacing;
    const double horizontal_scale = state.horizontal_scale;
    const double rise = state.rise;
    const auto show_code = [&](std::uint32_t code) {
        TextItem& item = page.items.emplace_back();
        std::size_t cost;
        bool mapped = true;
        if (const auto it = rec.to_text.find(code); it != rec.to_text.end()) {
            cost = it->second.size();
            if (cost > bytes_left) {
                page.items.pop_back();
                return false;
            }
            item.text = it->second;
        } else {
            cost = 3 + rec.name.size();
            if (cost > bytes_left) {
                page.items.pop_back();
                return false;
            }
            item.text = kReplacement;
            page.unmapped.push_back(UnmappedGlyph{rec.name, code});
            mapped = false;
        }
        bytes_left -= cost;
        const Matrix r = multiply(tm, ctm);
        item.x = 0 * r.a + rise * r.c + r.e;
        item.y = 0 * r.b + rise * r.d + r.f;
        const double s = 0 * r.b + font_size * r.d;
        item.size = (s != 0 && !std::isnan(s)) ? std::fabs(s) : font_size;
        const auto wit = rec.widths.find(code);
        const double w = wit != rec.widths.end() ? wit->second : rec.default_width;
        const double word = (!rec.two_byte && code == kSpaceCode) ? word_spacing : 0.0;
        const double tx = ((w / kWidthUnit) * font_size + char_spacing + word) * horizontal_scale;
        item.advance = tx * r.a;
        // A composite font's default width is the format's own; a simple
        // font's is a guess.
        item.guessed_width = !rec.two_byte && wit == rec.widths.end();
        item.across = writes_across(r, font_size * horizontal_scale);
        tm = multiply(Matrix{1, 0, 0, 1, tx, 0}, tm);
        // A width or matrix of nan or inf leaves the glyph nowhere on the
        // page, and every later one with it: damage, counted and not placed.
        if (!std::isfinite(item.x) || !std::isfinite(item.y)) {
            page.items.pop_back();
            if (!mapped) page.unmapped.pop_back();
            bytes_left += cost;
            ++unplaced;
        }
        return true;
    };
    if (rec.two_byte) {
        // Each pair of bytes is one code; a last odd byte b gives b * 256.
        for (std::size_t i = 0; i < string.size(); i += 2) {
            const std::uint32_t lo = i + 1 < string.size() ? string[i + 1] : 0;
            if (!show_code(std::uint32_t{string[i]} * 256 + lo)) return false;
        }
    } else {
        for (const std::uint8_t code : string)
            if (!show_code(code)) return false;
    }
    return true;
}

// The matrix of a form: its /Matrix, or the identity.
Matrix form_matrix(const Document& doc, PageReading& reading, std::string_view form) {
    const auto value = own_dict_value(form, "/Matrix");
    if (!value) return Matrix{};
    const std::vector<double> m = number_array(doc, reading, *value, 6);
    if (m.empty()) return Matrix{};
    return Matrix{m[0], m[1], m[2], m[3], m[4], m[5]};
}

class Interpreter {
public:
    Interpreter(const Document& doc, FontCache& cache, PageReading& reading, PageText& page, Resources resources,
                const Matrix& turn)
        : doc_(doc), cache_(cache), reading_(reading), page_(page), page_resources_(resources),
          resources_(std::move(resources)) {
        s_.ctm = turn;
    }

    // Takes the tokens as they come: operands wait on the stack, and each
    // keyword runs its operator on them and then empties the stack. Every
    // token and byte counts against the document's limits, so content that
    // several pages share or a form drawn many times counts each time it runs.
    // The warnings say how often each arose, when more than once, and how
    // many were left out.
    void finish() {
        for (const auto& [name, unknown] : unknown_fonts_) {
            if (unknown.times > 1) page_.warnings[unknown.warning] += " (" + std::to_string(unknown.times) + " times)";
        }
        if (unlisted_selections_ > 0) {
            page_.warnings.push_back("font selections not in the page's resources, beyond the fonts above: " +
                                     std::to_string(unlisted_selections_) + " more");
        }
        if (unplaced_ > 0) {
            std::string warning = "a glyph whose position is not a finite number was left out";
            if (unplaced_ > 1) warning += " (" + std::to_string(unplaced_) + " times)";
            page_.warnings.push_back(std::move(warning));
        }
    }

    void run(std::string_view content) {
        if (stopped_ || !charge_content(reading_, content.size())) {
            stopped_ = true;
            return;
        }
        Lexer lexer(content);
        OperandStack stack(content);
        TokenView t;
        const std::uint64_t operations = reading_.limits.operations;
        while (lexer.next(t)) {
            if (++reading_.operations > operations) return stop(ReadLimit::Operations);
            if (t.kind != TokenKind::Keyword) {
                stack.push(t);
                continue;
            }
            operands_ = stack.all();
            execute(operator_of(t.text));
            if (stopped_) return;
            stack.clear();
        }
    }

private:
    const Operand& last(std::size_t k) const { return operands_[operands_.size() - k]; }
    double num(std::size_t k) const { return operand_number(last(k)); }
    bool has(std::size_t k) const { return operands_.size() >= k; }

    void stop(ReadLimit limit) {
        cut(reading_, limit);
        if (limit != ReadLimit::FormDepth) stopped_ = true;
    }

    // The operators by group; each acts only when its operands are there.
    void execute(Op op) {
        switch (op) {
            case Op::None: return;
            case Op::Save:
            case Op::Restore:
            case Op::Concat: return graphics_state(op);
            case Op::Font:
            case Op::Leading:
            case Op::CharSpacing:
            case Op::WordSpacing:
            case Op::Scale:
            case Op::Rise: return text_state(op);
            case Op::BeginText:
            case Op::TextMatrix:
            case Op::Move:
            case Op::MoveLeading:
            case Op::NextLine: return text_position(op);
            case Op::Show:
            case Op::NextShow:
            case Op::SpacedShow:
            case Op::ShowArray: return text_showing(op);
            case Op::Draw: return draw();
        }
    }

    Matrix six() const { return Matrix{num(6), num(5), num(4), num(3), num(2), num(1)}; }

    // -----------------------------------------------------------------------
    // Graphics state: q, Q, cm.

    void graphics_state(Op op) {
        switch (op) {
            case Op::Save: return save();
            case Op::Restore: return restore();
            case Op::Concat:
                if (has(6)) s_.ctm = multiply(six(), s_.ctm);
                return;
            default: return;
        }
    }

    // Back to a saved state, but for the text and line matrices, which q and
    // Q leave alone.
    void restore_to(TextState state) {
        state.text_matrix = s_.text_matrix;
        state.line_matrix = s_.line_matrix;
        s_ = state;
    }

    void save() {
        if (saved_.size() >= kMaxSavedStates) {
            ++unsaved_;
            return;
        }
        saved_.push_back(s_);
    }

    // A form's Q never restores a state saved before the form began.
    void restore() {
        if (unsaved_ > unsaved_floor_) {
            --unsaved_;
            return;
        }
        if (saved_.size() <= saved_floor_) return;
        const TextState top = saved_.back();
        saved_.pop_back();
        restore_to(top);
    }

    // -----------------------------------------------------------------------
    // Text state: Tf, TL, Tc, Tw, Tz, Ts.

    void text_state(Op op) {
        switch (op) {
            case Op::Font: return select_font();
            case Op::Leading:
                if (has(1)) s_.leading = num(1);
                return;
            case Op::CharSpacing:
                if (has(1)) s_.char_spacing = num(1);
                return;
            case Op::WordSpacing:
                if (has(1)) s_.word_spacing = num(1);
                return;
            case Op::Scale:
                if (has(1)) s_.horizontal_scale = num(1) / 100.0;
                return;
            case Op::Rise:
                if (has(1)) s_.rise = num(1);
                return;
            default: return;
        }
    }

    void select_font() {
        if (!has(2)) return;
        const Operand& name = last(2);
        if (name.kind == TokenKind::Name) {
            const auto it = resources_.fonts->find(std::string(name.text));
            if (it != resources_.fonts->end()) {
                s_.font = it->second;
                s_.font_set = true;
            } else {
                warn_unknown_font(name.text);
                s_.font_set = false;
            }
        }
        s_.font_size = num(1);
    }

    // Each unknown font is warned of once, however often the page selects
    // it: content that selects one millions of times would otherwise keep a
    // warning for each.
    void warn_unknown_font(std::string_view raw) {
        std::string cut;
        std::string_view name = raw;
        if (raw.size() > kMaxWarnedNameBytes) {
            cut = shortened(raw, kMaxWarnedNameBytes);
            name = cut;
        }
        if (const auto it = unknown_fonts_.find(name); it != unknown_fonts_.end()) {
            ++it->second.times;
            return;
        }
        if (unknown_fonts_.size() >= kMaxWarnedFonts) {
            ++unlisted_selections_;
            return;
        }
        unknown_fonts_.emplace(std::string(name), Unknown{page_.warnings.size(), 1});
        page_.warnings.push_back("font /" + std::string(name) + " not in the page's resources");
    }

    // -----------------------------------------------------------------------
    // Text positioning: BT, Tm, Td, TD, T*.

    void text_position(Op op) {
        switch (op) {
            case Op::BeginText:
                s_.text_matrix = Matrix{};
                s_.line_matrix = Matrix{};
                return;
            case Op::TextMatrix:
                if (!has(6)) return;
                s_.text_matrix = six();
                s_.line_matrix = s_.text_matrix;
                return;
            case Op::Move:
                if (has(2)) move(num(2), num(1));
                return;
            case Op::MoveLeading:
                if (!has(2)) return;
                s_.leading = -num(1);
                move(num(2), num(1));
                return;
            case Op::NextLine: return next_line();
            default: return;
        }
    }

    void next_line() {
        s_.line_matrix = multiply(Matrix{1, 0, 0, 1, 0, -s_.leading}, s_.line_matrix);
        s_.text_matrix = s_.line_matrix;
    }

    void move(double tx, double ty) {
        s_.line_matrix = multiply(Matrix{1, 0, 0, 1, tx, ty}, s_.line_matrix);
        s_.text_matrix = s_.line_matrix;
    }

    // -----------------------------------------------------------------------
    // Text showing: Tj, ', ", TJ.

    void text_showing(Op op) {
        switch (op) {
            case Op::Show:
                if (has(1)) show(last(1));
                return;
            case Op::NextShow:
                if (!has(1)) return;
                next_line();
                show(last(1));
                return;
            case Op::SpacedShow:
                if (!has(3)) return;
                s_.word_spacing = num(3);
                s_.char_spacing = num(2);
                next_line();
                show(last(1));
                return;
            case Op::ShowArray: return show_array();
            default: return;
        }
    }

    // Shows a string within the page's and the document's limits on items
    // and their text; the first string that goes beyond them is shown as far
    // as they allow, and the reading stops there.
    void show(const Operand& o) {
        if (o.kind != TokenKind::Str || !s_.font_set) return;
        const FontRecord* rec = font_within_limits(doc_, cache_, reading_, s_.font);
        if (rec == nullptr) return stop(ReadLimit::Fonts);
        const ReadLimits& limits = reading_.limits;
        std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(o.text.data()), o.text.size());
        // Codes left unplaced were shown all the same.
        const std::uint64_t shown = page_.items.size() + unplaced_;
        const std::uint64_t page_items = limits.page_items - std::min<std::uint64_t>(shown, limits.page_items);
        const std::uint64_t document_items = limits.document_items - std::min(reading_.items, limits.document_items);
        const std::uint64_t width = rec->two_byte ? 2 : 1;
        const std::uint64_t allowed = std::min(page_items, document_items);
        const bool too_many = (bytes.size() + width - 1) / width > allowed;
        if (too_many) bytes = bytes.first(static_cast<std::size_t>(allowed * width));

        const std::uint64_t page_bytes = limits.page_text_bytes - std::min(page_text_bytes_, limits.page_text_bytes);
        const std::uint64_t document_bytes =
            limits.document_text_bytes - std::min(reading_.text_bytes, limits.document_text_bytes);
        std::uint64_t bytes_left = std::min(page_bytes, document_bytes);
        const std::uint64_t shown_before = page_.items.size() + unplaced_;
        const bool whole = show_codes(*rec, page_, bytes, s_, bytes_left, unplaced_);
        reading_.items += page_.items.size() + unplaced_ - shown_before;
        const std::uint64_t spent = std::min(page_bytes, document_bytes) - bytes_left;
        page_text_bytes_ += spent;
        reading_.text_bytes += spent;
        if (!whole) return stop(page_bytes <= document_bytes ? ReadLimit::PageText : ReadLimit::DocumentText);
        if (too_many) return stop(page_items <= document_items ? ReadLimit::PageText : ReadLimit::DocumentText);
    }

    void show_array() {
        std::size_t from = 0;
        for (std::size_t j = operands_.size(); j > 0; --j) {
            if (operands_[j - 1].kind == TokenKind::ArrayOpen) {
                from = j;
                break;
            }
        }
        for (std::size_t j = from; j < operands_.size() && !stopped_; ++j) {
            const Operand& o = operands_[j];
            if (o.kind == TokenKind::Number) {
                const double tx = (o.number / -1000.0) * s_.font_size * s_.horizontal_scale;
                s_.text_matrix = multiply(Matrix{1, 0, 0, 1, tx, 0}, s_.text_matrix);
            } else if (o.kind == TokenKind::Str) {
                show(o);
            }
        }
    }

    // -----------------------------------------------------------------------
    // XObjects: Do draws forms.

    // What drawing a form needs, read once per page.
    struct Form {
        std::shared_ptr<const Bytes> content;  // null: not a form, or nothing to draw
        Resources resources;
        Matrix matrix;
    };

    // What an XObject's dictionary says, read once per document while the
    // memo has room, and charged as content beyond: pages that draw one form
    // would otherwise each walk its dictionary, which may start with
    // megabytes. `unkept` holds a reading beyond the memo.
    const PageReading::FormEntries* form_entries(std::uint32_t number, PageReading::FormEntries& unkept) {
        if (const auto it = reading_.forms.find(number); it != reading_.forms.end()) return &it->second;
        const bool kept = reading_.forms.size() < kMaxMemoEntries;
        PageReading::FormEntries entries;
        if (const auto object = object_bytes(doc_, number)) {
            if (!kept && !charge_content(reading_, referencing_part(*object).size())) {
                stop(ReadLimit::ContentBytes);
                return nullptr;
            }
            // Images and other kinds of object hold no text.
            if (own_dict_value(*object, "/Subtype") == std::optional<RawValue>("/Form")) {
                entries.form = true;
                if (const auto own = own_dict_value(*object, "/Resources"))
                    entries.resources = resources_of(doc_, reading_, resolve(doc_, *own));
                entries.matrix = form_matrix(doc_, reading_, *object);
            }
        }
        if (!kept) {
            unkept = std::move(entries);
            return &unkept;
        }
        return &reading_.forms.emplace(number, std::move(entries)).first->second;
    }

    const Form& form(std::uint32_t number) {
        const auto known = form_memo_.find(number);
        if (known != form_memo_.end()) return known->second;
        Form& form = form_memo_[number];
        PageReading::FormEntries unkept;
        const PageReading::FormEntries* entries = form_entries(number, unkept);
        if (entries == nullptr || !entries->form) return form;
        form.content = content_stream(doc_, cache_, number, true);
        if (form.content && form.content->empty()) form.content = nullptr;
        form.resources = entries->resources.value_or(page_resources_);
        form.matrix = entries->matrix;
        return form;
    }

    // Do: a form is drawn with the state saved, its matrix joined to the
    // CTM and its own resources (the page's when it has none).
    void draw() {
        if (!has(1) || last(1).kind != TokenKind::Name) return;
        const auto it = resources_.xobjects->find(std::string(last(1).text));
        if (it == resources_.xobjects->end()) return;
        const std::uint32_t number = it->second;
        // A form that draws itself, directly or through others, is drawn once.
        if (std::find(forms_.begin(), forms_.end(), number) != forms_.end()) return;
        // Setting up a form costs as much as a run of operators.
        reading_.operations += kFormOperations;
        const Form& drawn = form(number);
        if (!drawn.content) return;
        if (forms_.size() >= reading_.limits.form_depth) return stop(ReadLimit::FormDepth);

        const TextState caller = s_;
        const Resources caller_resources = std::exchange(resources_, drawn.resources);
        const std::span<const Operand> caller_operands = operands_;
        const std::size_t saved_floor = std::exchange(saved_floor_, saved_.size());
        const std::size_t unsaved_floor = std::exchange(unsaved_floor_, unsaved_);
        s_.ctm = multiply(drawn.matrix, s_.ctm);
        forms_.push_back(number);
        run(as_text(*drawn.content));
        forms_.pop_back();
        // States the form saved and left open end with it.
        if (saved_.size() > saved_floor_) saved_.resize(saved_floor_);
        unsaved_ = unsaved_floor_;
        saved_floor_ = saved_floor;
        unsaved_floor_ = unsaved_floor;
        operands_ = caller_operands;
        resources_ = caller_resources;
        restore_to(caller);
    }

    const Document& doc_;
    FontCache& cache_;
    PageReading& reading_;
    PageText& page_;
    const Resources page_resources_;
    Resources resources_;                // of the content being run
    TextState s_;
    std::vector<TextState> saved_;       // the stack of q
    std::size_t unsaved_ = 0;
    std::size_t saved_floor_ = 0;        // saved states and unsaved q that belong to the
    std::size_t unsaved_floor_ = 0;      // callers of the form being run
    std::vector<std::uint32_t> forms_;   // the forms being drawn, outermost first
    std::unordered_map<std::uint32_t, Form> form_memo_;
    std::uint64_t page_text_bytes_ = 0;
    // The fonts selected but not in the resources, by name: where the warning
    // of each stands and how often it was selected; and the selections of
    // fonts beyond kMaxWarnedFonts.
    struct Unknown {
        std::size_t warning = 0;
        std::uint64_t times = 0;
    };
    std::unordered_map<std::string, Unknown, TextHash, std::equal_to<>> unknown_fonts_;
    std::uint64_t unlisted_selections_ = 0;
    std::uint64_t unplaced_ = 0;  // codes shown at a position that is not a finite number
    bool stopped_ = false;
    std::span<const Operand> operands_;  // of the operator being run
};

}  // namespace

bool ends_document(ReadLimit limit) { return limit >= ReadLimit::DocumentText; }

PageReading& page_reading(FontCache& cache, const ReadLimits& limits) {
    if (!cache.reading) {
        cache.reading = std::make_shared<PageReading>();
        cache.reading->limits = limits;
    }
    return *cache.reading;
}

void show_text(const Document& doc, FontCache& cache, TextState& state, std::span<const std::uint8_t> string,
               PageText& page) {
    if (!state.font_set) return;
    std::uint64_t unlimited = UINT64_MAX;
    std::uint64_t unplaced = 0;
    show_codes(cached_font(doc, cache, state.font), page, string, state, unlimited, unplaced);
}

PageText page_text(const Document& doc, std::uint32_t page_number, FontCache& cache) {
    PageText page;
    page_text(doc, page_number, cache, page);
    return page;
}

void page_text(const Document& doc, std::uint32_t page_number, FontCache& cache, PageText& page) {
    page.items.clear();
    page.unmapped.clear();
    page.warnings.clear();
    page.unsupported_filter = false;
    PageReading& reading = page_reading(cache);
    reading.page_cut.reset();
    if (reading.document_cut) return;
    const auto object = object_bytes(doc, page_number);
    if (!object) return;
    Resources resources = resources_of(doc, reading, resources_text(doc, reading, *object), *object);
    const PageContent content = page_content(doc, cache, reading, *object);
    if (content.bytes().empty()) {
        if (!reading.document_cut) {
            page.warnings.push_back("page " + std::to_string(page_number) +
                                    ": no readable content stream (unsupported filter or none)");
            page.unsupported_filter = content_in_unsupported_filter(doc, reading, *object);
        }
    } else {
        // Real content spends several bytes on each shown code; room for
        // that many items up front, up to the page's limit, spares a new
        // list its regrowth, which for a page of a million codes moves and
        // touches twice the memory. Room never filled costs address space
        // only. A reused list keeps the room it has.
        if (page.items.capacity() == 0)
            page.items.reserve(static_cast<std::size_t>(
                std::min<std::uint64_t>(content.bytes().size() / kContentBytesPerItem, reading.limits.page_items)));
        Interpreter interpreter(doc, cache, reading, page, std::move(resources), page_turn(doc, reading, *object));
        interpreter.run(content.bytes());
        interpreter.finish();
    }
    // Streams refused for the document's decode limit leave this page and
    // every later one unread or in part.
    if (doc.decode_refused) cut(reading, ReadLimit::StreamData);
}

}  // namespace brinvel
