/*
 * Implements FrameIo by reading public fields the test sets and appending whatever the logic sends
 * to two vectors. A test sets the flags, runs one frame, then checks commands and repaints. Input
 * and output are cleared separately, so a test can either keep what several frames sent or reset
 * it after each frame.
 */
#pragma once
// A scripted frame for the per-frame logic: input flags, screen, and the commands and
// repaint requests the logic sends.
#include <chrono>
#include <optional>
#include <set>
#include <vector>

#include "app/frame_io.hpp"

namespace zintu::fakes {

class FakeFrame final : public app::FrameIo {
public:
    // Input of the next frame; clear_input() between frames.
    bool moved = false;
    bool clicked = false;
    // A multiset, but key_pressed only asks contains, so a key pressed twice reads the same as a
    // key pressed once.
    std::multiset<runner::Key> keys;
    // clear_input does not reset this, so a held Escape stays down across frames until the test
    // sets it false.
    bool escape_held = false;

    runner::Rect screen{{0.0f, 0.0f}, {320.0f, 200.0f}};
    float ppp = 1.0f;
    runner::RenderState* state = nullptr;
    std::optional<runner::NativeHandle> handle;
    runner::NativeWindow* window = nullptr;

    // What the logic sent.
    std::vector<runner::ViewportCommand> commands;
    std::vector<std::chrono::nanoseconds> repaints;

    void clear_input() {
        moved = clicked = false;
        keys.clear();
    }
    void clear_output() {
        commands.clear();
        repaints.clear();
    }

    bool pointer_moved() const override { return moved; }
    bool click_completed() const override { return clicked; }
    bool key_pressed(runner::Key key) const override { return keys.contains(key); }
    bool escape_down_global() const override { return escape_held; }
    runner::Rect screen_rect() const override { return screen; }
    float pixels_per_point() const override { return ppp; }
    void send_viewport_command(runner::ViewportCommand command) override { commands.push_back(std::move(command)); }
    void request_repaint_after(std::chrono::nanoseconds delay) override { repaints.push_back(delay); }
    runner::RenderState* render_state() const override { return state; }
    std::optional<runner::NativeHandle> native_handle() const override { return handle; }
    runner::NativeWindow* native_window() const override { return window; }
};

}  // namespace zintu::fakes
