#pragma once
// The statement's own figures: the opening and closing balances and the
// totals it states, found by the labels that announce them, and the lines
// that state such figures, which are no transactions.

#include <optional>
#include <span>
#include <string_view>

#include "lines.h"
#include "statement.h"

namespace brinvel {

// What a summary label announces.
enum class SummaryKind { In, Out, Opening, Closing, BalanceOn };

// The kind of summary label a cell's text begins with, if any.
std::optional<SummaryKind> summary_kind(std::string_view cell_text);

// The kind of summary label that follows a date at the start of a cell's
// text, as some banks print a closing line in one run ("31 Aug 2010
// CLOSING BALANCE"), if any.
std::optional<SummaryKind> summary_kind_after_date(std::string_view cell_text);

// The amount that `cell` offers the summary label in `label`: its
// looks_like_amount value, a leading currency code such as "GBP " allowed,
// when the cell stands within 40 of the label across.
std::optional<double> amount_near_label(const Cell& label, const Cell& cell);

// Sets the analysis's stated opening and closing balances and totals from
// the labels of all lines (pages in order, each top to bottom), each
// label's amount following it on its line or standing under it; the first
// value found for each stays.
void find_stated_figures(std::span<const Line> lines, Analysis& analysis);

// The figure a line states of the statement's own, as the summary labels
// read them: the kind of its first label that an amount follows on the
// line; nothing when it states none.
std::optional<SummaryKind> stated_figure(std::span<const Cell> cells);

// Whether a line names itself the table's totals: its first cell is the
// word TOTAL, or its Malay JUMLAH, alone or followed by a debit or credit
// word, in any letter case, and its other cells are figures, DR or CR marks
// and debit or credit words ("TOTAL | DEBIT | 1 | 10.00"). A merchant
// named Total is followed by its place.
bool names_a_total(std::span<const Cell> cells);

// Whether a line says that it brings figures forward from the page before
// ("Total brought forward", "Balance B/F").
bool brings_forward(std::span<const Cell> cells);

}  // namespace brinvel
