#pragma once
// Small hostile PDF files built on demand: each is a few kilobytes to a few
// megabytes on disk and asks for far more work or memory than any statement.
// The tests build them at a reduced size, the hostile benchmark at full size.

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brinvel::testing {

inline std::string deflated(std::string_view data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), 9) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

// `count` copies of `unit`.
inline std::string repeated(std::string_view unit, std::size_t count) {
    std::string out;
    out.reserve(unit.size() * count);
    for (std::size_t i = 0; i < count; ++i) out += unit;
    return out;
}

// A PDF built object by object; the reader finds objects by their headers,
// so no cross-reference table is written.
class PdfBuilder {
public:
    void object(std::uint32_t number, std::string_view body) {
        out_ += std::to_string(number) + " 0 obj\n";
        out_ += body;
        out_ += "\nendobj\n";
    }
    // A stream object; `flate` compresses the data.
    void stream(std::uint32_t number, std::string_view dict_entries, std::string_view data, bool flate = true) {
        const std::string stored = flate ? deflated(data) : std::string(data);
        std::string body = "<< " + std::string(dict_entries) + (flate ? " /Filter /FlateDecode" : "") + " /Length " +
                           std::to_string(stored.size()) + " >>\nstream\n";
        body += stored;
        body += "\nendstream";
        object(number, body);
    }
    std::string finish(std::uint32_t root = 1) {
        out_ += "trailer\n<< /Root " + std::to_string(root) + " 0 R >>\n%%EOF\n";
        return std::move(out_);
    }

private:
    std::string out_ = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
};

// Object numbers used by the builders below.
inline constexpr std::uint32_t kCatalog = 1;
inline constexpr std::uint32_t kPages = 2;
inline constexpr std::uint32_t kFont = 3;
inline constexpr std::uint32_t kFirstFree = 10;

