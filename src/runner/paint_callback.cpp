/*
 * Keeps the list of paint callbacks registered during a frame and runs them inside ImGui's OpenGL
 * rendering. add_paint_callback stores each callback and its rectangle in a static registry that
 * owns the entries. It then puts a trampoline command and a render-state reset into the draw list,
 * pointing at the entry. Before rendering, prepare_frame_callbacks runs every prepare(), and
 * cover_under_opaque_callback may blank the commands hidden under an opaque full-screen callback.
 * set_paint_target must be set around ImGui's rendering, and clear_frame_callbacks must come only
 * after it, since draw commands hold raw pointers into the registry.
 */
#include "runner/paint_callback.hpp"

#include <algorithm>
#include <cmath>

#include <epoxy/gl.h>

#include "runner/frame_callbacks.hpp"

namespace zintu::runner {
namespace {

// A function-local static, created on first use; entries stay alive until clear_frame_callbacks.
std::vector<std::unique_ptr<detail::RegisteredCallback>>& registry() {
    static std::vector<std::unique_ptr<detail::RegisteredCallback>> callbacks;
    return callbacks;
}

// Null outside rendering, so the trampoline then draws nothing.
const detail::PaintTarget* g_target = nullptr;

// Rounds to the nearest pixel; NaN or infinity gives 0, and clamping to ±1e9 keeps the int32 cast
// in range. Example: 10.3 points at 1.5 ppp is 15.45, giving 15.
std::int32_t px(float points, float ppp) {
    double v = std::round(static_cast<double>(points) * ppp);
    if (!std::isfinite(v)) return 0;
    return static_cast<std::int32_t>(std::clamp(v, -1e9, 1e9));
}

// Converts each corner separately and clamps size at zero, so an inverted rectangle becomes empty.
// Example: min 10, max 20 at ppp 2 gives x 20, width 20.
PixelRect to_pixels(const Rect& r, float ppp) {
    std::int32_t x0 = px(r.min.x, ppp), y0 = px(r.min.y, ppp);
    std::int32_t x1 = px(r.max.x, ppp), y1 = px(r.max.y, ppp);
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

void paint_trampoline(const ImDrawList*, const ImDrawCmd* cmd) {
    const detail::PaintTarget* target = g_target;
    auto* entry = static_cast<detail::RegisteredCallback*>(cmd->UserCallbackData);
    // Returns before any GL call when there is no target, render state or callback.
    if (!target || !target->render_state || !entry || !entry->callback) return;

    PaintInfo info;
    info.viewport = entry->rect;
    info.clip_rect = Rect{{cmd->ClipRect.x, cmd->ClipRect.y}, {cmd->ClipRect.z, cmd->ClipRect.w}};
    info.pixels_per_point = target->screen.pixels_per_point;
    info.screen_size_px[0] = target->screen.size_in_pixels[0];
    info.screen_size_px[1] = target->screen.size_in_pixels[1];
    PixelRect vp = info.viewport_in_pixels();
    PixelRect clip = info.clip_rect_in_pixels();
    // An empty viewport or clip, for instance one entirely off screen, skips the callback.
    if (vp.width <= 0 || vp.height <= 0 || clip.width <= 0 || clip.height <= 0) return;

    // GL counts rows from the bottom.
    auto fb_h = static_cast<std::int32_t>(info.screen_size_px[1]);
    // Example: fb_h 600, vp.y 100, height 200 gives a GL y of 300.
    glViewport(vp.x, fb_h - (vp.y + vp.height), vp.width, vp.height);
    glEnable(GL_SCISSOR_TEST);
    glScissor(clip.x, fb_h - (clip.y + clip.height), clip.width, clip.height);

    RenderState& state = *target->render_state;
    gpu::CommandEncoder encoder = state.device().create_command_encoder("zintu paint callback");
    {
        gpu::RenderPassDescriptor desc;
        desc.label = "zintu paint callback";
        gpu::RenderPassColorAttachment color;
        color.view = target->surface;
        // Load keeps what ImGui has already drawn under the callback.
        color.load_op = gpu::LoadOp::Load;
        desc.color_attachments.push_back(color);
        gpu::RenderPass pass = encoder.begin_render_pass(desc);
        // The read lock lasts only for paint() and is released before the submit.
        auto resources = state.read_resources();
        entry->callback->paint(info, pass, *resources);
        pass.end();
    }
    state.queue().submit(encoder.finish("zintu paint callback"));
}

}  // namespace

PixelRect PaintInfo::viewport_in_pixels() const { return to_pixels(viewport, pixels_per_point); }

PixelRect PaintInfo::clip_rect_in_pixels() const {
    PixelRect r = to_pixels(clip_rect, pixels_per_point);
    // Caps the size so the cast to int32 stays non-negative.
    auto w = static_cast<std::int32_t>(std::min<std::uint32_t>(screen_size_px[0], 1'000'000'000u));
    auto h = static_cast<std::int32_t>(std::min<std::uint32_t>(screen_size_px[1], 1'000'000'000u));
    std::int32_t x0 = std::clamp(r.x, 0, w), y0 = std::clamp(r.y, 0, h);
    // Example: clip x -5 width 20 on a 10-pixel-wide screen gives x 0, width 10.
    std::int32_t x1 = std::clamp(r.x + r.width, 0, w), y1 = std::clamp(r.y + r.height, 0, h);
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

void add_paint_callback(ImDrawList* list, const Rect& rect, std::shared_ptr<PaintCallback> callback) {
    if (!list || !callback) return;
    auto& reg = registry();
    reg.push_back(std::make_unique<detail::RegisteredCallback>(detail::RegisteredCallback{std::move(callback), rect}));
    list->AddCallback(paint_trampoline, reg.back().get());
    list->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

namespace detail {

const std::vector<std::unique_ptr<RegisteredCallback>>& frame_callbacks() { return registry(); }
void clear_frame_callbacks() { registry().clear(); }
void set_paint_target(const PaintTarget* target) { g_target = target; }

// With no callbacks, no encoder is made; the write lock ends before the submit.
void prepare_frame_callbacks(RenderState& state, const ScreenDescriptor& screen) {
    if (registry().empty()) return;
    gpu::CommandEncoder encoder = state.device().create_command_encoder("zintu prepare");
    {
        auto resources = state.write_resources();
        for (const auto& entry : registry())
            entry->callback->prepare(state.device(), state.queue(), screen, encoder, *resources);
    }
    state.queue().submit(encoder.finish("zintu prepare"));
}

// Searches lists and commands from last to first, so the first match found is the callback drawn
// last. The callback's rectangle and its clip must both round to exactly the whole screen.
bool cover_under_opaque_callback(RenderState& state, const ScreenDescriptor& screen, ImDrawData* draw_data) {
    if (!draw_data || registry().empty()) return false;
    const PixelRect whole{0, 0, static_cast<std::int32_t>(std::min<std::uint32_t>(screen.size_in_pixels[0], 1'000'000'000u)),
                          static_cast<std::int32_t>(std::min<std::uint32_t>(screen.size_in_pixels[1], 1'000'000'000u))};
    if (whole.width <= 0 || whole.height <= 0) return false;
    auto covers = [&](const Rect& r) {
        PaintInfo info;
        info.viewport = r;
        info.clip_rect = r;
        info.pixels_per_point = screen.pixels_per_point;
        info.screen_size_px[0] = screen.size_in_pixels[0];
        info.screen_size_px[1] = screen.size_in_pixels[1];
        return info.viewport_in_pixels() == whole && info.clip_rect_in_pixels() == whole;
    };
    // The last opaque full-screen callback hides the most.
    auto resources = state.read_resources();
    for (int l = draw_data->CmdListsCount - 1; l >= 0; --l) {
        ImDrawList* list = draw_data->CmdLists[l];
        for (int c = list->CmdBuffer.Size - 1; c >= 0; --c) {
            const ImDrawCmd& cmd = list->CmdBuffer[c];
            // Trampoline commands are recognised by their function pointer.
            if (cmd.UserCallback != paint_trampoline) continue;
            const auto* entry = static_cast<const RegisteredCallback*>(cmd.UserCallbackData);
            if (!entry || !entry->callback) continue;
            const Rect clip{{cmd.ClipRect.x, cmd.ClipRect.y}, {cmd.ClipRect.z, cmd.ClipRect.w}};
            if (!covers(entry->rect) || !covers(clip) || !entry->callback->paints_opaque(*resources)) continue;
            // An empty clip rectangle makes ImGui's renderer skip a command.
            auto hide = [](ImDrawCmd& d) {
                if (!d.UserCallback) d.ClipRect = ImVec4(0, 0, 0, 0);
            };
            // Only plain draw commands earlier than the match are blanked; callback commands and
            // later shapes still run.
            for (int k = 0; k < c; ++k) hide(list->CmdBuffer[k]);
            for (int k = 0; k < l; ++k)
                for (ImDrawCmd& d : draw_data->CmdLists[k]->CmdBuffer) hide(d);
            return true;
        }
    }
    return false;
}

}  // namespace detail
}  // namespace zintu::runner
