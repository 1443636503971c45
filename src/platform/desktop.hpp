#pragma once
// The rest of the desktop as the window logic sees it: processes, other applications'
// top-level windows, and monitors with their work areas.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/capture/process_table.hpp"
#include "platform/window.hpp"
#include "util/error.hpp"

namespace zintu::platform {

using WindowId = std::uint64_t;

struct TopLevelWindow {
    WindowId id = 0;
    std::uint32_t pid = 0;        // 0 when the window does not say
    std::string title;            // UTF-8, as the window gives it
    std::optional<RectI> bounds;  // frame included; none when it cannot be read
    bool visible = false;         // mapped, or minimised
    bool minimized = false;
    bool tool = false;            // a utility, toolbar or similar helper window
};

struct Monitor {
    RectI bounds;
    RectI work_area;  // without panels and docks
    bool operator==(const Monitor&) const = default;
};

class Desktop {
public:
    virtual ~Desktop() = default;

    // A fresh list of the running processes.
    virtual Result<std::vector<capture::ProcessInfo>> processes() = 0;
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
