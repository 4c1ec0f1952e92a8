#pragma once
// Batch conversion: every CSV file the program writes is written here. Folders
// are expanded to their PDF files, each statement is read and analysed afresh,
// and its CSV text goes under a name that no existing file has.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "analysis.h"
#include "platform.h"  // os_error_text
#include "result.h"
#include "rows.h"

namespace brinvel {

struct Written {
    std::filesystem::path output;
    std::uint64_t rows = 0;
    Confidence confidence = Confidence::Unverified;
};

struct Failed {
    std::string message;
};

struct FileOutcome {
    std::filesystem::path input;
    std::variant<Written, Failed> outcome;
};

// Begins the failure of a statement file that cannot be read; the system's
// reason follows.
inline constexpr std::string_view kCannotOpenPrefix = "Sorry \xE2\x80\x94 I can't open this file. ";

// What an unexpected failure inside the engine (an exception, memory
// exhausted by a huge file) becomes for the one file that caused it.
inline constexpr std::string_view kDefeatedMessage =
    "Sorry \xE2\x80\x94 this file defeated the reader. Your statement is untouched and nothing was written.";

// A file cut short (DocumentAnalysis::incomplete) is refused whatever its rows.
inline constexpr std::string_view kIncompleteMessage =
    "Nothing was written: the file seems incomplete \xE2\x80\x94 it may have been cut short while downloading "
    "or copying; get the statement again.";

// A file whose reading was cut short by the bounds on work
// (DocumentAnalysis::read_in_part) is refused too: its rows would be those of
// what was read.
inline constexpr std::string_view kReadInPartMessage =
    "Nothing was written: Brinvel stopped reading this file before its end \xE2\x80\x94 it asks for far more "
    "work than any statement, so its rows would be incomplete.";

// The analysis step of a conversion. Tests substitute it to reach failures
// that no real file produces on demand.
using AnalyseFn = std::function<Result<DocumentAnalysis>(std::span<const std::uint8_t>, std::string_view)>;

// One outcome per statement file, in list order, or the message of a batch
// that could not start (in which case nothing was written).
Result<std::vector<FileOutcome>> convert_batch(const std::vector<std::filesystem::path>& inputs,
                                               const std::filesystem::path& out_dir,
                                               const std::optional<std::filesystem::path>& single_output,
                                               std::string_view password,
                                               const AnalyseFn& analyse = analyse_document);

const std::string& batch_error_text(const Result<std::vector<FileOutcome>>& failed_batch);

// The whole statement file, or the error text of why it cannot be read: a
// path holding a NUL is refused, then read_whole_file's guards apply, with a
// bound beyond the size any statement reaches.
Result<std::vector<std::uint8_t>> read_statement_file(const std::filesystem::path& file);

// Reads the statement file and hands its bytes to `analyse`, the one guard
// around the engine for that file; the bytes are dropped once analysed. The
// outer failure is the user's sentence: kCannotOpenPrefix and the reason when
// the file cannot be read, kDefeatedMessage when the analysis threw. The inner
// result is the analysis's own.
Result<Result<DocumentAnalysis>> read_and_analyse(const std::filesystem::path& file, std::string_view password,
                                                  const AnalyseFn& analyse = analyse_document);

// A path as text for the user: its bytes as UTF-8, every invalid sequence
// shown as U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace brinvel
