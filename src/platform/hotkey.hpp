#pragma once
// System-wide hotkeys: chord texts ("ctrl+alt+v"), registration with the system and a
// queue of pressed/released events carrying the hotkey id.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace zintu::platform {

// Modifier bits of a chord.
enum HotkeyModifier : std::uint32_t {
    ModShift = 1u << 0,
    ModCtrl = 1u << 1,
    ModAlt = 1u << 2,
    ModSuper = 1u << 3,
};

struct Hotkey {
    std::uint32_t modifiers = 0;  // HotkeyModifier bits
    std::string key;              // canonical key name ("v", "f11", "space")
    std::uint32_t id = 0;         // the same chord always gets the same id

    bool operator==(const Hotkey&) const = default;
};

// Modifiers and one key joined by "+", case-insensitive, blanks around the parts ignored:
// "ctrl+alt+v", "Ctrl+Shift+F11", "super+space", "alt+KeyQ".
// Errors are Spanish texts naming the offending part.
Result<Hotkey> parse_hotkey(std::string_view chord);

// The X11 keysym name of a canonical key name ("v" -> "v", "f11" -> "F11", "enter" -> "Return").
std::string_view hotkey_x11_keysym_name(std::string_view key);

enum class HotkeyState : std::uint8_t { Pressed, Released };

struct HotkeyEvent {
    std::uint32_t id = 0;
    HotkeyState state = HotkeyState::Pressed;
    bool operator==(const HotkeyEvent&) const = default;
};

// One connection to the system's hotkey facility. Registrations last as long as the service.
class HotkeyService {
public:
    virtual ~HotkeyService() = default;
    // Fails when the chord is held by another program or already registered here.
    virtual Result<void> register_hotkey(const Hotkey& hotkey) = 0;
    // The next queued event, without waiting; none when the queue is empty.
    virtual std::optional<HotkeyEvent> try_next_event() = 0;
};

// The service of this desktop session (X11). Fails without an X11 display.
Result<std::unique_ptr<HotkeyService>> create_hotkey_service();

}  // namespace zintu::platform
