#pragma once
// What the window tests ask of the X server directly, kept apart because
// Xlib's macros (None, Status, Success, …) clash with other headers.

#include <gtk/gtk.h>

#include <string>

namespace brinvel::testing {

using XWindowId = unsigned long;

XWindowId x11_window_of(GtkWidget* toplevel);
// The mapped top-level window of process `pid`, or 0.
XWindowId x11_window_of_process(int pid);
std::string x11_window_title(XWindowId window);
// The instance name of WM_CLASS.
std::string x11_window_instance(XWindowId window);
// The minimum size in WM_NORMAL_HINTS; false when the window gives none.
bool x11_minimum_size(XWindowId window, int& width, int& height);
// Sends WM_DELETE_WINDOW, as a window manager does when the user closes the window.
void x11_close_window(XWindowId window);

}  // namespace brinvel::testing
