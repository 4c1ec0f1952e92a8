#include "rows.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <utility>

#include "amounts.h"
#include "checks.h"
#include "columns.h"
#include "summary.h"
#include "unicode.h"

namespace brinvel {
namespace {

// A cell within this of a column's x is aligned with it.
constexpr double kColumnAlignment = 6.0;
// Lines this little below a page's header entry still count as the header.
constexpr double kBelowHeader = 0.5;
constexpr std::size_t kMaxDateCells = 3;
// A gap this many times the table's widest step so far (see took)
// separates the table from the text under it.
constexpr double kGapFactor = 1.5;
// A wrapped line of a row lies no further under the line above it than the
// rows' own line pitch; a footer or a notice under the last row lies
// further, by more than this factor.
constexpr double kPitchFactor = 1.3;
// Lines of words closer than this are one line's text on shifted
// baselines (a word set a little lower), not a line wrapped under another:
// their gap sets no pitch.
constexpr double kMinWrapGap = 4.0;

// Paid in and paid out added up over rows, with how many rows hold each.
struct MoneySums {
    double in = 0.0;
    double out = 0.0;
    std::size_t in_rows = 0;
    std::size_t out_rows = 0;

    void add(const StatementRow& row) {
        if (row.paid_in) {
            in += *row.paid_in;
            ++in_rows;
        }
        if (row.paid_out) {
            out += *row.paid_out;
            ++out_rows;
        }
    }
};

// The sums of the rows read so far and of those started on the current
// page. Only the last row can still change, so every other row is added
// once, whatever the number of lines that ask.
class RunningSums {
public:
    void new_page(std::size_t first_row) {
        page_first_ = first_row;
        page_ = MoneySums{};
    }

    // {on the page, so far}
    std::pair<MoneySums, MoneySums> of(std::span<const StatementRow> rows) {
        if (rows.empty()) return {};
        for (; counted_ + 1 < rows.size(); ++counted_) {
            so_far_.add(rows[counted_]);
            if (counted_ >= page_first_) page_.add(rows[counted_]);
        }
        MoneySums page = page_;
        MoneySums so_far = so_far_;
        so_far.add(rows.back());
        if (rows.size() - 1 >= page_first_) page.add(rows.back());
        return {page, so_far};
    }

private:
    std::size_t page_first_ = 0;
    std::size_t counted_ = 0;
    MoneySums page_;
    MoneySums so_far_;
};

// How many rows the widest of the sums equal to `figure` adds up; nothing
// when no sum is equal to it.
std::optional<std::size_t> rows_summed(double figure, std::initializer_list<std::pair<double, std::size_t>> sums) {
    std::optional<std::size_t> most;
    for (const auto& [sum, rows] : sums) {
        if (within_money_tolerance(std::fabs(figure) - std::fabs(sum)) && !(most && *most >= rows)) most = rows;
    }
    return most;
}

// A line as the row pass reads it.
struct LineRead {
    const Line& line;
    std::span<const Cell> cells;
    std::optional<ParsedDate> date;  // the date the line opens with, if any
    std::size_t date_cells = 0;      // the cells that hold that date
    bool at_date_column = false;     // the first cell stands at the date column
};

// What the row pass knows of the page it reads; each page starts afresh.
struct PageState {
    std::uint64_t page = 0;
    std::optional<double> header_y;  // the page's header line; a page without one gives no rows
    bool ended = false;              // the table has ended on this page
    bool has_rows = false;           // a row has started on this page
    // Lines may still add to the last row: details carried over from the
    // last page do, what follows a total does not.
    bool continuing = true;
    // After the statement's own figures no undated line starts a row
    // either, until a dated row starts.
    bool own_figures = false;
    double last_y = 0.0;     // the last line the table took on this page; the header at first
    double row_start = 0.0;  // where the page's last row started
    double row_top = 0.0;    // where the last row's step is measured from: the row start above it, or the header
    // The rows' own line pitch: the widest gap between two lines of words
    // of one row that another row followed on this page; 0 until such a row
    // of two lines or more. Lines of figures alone are left out: amounts
    // set between a row's lines of details, a raised footnote mark.
    double pitch = 0.0;
    double row_gap = 0.0;      // the widest such gap of the page's last row so far
    double row_words_y = 0.0;  // the last line of words that row took
};

class RowBuilder {
public:
    RowBuilder(std::span<const Line> lines, const Layout& layout, Analysis& analysis)
        : lines_(lines),
          layout_(layout),
          analysis_(analysis),
          amount_columns_(amount_columns(layout.columns)),
          columns_(amount_columns_) {
        for (const Column& column : layout.columns) {
            if (column.kind == ColumnKind::Date && !has_date_) {
                has_date_ = true;
                date_x_ = column.x;
            } else if (column.kind == ColumnKind::Kind && !has_kind_) {
                has_kind_ = true;
                kind_x_ = column.x;
            } else if (column.kind == ColumnKind::Details && !has_details_) {
                has_details_ = true;
                details_x_ = column.x;
            }
        }
        for (const AmountColumn& column : amount_columns_) {
            if (column.x - kColumnAlignment < amounts_left_) amounts_left_ = column.x - kColumnAlignment;
        }
        if (!has_details_) details_x_ = (has_kind_ ? kind_x_ : date_x_) + 1.0;
        kind_left_ = kind_x_ - kColumnAlignment;
        details_left_ = details_x_ - kColumnAlignment;
        find_page_headers();
        survey_rows();
    }

