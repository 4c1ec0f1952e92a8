#include "rows.h"

#include "rows_internal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <map>
#include <utility>

#include "amounts.h"
#include "ascii.h"
#include "checks.h"
#include "nan_last.h"
#include "unicode.h"

namespace brinvel {
namespace {

// A cell within this of a column's x is aligned with it.
constexpr double kColumnAlignment = 6.0;
// An amount may start this far left of its column's x.
constexpr double kAmountLead = 15.0;
// Lines this little below a page's header entry still count as the header.
constexpr double kBelowHeader = 0.5;
// A summary label's amount lies within this of the label, across and down.
constexpr double kLabelReach = 40.0;
// Tolerance towards a side without a neighbouring amount column, and the floor.
constexpr double kOpenSideTolerance = 40.0;
constexpr double kMinTolerance = 12.0;
constexpr std::size_t kMaxDateCells = 3;
// A gap this many times the table's widest step so far (see took)
// separates the table from the text under it.
constexpr double kGapFactor = 1.5;

}  // namespace

namespace {

// The amount of a cell as a summary label's neighbour: a leading currency
// code such as "GBP " is allowed.
std::optional<double> near_label_value(std::string_view text) {
    std::string_view s = trim_white(text);
    if (s.size() >= 4 && s[3] == ' ' &&
        std::all_of(s.begin(), s.begin() + 3, [](char c) { return c >= 'A' && c <= 'Z'; })) {
        s.remove_prefix(4);
    }
    return looks_like_amount(s);
}

bool within_label_reach(double label_x, double x) {
    const double distance = std::fabs(x - label_x);
    return distance <= kLabelReach;  // false for not-a-number
}

}  // namespace

std::optional<double> amount_near_label(const Cell& label, const Cell& cell) {
    if (!within_label_reach(label.x, cell.x)) return std::nullopt;
    return near_label_value(cell.text);
}

// ---- Amount columns ----

namespace {

std::vector<AmountColumn> amount_columns(std::span<const Column> columns) {
    std::vector<AmountColumn> out;
    for (const Column& column : columns) {
        if (is_amount_kind(column.kind)) out.push_back(AmountColumn{column.x, column.kind});
    }
    return out;
}

}  // namespace

double column_tolerance(std::span<const AmountColumn> columns, double x) {
    if (columns.empty()) return kOpenSideTolerance;
    std::vector<double> xs;
    xs.reserve(columns.size());
    for (const AmountColumn& column : columns) xs.push_back(column.x);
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
    if (!sorted_.empty()) first_reach_ = column_tolerance(columns, sorted_.front().x);
}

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

std::optional<AmountColumn> amount_column_at(std::span<const AmountColumn> columns, double cell_x) {
    return AmountColumns(columns).at(cell_x);
}

namespace {

void store_amount(StatementRow& row, const AmountColumns& columns, double cell_x, double value) {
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
        default:
            break;
    }
}

}  // namespace

void assign_amount(StatementRow& row, std::span<const AmountColumn> columns, double cell_x, double value) {
    store_amount(row, AmountColumns(columns), cell_x, value);
}

namespace {

// A debit or credit mark printed in a cell of its own, as some banks set it
// apart from the amount it signs.
bool is_sign_mark(std::string_view text) { return text == "DR" || text == "Dr" || text == "CR" || text == "Cr"; }

bool same_column(const AmountColumns& columns, double a, double b) {
    const auto first = columns.at(a);
    const auto second = columns.at(b);
    return first && second && first->x == second->x && first->kind == second->kind;
}

// Whether cells[k + 1] is a mark that signs the amount in cells[k]: with
// columns, only a mark under the amount's own column does.
bool mark_follows(std::span<const Cell> cells, std::size_t k, const AmountColumns* columns) {
    return k + 1 < cells.size() && is_sign_mark(cells[k + 1].text) &&
           (columns == nullptr || same_column(*columns, cells[k].x, cells[k + 1].x));
}

using AmountReader = std::optional<double> (*)(std::string_view);

// The value `read` gives cells[k], signed by a mark cell right after it
// exactly as the same mark inside the cell would sign it.
std::optional<double> read_with_mark(std::span<const Cell> cells, std::size_t k, AmountReader read,
                                     const AmountColumns* columns) {
    const auto value = read(cells[k].text);
    if (!value || !mark_follows(cells, k, columns)) return value;
    std::string joined = cells[k].text;
    joined += ' ';
    joined += cells[k + 1].text;
    if (const auto marked = read(joined)) return marked;
    return value;
}

}  // namespace

