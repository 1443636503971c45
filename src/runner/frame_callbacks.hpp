#pragma once
// Runner-internal: the paint callbacks registered during the current frame and the target
// their paint steps draw onto.
#include <memory>
#include <vector>

#include "runner/paint_callback.hpp"

namespace zintu::runner::detail {

struct RegisteredCallback {
    std::shared_ptr<PaintCallback> callback;
    Rect rect;
};

// Callbacks in registration order; they stay alive until clear_frame_callbacks().
const std::vector<std::unique_ptr<RegisteredCallback>>& frame_callbacks();
void clear_frame_callbacks();

// Where paint steps draw during ImGui's rendering; paint steps are skipped while unset.
struct PaintTarget {
    RenderState* render_state = nullptr;
    ScreenDescriptor screen;
    gpu::TextureView surface;  // the window's framebuffer in the render state's target format
};
void set_paint_target(const PaintTarget* target);

// Runs prepare() of every registered callback into one encoder and submits it.
void prepare_frame_callbacks(RenderState& state, const ScreenDescriptor& screen);

// When a registered callback paints the whole screen opaquely, hides every draw command
// that ImGui would render before it (earlier lists and earlier commands of its list) and
// returns true: neither those shapes nor the window's clear colour can show. Returns false
// and changes nothing otherwise. Call after prepare_frame_callbacks(), before rendering.
bool cover_under_opaque_callback(RenderState& state, const ScreenDescriptor& screen, ImDrawData* draw_data);

}  // namespace zintu::runner::detail
