/*
 * Builds the panel's icons as lists of Shape values and draws them in a separate step, so the
 * geometry can be checked without drawing. icon_shapes places the interface icons around a centre
 * at fixed pixel sizes; mode_icon_shapes scales each visual mode's emblem to a rectangle.
 * paint_shapes turns each Shape into one draw call, and undo_button uses the undo icon to queue an
 * Undo action.
 */
#include "ui/icons.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/strokes.hpp"
#include "ui/style.hpp"
#include "ui/widgets.hpp"

namespace zintu::ui {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

Shape line(std::vector<ImVec2> pts, float width, Color c) {
    return {Shape::Kind::Polyline, std::move(pts), 0.0f, width, c, false};
}
Shape disc(ImVec2 c, float r, Color col) { return {Shape::Kind::FilledCircle, {c}, r, 0.0f, col, false}; }
Shape ring(ImVec2 c, float r, float w, Color col) { return {Shape::Kind::StrokedCircle, {c}, r, w, col, false}; }
Shape frame(ImVec2 a, ImVec2 b, float rounding, float w, Color col, bool inside) {
    return {Shape::Kind::StrokedRect, {a, b}, rounding, w, col, inside};
}

}  // namespace

// Strokes share a 1.6 px width; an icon value outside the six cases yields an empty list.
std::vector<Shape> icon_shapes(ImVec2 c, UiIcon icon, Color col) {
    const float w = 1.6f;
    const float cx = c.x, cy = c.y;
    std::vector<Shape> out;
    switch (icon) {
        case UiIcon::Settings: {
            out.push_back(ring(c, 5.0f, w, col));
            // 5.374 is 7.6/√2, so the diagonal dots lie on the same 7.6 px radius as the others:
            // eight dots at 45° steps around the ring.
            const float d = 5.374f;
            const ImVec2 offsets[] = {{7.6f, 0}, {d, d}, {0, 7.6f}, {-d, d}, {-7.6f, 0}, {-d, -d}, {0, -7.6f}, {d, -d}};
            for (ImVec2 o : offsets) out.push_back(disc({cx + o.x, cy + o.y}, 1.4f, col));
            out.push_back(disc(c, 1.6f, col));
            break;
        }
        // The apex is 2.5 px above the centre, since ImGui's y grows downwards; Collapse mirrors
        // it.
        case UiIcon::Expand:
            out.push_back(line({{cx - 5, cy + 2.5f}, {cx, cy - 2.5f}}, w, col));
            out.push_back(line({{cx, cy - 2.5f}, {cx + 5, cy + 2.5f}}, w, col));
            break;
        case UiIcon::Collapse:
            out.push_back(line({{cx - 5, cy - 2.5f}, {cx, cy + 2.5f}}, w, col));
            out.push_back(line({{cx, cy + 2.5f}, {cx + 5, cy - 2.5f}}, w, col));
            break;
        case UiIcon::Close:
            out.push_back(line({{cx - 4.5f, cy - 4.5f}, {cx + 4.5f, cy + 4.5f}}, w, col));
            out.push_back(line({{cx + 4.5f, cy - 4.5f}, {cx - 4.5f, cy + 4.5f}}, w, col));
            break;
        case UiIcon::Undo: {
            // 17 points every 16.875°, radius 5.5 around (cx+0.5, cy+1), from the left over the
            // top to the bottom; the first point is exactly p0 = (cx−5, cy+1), where both
            // arrowhead strokes start.
            std::vector<ImVec2> arc;
            for (int i = 0; i <= 16; ++i) {
                const float a = (180.0f + 270.0f / 16.0f * static_cast<float>(i)) * kPi / 180.0f;
                arc.push_back({cx + 0.5f + 5.5f * std::cos(a), cy + 1.0f + 5.5f * std::sin(a)});
            }
            out.push_back(line(std::move(arc), w, col));
            const ImVec2 p0(cx - 5.0f, cy + 1.0f);
            out.push_back(line({p0, {p0.x - 2.5f, p0.y - 3.0f}}, w, col));
            out.push_back(line({p0, {p0.x + 3.0f, p0.y - 2.0f}}, w, col));
            break;
        }
        case UiIcon::Shuffle:
            // A 13 px rounded square holding five dots as on a die.
            out.push_back(frame({cx - 6.5f, cy - 6.5f}, {cx + 6.5f, cy + 6.5f}, 3.0f, w, col, false));
            for (ImVec2 o : {ImVec2(-3, -3), ImVec2(3, 3), ImVec2(0, 0), ImVec2(3, -3), ImVec2(-3, 3)})
                out.push_back(disc({cx + o.x, cy + o.y}, 1.2f, col));
            break;
    }
    return out;
}

