#pragma once
// The PDF reader: loads a file into a map of objects found by scanning for
// their headers, reads values out of an object's stored text by textual
// search (no object tree is ever built), decodes stream data, expands object
// streams and lists the pages. Nothing here fails loudly: what cannot be read
// is absent or empty.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "inflate.h"  // kMaxStreamBytes: no stream inflates beyond it

namespace brinvel {

// Stream data that one document may take out and decode in all, each read
// of a stream counted: hundreds of times what a long statement needs.
inline constexpr std::uint64_t kMaxDocumentDecodedBytes = std::uint64_t{256} << 20;

// Owned binary data: decoded streams, string contents, keys.
using Bytes = std::vector<std::uint8_t>;

// The stored text of one object. For an object found by the scan: the bytes
// from just after "obj" up to its "endobj", a copy of its own; for an
// object-stream member: the member's bytes, viewed in the decoded data of
// its object stream, which is kept once for all its members rather than
// copied member by member, and which the view keeps alive (so copies of a
// Document share it).
class RawObject {
public:
    RawObject() = default;
    // A text of its own.
    RawObject(std::string text) : owned_(std::move(text)) {}
    RawObject(const char* text) : owned_(text) {}
    // `size` bytes at `data`, which `keep` keeps alive.
    RawObject(std::shared_ptr<const void> keep, const char* data, std::size_t size)
        : keep_(std::move(keep)), data_(data), size_(size) {}