    bool active() const { return has_date_; }

    // Each line of the page's table goes to the first of the rules that takes it.
    void row_pass(const Line& line) {
        if (!page_ || line.page != page_->page) {
            page_ = page_state(line.page);
            sums_.new_page(analysis_.rows.size());
        }
        const PageState& page = *page_;
        if (!page.header_y || page.ended || line.cells.empty()) return;
        if (line.y >= *page.header_y - kBelowHeader) return;
        const LineRead read = read_line(line);
        for (const Rule rule : kRules) {
            if ((this->*rule)(read)) break;
        }
        // A closing line with its date keeps the row it gives, a balance
        // that links the chain; the lines under it are the statement's
        // summary.
        if (const auto stated = dated_label(read)) after_own_figures(heads_rows(*stated));
    }

private:
    using Rule = bool (RowBuilder::*)(const LineRead&);

    // A dated line starts a row where its date stands at the date column;
    // so does one printed left of it that the date column is nearer than
    // any other, as right-aligned dates under a centred heading stand,
    // unless it lies as far under the table as a footer.
    bool start_row(const LineRead& read) {
        if (!read.date) return false;
        if (!read.at_date_column && !(right_aligned_date(read.cells[0].x) && within_reach(read.line))) return false;
        open_row(read, read.date->text, read.date_cells);
        return true;
    }

    // An undated line that is the statement's own figures, not a
    // transaction's: a stated balance or total, or the table's totals under
    // its rows (on a page without rows of its own, the totals so far).
    // Nothing after it adds to the last row until a dated row starts (see
    // after_own_figures).
    bool refuse_own_figures(const LineRead& read) {
        if (read.date || analysis_.rows.empty()) return false;
        const auto stated = stated_figure(read.cells);
        if (!stated && !is_table_totals(read)) return false;
        after_own_figures((stated && heads_rows(*stated)) || brings_forward(read.cells));
        return true;
    }

    // An undated line that carries a transaction of its own under the last
    // row's date: a figure under the Balance column once the last row has
    // its balance, or, right of the date column, a money amount under a
    // paid-in, paid-out or signed amount column once the last row holds one
    // (several payments printed under one date and one balance). Such a
    // line right of the date column starts its row after a subtotal too.
    bool start_same_date_row(const LineRead& read) {
        if (read.date || analysis_.rows.empty() || !within_reach(read.line)) return false;
        if ((read.at_date_column && !page_->continuing) || page_->own_figures) return false;
        const StatementRow& last = analysis_.rows.back();
        const bool own_balance = last.balance && has_balance_figure(read.cells);
        const bool own_payment = !read.at_date_column && holds_money(last) && has_payment_figure(read.cells);
        if (!own_balance && !own_payment) return false;
        std::string date = last.date;
        open_row(read, std::move(date), 0);
        return true;
    }

    // An undated line at the date column is no transaction's unless its
    // first cell is a heading word (that continues the last row). Figures
    // there are a total or a balance brought or carried forward: they fill
    // nothing, and nothing after them adds to the last row, unless that row
    // has no amount yet (its second line, starting with a time, holds
    // them). Text there is a remark under the table, which ends it; before
    // the page's first row it is the rest of a heading printed in two lines
    // and is passed over.
    bool end_table(const LineRead& read) {
        if (read.date || !read.at_date_column || analysis_.rows.empty()) return false;
        PageState& page = *page_;
        const bool figures = std::any_of(read.cells.begin(), read.cells.end(),
                                         [](const Cell& c) { return parse_amount(c.text).has_value(); });
        if (figures) {
            if (may_continue(read.line) && !holds_money(analysis_.rows.back())) return false;
            // A subtotal still belongs to the table: the day's payments after it are measured from it.
            if (within_reach(read.line)) page.last_y = read.line.y;
            if (page.has_rows) page.continuing = false;
            return true;
        }
        if (classify_header(read.cells[0].text)) return false;
        if (page.has_rows) page.ended = true;
        return true;
    }

