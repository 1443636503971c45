// The undo history: snapshots, steps, the per-pass coalescing and the restore through the
// application's commands.
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "app/undo.hpp"
#include "app_fixture.hpp"
#include "preset/preset_file.hpp"

namespace zintu::apptest {
namespace {

using app::coalesce;
using app::DockTab;
using app::UiAction;
using app::UndoHistory;
using app::UndoSnapshot;
using Tag = UiAction::Tag;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One panel pass: the controls' edit, then the coalescing.
void pass(UndoHistory& h, Config& cfg, void (*edit)(Config&), bool button_down,
          std::vector<UiAction> actions = {}) {
    const UndoSnapshot before = UndoSnapshot::capture(cfg);
    if (edit) edit(cfg);
    coalesce(h, before, cfg, actions, button_down);
}

TEST(UndoHistoryTest, ADragOverManyFramesIsOneStepHoldingTheValueFromBeforeIt) {
    UndoHistory h;
    Config cfg;
    cfg.live_params.glow = 1.0f;
    auto drag = [](Config& c) { c.live_params.glow += 0.1f; };
    pass(h, cfg, drag, true);
    EXPECT_TRUE(h.can_undo()) << "a pending edit can be undone already";
    EXPECT_TRUE(h.steps.empty());
    for (int i = 0; i < 30; ++i) pass(h, cfg, drag, true);
    pass(h, cfg, nullptr, true);  // held still
    EXPECT_TRUE(h.steps.empty());
    pass(h, cfg, nullptr, false);  // released
    ASSERT_EQ(h.steps.size(), 1u);
    EXPECT_FALSE(h.pending);
    EXPECT_EQ(h.steps.back().visual.glow, 1.0f);

    // A click (toggle) or a keyboard edit with no button held is a step in the same pass.
    pass(h, cfg, [](Config& c) { c.window.follow_spotify = true; }, false);
    pass(h, cfg, [](Config& c) { c.audio.process = "vlc"; }, false);
    ASSERT_EQ(h.steps.size(), 3u);
    EXPECT_FALSE(h.steps[1].follow_spotify);
    EXPECT_TRUE(h.steps[2].follow_spotify);
    EXPECT_EQ(h.steps[2].audio.process, "Spotify.exe");

    // A pass that holds an Undo neither records nor pushes.
    pass(h, cfg, [](Config& c) { c.live_params.glow = 9.0f; }, false, {UiAction::plain(Tag::Undo)});
    EXPECT_EQ(h.steps.size(), 3u);
    EXPECT_FALSE(h.pending);
}

TEST(UndoHistoryTest, FiftyOneEditsKeepTheNewestFifty) {
    UndoHistory h;
    Config cfg;
    for (int i = 0; i < 51; ++i) {
        pass(h, cfg, [](Config& c) { c.shuffle.interval_secs += 1.0f; }, false);
    }
    ASSERT_EQ(h.steps.size(), 50u);
    EXPECT_EQ(h.steps.front().shuffle.interval_secs, 46.0f) << "the first edit (from 45) is gone";
    EXPECT_EQ(h.steps.back().shuffle.interval_secs, 95.0f);
}

TEST(UndoHistoryTest, EqualSnapshotsArePushedOnce) {
    UndoHistory h;
    Config cfg;
    h.push(UndoSnapshot::capture(cfg));
    h.push(UndoSnapshot::capture(cfg));
    EXPECT_EQ(h.steps.size(), 1u);
    // Settings outside the snapshot make no difference.
    cfg.mode = WindowMode::Docked;
    cfg.window.dock_width = 300.0f;
    cfg.window.hide_when_spotify_minimized = false;
    cfg.hotkeys.quit = "ctrl+q";
    h.push(UndoSnapshot::capture(cfg));
    EXPECT_EQ(h.steps.size(), 1u);
    cfg.shuffle.presets.push_back("builtin-scope");
    h.push(UndoSnapshot::capture(cfg));
    EXPECT_EQ(h.steps.size(), 2u);
    // Only the newest step is compared.
    h.push(UndoSnapshot::capture(Config{}));
    EXPECT_EQ(h.steps.size(), 3u);
}

TEST(UndoHistoryTest, NotANumberSettingsMakeNoSteps) {
    // As a hand-edited settings file can give them: every float of the snapshot is a NaN.
    Config cfg;
    cfg.window.overlay_opacity = kNaN;
    cfg.audio.gain = cfg.audio.spectrum_smoothing = cfg.audio.beat_sensitivity = kNaN;
    cfg.shuffle.interval_secs = cfg.shuffle.fade_secs = kNaN;
    cfg.live_params.glow = kNaN;
    cfg.live_params.exposure = kNaN;
    ASSERT_FALSE(cfg.audio == cfg.audio) << "the settings' own equality stays IEEE";
    EXPECT_EQ(UndoSnapshot::capture(cfg), UndoSnapshot::capture(cfg));

    UndoHistory h;
    for (int i = 0; i < 120; ++i) pass(h, cfg, nullptr, i % 2 == 0);
    EXPECT_FALSE(h.can_undo());
    h.push(UndoSnapshot::capture(cfg));
    h.push(UndoSnapshot::capture(cfg));
    EXPECT_EQ(h.steps.size(), 1u);

    // A NaN is still different from a number: the edit is a step holding the NaN.
    h.steps.clear();
    pass(h, cfg, [](Config& c) { c.window.overlay_opacity = 0.5f; }, false);
    ASSERT_EQ(h.steps.size(), 1u);
    EXPECT_TRUE(std::isnan(h.steps.back().overlay_opacity));
}

TEST(UndoHistoryTest, PendingIsTakenBeforeTheNewestStep) {
    UndoHistory h;
    Config cfg;
    pass(h, cfg, [](Config& c) { c.live_params.glow = 1.0f; }, false);
    pass(h, cfg, [](Config& c) { c.live_params.glow = 2.0f; }, true);  // still dragging
    ASSERT_TRUE(h.pending);
    auto first = h.take_newest();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->visual.glow, 1.0f);
    EXPECT_FALSE(h.pending);
    auto second = h.take_newest();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->visual.glow, Config{}.live_params.glow);
    EXPECT_FALSE(h.take_newest());
    EXPECT_FALSE(h.can_undo());
}

