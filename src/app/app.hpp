#pragma once
// The application object: owns the settings, the preset library, the capture and its
// analysis, the hotkeys and the window-state flags, and steps them once per frame.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/audio_input.hpp"
#include "app/frame_io.hpp"
#include "app/random_mode.hpp"
#include "app/ui_action.hpp"
#include "app/save_notices.hpp"
#include "app/ui_layer.hpp"
#include "app/undo.hpp"
#include "app/window_state.hpp"
#include "audio/analysis.hpp"
#include "audio/audio_capture.hpp"
#include "audio/audio_shared.hpp"
#include "config/config.hpp"
#include "platform/hotkey_actions.hpp"
#include "platform/shell.hpp"
#include "preset/preset_store.hpp"
#include "runner/runner.hpp"
#include "util/clock.hpp"

namespace zintu::app {

// What the application gets from outside; tests hand in fakes.
struct AppServices {
    const Clock* clock = &SystemClock::instance();
    // Starts a capture thread for a source; unused with synthetic audio.
    CaptureSpawner spawn_capture;
    platform::HotkeyServiceFactory hotkey_service;
    // Folder of the preset library; empty: "presets" in the settings folder.
    std::filesystem::path presets_dir;
    // The window modes and the followed window; none gives a window state that never finds
    // a window (modes are still chosen and saved).
    std::function<std::unique_ptr<WindowState>(const Clock&)> window_state;
    // The control panel; none draws only the background and the scene.
    std::function<std::unique_ptr<UiLayer>()> ui_layer;
    // File dialogs and the file manager; none: dialogs count as cancelled.
    std::shared_ptr<platform::Shell> shell;
};

// The real services: the system clock, the PulseAudio capture thread, X11 hotkeys, the
// desktop's dialogs.
AppServices system_services();

class App final : public runner::Application {
public:
    // Builds the application from the loaded settings. Never fails; problems are logged.
    App(const runner::CreationContext& creation, bool synthetic_audio, bool debug, Config config,
        AppServices services = system_services());
    ~App() override;

    // Runner hooks.
    void logic(runner::Context& ctx, runner::Frame& frame) override;
    void ui(runner::Context& ctx, runner::Frame& frame) override;
    void on_exit() override { persist(); }
    // The display is gone: saves the settings and the current preset's unsaved edit as the
    // last hand-over left them (this may run amid a frame).
    void on_display_lost() override;
    std::array<float, 4> clear_color() const override { return {0.0f, 0.0f, 0.0f, 1.0f}; }

    // The per-frame logic.
    void tick(FrameIo& io);
    // Hotkey presses since the previous frame, in arrival order.
    void poll_hotkeys(FrameIo& io);
    // Runs one panel command; `io` is needed only to close the window on Quit.
    void handle_action(UiAction action, FrameIo* io);

    // Chooses the window mode: remembered at once, applied on the next frame.
    void set_window_mode(WindowMode mode);
    // The random mode's step; returns the scene's fade alpha.
    float update_shuffle(float dt, bool beat);
    // Starts the fade to the next scene now, whether the random mode is on or not; a fade
    // already going on is left alone.
    void next_scene();

    // Preset commands.
    void set_status(std::string text);
    // Saves the settings; a failure is logged and shown, until a save works again.
    void save_settings();
    void persist();
    // Copies what persist would save for on_display_lost; after the logic that may change it
    // and before the window-system calls of each frame.
    void hand_over();
    void store_live_params();
    void load_active_preset();
    void select_preset(std::string_view id, bool undo_step);
    void import_preset_files(std::span<const std::filesystem::path> paths);
    void export_preset(std::string_view id);
    // The import dialog, then the import of what was chosen.
    void import_presets_from_dialog();
    // Shows the folder of the installed presets in the file manager.
    void open_gallery_folder();
    void create_preset(VisualMode mode);
    void duplicate_preset(std::string_view id);
    void delete_preset(std::string_view id);
    void reload_gallery();
    void reset_tab(DockTab tab);
    // Undo: the pending or newest step is written back and its preset made current at once.
    void restore_undo();
    // Makes the preset named by `config.active_preset` current (undo can change that id);
    // an id no entry has gives way to the current entry's.
    void sync_active_preset();

    // Window.
    std::optional<std::uint64_t> window_handle;

    // Audio: the synthetic signal or the capture, with its source, status and sessions.
    AudioInput audio;

    // Settings and presets (declared before the analyser so it outlives nothing it needs).
    Config config;
    std::optional<PresetStore> presets;
    UndoHistory undo;

    AudioAnalyzer analyzer;
    AudioFeatures features = AudioFeatures::initial();

    // Hotkeys.
    // Whether a registered hotkey (show/hide or the menu) can bring a hidden window back.
    bool can_show_again() const;
    std::unique_ptr<platform::HotkeyService> hotkey_manager;
    platform::HotkeyTable hotkeys;

    // Panel.
    std::optional<std::pair<std::string, Instant>> status_message;
    // `menu_open` and `debug_overlay` are in `window_flags`: the window logic reads them.
    bool card_open = false;
    DockTab dock_tab = DockTab::Engine;

    // Random mode.
    ShuffleState shuffle = ShuffleState::Idle;
    float shuffle_timer = 0.0f;  // seconds waited or faded in the current state
    float shuffle_elapsed = 0.0f;
    std::uint32_t shuffle_rng = 0x12345679;

    // Time stamps. The window logic keeps its own (search, geometry check, mode change);
    // `last_interaction` is in `window_flags`.
    Instant last_frame;
    Instant fps_window_start;

    // Counters. The scene clock is kept in double: a float one stalls after days.
    double scene_time = 0.0;
    float fps = 0.0f;
    std::uint32_t fps_frames = 0;

    // Flags shared with the window logic, which reads and writes them through this one copy;
    // what was applied to the window, the followed window and their timers live in
    // `window_state`.
    WindowFlags window_flags;
    bool esc_down = false;

    const Clock& clock() const { return *clock_; }
    const std::shared_ptr<runner::PaintCallback>& scene_callback() const { return scene_callback_; }

    // Modes, window state and the followed window; never null.
    std::unique_ptr<WindowState> window_state;

private:
    // The steps of one frame, in the order tick() runs them.
    float advance_frame_time(Instant now);
    void note_user_activity(const FrameIo& io, Instant now);
    void toggle_fullscreen_on_f11(const FrameIo& io);
    void keep_live_edits();
    void handle_escape(const FrameIo& io);
    void advance_scene_clock(float dt);
    void update_scene(FrameIo& io, float fade);
    void count_frame();
    void update_window(FrameIo& io, Instant now);

    void run_hotkey_action(platform::HotkeyAction action, FrameIo& io);
    // The outcome of a save of settings or of a preset edit (none: written; else the status text).
    void note_save(SaveKind kind, const std::optional<std::string>& failure);
    SaveNotices save_notices_;
    void escape_pressed();

    // What on_display_lost saves.
    struct HandedOver {
        Config config;
        // The current entry with its unsaved edit; where it goes is worked out on the loss.
        std::optional<PresetEntry> preset;
    };
    std::mutex handed_over_mutex_;
    HandedOver handed_over_;

    const Clock* clock_;
    std::shared_ptr<runner::PaintCallback> scene_callback_;
    std::unique_ptr<UiLayer> ui_layer_;
    std::shared_ptr<platform::Shell> shell_;
};

}  // namespace zintu::app
