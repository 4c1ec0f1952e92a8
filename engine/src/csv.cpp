#include "csv.h"

#include <charconv>
#include <system_error>

namespace brinvel {

std::string csv_field(std::string_view text) {
    // A bare carriage return ends a record in common spreadsheet readers, so
    // it is quoted like a line feed.
    if (text.find_first_of(",\"\n\r") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string spreadsheet_text(std::string_view text) {
    if (text.empty() || std::string_view("=+-@\t\r").find(text.front()) == std::string_view::npos) {
        return std::string(text);
    }
    return "'" + std::string(text);
}

std::string format_amount(double value) {
    // Fixed notation rounds from the exact double, ties to even, and keeps
    // the sign of a negative that rounds to zero.
    char buffer[400];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    if (ec != std::errc()) return "0.00";
    return std::string(buffer, end);
}

namespace {

// A piece of the file is handed on once it holds this much.
constexpr std::size_t kPieceBytes = std::size_t{64} << 10;

}  // namespace

std::string write_csv(const Analysis& analysis) {
    std::string text;
    write_csv(analysis, [&text](std::string_view piece) {
        text += piece;
        return true;
    });
    return text;
}

void write_csv(const Analysis& analysis, const std::function<bool(std::string_view)>& put) {
    std::string out;
    out.reserve(2 * kPieceBytes);
    out += "date,type,details,paid_in,paid_out,balance\n";
    const auto amount = [&](const std::optional<double>& v) {
        if (v) out += format_amount(*v);
    };
    for (const StatementRow& row : analysis.rows) {
        out += row.date;
        out += ',';
        // The payer chooses a transfer's reference, so these two texts are
        // outside input; dates and amounts are never touched.
        out += csv_field(spreadsheet_text(row.kind));
        out += ',';
        out += csv_field(spreadsheet_text(row.details));
        out += ',';
        amount(row.paid_in);
        out += ',';
        amount(row.paid_out);
        out += ',';
        amount(row.balance);
        out += '\n';
        if (out.size() >= kPieceBytes) {
            if (!put(out)) return;
            out.clear();
        }
    }
    if (!out.empty()) put(out);
}

}  // namespace brinvel
