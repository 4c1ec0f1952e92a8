/*
 * Tests query the X server behind GTK's default display: finding a top-level window by widget or
 * by process ID, reading its title, WM_CLASS instance and minimum size, and asking it to close.
 * Each query holds an ErrorTrap for its whole body, so X errors from windows that vanish mid-call
 * are dropped rather than reported. Every Xlib-allocated result is freed with XFree before
 * returning.
 */
#include "x11_windows.h"

#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace brinvel::testing {

namespace {

Display* display() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

}  // namespace

XWindowId x11_window_of(GtkWidget* toplevel) { return GDK_WINDOW_XID(gtk_widget_get_window(toplevel)); }

namespace {

// Windows come and go while the tree is read: their errors are expected.
class ErrorTrap {
public:
    // Pushed on construction and popped on destruction, so errors are trapped exactly for the
    // scope of a const local.
    ErrorTrap() { gdk_x11_display_error_trap_push(gdk_display_get_default()); }
    ~ErrorTrap() { gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default()); }
};

}  // namespace

XWindowId x11_window_of_process(int pid) {
    const ErrorTrap trap;
    Display* dpy = display();
    const Atom pid_atom = XInternAtom(dpy, "_NET_WM_PID", False);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    // Only direct children of the root are scanned; failure yields 0.
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // Reads just one item of _NET_WM_PID; a missing property still returns Success but with
        // null data.
        if (XGetWindowProperty(dpy, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            data) {
            XWindowAttributes attributes{};
            // Xlib hands format-32 properties back as long, hence the unsigned long read. A window
            // must match the pid and be viewable, and the first such child ends the loop.
            if (items == 1 && *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid) &&
                XGetWindowAttributes(dpy, children[i], &attributes) && attributes.map_state == IsViewable) {
                found = children[i];
            }
            XFree(data);
        }
    }
    if (children) XFree(children);
    return found;
}

std::string x11_window_title(XWindowId window) {
    const ErrorTrap trap;
    char* name = nullptr;
    std::string text;
    // A window without WM_NAME leaves the text empty.
    if (XFetchName(display(), window, &name) && name) text = name;
    if (name) XFree(name);
    return text;
}

std::string x11_window_instance(XWindowId window) {
    const ErrorTrap trap;
    XClassHint hint{};
    if (!XGetClassHint(display(), window, &hint)) return "";
    std::string instance = hint.res_name ? hint.res_name : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return instance;
}

bool x11_minimum_size(XWindowId window, int& width, int& height) {
    const ErrorTrap trap;
    XSizeHints hints{};
    long supplied = 0;
    // A window that sets hints without PMinSize counts as giving none, and width and height stay
    // untouched.
    if (!XGetWMNormalHints(display(), window, &hints, &supplied) || !(hints.flags & PMinSize)) return false;
    width = hints.min_width;
    height = hints.min_height;
    return true;
}

void x11_close_window(XWindowId window) {
    const ErrorTrap trap;
    Display* dpy = display();
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the window's owning client; the flush pushes it
    // out since no reply is awaited.
    XSendEvent(dpy, window, False, NoEventMask, &close);
    XFlush(dpy);
}

}  // namespace brinvel::testing
