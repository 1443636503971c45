#include <utility>

#include "app/app.hpp"
#include "util/log.hpp"

namespace zintu::app {

using platform::HotkeyAction;

void App::poll_hotkeys(FrameIo& io) {
    if (!hotkey_manager) return;
    // Every pending event is read before any action runs.
    const std::vector<HotkeyAction> actions = platform::drain_hotkey_actions(hotkey_manager.get(), hotkeys);
    for (HotkeyAction a : actions) run_hotkey_action(a, io);
}

void App::run_hotkey_action(HotkeyAction action, FrameIo& io) {
    auto log = log::get("zintu::app");
    switch (action) {
        case HotkeyAction::ToggleVisible:
            visible = !visible;
            window_dirty = true;
            log->info("Ventana {}", visible ? "visible" : "oculta");
            break;
        case HotkeyAction::CycleMode:
            set_window_mode(config.mode == WindowMode::Windowed ? WindowMode::Fullscreen : WindowMode::Windowed);
            break;
        case HotkeyAction::ToggleClickThrough:
            if (config.mode != WindowMode::Overlay) break;
            click_through = !click_through;
            config.window.overlay_click_through = click_through;
            log->info("Click-through {}", click_through ? "activado" : "desactivado");
            if (auto saved = config.save(); !saved) log->warn("No se pudo guardar la config: {:#}", saved.error());
            break;
        case HotkeyAction::ToggleDebug:
            debug_overlay = !debug_overlay;
            break;
        case HotkeyAction::ToggleMenu:
            menu_open = !menu_open;
            window_dirty = true;
            visible = true;
            last_interaction = clock_->now();
            // Shown again through `visible` on the next frame, raised once it is on screen.
            if (menu_open) window_state->request_foreground();
            break;
        case HotkeyAction::Quit:
            persist();
            io.send_viewport_command(runner::cmd::Close{});
            break;
    }
}

}  // namespace zintu::app
