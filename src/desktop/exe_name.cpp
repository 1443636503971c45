/*
 * Compares executable names across platforms by dropping one trailing ".exe" and ignoring ASCII
 * case; program_named applies the same test to a process's file name and its other names.
 */
#include "desktop/exe_name.hpp"

#include <algorithm>

#include "util/unicode.hpp"

namespace zintu::desktop {

std::string_view strip_exe_suffix(std::string_view name) {
    // Only one suffix is removed: "a.exe.exe" becomes "a.exe", and a bare ".exe" becomes empty.
    if (name.size() >= 4 && unicode::ascii_iequals(name.substr(name.size() - 4), ".exe")) {
        name.remove_suffix(4);
    }
    return name;
}

bool exe_names_match(std::string_view a, std::string_view b) {
    return unicode::ascii_iequals(strip_exe_suffix(a), strip_exe_suffix(b));
}

bool program_named(std::string_view exe_name, std::span<const std::string> other_names, std::string_view wanted) {
    return exe_names_match(exe_name, wanted) ||
           std::ranges::any_of(other_names, [&](const std::string& n) { return exe_names_match(n, wanted); });
}

}  // namespace zintu::desktop
