#pragma once
// Steps of header detection that tests check on their own.

#include <string>
#include <string_view>

#include "layout.h"

namespace brinvel {

// A heading's text as the column keywords are matched against it: lower-cased,
// currency marks removed, white space runs made single spaces.
std::string normalise_header(std::string_view text);
// One column as describe_layout writes it.
std::string describe_column(const Column& column);

}  // namespace brinvel
