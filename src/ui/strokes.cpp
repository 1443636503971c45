#include "ui/strokes.hpp"

#include <algorithm>
#include <cmath>

#include "ui/style.hpp"

namespace zintu::ui {

namespace {

// At more than one pixel per point a stroke is as many whole pixels wide as comes nearest to
// its width, and its path is moved so both of its edges lie between physical pixels. At one
// pixel per point the callers' half-pixel paths already do that.
struct Snap {
    float p = pixels_per_point();
    float pixels(float width) const { return std::max(1.0f, std::round(width * p)); }
    float width(float w) const { return p == 1.0f ? w : pixels(w) / p; }
    float at(float v, float w) const {
        if (p == 1.0f) return v;
        const float half = pixels(w) * 0.5f;
        return (std::round(v * p - half) + half) / p;
    }
};

}  // namespace

void stroke_line(ImDrawList* list, ImVec2 a, ImVec2 b, Color color, float width) {
    const ImU32 c = paint_color(color);
    if ((c & IM_COL32_A_MASK) == 0) return;
    const Snap s;
    // A level or upright line keeps its row or column; others are drawn as they lie.
    if (a.y == b.y) a.y = b.y = s.at(a.y, width);
    if (a.x == b.x) a.x = b.x = s.at(a.x, width);
    list->PathLineTo(a);
    list->PathLineTo(b);
    list->PathStroke(c, 0, s.width(width));
}

void stroke_rect(ImDrawList* list, const Rect& path, Color color, float rounding, float width) {
    const ImU32 c = paint_color(color);
    if ((c & IM_COL32_A_MASK) == 0) return;
    const Snap s;
    const ImVec2 min(s.at(path.min.x, width), s.at(path.min.y, width));
    const ImVec2 max(s.at(path.max.x, width), s.at(path.max.y, width));
    list->PathRect(min, max, std::max(rounding, 0.0f));
    list->PathStroke(c, ImDrawFlags_Closed, s.width(width));
}

void stroke_rect_inside(ImDrawList* list, const Rect& r, Color color, float rounding, float width) {
    stroke_rect(list, shrink(r, width * 0.5f), color, rounding - width * 0.5f, width);
}

void stroke_rect_outside(ImDrawList* list, const Rect& r, Color color, float rounding, float width) {
    stroke_rect(list, shrink(r, -width * 0.5f), color, rounding + width * 0.5f, width);
}

}  // namespace zintu::ui
