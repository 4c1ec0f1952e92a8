/*
 * Keeps the mutex-guarded set of paths the page may load and opens such a file for serving.
 * allow_asset_file only records a path, and open_pdf_file does all the checks on each open. It
 * returns the descriptor at offset zero with the size from the same fstat. UniqueFd closes the
 * descriptor on each early return.
 */
#include "asset_scope.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "pdf.h"

namespace brinvel {

std::optional<std::string> AssetScope::allow_asset_file(const std::string& path) {
    // A NUL would cut the path short once it reaches open() as a C string. The reason is returned,
    // and nullopt means the path was admitted.
    if (path.empty() || path.find('\0') != std::string::npos) return "the path cannot name a file";
    const std::lock_guard<std::mutex> lock(mutex_);
    admitted_.insert(path);
    return std::nullopt;
}

bool AssetScope::is_admitted(const std::string& path) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return admitted_.count(path) != 0;
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        // The old descriptor is closed before the other's is taken over; the self-check keeps a
        // self-move from closing its own descriptor.
        fd_ = other.release();
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<PdfFile> open_pdf_file(const std::string& path) {
    if (path.find('\0') != std::string::npos) return std::nullopt;
    // Non-blocking, so that a FIFO put in the file's place cannot hang the
    // window; it is refused by the type check below.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const int flags = ::fcntl(fd.get(), F_GETFL);
    // Once the file is known to be regular, O_NONBLOCK is cleared so that later reads of the
    // returned descriptor block as usual.
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return std::nullopt;

    std::array<char, kPdfHeaderWindow> head{};
    std::size_t filled = 0;
    while (filled < head.size()) {
        // pread leaves the file offset at zero, so the returned descriptor is still at the start.
        // EINTR and short reads loop, and end of file stops early for files shorter than the
        // window.
        const ssize_t got = ::pread(fd.get(), head.data() + filled, head.size() - filled, static_cast<off_t>(filled));
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    if (!has_pdf_header(std::string_view(head.data(), filled))) return std::nullopt;
    // The size comes from the fstat of this same descriptor, not from a second lookup of the path.
    return PdfFile{std::move(fd), static_cast<std::uint64_t>(st.st_size)};
}

}  // namespace brinvel
