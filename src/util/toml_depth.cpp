#include "util/toml_depth.hpp"

#include <fmt/format.h>

namespace zintu {
namespace {

bool bare_key_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

std::optional<std::string> toml_key_depth_error(std::string_view text, std::size_t max_parts) {
    // Dots are counted along one run of key parts, dots and blanks (quoted parts included); any
    // other character ends the run, so dots of numbers and dates never add up.
    std::size_t dots = 0;
    std::size_t line = 1;
    const std::size_t n = text.size();
    std::size_t i = 0;
    auto skip_until = [&](std::string_view close, bool escapes) {
        while (i < n) {
            if (escapes && text[i] == '\\') {
                if (i + 1 < n && text[i + 1] == '\n') ++line;
                i += 2;
                continue;
            }
            if (text.substr(i, close.size()) == close) {
                i += close.size();
                return;
            }
            if (text[i] == '\n') ++line;
            ++i;
        }
    };
    while (i < n) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            const bool multi = text.substr(i, 3) == (c == '"' ? "\"\"\"" : "'''");
            const std::string_view close = multi ? text.substr(i, 3) : text.substr(i, 1);
            i += close.size();
            skip_until(close, c == '"');
            if (multi) dots = 0;  // never a key
            continue;
        }
        if (c == '#') {
            while (i < n && text[i] != '\n') ++i;
            continue;
        }
        if (c == '.') {
            if (++dots >= max_parts)
                return fmt::format("una clave de más de {} partes en la línea {}", max_parts, line);
        } else if (c == '\n') {
            ++line;
            dots = 0;
        } else if (!bare_key_char(c) && c != ' ' && c != '\t') {
            dots = 0;
        }
        ++i;
    }
    return std::nullopt;
}

}  // namespace zintu