std::vector<Shape> mode_icon_shapes(ImVec2 p0, ImVec2 p1, VisualMode mode, Color col) {
    const float x0 = p0.x, y0 = p0.y, x1 = p1.x, y1 = p1.y;
    const float w = x1 - x0, h = y1 - y0;
    const float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
    // The shorter side, so round emblems fit inside the rectangle; a NaN height falls back to the
    // width.
    const float m = std::isnan(h) ? w : std::min(w, h);
    // Channels are scaled by alpha/255 and alpha is replaced, so col's own alpha is not kept.
    const auto a = [&](std::uint8_t alpha) { return at_alpha(col, alpha); };
    std::vector<Shape> out;
    switch (mode) {
        case VisualMode::WavyForm3: {
            for (int k = 0; k < 2; ++k) {
                std::vector<ImVec2> pts;
                for (int i = 0; i < 24; ++i) {
                    const float fi = static_cast<float>(i);
                    // One and a half sine periods under a half-sine envelope that is zero at both
                    // ends, so each curve starts and ends on the centre line; the second is
                    // shifted 0.9 rad, thinner and fainter.
                    const float y = cy + 0.32f * h * std::sin(3 * kPi * fi / 23 + (k ? 0.9f : 0.0f)) *
                                             std::sin(kPi * fi / 23);
                    pts.push_back({x0 + w * fi / 23, y});
                }
                out.push_back(line(std::move(pts), k ? 1.0f : 1.5f, k ? a(110) : col));
            }
            break;
        }
        case VisualMode::WaveRing: {
            const float r0 = 0.36f * m;
            for (int k = 0; k < 2; ++k) {
                std::vector<ImVec2> pts;
                for (int i = 0; i <= 48; ++i) {
                    // i % 48 repeats point 0 as point 48, closing the loop that an open polyline
                    // would otherwise leave; the radius swings ±18% around 0.36·m in six lobes.
                    const float th = 2 * kPi * static_cast<float>(i % 48) / 48;
                    const float r = r0 * (1 + 0.18f * std::sin(6 * th + (k ? 0.9f : 0.0f)));
                    pts.push_back({cx + r * std::cos(th), cy + r * std::sin(th)});
                }
                out.push_back(line(std::move(pts), k ? 1.0f : 1.5f, k ? a(110) : col));
            }
            break;
        }
        case VisualMode::Alchemy: {
            const float R = m / 2;
            for (int k = 0; k < 2; ++k) {
                std::vector<ImVec2> pts;
                for (int i = 0; i < 32; ++i) {
                    // Two spirals of 1.1 turns, the radius growing from 0.12·R to R; the second is
                    // turned half a circle.
                    const float u = static_cast<float>(i) / 31;
                    const float r = (0.12f + 0.88f * u) * R;
                    const float th = 2 * kPi * 1.1f * u + (k ? kPi : 0.0f);
                    pts.push_back({cx + r * std::cos(th), cy + r * std::sin(th)});
                }
                out.push_back(line(std::move(pts), k ? 1.0f : 1.5f, k ? a(120) : col));
            }
            out.push_back(disc({cx, cy}, 1.8f, col));
            break;
        }
        case VisualMode::Ambience: {
            // Three overlapping discs of radius 0.28·m, each more opaque than the last.
            const float b = 0.28f * m;
            out.push_back(disc({cx - 0.56f * b, cy + 0.32f * b}, b, a(90)));
            out.push_back(disc({cx + 0.56f * b, cy + 0.24f * b}, b, a(120)));
            out.push_back(disc({cx, cy - 0.48f * b}, b, a(170)));
            break;
        }
        case VisualMode::Scope: {
            // The frame is stroked inside the rectangle; the trace is two sine periods inset 2 px
            // each side.
            out.push_back(frame(p0, p1, 3.0f, 1.0f, a(90), true));
            std::vector<ImVec2> pts;
            for (int i = 0; i < 24; ++i) {
                const float fi = static_cast<float>(i);
                pts.push_back({x0 + 2 + (w - 4) * fi / 23, cy + 0.28f * h * std::sin(4 * kPi * fi / 23)});
            }
            out.push_back(line(std::move(pts), 1.4f, col));
            break;
        }
        case VisualMode::Hurricane: {
            const float R = m / 2;
            std::vector<ImVec2> pts;
            for (int i = 0; i < 40; ++i) {
                const float u = static_cast<float>(i) / 39;
                const float th = 2 * kPi * 1.4f * u;
                // 0.28·e^(0.3θ) reaches 1 at θ = ln(1/0.28)/0.3 ≈ 4.24 rad, so beyond that, up to
                // the 8.8 rad of 1.4 turns, the curve runs along the circle of radius R.
                const float r = std::min(0.28f * R * std::exp(0.3f * th), R);
                pts.push_back({cx + r * std::cos(th), cy + r * std::sin(th)});
            }
            out.push_back(line(std::move(pts), 1.0f, a(140)));
            out.push_back(disc({cx + R / 4, cy}, 2.2f, col));
            out.push_back(disc({cx - R / 4, cy}, 2.2f, col));
            break;
        }
        case VisualMode::Niagara: {
            // Each stream falls to 45% of the height, steps sideways by j, then falls to the
            // bottom; the inner pair is faint and the outer full colour, all jogging outwards.
            const auto fall = [&](float x, float j, Color c) {
                out.push_back(line({{x, y0}, {x, y0 + 0.45f * h}, {x + j, y0 + 0.45f * h}, {x + j, y1}}, 1.3f, c));
            };
            fall(cx - 0.18f * w, -2.5f, a(120));
            fall(cx + 0.18f * w, 2.5f, a(120));
            fall(cx - 0.42f * w, -2.5f, col);
            fall(cx + 0.42f * w, 2.5f, col);
            break;
        }
        case VisualMode::Windmill: {
            const float f = m / 2;
            out.push_back(disc({cx, cy}, f, a(50)));
            for (float sign : {-1.0f, 1.0f}) {
                std::vector<ImVec2> pts;
                for (int k = 0; k <= 10; ++k) {
                    const float fk = static_cast<float>(k);
                    // The base points run diagonally from (−0.8f, 0.6f) to (0.8f, −0.6f) about the
                    // centre; the offset along the perpendicular (0.6, 0.8) sets the two strokes
                    // 0.44f apart, and odd points drop 1.2 px into a zigzag.
                    const float qx = cx + (-0.8f + 0.16f * fk) * f, qy = cy + (0.6f - 0.12f * fk) * f;
                    const float dy = (k % 2) ? 1.2f : 0.0f;
                    pts.push_back({qx + sign * 0.22f * f * 0.6f, qy + sign * 0.22f * f * 0.8f + dy});
                }
                out.push_back(line(std::move(pts), 1.4f, col));
            }
            break;
        }
    }
    return out;
}

