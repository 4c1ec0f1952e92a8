#pragma once
// Transaction rows of a statement: row building, the statement's stated
// figures and CSV text.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "amounts.h"
#include "checks.h"
#include "layout.h"
#include "statement.h"
#include "lines.h"

namespace brinvel {

// ---- Rows ----

// One amount column of the layout.
struct AmountColumn {
    double x = 0.0;
    ColumnKind kind = ColumnKind::Amount;
};

// What a summary label announces.
enum class SummaryKind { In, Out, Opening, Closing, BalanceOn };

// Lines of all pages, pages in order, each page top to bottom. Never fails.
Analysis build_rows(std::span<const Line> lines);

std::vector<AmountColumn> amount_columns(std::span<const Column> columns);
double column_tolerance(std::span<const AmountColumn> columns, double x);
void assign_amount(StatementRow& row, std::span<const AmountColumn> columns, double cell_x, double value);

// The kind of summary label a cell's text begins with, if any.
std::optional<SummaryKind> summary_kind(std::string_view cell_text);

// The amount that `cell` offers the summary label in `label`: its
// looks_like_amount value, a leading currency code such as "GBP " allowed,
// when the cell stands within 40 of the label across.
std::optional<double> amount_near_label(const Cell& label, const Cell& cell);

// ---- CSV text ----

std::string csv_field(std::string_view text);
// Statement text that a spreadsheet would run as a formula or command (it
// begins with =, +, -, @, TAB or CR) behind a leading apostrophe, which
// spreadsheets show as plain text; any other text unchanged.
std::string spreadsheet_text(std::string_view text);
// A money amount with exactly two decimals, rounded half to even from the exact double.
std::string format_amount(double value);
std::string write_csv(const Analysis& analysis);

}  // namespace brinvel
