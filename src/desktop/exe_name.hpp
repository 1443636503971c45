#pragma once
// Executable names as Linux and stored settings spell them.
#include <span>
#include <string>
#include <string_view>

namespace zintu::desktop {

// True when the two executable names name the same program: ASCII letters compared
// without case, and one trailing ".exe" (any case) ignored on either side, so a stored
// "Spotify.exe" still matches a Linux "spotify".
bool exe_names_match(std::string_view a, std::string_view b);

// True when `wanted` names the program known by its executable file's name and by
// `other_names` (its own name and its first argument's, as ps and top show it): any
// of them matching by exe_names_match, so a link such as paplay -> pacat is found
// by the name the user started it with.
bool program_named(std::string_view exe_name, std::span<const std::string> other_names, std::string_view wanted);

// The name without one trailing ".exe" (any case).
std::string_view strip_exe_suffix(std::string_view name);

}  // namespace zintu::desktop
