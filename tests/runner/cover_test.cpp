// An opaque paint callback over the whole window hides what ImGui would draw before it, and
// only then; shapes after it and in later lists stay.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "gpu/recording/recording.hpp"
#include "runner/frame_callbacks.hpp"
#include "runner/paint_callback.hpp"
#include "runner/render_state.hpp"

using namespace zintu;
using namespace zintu::runner;

namespace {

// Draws nothing; the only behaviour that matters is paints_opaque, which reports the flag given at
// construction.
class Scene final : public PaintCallback {
public:
    explicit Scene(bool opaque) : opaque_(opaque) {}
    void prepare(gpu::Device&, gpu::Queue&, const ScreenDescriptor&, gpu::CommandEncoder&, ResourceMap&) override {}
    void paint(const PaintInfo&, gpu::RenderPass&, const ResourceMap&) override {}
    bool paints_opaque(const ResourceMap&) const override { return opaque_; }

private:
    bool opaque_;
};

// covered is both what cover_under_opaque_callback must return and whether the black fill's clip
// rectangle ends up empty.
struct Case {
    const char* name;
    Rect rect;              // the callback's rectangle, points
    bool opaque;
    float pixels_per_point;
    bool covered;
};

// At 2 pixels a point, 160x100 points is the whole 320x200-pixel window; 319 points wide leaves
// one pixel column uncovered, so nothing is hidden.
TEST(OpaqueCover, HidesOnlyWhatLiesUnderAWholeWindowOpaqueCallback) {
    const std::vector<Case> cases = {
        {"opaque over the window", {{0, 0}, {320, 200}}, true, 1.0f, true},
        {"opaque over the window at 2 pixels a point", {{0, 0}, {160, 100}}, true, 2.0f, true},
        {"transparent over the window", {{0, 0}, {320, 200}}, false, 1.0f, false},
        {"opaque over a part", {{10, 20}, {110, 70}}, true, 1.0f, false},
        {"opaque, one pixel short", {{0, 0}, {319, 200}}, true, 1.0f, false},
    };
    // The recorder and render state are shared by all cases; each case makes and destroys its own
    // ImGui context.
    gpu::recording::Recorder rec;
    RenderState state(rec.context(), gpu::TextureFormat::Rgba8UnormSrgb);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImGuiContext* ctx = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        // The display in points times the scale is always 320x200 pixels, e.g. 160x100 points at
        // 2.0.
        io.DisplaySize = ImVec2(320.0f / c.pixels_per_point, 200.0f / c.pixels_per_point);
        io.DisplayFramebufferScale = ImVec2(c.pixels_per_point, c.pixels_per_point);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // Asking for the texture data builds the font atlas, which ImGui needs before NewFrame.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        ImGui::NewFrame();

        ImDrawList* back = ImGui::GetBackgroundDrawList();
        back->AddRectFilled({0, 0}, io.DisplaySize, IM_COL32(0, 0, 0, 255));  // the black fill
        add_paint_callback(back, c.rect, std::make_shared<Scene>(c.opaque));
        back->AddRectFilled({5, 5}, {50, 50}, IM_COL32(200, 0, 0, 255));  // a panel over the scene
        ImGui::GetForegroundDrawList()->AddRectFilled({60, 5}, {90, 50}, IM_COL32(0, 200, 0, 255));
        ImGui::Render();
        ImDrawData* data = ImGui::GetDrawData();

        ScreenDescriptor screen;
        screen.size_in_pixels[0] = 320;
        screen.size_in_pixels[1] = 200;
        screen.pixels_per_point = c.pixels_per_point;
        // Clip rectangles of every command, in list order, so that afterwards only the first
        // command's may differ.
        std::vector<ImVec4> before;
        for (int l = 0; l < data->CmdListsCount; ++l)
            for (const ImDrawCmd& cmd : data->CmdLists[l]->CmdBuffer) before.push_back(cmd.ClipRect);

        EXPECT_EQ(detail::cover_under_opaque_callback(state, screen, data), c.covered);

        // Background list: fill, callback, reset, panel; foreground list: one rectangle.
        ASSERT_EQ(data->CmdListsCount, 2);
        const ImDrawList& bg = *data->CmdLists[0];
        ASSERT_GE(bg.CmdBuffer.Size, 4);
        // A command counts as hidden when its clip rectangle has no width or no height.
        auto hidden = [](const ImDrawCmd& cmd) { return cmd.ClipRect.z <= cmd.ClipRect.x || cmd.ClipRect.w <= cmd.ClipRect.y; };
        EXPECT_EQ(hidden(bg.CmdBuffer[0]), c.covered) << "the black fill";
        std::size_t i = 0;
        for (int l = 0; l < data->CmdListsCount; ++l) {
            for (int k = 0; k < data->CmdLists[l]->CmdBuffer.Size; ++k, ++i) {
                // Skips the black fill; the callback, the panel drawn after it and the foreground
                // rectangle must keep their clip rectangles.
                if (l == 0 && k == 0) continue;
                const ImVec4 now = data->CmdLists[l]->CmdBuffer[k].ClipRect;
                EXPECT_TRUE(now.x == before[i].x && now.y == before[i].y && now.z == before[i].z && now.w == before[i].w)
                    << "list " << l << " command " << k << " changed";
            }
        }
        // Drops the callbacks registered this frame so the next case starts with none.
        detail::clear_frame_callbacks();
        ImGui::DestroyContext(ctx);
    }
}

TEST(OpaqueCover, NothingRegisteredOrAnEmptyScreen) {
    gpu::recording::Recorder rec;
    RenderState state(rec.context(), gpu::TextureFormat::Rgba8Unorm);
    ScreenDescriptor screen;
    // A default screen with no draw data, then a 320x200 screen with empty draw data: both report
    // nothing covered.
    EXPECT_FALSE(detail::cover_under_opaque_callback(state, screen, nullptr));
    ImDrawData empty;
    screen.size_in_pixels[0] = 320;
    screen.size_in_pixels[1] = 200;
    EXPECT_FALSE(detail::cover_under_opaque_callback(state, screen, &empty));
}

}  // namespace
