// The Hurricane scene on the CPU: sphere orbits and tails, lightning and its random draws,
// feedback values.
#include "render/scene_hurricane.hpp"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/scene_frame.hpp"
#include "render/scene_math.hpp"
#include "util/xorshift.hpp"

namespace zintu::render {
namespace {

constexpr double kPi = std::numbers::pi;

AudioFeatures features(float bands, float energy, bool beat) {
    AudioFeatures f = AudioFeatures::initial();
    for (auto& b : f.bands) b = bands;
    f.energy = energy;
    f.beat = beat;
    f.silent = false;
    return f;
}

VisualCfg hurricane_cfg() { return VisualCfg::mode_defaults(VisualMode::Hurricane); }

// The orbit rule computed in double, as written.
SpherePlace reference_sphere(double P, bool second, double eye, double cx, double cy) {
    const double h = second ? kPi : 0.0;
    const double angle = 0.9 * P + h + 0.6 * std::sin(0.37 * P + h) + 0.8 * std::sin(0.62 * P);
    const double orbit =
        eye * std::max(1.7 + 1.3 * std::sin(0.53 * P + (second ? 4.0840702 : 0.0)) + 0.5 * std::sin(1.21 * P + h), 0.15);
    const double size = 0.6 + 0.4 * std::sin(0.71 * P + h);
    return {static_cast<float>(cx + std::cos(angle) * orbit), static_cast<float>(cy + std::sin(angle) * orbit * 0.85),
            static_cast<float>(size)};
}

std::size_t disc_vertices(const VisualCfg& cfg) { return cfg.hurricane_sphere_size > 0.0f ? 3u * (16 + 14 + 10) : 0u; }

TEST(HurricaneSphere, OrbitRuleAndLongRunningPhases) {
    for (double P : {0.0, 1.0, 7.3, 123.456, 1.0e4}) {
        for (bool second : {false, true}) {
            const SpherePlace got = hurricane_sphere(P, second, 50.0f, 400.0f, 300.0f);
            const SpherePlace want = reference_sphere(P, second, 50.0, 400.0, 300.0);
            EXPECT_NEAR(got.x, want.x, 2e-3f) << P;
            EXPECT_NEAR(got.y, want.y, 2e-3f) << P;
            EXPECT_NEAR(got.size, want.size, 1e-5f) << P;
        }
    }
    // After weeks the phase is large, yet a small step still moves the sphere a little and
    // the place agrees with the double-precision rule.
    const double P = 3.0e7;
    const SpherePlace a = hurricane_sphere(P, false, 50.0f, 400.0f, 300.0f);
    const SpherePlace b = hurricane_sphere(P + 0.013, false, 50.0f, 400.0f, 300.0f);
    const SpherePlace want = reference_sphere(P, false, 50.0, 400.0, 300.0);
    EXPECT_NEAR(a.x, want.x, 0.05f);
    EXPECT_NEAR(a.y, want.y, 0.05f);
    const float step = std::hypot(a.x - b.x, a.y - b.y);
    EXPECT_GT(step, 0.0f);
    EXPECT_LT(step, 5.0f);
}

TEST(HurricaneScene, SpheresTrailsAndDiscs) {
    SceneFrame s;
    VisualCfg cfg = hurricane_cfg();
    cfg.hurricane_bolts = 0.0f;
    const auto f = features(0.5f, 0.3f, false);
    const float w = 800, h = 600;
    const float eye = 600.0f * cfg.hurricane_eye;
    double t = 1.0;
    s.build(f, cfg, w, h, t, 1.0f, 1.0f);
    // First frame: dt 0.1, no flash; both phases moved by the same step.
    const double inc = static_cast<double>((0.8f + 0.8f * 0.5f) * 0.1f * cfg.hurricane_sphere_speed);
    EXPECT_NEAR(s.fx.sphere_phase_a, inc, 1e-7);
    EXPECT_NEAR(s.fx.sphere_phase_b - s.fx.sphere_phase_a, 7.3, 1e-9);
    ASSERT_EQ(s.fx.trail_a.size(), 1u);
    // One trail point each: no tail yet, only the three discs of both spheres.
    EXPECT_EQ(s.vertex_count, 2 * disc_vertices(cfg));
    const SpherePlace a = reference_sphere(s.fx.sphere_phase_a, false, eye, 400, 300);
    EXPECT_NEAR(s.fx.trail_a.front().x, a.x, 1e-3f);
    EXPECT_NEAR(s.fx.trail_a.front().y, a.y, 1e-3f);
    // Glow, body and core of sphere A around its place; the core is white at 1.6.
    const Rgbf rgb{0.55f, 0.85f, 1.0f};
    const float size = a.size;
    const float radii[3] = {(10.0f * size + 4.0f), (6.0f * size + 1.5f), (3.0f * size + 0.8f)};
    const std::size_t starts[3] = {0, 48, 48 + 42};
    for (int d = 0; d < 3; ++d) {
        const auto& c = s.vertices[starts[d]];
        const auto& rim = s.vertices[starts[d] + 1];
        EXPECT_NEAR(c.x, a.x, 1e-3f);
        EXPECT_NEAR(std::hypot(rim.x - c.x, rim.y - c.y), radii[d], 1e-3f);
    }
    EXPECT_NEAR(s.vertices[0].r, 0.18f * rgb.r, 1e-6f);
    EXPECT_NEAR(s.vertices[48].b, 0.75f * rgb.b, 1e-6f);
    EXPECT_EQ(s.vertices[90].r, 1.6f);

    // The trails fill up to 48 points, newest first; tails are one segment per pair.
    for (int i = 0; i < 60; ++i) s.build(f, cfg, w, h, t += 1.0 / 60.0, 1.0f, 1.0f);
    EXPECT_EQ(s.fx.trail_a.size(), 48u);
    EXPECT_EQ(s.fx.trail_b.size(), 48u);
    EXPECT_EQ(s.vertex_count, 2 * (47 * 6 + disc_vertices(cfg)));
    // Tail segment 0 of A: from the newest point to the one before, colour q = 1.
    const TrailPoint& p0 = s.fx.trail_a[0];
    const auto& v = s.vertices[0];
    EXPECT_NEAR(v.r, rgb.r * 0.9f * p0.size, 1e-6f);
    // The last tail segment (k = 46) is dim: q = 1 - 46/48.
    const auto& last = s.vertices[46 * 6];
    EXPECT_NEAR(last.b, rgb.b * (1.0f - 46.0f / 48.0f) * 0.9f * s.fx.trail_a[46].size, 1e-6f);
}

TEST(HurricaneScene, SizeZeroAndSpeedZero) {
    // Size 0: tails only, their half width scaled by 0.1; no discs.
    SceneFrame s;
    VisualCfg cfg = hurricane_cfg();
    cfg.hurricane_bolts = 0.0f;
    cfg.hurricane_sphere_size = 0.0f;
    const auto f = features(0.5f, 0.3f, false);
    double t = 1.0;
    for (int i = 0; i < 3; ++i) s.build(f, cfg, 800, 600, t += 1.0 / 60.0, 1.0f, 1.0f);
    ASSERT_EQ(s.vertex_count, 2u * 2u * 6u);
    const auto& v = s.vertices;
    const float across = std::hypot(v[0].x - v[1].x, v[0].y - v[1].y);
    EXPECT_NEAR(across, 2.0f * (3.2f * s.fx.trail_a[0].size + 0.4f) * 0.1f, 1e-4f);

    // Speed 0: the spheres stand still and their trails hold copies of one point, whose
    // zero-length tail segments are skipped.
    SceneFrame z;
    cfg = hurricane_cfg();
    cfg.hurricane_bolts = 0.0f;
    cfg.hurricane_sphere_speed = 0.0f;
    for (int i = 0; i < 5; ++i) z.build(f, cfg, 800, 600, t += 1.0 / 60.0, 1.0f, 1.0f);
    EXPECT_EQ(z.fx.sphere_phase_a, 0.0);
    EXPECT_EQ(z.fx.sphere_phase_b, 7.3);
    EXPECT_EQ(z.fx.trail_a.size(), 5u);
    EXPECT_EQ(z.vertex_count, 2 * disc_vertices(cfg));
}

TEST(HurricaneScene, FeedbackValues) {
    SceneFrame s;
    VisualCfg cfg = hurricane_cfg();
    cfg.hurricane_swirl = 2.0f;
    cfg.fx_trail = 0.9f;
    AudioFeatures f = features(0.0f, 0.3f, false);
    for (std::size_t b = 0; b < 64; ++b) f.bands[b] = b < 21 ? 0.6f : (b < 42 ? 0.2f : 0.1f);
    s.build(f, cfg, 640, 360, 2.0, 1.0f, 1.0f);
    s.build(f, cfg, 640, 360, 2.0 + 1.0 / 30.0, 1.0f, 1.0f);
    const float ff = std::min(6.0f, 60.0f * s.fx.dt);
    const auto& p = s.feedback_params;
    EXPECT_NEAR(p.zoom, std::pow(0.996f - 0.003f * 0.6f, ff), 1e-6f);
    EXPECT_NEAR(p.rotation, (0.004f + 0.006f * 0.2f) * ff, 1e-7f);
    EXPECT_NEAR(p.swirl, 0.015f * 2.0f * ff, 1e-7f);
    EXPECT_NEAR(p.fade, std::pow(0.95f * 0.9f, ff), 1e-6f);
    EXPECT_EQ(p.time, 0.0f);
    EXPECT_EQ(p.warp_amp, 0.0f);
    EXPECT_EQ(p.warp_freq, 0.0f);
    EXPECT_EQ(p.blur, 0.8f);
    EXPECT_EQ(p.inject, 0.6f);
    EXPECT_EQ(p.kaleido, 0.0f);
    EXPECT_EQ(p.palette, 0.0f);
    EXPECT_EQ(p.erase, 0.0f);
    EXPECT_EQ(p.resolution[1], 1.0f);
}

TEST(HurricaneScene, ShortOrEmptyBandListsReadAsZero) {
    struct Case {
        const char* name;
        std::vector<float> bands;
        float bass, mid;
    };
    const std::vector<Case> cases = {
        {"no bands", {}, 0.0f, 0.0f},
        {"one band", {0.4f}, 0.4f, 0.4f},  // one value spreads over all three bins
        {"two bands", {0.2f, 0.8f}, 0.2f, 0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SceneFrame s;
        AudioFeatures f = features(0.0f, 0.3f, true);
        f.bands = c.bands;
        f.wave.clear();  // no samples: the scene does not read them
        f.spectrum.clear();
        s.build(f, hurricane_cfg(), 640, 360, 1.0, 1.0f, 1.0f);
        const float ff = 6.0f;  // first frame
        EXPECT_NEAR(s.feedback_params.zoom, std::pow(0.996f - 0.003f * c.bass, ff), 1e-6f);
        EXPECT_NEAR(s.feedback_params.rotation, (0.004f + 0.006f * c.mid) * ff, 1e-6f);
        EXPECT_GT(s.vertex_count, 0u);
        EXPECT_FALSE(s.fx.bolts.empty());  // the beat still sparks lightning
        for (const auto& v : s.vertices) ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
    }
}

TEST(JitterSegment, DepthsAndDraws) {
    // Depth 0: the segment itself, no draw.
    FxState fx;
    fx.rng = 777u;
    std::vector<std::array<float, 4>> out;
    fx.jitter_segment(0, 0, 10, 0, 0, out, true);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], (std::array<float, 4>{0, 0, 10, 0}));
    EXPECT_EQ(fx.rng, 777u);

