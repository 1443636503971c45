/*
 * Checks the Config record itself: its defaults, the size and numbers of its enumerations,
 * equality of its sections, the partial reset of each section, and the texts its enumerations
 * format to. Equality compares floats by value, so NaN never equals itself and negative zero
 * equals zero, while list order and repeats both count.
 */
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "config/config.hpp"

namespace zintu {
namespace {

// windowed_x and windowed_y default to no value, and visual to nothing, while live_params holds a
// default VisualCfg.
TEST(SettingsRecord, DefaultsHoldEveryDocumentedValue) {
    const Config c;
    EXPECT_EQ(c.mode, WindowMode::Windowed);
    EXPECT_EQ(c.active_preset, "");
    EXPECT_FALSE(c.visual.has_value());
    EXPECT_TRUE(c.live_params == VisualCfg());

    EXPECT_EQ(c.window.dock_width, 420.0f);
    EXPECT_EQ(c.window.dock_gap, 0.0f);
    EXPECT_EQ(c.window.dock_side, DockSide::Auto);
    EXPECT_FALSE(c.window.always_on_top);
    EXPECT_TRUE(c.window.overlay_click_through);
    EXPECT_TRUE(c.window.hide_when_spotify_minimized);
    EXPECT_EQ(c.window.overlay_opacity, 0.55f);
    EXPECT_EQ(c.window.target_process, "Spotify.exe");
    EXPECT_FALSE(c.window.follow_spotify);
    EXPECT_EQ(c.window.windowed_width, 1100.0f);
    EXPECT_EQ(c.window.windowed_height, 650.0f);
    EXPECT_FALSE(c.window.windowed_x.has_value());
    EXPECT_FALSE(c.window.windowed_y.has_value());
    EXPECT_TRUE(c.window.ui_auto_hide);

    EXPECT_EQ(c.audio.process, "Spotify.exe");
    EXPECT_EQ(c.audio.mode, AudioMode::Auto);
    EXPECT_EQ(c.audio.gain, 1.0f);
    EXPECT_EQ(c.audio.spectrum_smoothing, 0.8f);
    EXPECT_EQ(c.audio.beat_sensitivity, 0.5f);

    EXPECT_EQ(c.hotkeys.toggle_visible, "ctrl+alt+v");
    EXPECT_EQ(c.hotkeys.cycle_mode, "ctrl+alt+shift+m");
    EXPECT_EQ(c.hotkeys.toggle_click_through, "ctrl+alt+t");
    EXPECT_EQ(c.hotkeys.toggle_debug, "ctrl+alt+d");
    EXPECT_EQ(c.hotkeys.toggle_menu, "ctrl+alt+p");
    EXPECT_EQ(c.hotkeys.quit, "ctrl+alt+q");

    EXPECT_FALSE(c.shuffle.enabled);
    EXPECT_EQ(c.shuffle.interval_secs, 45.0f);
    EXPECT_TRUE(c.shuffle.wait_for_beat);
    EXPECT_EQ(c.shuffle.fade_secs, 0.5f);
    EXPECT_TRUE(c.shuffle.all);
    EXPECT_TRUE(c.shuffle.presets.empty());

    // One byte each, with the documented values.
    static_assert(sizeof(WindowMode) == 1 && sizeof(DockSide) == 1 && sizeof(AudioMode) == 1);
    // The enumeration numbers are fixed: Overlay is 3, Right is 2 and Device is 2. Reordering the
    // enumerators fails here.
    EXPECT_EQ(static_cast<int>(WindowMode::Overlay), 3);
    EXPECT_EQ(static_cast<int>(DockSide::Right), 2);
    EXPECT_EQ(static_cast<int>(AudioMode::Device), 2);
}

// Both process texts start with the same default, yet setting either one never changes the other.
TEST(SettingsRecord, TheTwoProcessTextsAreSeparateValues) {
    Config c;
    c.window.target_process = "player.exe";
    EXPECT_EQ(c.audio.process, "Spotify.exe");
    c.audio.process = "other.exe";
    EXPECT_EQ(c.window.target_process, "player.exe");
}

TEST(SettingsRecord, ShuffleEquality) {
    ShuffleCfg a;
    a.presets = {"builtin-scope", "builtin-niagara"};
    ShuffleCfg b = a;
    EXPECT_TRUE(a == b);

    b.presets = {"builtin-niagara", "builtin-scope"};
    EXPECT_FALSE(a == b) << "order matters";
    b.presets = {"builtin-scope", "builtin-niagara", "builtin-scope"};
    EXPECT_FALSE(a == b) << "repeats count";

    ShuffleCfg nan = a;
    nan.interval_secs = std::numeric_limits<float>::quiet_NaN();
    const ShuffleCfg copy = nan;
    EXPECT_FALSE(nan == copy) << "NaN equals nothing, itself included";

    // Float equality treats 0 and -0 as equal, so == cannot see the sign of zero. The round-trip
    // test checks it with signbit instead.
    ShuffleCfg zero = a, negzero = a;
    zero.fade_secs = 0.0f;
    negzero.fade_secs = -0.0f;
    EXPECT_TRUE(zero == negzero);
}

TEST(SettingsRecord, AudioEquality) {
    AudioCfg a, b;
    EXPECT_TRUE(a == b);
    b.process = "spotify.exe";
    EXPECT_FALSE(a == b) << "no case folding";
    b = a;
    b.gain = 2.0f;
    EXPECT_FALSE(a == b);
    b = a;
    b.mode = AudioMode::Device;
    EXPECT_FALSE(a == b);
}

TEST(SettingsRecord, SectionResetsTouchOnlyTheirFields) {
    ShuffleCfg s;
    s.enabled = true;
    s.interval_secs = 300.0f;
    s.fade_secs = 2.0f;
    s.wait_for_beat = false;
    s.all = false;
    s.presets = {"a", "b"};
    // reset restores every shuffle field except enabled, so the expected value is a default
    // ShuffleCfg with enabled set.
    s.reset();
    ShuffleCfg expected;
    expected.enabled = true;
    EXPECT_TRUE(s == expected);

    WindowCfg w;
    w.always_on_top = true;
    w.overlay_click_through = false;
    w.follow_spotify = true;
    w.ui_auto_hide = false;
    w.overlay_opacity = 0.2f;
    w.hide_when_spotify_minimized = false;
    w.windowed_x = 10.0f;
    w.dock_width = 300.0f;
    w.dock_gap = 4.0f;
    w.dock_side = DockSide::Left;
    w.target_process = "x.exe";
    w.windowed_width = 800.0f;
    WindowCfg wexp = w;
    wexp.always_on_top = false;
    wexp.overlay_click_through = true;
    wexp.follow_spotify = false;
    wexp.ui_auto_hide = true;
    wexp.overlay_opacity = 0.55f;
    // reset_behaviour restores only always_on_top, overlay_click_through, follow_spotify,
    // ui_auto_hide and overlay_opacity. Dock, size, position, target and
    // hide_when_spotify_minimized keep their edited values.
    w.reset_behaviour();
    EXPECT_TRUE(w == wexp);
    EXPECT_FALSE(w.hide_when_spotify_minimized);
    EXPECT_EQ(w.windowed_x, 10.0f);

    AudioCfg a;
    a.process = "player.exe";
    a.mode = AudioMode::Device;
    a.gain = 2.0f;
    a.spectrum_smoothing = 0.1f;
    // reset_source restores the process and the mode, while gain and smoothing stay as edited.
    a.reset_source();
    EXPECT_EQ(a.process, "Spotify.exe");
    EXPECT_EQ(a.mode, AudioMode::Auto);
    EXPECT_EQ(a.gain, 2.0f);
    EXPECT_EQ(a.spectrum_smoothing, 0.1f);
}

TEST(SettingsRecord, EnumerationTexts) {
    // Formatting with fmt, plain or with the debug spec, gives the capitalised enumerator name.
    // The *_name functions give the lower-case words used in the settings file.
    EXPECT_EQ(fmt::format("{:?}", AudioMode::Auto), "Auto");
    EXPECT_EQ(fmt::format("{}", AudioMode::App), "App");
    EXPECT_EQ(audio_mode_debug(AudioMode::Device), "Device");
    EXPECT_EQ(audio_mode_name(AudioMode::Auto), "auto");
    EXPECT_EQ(audio_mode_name(AudioMode::Device), "device");
    EXPECT_EQ(window_mode_name(WindowMode::Fullscreen), "fullscreen");
    EXPECT_EQ(window_mode_name(WindowMode::Docked), "docked");
    EXPECT_EQ(dock_side_name(DockSide::Left), "left");
}

}  // namespace
}  // namespace zintu
