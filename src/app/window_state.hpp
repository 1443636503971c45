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
#include "app/window_geometry.hpp"
#include "config/config.hpp"
#include "platform/desktop.hpp"
#include "platform/hotkey_actions.hpp"
#include "platform/window.hpp"
#include "runner/runner.hpp"
#include "util/clock.hpp"
#include "util/error.hpp"

namespace zintu::app {

// What was last sent to the window system: no, yes, or not sent yet (forces the next call).
enum class Tri : std::uint8_t { No = 0, Yes = 1, Unset = 2 };

inline Tri tri(bool b) { return b ? Tri::Yes : Tri::No; }

// Whether the docked or overlay rectangle wanted last was set on the window.
enum class PlacementState : std::uint8_t { Applied = 1, Pending = 2 };

// What the application and its window logic share: the wishes the window follows, and the
// panel state and user activity it reads. The App holds the one copy and lends it per call.
struct WindowFlags {
    bool visible = true;
    // Apply the window state on the next frame.
    bool window_dirty = true;
    bool click_through = false;
    bool menu_open = false;
    bool debug_overlay = false;
    Instant last_interaction;
    // Whether a registered hotkey can bring the user back from a click-through window (menu,
    // click-through toggle, mode cycle, debug overlay). Without one, clicks are never let
    // through: the floating window has no settings button of its own.
    bool way_back = true;
};

// Everything the logic remembers between frames.
struct WindowStateFields {
    std::optional<TargetWindow> target;
    RectI last_placement;
    PlacementState placement_state = PlacementState::Pending;
    // Times the rectangle placed last was asked for again because the window stood elsewhere.
    int placement_retries = 0;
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
    // The warning that click-through is held back for want of a hotkey was logged.
    bool no_way_back_warned = false;
    // What the window manager's frame adds to the normal window, as last measured.
    std::optional<FrameSize> windowed_frame;
    // The normal window is checked against its work area once the manager has framed it.
    bool work_area_check_pending = false;
    // Until then a demands-attention mark the window manager put on the window, as it maps it
    // without the focus, is taken away again.
    Instant attention_watch_end;
};

// Whether one of the registered hotkeys gets the user back from a click-through window.
bool hotkeys_give_way_back(const platform::HotkeyTable& hotkeys);

// Mode labels of log lines and the panel.
std::string_view window_mode_label(WindowMode mode);

class WindowState {
public:
    using WindowFactory =
        std::function<Result<std::unique_ptr<platform::OwnWindow>>(const runner::NativeHandle&)>;

    WindowState(const Clock& clock, std::unique_ptr<platform::Desktop> desktop, WindowFactory make_window);
    ~WindowState();

    // Chooses a mode. False when it already was the mode (nothing happens then); true after
    // the change, which the caller saves.
    bool set_window_mode(WindowMode mode, Config& config, WindowFlags& flags);

    // The window part of one frame: takes the native window, applies a changed mode, keeps
    // the window state in line and runs the geometry pass when due. `now` is the frame's
    // time stamp.
    void frame(FrameIo& io, Config& config, WindowFlags& flags, Instant now);

    // Brings the window to the front now, or once it is shown again.
    void request_foreground();
    // The next frame sends the topmost state again (settings changed from outside).
    void reset_topmost() { s_.applied_topmost = Tri::Unset; }

    bool has_window() const { return own_ != nullptr; }
    WindowStateFields& fields() { return s_; }
    const WindowStateFields& fields() const { return s_; }

    // The parts of frame(), public for tests.
    bool attach(const FrameIo& io);
    void apply_window_mode(FrameIo& io, Config& config, WindowFlags& flags, Instant now);
    void sync_platform_window(FrameIo& io, Config& config, WindowFlags& flags, Instant now);

private:
    void foreground_now_or_later();
    // The normal window's size and position commands.
    void windowed_geometry(FrameIo& io, WindowCfg& w);
    // The normal window moved or cut into its work area when the manager left it larger.
    void keep_in_work_area(FrameIo& io, WindowCfg& w);
    void send_windowed_place(FrameIo& io, const WindowedPlace& place);
    // The frame around the normal window now; none when it cannot be told.
    std::optional<FrameSize> measure_frame(runner::NativeWindow* native, const std::optional<RectI>& outer) const;
    void geometry_pass(FrameIo& io, Config& config, WindowFlags& flags, Instant now);
    void check_target(Instant now);
    void apply_visibility(FrameIo& io, WindowMode mode, bool shown);
    void remember_geometry(runner::NativeWindow* native, WindowCfg& cfg, float ppp);
    void snap_beside_target(const TargetWindow& target, const WindowCfg& cfg, float ppp);

    const Clock& clock_;
    std::unique_ptr<platform::Desktop> desktop_;
    WindowFactory make_window_;
    std::unique_ptr<platform::OwnWindow> own_;
    bool attach_failed_logged_ = false;
    bool odd_opacity_logged_ = false;
    WindowStateFields s_;
};

// The window logic over the X11 desktop of this session.
std::unique_ptr<WindowState> make_x11_window_state(const Clock& clock);

}  // namespace zintu::app
