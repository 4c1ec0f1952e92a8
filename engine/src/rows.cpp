#include "rows.h"

#include "rows_internal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <map>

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
// A gap this many times the widest one between the table's lines so far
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

std::optional<AmountColumn> amount_column_at(std::span<const AmountColumn> columns, double cell_x) {
    std::vector<AmountColumn> sorted(columns.begin(), columns.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const AmountColumn& a, const AmountColumn& b) { return nan_last(a.x, b.x); });
    const AmountColumn* target = nullptr;
    for (const AmountColumn& column : sorted) {
        if (column.x <= cell_x + kAmountLead) target = &column;
    }
    if (target == nullptr && !sorted.empty()) {
        const AmountColumn& first = sorted.front();
        if (first.x - cell_x <= column_tolerance(columns, first.x)) target = &first;
    }
    if (target == nullptr) return std::nullopt;
    return *target;
}

void assign_amount(StatementRow& row, std::span<const AmountColumn> columns, double cell_x, double value) {
    const auto target = amount_column_at(columns, cell_x);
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

namespace {

// A debit or credit mark printed in a cell of its own, as some banks set it
// apart from the amount it signs.
bool is_sign_mark(std::string_view text) { return text == "DR" || text == "Dr" || text == "CR" || text == "Cr"; }

bool same_column(std::span<const AmountColumn> columns, double a, double b) {
    const auto first = amount_column_at(columns, a);
    const auto second = amount_column_at(columns, b);
    return first && second && first->x == second->x && first->kind == second->kind;
}

// Whether cells[k + 1] is a mark that signs the amount in cells[k]: with
// `columns`, only a mark under the amount's own column does.
bool mark_follows(std::span<const Cell> cells, std::size_t k, std::span<const AmountColumn> columns) {
    return k + 1 < cells.size() && is_sign_mark(cells[k + 1].text) &&
           (columns.empty() || same_column(columns, cells[k].x, cells[k + 1].x));
}

using AmountReader = std::optional<double> (*)(std::string_view);

// The value `read` gives cells[k], signed by a mark cell right after it
// exactly as the same mark inside the cell would sign it.
std::optional<double> read_with_mark(std::span<const Cell> cells, std::size_t k, AmountReader read,
                                     std::span<const AmountColumn> columns) {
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
    return read_with_mark(cells, k, looks_like_amount, columns);
}

// ---- Stated balances and totals ----

namespace {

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
        const auto value = read_with_mark(cells, k, near_label_value, {});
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
    // For each cell, the first amount among the cells after it.
    static std::vector<std::optional<double>> following_amounts(std::span<const Cell> cells) {
        std::vector<std::optional<double>> out(cells.size());
        std::optional<double> next;
        for (std::size_t k = cells.size(); k-- > 0;) {
            out[k] = next;
            if (const auto value = amount_with_mark(cells, k)) next = value;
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

class RowBuilder {
public:
    RowBuilder(std::span<const Line> lines, const Layout& layout, Analysis& analysis)
        : lines_(lines), layout_(layout), analysis_(analysis) {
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
        amounts_ = amount_columns(layout.columns);
        for (const AmountColumn& column : amounts_) {
            if (column.x - kColumnAlignment < amounts_left_) amounts_left_ = column.x - kColumnAlignment;
        }
        if (!has_details_) details_x_ = (has_kind_ ? kind_x_ : date_x_) + 1.0;
        kind_left_ = kind_x_ - kColumnAlignment;
        details_left_ = details_x_ - kColumnAlignment;
        find_page_headers();
    }

    bool active() const { return has_date_; }

    void row_pass(const Line& line) {
        if (!have_prev_page_ || line.page != prev_page_) {
            table_ended_ = false;
            page_rows_ = false;
            // Details carried over from the last page continue its last row.
            continuing_ = true;
            last_used_y_.reset();
        }
        have_prev_page_ = true;
        prev_page_ = line.page;

        const auto entry = header_y_by_page_.find(line.page);
        if (entry == header_y_by_page_.end()) return;
        if (table_ended_) return;
        if (line.y >= entry->second - kBelowHeader) return;

        const std::span<const Cell> cells(line.cells);
        if (cells.empty()) return;
        std::vector<StatementRow>& rows = analysis_.rows;

        // Dates ignore white space, so it does not matter where the join puts it.
        std::string joined;
        for (std::size_t w = std::min(kMaxDateCells, cells.size()); w >= 1; --w) {
            join_cells(cells.first(w), joined);
            const auto date = parse_date(joined);
            if (!date) continue;
            if (starts_row(cells[0].x)) {
                rows.push_back(StatementRow{date->text, {}, {}, {}, {}, {}});
                fill(rows.back(), cells, w);
                started_row(line, entry->second);
            } else if (!rows.empty() && may_continue(line)) {
                fill(rows.back(), cells, w);
                used(line, entry->second);
            }
            return;
        }

        if (rows.empty()) return;
        const bool open = may_continue(line);
        if (open && rows.back().balance && has_balance_value(cells)) {
            rows.push_back(StatementRow{rows.back().date, {}, {}, {}, {}, {}});
            fill(rows.back(), cells, 0);
            started_row(line, entry->second);
            return;
        }
        if (std::fabs(cells[0].x - date_x_) >= kColumnAlignment) {
            if (!open) return;
            // A second payment under the same date: its amount would meet
            // one the row already holds.
            if (holds_money(rows.back()) && has_money_value(cells)) {
                rows.push_back(StatementRow{rows.back().date, {}, {}, {}, {}, {}});
                fill(rows.back(), cells, 0);
                started_row(line, entry->second);
                return;
            }
            fill(rows.back(), cells, 0);
            used(line, entry->second);
            return;
        }
        const bool any_amount = std::any_of(cells.begin(), cells.end(),
                                            [](const Cell& c) { return parse_amount(c.text).has_value(); });
        if (any_amount) {
            // A line at the date column with figures but no date is a total
            // or a balance brought or carried forward, not a transaction:
            // what follows it is not a transaction's either, until a dated
            // row starts.
            if (page_rows_) continuing_ = false;
            return;
        }
        if (classify_header(cells[0].text)) {
            if (!open) return;
            fill(rows.back(), cells, 0);
            used(line, entry->second);
            return;
        }
        // A line that would end the table before the page's first row is the
        // rest of a heading printed in two lines: it is passed over.
        if (page_rows_) table_ended_ = true;
    }

private:
    // A date at the date column starts a row; so does one printed left of
    // it that the date column is nearer than any other, as right-aligned
    // dates under a centred heading stand.
    bool starts_row(double x) const {
        if (std::fabs(x - date_x_) < kColumnAlignment) return true;
        if (!(x < date_x_)) return false;
        const double distance = date_x_ - x;
        return std::none_of(layout_.columns.begin(), layout_.columns.end(), [&](const Column& column) {
            return column.kind != ColumnKind::Date && !(std::fabs(x - column.x) > distance);
        });
    }

    // Whether a line may still add to the last row: not after a line that is
    // no transaction's, and, once the page has rows, not across a wider
    // gap than any between the table's lines so far (a footer, a message or
    // a summary under the table).
    bool may_continue(const Line& line) {
        if (!continuing_) return false;
        if (page_rows_ && last_used_y_ && line.y < *last_used_y_ - kGapFactor * widest_step_) {
            continuing_ = false;
            return false;
        }
        return true;
    }

    void used(const Line& line, double header_y) {
        const double above = last_used_y_ ? *last_used_y_ : header_y;
        if (above - line.y > widest_step_) widest_step_ = above - line.y;
        last_used_y_ = line.y;
    }

    void started_row(const Line& line, double header_y) {
        used(line, header_y);
        page_rows_ = true;
        continuing_ = true;
    }

    static bool holds_money(const StatementRow& row) { return row.paid_in.has_value() || row.paid_out.has_value(); }

    // Whether some amount of the line falls under a paid-in, paid-out or
    // signed amount column.
    bool has_money_value(std::span<const Cell> cells) const {
        return std::any_of(cells.begin(), cells.end(), [&](const Cell& cell) {
            if (!looks_like_amount(cell.text)) return false;
            const auto column = amount_column_at(amounts_, cell.x);
            return column && column->kind != ColumnKind::Balance;
        });
    }

private:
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

    // Whether some amount of the line sits under a Balance column, that
    // column being the cell's nearest amount column and within its tolerance.
    bool has_balance_value(std::span<const Cell> cells) const {
        for (const Cell& cell : cells) {
            if (!looks_like_amount(cell.text)) continue;
            const AmountColumn* nearest = nullptr;
            double best = 0.0;
            for (const AmountColumn& column : amounts_) {
                const double distance = std::fabs(cell.x - column.x);
                if (std::isnan(distance)) continue;
                if (nearest == nullptr || distance < best) {
                    nearest = &column;
                    best = distance;
                }
            }
            if (nearest != nullptr && nearest->kind == ColumnKind::Balance &&
                best <= column_tolerance(amounts_, nearest->x)) {
                return true;
            }
        }
        return false;
    }

    // Fills the row from a line's cells; the first `date_cells` of them
    // hold the line's date.
    void fill(StatementRow& row, std::span<const Cell> cells, std::size_t date_cells) const {
        for (std::size_t k = 0; k < cells.size(); ++k) {
            const Cell& cell = cells[k];
            if (const auto value = amount_with_mark(cells, k, amounts_)) {
                assign_amount(row, amounts_, cell.x, *value);
                // The amount's own mark was read with it.
                if (mark_follows(cells, k, amounts_)) ++k;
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
    std::vector<AmountColumn> amounts_;
    std::map<std::uint64_t, double> header_y_by_page_;

    bool table_ended_ = false;
    bool page_rows_ = false;   // a row has started on this page
    bool continuing_ = true;   // lines may still add to the last row
    std::optional<double> last_used_y_;  // the last line of this page that a row took
    double widest_step_ = 0.0;           // widest gap between the table's lines so far
    bool have_prev_page_ = false;
    std::uint64_t prev_page_ = 0;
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