    // Depth 1: one draw moves the midpoint across the segment by (2u - 1) × 0.22 × L.
    std::uint32_t r = 777u;
    const float u = xorshift_uniform(r);
    out.clear();
    fx.jitter_segment(0, 0, 100, 0, 1, out, true);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(fx.rng, r);
    const float off = (2.0f * u - 1.0f) * 0.22f * 100.0f;
    EXPECT_FLOAT_EQ(out[0][2], 50.0f);
    EXPECT_FLOAT_EQ(out[0][3], off);
    EXPECT_EQ(out[1][0], out[0][2]);
    EXPECT_EQ(out[1][3], 0.0f);

    // Depth 2 with branches allowed: 4 segments and 3 draws, no branch.
    fx.rng = 777u;
    out.clear();
    fx.jitter_segment(0, 0, 100, 0, 2, out, true);
    EXPECT_EQ(out.size(), 4u);
    r = 777u;
    for (int i = 0; i < 3; ++i) xorshift32(r);
    EXPECT_EQ(fx.rng, r);

    // Depth 3: 8 main segments, then a branch (2 segments) from the midpoint when its draw is
    // below 0.35. Find a seed of each kind.
    bool saw_branch = false, saw_plain = false;
    std::uint32_t seeds = 0x12345678u;
    for (int trial = 0; trial < 200 && !(saw_branch && saw_plain); ++trial) {
        const std::uint32_t seed = xorshift32(seeds);
        fx.rng = seed;
        out.clear();
        fx.jitter_segment(0, 0, 100, 0, 3, out, true);
        std::uint32_t rr = seed;
        for (int i = 0; i < 7; ++i) xorshift32(rr);  // 1 + 3 + 3 midpoint draws
        const float chance = xorshift_uniform(rr);
        if (chance < 0.35f) {
            saw_branch = true;
            ASSERT_EQ(out.size(), 10u);
            const float a = xorshift_uniform(rr);
            const float b = xorshift_uniform(rr);
            xorshift32(rr);  // the branch's own midpoint
            EXPECT_EQ(fx.rng, rr);
            // The branch starts at the top midpoint (end of main segment 3), leaves at up to
            // 0.9 rad from the bolt's direction and reaches L × (0.3 + 0.3 b).
            EXPECT_EQ(out[8][0], out[3][2]);
            EXPECT_EQ(out[8][1], out[3][3]);
            const float ang = std::atan2(out[9][3] - out[8][1], out[9][2] - out[8][0]);
            const float len = std::hypot(out[9][2] - out[8][0], out[9][3] - out[8][1]);
            EXPECT_NEAR(ang, (2.0f * a - 1.0f) * 0.9f, 1e-4f);
            EXPECT_NEAR(len, 100.0f * (0.3f + 0.3f * b), 1e-3f);
        } else {
            saw_plain = true;
            ASSERT_EQ(out.size(), 8u);
            EXPECT_EQ(fx.rng, rr);
        }
        // The main path runs start to end without gaps.
        EXPECT_EQ(out[0][0], 0.0f);
        for (int i = 0; i < 7; ++i) {
            ASSERT_EQ(out[i][2], out[i + 1][0]);
            ASSERT_EQ(out[i][3], out[i + 1][1]);
        }
        EXPECT_EQ(out[7][2], 100.0f);
    }
    EXPECT_TRUE(saw_branch && saw_plain);

