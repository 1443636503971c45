#include "app/app.hpp"
#include "app/scene_callback.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <imgui.h>

#include "audio/capture/capture_thread.hpp"
#include "audio/synthetic.hpp"
#include "config/env.hpp"
#include "config/store.hpp"
#include "util/log.hpp"

namespace zintu::app {

using namespace std::chrono_literals;

AppServices system_services() {
    AppServices s;
    s.clock = &SystemClock::instance();
    s.spawn_capture = capture_spawner(&capture::capture_thread);
    s.hotkey_service = [] { return platform::create_hotkey_service(); };
    s.window_state = [](const Clock& clock) { return make_x11_window_state(clock); };
    return s;
}

namespace {

// Sub-second part of the wall clock in nanoseconds plus one; a fixed seed before 1970.
std::uint32_t shuffle_seed(WallTime wall) {
    const auto since = wall.time_since_epoch();
    if (since < decltype(since)::zero()) return 0x12345679;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() % 1'000'000'000;
    return static_cast<std::uint32_t>(ns) + 1;
}

// The frame time in seconds as the analysis takes it: [0.001, 0.1].
float clamped_dt(Instant from, Instant to) {
    const float dt = static_cast<float>(seconds_between(from, to));
    return std::min(std::max(dt, 0.001f), 0.1f);
}

}  // namespace

App::App(const runner::CreationContext& creation, bool synthetic, bool debug, Config cfg, AppServices services)
    : synthetic_audio(synthetic),
      config(std::move(cfg)),
      analyzer(*services.clock),
      clock_(services.clock),
      spawn_capture_(std::move(services.spawn_capture)) {
    auto log = log::get("zintu::app");
    window_flags.debug_overlay = debug;

    config.apply_env_overrides();

    const std::filesystem::path presets_dir =
        services.presets_dir.empty() ? config_dir() / "presets" : services.presets_dir;
    PresetStoreSettings store_settings{config.active_preset, config.live_params, config.visual, 1.0f, 0.8f, 0.5f, std::nullopt};
    store_settings.gain = config.audio.gain;
    store_settings.spectrum_smoothing = config.audio.spectrum_smoothing;
    store_settings.beat_sensitivity = config.audio.beat_sensitivity;
    store_settings.preset_override = env_override("PRESET");
    presets.emplace(PresetStore::load(presets_dir, std::move(store_settings), *clock_));

    if (auto saved = config.save(); !saved) log->warn("No se pudo guardar la config: {:#}", saved.error());

    log->info("Objetivo de ventana: '{}' · proceso de audio: '{}' · modo: {}", config.window.target_process,
              config.audio.process, window_mode_label(config.mode));

    if (creation.native_handle && creation.native_handle->x11_window != 0)
        window_handle = creation.native_handle->x11_window;

    AudioStart start = start_audio(synthetic_audio, config.audio, spawn_capture_);
    capture = std::move(start.capture);
    capture_source = std::move(start.running_source);

    window_flags.click_through = config.mode == WindowMode::Overlay && config.window.overlay_click_through;

    if (services.ui_layer) ui_layer_ = services.ui_layer();
    if (ui_layer_ && creation.imgui) {
        ImGuiContext* previous = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(creation.imgui);
        ui_layer_->setup_look();
        ImGui::SetCurrentContext(previous);
    }

    install_wave_renderer(creation.render_state);
    scene_callback_ = std::make_shared<SceneCallback>();

    // The window logic starts its search, geometry and mode-change timers in the past itself.
    window_state = services.window_state ? services.window_state(*clock_)
                                         : std::make_unique<WindowState>(*clock_, nullptr, nullptr);
    const Instant now = clock_->now();
    last_frame = now;
    fps_window_start = now;
    window_flags.last_interaction = now;

    auto registered = services.hotkey_service ? platform::register_hotkeys(config.hotkeys, services.hotkey_service)
                                              : platform::register_hotkeys(config.hotkeys);
    hotkey_manager = std::move(registered.manager);
    hotkeys = std::move(registered.hotkeys);

    shuffle_rng = shuffle_seed(clock_->wall_now());
}

App::~App() {
    // The capture thread is stopped and joined before the hotkey service goes.
    capture.reset();
}

void App::logic(runner::Context& ctx, runner::Frame& frame) {
    RunnerFrameIo io(ctx, frame);
    tick(io);
}

void App::ui(runner::Context& ctx, runner::Frame& frame) {
    if (!ImGui::GetCurrentContext()) return;
    if (ui_layer_) {
        ui_layer_->pass(*this, ctx, frame);
        return;
    }
    const runner::Rect rect = ctx.screen_rect;
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    list->AddRectFilled(rect.min, rect.max, IM_COL32(0, 0, 0, 255));
    runner::add_paint_callback(list, rect, scene_callback_);
}

void App::tick(FrameIo& io) {
    // 1. Frame time.
    const Instant now = clock_->now();
    const float dt = clamped_dt(last_frame, now);
    last_frame = now;

    // 2. User activity: pointer movement or a completed click.
    if (io.pointer_moved() || io.click_completed()) window_flags.last_interaction = now;

    // 3. F11 (focused window only).
    if (io.key_pressed(runner::Key::F11))
        set_window_mode(config.mode == WindowMode::Fullscreen ? WindowMode::Windowed : WindowMode::Fullscreen);

    // 4. System-wide hotkeys.
    poll_hotkeys(io);

    // 5. Active-preset sync (undo can change the active id).
    sync_active_preset();

    // 6. and 7. Write-back of live edits and the delayed preset save.
    store_live_params();
    presets->flush_if_due();

    // 8. to 10. Audio hand-over.
    if (synthetic_audio) {
        fill_synthetic_audio(synth_time, synth_seed, analyzer, audio_status, dt);
    } else if (capture) {
        sync_capture_source(capture, capture_source, config.audio, audio_status, spawn_capture_);
        AudioCapture::Drained drained = capture->drain(analyzer, dt, now);
        audio_status = std::move(drained.status);
        sessions = std::move(drained.sessions);
    }

    // 11. Escape.
    bool esc_pressed = false;
    if (config.mode == WindowMode::Fullscreen) {
        const bool down = io.escape_down_global();
        // A tap shorter than a frame never shows in the key state; the focused window's key
        // event still tells of it. Either counts once, until the key is seen released.
        esc_pressed = !esc_down && (down || io.key_pressed(runner::Key::Escape));
        esc_down = down;
    } else {
        esc_down = false;
        esc_pressed = io.key_pressed(runner::Key::Escape);
    }
    if (esc_pressed) escape_pressed();

    // 12. Surface size in physical pixels.
    const runner::Rect screen = io.screen_rect();
    const float ppp = io.pixels_per_point();
    const float width = screen.width() * ppp;
    const float height = screen.height() * ppp;

    // 13. Analysis.
    features = analyzer.analyze(dt, AnalysisSettings::from(config.live_params));

    // 14. Scene clock.
    const float scale = config.live_params.time_scale;
    const float rate = std::isnan(scale) ? 0.0f : std::clamp(scale, 0.0f, 4.0f);
    scene_time += static_cast<double>(dt) * static_cast<double>(rate);

    // 15. Random mode.
    const float fade = update_shuffle(dt, features.beat);

    // 16. Scene update.
    if (runner::RenderState* state = io.render_state()) {
        auto resources = state->write_resources();
        if (auto* renderer = resources->get<render::WaveRenderer>())
            renderer->build_scene_frame(features, config.live_params, width, height, scene_time, ppp, fade);
    }

    // 17. Frame rate over windows of at least 0.5 s.
    ++fps_frames;
    const Instant counted_at = clock_->now();
    const float elapsed = static_cast<float>(seconds_between(fps_window_start, counted_at));
    if (elapsed >= 0.5f) {
        fps = static_cast<float>(fps_frames) / elapsed;
        fps_frames = 0;
        fps_window_start = counted_at;
    }

    // 18. Native window handle, then 19 onwards: the window state.
    if (!window_handle) {
        if (auto handle = io.native_handle(); handle && handle->x11_window != 0) {
            window_handle = handle->x11_window;
            log::get("zintu::app")->info("HWND de la ventana: {:#x}", *window_handle);
        }
    }
    // 19. to 29. Window mode and state, once the handle is known.
    if (window_handle) window_state->frame(io, config, window_flags, now);

    // 30. Next frame in 16 ms even without input.
    io.request_repaint_after(16ms);
}

void App::escape_pressed() {
    if (window_flags.menu_open && card_open) {
        card_open = false;
    } else if (window_flags.menu_open) {
        handle_action(UiAction::plain(UiAction::Tag::CloseMenu), nullptr);
    } else if (config.mode == WindowMode::Fullscreen) {
        set_window_mode(WindowMode::Windowed);
    }
}

void App::set_window_mode(WindowMode mode) {
    if (window_state->set_window_mode(mode, config, window_flags)) persist();
}


}  // namespace zintu::app
