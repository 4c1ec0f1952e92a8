/*
 * Runs the command-line conversion without a window. rescue_run drops the option from the
 * arguments and takes the first two that remain as the input and the output folder. It hands them
 * to convert_batch with no target name and an empty password, then prints one line per outcome to
 * standard output. A usage error or a failed batch goes to standard error with exit code 2. Every
 * line passes through terminal_line, and write_stream retries on EINTR and continues after a
 * partial write.
 */
#include "cli.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "unicode.h"

namespace brinvel {

bool has_rescue_run_option(std::span<const std::string> args) {
    for (const std::string& arg : args)
        if (arg == kRescueRunOption) return true;
    return false;
}

// rescue_run ignores any arguments after the first two. Each view points into `args`, so the
// result must not outlive it.
std::vector<std::string_view> rescue_run_args(std::span<const std::string> args) {
    std::vector<std::string_view> positional;
    for (const std::string& arg : args)
        if (arg != kRescueRunOption) positional.emplace_back(arg);
    return positional;
}

std::string terminal_line(std::string_view text) { return without_controls(text) + "\n"; }

std::string outcome_line(const FileOutcome& outcome) {
    std::string line = path_text(outcome.input) + ": ";
    if (const auto* written = std::get_if<Written>(&outcome.outcome)) {
        line += "rows " + std::to_string(written->rows) + " \xC2\xB7 ";
        line += confidence_name(written->confidence);
        line += " \xE2\x86\x92 " + path_text(written->output);
    } else {
        line += std::get<Failed>(outcome.outcome).message;
    }
    return terminal_line(line);
}

void write_stream(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t put = ::write(fd, text.data(), text.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            return;  // closed, redirected nowhere or a reader gone: the text is dropped
        }
        // A write of zero bytes makes no progress, so the loop stops instead of spinning.
        if (put == 0) return;
        text.remove_prefix(static_cast<std::size_t>(put));
    }
}

std::int32_t rescue_run(std::span<const std::string> args) {
    const std::vector<std::string_view> positional = rescue_run_args(args);
    if (positional.size() < 2) {
        write_stream(STDERR_FILENO, std::string(kUsageText) + "\n");
        return 2;
    }
    const std::filesystem::path input{std::string(positional[0])};
    const std::filesystem::path out_dir{std::string(positional[1])};
    // The single path goes in as given, and convert_batch decides whether it is a file or a
    // folder.
    const auto batch = convert_batch({input}, out_dir, std::nullopt, "");
    if (!batch) {
        write_stream(STDERR_FILENO, terminal_line(batch_error_text(batch)));
        return 2;
    }
    std::string report;
    bool any_failed = false;
    for (const FileOutcome& outcome : *batch) {
        report += outcome_line(outcome);
        if (std::holds_alternative<Failed>(outcome.outcome)) any_failed = true;
    }
    write_stream(STDOUT_FILENO, report);
    return any_failed ? 1 : 0;
}

}  // namespace brinvel
