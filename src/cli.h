#pragma once
// The command-line mode: converts a statement or a folder of statements
// without a window, prints one line per statement and ends with an exit code.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "batch.h"

namespace brinvel {

inline constexpr std::string_view kRescueRunOption = "--rescue-run";
inline constexpr std::string_view kUsageText = "usage: brinvel --rescue-run <file.pdf|folder> <out-dir>";

// True when any argument (after the program's own name) is exactly the option.
bool has_rescue_run_option(std::span<const std::string> args);

// Every argument that is not exactly the option, in order; other option-like
// texts stay and are taken as paths.
std::vector<std::string_view> rescue_run_args(std::span<const std::string> args);

// Runs the conversion and returns the exit code: 0 all converted, 1 at least
// one statement failed, 2 usage error or the batch failed as a whole.
std::int32_t rescue_run(std::span<const std::string> args);

// Text for the terminal as one line: control characters (a line feed, an
// escape sequence taken from a file name) shown as U+FFFD, then a line feed.
std::string terminal_line(std::string_view text);

// The report line of one outcome, ended by a line feed.
std::string outcome_line(const FileOutcome& outcome);

// Writes to a standard stream; a closed stream or a broken pipe drops the text.
void write_stream(int fd, std::string_view text);

}  // namespace brinvel
