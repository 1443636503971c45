/*
 * Converts the panel's premultiplied colours for blending and for ImGui. Each path unpremultiplies
 * through one helper, works in straight channels and rounds back to bytes; blending premultiplies
 * its result again, while the ImGui paths return straight-alpha words.
 */
#include "ui/color.hpp"

#include <algorithm>
#include <cmath>

namespace zintu::ui {

namespace {

struct Straight {
    float r, g, b, a;
};

// Divides each channel by alpha, rounding half up; alpha 0 and 255 pass through, which also avoids
// dividing by zero. E.g. {64, 0, 0, 128} gives red 64·255/128 + 0.5 = 128.
Straight unmultiply(Color c) {
    if (c.a == 0 || c.a == 255) return {float(c.r), float(c.g), float(c.b), float(c.a)};
    const auto un = [&](std::uint8_t v) {
        const float x = static_cast<float>(v) * 255.0f / static_cast<float>(c.a) + 0.5f;
        return std::trunc(std::clamp(x, 0.0f, 255.0f));
    };
    return {un(c.r), un(c.g), un(c.b), float(c.a)};
}

std::uint8_t channel(float v) {
    const float r = std::round(v);  // halves away from zero
    return static_cast<std::uint8_t>(std::clamp(r, 0.0f, 255.0f));
}

}  // namespace

Color lerp_color(Color a, Color b, float t) {
    const Straight x = unmultiply(a), y = unmultiply(b);
    t = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
    const auto mix = [&](float p, float q) { return channel(p + (q - p) * t); };
    const std::uint8_t alpha = mix(x.a, y.a);
    // Zero alpha always yields transparent black, whatever the mixed channels were.
    if (alpha == 0) return {0, 0, 0, 0};
    const Color opaque{mix(x.r, y.r), mix(x.g, y.g), mix(x.b, y.b), 255};
    return alpha == 255 ? opaque : at_alpha(opaque, alpha);
}

ImU32 to_imgui(Color c, float opacity) {
    // NaN, zero or negative opacity gives the all-zero word.
    if (!(opacity > 0.0f)) return 0;
    opacity = std::min(opacity, 1.0f);
    const Straight s = unmultiply(c);
    const auto byte = [](float v) { return static_cast<ImU32>(std::clamp(std::round(v), 0.0f, 255.0f)); };
    return IM_COL32(byte(s.r), byte(s.g), byte(s.b), byte(s.a * opacity));
}

ImU32 paint_color(Color c) {
    return to_imgui(c, ImGui::GetCurrentContext() ? ImGui::GetStyle().Alpha : 1.0f);
}

ImVec4 to_imgui_vec4(Color c) { return ImGui::ColorConvertU32ToFloat4(to_imgui(c, 1.0f)); }

}  // namespace zintu::ui
