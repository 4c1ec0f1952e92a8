#pragma once
// The page's three backend commands (analyse_statement, save_csv,
// convert_many): their records, their blocking bodies, the JSON the page
// receives, and the router that the shell calls with every invocation.
// Nothing here knows the window toolkit: the shell is reached only through
// CommandShell.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis.h"
#include "batch.h"
#include "layout.h"
#include "result.h"
#include "rows.h"

namespace brinvel {

// ---- Records ----

// What the page renders for one statement. Paths here are bytes, as the
// system gives them; the page receives them through write_json_path.
struct AnalysisReport {
    std::string path;  // the argument, unchanged
    std::uint64_t pages = 0;
    bool layout_found = false;
    std::optional<std::string> layout;  // present exactly when layout_found
    std::vector<StatementRow> rows;
    std::optional<double> opening;
    std::optional<double> closing;
    std::optional<double> total_in;
    std::optional<double> total_out;
    Checks checks;
    Confidence confidence = Confidence::Unverified;  // grade of `checks`
    bool encrypted = false;
    bool text_layer = true;
    std::vector<std::string> notes;  // without the notes about fonts
};

// One statement of a batch conversion, as the page shows it.
struct BatchItem {
    std::string input;  // a path
    bool ok = false;
    std::string message;  // "{} rows · {}" when converted, else the failure
    std::optional<std::string> output;  // a path
};

struct BatchResult {
    std::vector<BatchItem> results;
};

// ---- Messages ----
// The engine's own (kPasswordProtected, kNotPdfMessage, kCannotOpenPrefix,
// kDefeatedMessage) come from analysis.h and batch.h.

inline constexpr std::string_view kCannotReadPrefix = "Sorry \xE2\x80\x94 I can't read this one yet. ";
inline constexpr std::string_view kNothingWritten = "Nothing was written.";

// ---- Statement analysis ----

// Reads the statement at `path` and analyses it; a failure is the message
// the page shows unchanged. Unexpected failures inside the engine are caught
// here and become kDefeatedMessage. `analyse` is the engine's analysis unless
// a test substitutes it.
Result<AnalysisReport> analyse_file(const std::string& path, std::string_view password,
                                    const AnalyseFn& analyse = analyse_document);

// ---- Blocking bodies ----

Result<AnalysisReport> analyse_statement_blocking(const std::string& path, std::string_view password);
// The path of the CSV file actually written (a numbered name when out_path exists).
Result<std::string> save_csv_blocking(const std::string& path, std::string_view password,
                                      const std::string& out_path, const AnalyseFn& analyse = analyse_document);
Result<BatchResult> convert_many_blocking(const std::vector<std::string>& inputs, const std::string& out_dir,
                                          std::string_view password, const AnalyseFn& analyse = analyse_document);

// ---- JSON ----

std::vector<BatchItem> map_batch_items(std::vector<FileOutcome> outcomes);

void serialize_statement_row(std::string& out, const StatementRow& row);
void serialize_checks(std::string& out, const Checks& checks, std::string_view confidence);
std::string serialize_analysis_report(const AnalysisReport& report);
std::string serialize_batch_result(const BatchResult& result);

// ---- Router ----

// What the commands need from the web-view shell.
class CommandShell {
public:
    virtual ~CommandShell() = default;
    // Adds one file to the local asset protocol's scope, for good. Returns the
    // shell's reason when it refuses. May be called from any pool thread.
    virtual std::optional<std::string> allow_asset_file(const std::string& path) = 0;
};

// A command's one answer: JSON text on success, else the error text.
struct CommandReply {
    bool ok = false;
    std::string text;
};
using ReplyFn = std::function<void(CommandReply)>;

// The error text of a missing or mistyped argument of a command.
std::string argument_error(std::string_view command, std::string_view key, std::string_view reason);

// The blocking bodies the router runs; tests substitute their own.
struct CommandBodies {
    std::function<Result<AnalysisReport>(const std::string& path, std::string_view password)> analyse;
    std::function<Result<std::string>(const std::string& path, std::string_view password,
                                      const std::string& out_path)>
        save;
    std::function<Result<BatchResult>(const std::vector<std::string>& inputs, const std::string& out_dir,
                                      std::string_view password)>
        convert;
};
CommandBodies engine_command_bodies();

// How many commands may run at once before more wait for a free thread:
// far beyond what one user starts, and still a bound on a runaway page.
inline constexpr std::size_t kMaxBlockingThreads = 64;

class CommandRouter {
public:
    // `threads` bounds the pool for blocking work, which grows on demand;
    // 0 means kMaxBlockingThreads.
    explicit CommandRouter(CommandShell& shell, std::size_t threads = 0,
                           CommandBodies bodies = engine_command_bodies());
    // Commands still queued are answered with their task-failure text (cancelled);
    // running ones are waited for.
    ~CommandRouter();

    CommandRouter(const CommandRouter&) = delete;
    CommandRouter& operator=(const CommandRouter&) = delete;

    // Called for every invocation of the page. Returns false, without calling
    // `reply`, for a name other than the three commands (the shell then answers
    // with its not-found error). Otherwise starts the command and returns true
    // at once; `reply` is then called exactly once, from a pool thread.
    bool route_command(std::string_view name, std::string_view args_json, ReplyFn reply);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace brinvel
