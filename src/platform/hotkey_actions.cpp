/*
 * Connects the settings to the hotkey service. register_hotkeys gets a service from the factory,
 * then parses and registers each of the six configured chords, keeping an (id, action) pair for
 * every chord that succeeded. drain_hotkey_actions later empties the service's queue and uses that
 * table to turn pressed events into actions, so the table from registration must be passed back
 * together with its manager.
 */
#include "platform/hotkey_actions.hpp"

#include <array>
#include <string>

#include "util/log.hpp"

namespace zintu::platform {

std::string_view hotkey_action_name(HotkeyAction a) {
    switch (a) {
        case HotkeyAction::ToggleVisible: return "ToggleVisible";
        case HotkeyAction::CycleMode: return "CycleMode";
        case HotkeyAction::ToggleClickThrough: return "ToggleClickThrough";
        case HotkeyAction::ToggleDebug: return "ToggleDebug";
        case HotkeyAction::ToggleMenu: return "ToggleMenu";
        case HotkeyAction::Quit: return "Quit";
    }
    // Reached only for a value outside the enumerators, such as one cast from a number.
    return "?";
}

RegisteredHotkeys register_hotkeys(const HotkeyCfg& cfg, const HotkeyServiceFactory& factory) {
    auto log = log::get("zintu::hotkeys");
    RegisteredHotkeys out;
    auto manager = factory();
    // Without a service the result has a null manager and an empty table. drain_hotkey_actions
    // then reads nothing.
    if (!manager) {
        log->error("No se pudieron registrar hotkeys globales: {}", manager.error());
        return out;
    }
    out.manager = std::move(*manager);
    // The array's order is the settings order that the table keeps.
    const std::array<std::pair<const std::string*, HotkeyAction>, 6> chords = {{
        {&cfg.toggle_visible, HotkeyAction::ToggleVisible},
        {&cfg.cycle_mode, HotkeyAction::CycleMode},
        {&cfg.toggle_click_through, HotkeyAction::ToggleClickThrough},
        {&cfg.toggle_debug, HotkeyAction::ToggleDebug},
        {&cfg.toggle_menu, HotkeyAction::ToggleMenu},
        {&cfg.quit, HotkeyAction::Quit},
    }};
    for (const auto& [chord, action] : chords) {
        auto hotkey = parse_hotkey(*chord);
        // Parse failures and registration failures are logged and skipped, so one bad chord never
        // stops the rest.
        if (!hotkey) {
            log->warn("Hotkey inválida '{}': {}", *chord, hotkey.error());
            continue;
        }
        if (auto r = out.manager->register_hotkey(*hotkey); !r) {
            log->warn("No se pudo registrar '{}': {}", *chord, r.error());
            continue;
        }
        // The action is printed through the fmt formatter, which writes its name.
        log->info("Hotkey registrada: {} -> {}", *chord, action);
        out.hotkeys.emplace_back(hotkey->id, action);
    }
    return out;
}

RegisteredHotkeys register_hotkeys(const HotkeyCfg& cfg) {
    return register_hotkeys(cfg, [] { return create_hotkey_service(); });
}

std::vector<HotkeyAction> drain_hotkey_actions(HotkeyService* manager, const HotkeyTable& hotkeys) {
    std::vector<HotkeyAction> actions;
    if (!manager) return actions;
    while (auto ev = manager->try_next_event()) {
        // The queue is still emptied when the table is empty or the event is a release, so old
        // events never pile up for a later call.
        if (ev->state != HotkeyState::Pressed || hotkeys.empty()) continue;
        // Stops at the first pair whose id matches. An id that matches no pair adds nothing.
        for (const auto& [id, action] : hotkeys) {
            if (id == ev->id) {
                actions.push_back(action);
                break;
            }
        }
    }
    return actions;
}

}  // namespace zintu::platform
