#include "app/window_options.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zintu::app {

float window_size_axis(float value, float floor) {
    if (std::isnan(value)) return floor;
    return std::clamp(value, floor, kMaxWindowSize);
}

std::optional<runner::Vec2> window_position(const WindowCfg& window) {
    if (!window.windowed_x || !window.windowed_y) return std::nullopt;
    const float x = *window.windowed_x;
    const float y = *window.windowed_y;
    // A position the settings cannot express as a place on screen is no position.
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    return runner::Vec2{std::clamp(x, -kMaxWindowCoord - 1.0f, kMaxWindowCoord),
                        std::clamp(y, -kMaxWindowCoord - 1.0f, kMaxWindowCoord)};
}

runner::WindowOptions window_options(const Config& config, std::optional<runner::IconData> icon) {
    runner::WindowOptions o;
    o.title = "Zintu";
    o.inner_size = runner::Vec2{window_size_axis(config.window.windowed_width, kMinWindowWidth),
                                window_size_axis(config.window.windowed_height, kMinWindowHeight)};
    o.min_inner_size = runner::Vec2{kMinWindowWidth, kMinWindowHeight};
    o.position = window_position(config.window);
    o.fullscreen = config.mode == WindowMode::Fullscreen;
    // The strip and the overlay open in their final style, unmapped until the window logic
    // has placed them: a window manager decides at the first map whether a window floats
    // (tiling managers), what frame it gets and whether it takes the keyboard, and a window
    // moved and resized after its map stalls mutter's compositor.
    const bool follows = config.mode == WindowMode::Docked || config.mode == WindowMode::Overlay;
    o.resizable = !follows;
    o.decorations = !follows;
    o.always_on_top = follows;
    o.visible = !follows;
    o.taskbar = true;
    o.icon = std::move(icon);
    return o;
}

runner::RunnerOptions runner_options(const Config& config, std::optional<runner::IconData> icon) {
    runner::RunnerOptions r;
    r.window = window_options(config, std::move(icon));
    r.centered = !r.window.position.has_value();
    return r;
}

}  // namespace zintu::app
