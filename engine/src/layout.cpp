#include "layout.h"

#include "layout_internal.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstring>

#include "ascii.h"
#include "unicode.h"

namespace brinvel {
namespace {

struct HeaderKeyword {
    std::string_view text;
    ColumnKind kind;
};

constexpr std::array<HeaderKeyword, 33> kHeaderKeywords{{
    {"transaction date", ColumnKind::Date},
    {"date", ColumnKind::Date},
    {"transaction type", ColumnKind::Kind},
    {"payment type", ColumnKind::Kind},
    {"type", ColumnKind::Kind},
    {"transaction details", ColumnKind::Details},
    {"details", ColumnKind::Details},
    {"description", ColumnKind::Details},
    {"narrative", ColumnKind::Details},
    {"particulars", ColumnKind::Details},
    {"transaction", ColumnKind::Details},
    {"payee", ColumnKind::Details},
    {"reference", ColumnKind::Details},
    {"paid in", ColumnKind::In},
    {"money in", ColumnKind::In},
    {"credit", ColumnKind::In},
    {"credits", ColumnKind::In},
    {"deposit", ColumnKind::In},
    {"deposits", ColumnKind::In},
    {"in", ColumnKind::In},
    {"received", ColumnKind::In},
    {"paid out", ColumnKind::Out},
    {"money out", ColumnKind::Out},
    {"debit", ColumnKind::Out},
    {"debits", ColumnKind::Out},
    {"withdrawal", ColumnKind::Out},
    {"withdrawals", ColumnKind::Out},
    {"payments", ColumnKind::Out},
    {"out", ColumnKind::Out},
    {"spent", ColumnKind::Out},
    {"amount", ColumnKind::Amount},
    {"running balance", ColumnKind::Balance},
    {"balance", ColumnKind::Balance},
}};

// Bracketed forms first, so "(£)" leaves no empty brackets behind.
constexpr std::array<std::string_view, 9> kCurrencyMarks{
    "(\xC2\xA3)", "(gbp)", "(\xE2\x82\xAC)", "($)", "\xC2\xA3", "\xE2\x82\xAC", "$", "(eur)", "(usd)"};

// A header needs a date, an amount and at least this many columns in all.
constexpr std::size_t kMinHeaderColumns = 3;
// Headings span at most this many cells.
constexpr std::size_t kMaxHeadingCells = 3;
// No heading is longer than a few words. Longer text is no heading and is
// neither joined nor normalised: a cell of megabytes would cost a dozen
// passes over its whole text for each window that holds it.
constexpr std::size_t kMaxHeadingBytes = 1024;

std::string_view trim_non_alphanumeric(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (is_alphanumeric(next_code_point(text, next))) break;
        begin = next;
    }
    std::size_t end = begin;
    std::size_t pos = begin;
    while (pos < text.size()) {
        if (is_alphanumeric(next_code_point(text, pos))) end = pos;
    }
    return text.substr(begin, end - begin);
}

std::vector<Column> line_columns(const Line& line) {
    std::vector<Column> columns;
    const std::span<const Cell> cells(line.cells);
    std::string joined;  // reused for every candidate heading
    std::size_t i = 0;
    while (i < cells.size()) {
        std::size_t advance = 1;
        for (std::size_t w = std::min(kMaxHeadingCells, cells.size() - i); w >= 1; --w) {
            std::size_t bytes = w - 1;  // the spaces of the join
            for (const Cell& cell : cells.subspan(i, w)) bytes += cell.text.size();
            if (bytes > kMaxHeadingBytes) continue;
            join_cells(cells.subspan(i, w), joined);
            const std::optional<ColumnKind> kind = classify_header(joined);
            if (!kind) continue;
            const bool taken = std::any_of(columns.begin(), columns.end(),
                                           [&](const Column& c) { return c.kind == *kind; });
            if (!taken) columns.push_back(Column{joined, cells[i].x, *kind});
            advance = w;
            break;
        }
        i += advance;
    }
    return columns;
}

std::optional<ColumnKind> keyword_kind(std::string_view core) {
    for (const HeaderKeyword& keyword : kHeaderKeywords) {
        if (keyword.text == core) return keyword.kind;
    }
    return std::nullopt;
}

// classify_header for short ASCII text, worked in `buffer` without
// allocating: the same lower-casing, removal of currency marks in the same
// order, joining of the pieces between white space, and trimming. Absent for
// other text, which takes the general path.
std::optional<std::optional<ColumnKind>> classify_short_ascii(std::string_view text, std::span<char> buffer) {
    if (text.size() > buffer.size()) return std::nullopt;
    char* const b = buffer.data();
    std::size_t n = 0;
    bool marks = false;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
        b[n++] = ascii_lower(c);
        marks |= c == '(' || c == '$';
    }
    // Every mark that ASCII text can hold has a "(" or a "$".
    for (const std::string_view mark : kCurrencyMarks) {
        if (!marks) break;
        std::size_t write = 0;
        std::size_t read = 0;
        for (;;) {
            const std::size_t hit = std::string_view(b, n).find(mark, read);
            if (hit == std::string_view::npos) break;
            std::memmove(b + write, b + read, hit - read);
            write += hit - read;
            read = hit + mark.size();
        }
        std::memmove(b + write, b + read, n - read);
        n = write + (n - read);
    }
    std::size_t write = 0;
    bool gap = false;
    for (std::size_t read = 0; read < n; ++read) {
        if (is_white_space(static_cast<unsigned char>(b[read]))) {
            gap = true;
            continue;
        }
        if (gap && write > 0) b[write++] = ' ';
        gap = false;
        b[write++] = b[read];
    }
    std::size_t begin = 0;
    std::size_t end = write;
    while (begin < end && !is_ascii_alphanumeric(b[begin])) ++begin;
    while (end > begin && !is_ascii_alphanumeric(b[end - 1])) --end;
    return keyword_kind(std::string_view(b + begin, end - begin));
}

