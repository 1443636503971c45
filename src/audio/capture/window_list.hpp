#pragma once
// Top-level windows of the desktop, for the titles of the session list.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zintu::capture {

struct TopWindow {
    uint32_t pid = 0;        // 0 when the window does not say
    std::string title;       // as the window gives it (UTF-8)
    int64_t area = 0;        // width x height of the outer rectangle, 0 when unknown
    bool visible = false;
    bool tool = false;       // a utility or toolbar window
};

class WindowList {
public:
    virtual ~WindowList() = default;
    // Every top-level window, in the window system's order.
    virtual std::vector<TopWindow> top_level_windows() = 0;
};

// The X11 list over a connection of its own (made on first use, on the calling
// thread). No display, or a display that cannot be opened, gives no windows.
std::unique_ptr<WindowList> make_x11_window_list();

}  // namespace zintu::capture
