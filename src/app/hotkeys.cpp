/*
 * Turns global hotkey presses into changes of the App. poll_hotkeys drains the pending presses
 * through the table into actions, then runs each one in order through run_hotkey_action. That
 * function flips window flags, switches the window mode, or saves and closes.
 */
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

bool App::can_show_again() const {
    // Without a manager no hotkey can fire, so an entry in the table does not count.
    if (!hotkey_manager) return false;
    for (const auto& [id, action] : hotkeys)
        if (action == HotkeyAction::ToggleVisible || action == HotkeyAction::ToggleMenu) return true;
    return false;
}

void App::run_hotkey_action(HotkeyAction action, FrameIo& io) {
    auto log = log::get("zintu::app");
    switch (action) {
        case HotkeyAction::ToggleVisible:
            window_flags.visible = !window_flags.visible;
            window_flags.window_dirty = true;
            log->info("Ventana {}", window_flags.visible ? "visible" : "oculta");
            break;
        case HotkeyAction::CycleMode:
            // Only Windowed leads to Fullscreen; every other mode, Overlay included, goes back to
            // Windowed.
            set_window_mode(config.mode == WindowMode::Windowed ? WindowMode::Fullscreen : WindowMode::Windowed);
            break;
        case HotkeyAction::ToggleClickThrough:
            // Click-through changes only in overlay mode, and the setting is saved at once.
            if (config.mode != WindowMode::Overlay) break;
            window_flags.click_through = !window_flags.click_through;
            config.window.overlay_click_through = window_flags.click_through;
            log->info("Click-through {}", window_flags.click_through ? "activado" : "desactivado");
            save_settings();
            break;
        case HotkeyAction::ToggleDebug:
            window_flags.debug_overlay = !window_flags.debug_overlay;
            break;
        case HotkeyAction::ToggleMenu:
            window_flags.menu_open = !window_flags.menu_open;
            window_flags.window_dirty = true;
            // Either way the window is made visible, even when the press closes the menu.
            window_flags.visible = true;
            window_flags.last_interaction = clock_->now();
            // Shown again through `visible` on the next frame, raised once it is on screen.
            if (window_flags.menu_open) window_state->request_foreground();
            break;
        case HotkeyAction::Quit:
            persist();
            io.send_viewport_command(runner::cmd::Close{});
            break;
    }
}

}  // namespace zintu::app
