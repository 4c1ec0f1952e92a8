/*
 * Serves the page's three commands on a thread pool. route_command maps a name to a Command, wraps
 * the raw JSON and the reply in a shared Job, and submits it to the State's pool. On a worker,
 * run_job decodes the arguments, calls the matching body from CommandBodies, and reply_with turns
 * the result into JSON or error text. ReplyOnce lets a reply go out at most once, and a Job
 * destroyed unanswered sends its cancellation text. Password text is wiped from the raw arguments,
 * the parsed tree and the decoded arguments once each is no longer needed.
 */
#include "commands.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <new>
#include <system_error>
#include <utility>

#include "analysis.h"
#include "json.h"
#include "thread_pool.h"

namespace brinvel {

// ---- Statement analysis ----

Result<AnalysisReport> analyse_file(const std::string& path, std::string_view password, const AnalyseFn& analyse) {
    // The outer Result fails when the file cannot be read, the inner one when the analysis fails;
    // both become text for the page.
    auto read = read_and_analyse(std::filesystem::path(path), password, analyse);
    if (!read) return Failure{read.error()};
    Result<DocumentAnalysis>& outcome = *read;
    if (!outcome) {
        const std::string& message = outcome.error();
        // A message that merely begins with the password text is cut down to exactly that text, so
        // the page can match it.
        if (message.starts_with(kPasswordProtected)) return Failure{std::string(kPasswordProtected)};
        // Not a matter of "yet": the sentence stands as the engine says it.
        if (message == kNotPdfMessage) return Failure{message};
        // Every other engine message follows the apology prefix: a message M becomes
        // kCannotReadPrefix followed by M.
        return Failure{std::string(kCannotReadPrefix) + message};
    }

    DocumentAnalysis& doc = *outcome;
    // Its text may be there, unread: the page would call it a scan.
    if (doc.unsupported_filter)
        return Failure{std::string(kCannotReadPrefix) + "Nothing was read: " + std::string(kUnsupportedFilterReason) + "."};
    AnalysisReport report;
    report.path = path;
    report.pages = doc.pages;
    report.layout_found = doc.analysis.layout.has_value();
    if (doc.analysis.layout) report.layout = describe_layout(*doc.analysis.layout);
    report.rows = std::move(doc.analysis.rows);
    report.opening = doc.analysis.opening;
    report.closing = doc.analysis.closing;
    report.total_in = doc.analysis.total_in;
    report.total_out = doc.analysis.total_out;
    report.checks = doc.analysis.checks;
    // Confidence is graded from the same checks copied just above, so the two always agree.
    report.confidence = confidence_of(doc.analysis.checks);
    report.encrypted = doc.encrypted;
    report.text_layer = doc.text_layer;
    // The page shows no notes about fonts.
    const std::vector<std::size_t>& font_notes = doc.font_notes;
    // font_notes holds indices into doc.notes; every note whose index is not listed is kept, in
    // order, and moved rather than copied.
    for (std::size_t i = 0; i < doc.notes.size(); ++i) {
        if (std::find(font_notes.begin(), font_notes.end(), i) == font_notes.end())
            report.notes.push_back(std::move(doc.notes[i]));
    }
    return report;
}

// ---- Blocking bodies ----

Result<AnalysisReport> analyse_statement_blocking(const std::string& path, std::string_view password) {
    return analyse_file(path, password);
}

Result<std::string> save_csv_blocking(const std::string& path, std::string_view password,
                                      const std::string& out_path, const AnalyseFn& analyse) {
    const std::filesystem::path target(out_path);
    // The target's parent; a target with nothing to remove (empty, or a root
    // alone) writes into ".", and so does a bare file name (its parent is empty).
    std::filesystem::path folder = target.has_relative_path() ? target.parent_path() : std::filesystem::path();
    if (folder.empty()) folder = ".";

    // The target goes in as the explicit output name, so the batch writes this one file into the
    // folder worked out above.
    auto batch = convert_batch({std::filesystem::path(path)}, folder, target, password, analyse);
    if (!batch) return Failure{batch_error_text(batch)};
    // An empty outcome list for a single input is still a failure, reported as nothing written.
    if (batch->empty()) return Failure{std::string(kNothingWritten)};
    const FileOutcome& first = batch->front();
    // Only the first outcome is read, because the batch was given exactly one input.
    if (const auto* written = std::get_if<Written>(&first.outcome)) return written->output.string();
    return Failure{std::get<Failed>(first.outcome).message};
}

Result<BatchResult> convert_many_blocking(const std::vector<std::string>& inputs, const std::string& out_dir,
                                          std::string_view password, const AnalyseFn& analyse) {
    std::vector<std::filesystem::path> paths(inputs.begin(), inputs.end());
    auto batch = convert_batch(paths, std::filesystem::path(out_dir), std::nullopt, password, analyse);
    if (!batch) return Failure{batch_error_text(batch)};
    // A failure of a single statement stays in its item with ok false; only a failure of the whole
    // batch fails the command.
    return BatchResult{map_batch_items(std::move(*batch))};
}

// ---- JSON ----

std::vector<BatchItem> map_batch_items(std::vector<FileOutcome> outcomes) {
    std::vector<BatchItem> items;
    items.reserve(outcomes.size());
    for (FileOutcome& outcome : outcomes) {
        BatchItem item;
        item.input = outcome.input.string();
        if (auto* written = std::get_if<Written>(&outcome.outcome)) {
            item.ok = true;
            // Matches the BatchItem message form: the row count, a middle dot, then the confidence
            // name.
            item.message = std::to_string(written->rows) + " rows · " +
                           std::string(confidence_name(written->confidence));
            item.output = written->output.string();
        } else {
            item.ok = false;
            // The outcomes are owned by value, so failure messages are moved out instead of
            // copied.
            item.message = std::move(std::get<Failed>(outcome.outcome).message);
        }
        items.push_back(std::move(item));
    }
    return items;
}

void serialize_statement_row(std::string& out, const StatementRow& row) {
    JsonObjectWriter object(out);
    write_json_string(object.key("date"), row.date);
    write_json_string(object.key("kind"), row.kind);
    write_json_string(object.key("details"), row.details);
    write_json_number(object.key("paid_in"), row.paid_in);
    write_json_number(object.key("paid_out"), row.paid_out);
    write_json_number(object.key("balance"), row.balance);
    object.close();
}

void serialize_checks(std::string& out, const Checks& checks, std::string_view confidence) {
    JsonObjectWriter object(out);
    write_json_unsigned(object.key("rows"), checks.rows);
    write_json_unsigned(object.key("rows_complete"), checks.rows_complete);
    write_json_unsigned(object.key("chain_pairs_ok"), checks.chain_pairs_ok);
    write_json_unsigned(object.key("chain_pairs"), checks.chain_pairs);
    write_json_bool(object.key("totals_in_match"), checks.totals_in_match);
    write_json_bool(object.key("totals_out_match"), checks.totals_out_match);
    write_json_bool(object.key("header_arithmetic"), checks.header_arithmetic);
    write_json_bool(object.key("ends_meet_header"), checks.ends_meet_header);
    write_json_bool(object.key("dates_in_order"), checks.dates_in_order);
    write_json_string(object.key("confidence"), confidence);
    object.close();
}

std::string serialize_analysis_report(const AnalysisReport& report) {
    std::string out;
    // The reservation is only a size guess of 512 bytes for the fixed fields plus 128 per row; 10
    // rows reserve 1792 bytes.
    out.reserve(512 + report.rows.size() * 128);
    JsonObjectWriter object(out);
    // Paths go through write_json_path so their bytes reach the page as the system gave them.
    write_json_path(object.key("path"), report.path);
    write_json_unsigned(object.key("pages"), report.pages);
    write_json_bool(object.key("layout_found"), report.layout_found);
    // Written as null when no layout was found, in step with layout_found.
    write_json_string_or_null(object.key("layout"), report.layout);
    {
        // The array is closed inside its own scope, before the next key is written into the
        // object.
        JsonArrayWriter rows(object.key("rows"));
        for (const StatementRow& row : report.rows) serialize_statement_row(rows.element(), row);
        rows.close();
    }
    write_json_number(object.key("opening"), report.opening);
    write_json_number(object.key("closing"), report.closing);
    write_json_number(object.key("total_in"), report.total_in);
    write_json_number(object.key("total_out"), report.total_out);
    // The confidence name is written inside the checks object, not beside it.
    serialize_checks(object.key("checks"), report.checks, confidence_name(report.confidence));
    write_json_bool(object.key("encrypted"), report.encrypted);
    write_json_bool(object.key("text_layer"), report.text_layer);
    {
        JsonArrayWriter notes(object.key("notes"));
        for (const std::string& note : report.notes) write_json_string(notes.element(), note);
        notes.close();
    }
    object.close();
    return out;
}

namespace {

void serialize_batch_item(std::string& out, const BatchItem& item) {
    JsonObjectWriter object(out);
    write_json_path(object.key("input"), item.input);
    write_json_bool(object.key("ok"), item.ok);
    write_json_string(object.key("message"), item.message);
    // Null for a failed item.
    write_json_path_or_null(object.key("output"), item.output);
    object.close();
}

}  // namespace

std::string serialize_batch_result(const BatchResult& result) {
    std::string out;
    JsonObjectWriter object(out);
    {
        JsonArrayWriter items(object.key("results"));
        for (const BatchItem& item : result.results) serialize_batch_item(items.element(), item);
        items.close();
    }
    object.close();
    return out;
}

// ---- Router ----

std::string argument_error(std::string_view command, std::string_view key, std::string_view reason) {
    // For command save_csv, key path and reason "expected a string" this gives: invalid args
    // `path` for command `save_csv`: expected a string.
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " +
           std::string(reason);
}

CommandBodies engine_command_bodies() {
    CommandBodies bodies;
    // Each body is wrapped in a lambda because the CommandBodies signatures take no AnalyseFn, so
    // the default engine analysis applies.
    bodies.analyse = [](const std::string& path, std::string_view password) {
        return analyse_statement_blocking(path, password);
    };
    bodies.save = [](const std::string& path, std::string_view password, const std::string& out_path) {
        return save_csv_blocking(path, password, out_path);
    };
    bodies.convert = [](const std::vector<std::string>& inputs, const std::string& out_dir,
                        std::string_view password) { return convert_many_blocking(inputs, out_dir, password); };
    return bodies;
}

namespace {

enum class Command { Analyse, Save, Convert };

struct CommandInfo {
    std::string_view name;
    std::string_view blocking_name;
    std::string_view failure_prefix;
};

CommandInfo info_of(Command command) {
    switch (command) {
        case Command::Analyse:
            return {"analyse_statement", "analyse_statement_blocking", "analysis task failed: "};
        case Command::Save: return {"save_csv", "save_csv_blocking", "save task failed: "};
        case Command::Convert: return {"convert_many", "convert_many_blocking", "conversion task failed: "};
    }
    // Reached only for a value outside the three enumerators; it keeps every path returning.
    return {"", "", ""};
}

// Holds a command's reply so that it is sent exactly once: a command that
// never reaches its reply (its job dropped by a stopping pool, say) answers
// with the cancellation of its task when it is destroyed.
class ReplyOnce {
public:
    // The cancellation text is fixed here, before any work runs.
    ReplyOnce(ReplyFn reply, std::string cancelled) : reply_(std::move(reply)), cancelled_(std::move(cancelled)) {}
    ReplyOnce(const ReplyOnce&) = delete;
    ReplyOnce& operator=(const ReplyOnce&) = delete;
    ~ReplyOnce() {
        // A reply that run_job never sent is answered with the cancellation text, for example when
        // the pool dropped the task.
        if (reply_) send(CommandReply{false, cancelled_});
    }

