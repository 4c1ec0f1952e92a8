/*
 * Places figures under the amount columns of a statement table and signs them by a separate debit
 * or credit cell. amount_columns keeps the layout's amount kinds. AmountColumns sorts them by x
 * once and finds the column a cell's x falls under, and assign_amount puts a value into the row
 * field for that column's kind. read_with_mark reads a cell; when a mark cell follows, it rereads
 * the two texts joined by a space so the reader applies the mark.
 */
#include "columns.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "amounts.h"
#include "nan_last.h"

namespace brinvel {
namespace {

// Tolerance towards a side without a neighbouring amount column, and the floor.
constexpr double kOpenSideTolerance = 40.0;
// A column's reach never falls below 12, so columns closer than 24 apart still catch cells within
// 12 of them.
constexpr double kMinTolerance = 12.0;

}  // namespace

std::vector<AmountColumn> amount_columns(std::span<const Column> columns) {
    std::vector<AmountColumn> out;
    for (const Column& column : columns) {
        if (is_amount_kind(column.kind)) out.push_back(AmountColumn{column.x, column.kind});
    }
    return out;
}

// Example: with columns at 300, 400 and 480 and x = 400, left is 50 and right is 40, so the result
// is 40. An outer side, or a lone column, takes 40. Columns 10 apart give 5, which is raised to
// 12. When x matches no column, i stays 0: the left side is then open, and the right gap runs from
// x to the second sorted column.
double column_tolerance(std::span<const AmountColumn> columns, double x) {
    if (columns.empty()) return kOpenSideTolerance;
    std::vector<double> xs;
    xs.reserve(columns.size());
    for (const AmountColumn& column : columns) xs.push_back(column.x);
    // Not-a-number x values are sorted last, so the neighbour search sees the real columns in
    // order.
    std::stable_sort(xs.begin(), xs.end(), [](double a, double b) { return nan_last(a, b); });
    std::size_t i = 0;
    for (std::size_t k = 0; k < xs.size(); ++k) {
        if (xs[k] == x) {
            i = k;
            break;
        }
    }
    const double left = i > 0 ? (x - xs[i - 1]) * 0.5 : kOpenSideTolerance;
    const double right = i + 1 < xs.size() ? (xs[i + 1] - x) * 0.5 : kOpenSideTolerance;
    const double nearer = right < left ? right : left;
    // Not-a-number falls to the floor.
    return nearer > kMinTolerance ? nearer : kMinTolerance;
}

AmountColumns::AmountColumns(std::span<const AmountColumn> columns) : sorted_(columns.begin(), columns.end()) {
    std::stable_sort(sorted_.begin(), sorted_.end(),
                     [](const AmountColumn& a, const AmountColumn& b) { return nan_last(a.x, b.x); });
    // The leftmost column's tolerance is worked out once here, because at() may be called for
    // every cell.
    if (!sorted_.empty()) first_reach_ = column_tolerance(columns, sorted_.front().x);
}

// Each column whose x is at most 15 right of the cell replaces the one found before it, so the
// rightmost such column wins. Example: with columns at 300 and 400, a cell at 390 takes 400 (400
// <= 405). A cell at 270 finds none by that test and takes 300 only if 30 is within the leftmost
// column's reach.
std::optional<AmountColumn> AmountColumns::at(double cell_x) const {
    const AmountColumn* target = nullptr;
    for (const AmountColumn& column : sorted_) {
        if (column.x <= cell_x + kAmountLead) target = &column;
    }
    if (target == nullptr && !sorted_.empty()) {
        const AmountColumn& first = sorted_.front();
        if (first.x - cell_x <= first_reach_) target = &first;
    }
    if (target == nullptr) return std::nullopt;
    return *target;
}

// A field already set keeps its value, so a second figure under the same column in one row is
// dropped. Out stores the magnitude, so a figure read as negative through a debit mark still
// counts as money out. An Amount column splits by sign, with 0 going to paid in, and fills nothing
// if either field is already set.
void assign_amount(StatementRow& row, const AmountColumns& columns, double cell_x, double value) {
    const auto target = columns.at(cell_x);
    if (!target) return;
    switch (target->kind) {
        case ColumnKind::In:
            if (!row.paid_in) row.paid_in = value;
            break;
        case ColumnKind::Out:
            if (!row.paid_out) row.paid_out = std::fabs(value);
            break;
        case ColumnKind::Amount:
            if (!row.paid_in && !row.paid_out) {
                if (value >= 0) {
                    row.paid_in = value;
                } else {
                    row.paid_out = -value;
                }
            }
            break;
        case ColumnKind::Balance:
            if (!row.balance) row.balance = value;
            break;
        // Other column kinds take no figure.
        default:
            break;
    }
}

void assign_amount(StatementRow& row, std::span<const AmountColumn> columns, double cell_x, double value) {
    // Builds and sorts the columns for this one call; a caller with many cells keeps an
    // AmountColumns instead.
    assign_amount(row, AmountColumns(columns), cell_x, value);
}

bool is_sign_mark(std::string_view text) { return text == "DR" || text == "Dr" || text == "CR" || text == "Cr"; }

namespace {

// Both positions must fall under one column, matched by x and kind; a cell under no column never
// matches.
bool same_column(const AmountColumns& columns, double a, double b) {
    const auto first = columns.at(a);
    const auto second = columns.at(b);
    return first && second && first->x == second->x && first->kind == second->kind;
}

}  // namespace

bool mark_follows(std::span<const Cell> cells, std::size_t k, const AmountColumns* columns) {
    // Without columns, any mark straight after the amount signs it.
    return k + 1 < cells.size() && is_sign_mark(cells[k + 1].text) &&
           (columns == nullptr || same_column(*columns, cells[k].x, cells[k + 1].x));
}

std::optional<double> read_with_mark(std::span<const Cell> cells, std::size_t k, AmountReader read,
                                     const AmountColumns* columns) {
    const auto value = read(cells[k].text);
    // With no readable amount, or no following mark, the first reading stands.
    if (!value || !mark_follows(cells, k, columns)) return value;
    std::string joined = cells[k].text;
    joined += ' ';
    joined += cells[k + 1].text;
    // If the joined text does not read, the unsigned value is kept rather than lost.
    if (const auto marked = read(joined)) return marked;
    return value;
}

std::optional<double> amount_with_mark(std::span<const Cell> cells, std::size_t k) {
    return read_with_mark(cells, k, looks_like_amount, nullptr);
}

}  // namespace brinvel