// Circles need one point and rectangles two. Zero circle segments lets ImGui pick the
// tessellation; polylines pass no flags, so they stay open. Rectangles hand the Color itself to
// the stroke helpers rather than the converted word.
void paint_shapes(ImDrawList* list, const std::vector<Shape>& shapes) {
    for (const Shape& s : shapes) {
        const ImU32 c = paint_color(s.color);
        switch (s.kind) {
            case Shape::Kind::Polyline:
                if (s.points.size() >= 2)
                    list->AddPolyline(s.points.data(), static_cast<int>(s.points.size()), c, 0, s.width);
                break;
            case Shape::Kind::FilledCircle: list->AddCircleFilled(s.points[0], s.radius, c, 0); break;
            case Shape::Kind::StrokedCircle: list->AddCircle(s.points[0], s.radius, c, 0, s.width); break;
            case Shape::Kind::StrokedRect: {
                const Rect r{s.points[0], s.points[1]};
                if (s.inside)
                    stroke_rect_inside(list, r, s.color, s.radius, s.width);
                else
                    stroke_rect(list, r, s.color, s.radius, s.width);
                break;
            }
        }
    }
}

void paint_icon(ImDrawList* list, ImVec2 centre, UiIcon icon, Color color) {
    paint_shapes(list, icon_shapes(centre, icon, color));
}

void paint_mode_icon(ImDrawList* list, ImVec2 min, ImVec2 max, VisualMode mode, Color color) {
    paint_shapes(list, mode_icon_shapes(min, max, mode, color));
}

void undo_button(bool can_undo, Color accent, std::vector<app::UiAction>& actions) {
    // Disabled rather than hidden when nothing can be undone; the hover test admits disabled items
    // so the tooltip still explains why.
    ImGui::BeginDisabled(!can_undo);
    const Response r = icon_button("##undo", UiIcon::Undo, accent, false);
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        tooltip_text(can_undo ? "Deshacer" : "Nada que deshacer");
    // Requiring can_undo as well as the click keeps Undo from being queued when nothing can be
    // undone.
    if (r.clicked && can_undo) actions.push_back(app::UiAction::plain(app::UiAction::Tag::Undo));
}

}  // namespace zintu::ui
