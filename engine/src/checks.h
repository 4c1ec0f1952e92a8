#pragma once
// Order, checks and confidence: which way a statement's rows run, how far the
// rows agree with one another and with the figures the statement states, and
// the grade those checks earn. Money compares within half a penny, except
// that the newest balance must equal the stated closing balance exactly.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "layout.h"
#include "statement.h"

namespace brinvel {

// Grades from best to worst; reports show them by confidence_name.
enum class Confidence { Reconciled = 0, ChainOnly = 1, TotalsAndDates = 2, DatesOnly = 3, Unverified = 4 };

// Whether two amounts of money differ by less than half a penny.
bool within_money_tolerance(double difference);

// The date keys (parse_date) of the rows whose date parses, in row order.
std::vector<std::uint32_t> row_date_keys(std::span<const StatementRow> rows);

// How many adjacent pairs of rows, both with a balance, link: the later
// row's balance is the earlier balance plus the later row's paid in less its
// paid out. `newest_first` says which row of a pair is the later one.
std::uint64_t count_chain_links(std::span<const StatementRow> rows, bool newest_first);

// The order the rows run in: by their first and last date when at least two
// rows have dates, all with a year, and those two differ; otherwise the way
// more balances link (newest first on a tie); Unknown for fewer than two rows.
RowOrder decide_order(std::span<const StatementRow> rows);
// The same with the rows' row_date_keys given.
RowOrder decide_order(std::span<const StatementRow> rows, std::span<const std::uint32_t> keys);

// The checks of the analysis's rows, read in `order` (Unknown reads as newest
// first), against each other and against its stated figures.
Checks compute_checks(const Analysis& analysis, RowOrder order);
// The same with the rows' row_date_keys given.
Checks compute_checks(const Analysis& analysis, RowOrder order, std::span<const std::uint32_t> keys);

// The best grade whose conditions the checks meet:
// - Reconciled: a row, every pair linked, both totals, the stated arithmetic
//   and both ends match;
// - ChainOnly: two rows, every pair linked, and no check failed;
// - TotalsAndDates: both totals match and the dates are in order;
// - DatesOnly: a row and the dates are in order;
// - Unverified: anything else.
Confidence confidence_of(const Checks& checks);

// "reconciled", "chain_only", "totals_and_dates", "dates_only" or "unverified".
std::string_view confidence_name(Confidence confidence);

}  // namespace brinvel
