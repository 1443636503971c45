#include "runner/font_scale.hpp"

#include <cfloat>

namespace zintu::runner::detail {

bool FontScale::update(ImGuiIO& io, float pixels_per_point) {
    ImFontAtlas& atlas = *io.Fonts;
    const float p = pixels_per_point > 0.0f ? pixels_per_point : 1.0f;
    // An atlas not built holds fonts as registered: in points.
    const bool registered = !atlas.IsBuilt();
    if (!registered && p == baked_for_) return false;
    if (registered) {
        if (atlas.ConfigData.empty()) atlas.AddFontDefault();
        points_.clear();
        for (const ImFontConfig& c : atlas.ConfigData)
            points_.push_back({c.SizePixels, c.GlyphOffset, c.GlyphExtraSpacing, c.GlyphMinAdvanceX,
                               c.GlyphMaxAdvanceX});
    }
    if (points_.size() != static_cast<std::size_t>(atlas.ConfigData.Size)) return false;
    for (int i = 0; i < atlas.ConfigData.Size; ++i) {
        ImFontConfig& c = atlas.ConfigData[i];
        const Metrics& m = points_[static_cast<std::size_t>(i)];
        c.SizePixels = m.size * p;
        c.GlyphOffset = ImVec2(m.offset.x * p, m.offset.y * p);
        c.GlyphExtraSpacing = ImVec2(m.spacing.x * p, m.spacing.y * p);
        c.GlyphMinAdvanceX = m.min_advance * p;
        c.GlyphMaxAdvanceX = m.max_advance < FLT_MAX ? m.max_advance * p : m.max_advance;
    }
    atlas.Build();
    io.FontGlobalScale = 1.0f / p;
    baked_for_ = p;
    return true;
}

}  // namespace zintu::runner::detail
