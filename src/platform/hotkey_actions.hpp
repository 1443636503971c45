#pragma once
// The program's six system-wide hotkeys: registration from the settings and the
// translation of queued events into actions.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "config/config.hpp"
#include "platform/hotkey.hpp"

namespace zintu::platform {

// In the order of the hotkey settings.
enum class HotkeyAction : std::uint8_t {
    ToggleVisible = 0,
    CycleMode = 1,
    ToggleClickThrough = 2,
    ToggleDebug = 3,
    ToggleMenu = 4,
    Quit = 5,
};

// "ToggleVisible" .. "Quit": the action's text in log lines.
std::string_view hotkey_action_name(HotkeyAction a);

using HotkeyTable = std::vector<std::pair<std::uint32_t, HotkeyAction>>;

struct RegisteredHotkeys {
    std::unique_ptr<HotkeyService> manager;  // none when the service could not start
    HotkeyTable hotkeys;                     // the chords that registered, in settings order
};

using HotkeyServiceFactory = std::function<Result<std::unique_ptr<HotkeyService>>()>;

// Starts the service and registers the six chords in settings order, logging each
// outcome (target "zintu::hotkeys"). Never fails: a chord that fails leaves the others.
RegisteredHotkeys register_hotkeys(const HotkeyCfg& cfg, const HotkeyServiceFactory& factory);
// Same, with the desktop's own service.
RegisteredHotkeys register_hotkeys(const HotkeyCfg& cfg);

// Reads every queued event and returns the actions of the pressed ones, in arrival order.
// Released events and unknown ids are skipped. Without a manager nothing is read.
std::vector<HotkeyAction> drain_hotkey_actions(HotkeyService* manager, const HotkeyTable& hotkeys);

}  // namespace zintu::platform

template <>
struct fmt::formatter<zintu::platform::HotkeyAction> : fmt::formatter<std::string_view> {
    template <class Ctx>
    auto format(zintu::platform::HotkeyAction a, Ctx& ctx) const {
        return fmt::formatter<std::string_view>::format(zintu::platform::hotkey_action_name(a), ctx);
    }
};
