// Kept apart: SDL_syswm.h pulls in Xlib and its macros (KeyPress, None, Bool, ...).
// Our headers first: Xlib's None would break enumerators of that name.
#include <algorithm>
#include <atomic>
#include <bitset>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runner/display_loss.hpp"
#include "runner/runner.hpp"
#include "runner/viewable_watch.hpp"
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

// The own window as the error handler knows it; 0 before it is known.
std::atomic<std::uint64_t> g_own_window{0};
std::atomic<bool> g_own_window_gone{false};
XErrorHandler g_previous_error = nullptr;
// Kinds of protocol error already logged, by error code and major request code.
std::bitset<256 * 256> g_errors_logged;

// Xlib calls this for every protocol error no trap of ours catches; returning survives it.
// Only local calls here: the display must not be asked anything from inside its handler.
int protocol_error(Display* d, XErrorEvent* e) {
    const std::uint64_t own = g_own_window.load();
    if (own != 0 && e->resourceid == own) {
        if (e->error_code == BadWindow || e->error_code == BadDrawable) g_own_window_gone.store(true);
        if (g_own_window_gone.load()) return 0;
    }
    const std::size_t kind = std::size_t{e->error_code} * 256 + e->request_code;
    if (g_errors_logged.test(kind)) return 0;
    g_errors_logged.set(kind);
    char text[160] = "";
    XGetErrorText(d, e->error_code, text, sizeof text);
    char request[80] = "";
    // Core requests have names in Xlib's database; extension requests only numbers.
    if (e->request_code < 128)
        XGetErrorDatabaseText(d, "XRequest", std::to_string(e->request_code).c_str(), "", request, sizeof request);
    log::get("zintu::runner")
        ->warn("Error del servidor X ignorado: {} · petición {}.{} {}· recurso {:#x}", text,
               static_cast<int>(e->request_code), static_cast<int>(e->minor_code),
               *request ? std::string(request) + " " : std::string(), static_cast<unsigned long>(e->resourceid));
    return 0;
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

class X11ViewableWatch final : public ViewableWatch {
public:
    X11ViewableWatch(Display* d, Window w) : d_(d), w_(w) { follow(); }
    ~X11ViewableWatch() override { XCloseDisplay(d_); }

    void poll() override {
        bool changed = false;
        while (XPending(d_) > 0) {
            XEvent e;
            XNextEvent(d_, &e);
            changed |= e.type == MapNotify || e.type == UnmapNotify || e.type == ReparentNotify ||
                       e.type == DestroyNotify;
            // The server's own notices carry the size the window has; a window manager's
            // (synthetic) ones only repeat a size, and may be older than the server's.
            if (e.type == ConfigureNotify && e.xconfigure.window == w_ && !e.xconfigure.send_event)
                size_ = PixelSize{e.xconfigure.width, e.xconfigure.height};
        }
        if (changed) follow();
    }

    bool viewable() const override { return viewable_; }
    std::optional<PixelSize> size() const override { return size_; }

private:
    // Selects the structure events of the window and of every window above it (each before
    // its parent is asked for, so a new parent is never missed), then reads the state.
    void follow() {
        ErrorTrap trap(d_);
        std::vector<Window> chain{w_};
        XSelectInput(d_, w_, StructureNotifyMask);
        for (Window at = w_; chain.size() < 16;) {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(d_, at, &root, &parent, &children, &count)) break;
            if (children) XFree(children);
            if (parent == 0 || parent == root) break;
            XSelectInput(d_, parent, StructureNotifyMask);
            chain.push_back(parent);
            at = parent;
        }
        // Windows no longer above ours (a frame given up) are not followed any more.
        for (Window old : chain_)
            if (std::find(chain.begin(), chain.end(), old) == chain.end()) XSelectInput(d_, old, NoEventMask);
        chain_ = std::move(chain);
        XWindowAttributes a{};
        const bool read = XGetWindowAttributes(d_, w_, &a) != 0;
        viewable_ = read && a.map_state == IsViewable;
        if (read) size_ = PixelSize{a.width, a.height};
    }

    Display* d_;
    Window w_;
    std::vector<Window> chain_;
    bool viewable_ = true;
    std::optional<PixelSize> size_;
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

std::unique_ptr<ViewableWatch> ViewableWatch::open(const NativeHandle& handle) {
    if (handle.x11_window == 0) return nullptr;
    const char* name = handle.x11_display ? DisplayString(static_cast<Display*>(handle.x11_display)) : nullptr;
    Display* d = XOpenDisplay(name);
    if (!d) return nullptr;
    return std::make_unique<X11ViewableWatch>(d, static_cast<Window>(handle.x11_window));
}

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
    // Done before the next frame starts, so it sees the new size: with no window manager the
    // change is the server's alone.
    XSync(xw->display, False);
}

bool x11_resize(SDL_Window* window, int w, int h) {
    // SDL keeps a fullscreen window's size for later, and sets a fixed size's hints first.
    const Uint32 flags = SDL_GetWindowFlags(window);
    if ((flags & SDL_WINDOW_FULLSCREEN) != 0 || (flags & SDL_WINDOW_RESIZABLE) == 0) return false;
    auto xw = x11_of(window);
    if (!xw) return false;
    int min_w = 0, min_h = 0, max_w = 0, max_h = 0;
    SDL_GetWindowMinimumSize(window, &min_w, &min_h);
    SDL_GetWindowMaximumSize(window, &max_w, &max_h);
    w = std::max({w, min_w, 1});
    h = std::max({h, min_h, 1});
    if (max_w > 0) w = std::min(w, max_w);
    if (max_h > 0) h = std::min(h, max_h);
    XResizeWindow(xw->display, xw->window, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XSync(xw->display, False);
    return true;
}

DisplayLossWatch::DisplayLossWatch(Application& app) {
    g_on_loss.store(&app);
    g_previous_io = XSetIOErrorHandler(display_lost);
}

DisplayLossWatch::~DisplayLossWatch() {
    XSetIOErrorHandler(g_previous_io);
    g_on_loss.store(nullptr);
}

XErrorWatch::XErrorWatch() {
    g_own_window.store(0);
    g_own_window_gone.store(false);
    g_errors_logged.reset();
    g_previous_error = XSetErrorHandler(protocol_error);
}

XErrorWatch::~XErrorWatch() {
    XSetErrorHandler(g_previous_error);
    g_own_window.store(0);
}

void XErrorWatch::watch_window(const std::optional<NativeHandle>& handle) {
    if (!handle || handle->x11_window == 0) return;
    g_own_window.store(handle->x11_window);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

void XErrorWatch::note(const SDL_Event& event) {
    if (event.type != SDL_SYSWMEVENT || !event.syswm.msg || event.syswm.msg->subsystem != SDL_SYSWM_X11) return;
    const XEvent& x = event.syswm.msg->msg.x11.event;
    const std::uint64_t own = g_own_window.load();
    if (x.type == DestroyNotify && own != 0 && x.xdestroywindow.window == own) g_own_window_gone.store(true);
}

bool XErrorWatch::window_gone() const { return g_own_window_gone.load(); }

}  // namespace zintu::runner::detail
