/*
 * Grades how far a statement's parsed rows can be trusted. decide_order first settles which way
 * the rows run, by their first and last date keys or else by which reading makes more adjacent
 * balances link. compute_checks then reads the rows in that order and fills a Checks with chain
 * links, sums against stated totals, the stated opening and closing, and date order; a check stays
 * empty where the statement gives nothing to compare. confidence_of turns those checks into the
 * best grade they earn, and confidence_name gives its report name. Both order and checks take the
 * same date keys, which a caller may compute once with row_date_keys.
 */
#include "checks.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "amounts.h"

namespace brinvel {
namespace {

// Money compares within half a penny.
constexpr double kMoneyTolerance = 0.005;

// Dates count only when there are at least two keys and every one exceeds 9999; a single key at or
// below it makes the whole list yearless, so the order then falls to the balances.
bool keys_have_years(std::span<const std::uint32_t> keys) {
    constexpr std::uint32_t kLargestYearlessKey = 9999;
    return keys.size() >= 2 &&
           std::all_of(keys.begin(), keys.end(), [](std::uint32_t k) { return k > kLargestYearlessKey; });
}

// The newest row's balance is the closing balance exactly: both are read
// from the statement's text by the same parsers.
bool meets_closing(const StatementRow& newest, double closing) { return newest.balance && *newest.balance == closing; }

// The oldest row's balance less its own amounts is the opening balance; a
// missing value counts as 0.
bool meets_opening(const StatementRow& oldest, double opening) {
    // Undoes the oldest row's own movement: a balance of 150 with 50 paid in and nothing out gives
    // 150 - 50 + 0 - 100 = 0 against an opening of 100, which passes.
    return within_money_tolerance(oldest.balance.value_or(0.0) - oldest.paid_in.value_or(0.0) +
                                  oldest.paid_out.value_or(0.0) - opening);
}

}  // namespace

// The test is strictly less than, so a difference of exactly 0.005 fails; a not-a-number
// difference fails too, since every comparison with it is false.
bool within_money_tolerance(double difference) { return std::fabs(difference) < kMoneyTolerance; }

std::vector<std::uint32_t> row_date_keys(std::span<const StatementRow> rows) {
    std::vector<std::uint32_t> keys;
    keys.reserve(rows.size());
    for (const StatementRow& row : rows) {
        // Rows whose date does not parse are skipped, so there may be fewer keys than rows and
        // keys[i] need not belong to rows[i].
        if (const auto date = parse_date(row.date)) keys.push_back(date->key);
    }
    return keys;
}

// Each pair is taken as (later, earlier), so the same rows can be tested in both directions.
// Example, newest first: balances 120 then 100, with 20 paid in on the 120 row, give 100 + 20 - 0
// - 120 = 0, one link.
std::uint64_t count_chain_links(std::span<const StatementRow> rows, bool newest_first) {
    std::uint64_t links = 0;
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        const StatementRow& later = newest_first ? rows[i] : rows[i + 1];
        const StatementRow& earlier = newest_first ? rows[i + 1] : rows[i];
        // A pair lacking either balance is skipped rather than failed, yet it still counts among
        // compute_checks' chain_pairs, so the chain can then never be whole.
        if (!later.balance || !earlier.balance) continue;
        const double expected =
            *earlier.balance + later.paid_in.value_or(0.0) - later.paid_out.value_or(0.0) - *later.balance;
        if (within_money_tolerance(expected)) ++links;
    }
    return links;
}

RowOrder decide_order(std::span<const StatementRow> rows) { return decide_order(rows, row_date_keys(rows)); }

RowOrder decide_order(std::span<const StatementRow> rows, std::span<const std::uint32_t> keys) {
    // Dates decide only when they carry years and the first and last differ; equal ends, as on a
    // one-day statement, fall through to the balances.
    if (keys_have_years(keys)) {
        if (keys.front() > keys.back()) return RowOrder::NewestFirst;
        if (keys.front() < keys.back()) return RowOrder::OldestFirst;
    }
    if (rows.size() < 2) return RowOrder::Unknown;
    const std::uint64_t newest = count_chain_links(rows, true);
    const std::uint64_t oldest = count_chain_links(rows, false);
    // A tie, including no links either way, gives NewestFirst; for example, 3 links read newest
    // first against 5 read oldest first gives OldestFirst.
    return newest < oldest ? RowOrder::OldestFirst : RowOrder::NewestFirst;
}

Checks compute_checks(const Analysis& analysis, RowOrder order) {
    return compute_checks(analysis, order, row_date_keys(analysis.rows));
}

