/*
 * Two scenes driven by the wave row, plus the idle feedback they fall back to when the row is too
 * short or, for the ring, bands are missing. wave_ring_scene resamples bands into fx.bands and
 * draws one closed ring per band, with radius, spin, colour and width driven by the band's level,
 * then sets a slowly zooming, swirling trail. scope_scene draws the row left to right as a thinned
 * polyline coloured along its length. Every path writes the feedback block.
 */
#include "render/scene_ring_scope.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "render/scene_math.hpp"

namespace zintu::render {

namespace {

constexpr float kTau = 6.28318530717958647692f;

Rgba scaled(Rgbf c, float k) { return Rgba{c.r * k, c.g * k, c.b * k, 1.0f}; }

}  // namespace

FeedbackParams idle_trail_feedback(float trail, float f) {
    FeedbackParams p = fresh_feedback_block();
    p.zoom = 1.0f;
    p.blur = 1.0f;
    p.inject = 0.6f;
    // trail 0.9 with f 1 fades by 0.9 per frame, and the clamp keeps the base in [0.5, 0.995].
    p.fade = std::pow(std::clamp(trail, 0.5f, 0.995f), f);
    return p;
}

void wave_ring_scene(FxState& fx, const FxInput& in, std::vector<LineVertex>& vertices, FeedbackParams& feedback) {
    const VisualCfg& cfg = in.cfg;
    const float f = fx.frame_factor();
    const std::uint32_t nb = std::max<std::uint32_t>(cfg.ring_bands, 1);
    resample_bins(in.features.bands, nb, fx.bands);
    const std::vector<float>& wave = in.features.wave;
    // An empty band list leaves fx.bands empty and takes this branch.
    if (wave.size() < 2 || fx.bands.size() < nb) {
        feedback = idle_trail_feedback(cfg.ring_trail, f);
        return;
    }

    const float w = in.width;
    const float h = in.height;
    const float m = std::min(w, h);
    const float r0 = 0.5f * m * cfg.ring_radius;
    const float inner = cfg.ring_inner * r0;
    // Example: m 1000, radius 0.8 and inner 0.25 give r0 400 px, inner 100 px and span 300 px.
    const float span = r0 - inner;
    const float sens = std::max(cfg.sensitivity, 0.0f) / 1.5f;
    const float amp = cfg.ring_amplitude * m;
    const float half0 = std::max(0.6f, cfg.line_width * in.ppp * 0.5f);
    const std::uint32_t steps = std::max<std::uint32_t>(cfg.ring_steps, 8);
    // The spin is a clock times a rate and grows for ever: kept in double up to the reduction.
    const double spin0 = static_cast<double>(cfg.ring_rotation) * in.time * 2.0 * std::numbers::pi;
    const std::size_t len = wave.size();
    const float last = static_cast<float>(len - 1);
    const bool custom = cfg.color_mode == ColorMode::Custom;
    const float cx = w / 2.0f;
    const float cy = h / 2.0f;

    for (std::uint32_t b = 0; b < nb; ++b) {
        const float tb = nb >= 2 ? static_cast<float>(b) / static_cast<float>(nb - 1) : 0.5f;
        const float v = fx.bands[b];
        // Band b spins at 1 + 0.35 b times the base rate, odd bands in reverse, so neighbouring
        // rings counter-rotate.
        float spin = reduce_angle(static_cast<double>(1.0f + 0.35f * static_cast<float>(b)) * spin0);
        if (b % 2 == 1) spin = -spin;

        const Rgba colour = custom
            ? scaled(custom_cycle_color(cfg, 0.67f * tb + 0.3f * fx.hue), 0.75f + 0.7f * v)
            : scaled(hsl_to_rgb(frac(0.92f - 0.45f * tb + 0.3f * fx.hue), 0.9f, 0.38f + 0.32f * v), 1.25f);

        // A loud band swells by up to 10%, most for inner rings and not at all for the outer one
        // (tb 1).
        const float rb = (span * tb + inner) * (1.0f + 0.1f * v * (1.0f - tb));
        const float A = (1.2f * v + 0.2f) * amp * sens;
        const float half = (1.0f + 0.8f * v) * half0;

        // The ring reads the row forwards to its middle and back, so it closes without a jump.
        auto point = [&](std::uint32_t k, float& x, float& y) {
            const float a = static_cast<float>(k) / static_cast<float>(steps);
            // The triangle 1 − |2a − 1| runs 0 → 1 → 0; it is scaled to half the row and offset by
            // a quarter row × tb. Example: a 0.25 and tb 0 read a quarter of the way in.
            const float pos = ((1.0f - std::fabs(2.0f * a - 1.0f)) * 0.5f + 0.25f * tb) * last;
            const std::size_t idx = static_cast<std::size_t>(pos) % len;
            // Radius floored at 2 px so that a strong negative sample cannot push the ring through
            // the centre.
            const float radius = std::max(wave[idx] * A * 2.5f + rb, 2.0f);
            const float theta = kTau * a + spin;
            x = cx + std::cos(theta) * radius;
            y = cy + std::sin(theta) * radius;
        };
        float x0 = 0.0f;
        float y0 = 0.0f;
        point(0, x0, y0);
        for (std::uint32_t k = 0; k < steps; ++k) {
            float x1 = 0.0f;
            float y1 = 0.0f;
            point(k + 1, x1, y1);
            push_thick_segment(vertices, x0, y0, x1, y1, colour, colour, half);
            x0 = x1;
            y0 = y1;
        }
    }

    const float b0 = fx.bands[0];
    FeedbackParams p = fresh_feedback_block();
    p.time = feedback_wave_time(in.time);
    p.zoom = std::pow(1.0f + cfg.ring_flow * (0.001f + 0.003f * b0), f);
    p.rotation = 0.0015f * cfg.ring_flow * f;
    p.swirl = 0.003f * cfg.ring_flow * f;
    // Capping f at 2 keeps the warp from growing on very long frames.
    p.warp_amp = 0.0015f * cfg.ring_flow * std::min(f, 2.0f);
    p.warp_freq = 7.0f;
    p.blur = 1.0f;
    p.fade = std::pow(std::clamp(cfg.ring_trail, 0.5f, 0.995f), f);
    p.inject = 0.45f;
    feedback = p;
}

void scope_scene(FxState& fx, const FxInput& in, std::vector<LineVertex>& vertices, FeedbackParams& feedback) {
    const VisualCfg& cfg = in.cfg;
    const float f = fx.frame_factor();
    const std::vector<float>& wave = in.features.wave;
    if (wave.size() < 2) {
        // Without the factor 0.97 of the drawing frames.
        feedback = idle_trail_feedback(cfg.fx_trail, f);
        return;
    }

    const float w = in.width;
    const float h = in.height;
    const std::size_t len = wave.size();
    // At most about 512 points: len 2048 gives step 4.
    const std::size_t step = std::max<std::size_t>(len / 512, 1);
    const float A = cfg.scope_height * h * std::max(cfg.sensitivity, 0.0f) / 1.5f;
    const float half = std::max(cfg.line_width * in.ppp * 0.75f, 0.8f);
    // Brightness ranges from 0.8 to 1.4 with energy.
    const float brightness = 0.8f + 0.6f * std::clamp(in.features.energy, 0.0f, 1.0f);
    const bool custom = cfg.color_mode == ColorMode::Custom;
    const float last = static_cast<float>(len - 1);

    float px = 0.0f;
    float py = 0.0f;
    Rgba pc;
    for (std::size_t j = 0; j < len; j += step) {
        const float u = static_cast<float>(j) / last;
        const float x = u * w;
        const float y = h / 2.0f + wave[j] * A;
        // The colour cycle covers a quarter turn along the row and drifts with fx.hue.
        const float c = frac(0.25f * u + fx.hue);
        const Rgba colour = scaled(custom ? custom_cycle_color(cfg, c) : scene_gradient(c), brightness);
        // The first point only seeds px, py and pc; each quad blends from the previous point's
        // colour to this one.
        if (j > 0) push_thick_segment(vertices, px, py, x, y, pc, colour, half);
        px = x;
        py = y;
        pc = colour;
    }

    FeedbackParams p = fresh_feedback_block();
    p.zoom = std::pow(cfg.scope_expand, f);
    p.blur = cfg.scope_blur;
    // Drawing frames fade by 0.97 × fx_trail, which is 0.873 for fx_trail 0.9.
    p.fade = std::pow(std::clamp(0.97f * cfg.fx_trail, 0.5f, 0.995f), f);
    p.inject = 0.7f;
    feedback = p;
}

}  // namespace zintu::render
