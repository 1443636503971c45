/*
 * Bakes the ImGui font atlas at a pixels-per-point factor while layout stays in points. When the
 * atlas is not yet built, the registered configs are taken as sizes in points and their metrics
 * are saved in points_. Every bake writes those metrics times the factor back into the configs,
 * builds, and sets FontGlobalScale to the inverse. points_ and ConfigData must stay index-aligned,
 * which is why dropping a font erases from both.
 */
#include "runner/font_scale.hpp"

#include <cfloat>

#include "runner/assets.hpp"
#include "util/log.hpp"

namespace zintu::runner::detail {

bool FontScale::update(ImGuiIO& io, float pixels_per_point) {
    ImFontAtlas& atlas = *io.Fonts;
    // A factor of zero or below is treated as 1.
    const float p = pixels_per_point > 0.0f ? pixels_per_point : 1.0f;
    // An atlas not built holds fonts as registered: in points.
    const bool registered = !atlas.IsBuilt();
    // A built atlas at the same factor needs nothing.
    if (!registered && p == baked_for_) return false;
    if (registered) {
        // With no fonts registered, ImGui's default font is added so there is something to bake.
        if (atlas.ConfigData.empty()) atlas.AddFontDefault();
        points_.clear();
        for (const ImFontConfig& c : atlas.ConfigData)
            points_.push_back({c.SizePixels, c.GlyphOffset, c.GlyphExtraSpacing, c.GlyphMinAdvanceX,
                               c.GlyphMaxAdvanceX});
    }
    // The counts differ if fonts were added to a built atlas; its configs can't then be paired
    // with their point metrics, so nothing is baked.
    if (points_.size() != static_cast<std::size_t>(atlas.ConfigData.Size)) return false;
    for (int i = 0; i < atlas.ConfigData.Size; ++i) {
        ImFontConfig& c = atlas.ConfigData[i];
        const Metrics& m = points_[static_cast<std::size_t>(i)];
        // A 16-point font at factor 1.5 bakes at 24 pixels, and FontGlobalScale of 1/1.5 lays it
        // out as 16 again.
        c.SizePixels = m.size * p;
        c.GlyphOffset = ImVec2(m.offset.x * p, m.offset.y * p);
        c.GlyphExtraSpacing = ImVec2(m.spacing.x * p, m.spacing.y * p);
        c.GlyphMinAdvanceX = m.min_advance * p;
        // FLT_MAX means no limit; multiplying it could overflow to infinity, so it is kept as it
        // is.
        c.GlyphMaxAdvanceX = m.max_advance < FLT_MAX ? m.max_advance * p : m.max_advance;
    }
    if (!atlas.Build()) {
        // A font the panel can do without stopped the bake: without them, rather than no
        // panel at all (ImGui aborts on a frame with an atlas not built).
        const auto log = log::get("zintu::runner");
        int dropped = 0;
        // Walks backwards so each erase shifts only entries already visited. Only merged fonts
        // that came from font_file are dropped; a primary font never is.
        for (int i = atlas.ConfigData.Size - 1; i >= 0; --i) {
            ImFontConfig& c = atlas.ConfigData[i];
            if (!c.MergeMode || !is_font_file(c.Name)) continue;
            log->warn("No se pudo preparar la fuente {}: el panel sigue sin ella", c.Name);
            // Data owned by the atlas is freed here; fonts added through add_embedded_font are not
            // owned.
            if (c.FontDataOwnedByAtlas) IM_FREE(c.FontData);
            atlas.ConfigData.erase(atlas.ConfigData.Data + i);
            points_.erase(points_.begin() + i);
            ++dropped;
        }
        // On a second failure the error is logged, yet the factor is still recorded and true is
        // returned.
        if (dropped == 0 || !atlas.Build()) log->error("No se pudo preparar el atlas de fuentes del panel");
    }
    io.FontGlobalScale = 1.0f / p;
    baked_for_ = p;
    return true;
}

}  // namespace zintu::runner::detail
