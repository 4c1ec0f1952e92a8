/*
 * Starts the window: the configuration is built on its own thread, the program and application
 * names are set, GTK is initialised, and a ShellWindow then runs on that configuration until it
 * returns. Each failure along the way ends with a message on standard error and exit code 101
 * through fatal.
 */
#include "app.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <string>

#include "cli.h"
#include "config_thread.h"
#include "shell_window.h"

namespace brinvel {

namespace {

constexpr int kFatalExit = 101;

// Appends the newline itself, so callers pass a bare message.
int fatal(const std::string& message) {
    write_stream(STDERR_FILENO, message + "\n");
    return kFatalExit;
}

std::string display_reason() {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // Empty variables count as unset; when both are set, DISPLAY is the one named.
    if ((!display || !*display) && (!wayland || !*wayland)) return "cannot open display: no display is set";
    return "cannot open display " + std::string(display && *display ? display : wayland);
}

}  // namespace

int run_window(AssetTable assets) {
    Result<ShellConfig> config = build_config_on_thread(assets);
    if (!config) return fatal(config.error());

    const std::string identifier(config->identity.identifier);
    const std::string product(config->identity.product_name);
    // The desktop matches the window to its .desktop file by this name.
    g_set_prgname(identifier.c_str());
    g_set_application_name(product.c_str());
    if (!gtk_init_check(nullptr, nullptr)) return fatal("error while running Brinvel: " + display_reason());

    try {
        // Exceptions from building or running the window end the run with 101 instead of escaping.
        ShellWindow window(*config);
        window.run();
    } catch (const std::exception& e) {
        return fatal("error while running Brinvel: " + std::string(e.what()));
    }
    return 0;
}

}  // namespace brinvel
