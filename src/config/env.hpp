#pragma once
// Overrides read once at start from ZINTU_<name>, with TORMIN_<name> as fallback.
#include <optional>
#include <string>
#include <string_view>

#include "config/config.hpp"

namespace zintu {

// ZINTU_<name> when set and valid UTF-8 (the empty text counts as set), else
// TORMIN_<name> likewise, else nothing.
std::optional<std::string> env_override(std::string_view name);

// True when an argument (argv[0] included) is exactly "--fake", else when the FAKE
// override is exactly "1".
bool synthetic_audio_requested(int argc, const char* const* argv);

// The window mode the MODE override asks for ("full"/"fullscreen", "docked", "overlay",
// anything else windowed); nothing when it is not set.
std::optional<WindowMode> env_window_mode();

}  // namespace zintu
