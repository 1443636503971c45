// The trail scenes' shared state and the WaveRing, Scope, Niagara and Windmill scenes, built on the CPU.
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <cstdint>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "render/fx_state.hpp"
#include "render/scene_frame.hpp"
#include "render/scene_math.hpp"
#include "render/scene_niagara_windmill.hpp"
#include "render/scene_ring_scope.hpp"

namespace zintu::render {
namespace {

// Pins every field of a fresh FxState. The rng seed checked here is the same value
// DrawNoRandomNumbers expects all four scenes to leave untouched.
TEST(FxState, StartsAsTheScenesExpect) {
    const FxState fx;
    EXPECT_TRUE(fx.bands.empty());
    EXPECT_TRUE(fx.trail_a.empty());
    EXPECT_TRUE(fx.trail_b.empty());
    EXPECT_TRUE(fx.bolts.empty());
    EXPECT_EQ(fx.sphere_phase_a, 0.0);
    EXPECT_EQ(fx.sphere_phase_b, 7.3);
    EXPECT_EQ(fx.last_time, 0.0);
    EXPECT_EQ(fx.dt, 1.0f / 60.0f);
    EXPECT_EQ(fx.hue, 0.0f);
    EXPECT_EQ(fx.flash, 0.0f);
    EXPECT_EQ(fx.rng, 0x2545f491u);
    EXPECT_EQ(fx.bolt_cooldown, 0.0f);
    EXPECT_EQ(fx.windmill_angle, 0.0);
}

// uniform() must advance rng by exactly one xorshift32 step and return the top 24 bits of the new
// state, scaled into [0, 1). The largest value, 16777215 / 16777216, stays below 1, and 0 is
// reachable.
TEST(FxState, UniformDrawsStepTheSharedGenerator) {
    // xorshift32 (13, 17, 5) written out, independently of the helper.
    auto step = [](std::uint32_t x) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    FxState fx;
    // A fixed seed of 1 gives a stream that is known from the start, independent of the default
    // seed.
    fx.rng = 1u;
    std::uint32_t want = 1u;
    // Each draw is checked in step with the reference, so a missed or doubled step shows the index
    // of the first draw that went wrong.
    for (int i = 0; i < 1000; ++i) {
        want = step(want);
        const float u = fx.uniform();
        ASSERT_EQ(fx.rng, want) << i;
        // Exact float equality holds because want >> 8 is at most 2^24 − 1, which a float holds
        // exactly, and dividing by 2^24 only changes the exponent.
        ASSERT_EQ(u, static_cast<float>(want >> 8) / 16777216.0f) << i;
        ASSERT_GE(u, 0.0f);
        ASSERT_LT(u, 1.0f);
    }
    // The first draws from the initial seed.
    FxState fresh;
    // A default-constructed state must draw its first value from the seed pinned in
    // StartsAsTheScenesExpect.
    const std::uint32_t s1 = step(0x2545f491u);
    EXPECT_EQ(fresh.uniform(), static_cast<float>(s1 >> 8) / 16777216.0f);
    EXPECT_EQ(fresh.rng, s1);
}

TEST(FxState, FrameFactors) {
    struct Case {
        float dt, f60, f30;
    };
    for (const auto& c : std::vector<Case>{{1.0f / 60.0f, 1.0f, 0.5f},
                                           {0.001f, 0.06f, 0.03f},
                                           {0.05f, 3.0f, 1.5f},
                                           {0.1f, 6.0f, 3.0f},
                                           {0.5f, 6.0f, 3.0f}}) {
        FxState fx;
        fx.dt = c.dt;
        EXPECT_FLOAT_EQ(fx.frame_factor(), c.f60) << c.dt;
        EXPECT_FLOAT_EQ(fx.frame_factor30(), c.f30) << c.dt;
    }
}

constexpr float kPi = 3.14159265358979f;

// Non-silent input with a sine wave of amplitude 0.4 and a flat spectrum at 0.3. The bands fall in
// three steps: 0.8 for indices 0–20, 0.4 for 21–41 and 0.2 for the rest. Ring tests rely on these
// steps to tell their rings apart.
AudioFeatures busy_features() {
    AudioFeatures f = AudioFeatures::initial();
    for (std::size_t i = 0; i < f.wave.size(); ++i) {
        f.wave[i] = 0.4f * std::sin(static_cast<float>(i) * 0.05f);
        f.spectrum[i] = 0.3f;
    }
    for (std::size_t b = 0; b < f.bands.size(); ++b) f.bands[b] = b < 21 ? 0.8f : (b < 42 ? 0.4f : 0.2f);
    f.energy = 0.7f;
    f.silent = false;
    return f;
}

VisualCfg cfg_of(VisualMode mode) { return VisualCfg::mode_defaults(mode); }

// The two points a segment joins, recovered from its quad (both ends were extended by the half
// width along the segment).
struct Seg {
    // Start (x0, y0) and end (x1, y1) of the drawn segment, before the half-width extension.
    float x0, y0, x1, y1;
};
// Vertices first and first+1 are the start pair across the line, and first+2 and first+4 the end
// pair. Their midpoints are the extended ends, which are pulled back by the half width along the
// unit direction. For example, a segment from (0, 0) to (10, 0) with half width 2 has midpoints at
// x = −2 and 12, a length of 14, and returns 0 and 10.
Seg segment_at(const std::vector<LineVertex>& v, std::size_t first) {
    const LineVertex& sp = v[first];
    const LineVertex& sm = v[first + 1];
    const LineVertex& ep = v[first + 2];
    const LineVertex& em = v[first + 4];
    const float sx = (sp.x + sm.x) / 2, sy = (sp.y + sm.y) / 2;
    const float ex = (ep.x + em.x) / 2, ey = (ep.y + em.y) / 2;
    const float half = std::hypot(sp.x - sm.x, sp.y - sm.y) / 2;
    const float len = std::hypot(ex - sx, ey - sy);
    const float ux = (ex - sx) / len, uy = (ey - sy) / len;
    return {sx + half * ux, sy + half * uy, ex - half * ux, ey - half * uy};
}
// Half the distance between the first two vertices of the quad, which lie across the line at its
// start.
float half_width_at(const std::vector<LineVertex>& v, std::size_t first) {
    return std::hypot(v[first].x - v[first + 1].x, v[first].y - v[first + 1].y) / 2;
}

// One trail scene on its own state, after the frame builder's prelude would have run.
struct SceneRun {
    // The state persists across once() calls, so later calls see earlier changes, such as the
    // windmill angle.
    FxState fx;
    std::vector<LineVertex> vertices;
    // The trail block is never reset between calls. TrailBlockColumns presets fields in it to
    // prove each scene overwrites the whole block.
    FeedbackParams feedback{};

