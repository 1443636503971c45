#pragma once
// Fonts are registered at their size in points. The atlas is baked at that size times the
// pixels-per-point factor, so text is rasterised at the size it has on screen, and ImGui lays
// it out in points through its global font scale.
#include <vector>

#include <imgui.h>

namespace zintu::runner::detail {

class FontScale {
public:
    // Bakes the atlas of `io` for `pixels_per_point` when fonts were registered since the last
    // bake or the factor changed; true when it did (the texture must be uploaded again).
    bool update(ImGuiIO& io, float pixels_per_point);

private:
    // What a font's configuration measures in pixels, as registered (points).
    struct Metrics {
        float size = 0.0f;
        ImVec2 offset;
        ImVec2 spacing;
        float min_advance = 0.0f;
        float max_advance = 0.0f;
    };
    std::vector<Metrics> points_;
    float baked_for_ = 0.0f;
};

}  // namespace zintu::runner::detail
