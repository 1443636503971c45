#pragma once
// The GUI runner: one SDL2 window with an OpenGL 4.3 core context, Dear ImGui on top, and an
// application object whose hooks it calls every frame on the UI (main) thread.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <imgui.h>

#include "runner/paint_callback.hpp"
#include "runner/render_state.hpp"
#include "util/error.hpp"

namespace zintu::runner {

struct IconData {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // row-major RGBA8, width * height * 4 bytes
};

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const Vec2&) const = default;
};

// Sizes and positions in logical pixels.
struct WindowOptions {
    std::string title;
    std::optional<Vec2> inner_size;      // default 800 x 600
    std::optional<Vec2> min_inner_size;
    std::optional<Vec2> position;        // outer position
    bool fullscreen = false;
    bool resizable = true;
    bool decorations = true;
    bool taskbar = true;
    bool always_on_top = false;
    // False: the window is created unmapped and the application shows it (a Visible command)
    // once it has placed it.
    bool visible = true;
    std::optional<IconData> icon;
};

struct RunnerOptions {
    WindowOptions window;
    bool centered = false;  // centre on the screen at start (ignored when a position is given)
    bool vsync = true;
};

// ---- viewport commands, applied after the frame in which they were sent ----------------
enum class WindowLevel : std::uint8_t { Normal, AlwaysOnTop };

namespace cmd {
struct Close {};
struct Visible { bool value; };
struct Fullscreen { bool value; };
struct Decorations { bool value; };
struct Resizable { bool value; };
struct Level { WindowLevel value; };
struct InnerSize { Vec2 size; };           // logical pixels
struct OuterPosition { Vec2 position; };   // logical pixels, the frame's top-left corner
}  // namespace cmd

using ViewportCommand = std::variant<cmd::Close, cmd::Visible, cmd::Fullscreen, cmd::Decorations, cmd::Resizable,
                                     cmd::Level, cmd::InnerSize, cmd::OuterPosition>;

// ---- input of one frame --------------------------------------------------------------------
enum class Key : std::uint8_t { Other, Escape, F11, Enter, Tab, Space, Backspace, Delete };

struct KeyEvent {
    Key key = Key::Other;
    std::int32_t sdl_keycode = 0;
    bool repeat = false;  // produced by auto-repeat
};

enum class PointerButton : std::uint8_t { Primary, Secondary, Middle, Other };

struct PointerEvent {
    PointerButton button = PointerButton::Primary;
    bool pressed = false;  // false: released
    Vec2 pos;              // points
    bool click = false;    // a release that completed a click (press in the window, little movement)
};

struct FrameInput {
    std::vector<KeyEvent> key_presses;
    std::vector<PointerEvent> pointer_events;
    Vec2 pointer_delta;                    // movement since the previous frame, points
    std::optional<Vec2> pointer_pos;       // none while the pointer is outside the window
    std::vector<std::string> dropped_files;
    bool focused = false;                  // the window has the keyboard focus

    bool pressed(Key k) const;             // at least one press (auto-repeat included)
    bool pointer_moved() const { return pointer_delta.x != 0.0f || pointer_delta.y != 0.0f; }
    bool any_click() const;
};

// The toolkit side of a frame: input, screen, viewport commands, repaint requests.
class Context {
public:
    explicit Context(ImGuiContext* imgui = nullptr) : imgui_(imgui) {}

    FrameInput input;
    float pixels_per_point = 1.0f;
    Rect screen_rect;  // points

    ImGuiContext* imgui() const { return imgui_; }

    void send_viewport_command(ViewportCommand command) { commands_.push_back(std::move(command)); }
    // Run another frame after `delay` even when no event arrives (the earliest request wins).
    void request_repaint_after(std::chrono::nanoseconds delay);

    const std::vector<ViewportCommand>& viewport_commands() const { return commands_; }
    std::optional<std::chrono::nanoseconds> repaint_after() const { return repaint_after_; }
    // Called by the runner between frames.
    void begin_frame(FrameInput next_input);

private:
    ImGuiContext* imgui_;
    std::vector<ViewportCommand> commands_;
    std::optional<std::chrono::nanoseconds> repaint_after_;
};

struct PixelPos {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const PixelPos&) const = default;
};
struct PixelSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const PixelSize&) const = default;
};

// The window as the system sees it, in physical pixels.
class NativeWindow {
public:
    virtual ~NativeWindow() = default;
    virtual void set_cursor_visible(bool visible) = 0;  // over the window
    virtual bool is_minimized() const = 0;
    // Shown, and viewable on the screen as of the frame's start.
    virtual bool is_visible() const = 0;
    virtual PixelSize client_size() const = 0;
    virtual PixelPos outer_position() const = 0;
};

// The X11 identity of the window (none on drivers without one, e.g. offscreen).
struct NativeHandle {
    void* x11_display = nullptr;  // Display* of the runner's own connection
    std::uint64_t x11_window = 0;
};

// The runner side of a frame.
class Frame {
public:
    Frame(RenderState* render_state, std::optional<NativeHandle> handle, NativeWindow* window)
        : render_state_(render_state), handle_(handle), window_(window) {}
    RenderState* render_state() const { return render_state_; }        // none without a GPU
    const std::optional<NativeHandle>& native_handle() const { return handle_; }
    NativeWindow* window() const { return window_; }

private:
    RenderState* render_state_;
    std::optional<NativeHandle> handle_;
    NativeWindow* window_;
};

// What the creator receives.
struct CreationContext {
    RenderState* render_state = nullptr;  // none without a GPU
    ImGuiContext* imgui = nullptr;
    std::optional<NativeHandle> native_handle;
};

// The application object's hooks, called in this order every frame: logic, ui.
class Application {
public:
    virtual ~Application() = default;
    virtual void logic(Context& ctx, Frame& frame) { (void)ctx, (void)frame; }
    virtual void ui(Context& ctx, Frame& frame) = 0;
    // Once, after the last frame and before the object is destroyed.
    virtual void on_exit() {}
    // Instead of on_exit when the connection to the display breaks: called from inside the
    // window-system call that noticed it, and the process ends with status 1 right after.
    // The object may be amid a frame: save only what it handed over before, and make no
    // window-system call.
    virtual void on_display_lost() {}
    // Linear RGBA the window is cleared with before ImGui draws.
    virtual std::array<float, 4> clear_color() const { return {0.0f, 0.0f, 0.0f, 1.0f}; }
};

using AppCreator = std::function<std::unique_ptr<Application>(CreationContext&)>;

// Opens the window, calls `creator` once, then runs frames until the window closes (close
// button, cmd::Close, SIGTERM, SIGINT or SIGHUP, or another client destroying it). While the
// window is hidden, minimised or otherwise not viewable (another workspace, an unmapped frame)
// the hooks still run every frame but nothing is drawn. Fails
// when the window or the GL context cannot be made. Uses SDL's x11 video driver unless
// SDL_VIDEODRIVER says otherwise. X protocol errors are logged and survived; when the display
// connection breaks, the application's on_display_lost runs and the process exits with 1.
Result<void> run(std::string_view app_name, RunnerOptions options, AppCreator creator);

}  // namespace zintu::runner