inline constexpr const char* kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// A catalog, a page tree over `pages` and font F1 (object kFont).
inline void page_tree(PdfBuilder& pdf, const std::vector<std::uint32_t>& pages) {
    pdf.object(kCatalog, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (const std::uint32_t p : pages) kids += std::to_string(p) + " 0 R ";
    pdf.object(kPages, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    pdf.object(kFont, kHelvetica);
}

inline std::string page_object(std::uint32_t contents, std::string_view resources = "/Font << /F1 3 0 R >>") {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << " + std::string(resources) +
           " >> /Contents " + std::to_string(contents) + " 0 R >>";
}

// Page kFirstFree (its content kFirstFree + 1), showing "A" in font F1.
inline void page_showing_a(PdfBuilder& pdf) {
    pdf.object(kFirstFree, page_object(kFirstFree + 1));
    pdf.stream(kFirstFree + 1, "", "BT /F1 10 Tf 72 700 Td (A) Tj ET");
}

// `pages` pages that all name one content stream.
inline std::string shared_content(std::string_view content, std::size_t pages) {
    PdfBuilder pdf;
    std::vector<std::uint32_t> numbers;
    for (std::size_t i = 0; i < pages; ++i) numbers.push_back(kFirstFree + 1 + static_cast<std::uint32_t>(i));
    page_tree(pdf, numbers);
    pdf.stream(kFirstFree, "", content);
    for (const std::uint32_t n : numbers) pdf.object(n, page_object(kFirstFree));
    return pdf.finish();
}

inline std::string one_page(std::string_view content) { return shared_content(content, 1); }

// One Tj of `bytes` characters.
inline std::string huge_string(std::size_t bytes) {
    return one_page("BT /F1 12 Tf 72 700 Td (" + std::string(bytes, 'A') + ") Tj ET");
}

// Text shows that fill `bytes`, the stream shared by `pages` pages.
inline std::string shared_text_stream(std::size_t bytes, std::size_t pages) {
    const std::string unit = "BT /F1 9 Tf 72 700 Td (0123456789 ABCDEFGHIJ) Tj ET\n";
    return shared_content(repeated(unit, bytes / unit.size()), pages);
}

// Operators without operands, shared by `pages` pages.
inline std::string tiny_operators(std::size_t bytes, std::size_t pages) {
    return shared_content(repeated("q Q ", bytes / 4), pages);
}

// Operands that never meet their operator.
inline std::string lone_operands(std::size_t bytes, std::size_t pages) {
    return shared_content(repeated("1 ", bytes / 2), pages);
}

// `pages` pages that all name one array of `streams` references to a tiny
// content stream.
inline std::string shared_contents_array(std::size_t streams, std::size_t pages) {
    PdfBuilder pdf;
    std::vector<std::uint32_t> numbers;
    for (std::size_t i = 0; i < pages; ++i) numbers.push_back(kFirstFree + 2 + static_cast<std::uint32_t>(i));
    page_tree(pdf, numbers);
    pdf.stream(kFirstFree, "", "BT /F1 10 Tf (A) Tj ET", false);
    pdf.object(kFirstFree + 1, "[" + repeated(std::to_string(kFirstFree) + " 0 R ", streams) + "]");
    for (const std::uint32_t n : numbers) pdf.object(n, page_object(kFirstFree + 1));
    return pdf.finish();
}

// Pages of `lines` lines of `per_line` characters, each far from the next:
// every character a cell of its own. One stream that `pages` pages share.
inline std::string scattered_text(std::size_t lines, std::size_t per_line, std::size_t pages) {
    std::string content = "BT /F1 1 Tf ";
    for (std::size_t line = 0; line < lines; ++line) {
        content += "1 0 0 1 0 " + std::to_string(2 * line) + " Tm [" + repeated("(A) -9000 ", per_line) + "] TJ\n";
    }
    return shared_content(content + "ET", pages);
}

// One TJ whose array holds `bytes` of strings and adjustments.
inline std::string long_tj_array(std::size_t bytes) {
    return one_page("BT /F1 10 Tf [" + repeated("(AB) -3 ", bytes / 8) + "] TJ ET");
}

inline std::string deep_q(std::size_t levels) {
    return one_page(repeated("q ", levels) + "BT /F1 10 Tf 72 700 Td (A) Tj ET " + repeated("Q ", levels));
}

inline std::string deep_arrays(std::size_t levels) {
    return one_page("BT /F1 10 Tf " + repeated("[", levels) + "(A)" + repeated("]", levels) + " TJ ET");
}

// Form Fm{i} draws its text and then Fm{i+1}, `calls` times each: a chain of
// `depth` forms, whose runs double at each level when `calls` is 2.
inline std::string nested_forms(std::size_t depth, int calls) {
    PdfBuilder pdf;
    page_tree(pdf, {kFirstFree});
    const std::uint32_t first_form = kFirstFree + 2;
    pdf.object(kFirstFree, page_object(kFirstFree + 1, "/Font << /F1 3 0 R >> /XObject << /Fm 12 0 R >>"));
    pdf.stream(kFirstFree + 1, "", "/Fm Do");
    for (std::size_t i = 0; i < depth; ++i) {
        const auto n = first_form + static_cast<std::uint32_t>(i);
        std::string content = "BT /F1 10 Tf 72 700 Td (A) Tj ET";
        std::string resources = "/Font << /F1 3 0 R >>";
        if (i + 1 < depth) {
            for (int c = 0; c < calls; ++c) content += " /Fm Do";
            resources += " /XObject << /Fm " + std::to_string(n + 1) + " 0 R >>";
        }
        pdf.stream(n, "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << " + resources + " >>", content);
    }
    return pdf.finish();
}

// A page tree `depth` levels deep above one page: the top node, then a
// chain of nodes numbered from 1000.
inline std::string deep_page_tree(std::size_t depth) {
    PdfBuilder pdf;
    pdf.object(kCatalog, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.object(kFont, kHelvetica);
    constexpr std::uint32_t kChain = 1000;
    std::uint32_t node = kPages;
    for (std::size_t i = 1; i < depth; ++i) {
        const std::uint32_t kid = kChain + static_cast<std::uint32_t>(i);
        pdf.object(node, "<< /Type /Pages /Kids [" + std::to_string(kid) + " 0 R] /Count 1 >>");
        node = kid;
    }
    pdf.object(node, "<< /Type /Pages /Kids [" + std::to_string(kFirstFree) + " 0 R] /Count 1 >>");
    page_showing_a(pdf);
    return pdf.finish();
}

// `count` pages, each with content of its own; `inherited` leaves their
// resources and rotation to the one page tree node above them all.
inline std::string many_pages(std::size_t count, bool inherited = false) {
    PdfBuilder pdf;
    std::vector<std::uint32_t> numbers;
    for (std::size_t i = 0; i < count; ++i) numbers.push_back(kFirstFree + 2 * static_cast<std::uint32_t>(i));
    pdf.object(kCatalog, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (const std::uint32_t p : numbers) kids += std::to_string(p) + " 0 R ";
    pdf.object(kPages, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) +
                           (inherited ? " /Resources << /Font << /F1 3 0 R >> >> /Rotate 90" : "") + " >>");
    pdf.object(kFont, kHelvetica);
    for (const std::uint32_t n : numbers) {
        if (inherited) {
            pdf.object(n, "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(n + 1) + " 0 R >>");
        } else {
            pdf.object(n, page_object(n + 1));
        }
        pdf.stream(n + 1, "", "BT /F1 10 Tf 72 700 Td (Page " + std::to_string(n) + ") Tj ET", false);
    }
    return pdf.finish();
}

// A file of about `bytes` holding nothing but tiny objects, millions of them.
inline std::string tiny_objects(std::size_t bytes) {
    PdfBuilder pdf;
    page_tree(pdf, {kFirstFree});
    page_showing_a(pdf);
    std::string file = pdf.finish();
    file.reserve(bytes + 64);
    for (std::uint32_t n = kFirstFree + 2; file.size() < bytes; ++n) file += std::to_string(n) + " 0 obj null endobj\n";
    return file + "%%EOF\n";
}

// One page named `times` times by the /Kids of the page tree.
inline std::string page_named_again_and_again(std::size_t times) {
    PdfBuilder pdf;
    pdf.object(kCatalog, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.object(kPages, "<< /Type /Pages /Kids [" + repeated(std::to_string(kFirstFree) + " 0 R ", times) +
                           "] /Count 1 >>");
    pdf.object(kFont, kHelvetica);
    page_showing_a(pdf);
    return pdf.finish();
}

// A page whose font resources name `names` fonts, all the one font.
inline std::string huge_font_resources(std::size_t names) {
    PdfBuilder pdf;
    page_tree(pdf, {kFirstFree});
    std::string fonts;
    fonts.reserve(names * 14);
    for (std::size_t i = 0; i < names; ++i) fonts += "/F" + std::to_string(i) + " 3 0 R ";
    pdf.object(kFirstFree, page_object(kFirstFree + 1, "/Font << " + fonts + ">>"));
    pdf.stream(kFirstFree + 1, "", "BT /F7 10 Tf 72 700 Td (A) Tj ET");
    return pdf.finish();
}

// Page kFirstFree (its content kFirstFree + 1) that shows a character in
// each of `count` fonts, numbered from `first_font`.
inline void page_showing_fonts(PdfBuilder& pdf, std::size_t count, std::uint32_t first_font) {
    page_tree(pdf, {kFirstFree});
    std::string fonts;
    std::string content = "BT 72 700 Td ";
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = "/F" + std::to_string(i);
        fonts += name + " " + std::to_string(first_font + i) + " 0 R ";
        content += name + " 10 Tf (A) Tj ";
    }
    pdf.object(kFirstFree, page_object(kFirstFree + 1, "/Font << " + fonts + ">>"));
    pdf.stream(kFirstFree + 1, "", content + "ET");
}

// One page that shows a character in each of `count` fonts; each font's
// /Widths names `widths` entries, and all share one ToUnicode map of
// `map_bytes` bytes and one font descriptor of `descriptor_bytes`.
inline std::string many_fonts(std::size_t count, std::size_t widths, std::size_t map_bytes,
                              std::size_t descriptor_bytes = 0) {
    PdfBuilder pdf;
    const std::uint32_t widths_object = kFirstFree + 2;
    const std::uint32_t map_object = kFirstFree + 3;
    const std::uint32_t first_font = kFirstFree + 4;
    page_showing_fonts(pdf, count, first_font);
    pdf.object(widths_object, "[" + repeated("500 ", widths) + "]");
    std::string map = "beginbfrange\n";
    while (map.size() < map_bytes) map += "<00> <FF> <0041>\n";
    map += "endbfrange\n";
    pdf.stream(map_object, "", map);
    const std::uint32_t descriptor = first_font + static_cast<std::uint32_t>(count);
    std::string padding;
    if (descriptor_bytes > 0) {
        padding = "/FontDescriptor " + std::to_string(descriptor) + " 0 R ";
        pdf.object(descriptor, "<< /Type /FontDescriptor /Padding (" + std::string(descriptor_bytes, 'x') + ") >>");
    }
    for (std::size_t i = 0; i < count; ++i) {
        pdf.object(first_font + static_cast<std::uint32_t>(i),
                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 0 /Widths " +
                       std::to_string(widths_object) + " 0 R /ToUnicode " + std::to_string(map_object) + " 0 R " +
                       padding + ">>");
    }
    return pdf.finish();
}

// Appends `value` as `bytes` big-endian bytes, as font tables spell numbers.
inline void put_big_endian(std::string& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A TrueType program whose only table is a cmap of `size` bytes; the caller
// appends the table.
inline std::string cmap_only_program_head(std::uint32_t size) {
    std::string out;
    put_big_endian(out, 0x00010000, 4);  // the table directory: one table
    put_big_endian(out, 1, 2);
    put_big_endian(out, 0, 6);
    out += "cmap";
    put_big_endian(out, 0, 4);
    put_big_endian(out, 12 + 16, 4);
    put_big_endian(out, size, 4);
    return out;
}

// A TrueType program whose only table, a format 12 cmap, holds `groups`
// groups: `wide`, each maps the same 65,536 codes (millions of steps to
// read), or else each maps one code of its own to a glyph of its own (a text
// for every glyph).
inline std::string costly_font_program(std::uint32_t groups, bool wide = true) {
    const std::uint32_t subtable = 12 + 12 * groups;
    std::string out = cmap_only_program_head(4 + 8 + subtable);
    const auto put = [&out](std::uint64_t value, int bytes) { put_big_endian(out, value, bytes); };
    put(0, 2);  // the cmap: one subtable, (3, 10)
    put(1, 2);
    put(3, 2);
    put(10, 2);
    put(12, 4);
    put(12, 2);  // format 12
    put(0, 2);
    put(subtable, 4);
    put(0, 4);
    put(groups, 4);
    for (std::uint32_t g = 0; g < groups; ++g) {
        put(wide ? 0x10000 : 0x10000 + g, 4);
        put(wide ? 0x1FFFF : 0x10000 + g, 4);
        put(wide ? 1 : 1 + g, 4);
    }
    return out;
}

// One page that shows a character in each of `count` TrueType fonts that
// all embed one program: `data`, stored as it is, with `entries` in its
// dictionary.
inline std::string fonts_sharing_a_program(std::size_t count, std::string_view entries, std::string_view data) {
    PdfBuilder pdf;
    const std::uint32_t program = kFirstFree + 2;
    const std::uint32_t descriptor = kFirstFree + 3;
    const std::uint32_t first_font = kFirstFree + 4;
    page_showing_fonts(pdf, count, first_font);
    pdf.stream(program, entries, data, false);
    pdf.object(descriptor, "<< /Type /FontDescriptor /FontName /Costly /FontFile2 " + std::to_string(program) + " 0 R >>");
    for (std::size_t i = 0; i < count; ++i) {
        pdf.object(first_font + static_cast<std::uint32_t>(i),
                   "<< /Type /Font /Subtype /TrueType /BaseFont /Costly /FontDescriptor " + std::to_string(descriptor) +
                       " 0 R >>");
    }
    return pdf.finish();
}

// The same with a font program stored deflated.
inline std::string fonts_sharing_a_program(std::size_t count, std::string_view program_bytes) {
    return fonts_sharing_a_program(count, "/Filter /FlateDecode", deflated(program_bytes));
}

// The same with one costly program (costly_font_program).
inline std::string fonts_sharing_a_costly_program(std::size_t count, std::uint32_t groups, bool wide = true) {
    return fonts_sharing_a_program(count, costly_font_program(groups, wide));
}

// The same with a program of two bytes whose predictor asks for rows of
// `columns` bytes.
inline std::string fonts_sharing_a_predicted_program(std::size_t count, std::size_t columns) {
    return fonts_sharing_a_program(count,
                                   "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns " +
                                       std::to_string(columns) + " >>",
                                   deflated("\x02\x01"));
}

// A composite font whose ToUnicode ranges give every code a destination of
// `destination_chars` characters, and whose /W array holds `w_entries` ranges.
inline std::string huge_font_ranges(std::size_t destination_chars, std::size_t ranges, std::size_t w_entries) {
    PdfBuilder pdf;
    page_tree(pdf, {kFirstFree});
    pdf.object(kFirstFree, page_object(kFirstFree + 1, "/Font << /F1 13 0 R >>"));
    pdf.stream(kFirstFree + 1, "", "BT /F1 10 Tf 72 700 Td <00410042> Tj ET");
    const std::string destination = "<" + repeated("0041", destination_chars) + ">";
    pdf.stream(kFirstFree + 2, "", repeated("beginbfrange <0000> <FFFF> " + destination + " endbfrange\n", ranges));
    pdf.object(kFirstFree + 3, "<< /Type /Font /Subtype /Type0 /BaseFont /Hostile /Encoding /Identity-H /ToUnicode 12 0 R "
                               "/DescendantFonts [14 0 R] >>");
    pdf.object(kFirstFree + 4, "<< /Type /Font /Subtype /CIDFontType2 /W 15 0 R >>");
    pdf.object(kFirstFree + 5, "[" + repeated("0 65535 500 ", w_entries) + "]");
    return pdf.finish();
}

// An object stream whose header claims `members` members, all of them
// tiny, and one that claims millions it does not hold.
inline std::string object_stream_members(std::size_t members) {
    PdfBuilder pdf;
    page_tree(pdf, {kFirstFree});
    page_showing_a(pdf);
    std::string header;
    std::string body;
    for (std::size_t i = 0; i < members; ++i) {
        header += std::to_string(100 + i) + " " + std::to_string(body.size()) + " ";
        body += "0 ";
    }
    pdf.stream(kFirstFree + 2,
               "/Type /ObjStm /N " + std::to_string(members) + " /First " + std::to_string(header.size()),
               header + body);
    pdf.stream(kFirstFree + 3, "/Type /ObjStm /N 4000000000 /First 10", "1 0 2 0 3 0");
    return pdf.finish();
}

// The zlib stream of `count` copies of `unit`, made without holding them
// all: each chunk after a full flush compresses on its own, so equal chunks
// give equal bytes, and the trailer's checksum is combined chunk by chunk.
inline std::string deflated_repeats(std::string_view unit, std::uint64_t count) {
    const std::uint64_t per_chunk = std::max<std::uint64_t>(1, (std::uint64_t{1} << 20) / unit.size());
    const std::string chunk = repeated(unit, static_cast<std::size_t>(per_chunk));
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK) throw std::runtime_error("deflateInit failed");
    std::string out;
    const auto compress = [&](std::string_view data, int flush) {
        std::string piece;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        z.avail_in = static_cast<uInt>(data.size());
        char buffer[1 << 16];
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            if (deflate(&z, flush) == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
            piece.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0 || z.avail_in > 0);
        return piece;
    };
    const uLong chunk_adler = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(chunk.data()),
                                      static_cast<uInt>(chunk.size()));
    uLong adler = adler32(0, nullptr, 0);
    std::string repeat;  // the bytes of a chunk after the first
    std::uint64_t left = count;
    for (bool first = true; left >= per_chunk; left -= per_chunk, first = false) {
        if (first) {
            out += compress(chunk, Z_FULL_FLUSH);
        } else {
            if (repeat.empty()) repeat = compress(chunk, Z_FULL_FLUSH);
            out += repeat;
        }
        adler = adler32_combine(adler, chunk_adler, static_cast<z_off_t>(chunk.size()));
    }
    const std::string rest = repeated(unit, static_cast<std::size_t>(left));
    adler = adler32(adler, reinterpret_cast<const Bytef*>(rest.data()), static_cast<uInt>(rest.size()));
    std::string end = compress(rest, Z_FINISH);
    deflateEnd(&z);
    // zlib's own trailer counts only the chunks it saw.
    end.resize(end.size() - 4);
    out += end;
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((adler >> shift) & 0xFF);
    return out;
}

// `streams` object streams of `bytes` of "0 ", whose headers claim
// 2^31 - 1 members: all but the last four bytes are header, and those are
// the one member's text.
inline std::string object_stream_headers(std::size_t streams, std::size_t bytes) {
    PdfBuilder pdf;
    page_tree(pdf, {kFirstFree});
    page_showing_a(pdf);
    const std::string data = deflated_repeats("0 ", bytes / 2);
    for (std::size_t i = 0; i < streams; ++i) {
        pdf.stream(kFirstFree + 2 + static_cast<std::uint32_t>(i),
                   "/Type /ObjStm /N 2147483647 /First " + std::to_string(bytes / 2 * 2 - 4) + " /Filter /FlateDecode",
                   data, false);
    }
    return pdf.finish();
}

// `pages` pages whose content streams each inflate to `content_bytes`, and
// an object stream that inflates to `object_stream_bytes` (none when 0):
// far beyond what any stream may inflate to.
inline std::string inflating_far_beyond(std::size_t pages, std::uint64_t content_bytes,
                                        std::uint64_t object_stream_bytes) {
    PdfBuilder pdf;
    std::vector<std::uint32_t> numbers;
    for (std::size_t i = 0; i < pages; ++i) numbers.push_back(kFirstFree + 2 + 2 * static_cast<std::uint32_t>(i));
    page_tree(pdf, numbers);
    const std::string unit = "BT /F1 10 Tf 72 700 Td (A) Tj ET\n";
    const std::string content = deflated_repeats(unit, content_bytes / unit.size());
    for (const std::uint32_t page : numbers) {
        pdf.object(page, page_object(page + 1));
        pdf.stream(page + 1, "/Filter /FlateDecode", content, false);
    }
    if (object_stream_bytes > 0) {
        pdf.stream(kFirstFree, "/Type /ObjStm /N 1 /First 4 /Filter /FlateDecode",
                   deflated_repeats("0 0 ", object_stream_bytes / 4), false);
    }
    return pdf.finish();
}

// An object stream (object `stream`) whose one member, object `member`, is
// an array of nearly `bytes` one-byte items (")", with nothing between
// them): millions of items for a few kilobytes on disk.
inline void huge_array_member(PdfBuilder& pdf, std::uint32_t stream, std::uint32_t member, std::size_t bytes) {
    const std::string header = std::to_string(member) + " 0 ";
    std::string data = header + "[";
    data.append(bytes - header.size() - 2, ')');
    data += "]";
    pdf.stream(stream, "/Type /ObjStm /N 1 /First " + std::to_string(header.size()), data);
}

// One page that shows a character in each of `count` fonts whose encodings
// all name one huge /Differences array (huge_array_member).
inline std::string fonts_sharing_huge_differences(std::size_t count, std::size_t bytes) {
    PdfBuilder pdf;
    const std::uint32_t stream = kFirstFree + 2;
    const std::uint32_t differences = kFirstFree + 3;
    const std::uint32_t first_font = kFirstFree + 4;
    page_showing_fonts(pdf, count, first_font);
    huge_array_member(pdf, stream, differences, bytes);
    for (std::size_t i = 0; i < count; ++i) {
        pdf.object(first_font + static_cast<std::uint32_t>(i),
                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences " +
                       std::to_string(differences) + " 0 R >> >>");
    }
    return pdf.finish();
}

// `pages` pages whose /Contents all name one huge array (huge_array_member).
inline std::string pages_sharing_huge_contents(std::size_t pages, std::size_t bytes) {
    PdfBuilder pdf;
    const std::uint32_t stream = kFirstFree;
    const std::uint32_t contents = kFirstFree + 1;
    std::vector<std::uint32_t> numbers;
    for (std::size_t i = 0; i < pages; ++i) numbers.push_back(kFirstFree + 2 + static_cast<std::uint32_t>(i));
    page_tree(pdf, numbers);
    huge_array_member(pdf, stream, contents, bytes);
    for (const std::uint32_t n : numbers) pdf.object(n, page_object(contents));
    return pdf.finish();
}

// A TrueType program whose only table, a cmap, holds `records` encoding
// records, each naming a subtable at the table's very end (no format).
inline std::string many_cmap_records_program(std::uint32_t records) {
    const std::uint32_t cmap = 4 + 8 * records;
    std::string out = cmap_only_program_head(cmap);
    put_big_endian(out, 0, 2);  // the cmap
    put_big_endian(out, records, 2);
    for (std::uint32_t r = 0; r < records; ++r) {
        put_big_endian(out, 0xFFFF, 2);
        put_big_endian(out, 0xFFFF, 2);
        put_big_endian(out, cmap, 4);
    }
    return out;
}

// `pages` pages sharing one content stream that selects the font `name`,
// which no page's resources hold, again and again in about `bytes`.
inline std::string unknown_font_selected_again_and_again(std::string_view name, std::size_t bytes,
                                                         std::size_t pages) {
    const std::string unit = "/" + std::string(name) + " 0 Tf ";
    return shared_content(repeated(unit, bytes / unit.size()), pages);
}

// `pages` pages sharing one content stream that selects `names` fonts, none
// of them in the resources, each named by `name_bytes` bytes or more.
inline std::string unknown_fonts_on_every_page(std::size_t names, std::size_t name_bytes, std::size_t pages) {
    std::string content;
    for (std::size_t i = 0; i < names; ++i)
        content += "/" + std::string(name_bytes, static_cast<char>('A' + i % 26)) + std::to_string(i) + " 0 Tf ";
    return shared_content(content, pages);
}

// One page of a statement of `rows` rows (date, details, paid out, balance)
// under its header line, each character placed on its own and the
// characters shown in a shuffled order.
inline std::string shuffled_statement_page(std::size_t rows) {
    struct Glyph {
        double x, y;
        char c;
    };
    std::vector<Glyph> glyphs;
    const auto place = [&glyphs](std::string_view text, double x, double y) {
        for (const char c : text) {
            if (c != ' ') glyphs.push_back({x, y, c});
            // Letters closer than Helvetica's narrowest (1.78 wide at size 8)
            // stay one word; a space parts words as wide as "d" (4.45).
            x += c == ' ' ? 4 : 2;
        }
    };
    const auto money = [](std::uint64_t cents) {
        std::string text = std::to_string(cents / 100) + ".";
        text += static_cast<char>('0' + cents % 100 / 10);
        text += static_cast<char>('0' + cents % 10);
        return text;
    };
    const double top = 100 + 10.0 * static_cast<double>(rows + 1);
    place("Date", 50, top);
    place("Description", 130, top);
    place("Paid out", 380, top);
    place("Balance", 520, top);
    std::uint64_t balance = 1000000000;
    std::uint32_t seed = 12345;
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (std::size_t i = 0; i < rows; ++i) {
        const double y = top - 10.0 * static_cast<double>(i + 1);
        const std::uint64_t out = 100 + next() % 10000;
        balance -= out;
        // Dates in order: over nine months, and within each by day.
        const std::size_t day = 10 + i * 18 / rows;
        place(std::to_string(day) + "/0" + std::to_string(1 + i * 9 / rows) + "/24", 50, y);
        place("Shop " + std::to_string(10000 + i % 90000), 130, y);
        place(money(out), 380, y);
        place(money(balance), 520, y);
    }
    for (std::size_t i = glyphs.size(); i > 1; --i) std::swap(glyphs[i - 1], glyphs[next() % i]);
    std::string content = "BT /F1 8 Tf\n";
    content.reserve(glyphs.size() * 28);
    for (const Glyph& g : glyphs) {
        content += "1 0 0 1 " + std::to_string(static_cast<int>(g.x)) + " " + std::to_string(static_cast<int>(g.y)) +
                   " Tm (" + std::string(1, g.c) + ") Tj\n";
    }
    return one_page(content + "ET");
}

// `pdf` with one more page at its end, drawn by `content` with font F1
// (Helvetica), added the way an incremental update adds it: a new version
// of the page tree node the catalog names, and the new objects.
inline std::string with_page_appended(std::string pdf, std::string_view content) {
    const std::size_t key = pdf.find("/Pages ");
    if (key == std::string::npos) throw std::runtime_error("no /Pages");
    const std::uint32_t node = static_cast<std::uint32_t>(std::stoul(pdf.substr(key + 7)));
    const std::size_t object = pdf.find("\n" + std::to_string(node) + " 0 obj");
    const std::size_t kids_start = pdf.find("/Kids [", object);
    const std::size_t kids_end = pdf.find(']', kids_start);
    if (object == std::string::npos || kids_start == std::string::npos || kids_end == std::string::npos)
        throw std::runtime_error("no page tree node");
    const std::string kids = pdf.substr(kids_start + 7, kids_end - kids_start - 7);
    std::size_t count = 0;
    for (const char c : kids) count += c == 'R' ? 1 : 0;
    constexpr std::uint32_t kPage = 900;
    std::string update = "\n" + std::to_string(node) + " 0 obj\n<< /Type /Pages /Kids [" + kids + " 900 0 R] /Count " +
                         std::to_string(count + 1) + " >>\nendobj\n";
    PdfBuilder added;
    added.object(kPage, "<< /Type /Page /Parent " + std::to_string(node) +
                            " 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 902 0 R >> >> /Contents 901 0 R >>");
    added.stream(kPage + 1, "", content);
    added.object(kPage + 2, kHelvetica);
    const std::size_t root = pdf.rfind("/Root ");
    if (root == std::string::npos) throw std::runtime_error("no /Root");
    std::string objects = added.finish(static_cast<std::uint32_t>(std::stoul(pdf.substr(root + 6))));
    objects = objects.substr(objects.find("900 0 obj"));
    return pdf + update + objects;
}

// One line of `glyphs` letters, each a fifth of an em after the one before
// it, the first not ASCII: one cell in which every gap is a word break.
inline std::string letter_spaced_line(std::size_t glyphs) {
    return one_page("BT /F1 10 Tf 72 700 Td (\351) Tj" + repeated(" [-200 (A)] TJ", glyphs - 1) + " ET");
}

// ---- Rows, headings and positions ----

// A ToUnicode map that gives code 1 the text of `utf16_hex` (UTF-16BE, hex).
inline std::string code_one_map(std::string_view utf16_hex) {
    return "beginbfchar\n<01> <" + std::string(utf16_hex) + ">\nendbfchar\n";
}

// `pages` pages that share one content stream, with font F1 (Helvetica) and
// F2, a font whose code 1 has the text of `utf16_hex` and whose other
// `font_entries` come in its dictionary.
inline std::string shared_content_with_f2(std::string_view content, std::size_t pages, std::string_view utf16_hex,
                                          std::string_view font_entries = "") {
    PdfBuilder pdf;
    const std::uint32_t stream = kFirstFree;
    const std::uint32_t font = kFirstFree + 1;
    const std::uint32_t map = kFirstFree + 2;
    std::vector<std::uint32_t> numbers;
    for (std::size_t i = 0; i < pages; ++i) numbers.push_back(kFirstFree + 3 + static_cast<std::uint32_t>(i));
    page_tree(pdf, numbers);
    pdf.stream(stream, "", content);
    pdf.object(font, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica " + std::string(font_entries) +
                         " /ToUnicode " + std::to_string(map) + " 0 R >>");
    pdf.stream(map, "", code_one_map(utf16_hex));
    const std::string resources = "/Font << /F1 3 0 R /F2 " + std::to_string(font) + " 0 R >>";
    for (const std::uint32_t n : numbers) pdf.object(n, page_object(stream, resources));
    return pdf.finish();
}

// `pages` pages of a table headed Date, Details, Balance whose `lines`
// lines each show one glyph, its text the date 1/1/24, under the Date
// heading: a dated row on every line, millions in a document.
inline std::string dated_lines(std::size_t lines, std::size_t pages) {
    const std::string top = std::to_string(2 * lines + 100);
    std::string content = "BT /F1 10 Tf 1 0 0 1 50 " + top + " Tm (Date) Tj 1 0 0 1 150 " + top +
                          " Tm (Details) Tj 1 0 0 1 400 " + top + " Tm (Balance) Tj /F2 1 Tf 1 0 0 1 50 " + top +
                          " Tm ";
    content += repeated("0 -2 Td <01> Tj ", lines);
    return shared_content_with_f2(content + "ET", pages, "0031002F0031002F00320034");
}

// `pages` pages of one line of `cells` cells far apart, each of `glyphs`
// glyphs shown edge to edge whose text is eight non-ASCII letters (16
// bytes): cells of megabytes, which header detection joins and classifies.
inline std::string huge_non_ascii_cells(std::size_t glyphs, std::size_t cells, std::size_t pages) {
    std::string content = "BT /F2 1 Tf ";
    const std::string cell = "(" + std::string(glyphs, '\x01') + ") Tj ";
    for (std::size_t i = 0; i < cells; ++i)
        content += "1 0 0 1 " + std::to_string(1000000 * i) + " 700 Tm " + cell;
    return shared_content_with_f2(content + "ET", pages, repeated("00C9", 8));
}

// `pages` pages showing one string of `glyphs` glyphs in a font whose
// width for them is nan: every glyph after the first at a position that is
// not a number.
inline std::string glyphs_after_a_nan_width(std::size_t glyphs, std::size_t pages) {
    return shared_content_with_f2("BT /F2 10 Tf 72 700 Td (" + std::string(glyphs, '\x01') + ") Tj ET", pages, "0041",
                                  "/FirstChar 1 /LastChar 1 /Widths [nan]");
}

// ---------------------------------------------------------------------------
// Encrypted files, shared maps, object streams nothing uses, filters the
// reader does not decode, pages deep down the page tree.

// AES-256 encryption as a revision 5 security handler writes it, with the
// empty user password: the file key is fixed, each stream is its IV and its
// CBC ciphertext (PKCS#7 padded).
class AesFile {
public:
    static constexpr std::uint32_t kEncrypt = 9;  // the security dictionary's object

    // The data of a stream as the file stores it.
    std::string encrypted(std::string_view data) const { return iv_ + cbc(true, key_, iv_, data, true); }

    // The security dictionary: /U holds SHA-256 of the validation salt (the
    // empty password), /UE the file key under SHA-256 of the key salt.
    std::string dictionary() const {
        const std::string validation(8, 'v'), key_salt(8, 'k');
        const std::string u = sha256(validation) + validation + key_salt;
        const std::string ue = cbc(true, sha256(key_salt), std::string(16, '\0'), key_, false);
        return "<< /Filter /Standard /V 5 /R 5 /Length 256 /CF << /StdCF << /CFM /AESV3 /Length 32 >> >> "
               "/StmF /StdCF /StrF /StdCF /P -4 /O <" + hex(std::string(48, 'o')) + "> /U <" + hex(u) + "> /UE <" +
               hex(ue) + "> >>";
    }

    // The file of `pdf`, with the security dictionary and the trailer's
    // /Encrypt and /ID added.
    std::string finish(PdfBuilder& pdf) const {
        pdf.object(kEncrypt, dictionary());
        std::string file = pdf.finish();
        const std::size_t root = file.rfind("/Root 1 0 R");
        file.insert(root + 11, " /Encrypt " + std::to_string(kEncrypt) + " 0 R /ID [<0123456789abcdef> <0123456789abcdef>]");
        return file;
    }

private:
    static std::string hex(std::string_view bytes) {
        static const char* digits = "0123456789abcdef";
        std::string out;
        for (const char c : bytes) {
            out += digits[(static_cast<unsigned char>(c) >> 4) & 15];
            out += digits[static_cast<unsigned char>(c) & 15];
        }
        return out;
    }
    static std::string sha256(std::string_view data) {
        std::string out(32, '\0');
        unsigned size = 0;
        if (EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(out.data()), &size, EVP_sha256(),
                       nullptr) != 1)
            throw std::runtime_error("SHA-256 failed");
        return out;
    }
    static std::string cbc(bool encrypt, std::string_view key, std::string_view iv, std::string_view data, bool padding) {
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        std::string out(data.size() + 32, '\0');
        int size = 0, tail = 0;
        const auto* k = reinterpret_cast<const unsigned char*>(key.data());
        const auto* v = reinterpret_cast<const unsigned char*>(iv.data());
        auto* o = reinterpret_cast<unsigned char*>(out.data());
        const bool ok = EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, k, v, encrypt ? 1 : 0) == 1 &&
                        EVP_CIPHER_CTX_set_padding(ctx, padding ? 1 : 0) == 1 &&
                        EVP_CipherUpdate(ctx, o, &size, reinterpret_cast<const unsigned char*>(data.data()),
                                         static_cast<int>(data.size())) == 1 &&
                        EVP_CipherFinal_ex(ctx, o + size, &tail) == 1;
        EVP_CIPHER_CTX_free(ctx);
        if (!ok) throw std::runtime_error("AES failed");
        out.resize(static_cast<std::size_t>(size + tail));
        return out;
    }

    std::string key_ = std::string(32, '\x5c');
    std::string iv_ = std::string(16, '\x2a');
};

// A stream of an encrypted file: compressed, then encrypted.
inline void encrypted_stream(PdfBuilder& pdf, const AesFile& aes, std::uint32_t number, std::string_view dict_entries,
                             std::string_view data) {
    pdf.stream(number, std::string(dict_entries) + " /Filter /FlateDecode", aes.encrypted(deflated(data)), false);
}

// One page that shows a character in each of `fonts` fonts, all of which
// share one ToUnicode map of `map_bytes` bytes of "]" (which no reader can
// take for an entry); the file is AES-encrypted when `encrypted`.
inline std::string fonts_sharing_a_map(std::size_t fonts, std::size_t map_bytes, bool encrypted) {
    PdfBuilder pdf;
    const AesFile aes;
    const std::uint32_t map = kFirstFree + 2;
    const std::uint32_t first_font = kFirstFree + 3;
    page_tree(pdf, {kFirstFree});
    std::string names;
    std::string content = "BT 72 700 Td ";
    for (std::size_t i = 0; i < fonts; ++i) {
        const std::string name = "/F" + std::to_string(i);
        names += name + " " + std::to_string(first_font + i) + " 0 R ";
        content += name + " 10 Tf (A) Tj ";
        pdf.object(first_font + static_cast<std::uint32_t>(i),
                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode " + std::to_string(map) + " 0 R >>");
    }
    pdf.object(kFirstFree, page_object(kFirstFree + 1, "/Font << " + names + ">>"));
    const std::string map_data = "beginbfchar <41> <0041> endbfchar\n" + std::string(map_bytes, ']');
    if (encrypted) {
        encrypted_stream(pdf, aes, kFirstFree + 1, "", content + "ET");
        encrypted_stream(pdf, aes, map, "", map_data);
        return aes.finish(pdf);
    }
    pdf.stream(kFirstFree + 1, "", content + "ET");
    pdf.stream(map, "", map_data);
    return pdf.finish();
}

// One AES-encrypted page whose content, stored without compression, is
// `bytes` of text shows: all of it to decrypt.
inline std::string encrypted_text_page(std::size_t bytes) {
    PdfBuilder pdf;
    const AesFile aes;
    page_tree(pdf, {kFirstFree});
    pdf.object(kFirstFree, page_object(kFirstFree + 1));
    const std::string unit = "BT /F1 9 Tf 72 700 Td (0123456789 ABCDEFGHIJ) Tj ET\n";
    pdf.stream(kFirstFree + 1, "", aes.encrypted(repeated(unit, bytes / unit.size())), false);
    return aes.finish(pdf);
}

// One AES-encrypted page whose content is stored unencrypted behind the
// Identity crypt filter, as `filter` and `parms` write it.
inline std::string identity_crypt_page(std::string_view filter, std::string_view parms, bool flate) {
    PdfBuilder pdf;
    const AesFile aes;
    page_tree(pdf, {kFirstFree});
    pdf.object(kFirstFree, page_object(kFirstFree + 1));
    const std::string content = "BT /F1 10 Tf 72 700 Td (A) Tj ET";
    const std::string stored = flate ? deflated(content) : content;
    std::string dict = "/Filter " + std::string(filter) + (parms.empty() ? "" : " /DecodeParms " + std::string(parms));
    pdf.stream(kFirstFree + 1, dict, stored, false);
    return aes.finish(pdf);
}

// `streams` object streams whose members, objects that nothing names, fill
// `bytes` of member text each, in members of `member_bytes`.
inline std::string object_streams_nothing_uses(std::size_t streams, std::size_t bytes, std::size_t member_bytes) {
    PdfBuilder pdf;
    page_tree(pdf, {kFirstFree});
    page_showing_a(pdf);
    const std::size_t members = bytes / member_bytes;
    for (std::size_t k = 0; k < streams; ++k) {
        const std::uint32_t first_member = 100000 + static_cast<std::uint32_t>(k * members);
        std::string header;
        for (std::size_t i = 0; i < members; ++i)
            header += std::to_string(first_member + i) + " " + std::to_string(i * member_bytes) + " ";
        const std::string member = "(" + std::string(member_bytes - 3, 'x') + ") ";
        pdf.stream(kFirstFree + 2 + static_cast<std::uint32_t>(k),
                   "/Type /ObjStm /N " + std::to_string(members) + " /First " + std::to_string(header.size()),
                   header + repeated(member, members));
    }
    return pdf.finish();
}

// Data in the filters the reader does not decode.
inline std::string ascii_hex_encoded(std::string_view data) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (const char c : data) {
        out += digits[(static_cast<unsigned char>(c) >> 4) & 15];
        out += digits[static_cast<unsigned char>(c) & 15];
    }
    return out + ">";
}
inline std::string ascii85_encoded(std::string_view data) {
    std::string out;
    for (std::size_t i = 0; i < data.size(); i += 4) {
        const std::size_t n = std::min<std::size_t>(4, data.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k)
            group = group << 8 | (k < n ? static_cast<unsigned char>(data[i + k]) : 0u);
        char digits[5];
        for (int k = 4; k >= 0; --k) {
            digits[k] = static_cast<char>('!' + group % 85);
            group /= 85;
        }
        out.append(digits, n + 1);
    }
    return out + "~>";
}
inline std::string run_length_encoded(std::string_view data) {
    std::string out;
    for (std::size_t i = 0; i < data.size(); i += 128) {
        const std::size_t n = std::min<std::size_t>(128, data.size() - i);
        out += static_cast<char>(n - 1);
        out += data.substr(i, n);
    }
    return out + static_cast<char>(128);
}
// Every byte a code of its own, 9 bits wide, the table cleared before it
// would grow to 10-bit codes.
inline std::string lzw_encoded(std::string_view data) {
    std::string out;
    std::uint32_t bits = 0, held = 0;
    const auto put = [&](std::uint32_t code) {
        bits = bits << 9 | code;
        held += 9;
        while (held >= 8) {
            out += static_cast<char>((bits >> (held - 8)) & 0xFF);
            held -= 8;
        }
    };
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i % 200 == 0) put(256);
        put(static_cast<unsigned char>(data[i]));
    }
    put(257);
    if (held > 0) out += static_cast<char>((bits << (8 - held)) & 0xFF);
    return out;
}