    // Any other line within the table's reach adds to the last row: wrapped
    // details, a reference, a heading word at the date column, a date
    // printed in the details (not used), details carried over to a new page.
    // An undated line of words further under the row than its wrapped
    // lines would lie is a footer or a notice: the row takes no more lines
    // on the page. Only the row ends there; payments that follow are read
    // by their own rules.
    bool continue_last_row(const LineRead& read) {
        if (analysis_.rows.empty() || !may_continue(read.line)) return false;
        PageState& page = *page_;
        if (holds_words(read.cells)) {
            if (!read.date && beyond_pitch(read.line)) {
                page.continuing = false;
                return true;
            }
            const double gap = page.row_words_y - read.line.y;
            if (gap >= kMinWrapGap && gap > page.row_gap) page.row_gap = gap;
            page.row_words_y = read.line.y;
        }
        fill(analysis_.rows.back(), read.cells, read.date_cells);
        took(read.line);
        return true;
    }

    // The rules in the order they are tried: a dated row first; then the
    // statement's own figures, refused before an undated line may start a
    // row or add to one.
    static constexpr std::array<Rule, 5> kRules{&RowBuilder::start_row, &RowBuilder::refuse_own_figures,
                                                &RowBuilder::start_same_date_row, &RowBuilder::end_table,
                                                &RowBuilder::continue_last_row};

    PageState page_state(std::uint64_t number) const {
        PageState page;
        page.page = number;
        if (const auto entry = header_y_by_page_.find(number); entry != header_y_by_page_.end()) {
            page.header_y = entry->second;
            page.last_y = entry->second;
            page.row_top = entry->second;
        }
        return page;
    }

    LineRead read_line(const Line& line) const {
        LineRead read{line, std::span<const Cell>(line.cells), std::nullopt, 0, false};
        read.at_date_column = std::fabs(read.cells[0].x - date_x_) < kColumnAlignment;
        // Dates ignore white space, so it does not matter where the join puts it.
        std::string joined;
        for (std::size_t w = std::min(kMaxDateCells, read.cells.size()); w >= 1; --w) {
            join_cells(read.cells.first(w), joined);
            if (auto date = parse_date(joined)) {
                read.date = std::move(date);
                read.date_cells = w;
                break;
            }
        }
        return read;
    }

    void open_row(const LineRead& read, std::string date, std::size_t date_cells) {
        analysis_.rows.push_back(StatementRow{std::move(date), {}, {}, {}, {}, {}});
        fill(analysis_.rows.back(), read.cells, date_cells);
        PageState& page = *page_;
        // The row above has been followed: its lines now tell the pitch.
        if (page.row_gap > page.pitch) page.pitch = page.row_gap;
        page.row_gap = 0.0;
        page.row_words_y = read.line.y;
        page.row_top = page.has_rows ? page.row_start : *page.header_y;
        page.row_start = read.line.y;
        page.has_rows = true;
        page.continuing = true;
        page.own_figures = false;
        took(read.line);
    }

    // Notes a line the last row took. The table's step is measured from the
    // start of the row above (the header for a page's first row) to a row's
    // lowest line, so rows printed as blocks of lines with wider gaps
    // between the blocks widen it as much as those gaps.
    void took(const Line& line) {
        PageState& page = *page_;
        const double step = page.row_top - line.y;
        if (step > widest_step_) widest_step_ = step;
        page.last_y = line.y;
    }

    // Whether a line lies within the table's reach: a footer, a message or
    // a summary under the table lies further below the last line the table
    // took on the page (its header, before the page's first row) than one
    // and a half times the table's widest step so far.
    bool within_reach(const Line& line) const {
        if (analysis_.rows.empty()) return true;
        return !(line.y < page_->last_y - kGapFactor * widest_step_);
    }

    bool may_continue(const Line& line) const { return page_->continuing && within_reach(line); }

