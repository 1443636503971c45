/*
 * Turns key chords into system-wide hotkeys through passive grabs on the root window of a private
 * X connection, and reports them as pressed and released events by hotkey id. register_hotkey
 * resolves the key name to a keycode and grabs it under every Caps Lock and Num Lock combination
 * while a temporary error handler watches for conflicts, then records the chord in grabs_.
 * try_next_event drains pending X events without blocking, drops auto-repeated presses through
 * held_, matches releases by keycode and hands out one queued event per call. Events arrive only
 * while the caller keeps polling try_next_event.
 */
#include "platform/x11/hotkey_x11.hpp"

#include <cstdlib>
#include <deque>
#include <map>
#include <utility>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <fmt/format.h>

namespace zintu::platform {

Result<std::unique_ptr<HotkeyService>> create_hotkey_service() { return x11::open_hotkey_service(); }

namespace x11 {
namespace {

// Xlib reports grab conflicts asynchronously through a process-wide handler; this one
// records errors of our connection and hands the others to whoever was installed before.
Display* g_watched = nullptr;
// Set by grab_error_handler while register_hotkey has it installed; global because Xlib takes a
// plain function pointer.
bool g_grab_failed = false;
int (*g_previous_handler)(Display*, XErrorEvent*) = nullptr;

int grab_error_handler(Display* dpy, XErrorEvent* ev) {
    if (dpy == g_watched) {
        g_grab_failed = true;
        return 0;
    }
    // Errors of other connections go to the handler that was installed before.
    return g_previous_handler ? g_previous_handler(dpy, ev) : 0;
}

class X11HotkeyService final : public HotkeyService {
public:
    explicit X11HotkeyService(Display* dpy) : dpy_(dpy), root_(DefaultRootWindow(dpy)) {
        // Held keys send only repeated presses, no release in between.
        Bool supported = False;
        // With detectable auto-repeat, try_next_event sees one press per hold followed by repeats
        // it can discard.
        XkbSetDetectableAutoRepeat(dpy_, True, &supported);
        numlock_mask_ = find_numlock_mask();
    }

    ~X11HotkeyService() override {
        // Every grab is released before the connection closes.
        for (const auto& [combo, id] : grabs_) ungrab_all(combo.first, combo.second);
        XCloseDisplay(dpy_);
    }

    Result<void> register_hotkey(const Hotkey& hotkey) override {
        std::string_view name = hotkey_x11_keysym_name(hotkey.key);
        // An empty name from hotkey_x11_keysym_name means the key has no X keysym.
        KeySym sym = name.empty() ? NoSymbol : XStringToKeysym(std::string(name).c_str());
        if (sym == NoSymbol) return fail(fmt::format("tecla sin equivalente en X11: '{}'", hotkey.key));
        KeyCode code = XKeysymToKeycode(dpy_, sym);
        if (code == 0) return fail(fmt::format("la tecla '{}' no está en el teclado", hotkey.key));
        unsigned mods = x_modifiers(hotkey.modifiers);
        std::pair<unsigned, unsigned> combo{code, mods};
        // The key is the keycode plus X modifiers, so a second id on the same chord is refused
        // before any grab.
        if (grabs_.contains(combo)) return fail("el atajo ya está registrado");

        // The first XSync flushes earlier requests so their errors are not blamed on this grab.
        // The second XSync forces the asynchronous BadAccess replies to arrive while the handler
        // is still installed.
        g_watched = dpy_;
        g_grab_failed = false;
        XSync(dpy_, False);
        g_previous_handler = XSetErrorHandler(grab_error_handler);
        for (unsigned extra : lock_variants())
            XGrabKey(dpy_, code, mods | extra, root_, False, GrabModeAsync, GrabModeAsync);
        XSync(dpy_, False);
        XSetErrorHandler(g_previous_handler);
        g_watched = nullptr;
        if (g_grab_failed) {
            // Drop the variants that did succeed, so the chord is wholly ours or not at all.
            ungrab_all(code, mods);
            XSync(dpy_, False);
            return fail("el atajo ya lo usa otro programa");
        }
        // The chord is recorded only after all four grabs succeeded.
        grabs_.emplace(combo, hotkey.id);
        return {};
    }

