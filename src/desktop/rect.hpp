#pragma once
// A window rectangle in screen pixels, as the desktop and the window logic share it.
#include <cstdint>

namespace zintu::desktop {

// Right and bottom are exclusive.
struct RectI {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    std::int64_t width() const { return std::int64_t{right} - left; }
    std::int64_t height() const { return std::int64_t{bottom} - top; }
    bool operator==(const RectI&) const = default;
};

}  // namespace zintu::desktop
