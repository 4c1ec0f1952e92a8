#include "window_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "cli.h"

namespace brinvel {
namespace {

constexpr int kCannotOpen = 101;

// Where the module lies relative to the executable's own folder: beside it in
// the build tree, and in the library folder of an installed program. Only
// these two places are tried, never a search path the environment can set.
std::filesystem::path module_path() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const std::filesystem::path dir = exe.parent_path();
    for (const char* relative : {BRINVEL_WINDOW_MODULE, BRINVEL_WINDOW_MODULE_INSTALLED}) {
        const std::filesystem::path candidate = dir / relative;
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate.lexically_normal();
    }
    return {};
}

int fail(const std::string& reason) {
    write_stream(STDERR_FILENO, "error while running Brinvel: " + reason + "\n");
    return kCannotOpen;
}

}  // namespace

int open_window() {
    const std::filesystem::path path = module_path();
    if (path.empty()) return fail(std::string("the window module ") + BRINVEL_WINDOW_MODULE + " was not found");
    // Kept loaded until the process ends: the toolkit's threads outlive the
    // window.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return fail(std::string("cannot load the window module: ") + ::dlerror());
    using Entry = int (*)();
    const auto entry = reinterpret_cast<Entry>(::dlsym(module, "brinvel_window_main"));
    if (!entry) return fail(std::string("the window module has no entry: ") + path.string());
    return entry();
}

}  // namespace brinvel
