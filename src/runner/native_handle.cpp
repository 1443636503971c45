// Kept apart: SDL_syswm.h pulls in Xlib and its macros (KeyPress, None, Bool, ...).
// Our headers first: Xlib's None would break enumerators of that name.
#include <optional>

#include "runner/runner.hpp"

#include <SDL.h>
#include <SDL_syswm.h>

namespace zintu::runner::detail {

std::optional<NativeHandle> native_handle_of(SDL_Window* window) {
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (!SDL_GetWindowWMInfo(window, &wm) || wm.subsystem != SDL_SYSWM_X11) return std::nullopt;
    return NativeHandle{static_cast<void*>(wm.info.x11.display), static_cast<std::uint64_t>(wm.info.x11.window)};
}

}  // namespace zintu::runner::detail
