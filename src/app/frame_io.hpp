#pragma once
// What the per-frame logic needs of the runner for one frame, behind a small interface so
// the logic runs in tests without a window.
#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/global_keys.hpp"
#include "runner/runner.hpp"

namespace zintu::app {

class FrameIo {
public:
    virtual ~FrameIo() = default;

    // Input of this frame.
    virtual bool pointer_moved() const = 0;
    virtual bool click_completed() const = 0;
    // At least one press (auto-repeat included) of the key while the window has the focus.
    virtual bool key_pressed(runner::Key key) const = 0;
    // Escape held down right now, whichever window has the keyboard focus.
    virtual bool escape_down_global() const = 0;

    // The screen in points and the pixels per point.
    virtual runner::Rect screen_rect() const = 0;
    virtual float pixels_per_point() const = 0;

    virtual void send_viewport_command(runner::ViewportCommand command) = 0;
    virtual void request_repaint_after(std::chrono::nanoseconds delay) = 0;

    // None without a GPU.
    virtual runner::RenderState* render_state() const = 0;
    // The native identity of the window; none on drivers without one.
    virtual std::optional<runner::NativeHandle> native_handle() const = 0;
    virtual runner::NativeWindow* native_window() const = 0;
};

// The real frame: the runner's context and frame.
class RunnerFrameIo final : public FrameIo {
public:
    RunnerFrameIo(runner::Context& ctx, runner::Frame& frame) : ctx_(ctx), frame_(frame) {}

    bool pointer_moved() const override { return ctx_.input.pointer_moved(); }
    bool click_completed() const override { return ctx_.input.any_click(); }
    bool key_pressed(runner::Key key) const override { return ctx_.input.pressed(key); }
    bool escape_down_global() const override { return platform::escape_down_global(frame_.native_handle()); }
    runner::Rect screen_rect() const override { return ctx_.screen_rect; }
    float pixels_per_point() const override { return ctx_.pixels_per_point; }
    void send_viewport_command(runner::ViewportCommand command) override {
        ctx_.send_viewport_command(std::move(command));
    }
    void request_repaint_after(std::chrono::nanoseconds delay) override { ctx_.request_repaint_after(delay); }
    runner::RenderState* render_state() const override { return frame_.render_state(); }
    std::optional<runner::NativeHandle> native_handle() const override { return frame_.native_handle(); }
    runner::NativeWindow* native_window() const override { return frame_.window(); }

private:
    runner::Context& ctx_;
    runner::Frame& frame_;
};

}  // namespace zintu::app
