// The brinvel executable. With --rescue-run anywhere among its arguments it
// converts statements on the command line without touching the display;
// otherwise the arguments are ignored and the window opens.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <exception>
#include <string>
#include <vector>

#include "cli.h"
#include "window_loader.h"

namespace {

// A standard descriptor that the starting process left closed would be handed
// to the first CSV file opened, and report text would land in it.
void occupy_closed_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int opened = ::open("/dev/null", O_RDWR);
            if (opened >= 0 && opened != fd) {
                ::dup2(opened, fd);
                ::close(opened);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that went away must not end the run or change its exit code.
    std::signal(SIGPIPE, SIG_IGN);
    occupy_closed_standard_descriptors();
    try {
        // Arguments stay bytes: a path here need not be valid UTF-8 and is still
        // usable; only where it is shown do invalid sequences become U+FFFD.
        const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
        if (brinvel::has_rescue_run_option(args)) return brinvel::rescue_run(args);
        return brinvel::open_window();
    } catch (const std::exception& e) {
        brinvel::write_stream(STDERR_FILENO, std::string(e.what()) + "\n");
    } catch (...) {
        brinvel::write_stream(STDERR_FILENO, "fatal error\n");
    }
    return 101;
}