bool qualifies(const std::vector<Column>& columns) {
    const bool has_date = std::any_of(columns.begin(), columns.end(),
                                      [](const Column& c) { return c.kind == ColumnKind::Date; });
    const bool has_amount = std::any_of(columns.begin(), columns.end(),
                                        [](const Column& c) { return is_amount_kind(c.kind); });
    return has_date && has_amount && columns.size() >= kMinHeaderColumns;
}

}  // namespace

void join_cells(std::span<const Cell> cells, std::string& joined) {
    joined.clear();
    for (const Cell& cell : cells) {
        if (!joined.empty()) joined += ' ';
        joined += cell.text;
    }
}

bool is_amount_kind(ColumnKind kind) {
    return kind == ColumnKind::In || kind == ColumnKind::Out || kind == ColumnKind::Amount ||
           kind == ColumnKind::Balance;
}

namespace {

std::string_view column_kind_name(ColumnKind kind) {
    switch (kind) {
        case ColumnKind::Date: return "Date";
        case ColumnKind::Kind: return "Kind";
        case ColumnKind::Details: return "Details";
        case ColumnKind::In: return "In";
        case ColumnKind::Out: return "Out";
        case ColumnKind::Amount: return "Amount";
        case ColumnKind::Balance: return "Balance";
    }
    return "Unknown";
}

std::string_view row_order_name(RowOrder order) {
    switch (order) {
        case RowOrder::NewestFirst: return "NewestFirst";
        case RowOrder::OldestFirst: return "OldestFirst";
        case RowOrder::Unknown: return "Unknown";
    }
    return "Unknown";
}

}  // namespace

std::string normalise_header(std::string_view text) {
    std::string lower = to_lower_full(text);
    for (std::string_view mark : kCurrencyMarks) lower = remove_all(lower, mark);
    std::string out;
    for (std::string_view piece : split_white(lower)) {
        if (!out.empty()) out += ' ';
        out += piece;
    }
    return out;
}

std::optional<ColumnKind> classify_header(std::string_view text) {
    if (text.size() > kMaxHeadingBytes) return std::nullopt;
    // An ASCII digit survives every step of the normalisation and lies
    // inside the core, and no heading has one: dates and amounts stop here.
    if (has_ascii_digit(text)) return std::nullopt;
    // Most other cells of a statement are short ASCII text.
    std::array<char, 128> buffer;
    if (const auto kind = classify_short_ascii(text, buffer)) return *kind;
    const std::string normal = normalise_header(text);
    if (normal.empty()) return std::nullopt;
    return keyword_kind(trim_non_alphanumeric(normal));
}

std::optional<Layout> detect_layout(std::span<const Line> lines) {
    std::optional<Layout> best;
    for (const Line& line : lines) {
        std::vector<Column> columns = line_columns(line);
        if (!qualifies(columns)) continue;
        // Strictly more columns replaces the best, so the earliest wins a tie.
        if (!best || columns.size() > best->columns.size()) {
            best = Layout{std::move(columns), line.y, RowOrder::Unknown};
        }
    }
    return best;
}

std::string describe_column(const Column& column) {
    // Whole units, half to even from the exact double; a negative that
    // rounds to zero keeps its sign.
    char buffer[400];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, column.x, std::chars_format::fixed, 0);
    std::string x = ec == std::errc() ? std::string(buffer, end) : std::string("nan");
    std::string out(column_kind_name(column.kind));
    out += '@';
    out += x;
    out += "=\"";
    out += column.name;
    out += '"';
    return out;
}

std::string describe_layout(const Layout& layout) {
    std::string out = "columns: ";
    for (std::size_t i = 0; i < layout.columns.size(); ++i) {
        if (i > 0) out += " | ";
        out += describe_column(layout.columns[i]);
    }
    out += " \xC2\xB7 order: ";
    out += row_order_name(layout.order);
    return out;
}

}  // namespace brinvel
