#pragma once
// Start-up of the window: builds the configuration on its own thread, opens
// the window on the embedded page and serves it until the window closes.
// The only entry into the shell for the rest of the program; it includes no
// toolkit header.

#include "assets.h"

namespace brinvel {

// Returns the process's exit code: 0 once the window has been closed and the
// commands still running have finished; 101, with the reason on standard
// error, when the configuration cannot be built or the window cannot run
// (no display, for one).
int run_window(AssetTable assets);

}  // namespace brinvel
