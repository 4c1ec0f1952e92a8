#include "analysis.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "font.h"
#include "pdf.h"
#include "security.h"
#include "page_text.h"
#include "unicode.h"

namespace brinvel {

namespace {

// The bytes of a font's name that its note shows: real names have a few
// dozen, a crafted one millions.
constexpr std::size_t kMaxNotedNameBytes = 128;
// Page warnings kept as notes: a statement gives a few, a crafted file of
// tens of thousands of pages dozens on each; the rest are counted.
constexpr std::size_t kMaxWarningNotes = 1000;

std::string join_issues(const std::vector<std::string>& issues) {
    std::string joined;
    for (std::size_t i = 0; i < issues.size(); ++i) {
        if (i > 0) joined += "; ";
        joined += issues[i];
    }
    return joined;
}

// Why the file seems to have been cut short, or nothing when it seems whole.
std::optional<std::string_view> incompleteness(const Document& document, const PageTree& tree,
                                              std::span<const std::uint8_t> bytes) {
    if (document.objects.empty() && has_pdf_header(bytes)) return "nothing follows its PDF header";
    if (document.cut_short) return "it breaks off before its end";
    if (!tree.missing.empty()) return "pages that its page tree names are missing";
    return std::nullopt;
}

// Page text hands its warnings over as text; the one about a font (a name
// that the page's resources lack) opens with the word.
bool is_font_warning(std::string_view warning) { return warning.starts_with("font "); }

std::string mebibytes(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// Where a cut that leaves the later pages unread came; `page` counts from 1.
std::string stopped_on(std::size_t page, std::size_t pages) {
    return "; reading stopped on page " + std::to_string(page) + " of " + std::to_string(pages);
}

// Why a limit cut the reading of a page short; `page` counts from 1.
std::string read_in_part_reason(ReadLimit limit, std::size_t page, std::size_t pages, const ReadLimits& limits) {
    const std::string where = stopped_on(page, pages);
    std::string why;
    switch (limit) {
        case ReadLimit::FormDepth:
            return "page " + std::to_string(page) + " draws forms inside forms more than " +
                   std::to_string(limits.form_depth) + " deep; the deeper ones were not read";
        case ReadLimit::PageText:
            return "page " + std::to_string(page) + " shows more text than any statement page (over " +
                   std::to_string(limits.page_items) + " characters or " + mebibytes(limits.page_text_bytes) +
                   "); the rest of that page was not read";
        case ReadLimit::DocumentText:
            why = "the pages show more text than any statement (over " + std::to_string(limits.document_items) +
                  " characters or " + mebibytes(limits.document_text_bytes) + ")";
            break;
        case ReadLimit::Operations:
            why = "the pages hold more drawing operations than any statement (over " +
                  std::to_string(limits.operations) + ")";
            break;
        case ReadLimit::ContentBytes:
            why = "the pages' content is larger than any statement's (over " + mebibytes(limits.content_bytes) + ")";
            break;
        case ReadLimit::Fonts:
            why = "the pages use more fonts or font data than any statement (over " + std::to_string(limits.fonts) +
                  " fonts)";
            break;
        case ReadLimit::StreamData:
            why = "the file asks for more stream data than any statement (over " + mebibytes(limits.stream_data) + ")";
            break;
    }
    return why + where;
}

}  // namespace

Result<DocumentAnalysis> analyse_document(std::span<const std::uint8_t> bytes, std::string_view password) {
    return analyse_document_within(bytes, password, ReadLimits{});
}

Result<DocumentAnalysis> analyse_document_within(std::span<const std::uint8_t> bytes, std::string_view password,
                                                 const ReadLimits& limits) {
    Document document = load_document(bytes, password);
    document.decode_limit = limits.stream_data;
    if (document.objects.empty() && !has_pdf_header(bytes)) return Failure{std::string(kNotPdfMessage)};
    if (document.encrypted_without_key) return Failure{std::string(kPasswordMessage)};

    const PageTree tree = read_page_tree(document);
    const std::vector<std::uint32_t>& pages = tree.pages;
    FontCache fonts;
    DocumentAnalysis result;
    std::vector<std::string>& notes = result.notes;
    std::vector<Line> lines;
    // Room for as many lines as may be kept (each holds a shown character)
    // spares the list its regrowth; room never filled costs address space only.
    lines.reserve(static_cast<std::size_t>(std::min(limits.lines, limits.document_items)));

    // First, since it qualifies everything else that was read.
    if (const auto why = incompleteness(document, tree, bytes)) {
        result.incomplete = true;
        notes.push_back(std::string(kIncompleteNote) + ": " + std::string(*why));
    }

    // The reading stopped short: the note says where and why.
    const auto read_in_part = [&](std::string why) {
        result.read_in_part = true;
        notes.push_back(std::string(kReadInPartNote) + ": " + why);
    };
    if (document.objects_cut) read_in_part("the file holds more objects than any statement; the rest were not read");
    if (tree.cut)
        read_in_part("the page tree names more pages than any statement; the rest were not read");
    if (document.object_streams_cut)
        read_in_part("the file packs more objects into object streams than any statement; the rest were not read");

    if (document.crypt) {
        result.encrypted = true;
        notes.push_back("encrypted (revision " + std::to_string(document.crypt->revision) + ", streams " +
                        std::string(crypt_method_debug(document.crypt->method)) + ") \xE2\x80\x94 opened locally");
    }

    PageText text;  // one for every page, reusing its room
    bool unsupported_filter = false;
    // Text written across the page joins no line, yet a page that holds it
    // is no scan.
    bool text_across = false;
    std::size_t warning_notes = 0;
    std::uint64_t warnings_left_out = 0;
    const PageReading& reading = page_reading(fonts, limits);
    for (std::size_t index = 0; index < pages.size(); ++index) {
        if (index == limits.pages) {
            read_in_part("the file has " + std::to_string(pages.size()) +
                         " pages, more than any statement; only the first " + std::to_string(limits.pages) +
                         " were read");
            break;
        }
        page_text(document, pages[index], fonts, text);
        unsupported_filter = unsupported_filter || text.unsupported_filter;
        for (std::string& warning : text.warnings) {
            if (warning_notes == kMaxWarningNotes) {
                ++warnings_left_out;
                continue;
            }
            ++warning_notes;
            if (is_font_warning(warning)) result.font_notes.push_back(notes.size());
            notes.push_back(std::move(warning));
        }
        if (reading.page_cut) read_in_part(read_in_part_reason(*reading.page_cut, index + 1, pages.size(), limits));
        if (lines.empty() && !text_across) {
            text_across = std::any_of(text.items.begin(), text.items.end(),
                                      [](const TextItem& item) { return item.across && !trim_white(item.text).empty(); });
        }
        // Lines carry the page's position in the list, not its object number.
        std::vector<Line> page_lines = build_lines(text.items, index);
        const std::size_t room =
            static_cast<std::size_t>(limits.lines - std::min<std::uint64_t>(lines.size(), limits.lines));
        for (std::size_t i = 0; i < std::min(room, page_lines.size()); ++i) lines.push_back(std::move(page_lines[i]));
        // Every row is read from these lines, and each costs its memory up to
        // the CSV: a document of millions stops here.
        if (page_lines.size() > room) {
            read_in_part("the pages hold more lines of text than any statement (over " + std::to_string(limits.lines) +
                         ")" + stopped_on(index + 1, pages.size()));
            break;
        }
        if (reading.document_cut) break;
    }

    if (warnings_left_out > 0)
        notes.push_back("page warnings beyond those above: " + std::to_string(warnings_left_out) + " more");

    if (!pages.empty() && lines.empty() && !text_across) {
        result.text_layer = false;
        result.unsupported_filter = unsupported_filter;
        notes.emplace_back(kNoTextLayerNote);
    }

    result.analysis = build_rows(lines);
    result.pages = pages.size();

    // The cache has no order of its own; ascending object numbers keep the
    // notes the same from run to run.
    std::vector<std::uint32_t> numbers;
    for (const auto& [number, font] : fonts)
        if (!font.issues.empty()) numbers.push_back(number);
    std::sort(numbers.begin(), numbers.end());
    // The cache goes with the analysis, so its issues move into the result:
    // the note is their one copy.
    for (const std::uint32_t number : numbers) {
        FontRecord& font = fonts.at(number);
        std::string name = shortened(font.name, kMaxNotedNameBytes);
        result.font_notes.push_back(notes.size());
        notes.push_back("font " + std::to_string(number) + " (" + name + "): " + join_issues(font.issues));
        result.font_issues.push_back(FontIssues{number, std::move(name), std::move(font.issues)});
    }
    return result;
}

}  // namespace brinvel
