#pragma once
// The persistent settings record: window, audio source, hotkeys, random mode and
// the active preset, with their defaults. Plain values, compared field by field.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "preset/visual_cfg.hpp"
#include "util/error.hpp"

namespace zintu {

enum class WindowMode : std::uint8_t {
    Windowed = 0,
    Fullscreen = 1,
    Docked = 2,
    Overlay = 3,
};

enum class DockSide : std::uint8_t {
    Auto = 0,   // right when the window fits there, else left
    Left = 1,
    Right = 2,
};

enum class AudioMode : std::uint8_t {
    Auto = 0,    // the capture thread picks the source
    App = 1,     // the process tree of AudioCfg::process
    Device = 2,  // the whole default output device
};

// Names as stored in the settings file.
std::string_view window_mode_name(WindowMode m);  // "windowed", "fullscreen", "docked", "overlay"
std::string_view dock_side_name(DockSide s);      // "auto", "left", "right"
std::string_view audio_mode_name(AudioMode m);    // "auto", "app", "device"
// Text for log lines: "Auto", "App", "Device".
std::string_view audio_mode_debug(AudioMode m);

struct WindowCfg {
    static constexpr std::string_view expecting = "struct WindowCfg";

    float dock_width = 420.0f;
    float dock_gap = 0.0f;
    DockSide dock_side = DockSide::Auto;
    bool always_on_top = false;
    bool overlay_click_through = true;
    bool hide_when_spotify_minimized = true;
    float overlay_opacity = 0.55f;
    std::string target_process = "Spotify.exe";
    bool follow_spotify = false;
    float windowed_width = 1100.0f;
    float windowed_height = 650.0f;
    std::optional<float> windowed_x;
    std::optional<float> windowed_y;
    bool ui_auto_hide = true;

    // Back to the default behaviour flags and opacity; geometry, side, target and
    // hide-when-minimised stay.
    void reset_behaviour();

    bool operator==(const WindowCfg&) const = default;
};

struct AudioCfg {
    static constexpr std::string_view expecting = "struct AudioCfg";

    std::string process = "Spotify.exe";
    AudioMode mode = AudioMode::Auto;
    // Reaction values of the former layout: read, never written.
    float gain = 1.0f;
    float spectrum_smoothing = 0.8f;
    float beat_sensitivity = 0.5f;

    // Source back to "Spotify.exe" / Auto; the three reaction values stay.
    void reset_source();

    // Floats by IEEE value (NaN never equal), texts by bytes.
    bool operator==(const AudioCfg&) const = default;
};

struct HotkeyCfg {
    static constexpr std::string_view expecting = "struct HotkeyCfg";

    std::string toggle_visible = "ctrl+alt+v";
    std::string cycle_mode = "ctrl+alt+shift+m";
    std::string toggle_click_through = "ctrl+alt+t";
    std::string toggle_debug = "ctrl+alt+d";
    std::string toggle_menu = "ctrl+alt+p";
    std::string quit = "ctrl+alt+q";

    bool operator==(const HotkeyCfg&) const = default;
};

struct ShuffleCfg {
    static constexpr std::string_view expecting = "struct ShuffleCfg";

    bool enabled = false;
    float interval_secs = 45.0f;
    bool wait_for_beat = true;
    float fade_secs = 0.5f;
    bool all = true;
    std::vector<std::string> presets;  // order kept, repeats allowed

    // Everything but `enabled` back to its default, so a running random mode keeps running.
    void reset();

    bool operator==(const ShuffleCfg&) const = default;
};

struct Config {
    WindowMode mode = WindowMode::Windowed;
    WindowCfg window;
    std::string active_preset;
    // Former layout's "visual" table; only read, taken by the preset store at start.
    std::optional<VisualCfg> visual;
    AudioCfg audio;
    HotkeyCfg hotkeys;
    ShuffleCfg shuffle;
    // What is on screen; never read from or written to the settings file.
    VisualCfg live_params;

    // Reads "config.toml" of the settings folder (or the former file when only that
    // exists). Never fails: problems are logged and give the defaults.
    static Config load();

    // Writes the whole record to "config.toml" of the settings folder, creating the
    // folder. Errors: "creando {folder}" or "escribiendo {file}" with the cause.
    Result<void> save() const;

    // Applies ZINTU_TARGET, ZINTU_AUDIO_PROCESS, ZINTU_AUDIO_MODE and ZINTU_MODE
    // (TORMIN_ as fallback) in that order.
    void apply_env_overrides();

    bool operator==(const Config&) const = default;
};

}  // namespace zintu

// "{}" and "{:?}" both give the log text "Auto" / "App" / "Device".
template <>
struct fmt::formatter<zintu::AudioMode> {
    constexpr auto parse(fmt::format_parse_context& ctx) {
        auto it = ctx.begin();
        if (it != ctx.end() && *it == '?') ++it;
        return it;
    }
    template <class Ctx>
    auto format(zintu::AudioMode m, Ctx& ctx) const {
        return fmt::format_to(ctx.out(), "{}", zintu::audio_mode_debug(m));
    }
};
