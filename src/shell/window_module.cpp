// The entry of the window module, the shared object that holds the shell, the
// page and the commands behind it. The brinvel executable loads it only to
// open the window, so a command-line run never pays for loading the toolkit.

#include "app.h"
#include "assets.h"

extern "C" __attribute__((visibility("default"))) int brinvel_window_main() {
    return brinvel::run_window(brinvel::web_assets());
}