    template <class Scene>
    void once(Scene scene, const AudioFeatures& f, const VisualCfg& cfg, float w, float h, double t, float ppp = 1.0f) {
        // The buffer is cleared so that its size counts only this call's output.
        vertices.clear();
        scene(fx, FxInput{f, cfg, w, h, t, ppp}, vertices, feedback);
    }
};

// The vertex count is rings × steps × 6. A ring count of 0 is raised to 1, and fewer than 8 steps
// become 8, while 24 stays 24. A wave of fewer than 2 samples, or no bands at all, draws nothing.
// Two bands still feed five rings by interpolation.
TEST(WaveRing, VertexCounts) {
    struct Case {
        const char* name;
        std::uint32_t bands;
        std::uint32_t steps;
        std::size_t wave_len;
        std::size_t band_len;
        std::size_t want;
    };
    const std::vector<Case> cases = {
        {"defaults", 5, 256, 1024, 64, 5 * 256 * 6},
        {"0 bands count as 1", 0, 256, 1024, 64, 256 * 6},
        {"1 band", 1, 256, 1024, 64, 256 * 6},
        {"3 steps count as 8", 5, 3, 1024, 64, 5 * 8 * 6},
        {"minimum steps", 5, 24, 1024, 64, 5 * 24 * 6},
        {"heaviest", 16, 1024, 1024, 64, 16 * 1024 * 6},
        {"2 samples", 5, 256, 2, 64, 5 * 256 * 6},
        {"1 sample", 5, 256, 1, 64, 0},
        {"no samples", 5, 256, 0, 64, 0},
        {"no bands", 5, 256, 1024, 0, 0},
        {"2 bands for 5 rings are interpolated", 5, 256, 1024, 2, 5 * 256 * 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AudioFeatures f = busy_features();
        f.wave.resize(c.wave_len, 0.1f);
        f.bands.resize(c.band_len, 0.5f);
        VisualCfg cfg = cfg_of(VisualMode::WaveRing);
        cfg.ring_bands = c.bands;
        cfg.ring_steps = c.steps;
        SceneRun r;
        r.once(wave_ring_scene, f, cfg, 1280, 720, 2.0);
        EXPECT_EQ(r.vertices.size(), c.want);
        // With nothing drawn, the trail only fades, by ring_trail raised to the frame factor. At
        // the default dt of 1/60 the factor is 1, so fade equals ring_trail.
        if (c.want == 0) {
            // Nothing to draw: the trail only fades.
            EXPECT_EQ(r.feedback.inject, 0.6f);
            EXPECT_EQ(r.feedback.zoom, 1.0f);
            EXPECT_EQ(r.feedback.warp_freq, 0.0f);
            EXPECT_EQ(r.feedback.fade, std::pow(cfg.ring_trail, r.fx.frame_factor()));
        } else {
            EXPECT_EQ(r.feedback.inject, 0.45f);
        }
    }
}

// Sensitivity 0 removes the wave term, so each ring is a circle around (400, 300). With 600 as the
// size and radius 0.5, r0 = 150 and inner = 30. With 3 rings tb is 0, 0.5 and 1, so the ring radii
// come out as 32.4, 91.8 and 150.
TEST(WaveRing, RingsSitAtTheirRadiiAndColours) {
    // sensitivity 0: every ring at its base radius; the centre is that of the surface.
    AudioFeatures f = busy_features();
    VisualCfg cfg = cfg_of(VisualMode::WaveRing);
    cfg.sensitivity = 0.0f;
    cfg.ring_rotation = 0.0f;
    cfg.ring_bands = 3;
    cfg.ring_steps = 64;
    cfg.ring_radius = 0.5f;
    cfg.ring_inner = 0.2f;
    cfg.line_width = 4.0f;
    SceneRun r;
    r.fx.hue = 0.25f;
    r.once(wave_ring_scene, f, cfg, 800, 600, 3.0, 2.0f);
    ASSERT_EQ(r.vertices.size(), 3u * 64u * 6u);
    // Bands 0-20, 21-41, 42-63 of the features: 0.8, 0.4, 0.2.
    const float v[3] = {0.8f, 0.4f, 0.2f};
    const float r0 = 0.5f * 600 * 0.5f;
    const float inner = 0.2f * r0;
    for (int b = 0; b < 3; ++b) {
        SCOPED_TRACE(b);
        const float tb = b / 2.0f;
        const float rb = ((r0 - inner) * tb + inner) * (1 + 0.1f * v[b] * (1 - tb));
        // Hue drifts by 0.45 from the inner to the outer ring and follows fx.hue by 0.3. Lightness
        // grows with the band: 0.38 + 0.32 × 0.8 = 0.636 for ring 0.
        const Rgbf c = hsl_to_rgb(frac(0.92f - 0.45f * tb + 0.3f * 0.25f), 0.9f, 0.38f + 0.32f * v[b]);
        for (int k = 0; k < 64; ++k) {
            const std::size_t at = (b * 64 + k) * 6;
            const Seg s = segment_at(r.vertices, at);
            ASSERT_NEAR(std::hypot(s.x0 - 400, s.y0 - 300), rb, 2e-3f);
            ASSERT_NEAR(std::hypot(s.x1 - 400, s.y1 - 300), rb, 2e-3f);
            for (int i = 0; i < 6; ++i) {
                // Every vertex carries the ring colour scaled by 1.25, with alpha 1.
                ASSERT_FLOAT_EQ(r.vertices[at + i].r, 1.25f * c.r);
                ASSERT_FLOAT_EQ(r.vertices[at + i].g, 1.25f * c.g);
                ASSERT_FLOAT_EQ(r.vertices[at + i].b, 1.25f * c.b);
                ASSERT_EQ(r.vertices[at + i].a, 1.0f);
            }
            // Half width max(0.6, 4 × 2 × 0.5) grown by the band.
            ASSERT_NEAR(half_width_at(r.vertices, at), (1 + 0.8f * v[b]) * 4.0f, 1e-3f);
        }
        // Without spin the first point lies right of the centre, and the ring closes.
        const Seg first = segment_at(r.vertices, b * 64 * 6);
        const Seg last = segment_at(r.vertices, (b * 64 + 63) * 6);
        EXPECT_NEAR(first.y0, 300.0f, 1e-3f);
        EXPECT_GT(first.x0, 400.0f);
        EXPECT_NEAR(last.x1, first.x0, 1e-3f);
        EXPECT_NEAR(last.y1, first.y0, 1e-3f);
    }

    // Custom colours follow the cycle, scaled by the band.
    cfg.color_mode = ColorMode::Custom;
    cfg.color_a = {255, 0, 0};
    cfg.color_b = {0, 255, 0};
    cfg.color_c = {0, 0, 255};
    r.fx.hue = 0.0f;
    r.once(wave_ring_scene, f, cfg, 800, 600, 3.0);
    const Rgbf want = custom_cycle_color(cfg, 0.67f * 0.5f);
    const LineVertex& mid = r.vertices[64 * 6];
    EXPECT_FLOAT_EQ(mid.r, want.r * (0.75f + 0.7f * 0.4f));
    EXPECT_FLOAT_EQ(mid.g, want.g * (0.75f + 0.7f * 0.4f));
    EXPECT_FLOAT_EQ(mid.b, want.b * (0.75f + 0.7f * 0.4f));
}

// With wave[i] = i / 1023, the radius at each point reveals which sample was read.
TEST(WaveRing, WaveSamplesSpinAndTheRadiusFloor) {
    // A ramp makes every sample distinct: the radius at a position names the sample read.
    AudioFeatures f = busy_features();
    for (std::size_t i = 0; i < f.wave.size(); ++i) f.wave[i] = static_cast<float>(i) / 1023.0f;
    for (auto& b : f.bands) b = 0.5f;
    VisualCfg cfg = cfg_of(VisualMode::WaveRing);
    cfg.ring_bands = 2;
    cfg.ring_steps = 8;
    cfg.ring_rotation = 0.25f;
    cfg.sensitivity = 1.5f;
    SceneRun r;
    // Ring 0 spins by +π/2 and ring 1 by −1.35 × π/2, so the rings turn against each other.
    r.once(wave_ring_scene, f, cfg, 600, 600, 1.0);  // spin0 = 0.25 × 1 × 2 pi = pi / 2
    ASSERT_EQ(r.vertices.size(), 2u * 8u * 6u);
    const float m = 600, r0 = 0.5f * m * cfg.ring_radius, inner = cfg.ring_inner * r0;
    // Amplitude from the mean band 0.5: (1.2 × 0.5 + 0.2) × ring_amplitude × 600.
    const float A = (1.2f * 0.5f + 0.2f) * cfg.ring_amplitude * m * 1.0f;
    for (int b = 0; b < 2; ++b) {
        SCOPED_TRACE(b);
        const float tb = static_cast<float>(b);
        const float rb = ((r0 - inner) * tb + inner) * (1 + 0.1f * 0.5f * (1 - tb));
        const float spin = (b == 0 ? 1.0f : -1.35f) * kPi / 2;
        for (int k = 0; k < 8; ++k) {
            const float a = k / 8.0f;
            // The read position mirrors around the middle of the ring, and each ring is offset by
            // 0.25 × tb. For example, k = 2 gives a = 0.25, so 1 − |2a − 1| = 0.5. Ring 0 then
            // reads index 255 and ring 1 reads 0.5 × 1023, index 511.
            const auto idx = static_cast<std::size_t>(((1 - std::fabs(2 * a - 1)) * 0.5f + 0.25f * tb) * 1023.0f);
            // The wave term is scaled by 2.5 and added to the ring's base radius. The sum is
            // floored at 2 px.
            const float radius = std::max(f.wave[idx] * A * 2.5f + rb, 2.0f);
            const float theta = 2 * kPi * a + spin;
            const Seg s = segment_at(r.vertices, (b * 8 + k) * 6);
            EXPECT_NEAR(s.x0, 300 + std::cos(theta) * radius, 2e-3f) << k;
            EXPECT_NEAR(s.y0, 300 + std::sin(theta) * radius, 2e-3f) << k;
        }
    }

    // A wave term pulling the radius below 2 px stays at 2 px.
    for (auto& v : f.wave) v = -1.0f;
    cfg.ring_bands = 1;
    cfg.ring_amplitude = 0.3f;
    cfg.ring_inner = 0.0f;
    cfg.ring_radius = 0.05f;
    r.once(wave_ring_scene, f, cfg, 600, 600, 1.0);
    const Seg s = segment_at(r.vertices, 0);
    EXPECT_NEAR(std::hypot(s.x0 - 300, s.y0 - 300), 2.0f, 1e-4f);
}

// The stride is max(len / 512, 1), and a run of at least 2 samples yields points − 1 segments. For
// example, 1500 samples give a stride of 2 and 750 points, while a single sample draws nothing.
TEST(Scope, VertexCountsAndPoints) {
    struct Case {
        std::size_t len;
        std::size_t points;
    };
    // 1024 samples: every second one, 512 points; 2048: every fourth.
    for (const auto& c : std::vector<Case>{{1024, 512}, {2048, 512}, {3, 3}, {2, 2}, {1, 0}, {0, 0}, {1500, 750}}) {
        SCOPED_TRACE(c.len);
        AudioFeatures f = busy_features();
        f.wave.assign(c.len, 0.0f);
        SceneRun r;
        VisualCfg cfg = cfg_of(VisualMode::Scope);
        r.once(scope_scene, f, cfg, 640, 360, 1.0);
        EXPECT_EQ(r.vertices.size(), c.points > 1 ? (c.points - 1) * 6 : 0u);
        // A drawing frame multiplies fx_trail by 0.97 before raising it to the frame factor. An
        // empty frame skips that factor.
        if (c.points == 0) {
            // No input: without the factor 0.97 of the drawing frames.
            EXPECT_EQ(r.feedback.fade, std::pow(cfg.fx_trail, r.fx.frame_factor()));
            EXPECT_EQ(r.feedback.inject, 0.6f);
            EXPECT_EQ(r.feedback.blur, 1.0f);
            EXPECT_EQ(r.feedback.zoom, 1.0f);
        } else {
            EXPECT_EQ(r.feedback.fade, std::pow(0.97f * cfg.fx_trail, r.fx.frame_factor()));
            EXPECT_EQ(r.feedback.inject, 0.7f);
            // Sensitivity aside, a flat row lies on the middle line, from the left edge on.
            const Seg first = segment_at(r.vertices, 0);
            EXPECT_NEAR(first.x0, 0.0f, 1e-4f);
            EXPECT_NEAR(first.y0, 180.0f, 1e-4f);
            const Seg last = segment_at(r.vertices, r.vertices.size() - 6);
            const std::size_t step = std::max<std::size_t>(c.len / 512, 1);
            const std::size_t j = (c.points - 1) * step;
            // The last point sits at x = j / (len − 1) × w. For 1024 samples, j = 511 × 2 = 1022,
            // so x = 1022 / 1023 × 640 ≈ 639.4, just short of the right edge.
            EXPECT_NEAR(last.x1, static_cast<float>(j) / static_cast<float>(c.len - 1) * 640.0f, 1e-3f);
        }
    }
}

// Samples 0, 0.5, 0: the middle point lands at x = 200. Its y is 100 + 0.5 × (0.5 × 200 × 3 / 1.5)
// = 200, so a positive sample moves the point down the surface.
TEST(Scope, HeightColoursAndWidth) {
    AudioFeatures f = busy_features();
    f.wave.assign(3, 0.0f);
    f.wave[1] = 0.5f;
    f.energy = 2.0f;  // clamped: brightness 1.4
    VisualCfg cfg = cfg_of(VisualMode::Scope);
    cfg.scope_height = 0.5f;
    cfg.sensitivity = 3.0f;
    cfg.line_width = 2.0f;
    SceneRun r;
    r.fx.hue = 0.9f;
    r.once(scope_scene, f, cfg, 400, 200, 1.0, 1.0f);
    ASSERT_EQ(r.vertices.size(), 12u);
    const Seg s = segment_at(r.vertices, 0);
    EXPECT_NEAR(s.x1, 200.0f, 1e-3f);
    EXPECT_NEAR(s.y1, 100.0f + 0.5f * (0.5f * 200 * 3.0f / 1.5f), 1e-3f);
    EXPECT_NEAR(half_width_at(r.vertices, 0), 1.5f, 1e-4f);  // max(2 × 1 × 0.75, 0.8)
    // Colour of each point: the gradient at frac(0.25 u + hue) times the brightness, at its end.
    const Rgbf c0 = scene_gradient(frac(0.9f));
    const Rgbf c1 = scene_gradient(frac(0.25f * 0.5f + 0.9f));
    EXPECT_FLOAT_EQ(r.vertices[0].r, 1.4f * c0.r);
    EXPECT_FLOAT_EQ(r.vertices[2].g, 1.4f * c1.g);
    EXPECT_FLOAT_EQ(r.vertices[4].b, 1.4f * c1.b);

    // A width of 0.2 × 1 × 0.75 = 0.15 is raised to the 0.8 floor. The custom colour at the end of
    // segment 0 is read at 0.25 × 0.5 = 0.125.
    cfg.line_width = 0.2f;  // thinner than the floor
    cfg.color_mode = ColorMode::Custom;
    cfg.color_a = {255, 0, 0};
    cfg.color_b = {0, 255, 0};
    cfg.color_c = {0, 0, 255};
    r.fx.hue = 0.0f;
    r.once(scope_scene, f, cfg, 400, 200, 1.0, 1.0f);
    EXPECT_NEAR(half_width_at(r.vertices, 0), 0.8f, 1e-4f);
    EXPECT_FLOAT_EQ(r.vertices[2].r, 1.4f * custom_cycle_color(cfg, 0.125f).r);
    EXPECT_FLOAT_EQ(r.vertices[2].g, 1.4f * custom_cycle_color(cfg, 0.125f).g);
}

// Lines are drawn only on a beat, or in continuous mode with energy above 0.02 (0.02 itself draws
// nothing). The count is 2 sides × (steps − 1) steps × 2 segments (vertical, then horizontal) × 6.
// A step count of 1 is raised to 2.
TEST(Niagara, EmissionAndVertexCounts) {
    struct Case {
        const char* name;
        bool beat;
        bool continuous;
        float energy;
        std::uint32_t steps;
        std::size_t wave_len;
        float wave_value;
        std::size_t want;
    };
    const std::vector<Case> cases = {
        {"no beat", false, false, 1.0f, 9, 1024, 0.3f, 0},
        {"beat", true, false, 0.5f, 9, 1024, 0.3f, 2 * 8 * 2 * 6},
        {"continuous", false, true, 0.5f, 9, 1024, 0.3f, 2 * 8 * 2 * 6},
        {"continuous below 0.02", false, true, 0.02f, 9, 1024, 0.3f, 0},
        {"steps 1 count as 2", true, false, 0.5f, 1, 1024, 0.3f, 2 * 1 * 2 * 6},
        {"heaviest", true, false, 0.5f, 48, 1024, 0.3f, 2 * 47 * 2 * 6},
        // A flat row has no horizontal steps: those segments have no length.
        {"flat row", true, false, 0.5f, 9, 1024, 0.0f, 2 * 8 * 6},
        {"no samples", true, false, 0.5f, 9, 0, 0.0f, 2 * 8 * 6},
        // Points 0 to 7 read sample 0 and point 8 sample 1: one horizontal step per line.
        {"2 samples", true, false, 0.5f, 9, 2, 0.3f, 2 * (8 + 1) * 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AudioFeatures f = busy_features();
        // A ramp: every sample read differs from the one before.
        f.wave.resize(c.wave_len);
        for (std::size_t i = 0; i < f.wave.size(); ++i) {
            f.wave[i] = c.wave_value * static_cast<float>(i + 1) / static_cast<float>(c.wave_len);
        }
        f.beat = c.beat;
        f.energy = c.energy;
        VisualCfg cfg = cfg_of(VisualMode::Niagara);
        cfg.niagara_continuous = c.continuous;
        cfg.niagara_steps = c.steps;
        SceneRun r;
        r.once(niagara_scene, f, cfg, 1280, 720, 1.0);
        EXPECT_EQ(r.vertices.size(), c.want);
        // The trail block is written either way.
        EXPECT_EQ(r.feedback.palette, 1.0f);
        EXPECT_GT(r.feedback.stretch[0], 0.0f);
        EXPECT_EQ(r.feedback.stretch[1], 1.0f);
    }
}

// Three steps read samples 0, 2 and 4 (0.1, 0.3, 0.5). A = 3 × 0.05 × 800 / 1.5 = 80, so the left
// line's first x is 400 − (200 + 0.1 × 80) = 192. Rows lie at y = 0, 200 and 400.
TEST(Niagara, StaircaseGeometryAndIntensity) {
    AudioFeatures f = busy_features();
    f.wave.assign(5, 0.0f);
    f.wave = {0.1f, -0.2f, 0.3f, 0.0f, 0.5f};
    f.beat = true;
    f.energy = 1.0f;  // intensity min(0.75 + 0.5, 1) = 1
    VisualCfg cfg = cfg_of(VisualMode::Niagara);
    cfg.niagara_steps = 3;  // samples 0, 2, 4
    cfg.niagara_line = 2.5f;
    cfg.niagara_emit = 0.25f;
    cfg.sensitivity = 3.0f;
    const float w = 800, h = 400;
    SceneRun r;
    r.once(niagara_scene, f, cfg, w, h, 1.0, 2.0f);  // pixels per point does not scale the line
    ASSERT_EQ(r.vertices.size(), 2u * 2u * 2u * 6u);
    const float A = 3.0f * 0.05f * w / 1.5f;
    const float samples[3] = {0.1f, 0.3f, 0.5f};
    for (int side = 0; side < 2; ++side) {
        const float sign = side == 0 ? -1.0f : 1.0f;  // left line first
        auto x = [&](int i) { return w / 2 + sign * (0.25f * w + samples[i] * A); };
        for (int i = 0; i < 2; ++i) {
            // Each side holds 4 segments, so step i of a side starts at segment side × 4 + 2i: its
            // vertical segment, then its horizontal one.
            const std::size_t at = (side * 4 + 2 * i) * 6;
            const Seg v = segment_at(r.vertices, at);
            EXPECT_NEAR(v.x0, x(i), 1e-3f);
            EXPECT_NEAR(v.y0, i * h / 2, 1e-3f);
            EXPECT_NEAR(v.x1, x(i), 1e-3f);
            EXPECT_NEAR(v.y1, (i + 1) * h / 2, 1e-3f);
            const Seg hz = segment_at(r.vertices, at + 6);
            EXPECT_NEAR(hz.x0, x(i), 1e-3f);
            EXPECT_NEAR(hz.x1, x(i + 1), 1e-3f);
            EXPECT_NEAR(hz.y1, (i + 1) * h / 2, 1e-3f);
            // The half width is niagara_line itself, unaffected by pixels per point 2.0.
            EXPECT_NEAR(half_width_at(r.vertices, at), 2.5f, 1e-4f);
        }
    }
    // Intensity min(0.75 + 0.5 × energy, 1) = 1 is written equally to r, g and b, with alpha 1.
    for (const auto& v : r.vertices) {
        ASSERT_EQ(v.r, 1.0f);
        ASSERT_EQ(v.g, 1.0f);
        ASSERT_EQ(v.b, 1.0f);
        ASSERT_EQ(v.a, 1.0f);
    }
    // Continuous emission without a beat: 0.8 × energy.
    f.beat = false;
    f.energy = 0.5f;
    cfg.niagara_continuous = true;
    r.once(niagara_scene, f, cfg, w, h, 1.0);
    ASSERT_FALSE(r.vertices.empty());
    EXPECT_FLOAT_EQ(r.vertices[0].r, 0.4f);
}

// Output is a 6-vertex band quad with colour (−1, −1, −1), then edge lines: 2 sides × lines × 120
// segments × 6. A line count of 0 is raised to 1, and the count does not depend on the wave
// length, even with 0 or 2 samples.
TEST(Windmill, BandEdgesAndVertexCounts) {
    struct Case {
        std::uint32_t lines;
        std::size_t wave_len;
    };
    for (const auto& c : std::vector<Case>{{2, 1024}, {1, 1024}, {0, 1024}, {4, 1024}, {2, 0}, {2, 2}}) {
        SCOPED_TRACE(testing::Message() << c.lines << " lines, " << c.wave_len << " samples");
        AudioFeatures f = busy_features();
        f.wave.resize(c.wave_len, 0.2f);
        VisualCfg cfg = cfg_of(VisualMode::Windmill);
        cfg.windmill_edge_lines = c.lines;
        SceneRun r;
        r.once(windmill_scene, f, cfg, 1280, 720, 1.0);
        const std::size_t lines = std::max<std::uint32_t>(c.lines, 1);
        EXPECT_EQ(r.vertices.size(), 6 + 2 * lines * 120 * 6);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(r.vertices[i].r, -1.0f);
            EXPECT_EQ(r.vertices[i].g, -1.0f);
            EXPECT_EQ(r.vertices[i].b, -1.0f);
            EXPECT_EQ(r.vertices[i].a, 1.0f);
        }
    }
}

// turn = −0.14 × dt 0.05 × speed 2 × (1 + 0.6 × flash 0.5) = −0.0182 rad. The trail block rotates
// by half of that.
TEST(Windmill, BandTurnsAndEdgeLinesFollowIt) {
    AudioFeatures f = busy_features();
    f.wave.assign(1024, 0.0f);
    VisualCfg cfg = cfg_of(VisualMode::Windmill);
    cfg.windmill_edge_lines = 4;
    cfg.windmill_width = 0.1f;
    cfg.windmill_edge_gap = 0.02f;
    cfg.windmill_speed = 2.0f;
    const float w = 1000, h = 500;
    SceneRun r;
    r.fx.dt = 0.05f;
    r.fx.flash = 0.5f;
    r.once(windmill_scene, f, cfg, w, h, 1.0);
    const float turn = -0.14f * 0.05f * 2.0f * (1 + 0.6f * 0.5f);
    EXPECT_FLOAT_EQ(static_cast<float>(r.fx.windmill_angle), turn);
    EXPECT_FLOAT_EQ(r.feedback.rotation, 0.5f * turn);  // same sign as the change
    const float ux = std::cos(turn), uy = std::sin(turn);
    const float nx = uy, ny = -ux;
    // The band reaches ±D along u, the surface diagonal, so it crosses the whole surface at any
    // angle.
    const float D = std::hypot(w, h);
    // The half thickness grows with flash: 500 × 0.1 × 1.225 = 61.25.
    const float W = h * 0.1f * (1 + 0.45f * 0.5f);
    const float want[6][2] = {{-D, W}, {D, W}, {D, -W}, {-D, W}, {D, -W}, {-D, -W}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(r.vertices[i].x, w / 2 + want[i][0] * ux + want[i][1] * nx, 1e-2f) << i;
        EXPECT_NEAR(r.vertices[i].y, h / 2 + want[i][0] * uy + want[i][1] * ny, 1e-2f) << i;
    }
    // A flat row: each edge line runs parallel to the band at W × (1 + k g), first on the +n
    // side, then on the −n side, with intensities 1, 0.7, 0.6, 0.5.
    const float g = 0.02f / 0.1f;
    const float intensity[4] = {1.0f, 0.7f, 0.6f, 0.5f};
    for (int side = 0; side < 2; ++side) {
        for (int k = 0; k < 4; ++k) {
            const std::size_t first = 6 + (side * 4 + k) * 120 * 6;
            const float o = (side == 0 ? 1.0f : -1.0f) * W * (1 + k * g);
            for (int j : {0, 60, 119}) {
                const Seg s = segment_at(r.vertices, first + j * 6);
                const float across = (s.x0 - w / 2) * nx + (s.y0 - h / 2) * ny;
                const float along = (s.x0 - w / 2) * ux + (s.y0 - h / 2) * uy;
                EXPECT_NEAR(across, o, 1e-2f) << side << " " << k << " " << j;
                // The 120 segments span −D to D, and segment j starts at j / 120 × 2D − D.
                EXPECT_NEAR(along, j / 120.0f * 2 * D - D, 2e-2f);
            }
            EXPECT_FLOAT_EQ(r.vertices[first].r, intensity[k]);
            EXPECT_NEAR(half_width_at(r.vertices, first), 1.0f, 1e-4f);
        }
    }

    // A positive sample pushes both edges outwards.
    f.wave.assign(1024, 0.25f);
    cfg.windmill_edge_lines = 1;
    r.once(windmill_scene, f, cfg, w, h, 1.0);
    // The angle is read after the call, because this call has already turned the band by one more
    // step.
    const float a = static_cast<float>(r.fx.windmill_angle);
    // A = sensitivity × (1 + 2 × flash) × windmill_amplitude × h / 1.5. A sample of 0.25 widens
    // each edge to W + 0.25 × A.
    const float A = cfg.sensitivity * (1 + 2 * 0.5f) * cfg.windmill_amplitude * h / 1.5f;
    const float W2 = h * 0.1f * (1 + 0.45f * 0.5f);
    for (int side = 0; side < 2; ++side) {
        const Seg s = segment_at(r.vertices, 6 + side * 120 * 6 + 30 * 6);
        const float across = (s.x0 - w / 2) * std::sin(a) - (s.y0 - h / 2) * std::cos(a);
        EXPECT_NEAR(std::fabs(across), W2 + 0.25f * A, 1e-2f);
    }

    // Speed 0 stops the band and the trail's turn; width 0 behaves as 0.001.
    cfg.windmill_speed = 0.0f;
    cfg.windmill_width = 0.0f;
    const double before = r.fx.windmill_angle;
    r.once(windmill_scene, f, cfg, w, h, 1.0);
    EXPECT_EQ(r.fx.windmill_angle, before);
    EXPECT_EQ(r.feedback.rotation, 0.0f);
    const float band = std::hypot(r.vertices[0].x - r.vertices[5].x, r.vertices[0].y - r.vertices[5].y);
    EXPECT_NEAR(band, 2 * h * 0.001f * (1 + 0.45f * 0.5f), 1e-3f);
    // Even the near-zero width must not produce NaN or infinite positions.
    for (const auto& v : r.vertices) ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
}

// A trail block as the scenes start it: resolution (1, 1), everything else 0.
FeedbackParams block_of_zeros() {
    FeedbackParams p{};
    p.resolution[0] = p.resolution[1] = 1.0f;
    return p;
}

// Copies three colours into the base, mid and high slots and raises the palette flag.
void put_palette(FeedbackParams& p, const std::array<Rgbf, 3>& c) {
    float* to[3] = {p.base, p.mid, p.high};
    for (int i = 0; i < 3; ++i) {
        to[i][0] = c[i].r;
        to[i][1] = c[i].g;
        to[i][2] = c[i].b;
    }
    p.palette = 1.0f;
}

// The whole trail block of each scene, field by field from the scenes' columns, at frame factor
// 1.5 (0.75 at 30 frames per second) with a decaying flash.
TEST(FxScenes, TrailBlockColumns) {
    AudioFeatures f = busy_features();
    f.bands.assign(64, 0.6f);  // b0 0.6 whatever the ring count
    const float dt = 0.025f, flash = 0.4f, hue = 0.3f, F = 1.5f, F30 = 0.75f;
    const double t = 7.5;
    using Scene = void (*)(FxState&, const FxInput&, std::vector<LineVertex>&, FeedbackParams&);
    struct Row {
        const char* name;
        VisualMode mode;
        Scene scene;
        bool custom;
        std::function<FeedbackParams(const VisualCfg&)> want;
    };
    // Niagara's clock runs at 3 × t = 22.5. With trail 0.9 the fade base is 0.88 + 0.1 / 0.18 ×
    // 0.1 ≈ 0.9356, then raised to F30. The stretch exponent (0.35 + 1.8 × 0.4) × speed × F30
    // grows with flash.
    auto niagara = [=](const VisualCfg& c, const std::array<Rgbf, 3>& colours) {
        FeedbackParams p = block_of_zeros();
        p.time = 22.5f;  // 3 × scene time
        p.zoom = 1.0f;
        p.warp_amp = 0.0025f * flash;
        p.warp_freq = 11.0f;
        p.blur = 0.8f;
        p.fade = std::pow(0.88f + (0.9f - 0.8f) / 0.18f * 0.1f, F30);
        p.inject = 1.0f;
        put_palette(p, colours);
        p.stretch[0] = std::pow(c.niagara_squeeze, (0.35f + 1.8f * flash) * c.niagara_speed * F30);
        p.stretch[1] = 1.0f;
        return p;
    };
    // Windmill rotates the trail by half its band turn, with warp and blur taken from the flash
    // and the config. Its fade base is 0.96 + 0.1 / 0.18 × 0.035 ≈ 0.9794. The block also sets the
    // erase flag.
    auto windmill = [=](const VisualCfg& c, const std::array<Rgbf, 3>& colours) {
        FeedbackParams p = block_of_zeros();
        p.time = 7.5f;
        p.zoom = 1.0f;
        p.rotation = 0.5f * (-0.14f * dt * c.windmill_speed * (1.0f + 0.6f * flash));
        p.warp_amp = 0.003f + 0.008f * flash;
        p.warp_freq = 13.0f;
        p.blur = c.windmill_blur;
        p.fade = std::pow(0.96f + (0.9f - 0.8f) / 0.18f * 0.035f, F30);
        p.inject = 1.0f;
        p.erase = 1.0f;
        put_palette(p, colours);
        return p;
    };
    const std::vector<Row> rows = {
        {"WaveRing", VisualMode::WaveRing, wave_ring_scene, false,
         [=](const VisualCfg& c) {
             FeedbackParams p = block_of_zeros();
             p.time = 7.5f;
             // The zoom rate grows with the first band: 1 + ring_flow × (0.001 + 0.003 × 0.6),
             // raised to F.
             p.zoom = std::pow(1.0f + c.ring_flow * (0.001f + 0.003f * 0.6f), F);
             p.rotation = 0.0015f * c.ring_flow * F;
             p.swirl = 0.003f * c.ring_flow * F;
             p.warp_amp = 0.0015f * c.ring_flow * F;
             p.warp_freq = 7.0f;
             p.blur = 1.0f;
             p.fade = std::pow(0.9f, F);
             p.inject = 0.45f;
             return p;
         }},
        {"Scope", VisualMode::Scope, scope_scene, false,
         [=](const VisualCfg& c) {
             // Scope leaves time at 0. Only zoom, blur, fade and inject differ from the starting
             // block.
             FeedbackParams p = block_of_zeros();
             p.zoom = std::pow(c.scope_expand, F);
             p.blur = c.scope_blur;
             p.fade = std::pow(0.97f * 0.9f, F);
             p.inject = 0.7f;
             return p;
         }},
        {"Niagara", VisualMode::Niagara, niagara_scene, false,
         [=](const VisualCfg& c) { return niagara(c, palette_from_hue(0.3f * hue, false)); }},
        {"Niagara, custom colours", VisualMode::Niagara, niagara_scene, true,
         [=](const VisualCfg& c) { return niagara(c, *custom_colors(c)); }},
        {"Windmill", VisualMode::Windmill, windmill_scene, false,
         [=](const VisualCfg& c) { return windmill(c, palette_from_hue(0.3f * hue, true)); }},
        {"Windmill, custom colours", VisualMode::Windmill, windmill_scene, true,
         [=](const VisualCfg& c) { return windmill(c, *custom_colors(c)); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        VisualCfg cfg = cfg_of(row.mode);
        cfg.ring_trail = 0.9f;
        cfg.fx_trail = 0.9f;
        if (row.custom) {
            cfg.color_mode = ColorMode::Custom;
            cfg.color_a = {200, 40, 10};
            cfg.color_b = {20, 220, 90};
            cfg.color_c = {60, 70, 250};
        }
        SceneRun r;
        r.fx.dt = dt;
        r.fx.flash = flash;
        r.fx.hue = hue;
        // Garbage in two fields that no row sets makes any field a scene leaves unwritten fail the
        // comparison.
        r.feedback.kaleido = 9.0f;  // every field is written, none kept from before
        r.feedback._pad1 = 9.0f;
        r.once(row.scene, f, cfg, 640, 360, t);
        const FeedbackParams want = row.want(cfg);
        std::array<float, 32> got_f{};
        std::array<float, 32> want_f{};
        std::memcpy(got_f.data(), &r.feedback, sizeof(FeedbackParams));
        std::memcpy(want_f.data(), &want, sizeof(FeedbackParams));
        for (std::size_t i = 0; i < 32; ++i) {
            // The tolerance is 1e-6, relative for values above 1 and absolute below.
            EXPECT_NEAR(got_f[i], want_f[i], 1e-6f * std::max(1.0f, std::fabs(want_f[i]))) << "offset " << 4 * i;
        }
    }
}

// Preset colours come from 0.3 × fx.hue (0.15 here). In custom mode, fx_scene_colors returns the
// custom set instead.
TEST(FxScenes, PaletteColours) {
    FxState fx;
    fx.hue = 0.5f;
    VisualCfg cfg = cfg_of(VisualMode::Niagara);
    EXPECT_EQ(fx_scene_colors(fx, cfg, false), palette_from_hue(0.15f, false));
    EXPECT_EQ(fx_scene_colors(fx, cfg, true), palette_from_hue(0.15f, true));
    cfg.color_mode = ColorMode::Custom;
    cfg.color_a = {10, 20, 30};
    EXPECT_EQ(fx_scene_colors(fx, cfg, true), *custom_colors(cfg));
}

// At 4 days (345600 s), float time advances in steps of 2^-5 = 0.03125 s, far coarser than one
// 1/240 s frame. Here the ring must turn by 0.02 × 2π / 240 ≈ 5.24e-4 rad per frame.
TEST(FxScenes, LongRunningClocksStaySmooth) {
    // After days of running, a float spin or angle would move in steps far coarser than a frame.
    const double start = 4.0 * 86400.0;
    AudioFeatures f = busy_features();
    VisualCfg cfg = cfg_of(VisualMode::WaveRing);
    cfg.ring_bands = 1;
    cfg.ring_rotation = 0.02f;
    cfg.sensitivity = 0.0f;
    SceneRun r;
    auto first_angle = [&](double t) {
        r.once(wave_ring_scene, f, cfg, 600, 600, t);
        const Seg s = segment_at(r.vertices, 0);
        return std::atan2(s.y0 - 300.0, s.x0 - 300.0);
    };
    const double a0 = first_angle(start);
    const double a1 = first_angle(start + 1.0 / 240.0);
    EXPECT_NEAR(a1 - a0, 0.02 * 2.0 * std::numbers::pi / 240.0, 2e-5);
    // The spin itself: ring_rotation × t × 2 pi reduced in double.
    const double want = std::remainder(static_cast<double>(cfg.ring_rotation) * start * 2.0 * std::numbers::pi, 2.0 * std::numbers::pi);
    // The drawn start angle must equal the double-reduced spin, compared modulo 2π.
    EXPECT_NEAR(std::remainder(a0 - want, 2.0 * std::numbers::pi), 0.0, 1e-4);

    // The warp clock keeps the shader's two waves where the long clock puts them.
    const double t = 345600.123;
    r.once(wave_ring_scene, f, cfg, 600, 600, t);
    const float wt = r.feedback.time;
    EXPECT_GE(wt, 0.0f);
    EXPECT_LT(wt, 20.0f * kPi + 1e-3f);
    EXPECT_NEAR(std::sin(wt), std::sin(t), 1e-5);
    EXPECT_NEAR(std::sin(1.3f * wt), std::sin(1.3 * t), 1e-4);
    r.once(niagara_scene, f, cfg_of(VisualMode::Niagara), 600, 600, t);
    // Niagara's clock is 3 × t, so its 1.3 wave must match sin(3.9 t).
    EXPECT_NEAR(std::sin(1.3f * r.feedback.time), std::sin(1.3 * 3.0 * t), 1e-4);

    // The windmill's angle after a long run: the band still turns by exactly one frame's step.
    SceneRun m;
    m.fx.windmill_angle = -1.0e6;
    m.fx.dt = 1.0f / 240.0f;
    const VisualCfg wcfg = cfg_of(VisualMode::Windmill);
    m.once(windmill_scene, f, wcfg, 600, 600, t);
    // Vertex 0 to vertex 1 runs along +u, so its direction is the band angle.
    const double b0 = std::atan2(m.vertices[1].y - m.vertices[0].y, m.vertices[1].x - m.vertices[0].x);
    m.once(windmill_scene, f, wcfg, 600, 600, t);
    const double b1 = std::atan2(m.vertices[1].y - m.vertices[0].y, m.vertices[1].x - m.vertices[0].x);
    EXPECT_NEAR(std::remainder(b1 - b0, 2.0 * std::numbers::pi), -0.14 * wcfg.windmill_speed / 240.0, 2e-6);
}

// All four scenes, even on a beat, must leave rng at its seed. None of them draws from the shared
// generator in these calls.
TEST(FxScenes, DrawNoRandomNumbers) {
    AudioFeatures f = busy_features();
    f.beat = true;
    SceneRun r;
    r.once(wave_ring_scene, f, cfg_of(VisualMode::WaveRing), 640, 360, 1.0);
    r.once(scope_scene, f, cfg_of(VisualMode::Scope), 640, 360, 1.0);
    r.once(niagara_scene, f, cfg_of(VisualMode::Niagara), 640, 360, 1.0);
    r.once(windmill_scene, f, cfg_of(VisualMode::Windmill), 640, 360, 1.0);
    EXPECT_EQ(r.fx.rng, 0x2545f491u);
}

}  // namespace
}  // namespace zintu::render
