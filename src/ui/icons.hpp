#pragma once
// The panel's icons as vector shapes: the six interface icons at a centre point and the
// emblem of each visual mode scaled to a rectangle. The geometry is pure so tests read it.
#include <cstdint>
#include <vector>

#include <imgui.h>

#include "app/ui_action.hpp"
#include "ui/color.hpp"

namespace zintu::ui {

enum class UiIcon : std::uint8_t { Settings = 0, Expand = 1, Collapse = 2, Close = 3, Undo = 4, Shuffle = 5 };

struct Shape {
    enum class Kind : std::uint8_t { Polyline, FilledCircle, StrokedCircle, StrokedRect };
    Kind kind = Kind::Polyline;
    std::vector<ImVec2> points;  // polyline points; circle centre; rectangle min and max
    float radius = 0.0f;         // circle radius; rectangle corner radius
    float width = 0.0f;          // stroke width
    Color color;
    bool inside = false;         // rectangle stroke drawn inside its rectangle
};

std::vector<Shape> icon_shapes(ImVec2 centre, UiIcon icon, Color color);
std::vector<Shape> mode_icon_shapes(ImVec2 min, ImVec2 max, VisualMode mode, Color color);

void paint_shapes(ImDrawList* list, const std::vector<Shape>& shapes);
void paint_icon(ImDrawList* list, ImVec2 centre, UiIcon icon, Color color);
void paint_mode_icon(ImDrawList* list, ImVec2 min, ImVec2 max, VisualMode mode, Color color);

// The undo icon button of the bar; appends at most one Undo.
void undo_button(bool can_undo, Color accent, std::vector<app::UiAction>& actions);

}  // namespace zintu::ui
