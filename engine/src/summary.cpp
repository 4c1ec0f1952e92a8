#include "summary.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "amounts.h"
#include "ascii.h"
#include "columns.h"
#include "unicode.h"

namespace brinvel {
namespace {

// A summary label's amount lies within this of the label, across and down.
constexpr double kLabelReach = 40.0;
// A date printed in one run with its label takes at most this many words.
constexpr std::size_t kMaxDateWords = 3;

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

// The start of a cell's text as labels are read, at least kLabelPrefix
// bytes of it where there are that many: made in `buffer` where ASCII
// allows, else in `general`.
std::string_view label_text(std::string_view cell_text, std::array<char, kLabelPrefix>& buffer, std::string& general) {
    if (const auto start = ascii_label_start(cell_text, buffer)) return *start;
    general = label_start(cell_text);
    return general;
}

// The end of each of the first `words.size()` words of `text` (fewer where
// it has fewer), and how many there are.
std::size_t word_ends(std::string_view text, std::span<std::size_t> words) {
    std::size_t count = 0;
    std::size_t pos = 0;
    bool in_word = false;
    while (pos < text.size()) {
        const std::size_t at = pos;
        const bool white = is_white_space(next_code_point(text, pos));
        if (white && in_word) {
            words[count++] = at;
            if (count == words.size()) return count;
        }
        in_word = !white;
    }
    if (in_word) words[count++] = text.size();
    return count;
}

// Whether a label's word is one of debit or credit.
bool is_debit_or_credit(std::string_view normal) {
    constexpr std::array<std::string_view, 5> kDebitOrCredit{"debit", "debits", "credit", "credits", "kredit"};
    return std::find(kDebitOrCredit.begin(), kDebitOrCredit.end(), normal) != kDebitOrCredit.end();
}

}  // namespace

std::optional<SummaryKind> summary_kind(std::string_view cell_text) {
    std::array<char, kLabelPrefix> buffer;
    std::string general;
    const std::string_view normal = label_text(cell_text, buffer, general);
    // Most cells start with no phrase's first letter.
    if (normal.empty() || !kPhraseInitials[static_cast<unsigned char>(normal.front())]) return std::nullopt;
    for (const SummaryPhrases& entry : kSummaryPhrases) {
        for (std::string_view phrase : entry.phrases) {
            if (!phrase.empty() && normal.starts_with(phrase)) return entry.kind;
        }
    }
    return std::nullopt;
}

std::optional<SummaryKind> summary_kind_after_date(std::string_view cell_text) {
    const std::string_view text = trim_white(cell_text);
    // Every date starts with a digit; most cells do not.
    if (text.empty() || !is_ascii_digit(static_cast<unsigned char>(text.front()))) return std::nullopt;
    std::array<std::size_t, kMaxDateWords + 1> ends{};
    const std::size_t words = word_ends(text, ends);
    if (words < 2) return std::nullopt;
    // The longest run of words that is a date decides, as dates spread over
    // cells are read; a label must follow it.
    for (std::size_t w = std::min(words - 1, kMaxDateWords); w >= 1; --w) {
        if (!parse_date(text.substr(0, ends[w - 1]))) continue;
        return summary_kind(text.substr(ends[w - 1]));
    }
    return std::nullopt;
}

void find_stated_figures(std::span<const Line> lines, Analysis& analysis) {
    SummaryPass pass(lines);
    for (std::size_t i = 0; i < lines.size(); ++i) pass.run(i, analysis);
}

std::optional<SummaryKind> stated_figure(std::span<const Cell> cells) {
    std::optional<SummaryKind> first;
    bool amount_after = false;
    for (std::size_t k = cells.size(); k-- > 0;) {
        if (amount_with_mark(cells, k)) {
            amount_after = true;
        } else if (amount_after) {
            if (const auto kind = summary_kind(cells[k].text)) first = kind;
        }
    }
    return first;
}

bool names_a_total(std::span<const Cell> cells) {
    if (cells.empty()) return false;
    std::array<char, kLabelPrefix> buffer;
    std::string general;
    const std::string_view first = label_text(cells[0].text, buffer, general);
    const std::size_t space = first.find(' ');
    const std::string_view word = first.substr(0, space);
    if (word != "total" && word != "jumlah") return false;
    if (space != std::string_view::npos && !is_debit_or_credit(first.substr(space + 1))) return false;
    for (std::size_t k = 1; k < cells.size(); ++k) {
        if (amount_with_mark(cells, k) || is_sign_mark(cells[k].text)) continue;
        if (!is_debit_or_credit(label_text(cells[k].text, buffer, general))) return false;
    }
    return true;
}

bool brings_forward(std::span<const Cell> cells) {
    std::array<char, kLabelPrefix> buffer;
    std::string general;
    return std::any_of(cells.begin(), cells.end(), [&](const Cell& cell) {
        const std::string_view normal = label_text(cell.text, buffer, general);
        return normal.find("brought forward") != std::string_view::npos || normal.find("b/f") != std::string_view::npos;
    });
}

}  // namespace brinvel
