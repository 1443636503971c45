#pragma once
// Other applications' top-level windows, as both the session titles and the followed
// window need them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/rect.hpp"

namespace zintu::desktop {

using WindowId = std::uint64_t;

struct TopLevelWindow {
    WindowId id = 0;
    std::uint32_t pid = 0;        // 0 when the window does not say
    std::string title;            // UTF-8, as the window gives it
    std::optional<RectI> bounds;  // frame included; none when it cannot be read
    bool visible = false;         // mapped, or minimised
    bool minimized = false;
    // A helper window rather than an application's own window: a utility, toolbar, menu,
    // dock, desktop, splash, tooltip, notification, combo or drag-and-drop window, or an
    // override-redirect window while no window manager runs. Helpers never give a session
    // its title and are never followed.
    bool tool = false;
};

class WindowList {
public:
    virtual ~WindowList() = default;
    // Every top-level window, topmost first.
    virtual std::vector<TopLevelWindow> top_level_windows() = 0;
};

// The X11 list over a connection of its own, made on first use on the calling thread and
// used only by the owner of the list (the capture thread has its own, never the UI's). No
// display, or a display that cannot be opened, gives no windows.
std::unique_ptr<WindowList> make_x11_window_list();

}  // namespace zintu::desktop
