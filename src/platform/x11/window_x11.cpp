// Our headers first: Xlib's macros (None, Bool, ...) would break them.
#include "platform/window.hpp"
#include "platform/x11/window_xutil.hpp"

#include <algorithm>
#include <fmt/format.h>

#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace zintu::platform {

namespace {

using x11::atom;
using x11::ErrorTrap;

constexpr long kStateRemove = 0, kStateAdd = 1;
constexpr long kSourcePager = 2;  // asked for by the user, not a focus-stealing application
constexpr long kGravityNorthWest = 1;

class X11OwnWindow final : public OwnWindow {
public:
    X11OwnWindow(Display* dpy, Window w) : dpy_(dpy), win_(w), root_(DefaultRootWindow(dpy)) {
        int event_base = 0, error_base = 0, major = 0, minor = 0;
        // Input regions came with version 1.1 of the extension.
        shape_ = XShapeQueryExtension(dpy_, &event_base, &error_base) &&
                 XShapeQueryVersion(dpy_, &major, &minor) && (major > 1 || (major == 1 && minor >= 1));
        opacity_ = atom(dpy_, "_NET_WM_WINDOW_OPACITY");
    }
    ~X11OwnWindow() override { XCloseDisplay(dpy_); }

    std::uint32_t style_bits() override {
        ErrorTrap trap(dpy_);
        std::uint32_t bits = 0;
        if (x11::get_cardinals(dpy_, win_, opacity_, XA_CARDINAL)) bits |= kStyleLayered;
        // Click-through only counts when the window manager's frames let the pointer pass as
        // well: a window mapped again gets a new frame, which must be emptied again.
        if (shape_ && input_empty(win_)) {
            const auto chain = shape_chain();
            if (std::all_of(chain.begin() + 1, chain.end(), [&](Window w) { return input_empty(w); }))
                bits |= kStyleClickThrough;
        }
        return trap.failed() ? 0 : bits;
    }

