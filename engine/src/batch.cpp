#include "batch.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>

#include "ascii.h"
#include "csv.h"
#include "unicode.h"

namespace brinvel {

namespace fs = std::filesystem;

namespace {

// A statement is read whole; nothing a bank prints comes near this, and it
// keeps a hostile or mistaken choice (a disk image, a device) from exhausting
// memory. Beyond it the read fails as the system's "File too large".
constexpr std::uint64_t kMaxStatementBytes = 256u << 20;

// The numbered variants of a target name that are tried before giving up.
constexpr std::uint32_t kMaxNameNumber = 9999;

// The refusal of a path that holds a NUL byte, or nothing for any other path.
// The system would take such a path as its part before the NUL: another file.
std::optional<std::string> nul_path_refusal(const fs::path& path) {
    if (path.native().find('\0') == std::string::npos) return std::nullopt;
    return "This path holds a NUL byte, which no file name can contain: " + without_controls(path_text(path));
}

// A folder listing keeps an entry when its extension is pdf in any ASCII case.
bool is_pdf_entry(const fs::directory_entry& entry) {
    return equals_ascii_ignore_case(entry.path().extension().native(), ".pdf");
}

std::string nothing_written_reason(const DocumentAnalysis& analysed) {
    // Pages whose content could not be decoded may hold text all the same:
    // no scan is to blame.
    if (analysed.unsupported_filter) return std::string(kUnsupportedFilterReason);
    if (!analysed.text_layer)
        return "no text layer (a scan or a photo) \xE2\x80\x94 Brinvel reads digital statements from your bank in "
               "this version";
    if (!analysed.analysis.layout) return "no transaction table found \xE2\x80\x94 this layout is new to Brinvel";
    return "no transaction rows found";
}

// The numbered names keep the chosen name's bytes, also where they are no
// UTF-8: "relev\xE9 (2).csv" sits beside "relev\xE9.csv".
fs::path numbered_name(const fs::path& target, std::uint32_t n) {
    fs::path name = target.stem();
    name += " (" + std::to_string(n) + ")";
    name += target.extension();
    return name;
}

Result<fs::path> write_under_free_name(const fs::path& target, const TextSource& text) {
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    for (std::uint32_t n = 1; n <= kMaxNameNumber; ++n) {
        const fs::path candidate = n == 1 ? target : folder / numbered_name(target, n);
        std::string error;
        switch (create_new_file(candidate, text, error)) {
            case CreateResult::Created:
                return candidate;
            case CreateResult::Exists:
                continue;
            case CreateResult::Error:
                return Failure{"Could not write the CSV: " + error};
        }
    }
    return Failure{"Could not find a free file name for the CSV."};
}

FileOutcome convert_one_unguarded(const fs::path& file, const fs::path& out_dir,
                                  const std::optional<fs::path>& single_output, std::string_view password,
                                  const AnalyseFn& analyse) {
    auto read = read_and_analyse(file, password, analyse);
    if (!read) return {file, Failed{read.error()}};
    auto& analysed = *read;
    if (!analysed) return {file, Failed{analysed.error()}};
    // The rows of a file cut short are those of its first pages at best.
    if (analysed->incomplete) return {file, Failed{std::string(kIncompleteMessage)}};
    // Nor are the rows of a file whose reading stopped at a bound on work.
    if (analysed->read_in_part) return {file, Failed{std::string(kReadInPartMessage)}};
    const Analysis& analysis = analysed->analysis;
    if (analysis.rows.empty())
        return {file, Failed{"Nothing was written: " + nothing_written_reason(*analysed) + "."}};
    const fs::path target = single_output ? *single_output : out_dir / (path_text(file.stem()) + ".csv");
    // Written as it is made: the text of a large statement is never held whole.
    auto written = write_under_free_name(target, [&analysis](const TextSink& put) { write_csv(analysis, put); });
    if (!written) return {file, Failed{written.error()}};
    return {file, Written{std::move(*written), analysis.rows.size(), confidence_of(analysis.checks)}};
}

// The one guard of a conversion: whatever escapes the engine for this file
// (an exception, memory exhausted by a huge file) fails this file alone.
FileOutcome convert_one(const fs::path& file, const fs::path& out_dir, const std::optional<fs::path>& single_output,
                        std::string_view password, const AnalyseFn& analyse) {
    try {
        return convert_one_unguarded(file, out_dir, single_output, password, analyse);
    } catch (...) {
        return {file, Failed{std::string(kDefeatedMessage)}};
    }
}

Result<std::vector<fs::path>> expand_inputs(const std::vector<fs::path>& inputs) {
    std::vector<fs::path> files;
    for (const fs::path& input : inputs) {
        std::error_code ec;
        // A path whose kind cannot be determined is taken as a file; opening it
        // later gives the reason.
        if (!fs::is_directory(input, ec) || ec) {
            files.push_back(input);
            continue;
        }
        // A listing that breaks off fails whole: it would silently drop statements.
        const auto entries = list_folder(input);
        if (!entries) return Failure{"cannot read folder " + path_text(input) + ": " + entries.error()};
        std::vector<fs::path> kept;
        for (const fs::directory_entry& entry : *entries)
            if (is_pdf_entry(entry)) kept.push_back(entry.path());
        std::sort(kept.begin(), kept.end());
        files.insert(files.end(), kept.begin(), kept.end());
    }
    return files;
}

}  // namespace

std::string path_text(const fs::path& path) { return utf8_lossy(path.native()); }

const std::string& batch_error_text(const Result<std::vector<FileOutcome>>& failed_batch) {
    return failed_batch.error();
}

Result<std::vector<std::uint8_t>> read_statement_file(const fs::path& file) {
    if (auto refusal = nul_path_refusal(file)) return Failure{std::move(*refusal)};
    return read_whole_file(file, kMaxStatementBytes);
}

Result<Result<DocumentAnalysis>> read_and_analyse(const fs::path& file, std::string_view password,
                                                  const AnalyseFn& analyse) {
    auto bytes = read_statement_file(file);
    if (!bytes) return Failure{std::string(kCannotOpenPrefix) + bytes.error()};
    // The one guard around the engine: whatever it throws for this statement
    // becomes a sentence, and the program carries on.
    std::optional<Result<DocumentAnalysis>> analysed;
    try {
        analysed.emplace(analyse(std::span<const std::uint8_t>(bytes->data(), bytes->size()), password));
    } catch (...) {
        return Failure{std::string(kDefeatedMessage)};
    }
    // Only the analysis needs the bytes; a big file should not outlive it.
    bytes = std::vector<std::uint8_t>{};
    return std::move(*analysed);
}

Result<std::vector<FileOutcome>> convert_batch(const std::vector<fs::path>& inputs, const fs::path& out_dir,
                                               const std::optional<fs::path>& single_output,
                                               std::string_view password, const AnalyseFn& analyse) {
    try {
        // Checked before anything is read or created. The chosen file comes
        // before the folder, which a save derives from it.
        for (const fs::path& input : inputs)
            if (auto refusal = nul_path_refusal(input)) return Failure{std::move(*refusal)};
        if (single_output)
            if (auto refusal = nul_path_refusal(*single_output)) return Failure{std::move(*refusal)};
        if (auto refusal = nul_path_refusal(out_dir)) return Failure{std::move(*refusal)};
        auto files = expand_inputs(inputs);
        if (!files) return Failure{files.error()};
        if (files->empty()) return Failure{"Choose at least one statement."};
        if (single_output && files->size() > 1) return Failure{"A single output file needs a single statement."};
        std::error_code ec;
        fs::create_directories(out_dir, ec);
        if (ec) return Failure{"cannot create " + path_text(out_dir) + ": " + os_error_text(ec.value())};
        std::vector<FileOutcome> outcomes;
        outcomes.reserve(files->size());
        for (const fs::path& file : *files) outcomes.push_back(convert_one(file, out_dir, single_output, password, analyse));
        return outcomes;
    } catch (...) {
        // Only bookkeeping (paths, lists) is left unguarded above; running out
        // of memory there must still not escape the engine.
        return Failure{std::string(kDefeatedMessage)};
    }
}

}  // namespace brinvel
