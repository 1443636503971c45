/*
 * Xlib helpers shared by the window and desktop code. ErrorTrap is a nestable trap that turns
 * asynchronous X errors on one display into a flag. Property readers keep the 32 bits of each
 * value, and checks tell whether an EWMH window manager is alive and whether a window is
 * minimised. Geometry helpers walk a window's frame parents and combine _NET_FRAME_EXTENTS,
 * clamped to the real frame, with the window's own rectangle. Callers wrap the requests in an
 * ErrorTrap, as wm_running and outer_rect_of do themselves, and send_root_message posts requests
 * to the window manager through the root window.
 */
#include "platform/x11/window_xutil.hpp"

#include <algorithm>

#include <X11/Xutil.h>

namespace zintu::platform::x11 {

namespace {
// Process-wide trap state; the display and handler are chosen by the outermost live trap.
Display* g_trapped = nullptr;
bool g_trap_failed = false;
int (*g_trap_previous)(Display*, XErrorEvent*) = nullptr;
int g_trap_depth = 0;

// Errors of the trapped display set the flag; others go to the handler that was installed before.
int trap_handler(Display* dpy, XErrorEvent* ev) {
    if (dpy == g_trapped) {
        g_trap_failed = true;
        return 0;
    }
    return g_trap_previous ? g_trap_previous(dpy, ev) : 0;
}
}  // namespace

// XSync first, so errors of earlier requests arrive before this trap starts counting. Only the
// outermost trap installs the handler.
ErrorTrap::ErrorTrap(Display* dpy) : dpy_(dpy) {
    XSync(dpy_, False);
    if (g_trap_depth++ == 0) {
        previous_ = XSetErrorHandler(trap_handler);
        g_trap_previous = previous_;
        g_trapped = dpy_;
    }
    // The enclosing trap's flag is saved and restored by the destructor, so a failure caught by a
    // nested trap is not reported by the one around it.
    outer_failed_ = g_trap_failed;
    g_trap_failed = false;
}

ErrorTrap::~ErrorTrap() {
    XSync(dpy_, False);
    g_trap_failed = outer_failed_;
    if (--g_trap_depth == 0) {
        g_trapped = nullptr;
        XSetErrorHandler(previous_);
    }
}

// Syncs so every request made so far has been answered before the flag is read.
bool ErrorTrap::failed() {
    XSync(dpy_, False);
    return g_trap_failed;
}

Atom atom(Display* dpy, const char* name) { return XInternAtom(dpy, name, False); }

// Reads up to 4096 items. Gives none when the request fails, or when the property is absent or of
// another type or format.
std::optional<std::vector<unsigned long>> get_cardinals(Display* dpy, Window w, Atom property, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, property, 0, 4096, False, type, &actual, &format, &count, &after, &data) !=
        Success)
        return std::nullopt;
    std::optional<std::vector<unsigned long>> out;
    if (data && actual == type && format == 32) {
        // Format 32 comes as longs, sign-extended: keep the 32 bits that were sent.
        auto* values = reinterpret_cast<unsigned long*>(data);
        out.emplace();
        // On 64-bit longs a sent 0xFFFFFFFF may come back sign-extended to all ones; the mask
        // restores 0xFFFFFFFF.
        for (unsigned long i = 0; i < count; ++i) out->push_back(values[i] & 0xFFFFFFFFul);
    }
    if (data) XFree(data);
    return out;
}

std::vector<Atom> get_atoms(Display* dpy, Window w, Atom property) {
    auto v = get_cardinals(dpy, w, property, XA_ATOM);
    // A missing property gives an empty list.
    if (!v) return {};
    return std::vector<Atom>(v->begin(), v->end());
}

// EWMH check: the root names a window whose own _NET_SUPPORTING_WM_CHECK names itself.
bool wm_running(Display* dpy, Window root) {
    Atom check = atom(dpy, "_NET_SUPPORTING_WM_CHECK");
    auto v = get_cardinals(dpy, root, check, XA_WINDOW);
    if (!v || v->empty() || (*v)[0] == 0) return false;
    // A window manager that died leaves the property behind; its window is gone then.
    ErrorTrap trap(dpy);
    // Reading a window that no longer exists raises BadWindow, caught here as no manager.
    auto child = get_cardinals(dpy, static_cast<Window>((*v)[0]), check, XA_WINDOW);
    return !trap.failed() && child && !child->empty() && (*child)[0] == (*v)[0];
}

