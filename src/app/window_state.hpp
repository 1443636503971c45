#pragma once
// The window's mode and its state on the desktop: viewport commands after a mode change,
// the per-frame style, opacity, stacking and activation (each sent only when it changes),
// and the geometry pass that finds, follows and places itself beside or over another
// application's window.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/frame_io.hpp"
#include "config/config.hpp"
#include "platform/desktop.hpp"
#include "platform/window.hpp"
#include "runner/runner.hpp"
#include "util/clock.hpp"
#include "util/error.hpp"

namespace zintu::app {

using platform::RectI;

// What was last sent to the window system: no, yes, or not sent yet (forces the next call).
enum class Tri : std::uint8_t { No = 0, Yes = 1, Unset = 2 };

inline Tri tri(bool b) { return b ? Tri::Yes : Tri::No; }

// The followed window of the other application.
struct TargetWindow {
    std::string title;             // as read, never blank
    platform::WindowId handle = 0;
    RectI bounds;                  // all zero when found minimised
    bool minimized = false;
    bool operator==(const TargetWindow&) const = default;
};

// The application's flags this logic reads, and the few it writes.
struct WindowFlags {
    bool& visible;
    bool& window_dirty;
    bool& click_through;
    bool menu_open;
    bool debug_overlay;
    Instant& last_interaction;
};

// Everything the logic remembers between frames.
struct WindowStateFields {
    std::optional<TargetWindow> target;
    RectI last_placement;
    std::uint8_t placement_state = 2;  // 1 applied, 2 not applied yet
    Instant last_target_search;
    Instant last_geometry_check;
    Instant last_mode_change;
    bool applied_visible = true;
    bool fullscreen_focus_done = false;
    Tri applied_cursor_hidden = Tri::Unset;
    Tri applied_topmost = Tri::Unset;
    Tri applied_dark_title = Tri::Unset;
    std::optional<WindowMode> applied_mode;
    // A foreground request made while the window was not on screen.
    bool foreground_pending = false;
    // The overlay click-through setting as seen by the previous frame.
    std::optional<bool> seen_overlay_click_through;
};

// Mode labels of log lines and the panel.
std::string_view window_mode_label(WindowMode mode);
// "RectI { left: L, top: T, right: R, bottom: B }"
std::string rect_text(const RectI& r);

// v rounded (halves away from zero) to a saturated 32-bit integer; NaN gives 0.
std::int32_t sat(double v);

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

// The largest visible window of one of the processes named `target_process`; none when no
// process or no window qualifies.
std::optional<TargetWindow> find_target_window(platform::Desktop& desktop, std::string_view target_process);

class WindowState {
public:
    using WindowFactory =
        std::function<Result<std::unique_ptr<platform::OwnWindow>>(const runner::NativeHandle&)>;

    WindowState(const Clock& clock, std::unique_ptr<platform::Desktop> desktop, WindowFactory make_window);
    ~WindowState();

    // Chooses a mode. False when it already was the mode (nothing happens then); true after
    // the change, which the caller saves.
    bool set_window_mode(WindowMode mode, Config& config, WindowFlags flags);

    // The window part of one frame: takes the native window, applies a changed mode, keeps
    // the window state in line and runs the geometry pass when due. `now` is the frame's
    // time stamp.
    void frame(FrameIo& io, Config& config, WindowFlags flags, Instant now);

    // Brings the window to the front now, or once it is shown again.
    void request_foreground();
    // The next frame sends the topmost state again (settings changed from outside).
    void reset_topmost() { s_.applied_topmost = Tri::Unset; }

    bool has_window() const { return own_ != nullptr; }
    WindowStateFields& fields() { return s_; }
    const WindowStateFields& fields() const { return s_; }

    // The parts of frame(), public for tests.
    bool attach(const FrameIo& io);
    void apply_window_mode(FrameIo& io, Config& config, WindowFlags flags, Instant now);
    void sync_platform_window(FrameIo& io, Config& config, WindowFlags flags, Instant now);

private:
    void foreground_now_or_later();
    void geometry_pass(FrameIo& io, Config& config, WindowFlags flags, Instant now);
    void check_target(Instant now);
    void apply_visibility(FrameIo& io, bool shown);
    void remember_geometry(runner::NativeWindow* native, WindowCfg& cfg, float ppp);
    void snap_beside_target(const TargetWindow& target, const WindowCfg& cfg, float ppp);

    const Clock& clock_;
    std::unique_ptr<platform::Desktop> desktop_;
    WindowFactory make_window_;
    std::unique_ptr<platform::OwnWindow> own_;
    bool attach_failed_logged_ = false;
    WindowStateFields s_;
};

// The window logic over the X11 desktop of this session.
std::unique_ptr<WindowState> make_x11_window_state(const Clock& clock);

}  // namespace zintu::app
