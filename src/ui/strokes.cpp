#include "ui/strokes.hpp"

#include <algorithm>

namespace zintu::ui {

void stroke_line(ImDrawList* list, ImVec2 a, ImVec2 b, Color color, float width) {
    const ImU32 c = paint_color(color);
    if ((c & IM_COL32_A_MASK) == 0) return;
    list->PathLineTo(a);
    list->PathLineTo(b);
    list->PathStroke(c, 0, width);
}

void stroke_rect(ImDrawList* list, const Rect& path, Color color, float rounding, float width) {
    const ImU32 c = paint_color(color);
    if ((c & IM_COL32_A_MASK) == 0) return;
    list->PathRect(path.min, path.max, std::max(rounding, 0.0f));
    list->PathStroke(c, ImDrawFlags_Closed, width);
}

void stroke_rect_inside(ImDrawList* list, const Rect& r, Color color, float rounding, float width) {
    stroke_rect(list, shrink(r, width * 0.5f), color, rounding - width * 0.5f, width);
}

void stroke_rect_outside(ImDrawList* list, const Rect& r, Color color, float rounding, float width) {
    stroke_rect(list, shrink(r, -width * 0.5f), color, rounding + width * 0.5f, width);
}

}  // namespace zintu::ui
