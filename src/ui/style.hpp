#pragma once
// The panel's fonts and the widget style of its regions.
#include <string_view>

#include <imgui.h>

#include "ui/color.hpp"

namespace zintu::ui {

// The font families: the proportional one (Instrument Sans, falling back to ImGui's default
// font), ImGui's own monospace font, and the two named families without fallback.
enum class Family { Proportional, Monospace, Outfit, Mono };

// Registers the embedded fonts at the sizes the panel uses and installs the dark visuals.
// Call once, with the context current, before the first frame builds the font atlas.
void setup_ui_look();

// Physical pixels per point of the frame being built (1 without a context).
float pixels_per_point();

// Anti-aliased edges of the current window's later shapes one physical pixel wide, as at one
// pixel per point (ImGui makes them a point wide). Call right after the window begins.
void sharp_edges();

// The font of the family baked nearest to `size` (ImGui's default font before setup).
ImFont* font_of(Family family, float size);

// Size of one line of text in a family, without wrapping.
ImVec2 text_size(Family family, float size, std::string_view text);

// Paints one line of text with its anchor at `pos`: `hx`/`vy` 0 left/top, 0.5 centre, 1 right/bottom.
void paint_text(ImDrawList* list, Family family, float size, ImVec2 pos, float hx, float vy, Color color,
                std::string_view text);

// The dock style of one region: pushed on construction, popped on destruction.
class DockStyle {
public:
    explicit DockStyle(Color accent);
    ~DockStyle();
    DockStyle(const DockStyle&) = delete;
    DockStyle& operator=(const DockStyle&) = delete;

private:
    int colors_ = 0;
    int vars_ = 0;
};

// The accent of the innermost dock style in force (the first mode's when none is).
Color dock_accent();

// A tooltip with the text as it is (no format, no id parsing).
void tooltip_text(std::string_view text);

}  // namespace zintu::ui
