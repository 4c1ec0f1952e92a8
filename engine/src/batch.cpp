#include "batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "csv.h"
#include "unicode.h"

namespace brinvel {

namespace fs = std::filesystem;

namespace {

std::string error_code_text(const std::error_code& ec) { return os_error_text(ec.value()); }

// A statement is read whole; nothing a bank prints comes near this, and it
// keeps a hostile or mistaken choice (a disk image, a device) from exhausting
// memory. Beyond it the read fails as the system's "File too large".
constexpr std::uint64_t kMaxStatementBytes = 256u << 20;

}  // namespace

Result<std::vector<std::uint8_t>> read_statement_file(const fs::path& file) {
    if (auto refusal = nul_path_refusal(file)) return Failure{std::move(*refusal)};
    // Non-blocking, so that a named pipe without a writer reads as empty
    // instead of holding the thread for ever; regular files are unaffected.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Failure{os_error_text(errno)};
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat st {};
    if (::fstat(fd, &st) != 0) return Failure{os_error_text(errno)};
    if (st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) > kMaxStatementBytes) {
        return Failure{os_error_text(EFBIG)};
    }
    // A pipe is read to its end, however slowly its writer fills it: with a
    // writer present the reads wait, and without one they meet the end at once.
    if (S_ISFIFO(st.st_mode)) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return Failure{os_error_text(errno)};
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0);
    std::vector<std::uint8_t> chunk(std::size_t{1} << 16);
    while (true) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            // Anything else that has no data ready now (a terminal, say) fails
            // rather than passing for a whole file.
            return Failure{os_error_text(errno)};
        }
        if (n == 0) break;
        // The size may have grown since fstat; keep the bound on what is held.
        if (bytes.size() + static_cast<std::size_t>(n) > kMaxStatementBytes) {
            return Failure{os_error_text(EFBIG)};
        }
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
    }
    return bytes;
}

namespace {

bool has_note_starting(const DocumentAnalysis& analysed, std::string_view prefix) {
    return std::any_of(analysed.notes.begin(), analysed.notes.end(),
                       [prefix](const std::string& note) { return note.starts_with(prefix); });
}

std::string nothing_written_reason(const DocumentAnalysis& analysed) {
    const bool no_text_layer =
        std::find(analysed.notes.begin(), analysed.notes.end(), kNoTextLayerNote) != analysed.notes.end();
    if (no_text_layer)
        return "no text layer (a scan or a photo) \xE2\x80\x94 Brinvel reads digital statements from your bank in "
               "this version";
    if (!analysed.analysis.layout) return "no transaction table found \xE2\x80\x94 this layout is new to Brinvel";
    return "no transaction rows found";
}

// Removes the file this conversion created unless the write completed, so no
// truncated CSV is ever left behind (also when an exception unwinds).
class CreatedFile {
public:
    explicit CreatedFile(fs::path path) : path_(std::move(path)) {}
    CreatedFile(const CreatedFile&) = delete;
    CreatedFile& operator=(const CreatedFile&) = delete;
    ~CreatedFile() {
        if (!kept_) std::remove(path_.c_str());
    }
    void keep() { kept_ = true; }

private:
    fs::path path_;
    bool kept_ = false;
};

enum class CreateResult { Created, Exists, Error };

// Creates the file only when no file of that name exists (the test and the
// creation are one step) and writes the whole text into it.
CreateResult create_and_write(const fs::path& candidate, std::string_view text, std::string& error) {
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int e = errno;
        if (e == EEXIST) return CreateResult::Exists;
        error = os_error_text(e);
        return CreateResult::Error;
    }
    CreatedFile created(candidate);
    std::string failure;
    while (!text.empty()) {
        const ssize_t put = ::write(fd, text.data(), text.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            failure = os_error_text(errno);
            break;
        }
        if (put == 0) {
            failure = "failed to write whole buffer";
            break;
        }
        text.remove_prefix(static_cast<std::size_t>(put));
    }
    // A failed close can mean the data never reached the disk.
    if (::close(fd) != 0 && failure.empty()) failure = os_error_text(errno);
    if (!failure.empty()) {
        error = std::move(failure);
        return CreateResult::Error;
    }
    created.keep();
    return CreateResult::Created;
}

