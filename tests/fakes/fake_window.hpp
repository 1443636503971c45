/*
 * FakeOwnWindow holds the state and call log the test reads. FakeOwnWindowHandle implements
 * OwnWindow over a reference to it, while FakeNativeWindow is a separate object with its own
 * fields for the runner's view. Each setter logs a formatted line before changing state, so calls
 * keeps refused changes as well. count matches by prefix, so count("rect") counts every
 * set_outer_rect. Reads return fields without logging; only style_bits is counted.
 */
#pragma once
// In-memory stand-ins for the program's own window: what the window logic called, in
// order, and scripted answers and refusals.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/window.hpp"
#include "runner/runner.hpp"

namespace zintu::platform::fake {

// Owned by the test; the window logic gets a FakeOwnWindowHandle pointing at it.
struct FakeOwnWindow {
    // What the window has now.
    std::uint32_t bits = 0;
    std::optional<std::uint8_t> opacity;
    std::optional<bool> topmost;
    std::optional<bool> dark_title;
    bool minimized = false;
    bool shown = true;
    // The window manager's demands-attention mark.
    bool attention = false;
    // Given as left, top, right, bottom: 800 by 600 with its corner at (100, 100).
    std::optional<RectI> rect = RectI{100, 100, 900, 700};
    // Fault injection.
    bool refuse_styles = false;
    // Every state-changing call, in order: "styles 0x80020", "opacity 140", "topmost 1",
    // "dark 0", "foreground", "focus on show 0", "attention 0", "rect 1500 104 1920 936",
    // "move 910 100".
    std::vector<std::string> calls;
    // Counts style_bits calls only; no other read is counted.
    int style_reads = 0;

    void clear() { calls.clear(); }
    // Prefix matching means "move" counts every move_to, while "attention" counts only the clears
    // that actually happened.
    int count(std::string_view prefix) const {
        int n = 0;
        for (const auto& c : calls) n += c.starts_with(prefix);
        return n;
    }
};

class FakeOwnWindowHandle final : public OwnWindow {
public:
    explicit FakeOwnWindowHandle(FakeOwnWindow& w) : w_(w) {}
    std::uint32_t style_bits() override {
        ++w_.style_reads;
        return w_.bits;
    }
    bool set_style_bits(std::uint32_t bits) override {
        w_.calls.push_back(fmt::format("styles {:#x}", bits));
        // A refused change is still logged, leaves bits as they were, and returns false.
        if (w_.refuse_styles) return false;
        w_.bits = bits;
        return true;
    }
    bool set_opacity(std::uint8_t alpha) override {
        w_.calls.push_back(fmt::format("opacity {}", alpha));
        w_.opacity = alpha;
        return true;
    }
    bool set_topmost(bool on) override {
        w_.calls.push_back(fmt::format("topmost {}", int{on}));
        w_.topmost = on;
        return true;
    }
    bool set_dark_title(bool dark) override {
        w_.calls.push_back(fmt::format("dark {}", int{dark}));
        w_.dark_title = dark;
        return true;
    }
    bool set_foreground() override {
        w_.calls.push_back("foreground");
        return true;
    }
    bool set_focus_on_show(bool take) override {
        w_.calls.push_back(fmt::format("focus on show {}", int{take}));
        return true;
    }
    bool clear_attention() override {
        // Returns false and logs nothing when no mark is set, so the log shows only real clears.
        if (!w_.attention) return false;
        w_.calls.push_back("attention 0");
        w_.attention = false;
        return true;
    }
    bool is_minimized() override { return w_.minimized; }
    bool is_shown() override { return w_.shown; }
    std::optional<RectI> outer_rect() override { return w_.rect; }
    bool set_outer_rect(const RectI& r) override {
        w_.calls.push_back(fmt::format("rect {} {} {} {}", r.left, r.top, r.right, r.bottom));
        w_.rect = r;
        return true;
    }
    bool move_to(std::int32_t x, std::int32_t y) override {
        w_.calls.push_back(fmt::format("move {} {}", x, y));
        // Keeps the size: an 800 by 600 rect moved to (910, 100) becomes 910, 100, 1710, 700. With
        // no rect, only the call is logged.
        if (w_.rect) {
            auto w = w_.rect->width(), h = w_.rect->height();
            w_.rect = RectI{x, y, static_cast<std::int32_t>(x + w), static_cast<std::int32_t>(y + h)};
        }
        return true;
    }

private:
    FakeOwnWindow& w_;
};

// The runner's view of the window.
struct FakeNativeWindow final : runner::NativeWindow {
    bool cursor_visible = true;
    // Counts every set_cursor_visible call, including ones that do not change cursor_visible.
    int cursor_calls = 0;
    bool minimized = false;
    bool visible = true;
    runner::PixelSize size{1100, 650};
    runner::PixelPos pos{40, 30};

    void set_cursor_visible(bool v) override {
        cursor_visible = v;
        ++cursor_calls;
    }
    bool is_minimized() const override { return minimized; }
    bool is_visible() const override { return visible; }
    runner::PixelSize client_size() const override { return size; }
    runner::PixelPos outer_position() const override { return pos; }
};

}  // namespace zintu::platform::fake
