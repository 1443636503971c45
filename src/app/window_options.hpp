#pragma once
// The window the program opens, from the loaded settings (before any override).
#include <optional>

#include "config/config.hpp"
#include "runner/runner.hpp"

namespace zintu::app {

inline constexpr float kMinWindowWidth = 320.0f;
inline constexpr float kMinWindowHeight = 200.0f;
// X11 keeps window coordinates in 16 bits.
inline constexpr float kMaxWindowCoord = 32767.0f;
// SDL refuses to create a window larger than this on either side (the runner also keeps the
// window within its display).
inline constexpr float kMaxWindowSize = 16384.0f;

// One size axis from the settings: the larger of the value and `floor` (NaN and -inf give
// `floor`), at most kMaxWindowSize (+inf gives that). The window opens at this size and the
// window logic asks for the same, so both agree on where a centred window goes.
float window_size_axis(float value, float floor);
// The remembered outer position: only when both coordinates are present and finite,
// each saturated to the 16-bit range.
std::optional<runner::Vec2> window_position(const WindowCfg& window);

// Title "Zintu", inner size with its floor, minimum size 320 x 200, position only when both
// coordinates are present, fullscreen for the fullscreen mode, in the taskbar, with the icon
// when there is one; resizable, decorated and shown, except in the docked and overlay modes,
// which open undecorated, fixed in size, on top and hidden (the window logic shows them once
// placed).
runner::WindowOptions window_options(const Config& config, std::optional<runner::IconData> icon);

// The window options, centred unless a position is given.
runner::RunnerOptions runner_options(const Config& config, std::optional<runner::IconData> icon);

}  // namespace zintu::app