std::optional<double> amount_with_mark(std::span<const Cell> cells, std::size_t k,
                                       std::span<const AmountColumn> columns) {
    if (columns.empty()) return read_with_mark(cells, k, looks_like_amount, nullptr);
    const AmountColumns sorted(columns);
    return read_with_mark(cells, k, looks_like_amount, &sorted);
}

// ---- Stated balances and totals ----

namespace {

// Whether the text of an amount (one that looks_like_amount reads) is a
// whole number: money always carries its point and two decimals.
bool is_whole_number(std::string_view amount_text) { return amount_text.find('.') == std::string_view::npos; }

struct SummaryPhrases {
    SummaryKind kind;
    std::array<std::string_view, 7> phrases;  // unused slots are empty
};

constexpr std::array<SummaryPhrases, 5> kSummaryPhrases{{
    {SummaryKind::In,
     {"total paid in", "total money in", "total credits", "total in", "money in", "payments in",
      "total deposits"}},
    {SummaryKind::Out,
     {"total paid out", "total money out", "total debits", "total out", "money out", "payments out",
      "total withdrawals"}},
    {SummaryKind::Opening,
     {"opening balance", "balance brought forward", "start balance", "starting balance",
      "previous balance"}},
    {SummaryKind::Closing,
     {"closing balance", "balance carried forward", "end balance", "ending balance", "new balance",
      "final balance"}},
    {SummaryKind::BalanceOn, {"balance on", "balance at", "balance as at"}},
}};

// The first bytes of the phrases.
const std::array<bool, 256> kPhraseInitials = [] {
    std::array<bool, 256> initials{};
    for (const SummaryPhrases& entry : kSummaryPhrases) {
        for (const std::string_view phrase : entry.phrases)
            if (!phrase.empty()) initials[static_cast<unsigned char>(phrase.front())] = true;
    }
    return initials;
}();

std::string normalise_label(std::string_view text) {
    std::string lower = to_lower_full(text);
    // "(£)" before "£", so no empty brackets stay behind.
    lower = remove_all(remove_all(lower, "(\xC2\xA3)"), "\xC2\xA3");
    std::string out;
    for (std::string_view piece : split_white(lower)) {
        if (!out.empty()) out += ' ';
        out += piece;
    }
    return out;
}

// Amounts of one line's cells for the search below a label: the cells that
// hold a value, in cell order, so a label finds the first one in its reach
// without re-reading every cell.
struct NearAmounts {
    std::vector<double> xs;
    std::vector<double> values;
    bool x_sorted = true;  // cells left to right, as build_lines makes them
};

NearAmounts near_amounts_of(const Line& line) {
    NearAmounts out;
    const std::span<const Cell> cells(line.cells);
    for (std::size_t k = 0; k < cells.size(); ++k) {
        const Cell& cell = cells[k];
        const auto value = read_with_mark(cells, k, near_label_value, nullptr);
        if (!value) continue;
        if (!out.xs.empty() && !(out.xs.back() <= cell.x)) out.x_sorted = false;
        out.xs.push_back(cell.x);
        out.values.push_back(*value);
    }
    return out;
}

std::optional<double> first_near(const NearAmounts& amounts, double label_x) {
    if (amounts.x_sorted) {
        // The cells in reach form one run of the sorted xs; its first cell is
        // the first in cell order.
        const auto it = std::partition_point(amounts.xs.begin(), amounts.xs.end(),
                                             [&](double x) { return x - label_x < -kLabelReach; });
        if (it == amounts.xs.end()) return std::nullopt;
        const auto k = static_cast<std::size_t>(it - amounts.xs.begin());
        if (within_label_reach(label_x, amounts.xs[k])) return amounts.values[k];
        return std::nullopt;
    }
    for (std::size_t k = 0; k < amounts.xs.size(); ++k) {
        if (within_label_reach(label_x, amounts.xs[k])) return amounts.values[k];
    }
    return std::nullopt;
}

void store_stated(Analysis& analysis, SummaryKind kind, double value) {
    switch (kind) {
        case SummaryKind::In:
            if (!analysis.total_in) analysis.total_in = value;
            break;
        case SummaryKind::Out:
            if (!analysis.total_out) analysis.total_out = value;
            break;
        case SummaryKind::Opening:
            if (!analysis.opening) analysis.opening = value;
            break;
        case SummaryKind::Closing:
            if (!analysis.closing) analysis.closing = value;
            break;
        case SummaryKind::BalanceOn:
            if (!analysis.opening) {
                analysis.opening = value;
            } else if (!analysis.closing) {
                analysis.closing = value;
            }
            break;
    }
}

// Per-run state of the summary pass: each line's amounts are read at most
// once however many labels look at it.
class SummaryPass {
public:
    explicit SummaryPass(std::span<const Line> lines) : lines_(lines), near_(lines.size()) {
        // For each line, the first later line of its page that is not at the
        // same height, so the search below a label starts there directly.
        below_start_.resize(lines.size());
        for (std::size_t i = lines.size(); i-- > 0;) {
            const std::size_t next = i + 1;
            if (next < lines.size() && lines[next].page == lines[i].page && lines[next].y == lines[i].y) {
                below_start_[i] = below_start_[next];
            } else {
                below_start_[i] = next;
            }
        }
    }

