/*
 * Builds one frame on the CPU. build runs the current mode's scene into `vertices` and into the
 * feedback or cloud parameters. tail then decides which GPU passes run, trims the vertex count and
 * fills the final composite values. The five trail scenes share FxState, whose clock, hue and
 * flash fx_prelude advances before they draw; Alchemy and the clouds keep their own last-time
 * clocks. The wave scene computes each point's height and colour once, then draws every line from
 * them.
 */
#include "render/scene_frame.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "render/scene_math.hpp"
#include "render/scene_niagara_windmill.hpp"
#include "render/scene_ring_scope.hpp"

namespace zintu::render {

namespace {

constexpr float kTau = 6.28318530717958647692f;

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

}  // namespace

// These are the defaults before any frame: exposure, scale, saturation and contrast at 1, a
// three-row grid at 0.1 opacity, a white tint and an opaque background. Every other field is 0.
FinalParams initial_final_values() {
    FinalParams p{};
    p.exposure = 1.0f;
    p.black_bg = 1.0f;
    p.grid_enabled = 1.0f;
    p.grid_rows = 3.0f;
    p.grid_overlap = 0.34f;
    p.grid_opacity = 0.1f;
    p.hue_shift = 0.0f;
    p.saturation = 1.0f;
    p.contrast = 1.0f;
    p.tint_amount = 0.0f;
    p.vignette = 0.0f;
    p.mirror = 0.0f;
    p.scale = 1.0f;
    p.offset[0] = 0.0f;
    p.offset[1] = 0.0f;
    p.tint[0] = p.tint[1] = p.tint[2] = p.tint[3] = 1.0f;
    p.background[3] = 1.0f;
    return p;
}

SceneFrame::SceneFrame() {
    // Reserving the cap in advance keeps frame building free of reallocations, since tail never
    // keeps more than kMaxVertices.
    vertices.reserve(kMaxVertices);
    scratch.reserve(64);
    fx.bands.reserve(64);
    point_y_.reserve(1024);
    point_colour_.reserve(1024);
}

void SceneFrame::build(const AudioFeatures& features, const VisualCfg& cfg, float width, float height,
                       double time, float pixels_per_point, float fade) {
    vertices.clear();
    vertex_count = 0;
    // The negated comparisons make NaN sizes skip the frame too. Such a frame has no vertices, and
    // tail does not run, so the previous pass settings stay in place.
    if (!(width >= 2.0f) || !(height >= 2.0f)) return;
    const float ppp = std::max(pixels_per_point, 0.5f);

    const VisualMode mode = cfg.preset;
    const FxInput in{features, cfg, width, height, time, ppp};
    switch (cfg.preset) {
        case VisualMode::WaveRing:
            fx_prelude(features, cfg, time);
            wave_ring_scene(fx, in, vertices, feedback_params);
            break;
        case VisualMode::Scope:
            fx_prelude(features, cfg, time);
            scope_scene(fx, in, vertices, feedback_params);
            break;
        case VisualMode::Niagara:
            fx_prelude(features, cfg, time);
            niagara_scene(fx, in, vertices, feedback_params);
            break;
        case VisualMode::Windmill:
            fx_prelude(features, cfg, time);
            windmill_scene(fx, in, vertices, feedback_params);
            break;
        case VisualMode::Hurricane:
            fx_prelude(features, cfg, time);
            hurricane_scene(fx, in, vertices, feedback_params);
            // Hurricane also drives the clouds in storm mode. The eye scale is the eye size as a
            // fraction of the height: with hurricane_eye 0.3 it is 0.3 on 1920×1080 but 0.16875 on
            // 1080×1920.
            update_ambience(features, cfg, time, 1.0f, std::min(width, height) * cfg.hurricane_eye / height);
            break;
        case VisualMode::Alchemy:
            // Alchemy keeps its own clock and resamples into scratch, so the fx clock does not
            // move while it runs.
            alchemy_scene(alchemy, alchemy_last_time, scratch, in, vertices, feedback_params);
            break;
        case VisualMode::Ambience:
            update_ambience(features, cfg, time, 0.0f, 0.0f);
            break;
        case VisualMode::WavyForm3:
        default:
            // Any mode value not listed above falls back to the wave scene.
            wavy_form3(features, cfg, width, height, time, ppp);
            break;
    }

    switch (cfg.preset) {
        case VisualMode::WaveRing:
        case VisualMode::Scope:
            // Six modes use the feedback pass. Niagara and Windmill use a quarter of fx_glow,
            // Ambience replaces the scene with clouds and Hurricane adds clouds on top.
            tail(cfg, mode, AmbienceMode::Off, true, cfg.fx_glow, height, ppp, fade);
            break;
        case VisualMode::Alchemy:
            tail(cfg, mode, AmbienceMode::Off, true, cfg.alchemy_glow, height, ppp, fade);
            break;
        case VisualMode::Ambience:
            tail(cfg, mode, AmbienceMode::Replace, false, cfg.ambience_glow, height, ppp, fade);
            break;
        case VisualMode::Hurricane:
            tail(cfg, mode, AmbienceMode::Add, true, cfg.fx_glow, height, ppp, fade);
            break;
        case VisualMode::Niagara:
        case VisualMode::Windmill:
            tail(cfg, mode, AmbienceMode::Off, true, cfg.fx_glow * 0.25f, height, ppp, fade);
            break;
        case VisualMode::WavyForm3:
        default:
            tail(cfg, mode, AmbienceMode::Off, false, cfg.glow, height, ppp, fade);
            break;
    }
}

void SceneFrame::fx_prelude(const AudioFeatures& features, const VisualCfg& cfg, double time) {
    fx.dt = clamped_dt(time, fx.last_time);
    fx.last_time = time;
    // At a color_cycle of 1, the hue completes a cycle every 50 s.
    fx.hue = frac(fx.hue + 0.02f * fx.dt * cfg.color_cycle);
    // A beat sets the flash to 1; otherwise it decays as e^(-5.5 t), to about 0.064 half a second
    // after the beat.
    fx.flash = features.beat ? 1.0f : fx.flash * std::exp(-5.5f * fx.dt);
}

void SceneFrame::tail(const VisualCfg& cfg, VisualMode mode, AmbienceMode ambience, bool feedback,
                      float bloom_key, float height, float ppp, float fade) {
    ambience_mode = ambience;
    alchemy_on = feedback;
    // A mode change requests a clear of both feedback textures, so no trail from the previous mode
    // shows. The first frame counts as a change, because last_mode starts empty.
    if (last_mode != mode) {
        needs_clear = true;
        last_mode = mode;
    }
    // Caps the count at kMaxVertices and rounds it down to a multiple of three, e.g. 120005
    // becomes 120000 and 7 becomes 6, so no partial group of three vertices stays.
    const std::size_t n = std::min<std::size_t>(vertices.size(), kMaxVertices) / 3 * 3;
    vertices.resize(n);
    vertex_count = static_cast<std::uint32_t>(n);
    bloom_strength = std::max(0.0f, bloom_key);

    FinalParams& v = final_values;
    // The random mode's fade darkens the whole composite through the exposure.
    v.exposure = std::max(cfg.exposure, 0.0f) * clamp01(fade);
    v.black_bg = 1.0f;
    v.grid_enabled = cfg.grid_tile ? 1.0f : 0.0f;
    const float rows = static_cast<float>(std::max<std::uint32_t>(cfg.grid_tile_rows, 1));
    // The number of rows falls with the surface's height in points and reaches the setting at 900
    // points. A height of 1080 at ppp 2 is 540 points, so 3 rows become round(1.8) = 2.
    v.grid_rows = std::min(rows, std::max(1.0f, std::round(height / ppp * rows / 900.0f)));
    v.grid_overlap = clamp01(cfg.grid_tile_overlap);
    v.grid_opacity = clamp01(cfg.grid_tile_opacity);
    const Rgbf tint = srgb_bytes_to_linear(cfg.tint);
    const Rgbf bg = srgb_bytes_to_linear(cfg.background);
    v.tint[0] = tint.r;
    v.tint[1] = tint.g;
    v.tint[2] = tint.b;
    v.tint[3] = 1.0f;
    v.background[0] = bg.r;
    v.background[1] = bg.g;
    v.background[2] = bg.b;
    v.background[3] = 1.0f;
    v.offset[0] = cfg.offset_x;
    v.offset[1] = cfg.offset_y;
    v.hue_shift = cfg.hue_shift;
    v.saturation = std::max(cfg.saturation, 0.0f);
    v.contrast = std::max(cfg.contrast, 0.0f);
    v.tint_amount = clamp01(cfg.tint_amount);
    v.vignette = clamp01(cfg.vignette);
    // Packs the mirror flags as 1 for x, 2 for y and 3 for both.
    v.mirror = (cfg.mirror_x ? 1.0f : 0.0f) + (cfg.mirror_y ? 2.0f : 0.0f);
    v.scale = std::max(cfg.scene_scale, 0.05f);
    v._pad = 0.0f;

    bloom_threshold = clamp01(cfg.bloom_threshold);
    bloom_radius = clamp01(cfg.bloom_radius);
    // Marks the new geometry and values as ready for the renderer to read.
    vertices_dirty = true;
}

void SceneFrame::wavy_form3(const AudioFeatures& features, const VisualCfg& cfg, float w, float h,
                            double time, float ppp) {
    // Uses only as many points as both wave and spectrum have; with fewer than two, nothing is
    // drawn.
    const std::size_t n = std::min(features.wave.size(), features.spectrum.size());
    if (n < 2) return;
    const std::uint32_t lines = std::max<std::uint32_t>(std::min<std::uint32_t>(cfg.line_count, 500), 1);
    const float aspect = w / h;
    // Landscape surfaces use 5 times wave_width, and portrait ones divide that by the aspect, e.g.
    // an aspect of 0.5 doubles it.
    const float span = aspect > 1.0f ? 5.0f * cfg.wave_width : (5.0f / aspect) * cfg.wave_width;
    // Pixels per scene unit, derived from the height and the camera distance; the distance has a
    // floor of 0.1.
    const float s = h / (2.0f * std::max(cfg.camera_z, 0.1f) * 0.46630767f);
    // The half line width is in physical pixels and never drops below 0.5.
    const float half = std::max(0.5f, cfg.line_width * ppp * 0.5f);
    // Only sines of the phase are taken (of 1.5 and 2 times it too), so it is reduced modulo
    // 4 pi in double: the scene clock may have run for days.
    const float phase = static_cast<float>(
        std::fmod(static_cast<double>(cfg.variation_speed) * time, 4.0 * std::numbers::pi));
    const float var = std::max(cfg.line_variation, 0.0f);
    const float sens = std::max(cfg.sensitivity, 0.0f);
    const float hue_t =
        static_cast<float>(std::fmod(0.02 * static_cast<double>(cfg.color_cycle) * time, 1.0));
    const bool custom = cfg.color_mode == ColorMode::Custom;
    const float cx = w / 2.0f;
    const float cy = h / 2.0f;
    const float* wave = features.wave.data();
    const float* spectrum = features.spectrum.data();

    // Height and colour of a point do not depend on the line: computed once per frame.
    point_y_.resize(n);
    point_colour_.resize(n);
    for (std::size_t j = 0; j < n; ++j) {
        const float u = static_cast<float>(j) / static_cast<float>(n);
        const float v = wave[j];
        const float sp = clamp01(spectrum[j]);
        // bulge is 1 at the centre and 0 at both ends, so the wave's height grows to at most twice
        // as large towards the middle.
        const float bulge = 1.0f - 2.0f * std::fabs(u - 0.5f);
        point_y_[j] = sens * v * (1.0f + bulge * bulge);
        const float av = std::fabs(v);
        // k and L rise with the sample's loudness and spectrum level. k picks the hue, frac(1 -
        // k), or the custom colour position, and L is the lightness, kept within [0.4, 0.8].
        const float k = std::min(1.0f, 1.2f * (av + 1.4f * sp));
        const float L = std::min(0.4f + 0.4f * std::max(av, 1.4f * sp), 0.8f);
        Rgbf rgb;
        if (custom) {
            const Rgbf c = custom_cycle_color(cfg, 0.67f * (1.0f - k) + hue_t);
            rgb = {c.r * 1.6f * L, c.g * 1.6f * L, c.b * 1.6f * L};
        } else {
            rgb = hsl_to_rgb(frac(1.0f - k), std::min(0.85f + 0.15f * 1.4f * sp, 1.0f), L);
        }
        // A factor of 1.3 brightens every point colour, and alpha stays 1.
        point_colour_[j] = Rgba{1.3f * rgb.r, 1.3f * rgb.g, 1.3f * rgb.b, 1.0f};
    }

    for (std::uint32_t i = 0; i < lines; ++i) {
        // Later lines would only be cut at the tail.
        if (vertices.size() >= kMaxVertices) break;
        const float a = static_cast<float>(i) / static_cast<float>(lines) * kTau;
        // offset_i shifts each whole line by a sine of its angle, so the lines spread apart
        // vertically in proportion to line_variation.
        const float offset_i = 0.2f * var * std::sin(a + phase);
        float px = 0.0f;
        float py = 0.0f;
        for (std::size_t j = 0; j < n; ++j) {
            const float u = static_cast<float>(j) / static_cast<float>(n);
            float y = point_y_[j];
            float x = u - 0.5f;
            // With zero variation every line lies on the same path.
            if (var > 0.0f) {
                y += 0.15f * var * std::sin(8.0f * u + 1.5f * phase + a) + offset_i;
                x += 0.02f * var * std::sin(10.0f * u + 2.0f * phase + a);
            }
            const float X = cx + s * span * x;
            const float Y = cy + s * 2.0f * y;
            // Each segment shades from the previous point's colour to this point's.
            if (j > 0) push_thick_segment(vertices, px, py, X, Y, point_colour_[j - 1], point_colour_[j], half);
            px = X;
            py = Y;
        }
    }
}

void SceneFrame::update_ambience(const AudioFeatures& features, const VisualCfg& cfg, double time,
                                 float mode, float eye_scale) {
    // Missing bands read as 0.
    resample_bins(features.bands, 3, scratch);
    const float b0 = scratch.size() > 0 ? scratch[0] : 0.0f;
    const float b1 = scratch.size() > 1 ? scratch[1] : 0.0f;
    const float b2 = scratch.size() > 2 ? scratch[2] : 0.0f;

    AmbienceState& st = ambience;
    const float dt = clamped_dt(time, st.last_time);
    st.last_time = time;
    // Smoothing with a 0.25 s time constant: at 60 fps, k is about 0.064 per frame.
    const float k = 1.0f - std::exp(-4.0f * dt);
    st.bass += k * (b0 - st.bass);
    st.mid += k * (b1 - st.mid);
    st.treble += k * (b2 - st.treble);
    st.level += k * (clamp01(features.energy) - st.level);
    st.flash = features.beat ? 1.0f : st.flash * std::exp(-5.5f * dt);
    const bool storm = mode > 0.5f;
    // In storm mode the clouds speed up with the beat flash, from 0.6 up to 2.2; otherwise they
    // use the configured speed.
    const float speed = storm ? 0.6f + 1.6f * st.flash : cfg.ambience_speed;
    // The cloud time accumulates in double and is narrowed to float only when written into the
    // parameters.
    st.cloud_time += static_cast<double>((0.5f + 0.4f * st.mid + 0.9f * st.level) * speed * dt);
    st.hue = frac(st.hue + (1.0f + 2.0f * st.treble) * dt * 0.012f * cfg.color_cycle);

    AmbienceParams p{};
    p.resolution[0] = 1.0f;
    p.resolution[1] = 1.0f;
    p.time = static_cast<float>(st.cloud_time);
    p.scale = storm ? eye_scale : cfg.ambience_scale;
    p.bass = st.bass;
    p.mid = st.mid;
    p.treble = st.treble;
    p.level = st.level;
    // beat takes the larger of the decaying flash and 0.6 times the pulse.
    p.beat = std::max(st.flash, 0.6f * clamp01(features.pulse));
    p.hue = st.hue;
    p.mode = mode;
    const bool custom = cfg.color_mode == ColorMode::Custom;
    p.custom = custom ? 1.0f : 0.0f;
    p.brightness = storm ? 1.0f : cfg.ambience_brightness;
    // The custom colours are passed as raw byte values divided by 255, with alpha 1.
    if (custom) {
        auto put = [](float* dst, Rgb c) {
            dst[0] = static_cast<float>(c.r) / 255.0f;
            dst[1] = static_cast<float>(c.g) / 255.0f;
            dst[2] = static_cast<float>(c.b) / 255.0f;
            dst[3] = 1.0f;
        };
        put(p.color_a, cfg.color_a);
        put(p.color_b, cfg.color_b);
        put(p.color_c, cfg.color_c);
    }
    ambience_params = p;
}

}  // namespace zintu::render
