#include "app/app.hpp"
#include "app/scene_callback.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <imgui.h>

#include "audio/capture/capture_thread.hpp"
#include "config/env.hpp"
#include "config/store.hpp"
#include "preset/preset_file.hpp"
#include "util/fs.hpp"
#include "util/log.hpp"

namespace zintu::app {

using namespace std::chrono_literals;

AppServices system_services() {
    AppServices s;
    s.clock = &SystemClock::instance();
    s.spawn_capture = capture_spawner(&capture::capture_thread);
    s.hotkey_service = [] { return platform::create_hotkey_service(); };
    s.window_state = [](const Clock& clock) { return make_x11_window_state(clock); };
    s.shell = platform::create_desktop_shell();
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

// The temporary files of saves cut short (a crash, a full disk) in the settings folder and the
// preset folders. One younger than a minute may be another running copy's save under way.
void remove_leftover_temp_files(const std::filesystem::path& settings_dir, const std::filesystem::path& presets_dir) {
    const auto removed = [](const std::vector<std::filesystem::path>& paths) {
        for (const auto& p : paths)
            log::get("zintu::app")->info("Borrado el archivo temporal de un guardado interrumpido: {}", p.string());
    };
    removed(fs::remove_stale_temp_files(settings_dir, is_settings_file_name, 60s));
    for (PresetSource source : {PresetSource::Builtin, PresetSource::User, PresetSource::Market})
        removed(fs::remove_stale_temp_files(presets_dir / preset_source_folder(source), is_preset_file_name, 60s));
}

// The frame time in seconds as the analysis takes it: [0.001, 0.1].
float clamped_dt(Instant from, Instant to) {
    const float dt = static_cast<float>(seconds_between(from, to));
    return std::min(std::max(dt, 0.001f), 0.1f);
}

}  // namespace

App::App(const runner::CreationContext& creation, bool synthetic, bool debug, Config cfg, AppServices services)
    : audio(synthetic, std::move(services.spawn_capture)),
      config(std::move(cfg)),
      analyzer(*services.clock),
      clock_(services.clock),
      shell_(std::move(services.shell)) {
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
    remove_leftover_temp_files(config_dir(), presets_dir);
    presets.emplace(PresetStore::load(presets_dir, std::move(store_settings), *clock_));
    presets->on_edit_written = [this](const std::optional<std::string>& failure) {
        note_save(SaveKind::PresetEdit, failure);
    };

    save_settings();

    log->info("Objetivo de ventana: '{}' · proceso de audio: '{}' · modo: {}", config.window.target_process,
              config.audio.process, window_mode_label(config.mode));

    if (creation.native_handle && creation.native_handle->x11_window != 0)
        window_handle = creation.native_handle->x11_window;

    audio.start(config.audio);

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
    window_flags.way_back = hotkeys_give_way_back(hotkeys);

    shuffle_rng = shuffle_seed(clock_->wall_now());
    // A display lost before the first frame saves the settings as loaded, never a blank record.
    hand_over();
}

App::~App() {
    // The capture thread is stopped and joined before the hotkey service goes.
    audio.stop();
}

void App::logic(runner::Context& ctx, runner::Frame& frame) {
    RunnerFrameIo io(ctx, frame);
    tick(io);
}

void App::ui(runner::Context& ctx, runner::Frame& frame) {
    if (ImGui::GetCurrentContext()) {
        if (ui_layer_) {
            ui_layer_->pass(*this, ctx, frame);
        } else {
            const runner::Rect rect = ctx.screen_rect;
            ImDrawList* list = ImGui::GetBackgroundDrawList();
            list->AddRectFilled(rect.min, rect.max, IM_COL32(0, 0, 0, 255));
            runner::add_paint_callback(list, rect, scene_callback_);
        }
    }
    // The panel's changes, before the runner draws and talks to the window system.
    hand_over();
}

void App::tick(FrameIo& io) {
    const Instant now = clock_->now();
    const float dt = advance_frame_time(now);
    note_user_activity(io, now);
    toggle_fullscreen_on_f11(io);
    poll_hotkeys(io);
    sync_active_preset();
    keep_live_edits();
    audio.feed(analyzer, config.audio, dt, now);
    handle_escape(io);
    features = analyzer.analyze(dt, AnalysisSettings::from(config.live_params));
    advance_scene_clock(dt);
    const float fade = update_shuffle(dt, features.beat);
    update_scene(io, fade);
    count_frame();
    hand_over();
    update_window(io, now);
    // The next frame comes in 16 ms even without input.
    io.request_repaint_after(16ms);
}

// The frame time in seconds, clamped; `now` becomes the previous frame's time.
float App::advance_frame_time(Instant now) {
    const float dt = clamped_dt(last_frame, now);
    last_frame = now;
    return dt;
}

// Pointer movement or a completed click; keys and scrolling do not count.
void App::note_user_activity(const FrameIo& io, Instant now) {
    if (io.pointer_moved() || io.click_completed()) window_flags.last_interaction = now;
}

// F11 works only while the window has the focus.
void App::toggle_fullscreen_on_f11(const FrameIo& io) {
    if (io.key_pressed(runner::Key::F11))
        set_window_mode(config.mode == WindowMode::Fullscreen ? WindowMode::Windowed : WindowMode::Fullscreen);
}

// Live edits go back into the current preset, which is saved a while after the first one.
void App::keep_live_edits() {
    store_live_params();
    presets->flush_if_due();
}

void App::handle_escape(const FrameIo& io) {
    bool pressed = false;
    if (config.mode == WindowMode::Fullscreen) {
        const bool down = io.escape_down_global();
        // A tap shorter than a frame never shows in the key state; the focused window's key
        // event still tells of it. Either counts once, until the key is seen released.
        pressed = !esc_down && (down || io.key_pressed(runner::Key::Escape));
        esc_down = down;
    } else {
        esc_down = false;
        pressed = io.key_pressed(runner::Key::Escape);
    }
    if (pressed) escape_pressed();
}

void App::advance_scene_clock(float dt) {
    const float scale = config.live_params.time_scale;
    const float rate = std::isnan(scale) ? 0.0f : std::clamp(scale, 0.0f, 4.0f);
    scene_time += static_cast<double>(dt) * static_cast<double>(rate);
}

// The scene of this frame, at the surface size in physical pixels; nothing without a GPU.
void App::update_scene(FrameIo& io, float fade) {
    const runner::Rect screen = io.screen_rect();
    const float ppp = io.pixels_per_point();
    const float width = screen.width() * ppp;
    const float height = screen.height() * ppp;
    if (runner::RenderState* state = io.render_state()) {
        auto resources = state->write_resources();
        if (auto* renderer = resources->get<render::WaveRenderer>())
            renderer->build_scene_frame(features, config.live_params, width, height, scene_time, ppp, fade);
    }
}

// The frame rate over windows of at least 0.5 s.
void App::count_frame() {
    ++fps_frames;
    const Instant counted_at = clock_->now();
    const float elapsed = static_cast<float>(seconds_between(fps_window_start, counted_at));
    if (elapsed >= 0.5f) {
        fps = static_cast<float>(fps_frames) / elapsed;
        fps_frames = 0;
        fps_window_start = counted_at;
    }
}

// The window's mode and state, once the native window is known.
void App::update_window(FrameIo& io, Instant now) {
    if (!window_handle) {
        if (auto handle = io.native_handle(); handle && handle->x11_window != 0) {
            window_handle = handle->x11_window;
            log::get("zintu::app")->info("HWND de la ventana: {:#x}", *window_handle);
        }
    }
    if (window_handle) window_state->frame(io, config, window_flags, now);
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