    void run(std::size_t index, Analysis& analysis) {
        const Line& line = lines_[index];
        const std::span<const Cell> cells(line.cells);
        std::vector<std::optional<double>> next_amount;  // filled on the first label
        for (std::size_t k = 0; k < cells.size(); ++k) {
            const auto kind = summary_kind(cells[k].text);
            if (!kind) continue;
            if (next_amount.empty()) next_amount = following_amounts(cells);
            std::optional<double> value = next_amount[k];
            if (!value) value = below(index, cells[k]);
            if (value) store_stated(analysis, *kind, *value);
        }
    }

private:
    // For each cell, the first amount among the cells after it. A whole
    // number followed, before the next label, by an amount with pence is a
    // count ("Total debits 86 925,845.24"): the amount is the figure.
    static std::vector<std::optional<double>> following_amounts(std::span<const Cell> cells) {
        std::vector<std::optional<double>> out(cells.size());
        std::optional<double> next;
        std::optional<double> next_with_pence;
        for (std::size_t k = cells.size(); k-- > 0;) {
            out[k] = next;
            if (const auto value = amount_with_mark(cells, k)) {
                if (!is_whole_number(cells[k].text)) {
                    next_with_pence = value;
                    next = value;
                } else {
                    next = next_with_pence ? next_with_pence : value;
                }
            } else if (summary_kind(cells[k].text)) {
                next_with_pence.reset();
            }
        }
        return out;
    }

    // Lines of the same page from the label's line down to the reach below
    // it, nearest first; pages run top to bottom, so the scan stops at the
    // first line beyond the reach.
    std::optional<double> below(std::size_t index, const Cell& label) {
        const Line& line = lines_[index];
        for (std::size_t j = below_start_[index]; j < lines_.size(); ++j) {
            if (lines_[j].page != line.page) break;
            const double drop = line.y - lines_[j].y;
            if (!(drop > 0.0 && drop <= kLabelReach)) break;
            if (!near_[j]) near_[j] = near_amounts_of(lines_[j]);
            if (const auto value = first_near(*near_[j], label.x)) return value;
        }
        return std::nullopt;
    }

    std::span<const Line> lines_;
    std::vector<std::optional<NearAmounts>> near_;
    std::vector<std::size_t> below_start_;
};

}  // namespace

namespace {

// The label phrases are far shorter than this.
constexpr std::size_t kLabelPrefix = 64;

// The start of normalise_label for text whose first kLabelPrefix normalised
// characters come from ASCII alone, made without allocating; absent
// otherwise. Nothing after that point can change the characters before it.
std::optional<std::string_view> ascii_label_start(std::string_view text, std::array<char, kLabelPrefix>& buffer) {
    std::size_t n = 0;
    bool gap = false;
    for (const char c : text) {
        if (n == buffer.size()) break;
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
        if (is_white_space(static_cast<unsigned char>(c))) {
            gap = true;
            continue;
        }
        if (gap && n > 0) {
            buffer[n++] = ' ';
            if (n == buffer.size()) break;
        }
        gap = false;
        buffer[n++] = ascii_lower(c);
    }
    return std::string_view(buffer.data(), n);
}

// Text read for the start of normalise_label before the whole is: far more
// than kLabelPrefix normalised characters take.
constexpr std::size_t kLabelHead = 1024;

// normalise_label, or for long text only its start: when the text's head
// alone normalises to kLabelPrefix bytes or more, that is read, as a cut
// changes at most the last few normalised bytes (a character, a currency
// mark or a white space cut in two), far fewer than lie between the longest
// phrase and kLabelPrefix. A cell of megabytes is not normalised whole to
// find a phrase at its start.
std::string label_start(std::string_view text) {
    if (text.size() > kLabelHead) {
        std::size_t cut = kLabelHead;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
        std::string head = normalise_label(text.substr(0, cut));
        if (head.size() >= kLabelPrefix) return head;
    }
    return normalise_label(text);
}

}  // namespace

