// Panel commands handled by the application, the scene hand-over and the remembered window.
#include <chrono>
#include <variant>

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "gpu/recording/recording.hpp"
#include "render/wave_renderer.hpp"

namespace zintu::apptest {
namespace {

using namespace std::chrono_literals;
using app::DockTab;
using app::UiAction;
using Tag = UiAction::Tag;

using ActionTest = AppFixture;

// Empty when no status message is set.
std::string status_of(const app::App& a) { return a.status_message ? a.status_message->first : std::string(); }

TEST_F(ActionTest, PresetCommandsSelectAndReport) {
    auto& a = make(true);
    a.handle_action(UiAction::new_preset(VisualMode::Hurricane), &io);
    EXPECT_EQ(a.presets->current().preset.name, "Mi huracán");
    EXPECT_EQ(a.config.active_preset, a.presets->current().preset.id);
    EXPECT_EQ(a.config.live_params.preset, VisualMode::Hurricane);
    EXPECT_EQ(a.dock_tab, DockTab::MyPresets);
    EXPECT_EQ(status_of(a), "Preset creado: ponle nombre en «Mis presets»");
    // Kept so the preset can be selected and deleted later.
    const std::string mine = a.config.active_preset;

    // Duplicating a built-in creates and selects a copy whose name gets " (copia)".
    a.handle_action(UiAction::with_id(Tag::DuplicatePreset, "builtin-wavy_form3"), &io);
    EXPECT_EQ(a.presets->current().preset.name, "Onda (copia)");
    EXPECT_EQ(status_of(a), "Copia creada: ya puedes editarla");
    const std::string copy = a.config.active_preset;

    // Deleting the active user preset falls back to the built-in preset of its mode.
    a.handle_action(UiAction::with_id(Tag::SelectPreset, mine), &io);
    a.config.live_params.glow += 0.5f;  // dropped with the preset
    a.handle_action(UiAction::with_id(Tag::DeletePreset, mine), &io);
    EXPECT_EQ(status_of(a), "«Mi huracán» borrado");
    EXPECT_EQ(a.config.active_preset, "builtin-hurricane");
    EXPECT_EQ(a.config.live_params, a.presets->current().preset.params);
    // The deleted id is no longer found.
    EXPECT_FALSE(a.presets->index_of(mine));

    // A built-in preset and an unknown id both fail with the same message.
    a.handle_action(UiAction::with_id(Tag::DeletePreset, "builtin-scope"), &io);
    EXPECT_EQ(status_of(a), "No se pudo borrar el preset");
    a.handle_action(UiAction::with_id(Tag::DeletePreset, "nope"), &io);
    EXPECT_EQ(status_of(a), "No se pudo borrar el preset");

    // Selecting an unknown id keeps everything but still restarts the random interval.
    a.shuffle = app::ShuffleState::WaitingForBeat;
    a.shuffle_elapsed = 12.0f;
    a.handle_action(UiAction::with_id(Tag::SelectPreset, "nope"), &io);
    EXPECT_EQ(a.config.active_preset, "builtin-hurricane");
    EXPECT_EQ(a.shuffle, app::ShuffleState::Idle);
    EXPECT_EQ(a.shuffle_elapsed, 0.0f);

    a.handle_action(UiAction::with_id(Tag::SelectPreset, copy), &io);
    EXPECT_EQ(a.config.active_preset, copy);
    // Reloading the gallery keeps the selection.
    a.handle_action(UiAction::plain(Tag::ReloadGallery), &io);
    EXPECT_EQ(status_of(a), "Galería actualizada");
    EXPECT_EQ(a.config.active_preset, copy);
}

TEST_F(ActionTest, ImportReportsCountsAndSelectsTheLastPreset) {
    auto& a = make(true);
    const auto good = dir / "mi-onda.zintu.toml";
    // The id "mi-onda" comes from this file name without ".zintu.toml".
    std::ofstream(good) << "name = \"Mi onda\"\nversion = 1\n\n[params]\npreset = \"wave_ring\"\n";
    const auto broken = dir / "roto.zintu.toml";
    // An unterminated array, so this file counts as invalid.
    std::ofstream(broken) << "name = [\n";
    const std::vector<std::filesystem::path> paths{good, broken};
    a.import_preset_files(paths);
    EXPECT_EQ(status_of(a), "Importación: 1 nuevo(s) · 1 inválido(s)");
    EXPECT_EQ(a.config.active_preset, "mi-onda");
    EXPECT_EQ(a.dock_tab, DockTab::Marketplace);

    a.status_message.reset();
    // An empty list sets no status at all.
    a.import_preset_files({});
    EXPECT_FALSE(a.status_message);
}

TEST_F(ActionTest, WindowAndMenuCommands) {
    auto& a = make(true);
    a.window_flags.menu_open = a.card_open = true;
    // Removed so each step shows whether it writes the file.
    std::filesystem::remove(config_file());
    a.handle_action(UiAction::plain(Tag::Hide), &io);
    EXPECT_FALSE(a.window_flags.visible);
    EXPECT_FALSE(a.window_flags.menu_open);
    EXPECT_FALSE(std::filesystem::exists(config_file())) << "hiding saves nothing";

    // A null context: the settings are saved, but no close command can be sent.
    a.handle_action(UiAction::plain(Tag::Quit), nullptr);
    EXPECT_TRUE(std::filesystem::exists(config_file()));
    EXPECT_TRUE(io.commands.empty()) << "without a context only the save happens";
    a.handle_action(UiAction::plain(Tag::Quit), &io);
    ASSERT_EQ(io.commands.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<runner::cmd::Close>(io.commands[0]));

    a.handle_action(UiAction::set_window_mode(WindowMode::Docked), &io);
    EXPECT_EQ(a.config.mode, WindowMode::Docked);
    // After the change no applied mode is recorded yet.
    EXPECT_FALSE(window_fields().applied_mode);

    window_fields().applied_topmost = app::Tri::Yes;
    a.handle_action(UiAction::plain(Tag::AlwaysOnTopChanged), &io);
    // Unset means the level is sent to the window again.
    EXPECT_EQ(window_fields().applied_topmost, app::Tri::Unset);
}

TEST_F(ActionTest, ResettingATabTouchesOnlyItsSettings) {
    auto& a = make(true);
    const VisualCfg defaults = VisualCfg::mode_defaults(a.config.live_params.preset);
    a.config.live_params.exposure = 3.0f;
    a.config.window.always_on_top = true;
    a.config.window.dock_width = 600.0f;
    a.config.audio.process = "vlc";
    a.config.audio.mode = AudioMode::Device;
    a.config.shuffle.enabled = true;
    a.config.shuffle.interval_secs = 5.0f;

    // The presets tab has no settings of its own, so exposure stays at 3.
    a.handle_action(UiAction::reset_tab(DockTab::MyPresets), &io);
    EXPECT_EQ(a.config.live_params.exposure, 3.0f);
    // Primed so the window reset visibly changes both.
    window_fields().applied_topmost = app::Tri::Yes;
    a.window_flags.window_dirty = false;
    a.handle_action(UiAction::reset_tab(DockTab::Window), &io);
    EXPECT_FALSE(a.config.window.always_on_top);
    EXPECT_EQ(window_fields().applied_topmost, app::Tri::Unset) << "the window level is sent again";
    EXPECT_TRUE(a.window_flags.window_dirty);
    // The dock width is not among the settings this reset touches.
    EXPECT_EQ(a.config.window.dock_width, 600.0f);
    a.handle_action(UiAction::reset_tab(DockTab::Audio), &io);
    EXPECT_EQ(a.config.audio.process, "Spotify.exe");
    EXPECT_EQ(a.config.audio.mode, AudioMode::Auto);
    a.handle_action(UiAction::reset_tab(DockTab::Shuffle), &io);
    // Enabled stays true; only the interval returns to 45 s.
    EXPECT_TRUE(a.config.shuffle.enabled);
    EXPECT_EQ(a.config.shuffle.interval_secs, 45.0f);
    a.handle_action(UiAction::reset_tab(DockTab::Light), &io);
    EXPECT_EQ(a.config.live_params.exposure, defaults.exposure);
}

TEST_F(ActionTest, TheSceneIsBuiltEveryFrameWithTheSurfaceSize) {
    gpu::recording::Recorder rec;
    runner::RenderState state(rec.context(), gpu::TextureFormat::Rgba8Unorm);
    runner::CreationContext creation;
    creation.render_state = &state;
    // A render state in the creation context lets the App put its renderer among the resources.
    app = std::make_unique<app::App>(creation, true, false, Config{}, services());
    auto* renderer = state.write_resources()->get<render::WaveRenderer>();
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->scene.vertex_count, 0u);
    io.state = &state;
    io.ppp = 2.0f;
    frame();
    EXPECT_GT(renderer->scene.vertex_count, 0u);
    EXPECT_EQ(renderer->scene.last_mode, VisualMode::WavyForm3);

