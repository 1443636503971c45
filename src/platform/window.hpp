#pragma once
// The program's own top-level window as the window logic drives it: style bits, opacity,
// stacking, title-bar theme, activation and its outer rectangle in physical pixels.
#include <cstdint>
#include <memory>
#include <optional>

#include "desktop/rect.hpp"
#include "runner/runner.hpp"
#include "util/error.hpp"

namespace zintu::platform {

using desktop::RectI;

// Style bits kept with the values the settings and logs have always used.
inline constexpr std::uint32_t kStyleClickThrough = 0x20;  // input passes to the window beneath
inline constexpr std::uint32_t kStyleLayered = 0x80000;    // the window has its own opacity

class OwnWindow {
public:
    virtual ~OwnWindow() = default;

    // The style bits the window has now (read from the window system every time).
    virtual std::uint32_t style_bits() = 0;
    // Every call below returns false when the window system refused it.
    virtual bool set_style_bits(std::uint32_t bits) = 0;
    // 0 transparent .. 255 opaque; only meaningful while the window is layered.
    virtual bool set_opacity(std::uint8_t alpha) = 0;
    virtual bool set_topmost(bool on) = 0;
    virtual bool set_dark_title(bool dark) = 0;
    // Raise the window and give it the keyboard focus.
    virtual bool set_foreground() = 0;
    // Whether the window takes the keyboard focus when it is shown the next times; set
    // before it is shown.
    virtual bool set_focus_on_show(bool take) = 0;
    // Takes away the demands-attention mark a window manager puts on a window it maps
    // without the focus; false when there was none (or it could not be taken away).
    virtual bool clear_attention() = 0;

    virtual bool is_minimized() = 0;
    // Mapped on screen (not hidden, not minimised).
    virtual bool is_shown() = 0;
    // The outer rectangle, frame included; none when it cannot be read.
    virtual std::optional<RectI> outer_rect() = 0;
    // Moves and resizes the outer rectangle without changing the stacking or the focus.
    virtual bool set_outer_rect(const RectI& rect) = 0;
    // Moves the outer top-left corner, keeping the size.
    virtual bool move_to(std::int32_t x, std::int32_t y) = 0;
};

// The X11 side of the runner's window, on a connection of its own.
Result<std::unique_ptr<OwnWindow>> open_x11_window(const runner::NativeHandle& handle);

}  // namespace zintu::platform