// One page showing "A", its content stored with `filter` over `stored`.
inline std::string page_in_filter(std::string_view filter, std::string_view stored) {
    PdfBuilder pdf;
    page_tree(pdf, {kFirstFree});
    pdf.object(kFirstFree, page_object(kFirstFree + 1));
    pdf.stream(kFirstFree + 1, "/Filter " + std::string(filter), stored, false);
    return pdf.finish();
}

// The content of a statement page: a header line and `rows` rows (date,
// details, paid out, balance), from row `first`, each cell a string of its
// own in Helvetica 8; the balance runs down from 1000.00.
inline std::string statement_rows_content(std::size_t first, std::size_t rows) {
    const auto money = [](std::uint64_t cents) {
        return std::to_string(cents / 100) + "." + static_cast<char>('0' + cents % 100 / 10) +
               static_cast<char>('0' + cents % 10);
    };
    const auto cell = [](std::string_view text, int x, int y) {
        return "BT /F1 8 Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + std::string(text) + ") Tj ET\n";
    };
    std::string content = cell("Date", 50, 700) + cell("Description", 130, 700) + cell("Paid out", 380, 700) +
                          cell("Balance", 480, 700);
    std::uint64_t balance = 100000;
    for (std::size_t row = 0; row < first; ++row) balance -= 100 + row;
    for (std::size_t i = 0; i < rows; ++i) {
        const std::size_t row = first + i;
        const int y = 680 - 20 * static_cast<int>(i);
        const std::string day = (row + 1 < 10 ? "0" : "") + std::to_string(row + 1);
        balance -= 100 + row;
        content += cell(day + "/03/24", 50, y) + cell("Payment " + std::to_string(row + 1), 130, y) +
                   cell(money(100 + row), 380, y) + cell(money(balance), 480, y);
    }
    return content;
}

