#pragma once
// Geometry and colour routines shared by every scene. Single precision throughout.
#include <array>
#include <optional>
#include <span>
#include <vector>

#include "preset/visual_cfg.hpp"
#include "render/uniforms.hpp"

namespace zintu::render {

struct Rgbf {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    bool operator==(const Rgbf&) const = default;
};

struct Rgba {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
};

// Remainder of x / 1, plus 1 when negative.
float frac(float x);
// An angle in radians that may have grown for days (a clock times a rate), reduced modulo
// 2 pi in double so that single-precision trigonometry of it stays exact.
float reduce_angle(double radians);
// The feedback pass's warp clock: the shader only takes sin(time) and sin(1.3 time), which
// repeat every 20 pi, so the clock is reduced modulo 20 pi in double before it goes up as a float.
float feedback_wave_time(double time);
// Standard sRGB transfer function, value in 0..1.
float srgb_to_linear(float c);
Rgbf srgb_bytes_to_linear(Rgb c);

// A quad of 2 × half_width around the segment, both ends extended by the half width;
// appends 6 vertices, or none for a segment shorter than 0.0001 px.
void push_thick_segment(std::vector<LineVertex>& vertices, float x0, float y0, float x1, float y1,
                        Rgba colour0, Rgba colour1, float half_width);
// A fan of `segments` triangles (at least 1).
void push_disc(std::vector<LineVertex>& vertices, float cx, float cy, float radius, Rgba colour,
               unsigned segments);

Rgbf hsl_to_rgb(float h, float s, float l);
// Base, mid and high colours (linear) of the palette feedback.
std::array<Rgbf, 3> palette_from_hue(float hue, bool soft);
// color_a, color_b, color_c linearised when the colour mode is Custom.
std::optional<std::array<Rgbf, 3>> custom_colors(const VisualCfg& cfg);
// a -> b -> c -> a over [0, 1) of the raw (not linearised) custom colours.
Rgbf custom_cycle_color(const VisualCfg& cfg, float t);
Rgbf scene_gradient(float x);
// Replaces `out` by n bins of `values`: interpolated when the row is shorter than n, else
// the maximum of each bin; every bin clamped to [0, 1].
void resample_bins(std::span<const float> values, std::size_t n, std::vector<float>& out);
// Value i of a list (a resampled band list, a wave row), 0 at or beyond its end.
float at_or_zero(const std::vector<float>& values, std::size_t i);

// Frame time of a scene clock, clamped to [0.001, 0.1]: the difference is taken in double so
// that clocks that have run for days still step smoothly.
float clamped_dt(double time, double last);

}  // namespace zintu::render
