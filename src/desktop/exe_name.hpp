#pragma once
// Executable names as Linux and stored settings spell them.
#include <string_view>

namespace zintu::desktop {

// True when the two executable names name the same program: ASCII letters compared
// without case, and one trailing ".exe" (any case) ignored on either side, so a stored
// "Spotify.exe" still matches a Linux "spotify".
bool exe_names_match(std::string_view a, std::string_view b);

// The name without one trailing ".exe" (any case).
std::string_view strip_exe_suffix(std::string_view name);

}  // namespace zintu::desktop
