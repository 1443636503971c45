/*
 * Helpers shared by the scene functions: angle and clock reductions in double, sRGB decoding, HSL
 * and palette colours, band resampling, and the triangle geometry that lines and discs are
 * appended as. Geometry goes straight into the caller's LineVertex vector as independent,
 * unindexed triangles, each vertex a position then RGBA. Some colour helpers return linearised
 * colours (palette_from_hue, custom_colors) and others raw ones (custom_cycle_color,
 * scene_gradient), and each scene picks the kind it mixes.
 */
#include "render/scene_math.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zintu::render {

namespace {
constexpr float kTau = 6.28318530717958647692f;

void push(std::vector<LineVertex>& v, float x, float y, Rgba c) {
    v.push_back(LineVertex{x, y, c.r, c.g, c.b, c.a});
}
}  // namespace

float frac(float x) {
    float r = std::fmod(x, 1.0f);
    // std::fmod keeps the sign of x, so −0.25 gives −0.25 and then 0.75.
    if (r < 0.0f) r += 1.0f;
    return r;
}

float reduce_angle(double radians) {
    // The result keeps the input's sign and lies in (−2π, 2π), which is enough for sin and cos.
    return static_cast<float>(std::fmod(radians, 2.0 * std::numbers::pi));
}

float feedback_wave_time(double time) {
    return static_cast<float>(std::fmod(time, 20.0 * std::numbers::pi));
}

float srgb_to_linear(float c) {
    // 0.04045 is the breakpoint between the linear toe and the 2.4 power segment.
    if (c <= 0.04045f) return c / 12.92f;
    return std::pow((c + 0.055f) / 1.055f, 2.4f);
}

Rgbf srgb_bytes_to_linear(Rgb c) {
    return {srgb_to_linear(static_cast<float>(c.r) / 255.0f),
            srgb_to_linear(static_cast<float>(c.g) / 255.0f),
            srgb_to_linear(static_cast<float>(c.b) / 255.0f)};
}

void push_thick_segment(std::vector<LineVertex>& vertices, float x0, float y0, float x1, float y1,
                        Rgba colour0, Rgba colour1, float half_width) {
    const float dx = x1 - x0;
    const float dy = y1 - y0;
    const float len = std::sqrt(dx * dx + dy * dy);
    if (len < 0.0001f) return;
    const float ux = dx / len;
    const float uy = dy / len;
    // (px, py) is the unit normal scaled by the half width. Example: (0, 0) to (10, 0) with half
    // width 2 gives corners (−2, ±2) and (12, ±2).
    const float px = half_width * -uy;
    const float py = half_width * ux;
    const float sx = x0 - half_width * ux;
    const float sy = y0 - half_width * uy;
    const float ex = x1 + half_width * ux;
    const float ey = y1 + half_width * uy;
    const std::size_t at = vertices.size();
    // Resizing once and writing through a pointer fills all six vertices in one step.
    vertices.resize(at + 6);
    LineVertex* o = vertices.data() + at;
    // Two triangles: start-plus, start-minus, end-plus, and start-minus, end-minus, end-plus.
    // colour0 sits on the start corners and colour1 on the end corners, so the quad blends along
    // its length.
    o[0] = {sx + px, sy + py, colour0.r, colour0.g, colour0.b, colour0.a};
    o[1] = {sx - px, sy - py, colour0.r, colour0.g, colour0.b, colour0.a};
    o[2] = {ex + px, ey + py, colour1.r, colour1.g, colour1.b, colour1.a};
    o[3] = o[1];
    o[4] = {ex - px, ey - py, colour1.r, colour1.g, colour1.b, colour1.a};
    o[5] = o[2];
}

void push_disc(std::vector<LineVertex>& vertices, float cx, float cy, float radius, Rgba colour,
               unsigned segments) {
    // Each triangle appends three vertices, rim points included, so 16 segments add 48 vertices.
    segments = std::max(segments, 1u);
    for (unsigned i = 0; i < segments; ++i) {
        const float a0 = static_cast<float>(i) / static_cast<float>(segments) * kTau;
        const float a1 = static_cast<float>(i + 1) / static_cast<float>(segments) * kTau;
        push(vertices, cx, cy, colour);
        push(vertices, cx + radius * std::cos(a0), cy + radius * std::sin(a0), colour);
        push(vertices, cx + radius * std::cos(a1), cy + radius * std::sin(a1), colour);
    }
}

Rgbf hsl_to_rgb(float h, float s, float l) {
    float hh = std::fmod(h, 1.0f);
    if (hh < 0.0f) hh += 1.0f;
    const float ss = std::min(s, 1.0f);
    const float ll = std::clamp(l, 0.0f, 1.0f);
    // At or below float epsilon, the colour is a grey of the clamped lightness.
    if (ss <= 1.1920929e-7f) return {ll, ll, ll};
    // Example: h 0, s 1 and l 0.5 give q 1 and p 0, and channels red 1, green 0, blue 0.
    const float q = ll <= 0.5f ? ll * (1.0f + ss) : ll + ss - ll * ss;
    const float p = 2.0f * ll - q;
    auto channel = [&](float t) {
        if (t < 0.0f) t += 1.0f;
        if (t > 1.0f) t -= 1.0f;
        if (t < 1.0f / 6.0f) return p + (q - p) * 6.0f * t;
        if (t < 0.5f) return q;
        if (t < 2.0f / 3.0f) return p + (q - p) * (2.0f / 3.0f - t) * 6.0f;
        return p;
    };
    // Red, green and blue sample the hue a third ahead, at the hue, and a third behind.
    return {channel(hh + 1.0f / 3.0f), channel(hh), channel(hh - 1.0f / 3.0f)};
}

