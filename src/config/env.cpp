/*
 * Reads the start-up environment overrides: each name is looked up as ZINTU_<name>, then
 * TORMIN_<name>, and words are trimmed and ASCII-lowered before comparison. apply_env_overrides
 * changes only the fields whose variables are set and usable. It applies them in a fixed order, so
 * a later override can replace an earlier one's effect.
 */
#include "config/env.hpp"

#include <cstdlib>
#include <string>

#include "config/config.hpp"
#include "util/env_utf8.hpp"
#include "util/log.hpp"
#include "util/unicode.hpp"
#include "util/white_space.hpp"

namespace zintu {
namespace {

// Trims white space first and then lowers ASCII letters, so " Docked " compares as "docked".
std::string trimmed_lower(const std::string& v) { return unicode::ascii_lower(trim_white_space(v)); }

}  // namespace

std::optional<std::string> env_override(std::string_view name) {
    // A set ZINTU_ variable wins even when it is empty; TORMIN_ is read only when the ZINTU_
    // lookup gives nothing.
    if (auto v = env_utf8(("ZINTU_" + std::string(name)).c_str())) return v;
    return env_utf8(("TORMIN_" + std::string(name)).c_str());
}

bool synthetic_audio_requested(int argc, const char* const* argv) {
    for (int i = 0; i < argc; ++i) {
        // Any position counts, argv[0] included, and null entries are skipped; the command line is
        // checked before the FAKE override, so either one suffices.
        if (argv[i] && std::string_view(argv[i]) == "--fake") return true;
    }
    auto fake = env_override("FAKE");
    return fake && *fake == "1";
}

std::optional<WindowMode> env_window_mode() {
    auto v = env_override("MODE");
    if (!v) return std::nullopt;
    const std::string word = trimmed_lower(*v);
    if (word == "full" || word == "fullscreen") return WindowMode::Fullscreen;
    if (word == "docked") return WindowMode::Docked;
    if (word == "overlay") return WindowMode::Overlay;
    // Any other word, the empty one included, gives windowed rather than leaving the mode
    // unchanged.
    return WindowMode::Windowed;
}

void Config::apply_env_overrides() {
    if (auto v = env_override("TARGET")) {
        std::string_view t = trim_white_space(*v);
        // A blank or all-white-space value is ignored and keeps the loaded target.
        if (!t.empty()) window.target_process = std::string(t);
    }
    if (auto v = env_override("AUDIO_PROCESS")) {
        std::string_view t = trim_white_space(*v);
        if (!t.empty()) {
            audio.process = std::string(t);
            // Naming a process also switches to App, but AUDIO_MODE is applied afterwards:
            // AUDIO_PROCESS=foo with AUDIO_MODE=device gives process "foo" in Device mode.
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
    // Applied last, so a set MODE replaces whatever window mode the settings file held.
    if (auto m = env_window_mode()) mode = *m;
}

}  // namespace zintu