Checks compute_checks(const Analysis& analysis, RowOrder order, std::span<const std::uint32_t> keys) {
    const std::vector<StatementRow>& rows = analysis.rows;
    Checks checks;
    checks.rows = rows.size();
    // A row is complete when it has a balance and at least one of paid in or paid out.
    checks.rows_complete = static_cast<std::uint64_t>(std::count_if(rows.begin(), rows.end(), [](const StatementRow& r) {
        return r.balance && (r.paid_in || r.paid_out);
    }));
    checks.chain_pairs = rows.empty() ? 0 : rows.size() - 1;
    // Unknown is read as newest first here, matching decide_order's tie.
    checks.chain_pairs_ok = count_chain_links(rows, order != RowOrder::OldestFirst);

    double sum_in = 0.0;
    double sum_out = 0.0;
    for (const StatementRow& row : rows) {
        if (row.paid_in) sum_in += *row.paid_in;
        if (row.paid_out) sum_out += *row.paid_out;
    }
    // A total is compared only when the statement states it; otherwise the check stays empty, and
    // confidence_of treats it as not failed.
    if (analysis.total_in) checks.totals_in_match = within_money_tolerance(*analysis.total_in - sum_in);
    if (analysis.total_out) checks.totals_out_match = within_money_tolerance(*analysis.total_out - sum_out);

    // The stated figures must agree among themselves: opening plus money in, less money out,
    // equals closing.
    if (analysis.opening && analysis.closing && analysis.total_in && analysis.total_out) {
        checks.header_arithmetic = within_money_tolerance(*analysis.total_in + *analysis.opening -
                                                          *analysis.total_out - *analysis.closing);
    }

    if (!rows.empty()) {
        const bool oldest_first = order == RowOrder::OldestFirst;
        // The newest row is the last when the rows run oldest first and the first otherwise,
        // Unknown included.
        const StatementRow& newest = oldest_first ? rows.back() : rows.front();
        const StatementRow& oldest = oldest_first ? rows.front() : rows.back();
        if (analysis.opening && analysis.closing) {
            checks.ends_meet_header = meets_closing(newest, *analysis.closing) && meets_opening(oldest, *analysis.opening);
        } else if (analysis.closing) {
            // A statement whose last pages are lost chains on part of its
            // rows; only the stated end tells.
            checks.lone_end_met = meets_closing(newest, *analysis.closing);
        } else if (analysis.opening) {
            checks.lone_end_met = meets_opening(oldest, *analysis.opening);
        }
    }

    // Date order is checked on the parsed keys alone, and stays empty when they lack years. Only a
    // strict step the wrong way fails, so with OldestFirst, rising keys with one equal pair pass.
    if (keys_have_years(keys)) {
        const bool ascending = order == RowOrder::OldestFirst;
        bool in_order = true;
        for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
            if (ascending ? keys[i] > keys[i + 1] : keys[i] < keys[i + 1]) {
                in_order = false;
                break;
            }
        }
        checks.dates_in_order = in_order;
    }
    return checks;
}

// The grades are tried from best to worst and the first one met wins. is_true needs a check that
// ran and passed; not_false also lets a check that never ran pass. Example: three rows, both links
// made, no stated figures at all. Reconciled fails on the empty totals, while ChainOnly passes
// because nothing failed.
Confidence confidence_of(const Checks& checks) {
    const auto is_true = [](const std::optional<bool>& b) { return b.has_value() && *b; };
    const auto not_false = [](const std::optional<bool>& b) { return !b.has_value() || *b; };
    // With one row, 0 pairs and 0 links make the chain full, so a single row can still be
    // Reconciled.
    const bool full_chain = checks.chain_pairs_ok == checks.chain_pairs;
    if (checks.rows >= 1 && full_chain && is_true(checks.totals_in_match) && is_true(checks.totals_out_match) &&
        is_true(checks.header_arithmetic) && is_true(checks.ends_meet_header)) {
        return Confidence::Reconciled;
    }
    if (checks.rows >= 2 && full_chain && not_false(checks.totals_in_match) && not_false(checks.totals_out_match) &&
        not_false(checks.header_arithmetic) && not_false(checks.ends_meet_header) && not_false(checks.lone_end_met)) {
        return Confidence::ChainOnly;
    }
    if (is_true(checks.totals_in_match) && is_true(checks.totals_out_match) && is_true(checks.dates_in_order)) {
        return Confidence::TotalsAndDates;
    }
    if (checks.rows >= 1 && is_true(checks.dates_in_order)) return Confidence::DatesOnly;
    return Confidence::Unverified;
}

std::string_view confidence_name(Confidence confidence) {
    switch (confidence) {
        case Confidence::Reconciled: return "reconciled";
        case Confidence::ChainOnly: return "chain_only";
        case Confidence::TotalsAndDates: return "totals_and_dates";
        case Confidence::DatesOnly: return "dates_only";
        case Confidence::Unverified: return "unverified";
    }
    // Reached only by a value outside the five named grades, such as one cast from an integer.
    return "unverified";
}

}  // namespace brinvel
