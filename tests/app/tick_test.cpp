// The per-frame logic with a manual clock, a scripted frame and capture threads that only
// wait for their stop flag.
#include <atomic>
#include <chrono>
#include <cmath>

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "preset/preset_file.hpp"
#include "preset/visual_cfg.hpp"

namespace zintu::apptest {
namespace {

using namespace std::chrono_literals;

using TickTest = AppFixture;

TEST_F(TickTest, SyntheticAudioFeedsTheAnalyserWithoutACapture) {
    Config cfg;
    cfg.audio.mode = AudioMode::App;
    cfg.audio.process = "vlc";
    CapturedLog log;
    auto& a = make(true, cfg);
    EXPECT_FALSE(a.audio.capture.has_value());
    EXPECT_TRUE(spawned.empty());
    EXPECT_EQ(a.audio.capture_source, (RunningSource{AudioMode::App, "vlc"}));
    EXPECT_EQ(log.sink->count("Modo de audio sintético activado (--fake)"), 1);

    frame(50ms);  // 2400 samples
    EXPECT_EQ(a.analyzer.history().size(), 2400u);
    frame(1ms);  // below the 64-sample floor
    EXPECT_EQ(a.analyzer.history().size(), 2464u);
    frame(3s);  // clamped to 0.1 s
    EXPECT_EQ(a.analyzer.history().size(), 2464u + 4800u);
    ASSERT_NE(a.audio.audio_status.listening_label(), nullptr);
    EXPECT_EQ(*a.audio.audio_status.listening_label(), "audio sintético (--fake)");
    EXPECT_GT(a.audio.synth_time, 0.15);
    EXPECT_FALSE(a.features.silent);

    // Changing the source has no effect without a capture.
    a.config.audio.process = "mpv";
    frame();
    EXPECT_TRUE(spawned.empty());
}

TEST_F(TickTest, SilenceFillFollowsThePacketTimes) {
    auto& a = make(false);
    ASSERT_TRUE(a.audio.capture.has_value());
    ASSERT_EQ(spawned.size(), 1u);
    const auto& shared = a.audio.capture->shared();

    // No packet ever: dt × 48000 zeros.
    frame(50ms);
    EXPECT_EQ(a.analyzer.history().size(), 2400u);
    // A long stall gives at most 4096 zeros.
    frame(2s);
    EXPECT_EQ(a.analyzer.history().size(), 2400u + 4096u);

    // Real samples are taken as they come, with no silence added.
    const std::vector<float> packet(480, 0.25f);
    append_packet(*shared, packet, clock.now());
    frame(10ms);
    EXPECT_EQ(a.analyzer.history().size(), 2400u + 4096u + 480u);

    // An empty ring with the last packet 110 ms old: nothing.
    frame(100ms);
    EXPECT_EQ(a.analyzer.history().size(), 2400u + 4096u + 480u);
    // More than 150 ms: silence again.
    frame(50ms);
    EXPECT_EQ(a.analyzer.history().size(), 2400u + 4096u + 480u + 2400u);

    // A packet stamped after the frame (a clock that went back): nothing.
    append_packet(*shared, {}, clock.now() + 1s);
    frame(20ms);
    EXPECT_EQ(a.analyzer.history().size(), 2400u + 4096u + 480u + 2400u);
}

TEST_F(TickTest, ASourceChangeRestartsTheCapture) {
    Config cfg;
    cfg.audio.process = "Spotify.exe";
    CapturedLog log;
    auto& a = make(false, cfg);
    frame();
    EXPECT_EQ(spawned.size(), 1u);
    std::weak_ptr<AudioShared> first = a.audio.capture->shared();
    append_packet(*a.audio.capture->shared(), std::vector<float>(100, 0.1f), clock.now());
    set_capture_status(*a.audio.capture->shared(), AudioStatus::Listening{"Spotify"});
    frame();
    EXPECT_TRUE(a.audio.audio_status.is_listening());

    // Only the letter case differs: still another source.
    a.config.audio.process = "spotify.exe";
    a.config.audio.gain = 2.0f;
    const std::size_t before = a.analyzer.history().size();
    frame(20ms);
    ASSERT_EQ(spawned.size(), 2u);
    EXPECT_EQ(spawned[1], a.config.audio);
    EXPECT_TRUE(first.expired()) << "the old capture was stopped and released";
    EXPECT_EQ(a.audio.capture_source, (RunningSource{AudioMode::Auto, "spotify.exe"}));
    EXPECT_EQ(a.audio.audio_status, AudioStatus{});  // Preparing
    EXPECT_EQ(log.sink->count("Fuente de audio cambiada: Auto · spotify.exe"), 1);
    // The fresh capture has no packet time yet: silence in the same frame.
    EXPECT_EQ(a.analyzer.history().size(), before + 960u);

    a.config.audio.mode = AudioMode::Device;
    frame();
    EXPECT_EQ(spawned.size(), 3u);
    EXPECT_EQ(log.sink->count("Fuente de audio cambiada: Device · spotify.exe"), 1);
    frame();
    EXPECT_EQ(spawned.size(), 3u);
}

TEST_F(TickTest, LiveEditsReachThePresetAndItsFileAfterOneSecond) {
    auto& a = make(true);
    const auto override_file = dir / "zintu" / "presets" / "builtin" / "wavy_form3.toml";
    ASSERT_EQ(a.config.active_preset, "builtin-wavy_form3");
    frame();
    EXPECT_FALSE(a.presets->dirty_since.has_value());

    a.config.live_params.glow += 0.25f;
    frame();
    EXPECT_EQ(a.presets->current().preset.params.glow, a.config.live_params.glow);
    ASSERT_TRUE(a.presets->dirty_since.has_value());
    const Instant first_edit = *a.presets->dirty_since;

    // A second edit keeps the time of the first one.
    a.config.live_params.glow += 0.25f;
    frame(500ms);
    EXPECT_EQ(*a.presets->dirty_since, first_edit);
    EXPECT_FALSE(std::filesystem::exists(override_file));
    frame(499ms);
    EXPECT_FALSE(std::filesystem::exists(override_file));
    frame(2ms);
    EXPECT_TRUE(std::filesystem::exists(override_file));
    EXPECT_FALSE(a.presets->dirty_since.has_value());

    // The entry keeps its own mode even when the live mode differs.
    a.config.live_params.preset = VisualMode::Scope;
    frame();
    EXPECT_EQ(a.presets->current().preset.params.preset, VisualMode::WavyForm3);
}

// When the display breaks the program ends inside a window-system call: it saves the settings
// and the unsaved preset edit the last frame handed over, the panel's changes included.
TEST_F(TickTest, LostDisplaySavesWhatTheLastFrameHandedOver) {
    auto& a = make(true);
    const auto override_file = dir / "zintu" / "presets" / "builtin" / "wavy_form3.toml";
    frame();
    const std::string at_start = read_file(config_file());

    // The panel turns the random mode on, changes its interval and a parameter.
    a.config.shuffle.enabled = true;
    a.config.shuffle.interval_secs = 12.0f;
    a.config.live_params.glow += 0.25f;
    runner::Context ctx;
    runner::Frame runner_frame(nullptr, std::nullopt, nullptr);
    a.ui(ctx, runner_frame);
    EXPECT_EQ(read_file(config_file()), at_start) << "nothing is written before the loss";
    EXPECT_FALSE(std::filesystem::exists(override_file));

    a.on_display_lost();
    EXPECT_EQ(read_file(config_file()), config_text(a.config));
    ASSERT_TRUE(std::filesystem::exists(override_file));
    EXPECT_EQ(read_file(override_file), preset_file_text(a.presets->current().preset));
    EXPECT_EQ(a.presets->current().preset.params.glow, a.config.live_params.glow);
}

// Lost before the first frame: the settings as loaded, never a blank record.
TEST_F(TickTest, LostDisplayBeforeTheFirstFrameKeepsTheLoadedSettings) {
    Config cfg;
    cfg.shuffle.enabled = true;
    cfg.window.target_process = "vlc";
    auto& a = make(true, cfg);
    std::filesystem::remove(config_file());
    a.on_display_lost();
    EXPECT_EQ(read_file(config_file()), config_text(a.config));
}

// Settings whose current preset is a user preset "Noche" (scope), written first to `file`.
Config with_user_preset(const std::filesystem::path& file) {
    Preset p;
    p.id = "noche";
    p.name = "Noche";
    p.params = VisualCfg::mode_defaults(VisualMode::Scope);
    test::write_file(file, preset_file_text(p));
    Config cfg;
    cfg.active_preset = "noche";
    return cfg;
}

// Every frame hands over the newest edit, and the loss writes it where a save would: the
// id's file, the file the preset was read from going.
TEST_F(TickTest, LostDisplaySavesTheNewestEditWhereASaveWould) {
    auto& a = make(true, with_user_preset(user_folder() / "noche.zintu.toml"));
    ASSERT_EQ(a.presets->current().preset.id, "noche");
    runner::Context ctx;
    runner::Frame runner_frame(nullptr, std::nullopt, nullptr);
    for (const float glow : {0.31f, 0.47f, 0.63f}) {
        a.config.live_params.glow = glow;
        frame();
        a.ui(ctx, runner_frame);
    }
    ASSERT_FALSE(std::filesystem::exists(user_folder() / "noche.toml")) << "not due yet";

    a.on_display_lost();
    EXPECT_EQ(a.presets->current().preset.params.glow, 0.63f);
    EXPECT_EQ(read_file(user_folder() / "noche.toml"), preset_file_text(a.presets->current().preset));
    EXPECT_FALSE(std::filesystem::exists(user_folder() / "noche.zintu.toml"));
}

// A preset deleted after the last hand-over stays deleted.
TEST_F(TickTest, LostDisplayNeverBringsBackAPresetDeletedSinceTheHandOver) {
    auto& a = make(true, with_user_preset(user_folder() / "noche.toml"));
    a.config.live_params.glow = 0.31f;
    frame();
    ASSERT_TRUE(a.presets->dirty_since.has_value());
    a.delete_preset("noche");
    ASSERT_FALSE(std::filesystem::exists(user_folder() / "noche.toml"));

    a.on_display_lost();
    EXPECT_FALSE(std::filesystem::exists(user_folder() / "noche.toml"));
}

TEST_F(TickTest, AnInstalledPresetNeverTakesEdits) {
    const auto market = dir / "zintu" / "presets" / "market";
    std::filesystem::create_directories(market);
    {
        std::ofstream(market / "noche.toml") << "id = \"noche\"\nname = \"Noche\"\nversion = 1\n\n[params]\npreset = \"scope\"\n";
    }
    Config cfg;
    cfg.active_preset = "noche";
    auto& a = make(true, cfg);
    ASSERT_EQ(a.presets->current().preset.id, "noche");
    const VisualCfg before = a.presets->current().preset.params;
    a.config.live_params.glow += 0.5f;
    frame();
    frame(2s);
    EXPECT_EQ(a.presets->current().preset.params, before);
    EXPECT_FALSE(a.presets->dirty_since.has_value());
}

TEST_F(TickTest, ActivePresetFollowsTheSettings) {
    auto& a = make(true);
    // An id that exists: it becomes current, the live parameters stay.
    a.config.live_params.glow = 0.123f;
    a.config.active_preset = "builtin-scope";
    // The edit belongs to the current preset and is written back first.
    frame();
    EXPECT_EQ(a.presets->current().preset.id, "builtin-scope");
    EXPECT_EQ(a.config.live_params.glow, 0.123f);

    // An id that vanished: the current entry is loaded again.
    a.config.active_preset = "gone";
    frame();
    EXPECT_EQ(a.config.active_preset, "builtin-scope");
    EXPECT_EQ(a.config.live_params.preset, VisualMode::Scope);
}

TEST_F(TickTest, SceneClockRunsAtTheClampedTimeScale) {
    struct Case {
        float time_scale;
        std::chrono::nanoseconds step;
        double advance;
    };
    const Case cases[] = {
        {1.0f, 16ms, 0.016},
        {0.5f, 2s, 0.05},     // dt clamped to 0.1
        {10.0f, 20ms, 0.08},  // scale clamped to 4
        {-1.0f, 20ms, 0.0},
        {2.0f, 0ms, 0.002},  // dt at least 1 ms
    };
    auto& a = make(true);
    for (const Case& c : cases) {
        a.config.live_params.time_scale = c.time_scale;
        const double before = a.scene_time;
        frame(c.step);
        EXPECT_NEAR(a.scene_time - before, c.advance, 1e-6) << "time_scale " << c.time_scale;
    }

    // After ten days of running a frame still moves the clock.
    a.scene_time = 10.0 * 86400.0;
    a.config.live_params.time_scale = 1.0f;
    frame(16ms);
    EXPECT_NEAR(a.scene_time - 864000.0, 0.016, 1e-6);
}

TEST_F(TickTest, FrameRateActivityAndRepaint) {
    auto& a = make(true);
    const Instant start = a.window_flags.last_interaction;
    for (int i = 0; i < 25; ++i) frame(20ms);
    EXPECT_NEAR(a.fps, 50.0f, 0.01f);
    EXPECT_EQ(a.window_flags.last_interaction, start);  // no pointer activity yet
    ASSERT_EQ(io.repaints.size(), 25u);
    EXPECT_EQ(io.repaints.back(), 16ms);

    io.moved = true;
    frame();
    EXPECT_EQ(a.window_flags.last_interaction, clock.now());
    frame();
    io.clicked = true;
    frame();
    EXPECT_EQ(a.window_flags.last_interaction, clock.now());
    io.keys.insert(runner::Key::Other);
    frame();
    EXPECT_LT(a.window_flags.last_interaction, clock.now());
}

TEST_F(TickTest, ShutdownJoinsTheCaptureBeforeTheHotkeyServiceGoes) {
    std::atomic<int> hotkeys_gone_at_stop{-1};
    AppServices s = services();
    auto state = keys;
    s.spawn_capture = [state, &hotkeys_gone_at_stop](const AudioCfg& cfg) {
        return spawn_capture_thread(cfg, [state, &hotkeys_gone_at_stop](AudioCfg, std::shared_ptr<AudioShared>,
                                                                         std::shared_ptr<StopFlag> stop) {
            while (!pause_unless_stopped(*stop, std::chrono::milliseconds(5))) {
            }
            hotkeys_gone_at_stop = state->destroyed ? 1 : 0;
        });
    };
    app = std::make_unique<app::App>(runner::CreationContext{}, false, false, Config{}, s);
    frame();
    app.reset();
    EXPECT_EQ(hotkeys_gone_at_stop, 0);
    EXPECT_TRUE(keys->destroyed);
}

}  // namespace
}  // namespace zintu::apptest
