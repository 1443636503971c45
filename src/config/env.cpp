#include "config/env.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/config.hpp"
#include "util/log.hpp"
#include "util/unicode.hpp"

namespace zintu {
namespace {

std::optional<std::string> lookup(const std::string& var) {
    const char* v = std::getenv(var.c_str());
    if (!v) return std::nullopt;
    std::string value = v;
    if (!unicode::valid_utf8(value)) return std::nullopt;
    return value;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Length of the UTF-8 sequence starting at s[i] and its code point; 0 when malformed.
size_t decode_at(std::string_view s, size_t i, char32_t& out) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return 0;
    char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    out = c;
    return len;
}

// Start of the UTF-8 sequence that ends just before `end`.
size_t sequence_start_before(std::string_view s, size_t end) {
    size_t i = end - 1;
    while (i > 0 && end - i < 4 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    return i;
}

std::string trimmed_lower(const std::string& v) { return unicode::ascii_lower(trim_white_space(v)); }

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        char32_t c = 0;
        size_t len = decode_at(text, begin, c);
        if (len == 0 || !is_white_space(c)) break;
        begin += len;
    }
    size_t end = text.size();
    while (end > begin) {
        size_t start = sequence_start_before(text, end);
        char32_t c = 0;
        size_t len = decode_at(text, start, c);
        if (len == 0 || start + len != end || start < begin || !is_white_space(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::optional<std::string> env_override(std::string_view name) {
    if (auto v = lookup("ZINTU_" + std::string(name))) return v;
    return lookup("TORMIN_" + std::string(name));
}

bool synthetic_audio_requested(int argc, const char* const* argv) {
    for (int i = 0; i < argc; ++i) {
        if (argv[i] && std::string_view(argv[i]) == "--fake") return true;
    }
    auto fake = env_override("FAKE");
    return fake && *fake == "1";
}

void Config::apply_env_overrides() {
    if (auto v = env_override("TARGET")) {
        std::string_view t = trim_white_space(*v);
        if (!t.empty()) window.target_process = std::string(t);
    }
    if (auto v = env_override("AUDIO_PROCESS")) {
        std::string_view t = trim_white_space(*v);
        if (!t.empty()) {
            audio.process = std::string(t);
            audio.mode = AudioMode::App;
        }
    }
    if (auto v = env_override("AUDIO_MODE")) {
        const std::string word = trimmed_lower(*v);
        if (word == "auto") {
            audio.mode = AudioMode::Auto;
        } else if (word == "app" || word == "process") {
            audio.mode = AudioMode::App;
        } else if (word == "device" || word == "system" || word == "sistema") {
            audio.mode = AudioMode::Device;
        } else {
            // Names the ZINTU_ variable even when the value came from TORMIN_.
            log::get("zintu::app")->warn("ZINTU_AUDIO_MODE desconocido: {}", word);
        }
    }
    if (auto v = env_override("MODE")) {
        const std::string word = trimmed_lower(*v);
        if (word == "full" || word == "fullscreen") {
            mode = WindowMode::Fullscreen;
        } else if (word == "docked") {
            mode = WindowMode::Docked;
        } else if (word == "overlay") {
            mode = WindowMode::Overlay;
        } else {
            mode = WindowMode::Windowed;
        }
    }
}

}  // namespace zintu
