/*
 * Runs the statement reader end to end: first its small helpers (amounts beside labels, column
 * tolerances, amount slots, summary phrases), then build_rows over hand-made Line vectors, then
 * over text items recorded from real statements. L, header_on and row_line build the hand-made
 * statements, and row_line puts each amount 2 right of its heading. Most build_rows results are
 * judged by write_csv's text and by the Analysis fields: checks, layout order and the stated
 * opening, closing and totals. confidence_of turns the checks into a grade, so each grade case
 * fixes which checks must pass. Recorded statements are gunzipped, decoded from hex and grouped by
 * page, passed through build_lines one page at a time, and then checked the same way.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <zlib.h>

#include "rows.h"

#include "checks.h"
#include "csv.h"
#include "columns.h"
#include "summary.h"

namespace brinvel {
namespace {

using Lines = std::vector<Line>;

// Takes page and y before the cells, although the Line aggregate holds cells first, then page,
// then y. The cells vector is moved into the Line, so callers can pass a braced list.
Line L(std::uint64_t page, double y, std::vector<Cell> cells) { return Line{std::move(cells), page, y}; }

// ---- Stated figures ----

TEST(AmountNearLabel, WithinFortyAcrossAndAfterACurrencyCode) {
    // The label sits at x 100, so the cases test both sides. Cells at 140 and 60 are exactly 40
    // away and are accepted, while 140.5 is 40.5 away and is refused, so the reach is 40 inclusive
    // either way. A cell may open with an upper-case code such as GBP or EUR and a space, with
    // leading spaces allowed. A code joined to the digits, a lower-case code or a NaN position
    // gives nothing.
    const Cell label{"Closing balance", 100.0};
    struct Case {
        Cell cell;
        std::optional<double> expected;
    };
    const std::vector<Case> cases = {
        {{"1,234.56", 140.0}, 1234.56},
        {{"1,234.56", 60.0}, 1234.56},
        {{"1,234.56", 140.5}, std::nullopt},
        {{"GBP 1,234.56", 120.0}, 1234.56},
        {{"GBP1,234.56", 120.0}, std::nullopt},
        {{"gbp 1,234.56", 120.0}, std::nullopt},
        {{"  EUR 12", 120.0}, 12.0},
        {{"1,234.56", std::numeric_limits<double>::quiet_NaN()}, std::nullopt},
    };
    // The cell text goes into the failure message so that a failing case names itself.
    for (const Case& c : cases) EXPECT_EQ(amount_near_label(label, c.cell), c.expected) << c.cell.text;
}

// ---- Amount columns ----

TEST(ColumnTolerance, HalfTheGapToTheNearerNeighbourWithinLimits) {
    using K = ColumnKind;
    // The three columns are 60 apart, so each column's nearer neighbour is 60 away and half the
    // gap gives 30 for the middle and end columns alike.
    const std::vector<AmountColumn> three = {{300, K::In}, {360, K::Out}, {420, K::Balance}};
    EXPECT_EQ(column_tolerance(three, 360), 30.0);
    EXPECT_EQ(column_tolerance(three, 300), 30.0);
    // A lone column has no neighbour and gets 40, the upper limit; an empty column set gets the
    // same 40.
    EXPECT_EQ(column_tolerance(std::vector<AmountColumn>{{300, K::Amount}}, 300), 40.0);
    // A gap of 20 would give 10, but the expected result is 12, so the tolerance is held at no
    // less than 12.
    EXPECT_EQ(column_tolerance(std::vector<AmountColumn>{{300, K::In}, {320, K::Out}}, 320), 12.0);
    EXPECT_EQ(column_tolerance({}, 5), 40.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A column at NaN and a NaN query position give 40, the same value as a column with no
    // neighbour.
    EXPECT_EQ(column_tolerance(std::vector<AmountColumn>{{nan, K::In}, {300, K::Out}}, nan), 40.0);
}

TEST(AssignAmount, PicksTheColumnByPositionAndKeepsFirstValues) {
    using K = ColumnKind;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Out is listed before In, so assign_amount must not depend on the columns being sorted by x.
    // With these two columns, 346 lands in Out and 344 in In. The split therefore lies between 344
    // and 346, not at their midpoint of 330, and 400, right of every column, still goes to Out.
    const std::vector<AmountColumn> in_out = {{360, K::Out}, {300, K::In}};
    struct Case {
        std::vector<AmountColumn> columns;
        double x;
        double value;
        std::optional<double> in, out, balance;
    };
    // A value of -7 under Out is stored as 7, while -5 under In stays -5. A signed Amount column
    // sends -12.5 to paid_out as 12.5 and sends 12.5 to paid_in. A Balance keeps its sign. A NaN
    // position fills nothing, and a column at NaN is passed over, so x 300 still reaches Out.
    const std::vector<Case> cases = {
        {in_out, 346, 5.0, {}, 5.0, {}},
        {in_out, 344, 5.0, 5.0, {}, {}},
        {in_out, 284, -5.0, -5.0, {}, {}},  // 16 left, within the tolerance of 30
        {{{300, K::In}, {320, K::Out}}, 284, 5.0, {}, {}, {}},  // 16 left, tolerance 12
        {in_out, 400, -7.0, {}, 7.0, {}},
        {{{300, K::Amount}}, 300, -12.5, {}, 12.5, {}},
        {{{300, K::Amount}}, 300, 12.5, 12.5, {}, {}},
        {{{500, K::Balance}}, 505, -3.0, {}, {}, -3.0},
        {in_out, nan, 5.0, {}, {}, {}},
        {{{nan, K::In}, {300, K::Out}}, 300, 5.0, {}, 5.0, {}},
    };
    // Each case starts from an empty StatementRow, so only the slot chosen by that one call can be
    // set.
    for (const Case& c : cases) {
        StatementRow row;
        assign_amount(row, c.columns, c.x, c.value);
        EXPECT_EQ(row.paid_in, c.in) << c.x;
        EXPECT_EQ(row.paid_out, c.out) << c.x;
        EXPECT_EQ(row.balance, c.balance) << c.x;
    }

    // Here the row already holds paid_in. A negative signed amount then leaves paid_out empty, and
    // a second In value of 9 does not replace the 1 already there, so the first value read stays.
    StatementRow row;
    row.paid_in = 1.0;
    assign_amount(row, std::vector<AmountColumn>{{300, K::Amount}}, 300, -4.0);
    EXPECT_FALSE(row.paid_out.has_value());
    assign_amount(row, in_out, 300, 9.0);
    EXPECT_EQ(row.paid_in, 1.0);
}

// ---- Statements built as lines ----

const Line kHeader = L(0, 700, {{"Date", 40}, {"Description", 100}, {"Paid out", 350}, {"Paid in", 420}, {"Balance", 500}});

// Copies the page-0 header and moves it, so every page's header has the same cells at the same x;
// y defaults to the usual 700.
Line header_on(std::uint64_t page, double y = 700) {
    Line line = kHeader;
    line.page = page;
    line.y = y;
    return line;
}

// Each non-empty field becomes one cell at a fixed x: the date at 40 and the details at 100, on
// their headings, and the amounts at 352, 422 and 502, 2 right of Paid out, Paid in and Balance.
// An empty string adds no cell, so a line can lack its date, either amount or its balance. The out
// argument comes before in, matching the header's order from left to right.
Line row_line(std::uint64_t page, double y, std::string date, std::string details, std::string out,
              std::string in, std::string balance) {
    // The cells start empty and are pushed in x order.
    Line line{{}, page, y};
    if (!date.empty()) line.cells.push_back({date, 40});
    if (!details.empty()) line.cells.push_back({details, 100});
    if (!out.empty()) line.cells.push_back({out, 352});
    if (!in.empty()) line.cells.push_back({in, 422});
    if (!balance.empty()) line.cells.push_back({balance, 502});
    return line;
}

// Stated figures above the table, rows oldest first over two pages, with a
// remark ending the first page's table and the header repeated on page two.
Lines reconciled_oldest_first() {
    // The stated figures agree: 1,000.00 + 500.00 - 750.00 = 750.00. The rows chain 1,000 + 500 =
    // 1,500, then 1,500 - 700 = 800, then 800 - 50 = 750. The dated row at y 90 comes after the
    // remark at the date column and must not reach the CSV.
    return {
        L(0, 800, {{"Statement of account", 40}}),
        L(0, 780, {{"Opening balance", 40}, {"1,000.00", 200}}),
        L(0, 770, {{"Total paid in", 40}, {"500.00", 200}}),
        L(0, 760, {{"Total paid out", 40}, {"750.00", 200}}),
        L(0, 750, {{"Closing balance", 40}, {"\xC2\xA3" "750.00", 200}}),
        header_on(0),
        row_line(0, 680, "01/01/2024", "Salary", "", "500.00", "1,500.00"),
        row_line(0, 665, "02/01/2024", "Rent", "700.00", "", "800.00"),
        L(0, 100, {{"Continued overleaf", 40}}),
        row_line(0, 90, "09/09/2024", "Not a transaction", "1.00", "", "1.00"),
        L(1, 800, {{"Page 2", 40}}),
        header_on(1),
        row_line(1, 680, "03/01/2024", "Shop", "50.00", "", "750.00"),
    };
}

// The same three rows are printed newest first, so the dates fall 3, 2, 1 down the lines and the
// balance chain holds when read upward. Page 1's header is the header's cells given directly at y
// 700, which is the same as header_on(1).
Lines reconciled_newest_first() {
    return {
        L(0, 780, {{"Opening balance", 40}, {"1,000.00", 200}}),
        L(0, 770, {{"Total paid in", 40}, {"500.00", 200}}),
        L(0, 760, {{"Total paid out", 40}, {"750.00", 200}}),
        L(0, 750, {{"Closing balance", 40}, {"750.00", 200}}),
        header_on(0),
        row_line(0, 680, "03/01/2024", "Shop", "50.00", "", "750.00"),
        row_line(0, 665, "02/01/2024", "Rent", "700.00", "", "800.00"),
        L(1, 700, kHeader.cells),
        row_line(1, 680, "01/01/2024", "Salary", "", "500.00", "1,500.00"),
    };
}

// No stated figures and no years; a date over two cells, wrapped details and
// a second row under the same date.
Lines chain_only_without_years() {
    // The balances chain 980.00 - 3.50 = 976.50 and 976.50 + 10.00 = 986.50. The first date is
    // split into "5" at 40 and "Jan" at 50, the TESCO line has only details, and the Coffee line
    // has no date, so it takes 5 Jan. The closing remark lies 40 below the last row.
    return {
        header_on(0),
        L(0, 680, {{"5", 40}, {"Jan", 50}, {"Card payment to", 100}, {"20.00", 352}, {"980.00", 502}}),
        L(0, 668, {{"TESCO STORES", 100}}),
        L(0, 656, {{"Coffee", 100}, {"3.50", 352}, {"976.50", 502}}),
        L(0, 640, {{"6 Jan", 40}, {"Refund", 100}, {"10.00", 422}, {"986.50", 502}}),
        L(0, 600, {{"Thank you for banking with us", 40}}),
    };
}

// One signed Amount column; the totals are stated in a box below the table,
// labels on one line and their amounts on the line below.
Lines signed_amounts_with_totals_below(std::string total_in) {
    // The signed Amount column sums to 1,000.00 in and 400.00 + 50.00 = 450.00 out. The Rent row
    // has no balance, so only two of the three rows are complete, and neither of the two
    // neighbouring pairs passes the chain check. Each total's amount is 15 below and 5 right of
    // its label. The total_in parameter lets a case state a figure that disagrees with the rows.
    return {
        L(0, 700, {{"Date", 40}, {"Details", 100}, {"Amount", 400}, {"Balance", 500}}),
        L(0, 680, {{"01/02/2024", 40}, {"Salary", 100}, {"1,000.00", 402}, {"1,000.00", 502}}),
        L(0, 665, {{"02/02/2024", 40}, {"Rent", 100}, {"-400.00", 402}}),
        L(0, 650, {{"03/02/2024", 40}, {"Shop", 100}, {"-50.00", 402}, {"550.00", 502}}),
        L(0, 600, {{"End of statement", 40}}),
        L(0, 580, {{"Total paid in", 40}, {"Total paid out", 200}}),
        L(0, 565, {{total_in, 45}, {"450.00", 205}}),
    };
}

// The dates run 1, 5, 2 March and so are out of order. The balances also rise by 10 while each row
// pays 1 out, so neither chain pair holds.
Lines dates_out_of_order() {
    return {
        header_on(0),
        row_line(0, 680, "01/03/2024", "A", "1.00", "", "10.00"),
        row_line(0, 665, "05/03/2024", "B", "1.00", "", "20.00"),
        row_line(0, 650, "02/03/2024", "C", "1.00", "", "30.00"),
    };
}

// Each Case's Checks brace list fills the members in their declaration order. The grades follow
// the checks. Reconciled passes the chain, both totals, the header arithmetic, the ends meeting
// and the dates. A full chain with nothing stated gives ChainOnly. Matching totals and ordered
// dates without a chain give TotalsAndDates. One total that does not match drops this to
// DatesOnly. Dates out of order, or one row with nothing stated, give Unverified.
TEST(BuildRows, StatementsReachEachGradeForTheirReasons) {
    using C = Confidence;
    struct Case {
        std::string name;
        Lines lines;
        Confidence grade;
        RowOrder order;
        std::string csv;
        Checks checks;
    };
    const std::vector<Case> cases = {
        {"reconciled, oldest first",
         reconciled_oldest_first(),
         C::Reconciled,
         RowOrder::OldestFirst,
         "date,type,details,paid_in,paid_out,balance\n"
         "1 Jan 2024,,Salary,500.00,,1500.00\n"
         "2 Jan 2024,,Rent,,700.00,800.00\n"
         "3 Jan 2024,,Shop,,50.00,750.00\n",
         {3, 3, 2, 2, true, true, true, true, true, {}}},
        {"reconciled, newest first",
         reconciled_newest_first(),
         C::Reconciled,
         RowOrder::NewestFirst,
         "date,type,details,paid_in,paid_out,balance\n"
         "3 Jan 2024,,Shop,,50.00,750.00\n"
         "2 Jan 2024,,Rent,,700.00,800.00\n"
         "1 Jan 2024,,Salary,500.00,,1500.00\n",
         {3, 3, 2, 2, true, true, true, true, true, {}}},
        {"chain only",
         chain_only_without_years(),
         C::ChainOnly,
         RowOrder::OldestFirst,
         "date,type,details,paid_in,paid_out,balance\n"
         "5 Jan,,Card payment to TESCO STORES,,20.00,980.00\n"
         "5 Jan,,Coffee,,3.50,976.50\n"
         "6 Jan,,Refund,10.00,,986.50\n",
         {3, 3, 2, 2, {}, {}, {}, {}, {}, {}}},
        {"totals and dates",
         signed_amounts_with_totals_below("1,000.00"),
         C::TotalsAndDates,
         RowOrder::OldestFirst,
         "date,type,details,paid_in,paid_out,balance\n"
         "1 Feb 2024,,Salary,1000.00,,1000.00\n"
         "2 Feb 2024,,Rent,,400.00,\n"
         "3 Feb 2024,,Shop,,50.00,550.00\n",
         {3, 2, 0, 2, true, true, {}, {}, true, {}}},
        {"dates only: a total that does not match and a broken chain",
         signed_amounts_with_totals_below("999.00"),
         C::DatesOnly,
         RowOrder::OldestFirst,
         "date,type,details,paid_in,paid_out,balance\n"
         "1 Feb 2024,,Salary,1000.00,,1000.00\n"
         "2 Feb 2024,,Rent,,400.00,\n"
         "3 Feb 2024,,Shop,,50.00,550.00\n",
         {3, 2, 0, 2, false, true, {}, {}, true, {}}},
        {"unverified: dates out of order",
         dates_out_of_order(),
         C::Unverified,
         RowOrder::OldestFirst,
         "date,type,details,paid_in,paid_out,balance\n"
         "1 Mar 2024,,A,,1.00,10.00\n"
         "5 Mar 2024,,B,,1.00,20.00\n"
         "2 Mar 2024,,C,,1.00,30.00\n",
         {3, 3, 0, 2, {}, {}, {}, {}, false, {}}},
        {"unverified: one row and nothing stated",
         {header_on(0), row_line(0, 680, "01/01/2024", "Only", "", "5.00", "5.00")},
         C::Unverified,
         RowOrder::Unknown,
         "date,type,details,paid_in,paid_out,balance\n1 Jan 2024,,Only,5.00,,5.00\n",
         {1, 1, 0, 0, {}, {}, {}, {}, {}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Analysis analysis = build_rows(c.lines);
        // ASSERT inside the loop returns from the whole test, so a case without a layout stops the
        // remaining cases before layout is dereferenced below.
        ASSERT_TRUE(analysis.layout.has_value());
        EXPECT_EQ(analysis.layout->order, c.order);
        // The CSV header line is fixed. Dates print as day, short month and year, with no year
        // where the source had none. Amounts lose their thousands separators and gain two
        // decimals, and the type column stays empty because these headers have no kind column.
        EXPECT_EQ(write_csv(analysis), c.csv);
        const Checks& k = analysis.checks;
        EXPECT_EQ(k.rows, c.checks.rows);
        EXPECT_EQ(k.rows_complete, c.checks.rows_complete);
        EXPECT_EQ(k.chain_pairs_ok, c.checks.chain_pairs_ok);
        EXPECT_EQ(k.chain_pairs, c.checks.chain_pairs);
        EXPECT_EQ(k.totals_in_match, c.checks.totals_in_match);
        EXPECT_EQ(k.totals_out_match, c.checks.totals_out_match);
        EXPECT_EQ(k.header_arithmetic, c.checks.header_arithmetic);
        EXPECT_EQ(k.ends_meet_header, c.checks.ends_meet_header);
        EXPECT_EQ(k.dates_in_order, c.checks.dates_in_order);
        EXPECT_EQ(k.lone_end_met, c.checks.lone_end_met);
        // The grade's name goes into the failure message, so a mismatch reads as a name rather
        // than a number.
        EXPECT_EQ(confidence_of(k), c.grade) << confidence_name(confidence_of(k));
    }
}

TEST(BuildRows, StatedFiguresAreReadAboveTheTable) {
    // Each figure sits on its label's own line, 160 to the right. That is further than the 40
    // allowed for an amount on a line below, so amounts on the label's own line are not held to
    // that reach. The closing amount carries a non-ASCII prefix and still reads as 750.
    const Analysis a = build_rows(reconciled_oldest_first());
    EXPECT_EQ(a.opening, 1000.0);
    EXPECT_EQ(a.closing, 750.0);
    EXPECT_EQ(a.total_in, 500.0);
    EXPECT_EQ(a.total_out, 750.0);
}

TEST(BuildRows, WithoutAHeaderThereAreNoRowsButStatedFiguresStand) {
    const Lines lines = {
        L(0, 700, {{"01/01/2024", 40}, {"Salary", 100}, {"500.00", 420}}),
        L(0, 650, {{"Opening balance", 40}, {"Closing balance", 200}}),
        L(0, 630, {{"10.00", 42}, {"20.00", 210}}),
    };
    const Analysis a = build_rows(lines);
    EXPECT_FALSE(a.layout.has_value());
    EXPECT_TRUE(a.rows.empty());
    EXPECT_EQ(a.opening, 10.0);
    EXPECT_EQ(a.closing, 20.0);
    EXPECT_EQ(a.checks.rows, 0u);
    // With no rows there is nothing to compare the stated ends against, so this check stays unset
    // rather than false.
    EXPECT_FALSE(a.checks.ends_meet_header.has_value());
    EXPECT_EQ(write_csv(a), "date,type,details,paid_in,paid_out,balance\n");
}

TEST(BuildRows, HeaderAndLinesAboveItOnlyCountBelowThePagesHeader) {
    const Lines lines = {
        // A dated line above the header on its page gives nothing.
        row_line(0, 720, "01/01/2024", "Above", "", "", "1.00"),
        header_on(0),
        // Less than 0.5 below the header still counts as the header.
        row_line(0, 699.6, "02/01/2024", "Header height", "", "", "2.00"),
        row_line(0, 699.4, "03/01/2024", "Kept", "", "", "3.00"),
        // A page whose table header is not repeated gives no rows.
        row_line(1, 680, "04/01/2024", "No header on this page", "", "", "4.00"),
    };
    // Of the four dated lines, only the one 0.6 below the header survives. The line above the
    // header, the one 0.4 below it and the one on the page without a header all give nothing.
    const Analysis a = build_rows(lines);
    ASSERT_EQ(a.rows.size(), 1u);
    EXPECT_EQ(a.rows[0].details, "Kept");
}

TEST(BuildRows, LinesWithoutADateContinueStartOrEndRows) {
    // Every line 12 under the one above, as a table prints its lines.
    const Lines lines = {
        header_on(0),
        // A dated line off the date column before any row is skipped.
        L(0, 690, {{"01/01/2024", 100}, {"Too far right", 150}}),
        row_line(0, 680, "02/01/2024", "Card", "10.00", "", ""),
        // Once a row exists, an off-column date continues it and is not used.
        L(0, 668, {{"03/01/2024", 100}, {"Ref 1", 160}}),
        // The last row has no balance yet: a balance fills it, no new row.
        L(0, 656, {{"90.00", 502}}),
        // Now it has one: a balance under the Balance column starts a row of the same date.
        L(0, 644, {{"Second", 100}, {"5.00", 352}, {"85.00", 502}}),
        // A header keyword at the date column continues the row.
        L(0, 632, {{"Reference", 40}, {"XYZ", 110}}),
        // A reference number in the details area counts as an amount and is dropped.
        L(0, 620, {{"123456", 100}}),
        // Figures at the date column without a date are a total, not a
        // transaction: they fill no slot, and nothing after them continues the row.
        L(0, 608, {{"Totals", 40}, {"99.00", 352}, {"7.00", 422}}),
        L(0, 596, {{"Please note", 100}, {"12", 422}}),
        // A remark at the date column ends the table on this page.
        L(0, 584, {{"Interest rates", 40}}),
        row_line(0, 572, "09/01/2024", "Ignored", "", "", "1.00"),
        header_on(1),
        L(1, 680, {{"10", 40}, {"Jan", 52}, {"2024", 70}, {"Next page", 100}, {"1.00", 352}}),
    };
    // The off-column date at 690 is dropped and Card starts at 680. "Ref 1" joins Card's details
    // and 90.00 fills its empty balance. "Second" starts a new 2 Jan row and "XYZ" joins it. The
    // bare number, the Totals line and the note give nothing, and the remark closes the page. Page
    // 1's three-cell date reads as 10 Jan 2024, with no balance.
    const Analysis a = build_rows(lines);
    EXPECT_EQ(write_csv(a),
              "date,type,details,paid_in,paid_out,balance\n"
              "2 Jan 2024,,Card Ref 1,,10.00,90.00\n"
              "2 Jan 2024,,Second XYZ,,5.00,85.00\n"
              "10 Jan 2024,,Next page,,1.00,\n");
}

// A statement drawn as lines, and the rows it must give.
struct RowsCase {
    // The name labels the case in SCOPED_TRACE; the rows field leaves out the fixed CSV header
    // line, which expect_rows adds in front.
    std::string name;
    Lines lines;
    std::string rows;  // the CSV lines after the header line
};

// Builds each case and compares the whole CSV, so an extra, missing or merged row fails the case.
void expect_rows(const std::vector<RowsCase>& cases) {
    for (const RowsCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(write_csv(build_rows(c.lines)), "date,type,details,paid_in,paid_out,balance\n" + c.rows);
    }
}

// What real statements print around their rows: each transaction drawn
// comes out as a row of its own, and nothing else reaches one.
TEST(BuildRows, RealStatementLayoutsKeepEveryTransaction) {
    // Page 1's second heading line is taken as part of its header, and the line below it completes
    // page 0's last row. The footer at y 60 has a figure under Paid out yet makes no row. Dates at
    // 43, right-aligned, start left of a Date heading at 60. With Reference at 20 and Date at 80,
    // a date at 42 is nearer Reference, so it starts nothing and its amounts are not added to the
    // first row. A DR cell turns the balance 35.93 into -35.93 while the Paid out figure stays
    // 35.93, and the dollar sign is dropped.
    const std::vector<RowsCase> cases = {
        {"a second heading line under each page's header; details carried over",
         {header_on(0), row_line(0, 680, "01/01/2024", "Transfer to", "5.00", "", "95.00"),
          header_on(1), L(1, 690, {{"Tarikh", 40}, {"Diskripsi", 100}, {"Baki", 500}}),
          L(1, 678, {{"J Smith", 100}}), row_line(1, 665, "02/01/2024", "Shop", "1.00", "", "94.00")},
         "1 Jan 2024,,Transfer to J Smith,,5.00,95.00\n2 Jan 2024,,Shop,,1.00,94.00\n"},
        {"a footer far under the last row",
         {header_on(0), row_line(0, 680, "01/01/2024", "Salary", "", "50.00", "150.00"),
          row_line(0, 665, "02/01/2024", "Refund", "", "4.00", "154.00"),
          L(0, 60, {{"Tell us within", 100}, {"14", 352}, {"days", 370}})},
         "1 Jan 2024,,Salary,50.00,,150.00\n2 Jan 2024,,Refund,4.00,,154.00\n"},
        {"payments under one date, the balance on the day's last line",
         {header_on(0), row_line(0, 680, "01/01/2024", "Tesco", "30.00", "", ""),
          row_line(0, 668, "", "Boots", "26.40", "", ""), row_line(0, 656, "", "Refund", "", "5.00", ""),
          row_line(0, 644, "", "Shell", "25.00", "", "923.60")},
         "1 Jan 2024,,Tesco,,30.00,\n1 Jan 2024,,Boots,,26.40,\n1 Jan 2024,,Refund,5.00,,\n"
         "1 Jan 2024,,Shell,,25.00,923.60\n"},
        {"right-aligned dates start left of the heading",
         {L(0, 700, {{"Date", 60}, {"Description", 100}, {"Paid out", 350}, {"Balance", 500}}),
          L(0, 680, {{"10/01/2024", 43}, {"Card", 100}, {"5.00", 352}, {"95.00", 502}}),
          L(0, 668, {{"11/01/2024", 43}, {"Shop", 100}, {"1.00", 352}, {"94.00", 502}})},
         "10 Jan 2024,,Card,,5.00,95.00\n11 Jan 2024,,Shop,,1.00,94.00\n"},
        {"a date left of the date column but nearer another column",
         {L(0, 700, {{"Reference", 20}, {"Date", 80}, {"Paid out", 350}, {"Balance", 500}}),
          L(0, 680, {{"10/01/2024", 80}, {"5.00", 352}, {"95.00", 502}}),
          L(0, 668, {{"11/01/2024", 42}, {"1.00", 352}, {"94.00", 502}})},
         "10 Jan 2024,,,,5.00,95.00\n"},
        {"a DR or CR cell of its own signs the amount before it, under its column only",
         {header_on(0), L(0, 680, {{"01/01/2024", 40}, {"Rent", 100}, {"$35.93", 352}, {"DR", 422}, {"$35.93", 490}, {"DR", 520}}),
          L(0, 668, {{"02/01/2024", 40}, {"Pay", 100}, {"40.00", 422}, {"4.07", 490}, {"CR", 520}})},
         "1 Jan 2024,,Rent,,35.93,-35.93\n2 Jan 2024,,Pay,40.00,,4.07\n"},
        {"descriptions starting left of a centred heading",
         {L(0, 700, {{"Date", 40}, {"Description", 170}, {"Paid out", 350}, {"Balance", 500}}),
          L(0, 680, {{"5", 40}, {"Jan", 50}, {"Card", 100}, {"Waitrose", 125}, {"5.00", 352}, {"95.00", 502}}),
          L(0, 668, {{"Bath", 100}})},
         "5 Jan,,Card Waitrose Bath,,5.00,95.00\n"},
        {"a remark, then a note with a figure, on a page with no rows yet",
         {header_on(0), row_line(0, 680, "01/01/2024", "Shop", "5.00", "", "95.00"),
          row_line(0, 667, "02/01/2024", "Cafe", "2.00", "", "93.00"), header_on(1),
          L(1, 685, {{"No further transactions", 40}}), L(1, 650, {{"Deposits are protected up to", 100}, {"85,000", 352}})},
         "1 Jan 2024,,Shop,,5.00,95.00\n2 Jan 2024,,Cafe,,2.00,93.00\n"},
        {"a time at the date column carries the amounts of a row that has none; a total under a row that has them does not",
         {header_on(0), L(0, 680, {{"01/01/2024", 40}, {"Card Tesco", 100}}),
          L(0, 668, {{"14:32", 40}, {"12.50", 352}, {"87.50", 502}}), L(0, 656, {{"Ref 4471", 100}}),
          L(0, 644, {{"Total", 40}, {"12.50", 352}, {"1.00", 422}})},
         "1 Jan 2024,,Card Tesco Ref 4471,,12.50,87.50\n"},
        {"blocks of two lines with wider gaps between the blocks; a footer far below",
         {header_on(0), row_line(0, 688, "01/01/2024", "Tesco", "12.00", "", "988.00"), L(0, 678, {{"Ref 1", 100}}),
          row_line(0, 658, "", "Boots", "5.00", "", "983.00"), L(0, 648, {{"Ref 2", 100}}),
          L(0, 60, {{"Registered in England", 100}})},
         "1 Jan 2024,,Tesco Ref 1,,12.00,988.00\n1 Jan 2024,,Boots Ref 2,,5.00,983.00\n"},
        {"payments of the same day after a subtotal",
         {header_on(0), row_line(0, 683, "01/01/2024", "Tesco", "30.00", "", ""),
          L(0, 670, {{"Subtotal", 40}, {"30.00", 352}}), row_line(0, 657, "", "Boots", "26.40", "", ""),
          row_line(0, 644, "", "Shell", "25.00", "", "918.60")},
         "1 Jan 2024,,Tesco,,30.00,\n1 Jan 2024,,Boots,,26.40,\n1 Jan 2024,,Shell,,25.00,918.60\n"},
        {"a reference number, or a footer's figure after the totals, under Paid out starts no row",
         {header_on(0), row_line(0, 683, "01/01/2024", "Tesco", "12.50", "", "887.50"), L(0, 670, {{"0117", 316}}),
          L(0, 657, {{"TOTAL", 40}, {"12.50", 352}}),
          L(0, 644, {{"Please tell us within", 100}, {"14", 352}, {"days", 365}})},
         "1 Jan 2024,,Tesco,,12.50,887.50\n"},
        {"a dated footer left of right-aligned dates, far below them",
         {L(0, 700, {{"Date", 60}, {"Description", 100}, {"Paid out", 350}, {"Balance", 500}}),
          L(0, 680, {{"10/01/2024", 43}, {"Card", 100}, {"5.00", 352}, {"95.00", 502}}),
          L(0, 60, {{"05/02/2024", 20}, {"Printed by the branch", 100}})},
         "10 Jan 2024,,Card,,5.00,95.00\n"},
    };
    // Descriptions at 100 and 125 under a Details heading at 170 still form the details. A time at
    // the date column gives its 12.50 and 87.50 to the dated row above, which had none, while the
    // later Total line adds nothing. Cells at 100 join details without a Details heading; "0117"
    // at 316 and a footer's "14" under Paid out make no row.
    expect_rows(cases);
}

TEST(BuildRows, KindColumnAndNoDetailsColumn) {
    // Without a Details column the details start 5 left of the kind's x.
    const Lines lines = {
        L(0, 700, {{"Date", 40}, {"Type", 100}, {"Money out", 350}, {"Balance", 500}}),
        L(0, 680, {{"01/01/2024", 40}, {"DD", 100}, {"Council", 103}, {"Tax", 140}, {"120.00", 352}, {"1,034.50", 502}}),
        L(0, 668, {{"Direct", 98}, {"debit", 130}}),
    };
    // Type is at 100 and there is no Details column. "DD" at 100 becomes the kind, and "Council"
    // at 103, though right of the Type heading, starts the details, as does "Direct" at 98 on the
    // next line.
    const Analysis a = build_rows(lines);
    ASSERT_EQ(a.rows.size(), 1u);
    EXPECT_EQ(a.rows[0].kind, "DD");
    EXPECT_EQ(a.rows[0].details, "Council Tax Direct debit");

    // With a Details column, text between the kind's left edge and the
    // details' left edge extends a kind already read.
    const Lines with_details = {
        L(0, 700, {{"Date", 40}, {"Type", 100}, {"Details", 200}, {"Money out", 350}, {"Balance", 500}}),
        L(0, 680, {{"01/01/2024", 40}, {"Standing", 100}, {"Rent", 200}, {"500.00", 352}, {"10.00", 502}}),
        L(0, 668, {{"order", 101}, {"Flat 2", 201}}),
    };
    // "order" at 101 lies between the kind's left edge at 100 and the details at 200, so it
    // extends "Standing"; "Flat 2" at 201 joins the details.
    const Analysis b = build_rows(with_details);
    ASSERT_EQ(b.rows.size(), 1u);
    EXPECT_EQ(b.rows[0].kind, "Standing order");
    EXPECT_EQ(b.rows[0].details, "Rent Flat 2");
}

TEST(SummaryKind, MatchesPhrasesAtTheStartOfTheNormalisedText) {
    using S = SummaryKind;
    // Repeats unit n times; used to build texts of up to a megabyte from multi-byte units.
    const auto times = [](const std::string& unit, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += unit;
        return out;
    };
    struct Case {
        std::string text;
        std::optional<SummaryKind> kind;
    };
    // Matching ignores case and treats any run of spaces, tabs or newlines as one gap, so 70
    // spaces inside "Total in" still match, and a leading non-ASCII symbol does not block a
    // phrase. "Balance" needs a following word to be BalanceOn, and "Paid in" alone is no summary.
    // A bracketed code between Total and in stops the match, while one after the phrase does not.
    // The long texts put 1,000,000 bytes after a phrase, or 1,021 to 1,200 bytes before one.
    const std::vector<Case> cases = {
        {"TOTAL  PAID IN (\xC2\xA3)", S::In},
        {"Total interest paid", S::In},
        {"\xC2\xA3Money out", S::Out},
        {"Balance brought forward", S::Opening},
        {"New balance", S::Closing},
        {"Balance only", S::BalanceOn},
        {"Balance as at 31 Jan", S::BalanceOn},
        {"Balance", std::nullopt},
        {"Total (EUR) in", std::nullopt},
        {"Paid in", std::nullopt},
        {" \t Opening\n\n BALANCE", S::Opening},
        {"Closing balance " + std::string(100, 'x') + "\xC2\xA3", S::Closing},
        {"Total" + std::string(70, ' ') + "in", S::In},
        {std::string(70, ' ') + "Money in", S::In},
        // Long text: a megabyte after the phrase, or a phrase behind more
        // than a kilobyte that normalises to nothing.
        {"Closing balance " + times("\xC3\x89", 500000), S::Closing},
        {std::string(1020, ' ') + "\xC2\xA0Money in", S::In},
        {times("\xC2\xA3", 600) + "Total out", S::Out},
        {times("\xE2\x80\x83", 400) + "Balance on 1 Jan", S::BalanceOn},
    };
    for (const Case& c : cases) {
        // Failure messages show at most 40 bytes, because some texts run to a megabyte.
        EXPECT_EQ(summary_kind(c.text), c.kind) << c.text.substr(0, 40);
        // Text beyond ASCII takes the general path; both must agree.
        EXPECT_EQ(summary_kind(c.text + "\xC2\xA0"), c.kind) << c.text.substr(0, 40) << " with a no-break space";
    }
}

// An amount 30 below and 10 across its label is taken, but one 41 below is not, nor any line on
// another page. A cell 41 across is refused and one 39 across is taken, even though the refused
// cell comes first on its line. An amount on the label's own line wins over one on the line below
// it. An amount inside the label's cell is not read.
TEST(BuildRows, SummaryLabelsFindTheirAmounts) {
    struct Case {
        std::string name;
        Lines lines;
        std::optional<double> opening, closing, total_in, total_out;
    };
    // When two labels come before two amounts, both labels take the first amount; label, amount,
    // label, amount pairs them one to one. "Balance on" lines fill opening, then closing, then
    // nothing, and a repeated label keeps its first value. "1,130.50 CR" reads as 1130.5. A whole
    // number followed by an amount with pence is passed over as a count. A whole number alone, or
    // before the next label, is the figure itself.
    const std::vector<Case> cases = {
        {"amounts on the line below, each under its label",
         {L(0, 500, {{"Opening balance", 40}, {"Money in", 150}, {"Money out", 260}, {"Closing balance", 370}}),
          L(0, 470, {{"1.00", 50}, {"2.00", 160}, {"3.00", 270}, {"4.00", 380}})},
         1.0, 4.0, 2.0, 3.0},
        {"the same line first",
         {L(0, 500, {{"Opening balance", 40}, {"5.00", 200}}), L(0, 480, {{"6.00", 45}})},
         5.0, {}, {}, {}},
        {"41 below is too far, and another page is never searched",
         {L(0, 500, {{"Opening balance", 40}}), L(0, 459, {{"6.00", 45}}),
          L(0, 40, {{"Closing balance", 40}}), L(1, 800, {{"7.00", 45}})},
         {}, {}, {}, {}},
        {"further than 40 across is not the label's",
         {L(0, 500, {{"Opening balance", 40}}), L(0, 490, {{"6.00", 81}, {"8.00", 79}})},
         8.0, {}, {}, {}},
        {"two labels then two amounts: both take the first",
         {L(0, 500, {{"Money in", 40}, {"Money out", 100}, {"100.00", 200}, {"50.00", 260}})},
         {}, {}, 100.0, 100.0},
        {"label, amount, label, amount",
         {L(0, 500, {{"Money in", 40}, {"100.00", 100}, {"Money out", 200}, {"50.00", 260}})},
         {}, {}, 100.0, 50.0},
        {"an amount inside the label cell is not taken",
         {L(0, 500, {{"Opening balance \xC2\xA3" "1,234.56", 40}})},
         {}, {}, {}, {}},
        {"balance on fills opening, then closing, then nothing",
         {L(0, 500, {{"Balance on 1 Jan", 40}, {"1.00", 200}}), L(0, 480, {{"Balance at 31 Jan", 40}, {"2.00", 200}}),
          L(0, 460, {{"Balance on 1 Feb", 40}, {"3.00", 200}})},
         1.0, 2.0, {}, {}},
        {"the first value wins",
         {L(0, 500, {{"Total paid in", 40}, {"1.00", 200}}), L(0, 480, {{"Total paid in", 40}, {"2.00", 200}})},
         {}, {}, 1.0, {}},
        {"a currency code before the amount below",
         {L(0, 500, {{"Closing balance", 40}}), L(0, 490, {{"GBP 12.00", 40}})},
         {}, 12.0, {}, {}},
        {"a whole number before an amount with pence is a count",
         {L(0, 500, {{"TOTAL DEBITS / JUMLAH DEBIT", 40}, {"86", 200}, {"925,845.24", 260}}),
          L(0, 480, {{"Total credits", 40}, {"4", 200}, {"3", 230}, {"1,130.50 CR", 260}})},
         {}, {}, 1130.5, 925845.24},
        {"a whole number alone, or before the next label, is the figure",
         {L(0, 500, {{"Money in", 40}, {"3", 100}, {"Money out", 200}, {"50.00", 260}}),
          L(0, 480, {{"Opening balance", 40}, {"1,200", 200}})},
         1200.0, {}, 3.0, 50.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Analysis a = build_rows(c.lines);
        EXPECT_EQ(a.opening, c.opening);
        EXPECT_EQ(a.closing, c.closing);
        EXPECT_EQ(a.total_in, c.total_in);
        EXPECT_EQ(a.total_out, c.total_out);
    }
}

// "Money in" in the header is itself a summary label, so the first row's 500.00, 2 right of it and
// 20 below, is read as total_in and then matches the rows' sum. "Money out" at 350 has no amount
// within 40 across on that row.
TEST(BuildRows, AMoneyInHeaderTakesTheFirstRowsAmountUnlessTotalsWereStated) {
    const Line header = L(0, 700, {{"Date", 40}, {"Description", 100}, {"Money out", 350}, {"Money in", 420}, {"Balance", 500}});
    const Line row = row_line(0, 680, "01/01/2024", "Salary", "", "500.00", "1,500.00");
    const Analysis plain = build_rows(Lines{header, row});
    EXPECT_EQ(plain.total_in, 500.0);
    EXPECT_FALSE(plain.total_out.has_value());  // no amount within 40 of Money out
    EXPECT_EQ(plain.checks.totals_in_match, true);

    // The stated "Total paid in" above the header is read first and keeps its 9.00, because the
    // first value found stays.
    const Analysis stated = build_rows(Lines{L(0, 750, {{"Total paid in", 40}, {"9.00", 200}}), header, row});
    EXPECT_EQ(stated.total_in, 9.0);
}

TEST(BuildRows, HostileInputsNeitherFailNorStop) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::string huge(500, '9');
    // The positions include NaN and both infinities, one line has a NaN y, one amount has 500
    // digits and one cell holds bytes that are not valid UTF-8. Beyond finishing, only two results
    // are checked: one row, and an opening of 5.00 read 10 below and 5 right of its label.
    Lines lines = {
        L(0, 700, {{"Date", 40}, {"Details", nan}, {"Paid out", 350}, {"Paid in", inf}, {"Balance", 500}}),
        L(0, 680, {{"01/01/2024", 40}, {huge + ".00", 352}, {huge, 502}, {"1.00", nan}}),
        L(0, nan, {{"02/01/2024", nan}, {"Money in", 40}, {"2.00", 502}}),
        L(0, 660, {{"Total paid in", nan}, {"Opening balance", 40}}),
        L(0, 650, {{"\xFF\xFE broken UTF-8 \xC3", 40}, {"5.00", 45}}),
        L(0, inf, {{"Closing balance", -inf}}),
    };
    const Analysis a = build_rows(lines);
    EXPECT_EQ(a.rows.size(), 1u);
    EXPECT_EQ(a.opening, 5.0);
    (void)describe_layout(*a.layout);
    (void)write_csv(a);
}

// Totals, counts, stated balances and footers that real statements print in
// and under their tables: none starts a row or adds to one. Transactions
// that look like them still do.
TEST(BuildRows, LinesThatAreNoTransactionsStartAndFillNoRow) {
    // The three rows chain 150.00 - 20.00 = 130.00 and 130.00 - 10.00 = 120.00, 13 apart in y.
    // Each case adds lines that must leave these rows unchanged.
    const Line salary = row_line(0, 680, "01/01/2024", "Salary", "", "50.00", "150.00");
    const Line shop = row_line(0, 667, "02/01/2024", "Shop", "20.00", "", "130.00");
    const Line fuel = row_line(0, 654, "03/01/2024", "Fuel", "10.00", "", "120.00");
    const std::string three_rows =
        "1 Jan 2024,,Salary,50.00,,150.00\n2 Jan 2024,,Shop,,20.00,130.00\n3 Jan 2024,,Fuel,,10.00,120.00\n";
    // A charge printed ".10" leaves the Fee row with no paid_out. Where a date and CLOSING BALANCE
    // share one cell, the cell gives neither a date nor details, and its 120.00 under Balance
    // makes an extra row dated 3 Jan. A dated CLOSING BALANCE row stays a row. The cases after
    // "What stays as read" keep equal repeated payments, a day's rows across pages, a merchant
    // named TOTAL and whole-number amounts, which print as 5000.00.
    const std::vector<RowsCase> cases = {
        {"the page's sums under its rows, at the details column",
         {header_on(0), salary, shop, fuel, L(0, 647, {{"TOTAL", 100}, {"30.00", 352}, {"50.00", 422}})},
         three_rows},
        {"the sums so far under page 2's rows",
         {header_on(0), salary, shop, header_on(1), row_line(1, 680, "03/01/2024", "Fuel", "10.00", "", "120.00"),
          L(1, 667, {{"(RM)", 100}, {"30.00", 352}, {"50.00", 422}})},
         three_rows},
        {"counts, then the sums, one of them nearer Balance",
         {header_on(0), salary, shop, fuel,
          L(0, 641, {{"2", 150}, {"1", 200}, {"30.00", 352}, {"50.00", 488}})},
         three_rows},
        {"a closing balance, then totals with a hold amount under Balance",
         {header_on(0), salary, shop, fuel, L(0, 641, {{"Closing balance", 100}, {"120.00", 502}}),
          L(0, 628, {{"Total withdrawals", 100}, {"30.00", 200}, {"Hold amount", 300}, {"0.00", 502}})},
         three_rows},
        {"a balance brought forward at the top of a page",
         {header_on(0), salary, shop, header_on(1), L(1, 685, {{"Balance brought forward", 100}, {"$130.00", 480}}),
          row_line(1, 672, "03/01/2024", "Fuel", "10.00", "", "120.00")},
         three_rows},
        {"counts under a dated carried-forward row",
         {header_on(0), salary, shop, row_line(0, 654, "02/01/2024", "C/F BALANCE", "", "", "130.00"),
          L(0, 641, {{"Total count", 100}, {"1", 352}, {"1", 422}})},
         "1 Jan 2024,,Salary,50.00,,150.00\n2 Jan 2024,,Shop,,20.00,130.00\n2 Jan 2024,,C/F BALANCE,,,130.00\n"},
        {"a footer's day under Balance, within the table's widest step",
         {header_on(0), row_line(0, 660, "01/01/2024", "Salary", "", "50.00", "150.00"), L(0, 647, {{"Shop", 100}}),
          L(0, 600, {{"Tell us within", 40}, {"14", 527}, {"days", 540}})},
         "1 Jan 2024,,Salary Shop,50.00,,150.00\n"},
        {"a summary box left of the dates: count and sum, then the closing balance",
         {header_on(0), salary, shop, fuel, L(0, 637, {{"TOTAL DEBIT", 26}, {"2", 250}, {"30.00", 352}}),
          L(0, 624, {{"TOTAL CREDIT", 26}, {"1", 250}, {"50.00", 422}}),
          L(0, 611, {{"CLOSING BALANCE", 26}, {"120.00", 502}})},
         three_rows},
        {"a summary box alone on the page after the last row",
         {header_on(0), salary, L(0, 671, {{"Ref 1", 100}}), row_line(0, 658, "02/01/2024", "Shop", "20.00", "", "130.00"),
          row_line(0, 645, "03/01/2024", "Fuel", "10.00", "", "120.00"), header_on(1),
          L(1, 690, {{"CLOSING BALANCE", 100}, {"120.00", 502}}),
          L(1, 680, {{"No of Withdrawal", 60}, {"Total Withdrawal", 350}}),
          L(1, 670, {{"No of Deposits", 200}, {"Total Deposits", 470}}),
          L(1, 660, {{"2", 60}, {"1", 200}, {"30.00", 350}, {"50.00", 470}}),
          L(1, 650, {{"*** End of Statement ***", 100}})},
         "1 Jan 2024,,Salary Ref 1,50.00,,150.00\n2 Jan 2024,,Shop,,20.00,130.00\n3 Jan 2024,,Fuel,,10.00,120.00\n"},
        {"a box of labelled figures under Paid out on a page of its own",
         {header_on(0), salary, shop, fuel, header_on(1), L(1, 670, {{"Total Withdrawal", 100}, {"30.00", 352}}),
          L(1, 657, {{"Total Deposit", 100}, {"50.00", 352}}), L(1, 644, {{"Average Balance", 100}, {"133.33", 352}}),
          L(1, 631, {{"Closing Balance", 100}, {"120.00", 352}})},
         three_rows},
        {"a line named TOTAL under a page's one transaction, then an average",
         {header_on(0), salary, shop, header_on(1), row_line(1, 680, "03/01/2024", "Fuel", "10.00", "", "120.00"),
          L(1, 667, {{"TOTAL", 26}, {"DEBIT", 100}, {"1", 250}, {"10.00", 352}}),
          L(1, 654, {{"MONTHLY AVERAGE", 100}, {"19.81", 502}})},
         three_rows},
        {"a line named Jumlah Kredit one of whose figures misses a charge printed .10",
         {header_on(0), salary, shop, row_line(0, 654, "03/01/2024", "Fee", ".10", "", "129.90"),
          L(0, 641, {{"Jumlah Kredit", 100}, {"20.10", 352}, {"50.00", 422}})},
         "1 Jan 2024,,Salary,50.00,,150.00\n2 Jan 2024,,Shop,,20.00,130.00\n3 Jan 2024,,Fee,,,129.90\n"},
        {"a closing line whose date and label are one cell, then the summary under it",
         {header_on(0), salary, shop, fuel, L(0, 641, {{"31 Jan 2024 CLOSING BALANCE", 40}, {"120.00", 502}}),
          L(0, 615, {{"Opening balance", 160}, {"-", 220}, {"Total debits", 240}, {"+", 300}, {"Total credits", 320},
                     {"=", 400}, {"Closing balance", 470}}),
          L(0, 596, {{"100.00", 174}, {"CR", 216}, {"30.00", 282}, {"50.00", 380}, {"120.00", 490}, {"CR", 525}})},
         three_rows + "3 Jan 2024,,,,,120.00\n"},
        {"a dated closing balance row, then the summary under it",
         {header_on(0), salary, shop, fuel, row_line(0, 641, "31/01/2024", "CLOSING BALANCE", "", "", "120.00"),
          L(0, 615, {{"Opening balance", 160}, {"Total debits", 240}, {"Total credits", 320}, {"Closing balance", 470}}),
          L(0, 596, {{"100.00", 174}, {"30.00", 282}, {"50.00", 380}, {"120.00", 490}})},
         three_rows + "31 Jan 2024,,CLOSING BALANCE,,,120.00\n"},
        // What stays as read.
        {"two equal payments under one balance, the page's only day",
         {header_on(0), row_line(0, 680, "01/01/2024", "Tesco", "50.00", "", ""),
          row_line(0, 667, "", "Tesco", "50.00", "", ""), row_line(0, 654, "", "Boots", "20.00", "", "880.00"),
          L(0, 641, {{"Total", 100}, {"120.00", 352}})},
         "1 Jan 2024,,Tesco,,50.00,\n1 Jan 2024,,Tesco,,50.00,\n1 Jan 2024,,Boots,,20.00,880.00\n"},
        {"a payment repeated under the page's one dated row",
         {header_on(0), salary, header_on(1), row_line(1, 680, "02/01/2024", "Tesco", "50.00", "", ""),
          row_line(1, 667, "", "Tesco", "50.00", "", ""), row_line(1, 654, "", "Boots", "20.00", "", "30.00")},
         "1 Jan 2024,,Salary,50.00,,150.00\n2 Jan 2024,,Tesco,,50.00,\n2 Jan 2024,,Tesco,,50.00,\n"
         "2 Jan 2024,,Boots,,20.00,30.00\n"},
        {"a balance brought forward over a last page of the day's payments",
         {header_on(0), salary, header_on(1), L(1, 685, {{"Balance brought forward", 100}, {"150.00", 502}}),
          row_line(1, 672, "", "Boots", "26.40", "", "123.60"), row_line(1, 659, "", "Shell", "25.00", "", "98.60")},
         "1 Jan 2024,,Salary,50.00,,150.00\n1 Jan 2024,,Boots,,26.40,123.60\n1 Jan 2024,,Shell,,25.00,98.60\n"},
        {"a day's payments going on over a page of their own, one equal to two before it",
         {header_on(0), salary, row_line(0, 667, "02/01/2024", "Tesco", "30.00", "", ""), header_on(1),
          row_line(1, 680, "", "Boots", "12.50", "", ""), row_line(1, 668, "", "Shell", "7.50", "", ""),
          row_line(1, 656, "", "Argos", "20.00", "", ""), row_line(1, 644, "", "Cafe", "4.00", "", "76.00")},
         "1 Jan 2024,,Salary,50.00,,150.00\n2 Jan 2024,,Tesco,,30.00,\n2 Jan 2024,,Boots,,12.50,\n"
         "2 Jan 2024,,Shell,,7.50,\n2 Jan 2024,,Argos,,20.00,\n2 Jan 2024,,Cafe,,4.00,76.00\n"},
        {"totals brought forward, or a balance as at a date, over such a page",
         {header_on(0), salary, shop, row_line(0, 654, "03/01/2024", "Fuel", "10.00", "", ""), header_on(1),
          L(1, 685, {{"Total brought forward", 40}, {"30.00", 352}, {"50.00", 422}}),
          row_line(1, 672, "", "Boots", "6.40", "", ""), header_on(2),
          L(2, 685, {{"Balance as at 03/01/2024", 100}, {"113.60", 502}}),
          row_line(2, 672, "", "Shell", "5.00", "", "108.60")},
         "1 Jan 2024,,Salary,50.00,,150.00\n2 Jan 2024,,Shop,,20.00,130.00\n3 Jan 2024,,Fuel,,10.00,\n"
         "3 Jan 2024,,Boots,,6.40,\n3 Jan 2024,,Shell,,5.00,108.60\n"},
        {"a merchant named TOTAL, and a TOTAL at the date column mid-day",
         {header_on(0), row_line(0, 680, "01/01/2024", "SHELL", "40.00", "", ""),
          L(0, 668, {{"TOTAL", 100}, {"LYON FR", 200}, {"40.00", 352}}), row_line(0, 656, "", "CARREFOUR", "12.00", "", "908.00"),
          header_on(1), row_line(1, 683, "02/01/2024", "Tesco", "30.00", "", ""), L(1, 670, {{"TOTAL", 40}, {"30.00", 352}}),
          row_line(1, 657, "", "Boots", "26.40", "", ""), row_line(1, 644, "", "Shell", "25.00", "", "826.60")},
         "1 Jan 2024,,SHELL,,40.00,\n1 Jan 2024,,TOTAL LYON FR,,40.00,\n1 Jan 2024,,CARREFOUR,,12.00,908.00\n"
         "2 Jan 2024,,Tesco,,30.00,\n2 Jan 2024,,Boots,,26.40,\n2 Jan 2024,,Shell,,25.00,826.60\n"},
        {"card payments whose details open with their day and a shop named like a label",
         {header_on(0), row_line(0, 680, "02/01/2024", "30DEC TESCO", "12.00", "", ""),
          row_line(0, 668, "", "31 Dec NEW BALANCE LONDON", "80.00", "", ""),
          row_line(0, 656, "", "31DEC BOOTS", "5.00", "", "903.00")},
         "2 Jan 2024,,30DEC TESCO,,12.00,\n2 Jan 2024,,31 Dec NEW BALANCE LONDON,,80.00,\n"
         "2 Jan 2024,,31DEC BOOTS,,5.00,903.00\n"},
        {"a payment equal to the two before it, above a dated row",
         {header_on(0), row_line(0, 680, "01/01/2024", "Tesco", "25.00", "", ""),
          row_line(0, 667, "", "Tesco", "25.00", "", ""), row_line(0, 654, "", "Argos", "50.00", "", ""),
          row_line(0, 641, "02/01/2024", "Shop", "1.00", "", "899.00")},
         "1 Jan 2024,,Tesco,,25.00,\n1 Jan 2024,,Tesco,,25.00,\n1 Jan 2024,,Argos,,50.00,\n"
         "2 Jan 2024,,Shop,,1.00,899.00\n"},
        {"whole amounts throughout are money; their sums are still the totals",
         {header_on(0), row_line(0, 680, "01/01/2024", "Pay", "", "5000", "15000"),
          row_line(0, 667, "02/01/2024", "Rent", "1,200", "", "13800"), row_line(0, 654, "", "Fee", "300", "", "13500"),
          L(0, 641, {{"Total", 100}, {"1,500", 352}, {"5,000", 422}})},
         "1 Jan 2024,,Pay,5000.00,,15000.00\n2 Jan 2024,,Rent,,1200.00,13800.00\n2 Jan 2024,,Fee,,300.00,13500.00\n"},
        {"a dated brought-forward row",
         {header_on(0), row_line(0, 680, "01/01/2024", "Balance brought forward", "", "", "100.00"),
          row_line(0, 667, "02/01/2024", "Shop", "10.00", "", "90.00")},
         "1 Jan 2024,,Balance brought forward,,,100.00\n2 Jan 2024,,Shop,,10.00,90.00\n"},
        {"a reference under Paid out is no amount where amounts carry pence",
         {header_on(0), L(0, 680, {{"01/01/2024", 40}, {"Cheque", 100}, {"0117", 338}, {"25.00", 352}, {"75.00", 502}}),
          row_line(0, 667, "02/01/2024", "Shop", "10.00", "", "65.00")},
         "1 Jan 2024,,Cheque,,25.00,75.00\n2 Jan 2024,,Shop,,10.00,65.00\n"},
    };
    // Every case is compared as a whole CSV, header line included.
    expect_rows(cases);
}

// A row's wrapped lines lie no further apart than the rows' own line pitch,
// the widest gap inside a row of two lines or more that another row
// followed on the page; a footer under the page's last row lies further.
TEST(BuildRows, FootersAreToldByTheRowsOwnPitch) {
    const Line salary = row_line(0, 680, "01/01/2024", "Salary", "", "50.00", "150.00");
    const Line acme = L(0, 671, {{"Acme Ltd", 100}});
    const Line shop = row_line(0, 658, "02/01/2024", "Shop", "20.00", "", "130.00");
    const std::string two_rows = "1 Jan 2024,,Salary Acme Ltd,50.00,,150.00\n2 Jan 2024,,Shop Leeds,,20.00,130.00\n";
    // With no wrapped row followed by another, Leeds 18 under Shop still joins Shop. Blocks of
    // three lines at pitch 9 leave out "Page 1 of 2" 18 below. Amounts 6 under their details, a
    // mark 3 above a row, and figures 2 under their details set no pitch, so Leeds 10 below such
    // figures joins Shop.
    const std::vector<RowsCase> cases = {
        {"a footer 1.4 pitches under the last row, at the details' x",
         {header_on(0), salary, acme, shop, L(0, 649, {{"Leeds", 100}}), L(0, 636, {{"Continued overleaf", 100}}),
          L(0, 627, {{"Call us on 0800 123 456", 100}})},
         two_rows},
        {"a wrapped line at the pitch, and details carried over to the next page",
         {header_on(0), salary, acme, shop, L(0, 649, {{"Leeds", 100}}), header_on(1), L(1, 680, {{"Headingley", 100}}),
          row_line(1, 667, "03/01/2024", "Fuel", "10.00", "", "120.00"), L(1, 658, {{"Shell", 100}}),
          row_line(1, 645, "04/01/2024", "Cafe", "2.00", "", "118.00")},
         "1 Jan 2024,,Salary Acme Ltd,50.00,,150.00\n2 Jan 2024,,Shop Leeds Headingley,,20.00,130.00\n"
         "3 Jan 2024,,Fuel Shell,,10.00,120.00\n4 Jan 2024,,Cafe,,2.00,118.00\n"},
        {"rows printed as blocks of three lines, wider apart than their lines",
         {header_on(0), row_line(0, 680, "01/01/2024", "Tesco", "12.00", "", ""), L(0, 671, {{"Card 1234", 100}}),
          L(0, 662, {{"Leeds", 100}}), row_line(0, 648, "", "Boots", "5.00", "", "983.00"),
          L(0, 639, {{"Card 1234", 100}}), L(0, 630, {{"York", 100}}), L(0, 612, {{"Page 1 of 2", 100}})},
         "1 Jan 2024,,Tesco Card 1234 Leeds,,12.00,\n1 Jan 2024,,Boots Card 1234 York,,5.00,983.00\n"},
        {"without a row of two lines that another followed, the table's reach holds",
         {header_on(0), row_line(0, 680, "01/01/2024", "Salary", "", "50.00", "150.00"), shop,
          L(0, 640, {{"Leeds", 100}})},
         "1 Jan 2024,,Salary,50.00,,150.00\n2 Jan 2024,,Shop Leeds,,20.00,130.00\n"},
        {"amounts set between a row's lines, and a raised footnote mark, set no pitch",
         {header_on(0), L(0, 680, {{"01/01/2024", 40}, {"Card payment to", 100}}), L(0, 674, {{"12.00", 352}, {"988.00", 502}}),
          L(0, 668, {{"TESCO STORES", 100}}), row_line(0, 656, "02/01/2024", "Overdraft fee", "5.00", "", "983.00"),
          L(0, 659, {{"1", 170}}), L(0, 632, {{"03/01/2024", 40}, {"Transfer to", 100}}),
          L(0, 620, {{"J SMITH", 100}, {"100.00", 352}, {"883.00", 502}}), L(0, 608, {{"REF RENT", 100}}),
          row_line(0, 590, "04/01/2024", "Shop", "8.00", "", "875.00")},
         "1 Jan 2024,,Card payment to TESCO STORES,,12.00,988.00\n2 Jan 2024,,Overdraft fee,,5.00,983.00\n"
         "3 Jan 2024,,Transfer to J SMITH REF RENT,,100.00,883.00\n4 Jan 2024,,Shop,,8.00,875.00\n"},
        {"a row among the page's dated rows set wider than the first",
         {header_on(0), row_line(0, 680, "01/01/2024", "Card payment TESCO", "12.00", "", "988.00"),
          L(0, 672, {{"Card 1234", 100}}), row_line(0, 660, "02/01/2024", "Faster payment to", "100.00", "", "888.00"),
          L(0, 648, {{"J Smith and Partners", 100}}), row_line(0, 632, "03/01/2024", "Shop", "8.00", "", "880.00")},
         "1 Jan 2024,,Card payment TESCO Card 1234,,12.00,988.00\n"
         "2 Jan 2024,,Faster payment to J Smith and Partners,,100.00,888.00\n3 Jan 2024,,Shop,,8.00,880.00\n"},
        {"figures set 2 under their details set no pitch",
         {header_on(0), L(0, 680, {{"01/01/2024", 40}, {"Salary", 100}}), L(0, 678, {{"50.00", 422}, {"150.00", 502}}),
          L(0, 665, {{"02/01/2024", 40}, {"Shop", 100}}), L(0, 663, {{"20.00", 352}, {"130.00", 502}}),
          L(0, 653, {{"Leeds", 100}})},
         "1 Jan 2024,,Salary,50.00,,150.00\n2 Jan 2024,,Shop Leeds,,20.00,130.00\n"},
    };
    expect_rows(cases);
}

// ---- Statements from real producers ----
//
// tests/fixtures/statements holds the characters of statement PDFs from real
// producers as read by an independent reader (pdfminer, through
// tools/pdf-items): page, x, y, size, advance and hex UTF-8 text per line,
// gzipped, beside the CSV each statement must give.

namespace real {

// Reads the whole gzip file into memory in 64 KiB chunks. A file that cannot be opened gives an
// empty string. The loop stops at the first read that returns zero or less, so a damaged stream
// yields what was read before it.
std::string read_gz(const std::string& path) {
    std::string out;
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) return out;
    char buffer[1 << 16];
    int n = 0;
    while ((n = gzread(file, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    gzclose(file);
    return out;
}

// Binary mode keeps the expected CSV's bytes as they are stored, so line endings are compared
// exactly with write_csv's output.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each record holds page, x, y, size, advance and a hex string. Each two hex digits make one byte,
// and the i + 1 bound drops an odd trailing digit. When with_advances is false, every advance is
// stored as 0.
Lines statement_lines(const std::string& name, bool with_advances) {
    const std::string text = read_gz(std::string(BRINVEL_FIXTURES) + "/statements/" + name + ".items.gz");
    std::vector<std::vector<TextItem>> pages;
    std::istringstream in(text);
    std::string record;
    while (std::getline(in, record)) {
        std::istringstream fields(record);
        std::size_t page = 0;
        double x = 0, y = 0, size = 0, advance = 0;
        std::string hex;
        fields >> page >> x >> y >> size >> advance >> hex;
        std::string item_text;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
            item_text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        }
        // Growing to page + 1 lets records arrive in any page order; a page number with no records
        // leaves an empty page.
        if (page >= pages.size()) pages.resize(page + 1);
        pages[page].push_back(TextItem{item_text, x, y, size, with_advances ? advance : 0.0});
    }
    Lines lines;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        // build_lines runs once per page with that page's index, and the pages' lines are then
        // joined in page order.
        const Lines page_lines = build_lines(pages[p], p);
        lines.insert(lines.end(), page_lines.begin(), page_lines.end());
    }
    return lines;
}

// An absent figure prints as "-", others through format_amount, so expectations are strings such
// as "1214.04".
std::string stated(const std::optional<double>& value) { return value ? format_amount(*value) : "-"; }

}  // namespace real

TEST(RealStatements, GiveTheirCsvGradeOrderAndStatedFigures) {
    struct Case {
        std::string name;
        Confidence grade;
        std::optional<RowOrder> order;  // absent: no table found
        std::string opening, closing, total_in, total_out;
    };
    using C = Confidence;
    using O = RowOrder;
    // "-" means the figure was not found. An absent order means build_rows found no table, even
    // where balances were stated.
    const std::vector<Case> cases = {
        {"s01_R1_reportlab-std", C::Reconciled, O::OldestFirst, "1214.04", "2070.18", "1807.45", "951.31"},
        {"s02_R2_reportlab-ttf", C::Reconciled, O::NewestFirst, "1174.73", "2454.02", "3176.64", "1897.35"},
        {"s03_R3_cairo", C::Reconciled, O::OldestFirst, "1047.35", "1571.44", "2763.25", "2239.16"},
        {"s04_C1_lo-html", C::ChainOnly, O::OldestFirst, "-", "-", "-", "-"},
        {"s05_T1_chromium-abs", C::TotalsAndDates, O::OldestFirst, "-", "-", "2010.97", "1614.21"},
        {"s06_D1_chromium-table", C::DatesOnly, O::OldestFirst, "-", "-", "-", "-"},
        {"s07_R1_pdflatex-8r", C::Reconciled, O::OldestFirst, "2150.09", "6086.34", "4661.75", "725.50"},
        {"s08_R2_lo-fodt", C::Reconciled, O::NewestFirst, "631.88", "2385.55", "2674.99", "921.32"},
        {"s09_R4_reportlab-std", C::Reconciled, O::OldestFirst, "1773.02", "558.81", "4441.85", "5656.06"},
        {"s11_C2_pdflatex-t1", C::ChainOnly, O::NewestFirst, "860.66", "2461.84", "-", "-"},
        {"s12_U1_reportlab-ttf", C::Unverified, O::NewestFirst, "-", "-", "-", "-"},
        {"s13_R6_chromium-abs", C::Reconciled, O::Unknown, "1852.27", "1844.91", "0.00", "7.36"},
        {"s18_NT_reportlab-std", C::Unverified, std::nullopt, "1240.12", "2541.42", "-", "-"},
        {"s20_R4_chromium-table", C::Reconciled, O::OldestFirst, "1219.07", "650.70", "4367.83", "4936.20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Lines lines = real::statement_lines(c.name, true);
        // A missing recorded file gives no lines and stops here, rather than failing later on a
        // CSV mismatch.
        ASSERT_FALSE(lines.empty());
        const Analysis a = build_rows(lines);
        EXPECT_EQ(write_csv(a), real::read_file(std::string(BRINVEL_FIXTURES) + "/statements/" + c.name +
                                                ".expected.csv"));
        EXPECT_EQ(confidence_of(a.checks), c.grade) << confidence_name(confidence_of(a.checks));
        // Checked before the dereference at 886; ASSERT ends the test on a mismatch, so layout is
        // never read when it is absent.
        ASSERT_EQ(a.layout.has_value(), c.order.has_value());
        if (c.order) {
            EXPECT_EQ(a.layout->order, *c.order);
        }
        EXPECT_EQ(real::stated(a.opening), c.opening);
        EXPECT_EQ(real::stated(a.closing), c.closing);
        EXPECT_EQ(real::stated(a.total_in), c.total_in);
        EXPECT_EQ(real::stated(a.total_out), c.total_out);
    }
}

TEST(RealStatements, HalfEmWidthsAloneBreakWordsAtWideLetters) {
    // Helvetica's M and W are wider than 0.75 em: without glyph advances the
    // headings "Money in" and "Amount" fall apart and the rows are lost.
    const Analysis with = build_rows(real::statement_lines("s02_R2_reportlab-ttf", true));
    // Zeroing every advance leaves build_lines only the items' sizes to judge the gaps between
    // words.
    const Analysis without = build_rows(real::statement_lines("s02_R2_reportlab-ttf", false));
    // With advances the statement gives 20 rows; without them, only a different CSV is required,
    // not a particular row count.
    EXPECT_EQ(with.rows.size(), 20u);
    EXPECT_NE(write_csv(without), write_csv(with));
}

}  // namespace
}  // namespace brinvel
