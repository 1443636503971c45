#pragma once
// The desktop's scale as X11 programs read it: the Xft.dpi resource of the root window's
// RESOURCE_MANAGER property, over 96. The toolkit draws at this many pixels per point.
#include <memory>
#include <optional>
#include <string_view>

namespace zintu::runner {

// Lowest and highest Xft.dpi taken as a scale (0.5 to 5 pixels per point); anything else,
// like a value that is no number, leaves the scale at 1.
inline constexpr double kMinXftDpi = 48.0;
inline constexpr double kMaxXftDpi = 480.0;

// The pixels-per-point factor of a resource database's text (as xrdb stores it); 1 when it
// has no Xft.dpi or one that is not a sane positive number.
float scale_from_resources(std::optional<std::string_view> resources);

namespace detail {

// Follows the root window's resources on a connection of its own.
class DesktopScale {
public:
    // None when the X display cannot be opened.
    static std::unique_ptr<DesktopScale> open();
    virtual ~DesktopScale() = default;
    virtual float factor() const = 0;
    // Takes in the resource changes announced since the last call; true when the factor changed.
    virtual bool poll() = 0;
};

}  // namespace detail
}  // namespace zintu::runner
