// Kept apart: Xlib's macros (None, KeyPress, ...) must not reach the other sources.
#include "platform/global_keys.hpp"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace zintu::platform {

bool escape_down_global(const std::optional<runner::NativeHandle>& handle) {
    if (handle && handle->x11_display) {
        auto* display = static_cast<Display*>(handle->x11_display);
        const KeyCode code = XKeysymToKeycode(display, XK_Escape);
        if (code != 0) {
            char keys[32] = {};
            XQueryKeymap(display, keys);
            return (keys[code / 8] & (1 << (code % 8))) != 0;
        }
    }
    // Without X11 only the focused window's keyboard state is known.
    const Uint8* state = SDL_GetKeyboardState(nullptr);
    return state && state[SDL_SCANCODE_ESCAPE] != 0;
}

}  // namespace zintu::platform
