#pragma once
// Small Xlib helpers shared by the own-window and desktop code. Include after our own
// headers: Xlib defines macros such as None and Bool.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/window.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace zintu::platform::x11 {

// Catches the errors of one connection while alive (Xlib's default handler would end the
// process); errors of other connections go to the handler installed before.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* dpy);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
    // Waits for the server to answer everything sent so far; true when anything failed.
    bool failed();

private:
    Display* dpy_;
    int (*previous_)(Display*, XErrorEvent*) = nullptr;
    bool outer_failed_ = false;
};

Atom atom(Display* dpy, const char* name);

// A 32-bit property as a list of values; none when absent or of another type.
std::optional<std::vector<unsigned long>> get_cardinals(Display* dpy, Window w, Atom property, Atom type);
// A list of atoms (type ATOM).
std::vector<Atom> get_atoms(Display* dpy, Window w, Atom property);

// Whether an EWMH window manager runs on this screen.
bool wm_running(Display* dpy, Window root);
// The window and the window manager's frames around it, innermost first, up to the window
// just below the root.
std::vector<Window> with_frames(Display* dpy, Window w);
// Iconic by WM_STATE or _NET_WM_STATE_HIDDEN.
bool is_iconic(Display* dpy, Window w);
// The outer rectangle in root coordinates, the window manager's frame extents included.
std::optional<RectI> outer_rect_of(Display* dpy, Window w, Window root);
// The window manager's frame around a window: _NET_FRAME_EXTENTS (left, right, top, bottom;
// zeros when absent), each side no wider than the frame window really around it.
struct Extents {
    long left = 0, right = 0, top = 0, bottom = 0;
};
Extents frame_extents(Display* dpy, Window w);

// Sends an EWMH client message about `w` to the root window.
void send_root_message(Display* dpy, Window root, Window w, Atom type, long l0, long l1 = 0, long l2 = 0,
                       long l3 = 0, long l4 = 0);

}  // namespace zintu::platform::x11