    bool set_style_bits(std::uint32_t bits) override {
        ErrorTrap trap(dpy_);
        if (bits & kStyleLayered) {
            if (!x11::get_cardinals(dpy_, win_, opacity_, XA_CARDINAL)) write_opacity(0xFFFFFFFFul);
        } else {
            XDeleteProperty(dpy_, win_, opacity_);
        }
        last_opacity_.reset();
        if (shape_) {
            const bool click = (bits & kStyleClickThrough) != 0;
            for (Window w : shape_chain()) {
                if (click) XShapeCombineRectangles(dpy_, w, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
                else XShapeCombineMask(dpy_, w, ShapeInput, 0, 0, 0 /* None: back to the whole window */, ShapeSet);
            }
        }
        return !trap.failed();
    }

    bool set_opacity(std::uint8_t alpha) override {
        unsigned long value = alpha == 255 ? 0xFFFFFFFFul : alpha * 0x01010101ul;
        if (last_opacity_ == value) return true;
        ErrorTrap trap(dpy_);
        write_opacity(value);
        last_opacity_ = value;
        return !trap.failed();
    }

    bool set_topmost(bool on) override {
        ErrorTrap trap(dpy_);
        Atom state = atom(dpy_, "_NET_WM_STATE"), above = atom(dpy_, "_NET_WM_STATE_ABOVE");
        if (x11::wm_running(dpy_, root_) && mapped_or_iconic()) {
            x11::send_root_message(dpy_, root_, win_, state, on ? kStateAdd : kStateRemove, static_cast<long>(above),
                                   0, 1);
        } else {
            // Nobody to ask (or not mapped yet): keep the property right for a window manager
            // that comes later, and raise the window ourselves.
            std::vector<Atom> atoms = x11::get_atoms(dpy_, win_, state);
            std::erase(atoms, above);
            if (on) atoms.push_back(above);
            XChangeProperty(dpy_, win_, state, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
            if (on) XRaiseWindow(dpy_, win_);
        }
        return !trap.failed();
    }

    bool set_dark_title(bool dark) override {
        ErrorTrap trap(dpy_);
        Atom variant = atom(dpy_, "_GTK_THEME_VARIANT");
        if (dark) {
            static const char kDark[] = "dark";
            XChangeProperty(dpy_, win_, variant, atom(dpy_, "UTF8_STRING"), 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(kDark), 4);
        } else {
            XDeleteProperty(dpy_, win_, variant);
        }
        return !trap.failed();
    }

    bool set_foreground() override {
        ErrorTrap trap(dpy_);
        if (x11::wm_running(dpy_, root_)) {
            x11::send_root_message(dpy_, root_, win_, atom(dpy_, "_NET_ACTIVE_WINDOW"), kSourcePager, CurrentTime, 0);
        } else {
            XRaiseWindow(dpy_, win_);
            XWindowAttributes a{};
            if (XGetWindowAttributes(dpy_, win_, &a) && a.map_state == IsViewable)
                XSetInputFocus(dpy_, win_, RevertToParent, CurrentTime);
        }
        return !trap.failed();
    }

    bool set_focus_on_show(bool take) override {
        // A window mapped with a user time of 0 is not activated by the window manager. SDL
        // writes real times on input, which are left alone when the focus is wanted.
        ErrorTrap trap(dpy_);
        const Atom user_time = atom(dpy_, "_NET_WM_USER_TIME");
        if (!take) {
            const unsigned long zero = 0;
            XChangeProperty(dpy_, win_, user_time, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&zero), 1);
        } else if (auto v = x11::get_cardinals(dpy_, win_, user_time, XA_CARDINAL); v && v->size() == 1 &&
                                                                                   (*v)[0] == 0) {
            XDeleteProperty(dpy_, win_, user_time);
        }
        return !trap.failed();
    }

    bool clear_attention() override {
        ErrorTrap trap(dpy_);
        const Atom state = atom(dpy_, "_NET_WM_STATE"), attention = atom(dpy_, "_NET_WM_STATE_DEMANDS_ATTENTION");
        std::vector<Atom> atoms = x11::get_atoms(dpy_, win_, state);
        if (std::find(atoms.begin(), atoms.end(), attention) == atoms.end()) return false;
        if (x11::wm_running(dpy_, root_)) {
            x11::send_root_message(dpy_, root_, win_, state, kStateRemove, static_cast<long>(attention), 0,
                                   kSourcePager);
        } else {
            std::erase(atoms, attention);
            XChangeProperty(dpy_, win_, state, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
        }
        return !trap.failed();
    }

    bool is_minimized() override {
        ErrorTrap trap(dpy_);
        bool iconic = x11::is_iconic(dpy_, win_);
        return !trap.failed() && iconic;
    }

    bool is_shown() override {
        ErrorTrap trap(dpy_);
        XWindowAttributes a{};
        bool ok = XGetWindowAttributes(dpy_, win_, &a) != 0;
        return !trap.failed() && ok && a.map_state == IsViewable;
    }

    std::optional<RectI> outer_rect() override { return x11::outer_rect_of(dpy_, win_, root_); }

    bool set_outer_rect(const RectI& r) override {
        ErrorTrap trap(dpy_);
        const x11::Extents e = x11::frame_extents(dpy_, win_);
        XWindowAttributes a{};
        const long bw = XGetWindowAttributes(dpy_, win_, &a) ? 2L * a.border_width : 0L;
        const long w = std::max<long>(1, static_cast<long>(r.width()) - e.left - e.right - bw);
        const long h = std::max<long>(1, static_cast<long>(r.height()) - e.top - e.bottom - bw);
        unfix_size(w, h);
        // A window manager takes requests only for the windows it manages; one not mapped yet
        // is placed by us and mapped there.
        if (x11::wm_running(dpy_, root_) && mapped_or_iconic()) {
            // North-west gravity: x and y name the frame's outer corner.
            x11::send_root_message(dpy_, root_, win_, atom(dpy_, "_NET_MOVERESIZE_WINDOW"),
                                   kGravityNorthWest | (0xF << 8) | (kSourcePager << 12), r.left, r.top, w, h);
        } else {
            XMoveResizeWindow(dpy_, win_, r.left, r.top, static_cast<unsigned>(w), static_cast<unsigned>(h));
        }
        return !trap.failed();
    }

    bool move_to(std::int32_t x, std::int32_t y) override {
        ErrorTrap trap(dpy_);
        if (x11::wm_running(dpy_, root_)) {
            x11::send_root_message(dpy_, root_, win_, atom(dpy_, "_NET_MOVERESIZE_WINDOW"),
                                   kGravityNorthWest | (0x3 << 8) | (kSourcePager << 12), x, y, 0, 0);
        } else {
            XMoveWindow(dpy_, win_, x, y);
        }
        return !trap.failed();
    }

private:
    void write_opacity(unsigned long value) {
        XChangeProperty(dpy_, win_, opacity_, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
    }

    bool input_empty(Window w) {
        int count = -1, ordering = 0;
        XRectangle* r = XShapeGetRectangles(dpy_, w, ShapeInput, &count, &ordering);
        if (r) XFree(r);
        return count == 0;
    }

    bool mapped_or_iconic() {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(dpy_, win_, &a)) return false;
        return a.map_state != IsUnmapped || x11::is_iconic(dpy_, win_);
    }

    // Our window and the window manager's frames around it: the pointer falls through to
    // the window beneath only when no ancestor below the root takes it either.
    std::vector<Window> shape_chain() { return x11::with_frames(dpy_, win_); }

    // A window that may not be resized carries equal minimum and maximum sizes; window
    // managers then refuse our own resize, so move both to the new size first.
    void unfix_size(long w, long h) {
        XSizeHints* hints = XAllocSizeHints();
        if (!hints) return;
        long supplied = 0;
        if (XGetWMNormalHints(dpy_, win_, hints, &supplied) && (hints->flags & PMinSize) && (hints->flags & PMaxSize) &&
            hints->min_width == hints->max_width && hints->min_height == hints->max_height) {
            hints->min_width = hints->max_width = static_cast<int>(w);
            hints->min_height = hints->max_height = static_cast<int>(h);
            XSetWMNormalHints(dpy_, win_, hints);
        }
        XFree(hints);
    }

    Display* dpy_;
    Window win_;
    Window root_;
    Atom opacity_ = 0;
    bool shape_ = false;
    std::optional<unsigned long> last_opacity_;
};

}  // namespace

Result<std::unique_ptr<OwnWindow>> open_x11_window(const runner::NativeHandle& handle) {
    if (handle.x11_window == 0) return fail("la ventana no tiene identificador de X11");
    // A connection of our own to the runner's display.
    const char* name = handle.x11_display ? XDisplayString(static_cast<Display*>(handle.x11_display)) : nullptr;
    Display* dpy = XOpenDisplay(name);
    if (!dpy) return fail("no se pudo abrir la pantalla de X11");
    return std::unique_ptr<OwnWindow>(std::make_unique<X11OwnWindow>(dpy, static_cast<Window>(handle.x11_window)));
}

}  // namespace zintu::platform
