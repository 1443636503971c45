#pragma once
// Whether the program's window can be seen at all, and its size, as the X server has them.
#include <memory>
#include <optional>

#include "runner/runner.hpp"

namespace zintu::runner::detail {

// Follows whether the window is viewable: mapped, and every window above it up to the root
// mapped too. A window manager hides a window on a workspace that is not shown, or inside a
// frame it unmapped, without unmapping the window itself. Follows its size too. The structure
// events of the window and of those above it arrive on a connection of its own, so a frame
// with nothing new costs no round trip to the server.
class ViewableWatch {
public:
    // None when the window has no X11 identity or the display cannot be opened.
    static std::unique_ptr<ViewableWatch> open(const NativeHandle& handle);
    virtual ~ViewableWatch() = default;
    // Takes in the events since the last call.
    virtual void poll() = 0;
    // As of the last poll.
    virtual bool viewable() const = 0;
    // The window's size as of the last poll, in pixels; none when it could not be read.
    // SDL's own can be one it asked for and never got.
    virtual std::optional<PixelSize> size() const = 0;
};

}  // namespace zintu::runner::detail