    // Without a render state the frame still runs.
    io.state = nullptr;
    frame();
    // One repaint request per frame, including the frame without a state.
    EXPECT_EQ(io.repaints.size(), 2u);
}

// A window whose size and place a test chooses.
class FakeWindow final : public runner::NativeWindow {
public:
    // Physical pixels; at a scale of 2 these are 320 x 200 at (50, 30).
    runner::PixelSize size{640, 400};
    runner::PixelPos pos{100, 60};
    bool minimized = false;
    void set_cursor_visible(bool) override {}
    bool is_minimized() const override { return minimized; }
    bool is_visible() const override { return true; }
    runner::PixelSize client_size() const override { return size; }
    runner::PixelPos outer_position() const override { return pos; }
};

TEST_F(ActionTest, TheNormalWindowIsRememberedInLogicalPixels) {
    FakeWindow window;
    // A 4K monitor at twice the scale, so the stored 1100 x 650 points fit on it.
    desk.monitors = {{{0, 0, 3840, 2160}, {0, 0, 3840, 2160}}};
    auto& a = make(true);
    fakes::FakeFrame wf;
    wf.window = &window;
    wf.handle = runner::NativeHandle{nullptr, 7};
    wf.ppp = 2.0f;
    // Advances the clock, then runs one frame on the fake window.
    const auto step = [&](std::chrono::nanoseconds d) {
        clock.advance(d);
        a.tick(wf);
    };
    step(16ms);  // applies the mode; the geometry waits 350 ms
    EXPECT_EQ(a.config.window.windowed_width, 1100.0f);
    step(400ms);
    // 640 x 400 pixels at ppp 2 give 320 x 200 points, and (100, 60) gives (50, 30).
    EXPECT_EQ(a.config.window.windowed_width, 320.0f);
    EXPECT_EQ(a.config.window.windowed_height, 200.0f);
    EXPECT_EQ(a.config.window.windowed_x, 50.0f);
    EXPECT_EQ(a.config.window.windowed_y, 30.0f);

    // Too small to remember: only the place.
    window.size = {300, 200};
    // 300 x 200 pixels is 150 x 100 points, too small to store; x = -3840 / 2 = -1920 is still
    // recorded.
    window.pos = {-3840, 0};
    step(300ms);
    EXPECT_EQ(a.config.window.windowed_width, 320.0f);
    EXPECT_EQ(a.config.window.windowed_x, -1920.0f);

    // Minimised or in fullscreen: nothing.
    window.minimized = true;
    window.pos = {0, 0};
    // A minimised window records nothing, so x stays at -1920.
    step(300ms);
    EXPECT_EQ(a.config.window.windowed_x, -1920.0f);
}

}  // namespace
}  // namespace zintu::apptest
