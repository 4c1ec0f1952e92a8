#pragma once
// The pieces of row building that tests check on their own: placing an
// amount in its column and reading the statement's summary labels.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "layout.h"
#include "rows.h"
#include "statement.h"

namespace brinvel {

// One amount column of the layout.
struct AmountColumn {
    double x = 0.0;
    ColumnKind kind = ColumnKind::Amount;
};

// What a summary label announces.
enum class SummaryKind { In, Out, Opening, Closing, BalanceOn };

// How far from the amount column at `x` a cell may stand and still belong to
// it: half the gap to the nearer neighbouring column, within fixed limits.
double column_tolerance(std::span<const AmountColumn> columns, double x);
// The amount columns sorted by x once, for the many cells of a statement.
class AmountColumns {
public:
    explicit AmountColumns(std::span<const AmountColumn> columns);
    // The column that a figure starting at `cell_x` stands under, if any:
    // the last whose x is at most 15 right of it, or else the leftmost
    // column within its tolerance.
    std::optional<AmountColumn> at(double cell_x) const;
    bool empty() const { return sorted_.empty(); }

private:
    std::vector<AmountColumn> sorted_;  // by x, not-a-number last, header order kept among equals
    double first_reach_ = 0.0;          // the tolerance of the leftmost column
};

// The amount column that a cell starting at `cell_x` falls under, if any.
std::optional<AmountColumn> amount_column_at(std::span<const AmountColumn> columns, double cell_x);
// Puts `value` into the row's field for the column that the cell at `cell_x`
// falls under; a field already filled keeps its first value.
void assign_amount(StatementRow& row, std::span<const AmountColumn> columns, double cell_x, double value);

// The amount of cells[k] by looks_like_amount, signed by a "DR", "Dr", "CR"
// or "Cr" cell right after it as the same mark inside the cell would sign
// it. With `columns`, only a mark under the amount's own column counts.
std::optional<double> amount_with_mark(std::span<const Cell> cells, std::size_t k,
                                       std::span<const AmountColumn> columns = {});

// The kind of summary label a cell's text begins with, if any.
std::optional<SummaryKind> summary_kind(std::string_view cell_text);

// The amount that `cell` offers the summary label in `label`: its
// looks_like_amount value, a leading currency code such as "GBP " allowed,
// when the cell stands within 40 of the label across.
std::optional<double> amount_near_label(const Cell& label, const Cell& cell);

}  // namespace brinvel
