// The Alchemy scene on the CPU: style choice and its random draws, feedback values, geometry.
#include "render/scene_alchemy.hpp"

#include <cmath>
#include <numbers>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "render/scene_frame.hpp"
#include "render/scene_math.hpp"
#include "util/xorshift.hpp"

namespace zintu::render {
namespace {

// A full turn in radians; hue steps are worked out in turns and scaled by this to match hue_shift.
constexpr float kTau = 6.28318530717958647692f;

// Bands 0 to 20 take the bass value, 21 to 41 the mid value and any band beyond the treble value,
// whatever the band count is. silent is cleared so that the scene never takes its silent path
// here.
AudioFeatures features(float bass, float mid, float treble, float energy, float pulse, bool beat = false) {
    AudioFeatures f = AudioFeatures::initial();
    for (std::size_t b = 0; b < f.bands.size(); ++b) f.bands[b] = b < 21 ? bass : (b < 42 ? mid : treble);
    f.energy = energy;
    f.pulse = pulse;
    f.beat = beat;
    f.silent = false;
    return f;
}

// Each test starts from the Alchemy mode defaults and changes only the keys it studies.
VisualCfg alchemy_cfg() { return VisualCfg::mode_defaults(VisualMode::Alchemy); }

// The style a blend start picks from `rng` (a copy), the way the scene must draw it.
std::size_t expected_pick(std::uint32_t rng, std::size_t from, bool kaleido, int* draws = nullptr) {
    // n counts the draws, so a caller can advance its own copy of the generator by the same number
    // and check that the scene used exactly that many.
    int n = 0;
    for (;;) {
        ++n;
        // rng is a by-value copy, so only the local state advances. The % 5 folds a product of
        // exactly 5 back to 0, which keeps c a valid index.
        const std::size_t c = static_cast<std::size_t>(5.0f * xorshift_uniform(rng)) % 5;
        // A candidate is rejected when it equals the current style, or when it is style 2 while
        // the kaleidoscope is off. For example, with from = 0 and kaleido false, draws of 0 and 2
        // are redrawn, so at least three styles can always end the loop.
        if (c != from && !(c == 2 && !kaleido)) {
            if (draws) *draws = n;
            return c;
        }
    }
}

// Pins a handful of style table entries, so that any change to the table has to be deliberate.
TEST(AlchemyStyles, TableRows) {
    ASSERT_EQ(ALCHEMY_STYLES.size(), 5u);
    EXPECT_EQ(ALCHEMY_STYLES[0].zoom, 1.01f);
    EXPECT_EQ(ALCHEMY_STYLES[1].rotation, -0.009f);
    EXPECT_EQ(ALCHEMY_STYLES[2].kaleido, 6.0f);
    EXPECT_EQ(ALCHEMY_STYLES[3].smear_x, 0.0025f);
    EXPECT_EQ(ALCHEMY_STYLES[3].warp_freq, 9.0f);
    EXPECT_EQ(ALCHEMY_STYLES[4].radial_blur, 0.04f);
    for (const auto& s : ALCHEMY_STYLES) EXPECT_EQ(s.smear_y, 0.0f);
}

// 400 seeds × 5 current styles × 2 flags gives 4000 blend starts, each checked against the
// reference pick.
TEST(AlchemyStyleStep, NeverRepeatsAndNeverPicksTheKaleidoscopeWhileOff) {
    // Many seeds and every current style: the draws follow the fixed rule, redrawn while the
    // candidate is the current style or the forbidden kaleidoscope.
    std::uint32_t seed = 12345u;
    for (int trial = 0; trial < 400; ++trial) {
        for (std::size_t from = 0; from < 5; ++from) {
            for (bool kaleido : {true, false}) {
                AlchemyState st;
                st.from_style = from;
                st.phase = 13.0f;  // past switch_after: a blend starts
                // xorshift32 advances seed in place, so each trial begins from a different
                // generator state.
                st.rng = xorshift32(seed);
                int draws = 0;
                const std::size_t want = expected_pick(st.rng, from, kaleido, &draws);
                // after replays the reference draws. If the scene consumed a different number of
                // values, its state would not match.
                std::uint32_t after = st.rng;
                for (int i = 0; i < draws; ++i) xorshift32(after);
                // Uses a small dt and no beat, so only the phase can start the blend.
                alchemy_style_step(st, 0.01f, false, kaleido, 12.0f);
                ASSERT_TRUE(st.blend.has_value());
                EXPECT_EQ(st.to_style, want);
                EXPECT_NE(st.to_style, from);
                if (!kaleido) {
                    EXPECT_NE(st.to_style, kKaleidoStyle);
                }
                EXPECT_EQ(st.rng, after);  // nothing else drawn while the blend runs
            }
        }
    }
}

// The cases cover each trigger: a beat counts only past phase 6, the timer fires past 12, and
// style 2 with the kaleidoscope off switches at once whatever the phase.
TEST(AlchemyStyleStep, WhenABlendStarts) {
    struct Case {
        const char* name;
        float phase;
        bool beat;
        bool kaleido;
        std::size_t from;
        bool starts;
    };
    const std::vector<Case> cases = {
        {"quiet, early", 3.0f, false, true, 0, false},
        {"beat before phase 6", 5.9f, true, true, 0, false},
        {"beat after phase 6", 6.1f, true, true, 0, true},
        {"no beat after phase 6", 6.1f, false, true, 0, false},
        {"timer", 12.01f, false, true, 0, true},
        {"kaleidoscope turned off: at once", 0.1f, false, false, 2, true},
        {"kaleidoscope allowed: stays", 0.1f, false, true, 2, false},
        {"kaleido off, other style", 0.1f, false, false, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AlchemyState st;
        st.from_style = c.from;
        st.phase = c.phase;
        // The snapshot proves that no random value is drawn when no blend starts.
        const std::uint32_t rng = st.rng;
        const AlchemyStyle s = alchemy_style_step(st, 0.01f, c.beat, c.kaleido, 12.0f);
        EXPECT_EQ(st.blend.has_value(), c.starts);
        if (!c.starts) {
            EXPECT_EQ(st.rng, rng);  // no draw
            // With no blend, the returned style is the current table row unchanged.
            EXPECT_EQ(s.zoom, ALCHEMY_STYLES[c.from].zoom);
            EXPECT_EQ(s.kaleido, ALCHEMY_STYLES[c.from].kaleido);
        } else {
            EXPECT_NE(st.to_style, c.from);
            if (!c.kaleido) {
                EXPECT_NE(st.to_style, kKaleidoStyle);
            }
        }
    }
}

// The last argument scales the next switch time. On completion switch_after becomes 30 × (0.83 +
// 0.34 u), which lies between 24.9 and 35.1 for u in [0, 1].
TEST(AlchemyStyleStep, BlendRunsOneAndAHalfSecondsThenSettles) {
    AlchemyState st;
    st.from_style = 2;  // the kaleidoscope, allowed
    st.phase = 20.0f;
    const float dt = 0.05f;
    alchemy_style_step(st, dt, false, true, 30.0f);
    ASSERT_TRUE(st.blend.has_value());
    const std::size_t to = st.to_style;
    const AlchemyStyle& a = ALCHEMY_STYLES[2];
    const AlchemyStyle& b = ALCHEMY_STYLES[to];
    // The starting call already advances the blend by one step: 0.05 / 1.5 ≈ 0.0333.
    EXPECT_FLOAT_EQ(*st.blend, dt / 1.5f);
    float blend = *st.blend;
    int frames = 1;
    // Each call adds dt / 1.5 = 1/30, and a beat is sent on every third frame to show that beats
    // are ignored mid-blend.
    while (st.blend) {
        // A beat during a blend changes nothing.
        const std::uint32_t rng = st.rng;
        const float phase = st.phase;
        const AlchemyStyle s = alchemy_style_step(st, dt, frames % 3 == 0, true, 30.0f);
        ++frames;
        if (!st.blend) {
            // Completed: the new style alone, a fresh switch time from one draw.
            EXPECT_EQ(st.from_style, to);
            EXPECT_EQ(st.phase, 0.0f);
            std::uint32_t r = rng;
            // Exactly one draw is taken for the new switch time. Replaying it on the pre-call
            // state yields both u and the expected generator state.
            const float u = xorshift_uniform(r);
            EXPECT_EQ(st.rng, r);
            EXPECT_FLOAT_EQ(st.switch_after, 30.0f * (0.83f + 0.34f * u));
            EXPECT_EQ(s.zoom, b.zoom);
            EXPECT_EQ(s.kaleido, b.kaleido);
            break;
        }
        EXPECT_EQ(st.rng, rng);
        EXPECT_EQ(st.phase, phase);
        // The expected blend is accumulated in the same float order as the scene, so
        // EXPECT_FLOAT_EQ holds.
        blend += dt / 1.5f;
        EXPECT_FLOAT_EQ(*st.blend, blend);
        const float x = *st.blend;
        // Smoothstep easing x² (3 − 2x). For example, x = 0.5 gives 0.5, and x = 0.25 gives
        // 0.15625.
        const float sm = x * x * (3.0f - 2.0f * x);
        EXPECT_FLOAT_EQ(s.zoom, a.zoom + (b.zoom - a.zoom) * sm);
        EXPECT_FLOAT_EQ(s.blur, a.blur + (b.blur - a.blur) * sm);
        // The fold count flips at the halfway point of the eased blend (0.75 s).
        EXPECT_EQ(s.kaleido, sm < 0.5f ? a.kaleido : b.kaleido);
    }
    // Thirty calls in all, counting the starting one, each adding 1/30 until the blend reaches 1.
    EXPECT_EQ(frames, 30);  // 1.5 s at 0.05 s per frame
    EXPECT_GE(st.switch_after, 30.0f * 0.83f);
    EXPECT_LE(st.switch_after, 30.0f * 1.17f);
}

// build runs the style step itself, so the forbidden style starts a blend on the very first frame.
TEST(AlchemyScene, KaleidoscopeTurnedOffLeavesItAtTheNextFrame) {
    SceneFrame s;
    s.alchemy.from_style = 2;
    s.alchemy.phase = 1.0f;
    VisualCfg cfg = alchemy_cfg();
    cfg.alchemy_kaleido = false;
    const auto f = features(0.3f, 0.3f, 0.3f, 0.5f, 0.0f);
    s.build(f, cfg, 640, 360, 1.0, 1.0f, 1.0f);
    ASSERT_TRUE(s.alchemy.blend.has_value());
    EXPECT_NE(s.alchemy.to_style, 2u);
    // The first frame of the blend still shows the from style's folds.
    EXPECT_EQ(s.feedback_params.kaleido, 6.0f);
}

// A second build 1/60 s later gives a normal dt. The first frame's dt would be clamped to 0.1 and
// give a different frame factor.
TEST(AlchemyScene, FeedbackValues) {
    SceneFrame s;
    VisualCfg cfg = alchemy_cfg();
    cfg.alchemy_speed = 2.0f;
    cfg.alchemy_motion = 1.5f;
    cfg.color_cycle = 1.0f;
    cfg.alchemy_trail = 0.9f;
    const auto f = features(0.5f, 0.4f, 0.25f, 0.5f, 0.5f);
    s.build(f, cfg, 640, 360, 10.0, 1.0f, 1.0f);
    s.build(f, cfg, 640, 360, 10.0 + 1.0 / 60.0, 1.0f, 1.0f);
    // This mirrors the scene's clamp of dt to [0.001, 0.1].
    const float dt = static_cast<float>(std::clamp(1.0 / 60.0, 0.001, 0.1));
    // fs is the frame factor: 60 dt capped at 6, times speed. Here 1 × 2 = 2.
    const float fs = std::min(6.0f, 60.0f * dt) * 2.0f;
    const auto& p = s.feedback_params;
    const AlchemyStyle& st = ALCHEMY_STYLES[0];
    EXPECT_EQ(s.alchemy.from_style, 0u);
    EXPECT_FALSE(s.alchemy.blend.has_value());
    EXPECT_NEAR(p.zoom, std::pow(1.0f + 1.5f * ((st.zoom - 1.0f) + 0.004f * 0.5f + 0.008f * 0.5f), fs), 1e-6f);
    // Motion × (style rotation + 0.005 × mid 0.4) × fs, which is 1.5 × (style rotation + 0.002) ×
    // 2.
    EXPECT_NEAR(p.rotation, 1.5f * (st.rotation + 0.005f * 0.4f) * fs, 1e-7f);
    EXPECT_NEAR(p.swirl, st.swirl * fs, 1e-7f);
    EXPECT_EQ(p.warp_amp, 0.0f);
    EXPECT_EQ(p.blur, 1.0f);
    // The trail key is per 1/60 s: at 60 fps the fade is 0.9¹ = 0.9.
    EXPECT_NEAR(p.fade, std::pow(0.9f, 60.0f * dt), 1e-6f);
    // The hue step is 0.002 + 0.012 × treble 0.25 = 0.005 turns, times fs 2, giving 0.01 turns ≈
    // 0.0628 rad.
    const float dh = (0.002f + 0.012f * 0.25f) * fs;
    EXPECT_NEAR(p.hue_shift, dh * kTau, 1e-6f);
    // The scene clock is speed × t = 2 × (10 + 1/60) ≈ 20.033.
    EXPECT_NEAR(p.time, 2.0f * 10.0f + 2.0f / 60.0f, 1e-4f);
    EXPECT_EQ(p.inject, 0.55f);
    EXPECT_EQ(p.resolution[0], 1.0f);
    // Fields that Alchemy leaves unused, plus the padding, must stay zero.
    for (float v : {p.base[0], p.mid[1], p.high[2], p.erase, p.stretch[0], p.stretch[1], p.palette, p.smear[1],
                    p._pad0, p._pad1, p._pad2}) {
        EXPECT_EQ(v, 0.0f);
    }

    // A negative rotation style turns the mid push with it; silence fades faster.
    SceneFrame t;
    t.alchemy.from_style = 1;
    AudioFeatures quiet = f;
    quiet.silent = true;
    t.build(quiet, cfg, 640, 360, 10.0, 1.0f, 1.0f);
    // A fresh frame's first build clamps dt to 0.1, so 60 dt = 6 hits the cap and fs0 = 6 × speed
    // 2 = 12.
    const float dt0 = 0.1f;  // first frame after a long pause
    const float fs0 = 6.0f * 2.0f;
    // 1.5 × (−0.009 − 0.002) × 12 = −0.198.
    EXPECT_NEAR(t.feedback_params.rotation, 1.5f * (-0.009f - 0.005f * 0.4f) * fs0, 1e-6f);
    // 0.9⁶ from dt, times the extra 0.9 for silence, is 0.9⁷ ≈ 0.478.
    EXPECT_NEAR(t.feedback_params.fade, std::pow(0.9f, 60.0f * dt0) * 0.9f, 1e-6f);
    EXPECT_NEAR(t.feedback_params.smear[0], 0.0f, 0.0f);

    // The wave style smears sideways and warps at most at twice the frame factor.
    SceneFrame u;
    u.alchemy.from_style = 3;
    u.build(f, cfg, 640, 360, 10.0, 1.0f, 1.0f);
    // 0.0025 × 12 = 0.03, while warp_amp stays 0.008 even though fs0 is 12.
    EXPECT_NEAR(u.feedback_params.smear[0], 0.0025f * fs0, 1e-7f);
    EXPECT_NEAR(u.feedback_params.warp_amp, 0.004f * 2.0f, 1e-7f);
    EXPECT_EQ(u.feedback_params.warp_freq, 9.0f);
}

// Speed 0 makes the frame factor 0. Every motion term is then 0 and the zoom is x⁰ = 1, but the
// fade depends only on dt, so it still falls below 1.
TEST(AlchemyScene, SpeedZeroStandsStillButStillFades) {
    SceneFrame s;
    VisualCfg cfg = alchemy_cfg();
    cfg.alchemy_speed = 0.0f;
    const auto f = features(0.5f, 0.4f, 0.25f, 0.5f, 0.5f);
    s.build(f, cfg, 640, 360, 3.0, 1.0f, 1.0f);
    // The first frame's geometry is copied, so the second frame can be compared bit for bit.
    const std::vector<LineVertex> first = s.vertices;
    s.build(f, cfg, 640, 360, 3.5, 1.0f, 1.0f);
    const auto& p = s.feedback_params;
    EXPECT_EQ(p.time, 0.0f);
    EXPECT_EQ(p.zoom, 1.0f);
    EXPECT_EQ(p.rotation, 0.0f);
    EXPECT_EQ(p.swirl, 0.0f);
    EXPECT_EQ(p.warp_amp, 0.0f);
    EXPECT_EQ(p.smear[0], 0.0f);
    EXPECT_EQ(p.hue_shift, 0.0f);
    EXPECT_LT(p.fade, 1.0f);
    ASSERT_EQ(s.vertices.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        ASSERT_EQ(s.vertices[i].x, first[i].x);
        ASSERT_EQ(s.vertices[i].y, first[i].y);
    }
    // The phase still creeps on at 0.1 per second.
    EXPECT_NEAR(s.alchemy.phase, 0.1f * 0.1f + 0.1f * 0.1f, 1e-6f);
}

TEST(AlchemyScene, VertexCounts) {
    struct Case {
        const char* name;
        void (*edit)(VisualCfg&, AudioFeatures&);
        std::uint32_t want;
    };
    // A ring is 180 segments of 6 vertices, the star 12 spokes, a spark 8 triangles.
    const std::vector<Case> cases = {
        {"defaults", [](VisualCfg&, AudioFeatures&) {}, 3 * 1080 + 72 + 9 * 24},
        {"complexity 0 draws one ring",
         [](VisualCfg& c, AudioFeatures&) {
             c.alchemy_complexity = 0;
             c.alchemy_particles = 0;
         },
         1080 + 72},
        {"heaviest",
         [](VisualCfg& c, AudioFeatures&) {
             c.alchemy_complexity = 12;
             c.alchemy_particles = 60;
         },
         12 * 1080 + 72 + 60 * 24},
        {"pulse 0.05 draws no star", [](VisualCfg&, AudioFeatures& f) { f.pulse = 0.05f; }, 3 * 1080 + 9 * 24},
        {"star off", [](VisualCfg& c, AudioFeatures&) { c.alchemy_star = false; }, 3 * 1080 + 9 * 24},
        {"no bands", [](VisualCfg&, AudioFeatures& f) { f.bands.clear(); }, 3 * 1080 + 72 + 9 * 24},
        {"one band", [](VisualCfg&, AudioFeatures& f) { f.bands.assign(1, 0.7f); }, 3 * 1080 + 72 + 9 * 24},
        {"no samples", [](VisualCfg&, AudioFeatures& f) {
             f.wave.clear();
             f.spectrum.clear();
         },
         3 * 1080 + 72 + 9 * 24},
        {"two samples", [](VisualCfg&, AudioFeatures& f) { f.wave.assign(2, 0.5f); }, 3 * 1080 + 72 + 9 * 24},
        {"no beat, quiet", [](VisualCfg&, AudioFeatures& f) {
             f.beat = false;
             f.energy = 0.0f;
             f.pulse = 0.0f;
         },
         3 * 1080 + 9 * 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VisualCfg cfg = alchemy_cfg();
        AudioFeatures f = features(0.5f, 0.5f, 0.5f, 0.6f, 0.4f);
        c.edit(cfg, f);
        SceneFrame s;
        s.build(f, cfg, 1920, 1080, 2.0, 1.0f, 1.0f);
        EXPECT_EQ(s.vertex_count, c.want);
        // Every vertex must be finite, including those built from empty inputs.
        for (const auto& v : s.vertices) {
            ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.r));
        }
    }
}

TEST(AlchemyScene, MissingBandsReadAsZero) {
    // No bands: bass, mid and treble are 0, so the lobes take their floor amplitude.
    SceneFrame s;
    VisualCfg cfg = alchemy_cfg();
    cfg.alchemy_complexity = 1;
    cfg.alchemy_particles = 0;
    cfg.alchemy_star = false;
    AudioFeatures f = features(0, 0, 0, 0.0f, 0.0f);
    f.bands.clear();
    s.build(f, cfg, 400, 400, 0.0, 1.0f, 1.0f);
    ASSERT_EQ(s.vertex_count, 1080u);
    // The scratch list stays empty in this setup.
    EXPECT_TRUE(s.scratch.empty());
    const float R = 400.0f;
    const float ri = 0.1f * R;
    const float A1 = 0.3f * 0.05f * R;
    // Every segment end lies within the lobe amplitude of the base radius (plus the half width
    // 0.8 of the segment caps and the squash of y).
    for (const auto& v : s.vertices) {
        const float d = std::hypot(v.x - 200.0f, (v.y - 200.0f));
        ASSERT_LE(d, ri + A1 + 1.2f);
        // The bounds work out to 47.2 outside and 0.7 × 34 − 1.2 = 22.6 inside.
        ASSERT_GE(d, 0.7f * (ri - A1) - 1.2f);
    }
}

TEST(AlchemyScene, GeometryFollowsTheRules) {
    SceneFrame s;
    VisualCfg cfg = alchemy_cfg();
    cfg.alchemy_complexity = 2;
    cfg.alchemy_particles = 2;
    cfg.alchemy_speed = 1.0f;
    cfg.alchemy_size = 0.5f;
    cfg.color_cycle = 0.0f;  // hue stays 0
    const auto f = features(0.2f, 0.6f, 0.0f, 1.0f, 0.5f);
    const double t = 2.0;
    s.build(f, cfg, 800, 600, t, 1.0f, 1.0f);
    // 2 rings + star + 2 sparks = 2160 + 72 + 48 = 2280 vertices.
    ASSERT_EQ(s.vertex_count, 2u * 1080u + 72u + 2u * 24u);
    // R is height × size = 300, and T is speed × t = 2.
    const float R = 600.0f * 0.5f;
    const float T = 2.0f;
    // Ring 1 (odd: turns backwards), point k = 0 at theta 0: the first segment starts there,
    // stretched back by its half width 0.8 + 0.7.
    {
        // u = 0.5 for ring 1 of 2. ri = 0.22 × 300 × 1.2 = 79.2 and spin = −1.1.
        const float u = 0.5f;
        const float ri = (0.1f + 0.24f * u) * R * (1.0f + 0.5f * 0.2f + 0.2f * 0.5f);
        const float spin = -(0.35f + 0.2f) * T;
        // sin(π + 0.8) ≈ −0.717, so squash ≈ 0.742.
        const float squash = 0.85f + 0.15f * std::sin(kTau * u + 0.4f * T);
        // A1 = 1.14 × 15 = 17.1, so r ≈ 79.2 − 0.891 × 17.1 ≈ 63.96.
        const float A1 = (1.4f * 0.6f + 0.3f) * 0.05f * R;
        const float r = ri + std::sin(spin) * A1;  // treble 0: no ripple
        const float phi = 0.3f * spin;
        const float x = 400.0f + std::cos(phi) * r;
        const float y = 300.0f + std::sin(phi) * r * squash;
        // Ring 0 fills vertices 0 to 1079, so ring 1 starts at 1080.
        const auto& v0 = s.vertices[1080];
        const auto& v1 = s.vertices[1081];
        const float mx = (v0.x + v1.x) / 2;
        const float my = (v0.y + v1.y) / 2;
        EXPECT_NEAR(std::hypot(mx - x, my - y), 1.5f, 1e-2f);
        const Rgbf c = scene_gradient(frac(0.35f * u));
        // The brightness factor is 0.45 + 0.5 + 0.175 = 1.125.
        const float k = 0.45f + 0.5f + 0.35f * 0.5f;
        EXPECT_NEAR(v0.r, c.r * k, 1e-6f);
        EXPECT_NEAR(v0.g, c.g * k, 1e-6f);
        EXPECT_EQ(v0.a, 1.0f);
    }
    // Star spoke 0 at angle 0.5 T: from 0.04 m to 0.04 m + 0.42 R pc, bright inside, dim outside.
    {
        // The star follows the two rings at 2160. Spoke 0 has angle 1 rad, r0 = 24 and r1 = 24 +
        // 63 = 87.
        const auto* v = &s.vertices[2160];
        const float a = 0.5f * T;
        const float r0 = 0.04f * 600.0f;
        const float r1 = r0 + 0.42f * R * 0.5f;
        const float sx = (v[0].x + v[1].x) / 2, sy = (v[0].y + v[1].y) / 2;
        const float ex = (v[2].x + v[4].x) / 2, ey = (v[2].y + v[4].y) / 2;
        // The segment caps move the start 0.8 inward and the end 0.8 outward.
        EXPECT_NEAR(sx, 400.0f + std::cos(a) * (r0 - 0.8f), 1e-3f);
        EXPECT_NEAR(sy, 300.0f + std::sin(a) * (r0 - 0.8f), 1e-3f);
        EXPECT_NEAR(ex, 400.0f + std::cos(a) * (r1 + 0.8f), 1e-3f);
        EXPECT_NEAR(ey, 300.0f + std::sin(a) * (r1 + 0.8f), 1e-3f);
        const Rgbf c = scene_gradient(0.5f);
        EXPECT_NEAR(v[0].r, 0.9f * 0.5f * c.r, 1e-6f);
        EXPECT_NEAR(v[2].r, 0.1f * 0.5f * c.r, 1e-6f);
    }
    // Spark 1 (odd): golden angle minus its spin, radius 1.5 + 3 E.
    {
        // Spark 1 follows the star and spark 0's 24 vertices.
        const auto* v = &s.vertices[2160 + 72 + 24];
        // 2.399963 − 0.62 × 2 = 1.159963 rad.
        const float angle = 2.399963f - (0.5f + 0.12f) * T;
        // (0.16 + 0.0962) × 300 × 1.06 ≈ 81.47 px from the centre.
        const float dist = (0.16f + 0.26f * frac(0.37f)) * R * (1.0f + 0.3f * 0.2f);
        EXPECT_NEAR(v[0].x, 400.0f + dist * std::cos(angle), 1e-3f);
        EXPECT_NEAR(v[0].y, 300.0f + dist * std::sin(angle), 1e-3f);
        // The radius with energy 1 is 1.5 + 3 = 4.5.
        EXPECT_NEAR(std::hypot(v[1].x - v[0].x, v[1].y - v[0].y), 4.5f, 1e-4f);
        const Rgbf c = scene_gradient(0.13f);
        EXPECT_NEAR(v[0].g, c.g * 1.2f, 1e-6f);
    }

    // Custom colours run the a -> b -> c cycle instead of the gradient.
    cfg.color_mode = ColorMode::Custom;
    cfg.color_a = {255, 0, 0};
    cfg.color_b = {0, 255, 0};
    cfg.color_c = {0, 0, 255};
    SceneFrame c;
    c.build(f, cfg, 800, 600, t, 1.0f, 1.0f);
    // Red 1.0 scaled by the same 1.125 ring brightness, with green 0 from colour a.
    EXPECT_NEAR(c.vertices[0].r, 0.45f + 0.5f + 0.175f, 1e-6f);  // ring 0 at cycle position 0: colour a
    EXPECT_EQ(c.vertices[0].g, 0.0f);
}

TEST(AlchemyScene, LongRunningClockKeepsTheShape) {
    // After about four months the scaled clock is 1e7 s: the rings still close and move smoothly.
    VisualCfg cfg = alchemy_cfg();
    cfg.alchemy_speed = 3.0f;
    cfg.alchemy_particles = 0;
    cfg.alchemy_star = false;
    const auto f = features(0.3f, 0.3f, 0.3f, 0.5f, 0.0f);
    for (double start : {5.0, 1.0e7}) {
        SCOPED_TRACE(start);
        SceneFrame s;
        s.build(f, cfg, 640, 360, start, 1.0f, 1.0f);
        const std::vector<LineVertex> a = s.vertices;
        s.build(f, cfg, 640, 360, start + 1.0 / 240.0, 1.0f, 1.0f);
        ASSERT_EQ(a.size(), s.vertices.size());
        float moved = 0.0f;
        for (std::size_t i = 0; i < a.size(); ++i) {
            // moved is the largest shift of any vertex between two frames 1/240 s apart.
            moved = std::max(moved, std::hypot(a[i].x - s.vertices[i].x, a[i].y - s.vertices[i].y));
        }
        // Ring 2 turns fastest: 0.75 × 3 rad/s, the ripple at 9 rad/s, over 1/240 s.
        EXPECT_GT(moved, 0.0f);
        EXPECT_LT(moved, 3.0f);
        EXPECT_GE(s.feedback_params.time, 0.0f);
        // The feedback time is kept in [0, 20π) rather than growing with the clock.
        EXPECT_LT(s.feedback_params.time, 20.0f * std::numbers::pi_v<float>);
    }
}

}  // namespace
}  // namespace zintu::render
