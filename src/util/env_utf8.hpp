#pragma once
// Environment lookups for values that end up in text files and the UI.
#include <cstdlib>
#include <optional>
#include <string>

#include "util/unicode.hpp"

namespace zintu {

// The variable's value when it is set and valid UTF-8; otherwise nothing.
inline std::optional<std::string> env_utf8(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !unicode::valid_utf8(v)) return std::nullopt;
    return std::string(v);
}

}  // namespace zintu
