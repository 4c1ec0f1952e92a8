#include "analysis.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "font.h"
#include "pdf.h"
#include "security.h"
#include "text.h"

namespace brinvel {

namespace {

std::string join_issues(const std::vector<std::string>& issues) {
    std::string joined;
    for (std::size_t i = 0; i < issues.size(); ++i) {
        if (i > 0) joined += "; ";
        joined += issues[i];
    }
    return joined;
}

// Readers accept the header anywhere in the first kilobyte, after junk that
// some producers and mail gateways put before it.
bool has_pdf_header(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t kHeaderWindow = 1024;
    const std::string_view head(reinterpret_cast<const char*>(bytes.data()), std::min(bytes.size(), kHeaderWindow));
    return head.find("%PDF-") != std::string_view::npos;
}

// Why the file seems to have been cut short, or nothing when it seems whole.
std::optional<std::string_view> incompleteness(const Document& document, std::span<const std::uint8_t> bytes) {
    if (document.objects.empty() && has_pdf_header(bytes)) return "nothing follows its PDF header";
    if (document.cut_short) return "it breaks off before its end";
    if (!missing_page_nodes(document).empty()) return "pages that its page tree names are missing";
    return std::nullopt;
}

}  // namespace

Result<DocumentAnalysis> analyse_document(std::span<const std::uint8_t> bytes, std::string_view password) {
    const Document document = load_document(bytes, password);
    if (document.objects.empty() && !has_pdf_header(bytes)) return Failure{std::string(kNotPdfMessage)};
    if (document.encrypted_without_key) return Failure{std::string(kPasswordMessage)};

    const std::vector<std::uint32_t> pages = page_list(document);
    FontCache fonts;
    std::vector<std::string> notes;
    std::vector<Line> lines;

    // First, since it qualifies everything else that was read.
    if (const auto why = incompleteness(document, bytes)) {
        notes.push_back(std::string(kIncompleteNote) + ": " + std::string(*why));
    }

    if (document.crypt) {
        notes.push_back("encrypted (revision " + std::to_string(document.crypt->revision) + ", streams " +
                        std::string(crypt_method_debug(document.crypt->method)) + ") \xE2\x80\x94 opened locally");
    }

    PageText text;  // one for every page, reusing its room
    for (std::size_t index = 0; index < pages.size(); ++index) {
        page_text(document, pages[index], fonts, text);
        for (std::string& warning : text.warnings) notes.push_back(std::move(warning));
        // Lines carry the page's position in the list, not its object number.
        std::vector<Line> page_lines = build_lines(text.items, index);
        for (Line& line : page_lines) lines.push_back(std::move(line));
    }

    if (!pages.empty() && lines.empty()) notes.emplace_back(kNoTextLayerNote);

    DocumentAnalysis result;
    result.analysis = build_rows(lines);
    result.pages = pages.size();

    // The cache has no order of its own; ascending object numbers keep the
    // notes the same from run to run.
    std::vector<std::uint32_t> numbers;
    for (const auto& [number, font] : fonts)
        if (!font.issues.empty()) numbers.push_back(number);
    std::sort(numbers.begin(), numbers.end());
    for (const std::uint32_t number : numbers) {
        const FontRecord& font = fonts.at(number);
        notes.push_back("font " + std::to_string(number) + " (" + font.name + "): " + join_issues(font.issues));
    }
    result.notes = std::move(notes);
    return result;
}

}  // namespace brinvel