bool is_iconic(Display* dpy, Window w) {
    Atom wm_state = atom(dpy, "WM_STATE");
    // Minimised counts either as ICCCM WM_STATE IconicState or as EWMH _NET_WM_STATE_HIDDEN.
    if (auto v = get_cardinals(dpy, w, wm_state, wm_state); v && !v->empty() && (*v)[0] == IconicState) return true;
    Atom hidden = atom(dpy, "_NET_WM_STATE_HIDDEN");
    for (Atom a : get_atoms(dpy, w, atom(dpy, "_NET_WM_STATE")))
        if (a == hidden) return true;
    return false;
}

// The chain starts with w and ends with its topmost ancestor below the root, at most eight parents
// up. A failed XQueryTree stops the walk.
std::vector<Window> with_frames(Display* dpy, Window w) {
    std::vector<Window> chain{w};
    for (int depth = 0; depth < 8; ++depth) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) break;
        if (children) XFree(children);
        if (parent == 0 || parent == root) break;
        chain.push_back(parent);
        w = parent;
    }
    return chain;
}

namespace {

// The outer rectangle of a window in root coordinates, its border included.
std::optional<RectI> root_rect(Display* dpy, Window w, Window root) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy, w, &a)) return std::nullopt;
    int x = 0, y = 0;
    Window child = 0;
    // (x, y) is the inside of the border; the border counts on every side.
    if (!XTranslateCoordinates(dpy, w, root, 0, 0, &x, &y, &child)) return std::nullopt;
    const int bw = a.border_width;
    // Inside corner (100,50), 200x100, border 1 gives {99,49,301,151}.
    return RectI{x - bw, y - bw, x + a.width + bw, y + a.height + bw};
}

}  // namespace

Extents frame_extents(Display* dpy, Window w) {
    Extents e;
    const auto v = get_cardinals(dpy, w, atom(dpy, "_NET_FRAME_EXTENTS"), XA_CARDINAL);
    // Fewer than four values give zero extents.
    if (!v || v->size() < 4) return e;
    // A manager that took a window's decorations away may leave their extents behind
    // (metacity, mutter): no side is wider than the frame window the manager really put
    // around the window. A frame wider than its extents holds invisible resize borders.
    const Window root = DefaultRootWindow(dpy);
    const Window top = with_frames(dpy, w).back();
    const auto inner = root_rect(dpy, w, root);
    // With no frame window, inner equals outer, so every side clamps to zero.
    const auto outer = top == w ? inner : root_rect(dpy, top, root);
    if (!inner || !outer) return e;
    // Each side is clamped to [0, room]. Extents left 10 with a frame only 4 px wider there give
    // 4; extents 2 with room 8 give 2.
    const auto side = [](unsigned long said, long room) {
        return std::clamp(static_cast<long>(said), 0L, std::max(room, 0L));
    };
    e.left = side((*v)[0], inner->left - outer->left);
    e.right = side((*v)[1], outer->right - inner->right);
    e.top = side((*v)[2], inner->top - outer->top);
    e.bottom = side((*v)[3], outer->bottom - inner->bottom);
    return e;
}

std::optional<RectI> outer_rect_of(Display* dpy, Window w, Window root) {
    ErrorTrap trap(dpy);
    const auto inner = root_rect(dpy, w, root);
    if (!inner) return std::nullopt;
    const Extents e = frame_extents(dpy, w);
    // Any X error during the reads, or an empty result rectangle, gives none.
    if (trap.failed()) return std::nullopt;
    RectI r{static_cast<std::int32_t>(inner->left - e.left), static_cast<std::int32_t>(inner->top - e.top),
            static_cast<std::int32_t>(inner->right + e.right), static_cast<std::int32_t>(inner->bottom + e.bottom)};
    if (r.right <= r.left || r.bottom <= r.top) return std::nullopt;
    return r;
}

// A format-32 client message about w, sent to the root with the substructure masks, which is where
// an EWMH window manager listens for requests.
void send_root_message(Display* dpy, Window root, Window w, Atom type, long l0, long l1, long l2, long l3, long l4) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = l0;
    ev.xclient.data.l[1] = l1;
    ev.xclient.data.l[2] = l2;
    ev.xclient.data.l[3] = l3;
    ev.xclient.data.l[4] = l4;
    XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
}

}  // namespace zintu::platform::x11