    void send(CommandReply reply) {
        if (!reply_) return;
        // The function is moved out and the member cleared before the call, so any later send,
        // including one from the destructor, finds nothing to call.
        ReplyFn fn = std::move(reply_);
        reply_ = nullptr;
        try {
            fn(std::move(reply));
        } catch (...) {
            // The reply has been handed over; a failure to deliver it is the shell's.
        }
    }
    bool sent() const { return !reply_; }

private:
    ReplyFn reply_;
    std::string cancelled_;
};

// A command's arguments; the password is overwritten when they are dropped.
struct Arguments {
    std::string path;
    std::string password;
    std::string out_path;
    std::vector<std::string> inputs;
    std::string out_dir;

    Arguments() = default;
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;
    // Runs on every exit from run_job, including the early returns on errors.
    ~Arguments() { wipe_string(password); }
};

// Copies the string argument `key`; a missing or mistyped one is the error text.
std::optional<std::string> take_string(const JsonValue& args, std::string_view command, std::string_view key,
                                       std::string& out) {
    const JsonValue* value = args.find(key);
    if (!value) return argument_error(command, key, "missing required key " + std::string(key));
    if (value->kind != JsonValue::Kind::String) return argument_error(command, key, "expected a string");
    // The text is copied; decode_arguments wipes the parsed tree afterwards.
    out = value->text;
    return std::nullopt;
}

std::optional<std::string> take_strings(const JsonValue& args, std::string_view command, std::string_view key,
                                        std::vector<std::string>& out) {
    const JsonValue* value = args.find(key);
    if (!value) return argument_error(command, key, "missing required key " + std::string(key));
    if (value->kind != JsonValue::Kind::Array) return argument_error(command, key, "expected an array of strings");
    // Every item is checked before any is copied, so `out` is left untouched when an item has the
    // wrong type.
    for (const JsonValue& item : value->items) {
        if (item.kind != JsonValue::Kind::String) {
            return argument_error(command, key, "expected an array of strings");
        }
    }
    out.clear();
    out.reserve(value->items.size());
    for (const JsonValue& item : value->items) out.push_back(item.text);
    return std::nullopt;
}

// The arguments that name files or folders: they come as the dialogs gave
// them, byte for byte (write_json_path).
constexpr std::string_view kPathArguments[] = {"path", "outPath", "inputs", "outDir"};

// Decodes the arguments in the order the command lists them; the first
// faulty one is the error.
std::optional<std::string> decode_arguments(Command command, std::string_view json, Arguments& args) {
    const std::string_view name = info_of(command).name;
    // kPathArguments tells the parser which keys hold paths, so those values keep their bytes as
    // given.
    auto parsed = parse_json(json, kPathArguments);
    if (!parsed) return "invalid args for command `" + std::string(name) + "`: " + parsed.error();
    JsonValue& root = parsed.value();
    std::optional<std::string> error;
    if (root.kind != JsonValue::Kind::Object) {
        error = "invalid args for command `" + std::string(name) + "`: expected an object";
    } else {
        switch (command) {
            case Command::Analyse:
                // Each later take runs only while no error is set, so later keys are not read once
                // one fails.
                error = take_string(root, name, "path", args.path);
                if (!error) error = take_string(root, name, "password", args.password);
                break;
            case Command::Save:
                error = take_string(root, name, "path", args.path);
                if (!error) error = take_string(root, name, "password", args.password);
                if (!error) error = take_string(root, name, "outPath", args.out_path);
                break;
            case Command::Convert:
                error = take_strings(root, name, "inputs", args.inputs);
                if (!error) error = take_string(root, name, "outDir", args.out_dir);
                if (!error) error = take_string(root, name, "password", args.password);
                break;
        }
    }
    // Wiped whether decoding succeeded or not, since the tree may still hold the password.
    wipe_json(root);
    return error;
}

std::string describe_exception(std::exception_ptr failure) {
    try {
        // Rethrowing is the only way to inspect an exception_ptr: a std::exception yields its
        // what() text, anything else a fixed text.
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// Only an existing regular file may enter the asset scope: the scope serves
// files to the page, and must never grow by a folder or a name that some
// later file could take.
bool is_existing_regular_file(const std::string& path) {
    // A path with an embedded NUL byte is refused.
    if (path.find('\0') != std::string::npos) return false;
    std::error_code ec;
    // The error_code overload makes a missing or unreadable path return false instead of throwing.
    return std::filesystem::is_regular_file(std::filesystem::path(path), ec);
}

}  // namespace

// Shared by every job, which holds references to shell and bodies; the pool is declared last, so
// its workers are joined before those members are destroyed.
struct CommandRouter::State {
    CommandShell& shell;
    CommandBodies bodies;
    // Last, so that it is stopped (and its workers joined) before the rest goes.
    ThreadPool pool;

    // Workers start as commands arrive, so an analysis or a save gets a
    // thread of its own even while conversions hold the others.
    State(CommandShell& s, CommandBodies b, std::size_t threads)
        : shell(s), bodies(std::move(b)), pool(0, threads) {}
};

namespace {

// Everything one command needs on a worker. The task holds it through a shared_ptr, so it outlives
// the route_command call that created it.
struct Job {
    Command command;
    std::string args_json;
    ReplyOnce reply;
    CommandShell& shell;
    const CommandBodies& bodies;

    // The cancellation text is built up front; for Save it reads: save task failed: blocking task
    // save_csv_blocking was cancelled.
    Job(Command c, std::string_view json, ReplyFn fn, CommandShell& s, const CommandBodies& b)
        : command(c),
          args_json(json),
          reply(std::move(fn), std::string(info_of(c).failure_prefix) + "blocking task " +
                                   std::string(info_of(c).blocking_name) + " was cancelled"),
          shell(s),
          bodies(b) {}
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    // The argument text may carry a password.
    ~Job() { wipe_string(args_json); }
};

// For Analyse with a std::exception whose text is X, this gives: analysis task failed: blocking
// task analyse_statement_blocking failed: X.
std::string task_failed(Command command, std::exception_ptr failure) {
    const CommandInfo info = info_of(command);
    return std::string(info.failure_prefix) + "blocking task " + std::string(info.blocking_name) +
           " failed: " + describe_exception(failure);
}

template <typename T, typename Serialize>
void reply_with(Job& job, Result<T>& result, Serialize serialize) {
    // A failed body result is sent with its error text unchanged.
    if (!result) {
        job.reply.send(CommandReply{false, result.error()});
        return;
    }
    std::string json;
    try {
        // An exception thrown while serialising becomes an error reply instead of leaving the
        // worker.
        json = serialize(result.value());
    } catch (const std::exception& e) {
        job.reply.send(CommandReply{false, e.what()});
        return;
    }
    job.reply.send(CommandReply{true, std::move(json)});
}

void run_job(Job& job) {
    Arguments args;
    // On a decoding error the raw text is not wiped here; ~Job wipes it when the job goes.
    if (auto error = decode_arguments(job.command, job.args_json, args)) {
        job.reply.send(CommandReply{false, std::move(*error)});
        return;
    }
    // The raw text is wiped as soon as it is decoded, without waiting for the Job to be destroyed.
    wipe_string(job.args_json);

    switch (job.command) {
        case Command::Analyse: {
            // Only an existing regular file is offered to the shell; any other path still goes on
            // to analysis, which reports its own failure.
            if (is_existing_regular_file(args.path)) {
                // A refusal from the shell stops the command before any analysis runs.
                if (auto refusal = job.shell.allow_asset_file(args.path)) {
                    job.reply.send(CommandReply{false, "could not allow the statement to be shown: " + *refusal});
                    return;
                }
            }
            std::optional<Result<AnalysisReport>> result;
            try {
                // The result is emplaced inside the try so that only exceptions from the body are
                // caught here; the reply is sent outside it.
                result.emplace(job.bodies.analyse(args.path, args.password));
            } catch (...) {
                job.reply.send(CommandReply{false, task_failed(job.command, std::current_exception())});
                return;
            }
            // The password is wiped as soon as the body returns, before serialising; ~Arguments
            // wipes it again later.
            wipe_string(args.password);
            reply_with(job, *result, [](const AnalysisReport& r) { return serialize_analysis_report(r); });
            return;
        }
        case Command::Save: {
            std::optional<Result<std::string>> result;
            try {
                result.emplace(job.bodies.save(args.path, args.password, args.out_path));
            } catch (...) {
                job.reply.send(CommandReply{false, task_failed(job.command, std::current_exception())});
                return;
            }
            wipe_string(args.password);
            // A save replies with only the written path, as one JSON string.
            reply_with(job, *result, [](const std::string& written) {
                std::string out;
                write_json_path(out, written);
                return out;
            });
            return;
        }
        case Command::Convert: {
            std::optional<Result<BatchResult>> result;
            try {
                result.emplace(job.bodies.convert(args.inputs, args.out_dir, args.password));
            } catch (...) {
                job.reply.send(CommandReply{false, task_failed(job.command, std::current_exception())});
                return;
            }
            wipe_string(args.password);
            reply_with(job, *result, [](const BatchResult& r) { return serialize_batch_result(r); });
            return;
        }
    }
}

}  // namespace

CommandRouter::CommandRouter(CommandShell& shell, std::size_t threads, CommandBodies bodies) {
    // A count of 0 falls back to kMaxBlockingThreads, so the pool always has a nonzero bound.
    if (threads == 0) threads = kMaxBlockingThreads;
    state_ = std::make_unique<State>(shell, std::move(bodies), threads);
}

CommandRouter::~CommandRouter() = default;

// An unknown name returns false before `reply` is used in any way.
bool CommandRouter::route_command(std::string_view name, std::string_view args_json, ReplyFn reply) {
    Command command;
    if (name == "analyse_statement") {
        command = Command::Analyse;
    } else if (name == "save_csv") {
        command = Command::Save;
    } else if (name == "convert_many") {
        command = Command::Convert;
    } else {
        return false;
    }

    std::shared_ptr<Job> job;
    try {
        job = std::make_shared<Job>(command, args_json, std::move(reply), state_->shell, state_->bodies);
    } catch (...) {
        // Could not even hold the command (out of memory); answer it here.
        if (reply) {
            try {
                reply(CommandReply{false, std::string(info_of(command).failure_prefix) + "blocking task " +
                                              std::string(info_of(command).blocking_name) + " could not start"});
            } catch (...) {
            }
        }
        return true;
    }
    // The lambda holds the shared_ptr, so the Job lives as long as any copy of the task, and its
    // ReplyOnce answers with the cancellation text once the last copy is gone.
    std::function<void()> task = [job] {
        try {
            run_job(*job);
        } catch (...) {
            // Anything that escapes run_job becomes a failure reply; send does nothing if run_job
            // has already answered.
            job->reply.send(CommandReply{false, task_failed(job->command, std::current_exception())});
        }
    };
    // A refused submission drops the task here, and the job's reply reports
    // the cancellation.
    state_->pool.submit(task);
    return true;
}

}  // namespace brinvel