std::array<Rgbf, 3> palette_from_hue(float hue, bool soft) {
    const float h = frac(hue);
    std::array<Rgbf, 3> out;
    // Soft palettes stay on one hue at three lightnesses. Otherwise a dark base keeps the hue, and
    // mid and high move to the opposite hue.
    if (soft) {
        out = {hsl_to_rgb(h, 0.48f, 0.19f), hsl_to_rgb(h, 0.3f, 0.6f), hsl_to_rgb(h, 0.6f, 0.91f)};
    } else {
        const float h2 = frac(h + 0.5f);
        out = {hsl_to_rgb(h, 0.83f, 0.07f), hsl_to_rgb(h2, 0.75f, 0.63f), hsl_to_rgb(h2, 1.0f, 0.97f)};
    }
    // The HSL results are treated as sRGB and decoded to linear.
    for (auto& c : out) c = {srgb_to_linear(c.r), srgb_to_linear(c.g), srgb_to_linear(c.b)};
    return out;
}

std::optional<std::array<Rgbf, 3>> custom_colors(const VisualCfg& cfg) {
    if (cfg.color_mode != ColorMode::Custom) return std::nullopt;
    return std::array<Rgbf, 3>{srgb_bytes_to_linear(cfg.color_a), srgb_bytes_to_linear(cfg.color_b),
                               srgb_bytes_to_linear(cfg.color_c)};
}

Rgbf custom_cycle_color(const VisualCfg& cfg, float t) {
    auto raw = [](Rgb c) {
        return Rgbf{static_cast<float>(c.r) / 255.0f, static_cast<float>(c.g) / 255.0f,
                    static_cast<float>(c.b) / 255.0f};
    };
    const std::array<Rgbf, 3> c = {raw(cfg.color_a), raw(cfg.color_b), raw(cfg.color_c)};
    // Example: t 0.5 gives x 1.5, i 1 and a halfway blend of b and c; t 0.9 gives i 2, blending c
    // towards a by 0.7.
    const float x = 3.0f * frac(t);
    // The bound at 2 keeps i a valid index for any x up to 3.
    const int i = x < 0.0f ? 0 : std::min(static_cast<int>(x), 2);
    const Rgbf& a = c[static_cast<std::size_t>(i)];
    const Rgbf& b = c[static_cast<std::size_t>((i + 1) % 3)];
    const float f = x - static_cast<float>(i);
    return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
}

Rgbf scene_gradient(float x) {
    struct Stop {
        float x;
        Rgbf c;
    };
    // Six stops 0.2 apart; the last repeats the first, so the gradient wraps.
    static constexpr std::array<Stop, 6> stops = {{
        {0.0f, {1.0f, 0.25f, 0.65f}},
        {0.2f, {1.0f, 0.62f, 0.18f}},
        {0.4f, {0.62f, 1.0f, 0.25f}},
        {0.6f, {0.15f, 0.85f, 1.0f}},
        {0.8f, {0.55f, 0.3f, 1.0f}},
        {1.0f, {1.0f, 0.25f, 0.65f}},
    }};
    x = std::clamp(x, 0.0f, 1.0f);
    std::size_t i = 0;
    while (i + 2 < stops.size() && x > stops[i + 1].x) ++i;
    const Stop& a = stops[i];
    const Stop& b = stops[i + 1];
    const float t = (x - a.x) / std::max(b.x - a.x, 0.000001f);
    return {a.c.r + (b.c.r - a.c.r) * t, a.c.g + (b.c.g - a.c.g) * t, a.c.b + (b.c.b - a.c.b) * t};
}

void resample_bins(std::span<const float> values, std::size_t n, std::vector<float>& out) {
    out.clear();
    const std::size_t len = values.size();
    if (len == 0 || n == 0) return;
    if (len < n) {
        for (std::size_t i = 0; i < n; ++i) {
            // Positions spread end to end: len 2 and n 3 give 0, 0.5 and 1, that is, the first
            // sample, the midpoint of both, and the last.
            const float pos = n > 1 ? static_cast<float>(i) * static_cast<float>(len - 1) /
                                          static_cast<float>(n - 1)
                                    : 0.0f;
            const std::size_t k = std::min(static_cast<std::size_t>(pos), len - 1);
            const float f = pos - static_cast<float>(k);
            const float a = values[k];
            // The neighbour index is capped, so the final position reads values[len − 1] twice.
            const float b = values[std::min(k + 1, len - 1)];
            out.push_back(std::clamp(a + (b - a) * f, 0.0f, 1.0f));
        }
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        // Integer bins cover every sample once: len 10 and n 3 give [0, 3), [3, 6) and [6, 10).
        const std::size_t start = len * i / n;
        const std::size_t end = std::max(len * (i + 1) / n, start + 1);
        // Starting the maximum at 0 makes an all-negative bin read 0.
        float m = 0.0f;
        for (std::size_t j = start; j < end && j < len; ++j) {
            if (values[j] > m) m = values[j];  // NaN compares false and is skipped
        }
        out.push_back(std::clamp(m, 0.0f, 1.0f));
    }
}

float at_or_zero(const std::vector<float>& values, std::size_t i) { return i < values.size() ? values[i] : 0.0f; }

// Example: a 0.5 s stall between frames steps by 0.1.
float clamped_dt(double time, double last) { return static_cast<float>(std::clamp(time - last, 0.001, 0.1)); }

}  // namespace zintu::render