Result<fs::path> write_under_free_name(const fs::path& target, std::string_view text) {
    const std::string stem = path_text(target.stem());
    const std::string extension = path_text(target.extension());
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    for (std::uint32_t n = 1; n <= kMaxNameNumber; ++n) {
        const fs::path candidate =
            n == 1 ? target : folder / (stem + " (" + std::to_string(n) + ")" + extension);
        std::string error;
        switch (create_and_write(candidate, text, error)) {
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
    auto bytes = read_statement_file(file);
    if (!bytes) return {file, Failed{"Sorry \xE2\x80\x94 I can't open this file. " + bytes.error()}};
    auto analysed = analyse(std::span<const std::uint8_t>(bytes->data(), bytes->size()), password);
    // Only the analysis needs the bytes; a big file should not outlive it.
    bytes = std::vector<std::uint8_t>{};
    if (!analysed) return {file, Failed{analysed.error()}};
    // The rows of a file cut short are those of its first pages at best.
    if (has_note_starting(*analysed, kIncompleteNote)) return {file, Failed{std::string(kIncompleteMessage)}};
    // Nor are the rows of a file whose reading stopped at a bound on work.
    if (has_note_starting(*analysed, kReadInPartNote)) return {file, Failed{std::string(kReadInPartMessage)}};
    const Analysis& analysis = analysed->analysis;
    if (analysis.rows.empty())
        return {file, Failed{"Nothing was written: " + nothing_written_reason(*analysed) + "."}};
    const fs::path target = single_output ? *single_output : out_dir / (path_text(file.stem()) + ".csv");
    const std::string csv = write_csv(analysis);
    auto written = write_under_free_name(target, csv);
    if (!written) return {file, Failed{written.error()}};
    return {file, Written{std::move(*written), analysis.rows.size(), confidence_of(analysis.checks)}};
}

}  // namespace

std::string os_error_text(int error_number) {
    return std::system_category().message(error_number) + " (os error " + std::to_string(error_number) + ")";
}

std::string path_text(const fs::path& path) { return utf8_lossy(path.native()); }

std::optional<std::string> nul_path_refusal(const fs::path& path) {
    if (path.native().find('\0') == std::string::npos) return std::nullopt;
    return "This path holds a NUL byte, which no file name can contain: " + without_controls(path_text(path));
}

bool is_pdf_entry(const fs::directory_entry& entry) {
    const std::string ext = entry.path().extension().native();
    if (ext.size() != 4) return false;
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return ext[0] == '.' && lower(ext[1]) == 'p' && lower(ext[2]) == 'd' && lower(ext[3]) == 'f';
}

const std::string& batch_error_text(const Result<std::vector<FileOutcome>>& failed_batch) {
    return failed_batch.error();
}

FileOutcome convert_one(const fs::path& file, const fs::path& out_dir, const std::optional<fs::path>& single_output,
                        std::string_view password, const AnalyseFn& analyse) {
    // The one guard of a conversion: whatever escapes the engine for this file
    // (an exception, memory exhausted by a huge file) fails this file alone.
    try {
        return convert_one_unguarded(file, out_dir, single_output, password, analyse);
    } catch (...) {
        return {file, Failed{std::string(kDefeatedMessage)}};
    }
}

namespace {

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
        fs::directory_iterator it(input, ec);
        if (ec) return Failure{"cannot read folder " + path_text(input) + ": " + error_code_text(ec)};
        std::vector<fs::path> kept;
        while (it != fs::directory_iterator()) {
            if (is_pdf_entry(*it)) kept.push_back(it->path());
            it.increment(ec);
            // A listing that breaks off would silently drop statements.
            if (ec) return Failure{"cannot read folder " + path_text(input) + ": " + error_code_text(ec)};
        }
        std::sort(kept.begin(), kept.end());
        files.insert(files.end(), kept.begin(), kept.end());
    }
    return files;
}

}  // namespace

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
        if (ec) return Failure{"cannot create " + path_text(out_dir) + ": " + error_code_text(ec)};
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