// A statement of two pages of `rows_per_page` rows each, whose second page
// sits `depth` levels down the page tree (the first is a kid of the top).
inline std::string statement_with_a_deep_page(std::size_t rows_per_page, std::size_t depth) {
    PdfBuilder pdf;
    pdf.object(kCatalog, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.object(kFont, kHelvetica);
    constexpr std::uint32_t kChain = 1000;
    const std::uint32_t first_kid = depth > 1 ? kChain + 1 : kFirstFree + 2;
    pdf.object(kPages, "<< /Type /Pages /Kids [" + std::to_string(kFirstFree) + " 0 R " + std::to_string(first_kid) +
                           " 0 R] /Count 2 >>");
    for (std::size_t level = 1; level + 1 <= depth; ++level) {
        const std::uint32_t node = kChain + static_cast<std::uint32_t>(level);
        const std::uint32_t kid = level + 1 < depth ? node + 1 : kFirstFree + 2;
        const std::uint32_t parent = level == 1 ? kPages : node - 1;
        pdf.object(node, "<< /Type /Pages /Parent " + std::to_string(parent) + " 0 R /Kids [" + std::to_string(kid) +
                             " 0 R] /Count 1 >>");
    }
    const std::uint32_t deep_parent = depth > 1 ? kChain + static_cast<std::uint32_t>(depth - 1) : kPages;
    pdf.object(kFirstFree, page_object(kFirstFree + 1));
    pdf.stream(kFirstFree + 1, "", statement_rows_content(0, rows_per_page));
    pdf.object(kFirstFree + 2, "<< /Type /Page /Parent " + std::to_string(deep_parent) +
                                   " 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                                   std::to_string(kFirstFree + 3) + " 0 R >>");
    pdf.stream(kFirstFree + 3, "", statement_rows_content(rows_per_page, rows_per_page));
    return pdf.finish();
}

// A chain `depth` levels deep with a page at every level, each inheriting
// its resources and rotation from the top node.
inline std::string pages_down_a_deep_chain(std::size_t depth) {
    PdfBuilder pdf;
    pdf.object(kCatalog, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.object(kFont, kHelvetica);
    constexpr std::uint32_t kChain = 1000000;
    pdf.stream(kFirstFree, "", "BT /F1 10 Tf 72 700 Td (A) Tj ET");
    std::uint32_t node = kPages;
    std::uint32_t parent = 0;
    for (std::size_t level = 0; level < depth; ++level) {
        const std::uint32_t page = kChain + 2 * static_cast<std::uint32_t>(level);
        const std::uint32_t next = page + 1;
        std::string dict = "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R " +
                           (level + 1 < depth ? std::to_string(next) + " 0 R" : "") + "]";
        if (parent != 0) dict += " /Parent " + std::to_string(parent) + " 0 R";
        if (level == 0) dict += " /Resources << /Font << /F1 3 0 R >> >> /Rotate 90";
        pdf.object(node, dict + " >>");
        pdf.object(page, "<< /Type /Page /Parent " + std::to_string(node) + " 0 R /Contents " +
                             std::to_string(kFirstFree) + " 0 R >>");
        parent = node;
        node = next;
    }
    return pdf.finish();
}

// ---------------------------------------------------------------------------
// Shared objects that every page or font walks again, and font data out of
// a quick look's reach.

// Object `member` held as the one member of object stream `stream`, so that
// a huge but repetitive text costs a few kilobytes on disk.
inline void packed_object(PdfBuilder& pdf, std::uint32_t stream, std::uint32_t member, std::string_view text) {
    const std::string header = std::to_string(member) + " 0 ";
    pdf.stream(stream, "/Type /ObjStm /N 1 /First " + std::to_string(header.size()), header + std::string(text));
}

// `pages` pages, each with its own object and `entries`, sharing one content
// stream; the catalog, page tree and font F1 as page_tree makes them.
inline void pages_sharing_content(PdfBuilder& pdf, std::size_t pages, std::string_view content,
                                  const std::function<std::string(std::size_t)>& entries,
                                  std::string_view tree_entries = "") {
    const std::uint32_t first_page = 100;
    std::vector<std::uint32_t> numbers;
    for (std::size_t i = 0; i < pages; ++i) numbers.push_back(first_page + static_cast<std::uint32_t>(i));
    pdf.object(kCatalog, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (const std::uint32_t p : numbers) kids += std::to_string(p) + " 0 R ";
    pdf.object(kPages, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " " +
                           std::string(tree_entries) + " >>");
    pdf.object(kFont, kHelvetica);
    pdf.stream(kFirstFree, "", content);
    for (std::size_t i = 0; i < pages; ++i)
        pdf.object(numbers[i], "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(kFirstFree) + " 0 R " +
                                   entries(i) + " >>");
}

// `pages` turned pages that inherit a /CropBox and /MediaBox naming one
// array whose first item is a string of `bytes`.
inline std::string turned_pages_sharing_a_huge_box(std::size_t pages, std::size_t bytes) {
    PdfBuilder pdf;
    const std::uint32_t box = kFirstFree + 2;
    packed_object(pdf, kFirstFree + 1, box, "[(" + std::string(bytes, 'x') + ") 0 0 612 792]");
    const std::string b = std::to_string(box);
    pages_sharing_content(
        pdf, pages, "BT /F1 10 Tf 72 700 Td (A) Tj ET",
        [](std::size_t) { return std::string("/Resources << /Font << /F1 3 0 R >> >>"); },
        "/Rotate 90 /CropBox " + b + " 0 R /MediaBox " + b + " 0 R");
    return pdf.finish();
}

// `pages` pages that draw one form whose dictionary starts with a string of
// `bytes`.
inline std::string pages_drawing_a_form_with_a_huge_dictionary(std::size_t pages, std::size_t bytes) {
    PdfBuilder pdf;
    const std::uint32_t form = kFirstFree + 1;
    pages_sharing_content(pdf, pages, "/Fm Do", [form](std::size_t) {
        return "/Resources << /XObject << /Fm " + std::to_string(form) + " 0 R >> >>";
    });
    pdf.stream(form,
               "/Padding (" + std::string(bytes, 'x') +
                   ") /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Matrix [1 0 0 1 0 0] "
                   "/Resources << /Font << /F1 3 0 R >> >>",
               "BT /F1 10 Tf 72 700 Td (A) Tj ET");
    return pdf.finish();
}

// `pages` pages that share one /Resources dictionary, an object-stream
// member starting with a string of `bytes`.
inline std::string pages_sharing_huge_resources(std::size_t pages, std::size_t bytes) {
    PdfBuilder pdf;
    const std::uint32_t resources = kFirstFree + 2;
    packed_object(pdf, kFirstFree + 1, resources,
                  "<< /Padding (" + std::string(bytes, 'x') + ") /Font << /F1 3 0 R >> >>");
    pages_sharing_content(pdf, pages, "BT /F1 10 Tf 72 700 Td (A) Tj ET", [resources](std::size_t) {
        return "/Resources " + std::to_string(resources) + " 0 R";
    });
    return pdf.finish();
}

// One page that shows a character in each of `count` composite fonts whose
// indirect /DescendantFonts arrays name one descendant, whose /W (three
// references from each font) starts with a string of `bytes`.
inline std::string fonts_reaching_far_widths(std::size_t count, std::size_t bytes) {
    PdfBuilder pdf;
    const std::uint32_t descendants = kFirstFree + 2;
    const std::uint32_t descendant = kFirstFree + 3;
    const std::uint32_t widths = kFirstFree + 5;
    const std::uint32_t first_font = kFirstFree + 6;
    page_showing_fonts(pdf, count, first_font);
    pdf.object(descendants, "[" + std::to_string(descendant) + " 0 R]");
    pdf.object(descendant, "<< /Type /Font /Subtype /CIDFontType2 /W " + std::to_string(widths) + " 0 R >>");
    packed_object(pdf, kFirstFree + 4, widths, "[(" + std::string(bytes, 'x') + ") 0 [500]]");
    for (std::size_t i = 0; i < count; ++i) {
        pdf.object(first_font + static_cast<std::uint32_t>(i),
                   "<< /Type /Font /Subtype /Type0 /BaseFont /Far /Encoding /Identity-H /DescendantFonts " +
                       std::to_string(descendants) + " 0 R >>");
    }
    return pdf.finish();
}

// One page that shows a character in each of `count` fonts whose encoding,
// named after `dangling` references to missing objects, names one
// /Differences array of 256 glyph names of `components` components each,
// every name failing only at its last component.
inline std::string fonts_hiding_far_differences(std::size_t count, std::size_t dangling, std::size_t components) {
    PdfBuilder pdf;
    const std::uint32_t encoding = kFirstFree + 2;
    const std::uint32_t differences = kFirstFree + 4;
    const std::uint32_t first_font = kFirstFree + 5;
    page_showing_fonts(pdf, count, first_font);
    pdf.object(encoding, "<< /Type /Encoding /Differences " + std::to_string(differences) + " 0 R >>");
    const std::string name = "/" + repeated("uni0041_", components - 1) + "nosuchglyph";
    packed_object(pdf, kFirstFree + 3, differences, "[0 " + repeated(name + " ", 256) + "]");
    std::string missing;
    for (std::size_t i = 0; i < dangling; ++i) missing += std::to_string(500000 + i) + " 0 R ";
    for (std::size_t i = 0; i < count; ++i) {
        pdf.object(first_font + static_cast<std::uint32_t>(i),
                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Padding [" + missing + "] /Encoding " +
                       std::to_string(encoding) + " 0 R >>");
    }
    return pdf.finish();
}

// A TrueType program of a cmap that gives glyphs 1 to `mapped` a code each
// and a post table of `glyphs` glyphs that all name one string of
// `name_bytes` bytes that are not UTF-8.
inline std::string program_with_long_glyph_names(std::uint32_t mapped, std::uint32_t glyphs, std::uint32_t name_bytes) {
    const auto put = [](std::string& out, std::uint64_t value, int bytes) { put_big_endian(out, value, bytes); };
    std::string cmap;
    put(cmap, 0, 2);  // one subtable, (3, 10), format 12
    put(cmap, 1, 2);
    put(cmap, 3, 2);
    put(cmap, 10, 2);
    put(cmap, 12, 4);
    put(cmap, 12, 2);
    put(cmap, 0, 2);
    put(cmap, 28, 4);
    put(cmap, 0, 4);
    put(cmap, 1, 4);
    put(cmap, 0x41, 4);
    put(cmap, 0x41 + mapped - 1, 4);
    put(cmap, 1, 4);
    std::string post;
    put(post, 0x00020000, 4);
    post.append(28, '\0');
    put(post, glyphs, 2);
    for (std::uint32_t g = 0; g < glyphs; ++g) put(post, 258, 2);
    post += static_cast<char>(name_bytes);
    post.append(name_bytes, '\xFF');
    std::string out;
    put(out, 0x00010000, 4);  // the table directory: two tables
    put(out, 2, 2);
    put(out, 0, 6);
    const std::uint32_t first = 12 + 2 * 16;
    out += "cmap";
    put(out, 0, 4);
    put(out, first, 4);
    put(out, cmap.size(), 4);
    out += "post";
    put(out, 0, 4);
    put(out, first + cmap.size(), 4);
    put(out, post.size(), 4);
    return out + cmap + post;
}

// One page that shows a character in each of `fillers` + `count` TrueType
// fonts: the first `fillers` each embed a program of 65,535 glyph texts of
// their own, which fill what is kept of programs; the other `count` share a
// program whose post table names 65,535 glyphs with one string of 255 bytes.
inline std::string fonts_reading_a_program_again(std::size_t fillers, std::size_t count) {
    PdfBuilder pdf;
    const std::size_t fonts = fillers + count;
    const std::uint32_t first_font = kFirstFree + 2;
    const std::uint32_t first_program = first_font + static_cast<std::uint32_t>(fonts);
    page_showing_fonts(pdf, fonts, first_font);
    const std::string filler = deflated(costly_font_program(65535, false));
    const std::string again = deflated(program_with_long_glyph_names(16, 65535, 255));
    for (std::size_t p = 0; p <= fillers; ++p) {
        const std::uint32_t program = first_program + 2 * static_cast<std::uint32_t>(p);
        pdf.stream(program, "/Filter /FlateDecode", p < fillers ? filler : again, false);
        pdf.object(program + 1,
                   "<< /Type /FontDescriptor /FontName /Again /FontFile2 " + std::to_string(program) + " 0 R >>");
    }
    for (std::size_t i = 0; i < fonts; ++i) {
        const std::uint32_t program = first_program + 2 * static_cast<std::uint32_t>(std::min(i, fillers));
        pdf.object(first_font + static_cast<std::uint32_t>(i),
                   "<< /Type /Font /Subtype /TrueType /BaseFont /Again /FontDescriptor " +
                       std::to_string(program + 1) + " 0 R >>");
    }
    return pdf.finish();
}

// `pages` pages whose resources name one of `dictionaries` font
// dictionaries in turn, each an object-stream member of `names` font names
// that are not UTF-8 and a string of `bytes` slashes.
inline std::string fonts_named_in_latin1(std::size_t pages, std::size_t dictionaries, std::size_t names,
                                         std::size_t bytes) {
    PdfBuilder pdf;
    const std::uint32_t first_dictionary = kFirstFree + 1;
    pages_sharing_content(pdf, pages, "BT /F\xE9" "0 10 Tf 72 700 Td (A) Tj ET", [&](std::size_t i) {
        return "/Resources << /Font " + std::to_string(first_dictionary + 2 * (i % dictionaries)) + " 0 R >>";
    });
    for (std::size_t d = 0; d < dictionaries; ++d) {
        std::string dict = "<< ";
        for (std::size_t n = 0; n < names; ++n) dict += "/F\xE9" + std::to_string(n) + " 3 0 R ";
        dict += "/Padding (" + std::string(bytes, '/') + ") >>";
        packed_object(pdf, first_dictionary + 2 * static_cast<std::uint32_t>(d) + 1,
                      first_dictionary + 2 * static_cast<std::uint32_t>(d), dict);
    }
    return pdf.finish();
}

}  // namespace brinvel::testing