using UndoAppTest = AppFixture;

TEST_F(UndoAppTest, SelectingAndResettingRecordStepsThatUndoRestores) {
    auto& a = make(true);
    const std::string start = a.config.active_preset;
    const VisualCfg start_params = a.config.live_params;

    // An unknown id still leaves a step (it is pushed before the look-up); the equal one after
    // it is dropped.
    a.handle_action(UiAction::with_id(Tag::SelectPreset, "nope"), &io);
    a.handle_action(UiAction::with_id(Tag::SelectPreset, "nope"), &io);
    EXPECT_EQ(a.undo.steps.size(), 1u);

    a.handle_action(UiAction::with_id(Tag::SelectPreset, "builtin-scope"), &io);
    ASSERT_EQ(a.config.active_preset, "builtin-scope");
    EXPECT_EQ(a.undo.steps.size(), 1u) << "the state before the choice equals the newest step";

    a.config.window.always_on_top = true;
    a.config.live_params.exposure = 3.0f;
    a.handle_action(UiAction::reset_tab(DockTab::Light), &io);
    a.handle_action(UiAction::reset_tab(DockTab::Light), &io);
    ASSERT_EQ(a.undo.steps.size(), 3u) << "the second reset of a reset tab adds the reset state once";
    EXPECT_EQ(a.undo.steps[1].visual.exposure, 3.0f);

    window_fields().applied_topmost = app::Tri::Yes;
    a.window_flags.window_dirty = false;
    a.handle_action(UiAction::plain(Tag::Undo), &io);
    a.handle_action(UiAction::plain(Tag::Undo), &io);
    EXPECT_EQ(a.config.live_params.exposure, 3.0f);
    EXPECT_TRUE(a.config.window.always_on_top);
    EXPECT_TRUE(a.window_flags.window_dirty);
    EXPECT_EQ(window_fields().applied_topmost, app::Tri::Unset);

    a.handle_action(UiAction::plain(Tag::Undo), &io);
    EXPECT_EQ(a.config.active_preset, start);
    EXPECT_EQ(a.presets->current().preset.id, start) << "made current by the restore itself";
    EXPECT_EQ(a.config.live_params, start_params);
    EXPECT_FALSE(a.config.window.always_on_top);
    EXPECT_FALSE(a.undo.can_undo());
    a.handle_action(UiAction::plain(Tag::Undo), &io);  // nothing left: nothing happens
    EXPECT_EQ(a.config.active_preset, start);
}

TEST_F(UndoAppTest, AnUndoFollowedBySavingWritesNoPresetIntoAnother) {
    auto& a = make(true);
    a.handle_action(UiAction::new_preset(VisualMode::WaveRing), &io);
    const std::string ring = a.config.active_preset;
    a.config.live_params.exposure = 2.5f;
    frame();  // written back into the ring preset
    a.handle_action(UiAction::new_preset(VisualMode::Scope), &io);
    const std::string scope = a.config.active_preset;
    a.handle_action(UiAction::plain(Tag::Save), &io);
    const auto scope_file = a.presets->base / "user" / (scope + ".toml");
    const std::string scope_text = read_file(scope_file);
    ASSERT_FALSE(scope_text.empty());

    // Undo back to the ring preset, then save in the same list of actions (as a later action,
    // F11 or the exit hook would before the next frame).
    a.handle_action(UiAction::plain(Tag::Undo), &io);
    ASSERT_EQ(a.config.active_preset, ring);
    EXPECT_EQ(a.config.live_params.preset, VisualMode::WaveRing);
    a.handle_action(UiAction::plain(Tag::Save), &io);
    a.on_exit();
    EXPECT_EQ(read_file(scope_file), scope_text) << "the scope preset's file got the ring's parameters";
    const auto scope_entry = a.presets->index_of(scope);
    ASSERT_TRUE(scope_entry);
    EXPECT_EQ(a.presets->entries[*scope_entry].preset.params.preset, VisualMode::Scope);
    EXPECT_EQ(a.presets->current().preset.params.exposure, 2.5f);
    frame();
    EXPECT_EQ(a.config.active_preset, ring);
    EXPECT_EQ(a.config.live_params.exposure, 2.5f);
}

}  // namespace
}  // namespace zintu::apptest
