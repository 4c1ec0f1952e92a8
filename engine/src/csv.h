#pragma once
// The CSV file of a statement's rows: one header line, then one record per
// row with the date, type, details and the three amounts. Fields are quoted
// only where the text needs it, and statement text that a spreadsheet would
// run is written so that it shows as text.

#include <functional>
#include <string>
#include <string_view>

#include "statement.h"

namespace brinvel {

// The text as one CSV field: quoted, with inner quotes doubled, when it holds
// a comma, a quote or a line break (LF or a bare CR); otherwise unchanged.
std::string csv_field(std::string_view text);
// Statement text that a spreadsheet would run as a formula or command (it
// begins with =, +, -, @, TAB or CR) behind a leading apostrophe, which
// spreadsheets show as plain text; any other text unchanged.
std::string spreadsheet_text(std::string_view text);
// A money amount with exactly two decimals, rounded half to even from the exact double.
std::string format_amount(double value);
// The whole file, header line included; every line ends in LF.
std::string write_csv(const Analysis& analysis);
// The same text handed to `put` in order, in pieces of some tens of
// kilobytes, so that no file's text is held whole; stops once `put` returns
// false.
void write_csv(const Analysis& analysis, const std::function<bool(std::string_view)>& put);

}  // namespace brinvel
