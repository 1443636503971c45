#pragma once
// Paint callbacks: GPU drawing registered as a shape of an ImGui draw list.
// Every frame the runner first calls prepare() of every callback registered in that frame
// (offscreen work, before ImGui's draw data is rendered), then paint() runs at the
// callback's place inside ImGui's rendering, drawing into the window's framebuffer with the
// viewport set to the callback's rectangle. ImGui's render state is restored after paint().
#include <cstdint>
#include <memory>

#include <imgui.h>

#include "runner/render_state.hpp"

namespace zintu::runner {

// A rectangle in logical points, y down.
struct Rect {
    ImVec2 min;
    ImVec2 max;
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
    bool operator==(const Rect&) const = default;
};

// A rectangle in physical pixels, origin top-left of the window, y down.
struct PixelRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const PixelRect&) const = default;
};

// The window's drawable surface.
struct ScreenDescriptor {
    std::uint32_t size_in_pixels[2] = {0, 0};
    float pixels_per_point = 1.0f;
};

struct PaintInfo {
    Rect viewport;                 // the callback's rectangle, points
    Rect clip_rect;                // the draw command's clip rectangle, points
    float pixels_per_point = 1.0f;
    std::uint32_t screen_size_px[2] = {0, 0};

    // The callback's rectangle in pixels (rounded outwards would overdraw; rounded to nearest).
    PixelRect viewport_in_pixels() const;
    // The clip rectangle in pixels, limited to the screen.
    PixelRect clip_rect_in_pixels() const;
};

class PaintCallback {
public:
    virtual ~PaintCallback() = default;

    // Runs before ImGui's draw data is rendered. `resources` is already write-locked by
    // the runner: do not lock the render state's resources again here.
    virtual void prepare(gpu::Device& device, gpu::Queue& queue, const ScreenDescriptor& screen,
                         gpu::CommandEncoder& encoder, ResourceMap& resources) = 0;

    // Runs inside ImGui's rendering; `pass` draws into the window's framebuffer (the render
    // state's target format) with the viewport already set to info.viewport and the scissor to
    // info.clip_rect. `resources` is read-locked by the runner.
    virtual void paint(const PaintInfo& info, gpu::RenderPass& pass, const ResourceMap& resources) = 0;

    // True when this frame's paint() will write every pixel of the callback's rectangle with
    // alpha 1, replacing what is under it. Asked after prepare(); `resources` is read-locked.
    // The runner then skips the window clear and the shapes under the rectangle, which could
    // not show. Say false whenever the picture may be transparent anywhere.
    virtual bool paints_opaque(const ResourceMap&) const { return false; }
};

// Registers `callback` as a shape of `list` covering `rect` (points). Followed by a reset
// of ImGui's render state so later shapes draw normally. Only valid during a frame.
void add_paint_callback(ImDrawList* list, const Rect& rect, std::shared_ptr<PaintCallback> callback);

}  // namespace zintu::runner
