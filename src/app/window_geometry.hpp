#pragma once
// Where the window goes on the desktop: the docked strip, the overlay, the snap beside the
// followed window, the choice of the followed window, and the rounding of scaled sizes.
// Pure functions of rectangles, monitors and the desktop's lists.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "platform/desktop.hpp"
#include "platform/window.hpp"

namespace zintu::app {

using platform::RectI;

// The followed window of the other application.
struct TargetWindow {
    std::string title;             // as read, never blank
    platform::WindowId handle = 0;
    RectI bounds;                  // all zero when found minimised
    bool minimized = false;
    bool operator==(const TargetWindow&) const = default;
};

// "RectI { left: L, top: T, right: R, bottom: B }"
std::string rect_text(const RectI& r);

// v rounded (halves away from zero) to a saturated 32-bit integer; NaN gives 0.
std::int32_t sat(double v);
// v saturated to the 32-bit range.
std::int32_t clamp32(std::int64_t v);

// Used when no monitor is known.
inline constexpr RectI kFallbackWorkArea{0, 0, 1920, 1040};

// The work area of the monitor that holds (0, 0), else of the primary monitor.
RectI primary_work_area(const std::vector<platform::Monitor>& monitors);
// The work area of the monitor nearest to a rectangle (largest overlap, else closest).
RectI work_area_near(const std::vector<platform::Monitor>& monitors, const RectI& rect);

struct Placement {
    RectI rect;
    bool shown = true;
    bool operator==(const Placement&) const = default;
};

// Where the window wants to be in Docked or Overlay mode.
Placement wanted_placement(WindowMode mode, const WindowCfg& cfg, float pixels_per_point,
                           const std::optional<TargetWindow>& target, const std::vector<platform::Monitor>& monitors);

// Where the normal window snaps beside the target (its size unchanged).
struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const Point&) const = default;
};
Point snap_position(const RectI& own, const RectI& target, const RectI& work, std::int32_t gap);

// Whether a window rectangle shows enough of itself on some monitor to be reached.
bool rect_on_a_monitor(const RectI& rect, const std::vector<platform::Monitor>& monitors);

// Where the normal window goes, in physical pixels.
struct WindowedPlace {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::optional<Point> position;  // none when none was asked for and none is needed
    bool centred = false;           // the asked position was off every monitor
    bool operator==(const WindowedPlace&) const = default;
};
// What the window manager's frame adds to the inner size (title bar and borders).
struct FrameSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const FrameSize&) const = default;
};
// The largest window side the window system makes.
inline constexpr std::int32_t kMaxWindowSide = 16384;
// The asked inner size and outer position kept within the work area of the window's monitor,
// frame included: the size is cut to the area first, then the window is moved into it. A
// position where too little of the window would show is replaced by the centre of the
// primary monitor. Without a position the window is kept in the work area of the monitor of
// `current` (its outer rectangle now: a position is given only when it must move), else the
// size is fitted to the primary one. With no monitor known only the side limit applies.
WindowedPlace windowed_place(std::int64_t width, std::int64_t height, FrameSize frame, std::optional<Point> position,
                             std::optional<RectI> current, const std::vector<platform::Monitor>& monitors);

// The largest visible window of one of the processes named `target_process`; none when no
// process or no window qualifies.
std::optional<TargetWindow> find_target_window(platform::Desktop& desktop, std::string_view target_process);

}  // namespace zintu::app
