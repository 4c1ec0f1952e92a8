// Text items from arbitrary bytes through lines, rows, checks and CSV text.
// Each input line is one item: an x byte, a y byte, a flags byte, then its text.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "csv.h"
#include "layout.h"
#include "rows.h"
#include "lines.h"

namespace {

// The caller passes only bits 5 and 6, so the switch sees 0 to 3: bit 5 alone gives NaN, bit 6
// alone infinity, and both the negated value (flags 0x60 with x 7 gives -14).
double special(std::uint8_t flags, double value) {
    switch (flags >> 5) {
        case 1: return std::numeric_limits<double>::quiet_NaN();
        case 2: return std::numeric_limits<double>::infinity();
        case 3: return -value;
        default: return value;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<brinvel::Line> lines;
    std::vector<brinvel::TextItem> items;
    std::uint64_t page = 0;
    // Builds the pending items into lines under the current page number, then empties them. It
    // runs before the page number rises and once after the loop.
    const auto flush = [&] {
        std::vector<brinvel::Line> page_lines = brinvel::build_lines(items, page);
        lines.insert(lines.end(), page_lines.begin(), page_lines.end());
        items.clear();
    };
    std::size_t pos = 0;
    while (pos < input.size()) {
        std::size_t end = input.find('\n', pos);
        if (end == std::string_view::npos) end = input.size();
        const std::string_view record = input.substr(pos, end - pos);
        // Past the last byte when no newline ends the input, which ends the loop.
        pos = end + 1;
        // Too short to hold x, y and flags; exactly 3 bytes gives an item with empty text.
        if (record.size() < 3) continue;
        const auto x = static_cast<std::uint8_t>(record[0]);
        const auto y = static_cast<std::uint8_t>(record[1]);
        const auto flags = static_cast<std::uint8_t>(record[2]);
        if (flags & 1) {
            flush();
            ++page;
        }
        const double size = (flags & 2) ? 4.0 : 10.0;
        const double advance = (flags & 4) ? 8.0 : 0.0;
        const double ix = special(flags & 0x60, 2.0 * x);
        // y 0 maps to 800 and y 255 to 35; flag bit 7 makes it NaN instead.
        const double iy = special(flags & 0x80 ? 0x20 : 0, 800.0 - 3.0 * y);
        items.push_back(brinvel::TextItem{std::string(record.substr(3)), ix, iy, size, advance});
    }
    flush();

    // Its results and the derived texts are discarded.
    const brinvel::Analysis analysis = brinvel::build_rows(lines);
    (void)brinvel::write_csv(analysis);
    (void)brinvel::confidence_of(analysis.checks);
    if (analysis.layout) (void)brinvel::describe_layout(*analysis.layout);
    return 0;
}
