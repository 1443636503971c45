#pragma once
// The panel's one colour type: sRGB bytes with premultiplied alpha, as the panel's looks are
// written down. ImGui wants straight alpha; `to_imgui` converts once, at paint time.
#include <array>
#include <cstdint>

#include <imgui.h>

#include "preset/visual_cfg.hpp"

namespace zintu::ui {

struct Color {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Color&) const = default;
};

constexpr Color rgb(std::uint32_t hex) {
    return {static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8), static_cast<std::uint8_t>(hex),
            255};
}

// c × a / 255 to the nearest integer, halves upwards, without floating point.
constexpr std::uint8_t mul_byte(std::uint8_t c, std::uint8_t a) {
    const unsigned x = static_cast<unsigned>(c) * a;
    return static_cast<std::uint8_t>((x + ((x + 128) >> 8) + 128) >> 8);
}

// An opaque colour at alpha `a`, premultiplied.
constexpr Color at_alpha(Color opaque, std::uint8_t a) {
    return {mul_byte(opaque.r, a), mul_byte(opaque.g, a), mul_byte(opaque.b, a), a};
}
constexpr Color white_at(std::uint8_t a) { return {a, a, a, a}; }

// The shared vocabulary of the panel.
inline constexpr Color kStrong = rgb(0xEEEEEE);
inline constexpr Color kNormal = rgb(0xC3C3C3);
inline constexpr Color kDim = rgb(0x878787);
inline constexpr Color kCaption = rgb(0x5F5F5F);
inline constexpr Color kField = rgb(0x05070A);
inline constexpr Color kDarkText = rgb(0x080A0D);
inline constexpr Color kWhite = rgb(0xFFFFFF);
inline constexpr Color kBlack = rgb(0x000000);

// The accent of each visual mode, by its byte value.
inline constexpr std::array<Color, kVisualModeCount> MODE_ACCENT_COLORS = {
    rgb(0x60E2FF), rgb(0xFFB25C), rgb(0x6EEBAA), rgb(0xB28CFF),
    rgb(0x96FF64), rgb(0xC8D7FF), rgb(0x5AE1E1), rgb(0xFF8C6E),
};
inline Color mode_accent(VisualMode m) {
    const auto i = visual_mode_index(m);
    return i < MODE_ACCENT_COLORS.size() ? MODE_ACCENT_COLORS[i] : MODE_ACCENT_COLORS[0];
}

// Between two colours in unmultiplied channels; t outside [0, 1] (or NaN) acts as the near end.
Color lerp_color(Color a, Color b, float t);

// Straight-alpha colour for ImGui's draw lists, with the alpha scaled by `opacity` (the region's
// opacity: card fade, disabled dimming).
ImU32 to_imgui(Color c, float opacity);
// The same with the current style's opacity (ImGui::GetStyle().Alpha).
ImU32 paint_color(Color c);
ImVec4 to_imgui_vec4(Color c);

}  // namespace zintu::ui
