#pragma once
// System-wide hotkeys on X11: passive key grabs on the root window, on a connection of
// their own so the grabs and their events never mix with the window's own connection.
#include <memory>
#include <string>

#include "platform/hotkey.hpp"

namespace zintu::platform::x11 {

// Opens `display_name` (empty: $DISPLAY). Fails when there is no X11 display.
Result<std::unique_ptr<HotkeyService>> open_hotkey_service(const std::string& display_name = {});

}  // namespace zintu::platform::x11
