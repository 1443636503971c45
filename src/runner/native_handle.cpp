// Kept apart: SDL_syswm.h pulls in Xlib and its macros (KeyPress, None, Bool, ...).
// Our headers first: Xlib's None would break enumerators of that name.
#include <atomic>
#include <cstdlib>
#include <optional>
#include <vector>

#include "runner/display_loss.hpp"
#include "runner/runner.hpp"
#include "util/log.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>

namespace zintu::runner::detail {

namespace {

std::atomic<Application*> g_on_loss{nullptr};
XIOErrorHandler g_previous_io = nullptr;

// Xlib calls this when a connection breaks and exits when it returns: it never returns.
int display_lost(Display* d) {
    log::get("zintu::runner")
        ->error("Se perdió la conexión con la pantalla {}: se guarda la configuración y se cierra el programa",
                d ? DisplayString(d) : "");
    if (Application* app = g_on_loss.load()) app->on_display_lost();
    std::_Exit(1);
}

struct X11Window {
    Display* display;
    Window window;
};

std::optional<X11Window> x11_of(SDL_Window* window) {
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (!SDL_GetWindowWMInfo(window, &wm) || wm.subsystem != SDL_SYSWM_X11) return std::nullopt;
    return X11Window{wm.info.x11.display, wm.info.x11.window};
}

// Swallows the errors of one connection while alive (a window named by a property may be
// gone); other connections' errors go on to the handler that was there before.
Display* g_trapped = nullptr;
int (*g_previous)(Display*, XErrorEvent*) = nullptr;

int ignore_error(Display* d, XErrorEvent* e) {
    if (d == g_trapped) return 0;
    return g_previous ? g_previous(d, e) : 0;
}

class ErrorTrap {
public:
    explicit ErrorTrap(Display* d) : d_(d) {
        XSync(d_, False);
        g_trapped = d_;
        g_previous = XSetErrorHandler(ignore_error);
    }
    ~ErrorTrap() {
        XSync(d_, False);
        XSetErrorHandler(g_previous);
        g_trapped = nullptr;
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

private:
    Display* d_;
};

// The items of a format-32 property (Window or Atom lists); empty when absent or of another type.
std::vector<unsigned long> longs_of(Display* d, Window w, Atom property, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(d, w, property, 0, 4096, False, type, &actual, &format, &count, &after, &data) !=
        Success)
        return out;
    if (data && actual == type && format == 32) {
        auto* items = reinterpret_cast<unsigned long*>(data);
        out.assign(items, items + count);
    }
    if (data) XFree(data);
    return out;
}

}  // namespace

std::optional<NativeHandle> native_handle_of(SDL_Window* window) {
    auto x = x11_of(window);
    if (!x) return std::nullopt;
    return NativeHandle{static_cast<void*>(x->display), static_cast<std::uint64_t>(x->window)};
}

bool x11_fullscreen_unmanaged(SDL_Window* window) {
    auto x = x11_of(window);
    if (!x) return false;
    Display* d = x->display;
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(d, x->window, &attrs)) return false;
    const Window root = attrs.root;
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    ErrorTrap trap(d);
    // A window manager names a window of its own that names itself; a manager that died may
    // have left the root's property behind, pointing at nothing.
    auto named = longs_of(d, root, check, XA_WINDOW);
    if (named.size() != 1 || named[0] == 0) return true;
    auto self = longs_of(d, static_cast<Window>(named[0]), check, XA_WINDOW);
    if (self.size() != 1 || self[0] != named[0]) return true;
    const Atom fullscreen = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
    for (unsigned long a : longs_of(d, root, XInternAtom(d, "_NET_SUPPORTED", False), XA_ATOM))
        if (a == fullscreen) return false;
    return true;
}

void x11_place(SDL_Window* window, int x, int y, int w, int h, bool raise) {
    auto xw = x11_of(window);
    if (!xw || w < 1 || h < 1) return;
    XMoveResizeWindow(xw->display, xw->window, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
    if (raise) XRaiseWindow(xw->display, xw->window);
    XFlush(xw->display);
}

DisplayLossWatch::DisplayLossWatch(Application& app) {
    g_on_loss.store(&app);
    g_previous_io = XSetIOErrorHandler(display_lost);
}

DisplayLossWatch::~DisplayLossWatch() {
    XSetIOErrorHandler(g_previous_io);
    g_on_loss.store(nullptr);
}

}  // namespace zintu::runner::detail
