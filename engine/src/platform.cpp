#include "platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

namespace brinvel {

namespace fs = std::filesystem;

namespace {

// Removes the file this call created unless the write completed, so no
// truncated file is ever left behind (also when an exception unwinds).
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

}  // namespace

std::string os_error_text(int error_number) {
    return std::system_category().message(error_number) + " (os error " + std::to_string(error_number) + ")";
}

Result<std::vector<std::uint8_t>> read_whole_file(const fs::path& file, std::uint64_t max_bytes) {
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
    if (st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) > max_bytes) {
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
        if (bytes.size() + static_cast<std::size_t>(n) > max_bytes) {
            return Failure{os_error_text(EFBIG)};
        }
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
    }
    return bytes;
}

CreateResult create_new_file(const fs::path& file, const TextSource& text, std::string& error) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int e = errno;
        if (e == EEXIST) return CreateResult::Exists;
        error = os_error_text(e);
        return CreateResult::Error;
    }
    CreatedFile created(file);
    std::string failure;
    const TextSink sink = [&](std::string_view piece) {
        while (!piece.empty()) {
            const ssize_t put = ::write(fd, piece.data(), piece.size());
            if (put < 0) {
                if (errno == EINTR) continue;
                failure = os_error_text(errno);
                return false;
            }
            if (put == 0) {
                failure = "failed to write whole buffer";
                return false;
            }
            piece.remove_prefix(static_cast<std::size_t>(put));
        }
        return true;
    };
    // Making the text may fail too (memory); the file then goes unfinished.
    try {
        text(sink);
    } catch (...) {
        ::close(fd);
        throw;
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

Result<std::vector<fs::directory_entry>> list_folder(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return Failure{os_error_text(ec.value())};
    std::vector<fs::directory_entry> entries;
    while (it != fs::directory_iterator()) {
        entries.push_back(*it);
        it.increment(ec);
        // A listing that breaks off would silently drop entries.
        if (ec) return Failure{os_error_text(ec.value())};
    }
    return entries;
}

}  // namespace brinvel
