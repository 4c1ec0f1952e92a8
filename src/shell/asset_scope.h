#pragma once
// The files the page may load through the local asset scheme: the analysis
// command admits each statement it reads, and the scope only ever grows.
// Serving re-checks the file, because an admitted path may name any file
// (it is admitted before it is read) and may change afterwards.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

#include "commands.h"

namespace brinvel {

class AssetScope : public CommandShell {
public:
    // Admits `path` for good; called from the command pool's threads.
    std::optional<std::string> allow_asset_file(const std::string& path) override;
    bool is_admitted(const std::string& path) const;

private:
    mutable std::mutex mutex_;
    std::unordered_set<std::string> admitted_;
};

// An open file descriptor, closed when dropped unless released.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

struct PdfFile {
    UniqueFd fd;  // positioned at the start
    std::uint64_t size = 0;
};

// Opens `path` for serving when it is a regular file that has a PDF header
// as the reader accepts it: "%PDF-" anywhere in its first kPdfHeaderWindow
// (1,024) bytes, not only at its start. Nothing otherwise. Never blocks on
// a FIFO or a device.
std::optional<PdfFile> open_pdf_file(const std::string& path);

}  // namespace brinvel
