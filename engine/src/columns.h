#pragma once
// The table's amount columns: which column a figure stands under, and the
// "DR" or "CR" cell that some banks print apart from the amount it signs.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "layout.h"
#include "lines.h"
#include "statement.h"

namespace brinvel {

// An amount may start this far left of its column's x.
inline constexpr double kAmountLead = 15.0;

// One amount column of the layout.
struct AmountColumn {
    double x = 0.0;
    ColumnKind kind = ColumnKind::Amount;
};

// The layout's columns of kind In, Out, Amount or Balance, in header order.
std::vector<AmountColumn> amount_columns(std::span<const Column> columns);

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

// Puts `value` into the row's field for the column that the cell at `cell_x`
// falls under; a field already filled keeps its first value.
void assign_amount(StatementRow& row, const AmountColumns& columns, double cell_x, double value);
void assign_amount(StatementRow& row, std::span<const AmountColumn> columns, double cell_x, double value);

// A debit or credit mark printed in a cell of its own ("DR", "Dr", "CR",
// "Cr"), as some banks set it apart from the amount it signs.
bool is_sign_mark(std::string_view text);

// Reads an amount from one cell's text.
using AmountReader = std::optional<double> (*)(std::string_view);

// Whether cells[k + 1] is a mark that signs the amount in cells[k]: with
// columns, only a mark under the amount's own column does.
bool mark_follows(std::span<const Cell> cells, std::size_t k, const AmountColumns* columns);

// The value `read` gives cells[k], signed by a mark cell right after it
// exactly as the same mark inside the cell would sign it.
std::optional<double> read_with_mark(std::span<const Cell> cells, std::size_t k, AmountReader read,
                                     const AmountColumns* columns);

// The amount of cells[k] by looks_like_amount, signed by a "DR", "Dr", "CR"
// or "Cr" cell right after it as the same mark inside the cell would sign
// it, wherever the mark stands.
std::optional<double> amount_with_mark(std::span<const Cell> cells, std::size_t k);

}  // namespace brinvel
