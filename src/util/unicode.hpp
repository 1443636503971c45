#pragma once
// Full Unicode case mapping (ICU, root locale) and UTF-8 checks.
#include <string>
#include <string_view>

namespace zintu::unicode {

std::string to_lower(std::string_view utf8);
std::string to_upper(std::string_view utf8);
bool valid_utf8(std::string_view bytes);
// Number of code points of valid UTF-8 text.
size_t char_count(std::string_view utf8);
// ASCII-only lower casing.
std::string ascii_lower(std::string_view s);
bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace zintu::unicode
