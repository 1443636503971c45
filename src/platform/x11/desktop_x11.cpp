// Our headers first: Xlib's macros (None, Bool, ...) would break them.
#include "platform/desktop.hpp"
#include "platform/x11/window_xutil.hpp"

#include <algorithm>

#include <SDL.h>

namespace zintu::platform {

namespace {

using x11::atom;
using x11::ErrorTrap;

class X11Desktop final : public Desktop {
public:
    explicit X11Desktop(Display* dpy) : dpy_(dpy), root_(dpy ? DefaultRootWindow(dpy) : 0) {}
    ~X11Desktop() override {
        if (dpy_) XCloseDisplay(dpy_);
    }

    Result<std::vector<capture::ProcessInfo>> processes() override { return capture::snapshot_processes(); }

    std::vector<TopLevelWindow> top_level_windows() override {
        std::vector<TopLevelWindow> out;
        if (!dpy_) return out;
        std::vector<Window> ids;  // bottom first
        bool managed = false;
        if (x11::wm_running(dpy_, root_)) {
            if (auto v = x11::get_cardinals(dpy_, root_, atom(dpy_, "_NET_CLIENT_LIST_STACKING"), XA_WINDOW)) {
                ids.assign(v->begin(), v->end());
                managed = true;
            }
        }
        if (!managed) {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned n = 0;
            if (XQueryTree(dpy_, root_, &root, &parent, &children, &n) && children) ids.assign(children, children + n);
            if (children) XFree(children);
        }
        for (auto it = ids.rbegin(); it != ids.rend(); ++it)
            if (auto w = read_window(*it, managed)) out.push_back(std::move(*w));
        return out;
    }

    bool window_exists(WindowId id) override {
        if (!dpy_) return false;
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
        if (SDL_WasInit(SDL_INIT_VIDEO)) {
            const int n = SDL_GetNumVideoDisplays();
            for (int i = 0; i < n; ++i) {
                SDL_Rect b{}, u{};
                if (SDL_GetDisplayBounds(i, &b) != 0) continue;
                if (SDL_GetDisplayUsableBounds(i, &u) != 0) u = b;
                out.push_back({{b.x, b.y, b.x + b.w, b.y + b.h}, {u.x, u.y, u.x + u.w, u.y + u.h}});
            }
            if (!out.empty()) return out;
        }
        // Without SDL's video: the whole screen, less the window manager's reserved edges.
        if (!dpy_) return out;
        const int screen = DefaultScreen(dpy_);
        RectI whole{0, 0, DisplayWidth(dpy_, screen), DisplayHeight(dpy_, screen)};
        RectI work = whole;
        if (auto v = x11::get_cardinals(dpy_, root_, atom(dpy_, "_NET_WORKAREA"), XA_CARDINAL); v && v->size() >= 4)
            work = {static_cast<std::int32_t>((*v)[0]), static_cast<std::int32_t>((*v)[1]),
                    static_cast<std::int32_t>((*v)[0] + (*v)[2]), static_cast<std::int32_t>((*v)[1] + (*v)[3])};
        out.push_back({whole, work});
        return out;
    }

private:
    std::optional<TopLevelWindow> read_window(Window w, bool managed) {
        ErrorTrap trap(dpy_);
        XWindowAttributes a{};
        if (!XGetWindowAttributes(dpy_, w, &a) || a.c_class == InputOnly) return std::nullopt;
        TopLevelWindow t;
        t.id = w;
        if (auto pid = x11::get_cardinals(dpy_, w, atom(dpy_, "_NET_WM_PID"), XA_CARDINAL); pid && !pid->empty())
            t.pid = static_cast<std::uint32_t>((*pid)[0]);
        t.title = x11::get_title(dpy_, w);
        t.minimized = x11::is_iconic(dpy_, w);
        t.visible = a.map_state == IsViewable || t.minimized;
        t.tool = is_tool(w) || (!managed && a.override_redirect);
        if (!t.minimized) t.bounds = x11::outer_rect_of(dpy_, w, root_);
        if (trap.failed()) return std::nullopt;  // gone while we looked
        return t;
    }

    bool is_tool(Window w) {
        static const char* const kHelperTypes[] = {
            "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_TOOLBAR",      "_NET_WM_WINDOW_TYPE_MENU",
            "_NET_WM_WINDOW_TYPE_DOCK",    "_NET_WM_WINDOW_TYPE_DESKTOP",      "_NET_WM_WINDOW_TYPE_SPLASH",
            "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
            "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_COMBO",  "_NET_WM_WINDOW_TYPE_DND"};
        for (Atom type : x11::get_atoms(dpy_, w, atom(dpy_, "_NET_WM_WINDOW_TYPE")))
            for (const char* name : kHelperTypes)
                if (type == atom(dpy_, name)) return true;
        return false;
    }

    Display* dpy_;
    Window root_;
};

}  // namespace

std::unique_ptr<Desktop> open_x11_desktop() { return std::make_unique<X11Desktop>(XOpenDisplay(nullptr)); }

}  // namespace zintu::platform