    // Whether a line under the page's dated rows, where page furniture
    // stands, lies further under the last line of words of the page's last
    // row than a wrapped line of it would: more than kPitchFactor times the
    // rows' own pitch, where the page has told it. Details carried over to
    // a new page are not measured, as their row started on the page before;
    // nor are lines among the page's dated rows, whose rows may set their
    // lines wider apart than other rows do.
    bool beyond_pitch(const Line& line) const {
        const PageState& page = *page_;
        return page.has_rows && page.pitch > 0.0 && after_page_rows(line) &&
               page.row_words_y - line.y > kPitchFactor * page.pitch;
    }

    // Whether a line holds words: a cell that is no figure and no DR or CR
    // mark, of more than one character (a raised footnote mark is none).
    static bool holds_words(std::span<const Cell> cells) {
        return std::any_of(cells.begin(), cells.end(), [](const Cell& cell) {
            return !looks_like_amount(cell.text) && !is_sign_mark(cell.text) && code_point_count(cell.text) > 1;
        });
    }

    // Figures that head the rows after them: a balance brought forward, or a
    // balance on a date, which may be the period's first as well as its last.
    static bool heads_rows(SummaryKind stated) { return stated == SummaryKind::Opening || stated == SummaryKind::BalanceOn; }

    // The figure that a closing line states with its date, an amount after
    // it: its date and label in one run of text at the date column ("31 Aug
    // 2010 CLOSING BALANCE"), or, on the page's last dated row, a closing
    // balance labelled in the cell after its date.
    std::optional<SummaryKind> dated_label(const LineRead& read) const {
        const std::span<const Cell> cells = read.cells;
        std::optional<SummaryKind> stated;
        std::size_t label = 0;
        if (read.date) {
            const auto last = last_row_y_by_page_.find(read.line.page);
            if (last == last_row_y_by_page_.end() || !(read.line.y == last->second)) return std::nullopt;
            if (read.date_cells >= cells.size() || summary_kind(cells[read.date_cells].text) != SummaryKind::Closing)
                return std::nullopt;
            stated = SummaryKind::Closing;
            label = read.date_cells;
        } else {
            if (!after_page_rows(read.line)) return std::nullopt;
            if (!read.at_date_column && !right_aligned_date(cells[0].x)) return std::nullopt;
            stated = summary_kind_after_date(cells[0].text);
            if (!stated) return std::nullopt;
        }
        for (std::size_t k = label + 1; k < cells.size(); ++k) {
            if (amount_with_mark(cells, k)) return stated;
        }
        return std::nullopt;
    }

    // After the statement's own figures nothing joins the last row, and no
    // undated line starts a row until a dated row starts. Above a page's
    // first row this waits for that row, as details carried over from the
    // page before may still follow; so it does on a page without dated rows
    // of its own when the figures head the rows after them (`heads_rows`),
    // as a day's payments may go on there undated. Other figures on such a
    // page end its rows.
    void after_own_figures(bool heads_rows) {
        PageState& page = *page_;
        const bool rows_to_come = has_dated_rows(page.page) || heads_rows;
        if (!page.has_rows && rows_to_come) return;
        page.continuing = false;
        page.own_figures = true;
    }

    // A date printed left of the date column that the date column is nearer
    // than any other.
    bool right_aligned_date(double x) const {
        if (!(x < date_x_)) return false;
        const double distance = date_x_ - x;
        return std::none_of(layout_.columns.begin(), layout_.columns.end(), [&](const Column& column) {
            return column.kind != ColumnKind::Date && !(std::fabs(x - column.x) > distance);
        });
    }

    static bool holds_money(const StatementRow& row) { return row.paid_in.has_value() || row.paid_out.has_value(); }

    // Whether some figure of the line stands under the Balance column.
    bool has_balance_figure(std::span<const Cell> cells) const {
        return std::any_of(cells.begin(), cells.end(), [&](const Cell& cell) {
            if (!money_value(cell.text)) return false;
            const auto column = columns_.at(cell.x);
            return column && column->kind == ColumnKind::Balance;
        });
    }

    // Whether some money amount of the line, with its two decimals, stands
    // under a paid-in, paid-out or signed amount column: a reference number
    // or a figure in a sentence is no payment.
    bool has_payment_figure(std::span<const Cell> cells) const {
        return std::any_of(cells.begin(), cells.end(), [&](const Cell& cell) {
            if (!parse_amount(cell.text)) return false;
            const auto column = columns_.at(cell.x);
            return column && column->kind != ColumnKind::Balance;
        });
    }

