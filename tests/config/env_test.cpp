/*
 * Checks how environment variables override loaded settings. env_override looks a name up under
 * the ZINTU_ prefix, then under TORMIN_, and Config::apply_env_overrides trims those values and
 * applies the target process, the audio process, the audio mode and the window mode.
 * synthetic_audio_requested reads both the command line and the FAKE variable. Each test runs in
 * the Overrides fixture, whose SetUp unsets every override name, and LogCapture collects any
 * warning the overrides log. The last test runs load, overrides and save against a temporary
 * APPDATA folder.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/env.hpp"
#include "config/read.hpp"
#include "config/store.hpp"
#include "config_helpers.hpp"

namespace zintu {
namespace {

using test::EnvGuard;
using test::LogCapture;

// Every override variable cleared, so the machine's environment never leaks in.
class Overrides : public ::testing::Test {
protected:
    void SetUp() override {
        // Both prefixes are unset for each of the six names. env_override falls back from ZINTU_
        // to TORMIN_, so a leftover TORMIN_ value from the machine would leak through.
        for (const char* name : {"FAKE", "TARGET", "AUDIO_PROCESS", "AUDIO_MODE", "MODE", "PRESET"}) {
            env.unset(std::string("ZINTU_") + name);
            env.unset(std::string("TORMIN_") + name);
        }
    }
    EnvGuard env;
};

TEST_F(Overrides, LookupPrefersZintuThenTormin) {
    EXPECT_EQ(env_override("TARGET"), std::nullopt);
    env.set("TORMIN_TARGET", "old.exe");
    EXPECT_EQ(env_override("TARGET"), "old.exe");
    env.set("ZINTU_TARGET", "new.exe");
    EXPECT_EQ(env_override("TARGET"), "new.exe");
    env.set("ZINTU_TARGET", "");
    EXPECT_EQ(env_override("TARGET"), "") << "an empty value hides the former one";
    env.set("ZINTU_TARGET", "bad\xff\xfe");
    EXPECT_EQ(env_override("TARGET"), "old.exe") << "invalid UTF-8 counts as absent";
    env.unset("TORMIN_TARGET");
    EXPECT_EQ(env_override("TARGET"), std::nullopt);
}

TEST_F(Overrides, TargetAndAudioProcess) {
    Config c;
    // Spaces and tabs around the value are trimmed before it is used. A non-blank audio process
    // also moves the audio mode from Auto to App.
    env.set("ZINTU_TARGET", "  player.exe\t");
    env.set("ZINTU_AUDIO_PROCESS", " player.exe ");
    c.apply_env_overrides();
    EXPECT_EQ(c.window.target_process, "player.exe");
    EXPECT_EQ(c.audio.process, "player.exe");
    EXPECT_EQ(c.audio.mode, AudioMode::App);

    Config blank;
    blank.window.target_process = "loaded.exe";
    // A value that is blank after trimming leaves the loaded target alone; here that is spaces
    // around a no-break space. A blank audio process keeps both the default process and the Auto
    // mode.
    env.set("ZINTU_TARGET", " \u00a0 ");
    env.set("ZINTU_AUDIO_PROCESS", "  ");
    blank.apply_env_overrides();
    EXPECT_EQ(blank.window.target_process, "loaded.exe");
    EXPECT_EQ(blank.audio.process, "Spotify.exe");
    EXPECT_EQ(blank.audio.mode, AudioMode::Auto);

    // Invalid UTF-8 under ZINTU_ counts as absent, so the TORMIN_ value is applied instead.
    env.set("ZINTU_TARGET", "bad\xc0");
    env.set("TORMIN_TARGET", "player.exe");
    Config fallback;
    fallback.apply_env_overrides();
    EXPECT_EQ(fallback.window.target_process, "player.exe");
}

TEST_F(Overrides, AudioModeWords) {
    struct Case {
        const char* value;
        AudioMode expected;
    };
    const Case cases[] = {
        {"auto", AudioMode::Auto},   {"APP", AudioMode::App},        {"process", AudioMode::App},
        {"device", AudioMode::Device}, {" System ", AudioMode::Device}, {"Sistema", AudioMode::Device},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.value);
        env.set("ZINTU_AUDIO_MODE", tc.value);
        Config c;
        // The starting mode always differs from the expected one, so a case passes only if the
        // override really set it. A known word must log nothing.
        c.audio.mode = tc.expected == AudioMode::Auto ? AudioMode::Device : AudioMode::Auto;
        LogCapture logs;
        c.apply_env_overrides();
        EXPECT_EQ(c.audio.mode, tc.expected);
        EXPECT_TRUE(logs.lines().empty());
    }
}

// AUDIO_MODE is applied after AUDIO_PROCESS. The process is still taken, but the explicit device
// mode replaces the App mode that the process would have set.
TEST_F(Overrides, AudioModeWinsOverAudioProcess) {
    env.set("ZINTU_AUDIO_PROCESS", "player.exe");
    env.set("ZINTU_AUDIO_MODE", "device");
    Config c;
    c.apply_env_overrides();
    EXPECT_EQ(c.audio.process, "player.exe");
    EXPECT_EQ(c.audio.mode, AudioMode::Device);
}

TEST_F(Overrides, UnknownAudioModeWarnsAndKeepsTheLoadedMode) {
    struct Case {
        const char* var;
        const char* value;
        const char* shown;
    };
    // shown is the value as the warning prints it, trimmed and lower-cased. A blank or empty value
    // counts as unknown, not as absent.
    const Case cases[] = {
        {"ZINTU_AUDIO_MODE", "bogus", "bogus"},
        {"ZINTU_AUDIO_MODE", "   ", ""},
        {"ZINTU_AUDIO_MODE", "", ""},
        {"ZINTU_AUDIO_MODE", " BoGus ", "bogus"},
        {"TORMIN_AUDIO_MODE", "bogus", "bogus"},  // the message still names ZINTU_
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.value);
        // Both prefixes are unset each round, so only tc.var holds a value.
        env.unset("ZINTU_AUDIO_MODE");
        env.unset("TORMIN_AUDIO_MODE");
        env.set(tc.var, tc.value);
        Config c;
        c.audio.mode = AudioMode::Device;
        LogCapture logs;
        c.apply_env_overrides();
        EXPECT_EQ(c.audio.mode, AudioMode::Device);
        auto lines = logs.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].target, "zintu::app");
        EXPECT_EQ(lines[0].level, spdlog::level::warn);
        EXPECT_EQ(lines[0].text, std::string("ZINTU_AUDIO_MODE desconocido: ") + tc.shown);
    }
}

TEST_F(Overrides, WindowModeWords) {
    struct Case {
        const char* value;
        WindowMode expected;
    };
    // Matching ignores case and surrounding spaces but needs the whole word. "dock", the empty
    // text and "full screen" give Windowed, and unlike an unknown audio mode they log no warning.
    const Case cases[] = {
        {"FULL", WindowMode::Fullscreen},     {"fullscreen", WindowMode::Fullscreen},
        {" Docked ", WindowMode::Docked},     {"overlay", WindowMode::Overlay},
        {"dock", WindowMode::Windowed},       {"windowed", WindowMode::Windowed},
        {"", WindowMode::Windowed},           {"full screen", WindowMode::Windowed},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.value);
        env.set("ZINTU_MODE", tc.value);
        Config c;
        c.mode = WindowMode::Docked == tc.expected ? WindowMode::Overlay : WindowMode::Docked;
        LogCapture logs;
        c.apply_env_overrides();
        EXPECT_EQ(c.mode, tc.expected);
        EXPECT_TRUE(logs.lines().empty());
    }
}

// With no override variable set, apply_env_overrides must leave every field equal to the copy
// taken before.
TEST_F(Overrides, AbsentOverridesChangeNothing) {
    Config c;
    c.mode = WindowMode::Overlay;
    c.window.target_process = "a.exe";
    c.audio.process = "b.exe";
    c.audio.mode = AudioMode::Device;
    const Config before = c;
    c.apply_env_overrides();
    EXPECT_TRUE(c == before);
}

TEST_F(Overrides, SyntheticAudio) {
    const char* plain[] = {"/usr/bin/zintu"};
    const char* with_flag[] = {"/usr/bin/zintu", "--debug", "--fake"};
    // Only an exact "--fake" argument counts. A different case, a value suffix or a leading space
    // does not match.
    const char* near_misses[] = {"/usr/bin/zintu", "--FAKE", "--fake=1", " --fake"};

    EXPECT_FALSE(synthetic_audio_requested(1, plain));
    EXPECT_TRUE(synthetic_audio_requested(3, with_flag));
    EXPECT_FALSE(synthetic_audio_requested(4, near_misses));

    struct Case {
        const char* zintu;  // nullptr: unset
        const char* tormin;
        bool expected;
    };
    // FAKE requests synthetic audio only when it is exactly "1". A ZINTU_FAKE set to anything,
    // even empty, hides TORMIN_FAKE, so "" or "0" together with TORMIN_FAKE=1 gives false.
    const Case cases[] = {
        {"1", nullptr, true},   {" 1", nullptr, false}, {"1 ", nullptr, false}, {"true", nullptr, false},
        {"yes", nullptr, false}, {nullptr, "1", true},  {"", "1", false},       {"0", "1", false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(testing::Message() << (tc.zintu ? tc.zintu : "(unset)") << " / " << (tc.tormin ? tc.tormin : "(unset)"));
        env.unset("ZINTU_FAKE");
        env.unset("TORMIN_FAKE");
        if (tc.zintu) env.set("ZINTU_FAKE", tc.zintu);
        if (tc.tormin) env.set("TORMIN_FAKE", tc.tormin);
        EXPECT_EQ(synthetic_audio_requested(1, plain), tc.expected);
        EXPECT_TRUE(synthetic_audio_requested(3, with_flag)) << "the flag wins whatever FAKE holds";
    }
}

// Overrides reach the file because save writes the whole record. On the next load the file alone
// brings them back, and App comes from the file's audio mode, since AUDIO_PROCESS is no longer
// set.
TEST_F(Overrides, OverridesPersistThroughTheSave) {
    test::TempDir dir;
    env.set("APPDATA", dir.path().string());
    env.set("ZINTU_MODE", "overlay");
    env.set("ZINTU_TARGET", "player.exe");
    env.set("ZINTU_AUDIO_PROCESS", "music.exe");
    {
        Config c = Config::load();
        c.apply_env_overrides();
        ASSERT_TRUE(c.save());
    }
    // The next start, without the variables, reads them from the file.
    env.unset("ZINTU_MODE");
    env.unset("ZINTU_TARGET");
    env.unset("ZINTU_AUDIO_PROCESS");
    Config next = Config::load();
    next.apply_env_overrides();
    EXPECT_EQ(next.mode, WindowMode::Overlay);
    EXPECT_EQ(next.window.target_process, "player.exe");
    EXPECT_EQ(next.audio.process, "music.exe");
    EXPECT_EQ(next.audio.mode, AudioMode::App);
}

}  // namespace
}  // namespace zintu
