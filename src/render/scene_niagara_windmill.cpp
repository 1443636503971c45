/*
 * Two scenes that fill a line-vertex list and set the feedback pass to palette mode, with
 * put_palette copying in the three colours from fx_scene_colors. Niagara draws two mirrored
 * staircase lines from the wave row, on beats or continuously with energy, and squeezes the trail
 * horizontally. Windmill turns a band whose vertices carry −1 colour channels, edged on both sides
 * by wave lines. Both read fx's dt, flash and hue; only windmill writes fx state, its
 * double-precision angle.
 */
#include "render/scene_niagara_windmill.hpp"

#include <algorithm>
#include <cmath>

namespace zintu::render {

namespace {

void put_palette(FeedbackParams& p, const std::array<Rgbf, 3>& c) {
    // Each destination must hold three floats.
    auto put = [](float* dst, Rgbf v) {
        dst[0] = v.r;
        dst[1] = v.g;
        dst[2] = v.b;
    };
    put(p.base, c[0]);
    put(p.mid, c[1]);
    put(p.high, c[2]);
    p.palette = 1.0f;
}

// Maps fx_trail 0.8 .. 0.98 onto lo .. hi; the step is the single-precision difference.
float trail_fade_base(float fx_trail, float lo, float hi) {
    // Example: fx_trail 0.9 with 0.88 .. 0.98 gives 0.88 + 0.556 × 0.1 ≈ 0.936. Values outside 0.8
    // .. 0.98 extrapolate, and the callers clamp the result.
    return lo + (fx_trail - 0.8f) / 0.18f * (hi - lo);
}

}  // namespace

std::array<Rgbf, 3> fx_scene_colors(const FxState& fx, const VisualCfg& cfg, bool soft) {
    if (auto custom = custom_colors(cfg)) return *custom;
    // Here fx.hue moves at 0.3 of its rate.
    return palette_from_hue(0.3f * fx.hue, soft);
}

void niagara_scene(FxState& fx, const FxInput& in, std::vector<LineVertex>& vertices, FeedbackParams& feedback) {
    const VisualCfg& cfg = in.cfg;
    const float w = in.width;
    const float h = in.height;
    const float e = std::clamp(in.features.energy, 0.0f, 1.0f);
    float intensity = 0.0f;
    // A beat gives 0.75 to 1, reaching 1 from energy 0.5 up. Without a beat, only continuous mode
    // draws, at 0.8 × energy. Below 0.02 nothing is drawn.
    if (in.features.beat) {
        intensity = std::min(0.75f + 0.5f * e, 1.0f);
    } else if (cfg.niagara_continuous) {
        intensity = 0.8f * e;
    }

    if (intensity >= 0.02f) {
        const std::vector<float>& wave = in.features.wave;
        // Sensitivity 1.5 gives a swing of 0.05 × width per unit sample.
        const float A = std::max(cfg.sensitivity, 0.0f) * 0.05f * w / 1.5f;
        const std::size_t steps = std::max<std::size_t>(cfg.niagara_steps, 2);
        const float half = cfg.niagara_line;
        const float emit = cfg.niagara_emit * w;
        // For an empty row, last is 0 and every read returns at_or_zero's 0, so the lines stand
        // straight at the emit offset.
        const std::size_t last = wave.empty() ? 0 : wave.size() - 1;
        const Rgba grey{intensity, intensity, intensity, 1.0f};
        // Both lines mirror each other about the centre: side -1 is the left one, drawn first.
        for (float side : {-1.0f, 1.0f}) {
            auto point = [&](std::size_t i, float& x, float& y) {
                // Integer scaling maps step 0 to sample 0 and step steps − 1 to the last sample.
                const float v = at_or_zero(wave, i * last / (steps - 1));
                x = w / 2.0f + side * (emit + v * A);
                y = static_cast<float>(i) * h / static_cast<float>(steps - 1);
            };
            float x0 = 0.0f;
            float y0 = 0.0f;
            point(0, x0, y0);
            for (std::size_t i = 0; i + 1 < steps; ++i) {
                float x1 = 0.0f;
                float y1 = 0.0f;
                point(i + 1, x1, y1);
                // Staircase: a vertical run at the old x down to the new row, then a horizontal
                // run across. push_thick_segment drops the horizontal piece when x does not
                // change.
                push_thick_segment(vertices, x0, y0, x0, y1, grey, grey, half);
                push_thick_segment(vertices, x0, y1, x1, y1, grey, grey, half);
                x0 = x1;
                y0 = y1;
            }
        }
    }

    const float f30 = fx.frame_factor30();
    FeedbackParams p = fresh_feedback_block();
    p.time = feedback_wave_time(3.0 * in.time);
    p.zoom = 1.0f;
    // The warp appears only while flash is non-zero.
    p.warp_amp = 0.0025f * fx.flash;
    p.warp_freq = 11.0f;
    p.blur = 0.8f;
    p.fade = std::pow(std::clamp(trail_fade_base(cfg.fx_trail, 0.88f, 0.98f), 0.3f, 0.998f), f30);
    p.inject = 1.0f;
    put_palette(p, fx_scene_colors(fx, cfg, false));
    // Squeezed towards the vertical centre line, faster right after a beat.
    p.stretch[0] = std::pow(cfg.niagara_squeeze, (0.35f + 1.8f * fx.flash) * cfg.niagara_speed * f30);
    p.stretch[1] = 1.0f;
    feedback = p;
}

void windmill_scene(FxState& fx, const FxInput& in, std::vector<LineVertex>& vertices, FeedbackParams& feedback) {
    const VisualCfg& cfg = in.cfg;
    const float w = in.width;
    const float h = in.height;
    // A positive speed turns counter-clockwise on the screen (y points down).
    const float turn = -0.14f * fx.dt * cfg.windmill_speed * (1.0f + 0.6f * fx.flash);
    // Accumulated in double and reduced before the trigonometry, so the angle can grow without
    // bound.
    fx.windmill_angle += static_cast<double>(turn);
    const float a = reduce_angle(fx.windmill_angle);
    const float ux = std::cos(a);
    const float uy = std::sin(a);
    // (nx, ny) is (ux, uy) turned a quarter turn, the across axis of the band.
    const float nx = uy;
    const float ny = -ux;
    const float cx = w / 2.0f;
    const float cy = h / 2.0f;
    const float D = std::sqrt(w * w + h * h);  // the band always reaches beyond the screen
    const float width = std::max(cfg.windmill_width, 0.001f);
    // Band half width, widening by up to 45% with flash.
    const float W = h * width * (1.0f + 0.45f * fx.flash);

    // The eraser band: negative red wipes the trail.
    auto corner = [&](float along, float across) {
        return LineVertex{cx + along * ux + across * nx, cy + along * uy + across * ny, -1.0f, -1.0f, -1.0f, 1.0f};
    };
    const LineVertex p0 = corner(-D, W);
    const LineVertex p1 = corner(D, W);
    const LineVertex p2 = corner(D, -W);
    const LineVertex p3 = corner(-D, -W);
    // Two triangles cover the rectangle p0 p1 p2 p3.
    vertices.insert(vertices.end(), {p0, p1, p2, p0, p2, p3});

    // Wave lines along both edges; a positive sample pushes both outwards.
    const std::vector<float>& wave = in.features.wave;
    const float A = std::max(cfg.sensitivity, 0.0f) * (1.0f + 2.0f * fx.flash) * cfg.windmill_amplitude * h / 1.5f;
    // The offset step W × g equals h × gap × (1 + 0.45 flash), so line spacing does not depend on
    // the band width.
    const float g = cfg.windmill_edge_gap / width;
    const std::uint32_t lines = std::max<std::uint32_t>(cfg.windmill_edge_lines, 1);
    const float last = wave.empty() ? 0.0f : static_cast<float>(wave.size() - 1);
    constexpr int kSegments = 120;
    for (float side : {1.0f, -1.0f}) {
        for (std::uint32_t k = 0; k < lines; ++k) {
            const float o = W * (1.0f + static_cast<float>(k) * g);
            // The inner line is at full brightness, the next lines at 0.7, 0.6, 0.5 and so on.
            const float I = k == 0 ? 1.0f : 0.7f - 0.1f * static_cast<float>(k - 1);
            const Rgba grey{I, I, I, 1.0f};
            auto point = [&](int j, float& x, float& y) {
                const float s = static_cast<float>(j) / static_cast<float>(kSegments);
                const float along = s * 2.0f * D - D;
                // s × last truncates to an index, so the 121 points stretch the row over the
                // band's full length 2D.
                const float across = at_or_zero(wave, static_cast<std::size_t>(s * last)) * A + o;
                x = cx + along * ux + side * across * nx;
                y = cy + along * uy + side * across * ny;
            };
            float x0 = 0.0f;
            float y0 = 0.0f;
            point(0, x0, y0);
            for (int j = 0; j < kSegments; ++j) {
                float x1 = 0.0f;
                float y1 = 0.0f;
                point(j + 1, x1, y1);
                // 120 quads, or 720 vertices, per line on each edge.
                push_thick_segment(vertices, x0, y0, x1, y1, grey, grey, 1.0f);
                x0 = x1;
                y0 = y1;
            }
        }
    }

    const float f30 = fx.frame_factor30();
    FeedbackParams p = fresh_feedback_block();
    p.time = feedback_wave_time(in.time);
    p.zoom = 1.0f;
    // The trail rotates by half the band's turn each frame.
    p.rotation = 0.5f * turn;
    p.warp_amp = 0.003f + 0.008f * fx.flash;
    p.warp_freq = 13.0f;
    p.blur = cfg.windmill_blur;
    p.fade = std::pow(std::clamp(trail_fade_base(cfg.fx_trail, 0.96f, 0.995f), 0.3f, 0.998f), f30);
    p.inject = 1.0f;
    p.erase = 1.0f;
    put_palette(p, fx_scene_colors(fx, cfg, true));
    feedback = p;
}

}  // namespace zintu::render