    std::string_view view() const { return keep_ ? std::string_view(data_, size_) : std::string_view(owned_); }
    operator std::string_view() const { return view(); }

private:
    std::string owned_;
    std::shared_ptr<const void> keep_;
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

// A view of exactly one value (with its own delimiters) inside a RawObject or
// another text. Valid as long as the text it views; may be empty.
using RawValue = std::string_view;

// ---------------------------------------------------------------------------
// Decryption state (filled by the security handler).

enum class CryptMethod : std::uint8_t {
    None = 0,
    Rc4 = 1,
    AesV2 = 2,
    AesV3 = 3,
    Unsupported = 4,  // a crypt filter method we cannot decrypt: streams unreadable
};

struct CryptState {
    Bytes key;                  // file key: 5..16 bytes below revision 5, 32 from 5
    std::int64_t revision = 2;  // /R, 2 when absent
    CryptMethod method = CryptMethod::None;
    ~CryptState();              // wipes the key
};

// ---------------------------------------------------------------------------
// The loaded document.

struct Document {
    std::optional<CryptState> crypt;               // absent: not encrypted, or no key
    std::optional<std::uint32_t> root;             // object number of the catalog
    std::map<std::uint32_t, RawObject> objects;    // by object number, ascending
    std::map<std::uint32_t, std::uint16_t> generations;  // scanned objects only; missing = 0
    std::set<std::uint32_t> objstm_members;        // objects taken from object streams
    bool encrypted_without_key = false;            // /Encrypt named but no key obtained
    // No %%EOF follows the last object's header: the file breaks off inside
    // that object or before the end that every whole file has.
    bool cut_short = false;
    // Stream bytes taken out so far, and every byte that decoding them made
    // (inflated, also by an inflation that then failed, and un-predicted),
    // against `decode_limit`: a hostile file names one stream from thousands
    // of places, or holds thousands that each inflate to the stream limit.
    // Reading a stream only meters the work, so a const Document still
    // counts it.
    mutable std::uint64_t decoded_bytes = 0;
    std::uint64_t decode_limit = kMaxDocumentDecodedBytes;
    // A stream was refused because the limit was reached.
    mutable bool decode_refused = false;
    // The object streams held more members or data than the reader takes
    // from one document; those beyond were left out.
    bool object_streams_cut = false;
    // The file holds more objects than the reader takes from one document;
    // the scan stopped there.
    bool objects_cut = false;
};

// Reads the whole file. Never fails: a file in which nothing is recognised
// gives a document with no objects and no root. `password` is the UTF-8 text
// the user typed, empty when there is none.
Document load_document(std::span<const std::uint8_t> bytes, std::string_view password);
Document load_document(std::string_view bytes, std::string_view password);

// The bytes at a file's start in which its header "%PDF-" must lie whole.
// Readers accept the header anywhere there, after junk that some producers
// and mail gateways put before it.
inline constexpr std::size_t kPdfHeaderWindow = 1024;
// Whether "%PDF-" lies anywhere within the first kPdfHeaderWindow bytes.
bool has_pdf_header(std::span<const std::uint8_t> bytes);
bool has_pdf_header(std::string_view bytes);

// The stored text of object `number`, or absent.
std::optional<std::string_view> object_bytes(const Document& doc, std::uint32_t number);

// ---------------------------------------------------------------------------
// Text rules shared by every reader of PDF text.

// TAB, LF, FF, CR, space (not NUL, not VT).
bool is_pdf_white(std::uint8_t byte);
// White space and ( ) / < > [ ] { }.
bool is_pdf_delimiter(std::uint8_t byte);
// The value of a hex digit (0-9, A-F, a-f), or -1 for any other byte.
int hex_digit_value(std::uint8_t byte);
// Removes PDF white space at both ends.
std::string_view trim_pdf_white(std::string_view text);

// A number text exactly (no surrounding white space): optional sign, then a
// decimal mantissa with optional exponent, or inf / infinity / nan in any
// letter case. Independent of the locale.
std::optional<double> parse_number(std::string_view text);
// Truncates toward zero to signed 64 bits; NaN gives 0, values out of range
// the nearest end.
std::int64_t whole_number(double value);
// Optional "+", then digits only, whose value fits `bits` (16, 32 or 64).
std::optional<std::uint64_t> parse_unsigned(std::string_view text, unsigned bits);
// A value's text as a number: valid UTF-8, trimmed, a number text.
std::optional<double> number_value(RawValue value);

// ---------------------------------------------------------------------------
// Raw values.

// The value of the first accepted occurrence of `key` (with its slash, as
// "/Length") anywhere in `text`.
std::optional<RawValue> dict_value(std::string_view text, std::string_view key);
// The value of `key` among the entries of the dictionary that `text` starts
// with, never from a dictionary nested in it (a font's /DescendantFonts, a
// page's annotations). A text that does not start with a dictionary falls
// back to dict_value.
std::optional<RawValue> own_dict_value(std::string_view text, std::string_view key);
// Offset just after the ">>" matching the "<<" at `start`, or text.size().
std::size_t dict_end(std::string_view text, std::size_t start);
// The items of an array value, each a view into the same text; at most
// `max_items`, and the text after them is not read.
std::vector<RawValue> array_items(RawValue value, std::size_t max_items = SIZE_MAX);
// The object numbers of the items of an array value that are references, in
// order, without keeping the other items: a huge array costs its references.
std::vector<std::uint32_t> array_references(RawValue value);
// The decoded bytes of a literal or hex string (by the string rules of the
// lexer); empty for anything else.
Bytes string_bytes(RawValue value);
// The name value of `key` without its slash (lossy UTF-8, no #xx decoding).
std::optional<std::string> name_value(std::string_view text, std::string_view key);
// The same, among the dictionary's own entries (see own_dict_value).
std::optional<std::string> own_name_value(std::string_view text, std::string_view key);
// The object number of an indirect reference "N G R".
std::optional<std::uint32_t> parse_reference(RawValue value);
// The value of `key` read as a number and truncated to a whole number;
// absent when the key is missing or its value is no number.
std::optional<std::int64_t> whole_entry(std::string_view text, std::string_view key);
// The same, among the dictionary's own entries (see own_dict_value).
std::optional<std::int64_t> own_whole_entry(std::string_view text, std::string_view key);
// The /Columns entry of a /DecodeParms value, as a whole number.
std::optional<std::int64_t> predictor_columns(std::string_view text);

// ---------------------------------------------------------------------------
// Stream data.

// Whether a stream's first filter is /Crypt with the Identity crypt filter
// (named, or by default when no /Name is given): its data is stored as it
// stands, not encrypted, also in an encrypted file.
bool identity_crypt_filter(std::string_view object_text);
// Whether a stream's /Filter names a filter that stream_bytes does not
// decode (anything but FlateDecode, ASCII85Decode before it, and the
// Identity crypt filter): data stored in a form this reader does not read.
bool unsupported_filter(std::string_view object_text);

// The decoded data of stream object `number`: cut out, decrypted, inflated
// (FlateDecode only) and un-predicted. Absent when unreadable (a predictor
// row wider than all the inflated data is damage), and when the document's
// decode limit has been reached (which sets decode_refused).
std::optional<Bytes> stream_bytes(const Document& doc, std::uint32_t number);

// ---------------------------------------------------------------------------
// Page list.

// What the catalog's page tree gives, in one walk.
struct PageTree {
    // Object numbers of the pages in page order; when the tree gives none,
    // every object whose /Type is /Page, ascending. May be empty.
    std::vector<std::uint32_t> pages;
    // The nodes the tree names but the file does not hold, in walk order: a
    // file cut short loses its later pages this way.
    std::vector<std::uint32_t> missing;
    // The tree's /Kids arrays held more entries than one walk reads.
    bool cut = false;
};
PageTree read_page_tree(const Document& doc);
// The pages alone.
std::vector<std::uint32_t> page_list(const Document& doc);
// Every object whose /Type is exactly /Page, ascending.
std::vector<std::uint32_t> page_object_numbers(const std::map<std::uint32_t, RawObject>& objects);

// ---------------------------------------------------------------------------
// Object streams.

// Every object whose /Type is exactly /ObjStm, ascending.
std::vector<std::uint32_t> object_stream_numbers(const std::map<std::uint32_t, RawObject>& objects);
// The pieces of `text` (split at white space) that are unsigned 64-bit
// decimal texts, in order; at most `max_values`, and the text after them is
// not read.
std::vector<std::uint64_t> integer_list(std::string_view text, std::size_t max_values = SIZE_MAX);

}  // namespace brinvel