    // Where the table's amounts carry pence, a whole number is a count or a
    // day ("within 14 days", "Total count 30 33"), never money.
    bool is_count(std::string_view amount_text) const { return amounts_have_pence_ && is_whole_number(amount_text); }

    // A figure that a row may take as money.
    std::optional<double> money_value(std::string_view text) const {
        if (amounts_have_pence_) return parse_amount(text);
        return looks_like_amount(text);
    }

    bool has_dated_rows(std::uint64_t page) const { return last_row_y_by_page_.contains(page); }

    // Whether the line lies below every dated row of its page; on a page
    // without dated rows of its own, every line does.
    bool after_page_rows(const Line& line) const {
        const auto last = last_row_y_by_page_.find(line.page);
        return last == last_row_y_by_page_.end() || line.y < last->second;
    }

    // An undated line under the rows of its page whose money figures are the
    // sums of paid in or paid out of the rows above it, on the page or so
    // far; or, with no money figure, counts under two amount columns or more
    // (the number of payments each way). One row's amount repeated is a
    // second payment, not a total, unless the line names itself the total:
    // then any one of its figures that adds up the rows will do (the others
    // may miss an amount that no reader reads, a charge printed ".10").
    bool is_table_totals(const LineRead& read) {
        if (!after_page_rows(read.line)) return false;
        const std::span<const Cell> cells = read.cells;
        const AmountColumns* marks = columns_.empty() ? nullptr : &columns_;
        std::vector<double> money;
        std::vector<double> count_columns;
        for (std::size_t k = 0; k < cells.size(); ++k) {
            const auto value = read_with_mark(cells, k, looks_like_amount, marks);
            if (!value) continue;
            if (is_count(cells[k].text)) {
                const auto column = columns_.at(cells[k].x);
                if (column && std::find(count_columns.begin(), count_columns.end(), column->x) == count_columns.end())
                    count_columns.push_back(column->x);
            } else {
                money.push_back(*value);
            }
            if (mark_follows(cells, k, marks)) ++k;
        }
        if (money.empty()) return count_columns.size() >= 2;
        const auto [page, so_far] = sums_.of(analysis_.rows);
        // At the date column a line of figures is a total already, after
        // which a day's payments may go on (see end_table).
        const bool named = !read.at_date_column && names_a_total(cells);
        // On a page without dated rows of its own, payments of a day begun
        // on the page before may add up to one another: only the sums so far
        // are totals there.
        const bool own_rows = has_dated_rows(read.line.page);
        bool every = true;
        std::size_t most_rows = 0;
        for (const double figure : money) {
            const auto rows = own_rows ? rows_summed(figure, {{page.in, page.in_rows},
                                                              {page.out, page.out_rows},
                                                              {so_far.in, so_far.in_rows},
                                                              {so_far.out, so_far.out_rows}})
                                       : rows_summed(figure, {{so_far.in, so_far.in_rows}, {so_far.out, so_far.out_rows}});
            every = every && rows.has_value();
            if (rows && *rows > most_rows) most_rows = *rows;
        }
        return named ? most_rows >= 1 : every && most_rows >= 2;
    }

    // Before any row is read: where each page's dated rows end, and whether
    // the amounts of the dated rows carry pence (a currency without cents
    // prints whole amounts throughout). Dated lines whose date would start
    // a row are the sample: other lines under the table may hold anything.
    void survey_rows() {
        double leftmost = std::numeric_limits<double>::infinity();
        for (const AmountColumn& column : amount_columns_) leftmost = std::min(leftmost, column.x);
        std::size_t with_pence = 0;
        std::size_t whole = 0;
        for (const Line& line : lines_) {
            const auto entry = header_y_by_page_.find(line.page);
            if (entry == header_y_by_page_.end() || line.y >= entry->second - kBelowHeader) continue;
            if (line.cells.empty()) continue;
            const double first_x = line.cells[0].x;
            if (!(std::fabs(first_x - date_x_) < kColumnAlignment) && !right_aligned_date(first_x)) continue;
            const LineRead read = read_line(line);
            if (!read.date) continue;
            const std::span<const Cell> cells = read.cells;
            const std::size_t date_cells = read.date_cells;
            last_row_y_by_page_[line.page] = line.y;
            for (std::size_t k = date_cells; k < cells.size(); ++k) {
                // Under the amount columns: not left of the leftmost's lead.
                if (!(cells[k].x + kAmountLead >= leftmost)) continue;
                if (parse_amount(cells[k].text)) {
                    ++with_pence;
                } else if (looks_like_amount(cells[k].text)) {
                    ++whole;
                }
            }
        }
        amounts_have_pence_ = with_pence > whole;
    }

