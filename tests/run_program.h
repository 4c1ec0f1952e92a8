/*
 * Starts the program named by argv[0] with posix_spawn and waits for it to end. Its standard
 * output goes to a temporary file, is closed, or goes into a pipe with no reader, depending on the
 * mode. Its standard error goes to a second file unless it is closed. Both files are read back
 * into the result and then deleted.
 */
#pragma once
// Runs a program the way a shell would, capturing its standard output and
// error, for the end-to-end tests of the command-line mode.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// Passed to posix_spawn so the child gets the test's own environment.
extern char** environ;

namespace brinvel::testing {

// Captured writes fd 1 to a file, Closed closes fd 1 in the child, and BrokenPipe points fd 1 at a
// pipe whose read end the parent closes.
enum class Stdout { Captured, Closed, BrokenPipe };

struct RunResult {
    int exit_code = -1;    // -1 when ended by a signal
    // Number of the terminating signal; stays 0 when the program exited normally.
    int signal = 0;
    std::string out;
    std::string err;
};

// A path that was never created, as in the Closed and BrokenPipe modes, reads as an empty string.
inline std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A new, empty folder under the system's temporary folder, named from `prefix`.
inline std::filesystem::path make_temp_dir(const std::string& prefix) {
    // mkdtemp replaces the trailing XXXXXX in place, so pattern holds the created path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
    return pattern;
}

inline RunResult run_program(const std::vector<std::string>& argv, Stdout mode = Stdout::Captured,
                             bool close_stderr = false) {
    // The pid and this per-process counter give each call its own file names, so consecutive runs
    // do not read each other's output.
    static int counter = 0;
    const std::filesystem::path base = std::filesystem::temp_directory_path() /
                                       ("brinvel-run-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    const std::string out_path = base.string() + ".out";
    const std::string err_path = base.string() + ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipe_fds[2] = {-1, -1};
    if (mode == Stdout::Captured) {
        // The file is opened inside the child before exec, so the parent never holds a descriptor
        // to it.
        posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    } else if (mode == Stdout::Closed) {
        posix_spawn_file_actions_addclose(&actions, 1);
    } else {
        if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
        // The child must not keep either pipe end beyond fd 1. Otherwise a read end left open in
        // the child would stop its writes from failing.
        posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
        posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
    }
    if (close_stderr) {
        posix_spawn_file_actions_addclose(&actions, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    std::vector<char*> args;
    // posix_spawn does not search PATH, so argv must be non-empty and argv[0] must be a path to
    // the program.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // This runs before the spawn error check, so the pipe is closed even when the spawn fails.
    if (mode == Stdout::BrokenPipe) {
        // Nobody reads: the first write of the child meets a broken pipe.
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
    }
    if (spawned != 0) throw std::runtime_error("posix_spawn failed for " + argv[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    RunResult result;
    // exit_code keeps -1 unless the child exited normally, and signal keeps 0 unless a signal
    // ended it.
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    result.out = slurp(out_path);
    result.err = slurp(err_path);
    // Removing a file that was never created is not an error for std::filesystem::remove.
    std::filesystem::remove(out_path);
    std::filesystem::remove(err_path);
    return result;
}

}  // namespace brinvel::testing