    // Depth 5: 32 main segments and at most 24 in branches.
    for (std::uint32_t seed = 1; seed < 50; ++seed) {
        fx.rng = seed;
        out.clear();
        fx.jitter_segment(10, 10, 300, 200, 5, out, true);
        EXPECT_GE(out.size(), 32u);
        EXPECT_LE(out.size(), 56u);
    }
}

// A frame that can spawn lightning, after the cooldown has run out.
struct Storm {
    SceneFrame s;
    VisualCfg cfg = hurricane_cfg();
    double t = 1.0;
    void frame(const AudioFeatures& f) { s.build(f, cfg, 800, 600, t += 1.0 / 60.0, 1.0f, 1.0f); }
};

TEST(HurricaneLightning, SpawnRules) {
    struct Case {
        const char* name;
        float energy;
        bool beat;
        float bolts;
        bool chance_draw;
    };
    const std::vector<Case> cases = {
        {"beat at energy 0.3", 0.3f, true, 1.0f, false},
        {"no beat, quiet", 0.3f, false, 4.0f, false},
        {"no beat, loud", 0.6f, false, 4.0f, true},
        {"beat, loud", 0.6f, true, 1.0f, true},
        {"bolts 0 with a beat", 0.9f, true, 0.0f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int spawned = 0;
        std::uint32_t seeds = 0x2468aceu;
        for (int trial = 0; trial < 300; ++trial) {
            const std::uint32_t seed = xorshift32(seeds);
            Storm st;
            st.cfg.hurricane_bolts = c.bolts;
            st.s.fx.rng = seed;
            const AudioFeatures f = features(0.5f, c.energy, c.beat);
            std::uint32_t r = seed;
            const float u = c.chance_draw ? xorshift_uniform(r) : 0.0f;
            st.frame(f);
            const bool want = c.bolts > 0.0f && (c.beat || (c.chance_draw && u < 0.04f * c.bolts));
            ASSERT_EQ(!st.s.fx.bolts.empty(), want) << seed;
            if (!want) {
                EXPECT_EQ(st.s.fx.rng, r);  // only the chance draw, if any
                continue;
            }
            ++spawned;
            EXPECT_FLOAT_EQ(st.s.fx.bolt_cooldown, 0.12f / std::max(c.bolts, 0.05f));
            // Count: 1 + integer part of (treble + 2u) from the next draw.
            const float cu = xorshift_uniform(r);
            const std::size_t count = 1 + static_cast<std::size_t>(0.5f + 2.0f * cu);
            EXPECT_EQ(st.s.fx.bolts.size(), count);
        }
        if (std::string(c.name) == "no beat, loud") {
            // Probability 0.16 per frame.
            EXPECT_GT(spawned, 25);
            EXPECT_LT(spawned, 75);
        }
    }
}

TEST(HurricaneLightning, BoltEndsAndDrawOrder) {
    // Treble 0.9 and u 0.6 give three bolts: A -> B, B -> random point, A -> random point.
    Storm st;
    AudioFeatures f = features(0.9f, 0.3f, true);
    std::uint32_t seeds = 99u;
    std::uint32_t seed = 0;
    for (;;) {
        seed = xorshift32(seeds);
        std::uint32_t r = seed;
        const float u = xorshift_uniform(r);
        if (0.9f + 2.0f * u >= 2.0f) break;
    }
    st.s.fx.rng = seed;
    st.frame(f);
    ASSERT_EQ(st.s.fx.bolts.size(), 3u);
    const auto& ta = st.s.fx.trail_a.front();
    const auto& tb = st.s.fx.trail_b.front();
    const float eye = 600.0f * st.cfg.hurricane_eye;

    // Replay the draws: count, bolt 0's jitter, then for bolts 1 and 2 two end draws each
    // before their jitter.
    FxState replay;
    replay.rng = seed;
    xorshift_uniform(replay.rng);
    std::vector<std::array<float, 4>> segs;
    replay.jitter_segment(ta.x, ta.y, tb.x, tb.y, 5, segs, true);
    EXPECT_EQ(segs, st.s.fx.bolts[0].segments);
    for (int b = 1; b < 3; ++b) {
        const float a = xorshift_uniform(replay.rng);
        const float d = xorshift_uniform(replay.rng);
        const float reach = (1.5f + 2.5f * d) * eye;
        const float ex = 400.0f + std::cos(6.28318530717958647692f * a) * reach;
        const float ey = 300.0f + std::sin(6.28318530717958647692f * a) * reach;
        const auto& from = b == 1 ? tb : ta;
        segs.clear();
        replay.jitter_segment(from.x, from.y, ex, ey, 5, segs, true);
        EXPECT_EQ(segs, st.s.fx.bolts[b].segments) << b;
        EXPECT_EQ(segs.front()[0], from.x);
    }
    EXPECT_EQ(replay.rng, st.s.fx.rng);
    EXPECT_GE(st.s.fx.bolts[0].segments.capacity(), 96u);
    for (const auto& bolt : st.s.fx.bolts) {
        EXPECT_EQ(bolt.max_life, 0.22f);
        EXPECT_NEAR(bolt.life, 0.22f - st.s.fx.dt, 1e-7f);  // aged in the frame it was born
    }
}

TEST(HurricaneLightning, CooldownLifeAndDrawing) {
    Storm st;
    st.cfg.hurricane_bolts = 1.0f;
    st.cfg.hurricane_sphere_size = 0.0f;  // tails only, so bolt vertices are easy to count
    const AudioFeatures beat = features(0.0f, 0.3f, true);
    // Beat every frame at 60 frames per second: spawns at frames 0, 8, 16 (cooldown 0.12 s).
    std::vector<int> spawns;
    st.frame(features(0.0f, 0.3f, false));  // first frame: clock jump, no beat
    for (int i = 0; i < 20; ++i) {
        const float cool = st.s.fx.bolt_cooldown;
        st.frame(beat);
        if (st.s.fx.bolt_cooldown > cool) spawns.push_back(i);
    }
    EXPECT_EQ(spawns, (std::vector<int>{0, 8, 16}));

    // No more spawns: the bolts age out after 0.22 s (13 frames of 1/60 s drawn).
    st.cfg.hurricane_bolts = 0.0f;
    int frames = 0;
    while (!st.s.fx.bolts.empty() && frames < 100) {
        st.frame(beat);
        ++frames;
        // Every segment is drawn twice (glow, then core), 6 vertices each.
        std::size_t segs = 0;
        for (const auto& b : st.s.fx.bolts) segs += b.segments.size();
        std::size_t tails = 0;
        for (const auto* trail : {&st.s.fx.trail_a, &st.s.fx.trail_b}) {
            for (std::size_t k = 0; k + 1 < trail->size(); ++k) {
                const auto& p = (*trail)[k];
                const auto& q = (*trail)[k + 1];
                tails += std::hypot(p.x - q.x, p.y - q.y) >= 0.0001f;
            }
        }
        ASSERT_EQ(st.s.vertex_count, 6 * tails + 12 * segs);
        if (!st.s.fx.bolts.empty()) {
            // Glow then core of segment 0 of the first bolt, fading with its life.
            const auto& b = st.s.fx.bolts.front();
            const float L = std::clamp(b.life / b.max_life, 0.0f, 1.0f);
            const auto* v = &st.s.vertices[6 * tails];
            EXPECT_NEAR(v[0].b, 0.18f * L, 1e-6f);
            EXPECT_NEAR(v[6].r, 1.5f * L * 0.9f, 1e-6f);
            const float core_w = std::hypot(v[6].x - v[7].x, v[6].y - v[7].y);
            EXPECT_NEAR(core_w, 2.0f * (0.5f + 0.8f * L), 1e-3f);
            const float glow_w = std::hypot(v[0].x - v[1].x, v[0].y - v[1].y);
            EXPECT_NEAR(glow_w, 6.0f, 1e-3f);
        }
    }
    // The newest bolt (born at frame 16) had 0.22 - 4/60 left; it fades out on schedule.
    EXPECT_EQ(frames, 10);
}

TEST(HurricaneLightning, CustomColours) {
    Storm st;
    st.cfg.color_mode = ColorMode::Custom;
    st.cfg.color_a = {255, 0, 0};
    st.cfg.color_b = {0, 255, 0};
    st.cfg.color_c = {0, 0, 102};
    st.cfg.hurricane_sphere_size = 1.0f;
    st.frame(features(0.0f, 0.3f, true));
    ASSERT_FALSE(st.s.fx.bolts.empty());
    // Sphere A in colour a, sphere B in colour b (raw sRGB fractions).
    EXPECT_NEAR(st.s.vertices[48].r, 0.75f, 1e-6f);
    EXPECT_EQ(st.s.vertices[48].g, 0.0f);
    EXPECT_NEAR(st.s.vertices[120 + 48].g, 0.75f, 1e-6f);
    // Bolts: glow from colour c, core halfway to white.
    const std::size_t at = 240;
    const float L = st.s.fx.bolts[0].life / 0.22f;
    EXPECT_NEAR(st.s.vertices[at].b, 0.18f * L * 0.4f, 1e-6f);
    EXPECT_EQ(st.s.vertices[at].r, 0.0f);
    EXPECT_NEAR(st.s.vertices[at + 6].r, 1.5f * L * 0.5f, 1e-6f);
    EXPECT_NEAR(st.s.vertices[at + 6].b, 1.5f * L * 0.7f, 1e-6f);
}

TEST(HurricaneScene, VertexCountsWithoutLightning) {
    // Once the trails are full: per sphere 47 tail segments of 6 vertices and three discs of
    // 16, 14 and 10 triangles. The wave row is not read, the bands only move things.
    struct Case {
        const char* name;
        void (*edit)(VisualCfg&, AudioFeatures&);
        std::uint32_t want;
    };
    const std::uint32_t full = 2 * (47 * 6 + 120);
    const std::vector<Case> cases = {
        {"defaults, no beat", [](VisualCfg&, AudioFeatures&) {}, full},
        {"no bands", [](VisualCfg&, AudioFeatures& f) { f.bands.clear(); }, full},
        {"one band", [](VisualCfg&, AudioFeatures& f) { f.bands.assign(1, 0.9f); }, full},
        {"no samples", [](VisualCfg&, AudioFeatures& f) {
             f.wave.clear();
             f.spectrum.clear();
         },
         full},
        {"two samples", [](VisualCfg&, AudioFeatures& f) { f.wave.assign(2, 0.5f); }, full},
        {"beat, but no bolts", [](VisualCfg& c, AudioFeatures& f) {
             c.hurricane_bolts = 0.0f;
             f.beat = true;
         },
         full},
        {"loud without a beat, no bolts", [](VisualCfg& c, AudioFeatures& f) {
             c.hurricane_bolts = 0.0f;
             f.energy = 1.0f;
         },
         full},
        {"no spheres", [](VisualCfg& c, AudioFeatures&) { c.hurricane_sphere_size = 0.0f; }, 2 * 47 * 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Storm st;
        AudioFeatures f = features(0.5f, 0.3f, false);
        c.edit(st.cfg, f);
        for (int i = 0; i < 50; ++i) st.frame(f);
        EXPECT_TRUE(st.s.fx.bolts.empty());
        EXPECT_EQ(st.s.vertex_count, c.want);
    }
}

TEST(HurricaneScene, VertexCountsAtTheExtremes) {
    // Heaviest settings at full load: many bolts alive, long tails, large spheres; all finite
    // and well inside the vertex limit.
    Storm st;
    st.cfg.hurricane_bolts = 4.0f;
    st.cfg.hurricane_sphere_size = 4.0f;
    st.cfg.hurricane_sphere_speed = 4.0f;
    const AudioFeatures loud = features(1.0f, 1.0f, true);
    std::uint32_t most = 0;
    for (int i = 0; i < 120; ++i) {
        st.frame(loud);
        most = std::max(most, st.s.vertex_count);
        ASSERT_EQ(st.s.vertex_count % 3, 0u);
    }
    EXPECT_GT(most, 2u * (47 * 6 + 120));
    EXPECT_LT(most, kMaxVertices);
    for (const auto& v : st.s.vertices) ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.r));
}

}  // namespace
}  // namespace zintu::render