std::optional<SummaryKind> summary_kind(std::string_view cell_text) {
    std::array<char, kLabelPrefix> buffer;
    std::string general;
    std::string_view normal;
    if (const auto start = ascii_label_start(cell_text, buffer)) {
        normal = *start;
    } else {
        general = label_start(cell_text);
        normal = general;
    }
    // Most cells start with no phrase's first letter.
    if (normal.empty() || !kPhraseInitials[static_cast<unsigned char>(normal.front())]) return std::nullopt;
    for (const SummaryPhrases& entry : kSummaryPhrases) {
        for (std::string_view phrase : entry.phrases) {
            if (!phrase.empty() && normal.starts_with(phrase)) return entry.kind;
        }
    }
    return std::nullopt;
}

// ---- Row building ----

namespace {

// Whether the line states one of the statement's own figures as the summary
// pass reads them: a label followed on its line by an amount.
bool states_a_figure(std::span<const Cell> cells) {
    bool amount_after = false;
    for (std::size_t k = cells.size(); k-- > 0;) {
        if (amount_with_mark(cells, k)) {
            amount_after = true;
        } else if (amount_after && summary_kind(cells[k].text)) {
            return true;
        }
    }
    return false;
}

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

// Whether `figure` is one of the sums, and whether that sum is made of two
// rows or more: one row's amount repeated is a second payment, not a total.
struct SumMatch {
    bool found = false;
    bool of_rows = false;
};

SumMatch match_sum(double figure, std::initializer_list<std::pair<double, std::size_t>> sums) {
    SumMatch match;
    for (const auto& [sum, rows] : sums) {
        if (within_money_tolerance(std::fabs(figure) - std::fabs(sum))) {
            match.found = true;
            if (rows >= 2) match.of_rows = true;
        }
    }
    return match;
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
            if ((this->*rule)(read)) return;
        }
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
    // its rows. Nothing after it adds to the last row until a dated row
    // starts.
    bool refuse_own_figures(const LineRead& read) {
        if (read.date || analysis_.rows.empty()) return false;
        if (!states_a_figure(read.cells) && !is_table_totals(read)) return false;
        if (page_->has_rows) {
            page_->continuing = false;
            page_->own_figures = true;
        }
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
    bool continue_last_row(const LineRead& read) {
        if (analysis_.rows.empty() || !may_continue(read.line)) return false;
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

    // Whether the line lies below every dated row of its page.
    bool after_page_rows(const Line& line) const {
        const auto last = last_row_y_by_page_.find(line.page);
        return last != last_row_y_by_page_.end() && line.y < last->second;
    }

    // An undated line under the rows of its page whose money figures are the
    // sums of paid in or paid out of the rows above it, on the page or so
    // far; or, with no money figure, counts under two amount columns or more
    // (the number of payments each way).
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
        bool of_rows = false;
        for (const double figure : money) {
            const SumMatch match = match_sum(figure, {{page.in, page.in_rows},
                                                      {page.out, page.out_rows},
                                                      {so_far.in, so_far.in_rows},
                                                      {so_far.out, so_far.out_rows}});
            if (!match.found) return false;
            of_rows = of_rows || match.of_rows;
        }
        return of_rows;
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
                if (!is_count(cell.text)) store_amount(row, columns_, cell.x, *value);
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
    SummaryPass summary(lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        summary.run(i, analysis);
        if (builder && builder->active()) builder->row_pass(lines[i]);
    }
    // The order and the checks both read the dates: parsed once for both.
    const std::vector<std::uint32_t> keys = row_date_keys(analysis.rows);
    const RowOrder order = decide_order(analysis.rows, keys);
    if (analysis.layout) analysis.layout->order = order;
    analysis.checks = compute_checks(analysis, order, keys);
    return analysis;
}

}  // namespace brinvel
