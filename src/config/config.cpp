/*
 * Maps the configuration enums to lower-case names and a capitalised debug form, and resets groups
 * of settings to the values a default-constructed struct holds.
 */
#include "config/config.hpp"

namespace zintu {

std::string_view window_mode_name(WindowMode m) {
    // A value outside the enumerators falls through the switch to the windowed name.
    switch (m) {
        case WindowMode::Windowed: return "windowed";
        case WindowMode::Fullscreen: return "fullscreen";
        case WindowMode::Docked: return "docked";
        case WindowMode::Overlay: return "overlay";
    }
    return "windowed";
}

std::string_view dock_side_name(DockSide s) {
    switch (s) {
        case DockSide::Auto: return "auto";
        case DockSide::Left: return "left";
        case DockSide::Right: return "right";
    }
    return "auto";
}

std::string_view audio_mode_name(AudioMode m) {
    switch (m) {
        case AudioMode::Auto: return "auto";
        case AudioMode::App: return "app";
        case AudioMode::Device: return "device";
    }
    return "auto";
}

std::string_view audio_mode_debug(AudioMode m) {
    switch (m) {
        case AudioMode::Auto: return "Auto";
        case AudioMode::App: return "App";
        case AudioMode::Device: return "Device";
    }
    return "Auto";
}

// Only these five behaviour fields are reset; every other WindowCfg field keeps its value.
void WindowCfg::reset_behaviour() {
    const WindowCfg d;
    always_on_top = d.always_on_top;
    overlay_click_through = d.overlay_click_through;
    follow_spotify = d.follow_spotify;
    ui_auto_hide = d.ui_auto_hide;
    overlay_opacity = d.overlay_opacity;
}

// Only the process and the mode are reset, from a default AudioCfg.
void AudioCfg::reset_source() {
    const AudioCfg d;
    process = d.process;
    mode = d.mode;
}

// The preset list is emptied rather than copied from the default.
void ShuffleCfg::reset() {
    const ShuffleCfg d;
    presets.clear();
    interval_secs = d.interval_secs;
    fade_secs = d.fade_secs;
    wait_for_beat = d.wait_for_beat;
    all = d.all;
}

}  // namespace zintu
