/*
 * Checks parse_config_text, which turns TOML text into a Config. Missing keys keep their defaults
 * and unknown keys are skipped. A value of the wrong form rejects the whole document, with an
 * error that names the value. read_ok wraps a parse that must succeed, and each table-driven case
 * gives its expected record as an edit applied to a default Config. Enumerations may be written as
 * a name, a one-entry table or a table section, sections may be arrays filled by position, and the
 * name lookups of the enumerations are checked too.
 */
#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "config/read.hpp"

namespace zintu {
namespace {

// On failure the test is marked failed with the full error chain. Defaults are returned so the
// later expectations still run.
Config read_ok(std::string_view text) {
    auto r = parse_config_text(text);
    EXPECT_TRUE(r.has_value()) << text << "\n-> " << (r ? "" : r.error().full());
    return r ? *r : Config{};
}

TEST(SettingsRead, EmptyDocumentGivesDefaults) {
    const Config c = read_ok("");
    EXPECT_TRUE(c == Config{});
    EXPECT_FALSE(c.visual.has_value());
}

struct ReadCase {
    const char* name;
    const char* text;
    std::function<void(Config&)> expected;  // applied to the defaults
};

TEST(SettingsRead, AcceptedValueForms) {
    const ReadCase cases[] = {
        {"integer for a float", "[window]\ndock_width = 300\n", [](Config& c) { c.window.dock_width = 300.0f; }},
        {"float for a float", "[window]\ndock_width = 300.0\n", [](Config& c) { c.window.dock_width = 300.0f; }},
        {"narrowed to the nearest 32-bit value", "[window]\noverlay_opacity = 0.55\n", [](Config&) {}},
        {"audio mode alias", "[audio]\nmode = \"process\"\n", [](Config&) {}},
        {"audio mode", "[audio]\nmode = \"device\"\n", [](Config& c) { c.audio.mode = AudioMode::Device; }},
        {"root and audio mode are separate", "mode = \"docked\"\n[audio]\nmode = \"app\"\n",
         [](Config& c) {
             // The root mode is a WindowMode and the [audio] mode is an AudioMode. The same key
             // name in the two tables never mixes.
             c.mode = WindowMode::Docked;
             c.audio.mode = AudioMode::App;
         }},
        {"enum as one-entry table with an empty table", "mode = { overlay = {} }\n",
         [](Config& c) { c.mode = WindowMode::Overlay; }},
        {"enum as one-entry table with an empty array", "[window]\ndock_side = { left = [] }\n",
         [](Config& c) { c.window.dock_side = DockSide::Left; }},
        {"enum as a table section", "[window.dock_side.right]\n",
         [](Config& c) { c.window.dock_side = DockSide::Right; }},
        {"section by position", "shuffle = [true, 30]\n",
         [](Config& c) {
             // Positional elements follow field order: enabled first, then interval_secs. The
             // integer 30 is widened to a float.
             c.shuffle.enabled = true;
             c.shuffle.interval_secs = 30.0f;
         }},
        {"surplus positional elements ignored", "hotkeys = ['a', 'b', 'c', 'd', 'e', 'f', 'g', 1]\n",
         [](Config& c) { c.hotkeys = {"a", "b", "c", "d", "e", "f"}; }},
        {"window by position reaching windowed_x", "window = [1, 2, 'right', true, false, false, 0.25, 'p.exe', true, 640, 480, -5]\n",
         [](Config& c) {
             // The twelve elements fill the window fields in declaration order. The last one, -5,
             // lands in windowed_x, and windowed_y stays unset.
             c.window.dock_width = 1.0f;
             c.window.dock_gap = 2.0f;
             c.window.dock_side = DockSide::Right;
             c.window.always_on_top = true;
             c.window.overlay_click_through = false;
             c.window.hide_when_spotify_minimized = false;
             c.window.overlay_opacity = 0.25f;
             c.window.target_process = "p.exe";
             c.window.follow_spotify = true;
             c.window.windowed_width = 640.0f;
             c.window.windowed_height = 480.0f;
             c.window.windowed_x = -5.0f;
         }},
        {"date-time for a section gives its defaults", "window = 1979-05-27T07:32:00Z\naudio = 1979-05-27\n",
         [](Config&) {}},
        {"unknown keys skipped at every level",
         "zzz = 5\nother = { a = [1, {b = 2}] }\n[window]\nnot_a_key = \"x\"\nDock_width = 1\n[audio]\nextra = 1979-05-27\n",
         [](Config&) {}},
        {"empty chord kept", "[hotkeys]\ntoggle_visible = \"\"\n", [](Config& c) { c.hotkeys.toggle_visible = ""; }},
        {"texts stored untrimmed", "active_preset = \"  x \"\n[window]\ntarget_process = 'C:\\Apps\\p.exe'\n",
         [](Config& c) {
             // Texts are kept exactly, leading and trailing spaces included. The literal string
             // keeps its backslashes as written.
             c.active_preset = "  x ";
             c.window.target_process = "C:\\Apps\\p.exe";
         }},
        {"repeated preset ids kept", "[shuffle]\nall = false\npresets = ['a', 'b', 'a']\n",
         [](Config& c) {
             // The preset list keeps the order and the repeats as written.
             c.shuffle.all = false;
             c.shuffle.presets = {"a", "b", "a"};
         }},
        {"only windowed_x", "[window]\nwindowed_x = 100\n", [](Config& c) { c.window.windowed_x = 100.0f; }},
        {"no range limits", "[window]\noverlay_opacity = 5\n[shuffle]\ninterval_secs = -3\n",
         [](Config& c) {
             // An opacity of 5 and a negative interval are accepted as they are, because reading
             // applies no range limits.
             c.window.overlay_opacity = 5.0f;
             c.shuffle.interval_secs = -3.0f;
         }},
        {"former reaction values read", "[audio]\ngain = 2\nspectrum_smoothing = 0.1\nbeat_sensitivity = 0.9\n",
         [](Config& c) {
             // These reaction values are read from the file even though config_text never writes
             // them.
             c.audio.gain = 2.0f;
             c.audio.spectrum_smoothing = 0.1f;
             c.audio.beat_sensitivity = 0.9f;
         }},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Config expected;
        tc.expected(expected);
        const Config got = read_ok(tc.text);
        EXPECT_TRUE(got == expected);
        // The two process texts are also compared on their own, so a mismatch prints both strings.
        EXPECT_EQ(got.window.target_process, expected.window.target_process);
        EXPECT_EQ(got.audio.process, expected.audio.process);
    }
}

// A finite value beyond the float range becomes an infinity of the same sign, and nan stays NaN.
// Only a literal beyond the 64-bit double range is rejected, as the 1e400 case below shows.
TEST(SettingsRead, NonFiniteAndOutOfRangeFloats) {
    const Config c = read_ok("[shuffle]\ninterval_secs = 1e300\nfade_secs = nan\n[window]\ndock_gap = -1e300\ndock_width = -inf\n");
    EXPECT_EQ(c.shuffle.interval_secs, std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(c.shuffle.fade_secs));
    EXPECT_EQ(c.window.dock_gap, -std::numeric_limits<float>::infinity());
    EXPECT_EQ(c.window.dock_width, -std::numeric_limits<float>::infinity());
}

// An absent [visual] gives no value, an empty [visual] gives the default VisualCfg, and a preset
// given there is read by name.
TEST(SettingsRead, VisualTableIsKeptOnlyWhenPresent) {
    EXPECT_FALSE(read_ok("[window]\n").visual.has_value());
    const Config empty = read_ok("[visual]\n");
    ASSERT_TRUE(empty.visual.has_value());
    EXPECT_TRUE(*empty.visual == VisualCfg());

    const Config c = read_ok("[visual]\npreset = \"scope\"\n");
    ASSERT_TRUE(c.visual.has_value());
    EXPECT_EQ(c.visual->preset, VisualMode::Scope);
    EXPECT_TRUE(c.live_params == VisualCfg()) << "live parameters never come from the file";
}

struct FailCase {
    const char* name;
    const char* text;
    const char* needle;  // part of the error text
};

// One faulty value anywhere fails the whole parse. needle is a fragment the error text must
// contain, and an empty needle only requires that some error comes back. The over-64-bit integer
// fails even under an unknown key, because the number is rejected before any key is skipped.
TEST(SettingsRead, RejectedDocumentsFailWhole) {
    const FailCase cases[] = {
        {"string for a float", "[window]\noverlay_opacity = \"0.5\"\n", "0.5"},
        {"integer for a flag", "[window]\nalways_on_top = 1\n", "1"},
        {"abbreviated mode name", "mode = \"dock\"\n", "dock"},
        {"capitalised mode name", "mode = \"Windowed\"\n", "Windowed"},
        {"empty enum table", "mode = {}\n", "WindowMode"},
        {"enum table with a value", "[window]\ndock_side = { left = 1 }\n", "left"},
        {"enum table with two entries", "mode = { overlay = {}, docked = {} }\n", "WindowMode"},
        {"enum of another kind", "[audio]\nmode = 2\n", "AudioMode"},
        {"unknown audio mode", "[audio]\nmode = \"system\"\n", "system"},
        {"section given as a string", "window = \"big\"\n", "struct WindowCfg"},
        {"section given as a boolean", "shuffle = true\n", "struct ShuffleCfg"},
        {"positional element of the wrong kind", "audio = [1]\n", "cadena"},
        {"number in the preset list", "[shuffle]\npresets = ['a', 3]\n", "3"},
        {"date-time for a text", "active_preset = 1979-05-27\n", "fecha"},
        {"integer beyond 64 bits, even in a skipped key", "zzz = 99999999999999999999\n", "64"},
        {"float literal beyond 64 bits", "[window]\ndock_gap = 1e400\n", "1e400"},
        {"syntax error", "mode = \n", ""},
        {"duplicate key", "mode = \"windowed\"\nmode = \"overlay\"\n", ""},
        {"bad visual mode", "[visual]\npreset = \"nope\"\n", "nope"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        auto r = parse_config_text(tc.text);
        ASSERT_FALSE(r.has_value());
        EXPECT_NE(r.error().text().find(tc.needle), std::string::npos) << r.error().text();
    }
}

TEST(SettingsRead, ErrorsListAcceptedNamesInOrderAndShowThePosition) {
    auto r = parse_config_text("\n[window]\ndock_side = \"middle\"\n");
    ASSERT_FALSE(r);
    const std::string& t = r.error().text();
    EXPECT_NE(t.find("`middle`"), std::string::npos) << t;
    EXPECT_NE(t.find("`auto`, `left`, `right`"), std::string::npos) << t;
    EXPECT_NE(t.find("línea 3"), std::string::npos) << t;

    auto a = audio_mode_from_name("bogus");
    ASSERT_FALSE(a);
    EXPECT_NE(a.error().text().find("`auto`, `process`, `app`, `device`"), std::string::npos);
    // In the file, process maps to Auto, unlike the environment override, where it gives App. The
    // name lookups are case-sensitive, so Left is refused.
    EXPECT_EQ(audio_mode_from_name("process"), AudioMode::Auto);
    EXPECT_EQ(window_mode_from_name("fullscreen"), WindowMode::Fullscreen);
    EXPECT_FALSE(dock_side_from_name("Left"));
}

TEST(SettingsRead, FirstFaultyEntryInKeyOrderDecides) {
    // "audio" sorts before "window", and within a table "always_on_top" before "dock_width".
    auto r = parse_config_text("[window]\ndock_width = 'w'\nalways_on_top = 'x'\n[audio]\ngain = 'g'\n");
    ASSERT_FALSE(r);
    // Only the first faulty entry is reported. The audio table sorts first, so the error quotes g,
    // not w or x.
    EXPECT_NE(r.error().text().find("\"g\""), std::string::npos) << r.error().text();

    auto w = parse_config_text("[window]\ndock_width = 'w'\nalways_on_top = 'x'\n");
    ASSERT_FALSE(w);
    // Without [audio], always_on_top sorts before dock_width, so x is the value reported.
    EXPECT_NE(w.error().text().find("\"x\""), std::string::npos) << w.error().text();
}

}  // namespace
}  // namespace zintu
