#pragma once
// Transaction rows of a statement, read by position under the table's
// headings, with the figures the statement states about itself (summary.h)
// and the checks of the rows against them (checks.h). The CSV text of the
// rows is csv.h's.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "amounts.h"
#include "checks.h"
#include "layout.h"
#include "statement.h"
#include "lines.h"

namespace brinvel {

// Lines of all pages, pages in order, each page top to bottom. Never fails.
Analysis build_rows(std::span<const Line> lines);

}  // namespace brinvel
