#pragma once
// Opens the window from the window module, which is loaded only now: the
// toolkit and the web view it links take longer to load than a whole
// statement takes to convert.

namespace brinvel {

// The window's exit code (see run_window); 101, with the reason on standard
// error, when the module cannot be found or loaded.
int open_window();

}  // namespace brinvel
