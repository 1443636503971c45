// The window the program opens from its settings.
#include <cmath>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "app/window_options.hpp"

namespace zintu::app {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The inner size is floored at 320 x 200 and capped at 16384 per side. NaN and negative values
// take the floor, positive infinity takes the cap, and fractions pass through.
TEST(WindowOptions, InnerSizeHasAFloorAndACeiling) {
    struct Case {
        float width, height;
        float want_w, want_h;
    };
    const Case cases[] = {
        {1100.0f, 650.0f, 1100.0f, 650.0f},
        {100.0f, 90.0f, 320.0f, 200.0f},
        {320.0f, 200.0f, 320.0f, 200.0f},
        {kNaN, kNaN, 320.0f, 200.0f},
        {kInf, -kInf, 16384.0f, 200.0f},  // as large as can be; the runner fits it to its display
        {-5.0f, 0.0f, 320.0f, 200.0f},
        {3.0e38f, 1.0e9f, 16384.0f, 16384.0f},
        {16384.0f, 16385.0f, 16384.0f, 16384.0f},  // SDL creates nothing larger
        {1280.5f, 720.25f, 1280.5f, 720.25f},
    };
    for (const Case& c : cases) {
        Config cfg;
        cfg.window.windowed_width = c.width;
        cfg.window.windowed_height = c.height;
        // No icon is passed, and the minimum inner size stays at the floor in every row.
        const runner::WindowOptions o = window_options(cfg, std::nullopt);
        ASSERT_TRUE(o.inner_size);
        EXPECT_EQ(o.inner_size->x, c.want_w) << c.width;
        EXPECT_EQ(o.inner_size->y, c.want_h) << c.height;
        EXPECT_EQ(o.min_inner_size, (runner::Vec2{320.0f, 200.0f}));
    }
}

// A position is set only when both coordinates are finite, each clamped to -32768 to 32767.
// Otherwise the runner is told to centre the window.
TEST(WindowOptions, PositionOnlyWhenBothCoordinatesArePlaces) {
    struct Case {
        std::optional<float> x, y;
        std::optional<runner::Vec2> want;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt},
        {-1920.0f, std::nullopt, std::nullopt},
        {std::nullopt, 0.0f, std::nullopt},
        {-1920.0f, 0.0f, runner::Vec2{-1920.0f, 0.0f}},
        {kNaN, 10.0f, std::nullopt},
        {10.0f, kInf, std::nullopt},
        {1.0e12f, -1.0e12f, runner::Vec2{32767.0f, -32768.0f}},
    };
    for (const Case& c : cases) {
        Config cfg;
        cfg.window.windowed_x = c.x;
        cfg.window.windowed_y = c.y;
        const runner::RunnerOptions r = runner_options(cfg, std::nullopt);
        EXPECT_EQ(r.window.position, c.want);
        EXPECT_EQ(r.centered, !c.want.has_value());
    }
}

// Docked and Overlay open undecorated, fixed in size, always on top and hidden. Every mode keeps
// the taskbar entry and the title, and only Fullscreen sets fullscreen.
TEST(WindowOptions, FixedFlagsFullscreenAndIcon) {
    for (WindowMode mode : {WindowMode::Windowed, WindowMode::Fullscreen, WindowMode::Docked, WindowMode::Overlay}) {
        Config cfg;
        cfg.mode = mode;
        const runner::WindowOptions o = window_options(cfg, std::nullopt);
        EXPECT_EQ(o.fullscreen, mode == WindowMode::Fullscreen);
        EXPECT_EQ(o.title, "Zintu");
        // The strip and the overlay open in their own style, hidden until placed.
        const bool follows = mode == WindowMode::Docked || mode == WindowMode::Overlay;
        EXPECT_EQ(o.resizable, !follows);
        EXPECT_EQ(o.decorations, !follows);
        EXPECT_EQ(o.always_on_top, follows);
        EXPECT_EQ(o.visible, !follows);
        EXPECT_TRUE(o.taskbar);
        EXPECT_FALSE(o.icon);
    }
    // A 2 by 1 icon of eight bytes is handed through to the options, as its width shows.
    runner::IconData icon{2, 1, std::vector<std::uint8_t>(8, 255)};
    const runner::WindowOptions o = window_options(Config{}, icon);
    ASSERT_TRUE(o.icon);
    EXPECT_EQ(o.icon->width, 2u);
}

}  // namespace
}  // namespace zintu::app