    void find_page_headers() {
        std::vector<ColumnKind> main_kinds;
        for (const Column& column : layout_.columns) main_kinds.push_back(column.kind);
        for (const Line& line : lines_) {
            if (header_y_by_page_.contains(line.page)) continue;
            const auto single = detect_layout(std::span<const Line>(&line, 1));
            if (!single || single->columns.size() < 3) continue;
            const bool known = std::all_of(single->columns.begin(), single->columns.end(), [&](const Column& c) {
                return std::find(main_kinds.begin(), main_kinds.end(), c.kind) != main_kinds.end();
            });
            if (known) header_y_by_page_.emplace(line.page, line.y);
        }
    }

    // Fills the row from a line's cells; the first `date_cells` of them
    // hold the line's date.
    void fill(StatementRow& row, std::span<const Cell> cells, std::size_t date_cells) const {
        // Without amount columns any mark signs the amount before it.
        const AmountColumns* marks = columns_.empty() ? nullptr : &columns_;
        for (std::size_t k = 0; k < cells.size(); ++k) {
            const Cell& cell = cells[k];
            if (const auto value = read_with_mark(cells, k, looks_like_amount, marks)) {
                if (!is_count(cell.text)) assign_amount(row, columns_, cell.x, *value);
                // The amount's own mark was read with it.
                if (mark_follows(cells, k, marks)) ++k;
                continue;
            }
            if (parse_date(cell.text)) continue;
            const double x = cell.x;
            if (has_kind_) {
                if (std::fabs(x - kind_x_) < kColumnAlignment && row.kind.empty()) {
                    row.kind = cell.text;
                    continue;
                }
                if (kind_left_ <= x && x < details_left_ && !row.kind.empty()) {
                    row.kind += ' ';
                    row.kind += cell.text;
                    continue;
                }
            }
            if (x < amounts_left_ && (details_left_ <= x || in_details_before_heading(k, x, date_cells))) {
                if (!row.details.empty()) row.details += ' ';
                row.details += cell.text;
            }
        }
    }

    // Descriptions start well left of a centred heading: text after the
    // date (and after the kind's edge, with a Kind column) is details too.
    bool in_details_before_heading(std::size_t k, double x, std::size_t date_cells) const {
        if (date_cells > 0 ? k < date_cells : !(x >= date_x_ + kColumnAlignment)) return false;
        return !has_kind_ || kind_left_ <= x;
    }

    std::span<const Line> lines_;
    const Layout& layout_;
    Analysis& analysis_;

    bool has_date_ = false;
    bool has_kind_ = false;
    bool has_details_ = false;
    double date_x_ = 0.0;
    double kind_x_ = 0.0;
    double details_x_ = 0.0;
    double kind_left_ = 0.0;
    double details_left_ = 0.0;
    double amounts_left_ = std::numeric_limits<double>::infinity();
    std::vector<AmountColumn> amount_columns_;  // in header order
    AmountColumns columns_;                     // the same, sorted once
    std::map<std::uint64_t, double> header_y_by_page_;

    std::optional<PageState> page_;  // the page being read
    double widest_step_ = 0.0;       // the table's widest step so far, over all pages

    bool amounts_have_pence_ = false;
    std::map<std::uint64_t, double> last_row_y_by_page_;  // the lowest dated row of each page
    RunningSums sums_;
};

}  // namespace

Analysis build_rows(std::span<const Line> lines) {
    Analysis analysis;
    analysis.layout = detect_layout(lines);
    std::optional<RowBuilder> builder;
    if (analysis.layout) {
        // A line starts at most one row: room for them all spares the list
        // its regrowth, which for millions of rows held the old list and
        // the new at once. Room never filled costs address space only.
        analysis.rows.reserve(lines.size());
        builder.emplace(lines, *analysis.layout, analysis);
    }
    find_stated_figures(lines, analysis);
    if (builder && builder->active()) {
        for (const Line& line : lines) builder->row_pass(line);
    }
    // The order and the checks both read the dates: parsed once for both.
    const std::vector<std::uint32_t> keys = row_date_keys(analysis.rows);
    const RowOrder order = decide_order(analysis.rows, keys);
    if (analysis.layout) analysis.layout->order = order;
    analysis.checks = compute_checks(analysis, order, keys);
    return analysis;
}

}  // namespace brinvel
