// Fonts, character maps and content streams from arbitrary bytes. The first
// byte chooses what the rest is: 0 a font program, 1 a ToUnicode map of a
// composite font, 2 a ToUnicode map of a simple font, 3 the /W array of a
// composite font, 4 a content stream, 6 a font dictionary (its encoding,
// descendant and other entries), anything else a whole PDF.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "font.h"
#include "pdf.h"
#include "page_text.h"
#include "truetype.h"

using namespace brinvel;

namespace {

std::string stream(std::string_view data) {
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + std::string(data) + "\nendstream";
}

Document doc_with(std::string_view font_dict, std::string_view stream_data, std::string_view content) {
    std::string pdf = "%PDF-1.4\n";
    pdf += "1 0 obj\n<< /Type /Page /Resources << /Font << /F1 2 0 R /F2 5 0 R >> >> /Contents 3 0 R >>\nendobj\n";
    pdf += "2 0 obj\n" + std::string(font_dict) + "\nendobj\n";
    pdf += "3 0 obj\n" + stream(content) + "\nendobj\n";
    pdf += "4 0 obj\n" + stream(stream_data) + "\nendobj\n";
    pdf += "5 0 obj\n<< /Subtype /TrueType /FirstChar 32 /Widths [250 300 400] >>\nendobj\n";
    pdf += "6 0 obj\n<< /W 4 0 R /DW 700 >>\nendobj\n";
    return load_document(std::string_view(pdf), "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t mode = data[0];
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string_view show = "BT /F1 10 Tf (\x00\x41 \x20\xff) Tj /F2 9 Tf [(abc) -20 (d)] TJ ET";
    FontCache cache;
    switch (mode) {
        case 0: {
            std::uint64_t steps_left = UINT64_MAX;
            read_truetype(std::span<const std::uint8_t>(data + 1, size - 1), steps_left);
            break;
        }
        case 1:
            page_text(doc_with("<< /Subtype /Type0 /ToUnicode 4 0 R >>", rest, show), 1, cache);
            break;
        case 2:
            page_text(doc_with("<< /Subtype /TrueType /ToUnicode 4 0 R >>", rest, show), 1, cache);
            break;
        case 3:
            page_text(doc_with("<< /Subtype /Type0 /DescendantFonts [6 0 R] >>", rest, show), 1, cache);
            break;
        case 4:
            page_text(doc_with("<< /Subtype /Type0 /DescendantFonts [6 0 R] >>", "", rest), 1, cache);
            break;
        case 6:
            page_text(doc_with(rest, "beginbfchar <41> <0042> endbfchar", show), 1, cache);
            break;
        default: {
            const Document doc = load_document(rest, "");
            for (const std::uint32_t page : page_list(doc)) build_lines(page_text(doc, page, cache).items, 0);
            break;
        }
    }
    return 0;
}
