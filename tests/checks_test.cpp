/*
 * Exercises the statement checks on small hand-built rows. It covers decide_order picking a row
 * order from dates or balance links, count_chain_links counting consecutive rows whose balances
 * follow from their amounts, and compute_checks comparing rows with stated opening, closing and
 * totals. A table then maps sets of Checks to grades through confidence_of, with confidence_name
 * giving a grade's text.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "amounts.h"
#include "checks.h"

namespace brinvel {
namespace {

TEST(Checks, OrderChainAndEndsFollowTheStatedFigures) {
    // Builds a StatementRow from a date, money in, money out and balance, leaving both text fields
    // empty.
    const auto row = [](std::string date, std::optional<double> in, std::optional<double> out,
                        std::optional<double> balance) { return StatementRow{date, "", "", in, out, balance}; };
    // Same first and last dates fall back to links; no link either way is newest first.
    EXPECT_EQ(decide_order(std::vector<StatementRow>{row("1 Jan 2024", {}, {}, 1.0), row("1 Jan 2024", {}, {}, 5.0)}),
              RowOrder::NewestFirst);
    // 100 then out 10 to 90 links only when read top to bottom, so equal dates yield OldestFirst.
    EXPECT_EQ(decide_order(std::vector<StatementRow>{row("1 Jan 2024", {}, {}, 100.0),
                                                     row("1 Jan 2024", {}, 10.0, 90.0)}),
              RowOrder::OldestFirst);
    // Different first and last dates decide alone: 3 Jan before 1 Jan is NewestFirst, whatever the
    // balances say.
    EXPECT_EQ(decide_order(std::vector<StatementRow>{row("3 Jan 2024", {}, {}, 1.0), row("1 Jan 2024", {}, 10.0, 90.0)}),
              RowOrder::NewestFirst);
    EXPECT_EQ(decide_order({}), RowOrder::Unknown);

    // 100 less 10 gives 90, one link; 90.01 breaks it, while 90.004 still counts, so the match
    // allows a gap smaller than a cent.
    const std::vector<StatementRow> linked = {row("1 Jan", {}, {}, 100.0), row("2 Jan", {}, 10.0, 90.0)};
    const std::vector<StatementRow> broken = {row("1 Jan", {}, {}, 100.0), row("2 Jan", {}, 10.0, 90.01)};
    const std::vector<StatementRow> noisy = {row("1 Jan", {}, {}, 100.0), row("2 Jan", {}, 10.0, 90.004)};
    EXPECT_EQ(count_chain_links(linked, false), 1u);
    EXPECT_EQ(count_chain_links(broken, false), 0u);
    EXPECT_EQ(count_chain_links(noisy, false), 1u);

    Analysis a;
    a.rows = {row("1 Jan 2024", 50.0, {}, 150.0)};
    a.opening = 100.0;
    // The closing figure comes through parse_amount, so a parsed "150.00" must meet a balance of
    // 150.0.
    a.closing = *parse_amount("150.00");
    EXPECT_EQ(compute_checks(a, RowOrder::Unknown).ends_meet_header, true);
    a.closing = 150.001;  // the newest balance must equal the closing balance exactly
    EXPECT_EQ(compute_checks(a, RowOrder::Unknown).ends_meet_header, false);
    a.closing = 150.0;
    // Without a newest balance there is nothing to compare, so the check is false rather than
    // absent, and the lone-end check stays empty.
    a.rows[0].balance.reset();
    EXPECT_EQ(compute_checks(a, RowOrder::Unknown).ends_meet_header, false);
    EXPECT_FALSE(compute_checks(a, RowOrder::Unknown).lone_end_met.has_value());

    // One end stated alone: the rows must meet it, as they would meet it
    // with both stated.
    struct LoneEnd {
        std::optional<double> opening, closing;
        std::optional<bool> met;
    };
    // The single row is 50 in to a balance of 150, so a lone opening of 100 or a lone closing of
    // 150 is met, while 100.01 or 150.01 is not.
    const LoneEnd lone[] = {
        {{}, 150.0, true}, {{}, 150.01, false}, {100.0, {}, true}, {100.01, {}, false}, {{}, {}, {}},
    };
    for (const LoneEnd& c : lone) {
        Analysis one;
        one.rows = {row("1 Jan 2024", 50.0, {}, 150.0)};
        one.opening = c.opening;
        one.closing = c.closing;
        const Checks k = compute_checks(one, RowOrder::Unknown);
        EXPECT_EQ(k.lone_end_met, c.met);
        EXPECT_FALSE(k.ends_meet_header.has_value());
    }

    // With no rows, the summed in and out are zero: a stated 0 matches, a stated 5 does not, and
    // no chain, ends or date order exists.
    Analysis empty;
    empty.total_in = 0.0;
    empty.total_out = 5.0;
    const Checks none = compute_checks(empty, RowOrder::Unknown);
    EXPECT_EQ(none.totals_in_match, true);
    EXPECT_EQ(none.totals_out_match, false);
    EXPECT_EQ(none.chain_pairs, 0u);
    EXPECT_FALSE(none.ends_meet_header.has_value());
    EXPECT_FALSE(none.dates_in_order.has_value());
    EXPECT_EQ(confidence_of(none), Confidence::Unverified);
}

TEST(ConfidenceOf, GradesTheLadderInOrder) {
    using C = Confidence;
    struct Case {
        Checks checks;
        Confidence grade;
    };
    // Each Checks is filled positionally. The first two cases differ only in the eighth member,
    // which turns Reconciled into Unverified; the sixth and seventh differ only in the fifth and
    // sixth.
    const std::vector<Case> cases = {
        {{1, 1, 0, 0, true, true, true, true, {}, {}}, C::Reconciled},
        {{1, 1, 0, 0, true, true, true, {}, {}, {}}, C::Unverified},
        {{2, 2, 1, 1, {}, {}, {}, {}, {}, {}}, C::ChainOnly},
        {{2, 2, 1, 1, true, {}, false, {}, true, {}}, C::DatesOnly},
        {{2, 2, 0, 1, true, true, {}, {}, true, {}}, C::TotalsAndDates},
        {{0, 0, 0, 0, true, true, {}, {}, true, {}}, C::TotalsAndDates},
        {{0, 0, 0, 0, {}, {}, {}, {}, true, {}}, C::Unverified},
        {{3, 0, 1, 2, false, {}, {}, {}, true, {}}, C::DatesOnly},
        // One end stated alone: the chain vouches for the rows only when they meet it.
        {{2, 2, 1, 1, {}, {}, {}, {}, true, true}, C::ChainOnly},
        {{2, 2, 1, 1, {}, {}, {}, {}, true, false}, C::DatesOnly},
    };
    for (const Case& c : cases) EXPECT_EQ(confidence_of(c.checks), c.grade);
    EXPECT_EQ(confidence_name(C::TotalsAndDates), "totals_and_dates");
}

}  // namespace
}  // namespace brinvel
