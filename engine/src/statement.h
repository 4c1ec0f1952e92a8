#pragma once
// The records of an analysed statement: its transaction rows, the figures it
// states about itself, the table layout they were read under, and the checks
// of the rows against those figures. build_rows (rows.h) fills them,
// compute_checks (checks.h) checks them, write_csv (csv.h) writes the rows.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "layout.h"

namespace brinvel {

struct StatementRow {
    std::string date;     // as make_date writes it: "5 Jan 2024", or "5 Jan"
    std::string kind;     // the Type column's text, if the table has one
    std::string details;
    std::optional<double> paid_in;
    std::optional<double> paid_out;  // never negative
    std::optional<double> balance;
};

// Each check is absent when the statement gives nothing to check it against.
struct Checks {
    std::uint64_t rows = 0;
    std::uint64_t rows_complete = 0;   // rows with a balance and an amount
    std::uint64_t chain_pairs_ok = 0;  // adjacent rows whose balances link
    std::uint64_t chain_pairs = 0;     // adjacent rows
    std::optional<bool> totals_in_match;    // the stated total in is the rows' sum
    std::optional<bool> totals_out_match;   // the stated total out is the rows' sum
    std::optional<bool> header_arithmetic;  // opening + in - out = closing, as stated
    std::optional<bool> ends_meet_header;   // the oldest and newest rows meet the stated balances
    std::optional<bool> dates_in_order;     // dated rows run the way the rows are ordered
    // With only one of the opening and closing balances stated, whether the
    // rows meet it; the grade needs it, the reply does not show it.
    std::optional<bool> lone_end_met;
};

struct Analysis {
    // The statement's own figures, where a summary label shows them.
    std::optional<double> opening;
    std::optional<double> closing;
    std::optional<double> total_in;
    std::optional<double> total_out;
    std::vector<StatementRow> rows;  // in the statement's order
    std::optional<Layout> layout;    // absent when no table header was found
    Checks checks;
};

}  // namespace brinvel
