#pragma once
// Unicode White_Space: U+0009 to U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000 to U+200A,
// U+2028, U+2029, U+202F, U+205F and U+3000.
#include <string_view>

namespace zintu {

bool is_white_space(char32_t c);

// The text without White_Space at either end; bytes that are not valid UTF-8 are kept.
std::string_view trim_white_space(std::string_view text);

}  // namespace zintu
