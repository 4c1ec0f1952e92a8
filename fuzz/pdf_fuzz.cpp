// Loads arbitrary bytes as a PDF, lists its pages and decodes every stream:
// nothing may crash, overflow or take unbounded memory or time.
#include <cstddef>
#include <cstdint>
#include <span>

#include "lexer.h"
#include "pdf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brinvel;
    const Document doc = load_document(std::span<const std::uint8_t>(data, size), "");
    for (const std::uint32_t page : page_list(doc)) (void)object_bytes(doc, page);
    for (const auto& [number, text] : doc.objects) {
        if (const auto bytes = stream_bytes(doc, number)) {
            // Small streams also go through the tokenizer, as content would.
            if (bytes->size() <= 1 << 16) (void)tokenize(*bytes);
        }
        if (const auto kids = dict_value(text, "/Kids")) {
            (void)array_items(*kids);
            (void)array_references(*kids);
        }
        if (const auto id = dict_value(text, "/ID")) {
            for (const RawValue item : array_items(*id)) (void)string_bytes(item);
        }
    }
    return 0;
}
