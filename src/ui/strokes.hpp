#pragma once
// The panel's thin lines, placed in its own coordinates: a path point is where the middle of
// the stroke lies, so a 1 px line at y = 10.5 lights row 10 and nothing else. ImGui's AddLine
// and AddRect shift their points by half a pixel themselves (they expect whole-pixel
// corners); these go through its path calls, which do not.
#include <imgui.h>

#include "ui/color.hpp"
#include "ui/layout.hpp"

namespace zintu::ui {

void stroke_line(ImDrawList* list, ImVec2 a, ImVec2 b, Color color, float width = 1.0f);
// A rounded rectangle's outline with the stroke's path exactly on `path`.
void stroke_rect(ImDrawList* list, const Rect& path, Color color, float rounding, float width = 1.0f);
// The outline lying wholly inside / outside `r`, following its corner radius.
void stroke_rect_inside(ImDrawList* list, const Rect& r, Color color, float rounding, float width = 1.0f);
void stroke_rect_outside(ImDrawList* list, const Rect& r, Color color, float rounding, float width = 1.0f);

}  // namespace zintu::ui
