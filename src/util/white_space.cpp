#include "util/white_space.hpp"

#include "util/utf8.hpp"

namespace zintu {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = 0;  // past the last character that is not white space; 0 while none was met
    for (std::size_t i = 0; i < text.size();) {
        const utf8::Decoded d = utf8::decode_at(text, i);
        if (!is_white_space(d.cp)) {
            if (end == 0) begin = i;
            end = i + d.len;
        }
        i += d.len;
    }
    return text.substr(begin, end - begin);
}

}  // namespace zintu
