#pragma once
// Finding a statement's transaction table by its column headings.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lines.h"

namespace brinvel {

// Amount kinds are In and above.
enum class ColumnKind { Date = 0, Kind = 1, Details = 2, In = 3, Out = 4, Amount = 5, Balance = 6 };

// Chronological order in which a statement prints its rows.
enum class RowOrder { NewestFirst = 0, OldestFirst = 1, Unknown = 2 };

struct Column {
    std::string name;  // heading cell texts joined with single spaces, as on the page
    double x = 0.0;    // left x of the heading's first cell
    ColumnKind kind = ColumnKind::Date;
};

struct Layout {
    std::vector<Column> columns;  // left to right; never two of one kind
    double header_y = 0.0;
    RowOrder order = RowOrder::Unknown;
};

// The texts of adjacent cells as one text, the way a heading or a date spread
// over several cells reads: each text appended, after a space once `joined`
// holds any text. `joined` is cleared first, so callers reuse its buffer.
void join_cells(std::span<const Cell> cells, std::string& joined);

bool is_amount_kind(ColumnKind kind);

// The column kind a heading's text names, or nothing; text longer than a
// heading of a few words names none.
std::optional<ColumnKind> classify_header(std::string_view text);

// The line that reads most like a table header, or nothing when none qualifies.
std::optional<Layout> detect_layout(std::span<const Line> lines);

std::string describe_layout(const Layout& layout);

}  // namespace brinvel
