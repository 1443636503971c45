#pragma once
// The keyboard as the whole desktop sees it, whichever window has the keyboard focus.
#include <optional>

#include "runner/runner.hpp"

namespace zintu::platform {

// Escape held down right now. With the runner's X11 connection in `handle` the server's key
// map answers for every window; without one only the focused window's keyboard state is known.
bool escape_down_global(const std::optional<runner::NativeHandle>& handle);

}  // namespace zintu::platform
