#pragma once
// The rest of the desktop as the window logic sees it: processes, other applications'
// top-level windows, and monitors with their work areas.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/process_table.hpp"
#include "desktop/window_list.hpp"
#include "platform/window.hpp"
#include "util/error.hpp"

namespace zintu::platform {

using desktop::TopLevelWindow;
using desktop::WindowId;

struct Monitor {
    RectI bounds;
    RectI work_area;  // without panels and docks
    bool operator==(const Monitor&) const = default;
};

class Desktop {
public:
    virtual ~Desktop() = default;

    // A fresh list of the running processes.
    virtual Result<std::vector<desktop::ProcessInfo>> processes() = 0;
    // Every top-level window, topmost first.
    virtual std::vector<TopLevelWindow> top_level_windows() = 0;

    virtual bool window_exists(WindowId id) = 0;
    virtual bool window_minimized(WindowId id) = 0;
    // Frame included; none when it cannot be read or is empty.
    virtual std::optional<RectI> window_bounds(WindowId id) = 0;

    // Connected monitors, the primary one first; empty when unknown.
    virtual std::vector<Monitor> monitors() = 0;
};

// The X11 desktop on a connection of its own. Without a display it still lists processes
// and reports no windows and no monitors.
std::unique_ptr<Desktop> open_x11_desktop();

}  // namespace zintu::platform
