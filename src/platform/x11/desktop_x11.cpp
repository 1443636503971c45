// Our headers first: Xlib's macros (None, Bool, ...) would break them.
#include "platform/desktop.hpp"
#include "platform/x11/window_xutil.hpp"

#include <algorithm>

#include <SDL.h>

namespace zintu::platform {

namespace {

using x11::atom;
using x11::ErrorTrap;

// Answers window and monitor queries on a Display connection of its own, opened by
// open_x11_desktop. When that connection could not be opened (dpy_ null), the window queries
// return false or none, and monitors falls back to SDL alone. processes and top_level_windows do
// not use the connection.
class X11Desktop final : public Desktop {
public:
    explicit X11Desktop(Display* dpy) : dpy_(dpy), root_(dpy ? DefaultRootWindow(dpy) : 0) {}
    ~X11Desktop() override {
        // Closes the connection only when it was opened.
        if (dpy_) XCloseDisplay(dpy_);
    }

    Result<std::vector<desktop::ProcessInfo>> processes() override { return desktop::snapshot_processes(); }

    // The one lister of the desktop layer, on a connection of its own.
    std::vector<TopLevelWindow> top_level_windows() override { return windows_->top_level_windows(); }

    bool window_exists(WindowId id) override {
        if (!dpy_) return false;
        // The trap syncs and catches the BadWindow an id of a destroyed window raises
        // asynchronously, so a window exists only when the call succeeds and no error was trapped.
        ErrorTrap trap(dpy_);
        XWindowAttributes a{};
        bool ok = XGetWindowAttributes(dpy_, static_cast<Window>(id), &a) != 0;
        return ok && !trap.failed();
    }

    bool window_minimized(WindowId id) override {
        if (!dpy_) return false;
        ErrorTrap trap(dpy_);
        bool iconic = x11::is_iconic(dpy_, static_cast<Window>(id));
        return iconic && !trap.failed();
    }

    std::optional<RectI> window_bounds(WindowId id) override {
        if (!dpy_) return std::nullopt;
        return x11::outer_rect_of(dpy_, static_cast<Window>(id), root_);
    }

    std::vector<Monitor> monitors() override {
        std::vector<Monitor> out;
        // SDL's displays come first, while its video subsystem is up. A display whose usable
        // bounds cannot be read uses its full bounds as work area.
        if (SDL_WasInit(SDL_INIT_VIDEO)) {
            const int n = SDL_GetNumVideoDisplays();
            for (int i = 0; i < n; ++i) {
                SDL_Rect b{}, u{};
                if (SDL_GetDisplayBounds(i, &b) != 0) continue;
                if (SDL_GetDisplayUsableBounds(i, &u) != 0) u = b;
                // x, y, w, h become left, top, right, bottom: x=1920, w=1280 gives right 3200.
                out.push_back({{b.x, b.y, b.x + b.w, b.y + b.h}, {u.x, u.y, u.x + u.w, u.y + u.h}});
            }
            // When SDL reports no display, the code falls through to the X screen.
            if (!out.empty()) return out;
        }
        // Without SDL's video: the whole screen, less the window manager's reserved edges.
        if (!dpy_) return out;
        const int screen = DefaultScreen(dpy_);
        RectI whole{0, 0, DisplayWidth(dpy_, screen), DisplayHeight(dpy_, screen)};
        RectI work = whole;
        // Only the first four _NET_WORKAREA values are used, as x, y, width, height:
        // 0,27,1920,1053 gives {0,27,1920,1080}. Without them the work area is the whole screen.
        if (auto v = x11::get_cardinals(dpy_, root_, atom(dpy_, "_NET_WORKAREA"), XA_CARDINAL); v && v->size() >= 4)
            work = {static_cast<std::int32_t>((*v)[0]), static_cast<std::int32_t>((*v)[1]),
                    static_cast<std::int32_t>((*v)[0] + (*v)[2]), static_cast<std::int32_t>((*v)[1] + (*v)[3])};
        out.push_back({whole, work});
        return out;
    }

private:
    Display* dpy_;
    Window root_;
    std::unique_ptr<desktop::WindowList> windows_ = desktop::make_x11_window_list();
};

}  // namespace

// XOpenDisplay(nullptr) uses $DISPLAY; a failed open still yields a desktop, one with a null
// connection.
std::unique_ptr<Desktop> open_x11_desktop() { return std::make_unique<X11Desktop>(XOpenDisplay(nullptr)); }

}  // namespace zintu::platform