    std::optional<HotkeyEvent> try_next_event() override {
        // The loop stops as soon as one event is queued or nothing is pending, so the call never
        // blocks.
        while (queue_.empty() && XPending(dpy_) > 0) {
            XEvent ev;
            XNextEvent(dpy_, &ev);
            if (ev.type != KeyPress && ev.type != KeyRelease) continue;
            if (ev.type == KeyPress) {
                // Only the four chord modifiers are kept, so lock bits do not stop a match:
                // ControlMask|Mod2Mask with Num Lock on matches the Ctrl chord.
                unsigned mods = ev.xkey.state & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
                auto it = grabs_.find({ev.xkey.keycode, mods});
                if (it == grabs_.end()) continue;
                // A held chord repeats its press; only the first one counts.
                if (!held_.emplace(ev.xkey.keycode, it->second).second) continue;
                queue_.push_back({it->second, HotkeyState::Pressed});
            } else {
                // The modifiers may be let go first, so a release is matched by its key alone.
                auto it = held_.find(ev.xkey.keycode);
                if (it == held_.end()) continue;
                queue_.push_back({it->second, HotkeyState::Released});
                held_.erase(it);
            }
        }
        if (queue_.empty()) return std::nullopt;
        HotkeyEvent e = queue_.front();
        queue_.pop_front();
        return e;
    }

private:
    static unsigned x_modifiers(std::uint32_t m) {
        unsigned x = 0;
        if (m & ModShift) x |= ShiftMask;
        if (m & ModCtrl) x |= ControlMask;
        if (m & ModAlt) x |= Mod1Mask;
        if (m & ModSuper) x |= Mod4Mask;
        return x;
    }

    // Scans the eight rows of the modifier map for the Num Lock keycode; the row index is the mask
    // bit, so row 4 gives 1<<4, Mod2Mask. The last match wins, and Mod2Mask is used when none is
    // found.
    unsigned find_numlock_mask() const {
        unsigned mask = 0;
        KeyCode num = XKeysymToKeycode(dpy_, XK_Num_Lock);
        XModifierKeymap* map = XGetModifierMapping(dpy_);
        if (map && num != 0) {
            for (int m = 0; m < 8; ++m)
                for (int k = 0; k < map->max_keypermod; ++k)
                    if (map->modifiermap[m * map->max_keypermod + k] == num) mask = 1u << m;
        }
        if (map) XFreeModifiermap(map);
        return mask ? mask : Mod2Mask;
    }

    std::vector<unsigned> lock_variants() const {
        // Four grabs per chord let it fire with Caps Lock and/or Num Lock on.
        return {0u, LockMask, numlock_mask_, LockMask | numlock_mask_};
    }

    void ungrab_all(unsigned code, unsigned mods) {
        for (unsigned extra : lock_variants()) XUngrabKey(dpy_, static_cast<int>(code), mods | extra, root_);
    }

    Display* dpy_;
    Window root_;
    unsigned numlock_mask_ = Mod2Mask;
    // (keycode, X modifier mask) -> hotkey id.
    std::map<std::pair<unsigned, unsigned>, std::uint32_t> grabs_;
    std::map<unsigned, std::uint32_t> held_;  // keycode of a pressed chord -> its id
    std::deque<HotkeyEvent> queue_;
};

}  // namespace

// The service takes the opened connection and closes it in its destructor.
Result<std::unique_ptr<HotkeyService>> open_hotkey_service(const std::string& display_name) {
    const char* env = std::getenv("DISPLAY");
    std::string name = display_name.empty() ? (env ? env : "") : display_name;
    if (name.empty()) return fail("no hay sesión X11 (DISPLAY no está definido)");
    Display* dpy = XOpenDisplay(name.c_str());
    if (!dpy) return fail(fmt::format("no se pudo conectar con el servidor X11 '{}'", name));
    return std::unique_ptr<HotkeyService>(std::make_unique<X11HotkeyService>(dpy));
}

}  // namespace x11
}  // namespace zintu::platform
