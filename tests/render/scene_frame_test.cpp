/*
 * Checks SceneFrame::build across every visual mode: per-mode choice of ambience, feedback and
 * bloom, the clear and dirty flags with the last-mode tracking, clamped final post values,
 * WavyForm3 line geometry and colours, ambience smoothing and its clocks, and the shared effect
 * prelude. The global operator new and delete are replaced by malloc-backed versions that count
 * allocations while a flag is set, so one test can prove that steady frames allocate nothing.
 * Helpers supply silent or busy audio features and per-mode default configs. Repeated builds on
 * one SceneFrame exercise the state carried between frames: dt from the previous time, mode
 * changes and flash decay.
 */
#include "render/scene_frame.hpp"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "render/scene_math.hpp"

// This program's heap allocations, counted while `counting_allocations` is set.
namespace {
// Atomics, because the replaced operators may run on any thread. Relaxed ordering suffices for a
// flag and a plain count.
std::atomic<bool> counting_allocations{false};
std::atomic<long> allocations{0};

void* counted_malloc(std::size_t size) noexcept {
    if (counting_allocations.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    // Size 0 becomes 1 so that a zero-byte new still gets a distinct pointer, rather than a null
    // that would throw.
    return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

// Every unaligned form, so that all of them pair malloc with free (also under the sanitizers,
// whose own forms would otherwise see a mismatch). Deletes stay out of line: inlined, the
// compiler would see free() on what operator new returned and warn.
void* operator new(std::size_t size) {
    // A null from malloc becomes bad_alloc, as the throwing forms require.
    if (void* p = counted_malloc(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = counted_malloc(size)) return p;
    throw std::bad_alloc();
}
// The nothrow forms pass a null straight back to the caller.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted_malloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted_malloc(size); }
// Every delete form frees with free, matching the malloc in every new form.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace zintu::render {
namespace {

// The initial features as they are: silent, with no beat.
AudioFeatures silent_features() { return AudioFeatures::initial(); }

AudioFeatures busy_features() {
    AudioFeatures f = AudioFeatures::initial();
    for (std::size_t i = 0; i < f.wave.size(); ++i) {
        f.wave[i] = 0.4f * std::sin(static_cast<float>(i) * 0.05f);
        f.spectrum[i] = 0.3f;
    }
    for (std::size_t b = 0; b < f.bands.size(); ++b) f.bands[b] = b < 21 ? 0.8f : (b < 42 ? 0.4f : 0.2f);
    f.energy = 0.7f;
    f.pulse = 0.5f;
    f.silent = false;
    return f;
}

VisualCfg cfg_of(VisualMode mode) { return VisualCfg::mode_defaults(mode); }

// A normal 320 × 180 frame first sets the flags. Surfaces 1.5 px wide or 1.9 px high then build
// nothing and leave every flag as it was.
TEST(SceneFrame, TinySurfaceBuildsNothingAndKeepsTheFlags) {
    SceneFrame s;
    const auto feats = busy_features();
    s.build(feats, cfg_of(VisualMode::WaveRing), 320, 180, 1.0, 1.0f, 1.0f);
    ASSERT_TRUE(s.alchemy_on);
    s.vertices_dirty = false;
    s.needs_clear = false;
    for (auto [w, h] : {std::pair{1.5f, 180.0f}, std::pair{320.0f, 1.9f}}) {
        s.build(feats, cfg_of(VisualMode::WavyForm3), w, h, 2.0, 1.0f, 1.0f);
        EXPECT_TRUE(s.vertices.empty());
        EXPECT_EQ(s.vertex_count, 0u);
        EXPECT_TRUE(s.alchemy_on);  // last frame's values stay
        EXPECT_FALSE(s.vertices_dirty);
        EXPECT_FALSE(s.needs_clear);
        EXPECT_EQ(s.last_mode, VisualMode::WaveRing);
    }
}

// Expected bloom comes from the WavyForm3 default keys. Niagara and Windmill take a quarter of
// fx_glow.
TEST(SceneFrame, DispatchTablePerMode) {
    struct Row {
        VisualMode mode;
        AmbienceMode ambience;
        bool feedback;
        float bloom;  // from the mode defaults
    };
    const VisualCfg d = VisualCfg::mode_defaults(VisualMode::WavyForm3);
    const std::vector<Row> rows = {
        {VisualMode::WavyForm3, AmbienceMode::Off, false, d.glow},
        {VisualMode::WaveRing, AmbienceMode::Off, true, d.fx_glow},
        {VisualMode::Alchemy, AmbienceMode::Off, true, d.alchemy_glow},
        {VisualMode::Ambience, AmbienceMode::Replace, false, d.ambience_glow},
        {VisualMode::Scope, AmbienceMode::Off, true, d.fx_glow},
        {VisualMode::Hurricane, AmbienceMode::Add, true, d.fx_glow},
        {VisualMode::Niagara, AmbienceMode::Off, true, d.fx_glow * 0.25f},
        {VisualMode::Windmill, AmbienceMode::Off, true, d.fx_glow * 0.25f},
    };
    SceneFrame s;
    const auto feats = busy_features();
    double t = 0.0;
    for (const auto& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.mode));
        s.needs_clear = false;
        // Each row changes the mode, so needs_clear must be set again. t moves on 1/60 s per
        // build.
        s.build(feats, cfg_of(r.mode), 640, 360, t += 1.0 / 60, 1.0f, 1.0f);
        EXPECT_EQ(s.ambience_mode, r.ambience);
        EXPECT_EQ(s.alchemy_on, r.feedback);
        EXPECT_FLOAT_EQ(s.bloom_strength, r.bloom);
        EXPECT_TRUE(s.needs_clear);  // every switch restarts the trail
        EXPECT_EQ(s.last_mode, r.mode);
        EXPECT_TRUE(s.vertices_dirty);
        // Vertices form a triangle list, so the count is a multiple of 3 and matches the list
        // size.
        EXPECT_EQ(s.vertex_count % 3, 0u);
        EXPECT_EQ(s.vertex_count, s.vertices.size());
        if (r.feedback) {
            EXPECT_GT(s.feedback_params.fade, 0.0f);
            EXPECT_GT(s.feedback_params.zoom, 0.0f);
            EXPECT_EQ(s.feedback_params.resolution[0], 1.0f);  // replaced at upload
        }
    }
    // Same mode again: no new clear.
    s.needs_clear = false;
    s.build(feats, cfg_of(VisualMode::Windmill), 640, 360, t += 1.0 / 60, 1.0f, 1.0f);
    EXPECT_FALSE(s.needs_clear);
    // Negative bloom keys count as 0.
    VisualCfg neg = cfg_of(VisualMode::WavyForm3);
    neg.glow = -1.0f;
    s.build(feats, neg, 640, 360, t += 1.0 / 60, 1.0f, 1.0f);
    // A glow of −1 is clamped to a bloom of 0.
    EXPECT_EQ(s.bloom_strength, 0.0f);
}

// Once its lists have their room, a frame allocates nothing (only a new lightning bolt gets a
// segment list of its own, and the hurricane here has none).
TEST(SceneFrame, SteadyFramesAllocateNothing) {
    // Bolts are set to 0 so that no lightning list is created. Five warm-up frames let every list
    // reach its steady size.
    const VisualMode modes[] = {VisualMode::WavyForm3, VisualMode::WaveRing, VisualMode::Alchemy,
                                VisualMode::Ambience,  VisualMode::Scope,    VisualMode::Hurricane,
                                VisualMode::Niagara,   VisualMode::Windmill};
    for (VisualMode mode : modes) {
        SCOPED_TRACE(static_cast<int>(mode));
        SceneFrame s;
        VisualCfg cfg = cfg_of(mode);
        cfg.hurricane_bolts = 0.0f;
        cfg.niagara_continuous = true;
        AudioFeatures f = busy_features();
        double t = 1.0;
        for (int i = 0; i < 5; ++i) s.build(f, cfg, 640, 360, t += 1.0 / 60, 1.0f, 1.0f);
        long counted = 0;
        // Long enough for the sphere trails to wrap several times.
        for (int i = 0; i < 300; ++i) {
            // A beat every 20 frames also takes the beat paths through steady frames.
            f.beat = i % 20 == 0;
            allocations = 0;
            // Counting is on only around build, so the test framework's own allocations are left
            // out.
            counting_allocations = true;
            s.build(f, cfg, 640, 360, t += 1.0 / 60, 1.0f, 1.0f);
            counting_allocations = false;
            counted += allocations;
        }
        EXPECT_EQ(counted, 0);
        // Ambience draws no vertices, so only the other modes must produce geometry.
        if (mode != VisualMode::Ambience) {
            EXPECT_GT(s.vertex_count, 0u);
        }
    }
}

// With last_mode empty, any first mode counts as a switch and sets needs_clear.
TEST(SceneFrame, FirstFrameAlwaysClears) {
    SceneFrame s;
    EXPECT_EQ(s.last_mode, std::nullopt);
    s.needs_clear = false;
    s.build(silent_features(), cfg_of(VisualMode::WavyForm3), 320, 180, 0.0, 1.0f, 1.0f);
    EXPECT_TRUE(s.needs_clear);
    EXPECT_EQ(s.last_mode, VisualMode::WavyForm3);
}

TEST(SceneFrame, FinalValues) {
    struct Case {
        const char* name;
        void (*edit)(VisualCfg&);
        float height;
        float ppp;
        float fade;
        void (*check)(const FinalParams&);
    };
    const std::vector<Case> cases = {
        {"fade 0", [](VisualCfg&) {}, 720, 1, 0.0f, [](const FinalParams& v) { EXPECT_EQ(v.exposure, 0.0f); }},
        {"fade 1.7", [](VisualCfg& c) { c.exposure = 1.5f; }, 720, 1, 1.7f,
         [](const FinalParams& v) { EXPECT_EQ(v.exposure, 1.5f); }},
        {"negative exposure", [](VisualCfg& c) { c.exposure = -2.0f; }, 720, 1, 1.0f,
         [](const FinalParams& v) { EXPECT_EQ(v.exposure, 0.0f); }},
        {"rows 0 count as 1", [](VisualCfg& c) { c.grid_tile_rows = 0; }, 1800, 1, 1.0f,
         [](const FinalParams& v) { EXPECT_EQ(v.grid_rows, 1.0f); }},
        {"1800 at ppp 2", [](VisualCfg& c) { c.grid_tile_rows = 3; }, 1800, 2, 1.0f,
         [](const FinalParams& v) { EXPECT_EQ(v.grid_rows, 3.0f); }},
        {"300 at ppp 1", [](VisualCfg& c) { c.grid_tile_rows = 3; }, 300, 1, 1.0f,
         [](const FinalParams& v) { EXPECT_EQ(v.grid_rows, 1.0f); }},
        {"1500 with 12 rows", [](VisualCfg& c) { c.grid_tile_rows = 12; }, 1500, 1, 1.0f,
         [](const FinalParams& v) { EXPECT_EQ(v.grid_rows, 12.0f); }},
        {"ppp 0.25 counts as 0.5", [](VisualCfg& c) { c.grid_tile_rows = 12; }, 300, 0.25f, 1.0f,
         [](const FinalParams& v) { EXPECT_EQ(v.grid_rows, 8.0f); }},
        {"mirrors and tiny scale",
         [](VisualCfg& c) {
             c.mirror_x = true;
             c.mirror_y = true;
             c.scene_scale = 0.01f;
         },
         720, 1, 1.0f,
         [](const FinalParams& v) {
             // Both mirrors give 3, and a scale of 0.01 is raised to 0.05.
             EXPECT_EQ(v.mirror, 3.0f);
             EXPECT_EQ(v.scale, 0.05f);
         }},
        {"clamps",
         [](VisualCfg& c) {
             c.grid_tile = false;
             c.grid_tile_overlap = 2.0f;
             c.grid_tile_opacity = -1.0f;
             c.saturation = -1.0f;
             c.contrast = -1.0f;
             c.tint_amount = 3.0f;
             c.vignette = -3.0f;
             c.hue_shift = 0.3f;
             c.offset_x = 0.25f;
             c.offset_y = -0.5f;
         },
         720, 1, 1.0f,
         [](const FinalParams& v) {
             EXPECT_EQ(v.grid_enabled, 0.0f);
             EXPECT_EQ(v.grid_overlap, 1.0f);
             EXPECT_EQ(v.grid_opacity, 0.0f);
             EXPECT_EQ(v.saturation, 0.0f);
             EXPECT_EQ(v.contrast, 0.0f);
             EXPECT_EQ(v.tint_amount, 1.0f);
             EXPECT_EQ(v.vignette, 0.0f);
             EXPECT_EQ(v.hue_shift, 0.3f);
             EXPECT_EQ(v.offset[0], 0.25f);
             EXPECT_EQ(v.offset[1], -0.5f);
             EXPECT_EQ(v.black_bg, 1.0f);
         }},
        {"colours linearised",
         [](VisualCfg& c) {
             c.tint = {128, 128, 128};
             c.background = {255, 0, 10};
         },
         720, 1, 1.0f,
         [](const FinalParams& v) {
             EXPECT_NEAR(v.tint[0], 0.2158605f, 1e-6f);
             EXPECT_EQ(v.tint[3], 1.0f);
             EXPECT_EQ(v.background[0], 1.0f);
             EXPECT_EQ(v.background[1], 0.0f);
             EXPECT_NEAR(v.background[2], srgb_to_linear(10.0f / 255.0f), 1e-7f);
             EXPECT_EQ(v.background[3], 1.0f);
         }},
    };
    // Each case builds a fresh frame 1280 px wide from silent features, with the case's height,
    // pixels per point and fade.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SceneFrame s;
        VisualCfg cfg = cfg_of(VisualMode::WavyForm3);
        c.edit(cfg);
        s.build(silent_features(), cfg, 1280, c.height, 0.0, c.ppp, c.fade);
        c.check(s.final_values);
    }
    SceneFrame s;
    VisualCfg cfg = cfg_of(VisualMode::WavyForm3);
    cfg.bloom_threshold = 2.0f;
    cfg.bloom_radius = -1.0f;
    s.build(silent_features(), cfg, 320, 180, 0.0, 1.0f, 1.0f);
    // The bloom threshold is capped at 1 and the radius floored at 0.
    EXPECT_EQ(s.bloom_threshold, 1.0f);
    EXPECT_EQ(s.bloom_radius, 0.0f);
}

TEST(WavyForm3, VertexCountsAndTheLimit) {
    const auto feats = busy_features();
    struct Case {
        std::uint32_t lines;
        std::uint32_t want;
    };
    // A line of 1024 points is 1023 segments of 6 vertices.
    const std::vector<Case> cases = {{2, 2 * 6138}, {0, 6138}, {19, 19 * 6138}, {32, 120000}, {1000, 120000}};
    for (const auto& c : cases) {
        SceneFrame s;
        VisualCfg cfg = cfg_of(VisualMode::WavyForm3);
        cfg.line_count = c.lines;
        cfg.line_variation = 1.0f;
        s.build(feats, cfg, 1280, 720, 3.0, 1.0f, 1.0f);
        EXPECT_EQ(s.vertex_count, c.want) << c.lines;
        EXPECT_EQ(s.vertices.size(), c.want);
    }
}

TEST(WavyForm3, ShortRowsDrawNothing) {
    // One wave sample, or a full wave with an empty spectrum, draws nothing. The mode flags and
    // vertices_dirty are still set.
    for (std::size_t wave_len : {std::size_t{1}, std::size_t{1024}}) {
        AudioFeatures f = busy_features();
        f.wave.resize(wave_len);
        if (wave_len == 1024) f.spectrum.clear();
        SceneFrame s;
        s.build(f, cfg_of(VisualMode::WavyForm3), 640, 360, 0.0, 1.0f, 1.0f);
        EXPECT_EQ(s.vertex_count, 0u);
        EXPECT_FALSE(s.alchemy_on);
        EXPECT_EQ(s.ambience_mode, AmbienceMode::Off);
        EXPECT_TRUE(s.vertices_dirty);
    }
}

TEST(WavyForm3, SilentInputDrawsFlatRedLinesThroughTheCentre) {
    SceneFrame s;
    VisualCfg cfg = cfg_of(VisualMode::WavyForm3);
    cfg.line_count = 3;
    // Variation 0 keeps the lines together even with a variation speed of 4.
    cfg.line_variation = 0.0f;
    cfg.variation_speed = 4.0f;
    s.build(silent_features(), cfg, 640, 360, 12.5, 1.0f, 1.0f);
    ASSERT_EQ(s.vertex_count, 3u * 6138u);
    const Rgbf want = hsl_to_rgb(0.0f, 0.85f, 0.4f);
    const float half = 0.5f;  // max(0.5, 1 × 1 × 0.5)
    for (const auto& v : s.vertices) {
        // Silent input puts each point on y = 180. The two edges of each segment lie 0.5 px above
        // and below.
        ASSERT_NEAR(std::fabs(v.y - 180.0f), half, 1e-4f);
        ASSERT_FLOAT_EQ(v.r, 1.3f * want.r);
        ASSERT_FLOAT_EQ(v.g, 1.3f * want.g);
        ASSERT_FLOAT_EQ(v.b, 1.3f * want.b);
        ASSERT_EQ(v.a, 1.0f);
    }
    // All three lines coincide.
    for (std::size_t i = 0; i < 6138; ++i) {
        ASSERT_EQ(s.vertices[i].x, s.vertices[i + 6138].x);
        ASSERT_EQ(s.vertices[i].x, s.vertices[i + 2 * 6138].x);
    }
}

TEST(WavyForm3, ProjectionAndColours) {
    AudioFeatures f = silent_features();
    // Three samples make 2 segments, so 12 vertices.
    f.wave.assign(3, 0.0f);
    f.spectrum.assign(3, 0.0f);
    f.wave[1] = 0.1f;  // centre point, u = 1/3
    SceneFrame s;
    VisualCfg cfg = cfg_of(VisualMode::WavyForm3);
    cfg.line_count = 1;
    cfg.camera_z = 0.01f;  // behaves as 0.1
    cfg.sensitivity = 2.0f;
    cfg.wave_width = 1.0f;
    cfg.line_width = 4.0f;
    s.build(f, cfg, 400, 200, 0.0, 1.0f, 1.0f);
    ASSERT_EQ(s.vertex_count, 12u);
    // sc ≈ 200 / 0.0932615 ≈ 2144.5 px per unit.
    const float sc = 200.0f / (2.0f * 0.1f * 0.46630767f);
    const float u = 1.0f / 3.0f;
    // u = 1/3 gives a bulge of 1 − 1/3 = 2/3, so the height term is 0.2 × (1 + 4/9).
    const float bulge = 1.0f - 2.0f * std::fabs(u - 0.5f);
    const float want_x = 200.0f + sc * 5.0f * (u - 0.5f);
    const float want_y = 100.0f + sc * 2.0f * (2.0f * 0.1f * (1.0f + bulge * bulge));
    // End of the first segment (vertex E+p, colour1) sits half width (2 px) beyond the point.
    const float dx = want_x - (200.0f + sc * 5.0f * -0.5f);
    const float dy = want_y - 100.0f;
    const float len = std::hypot(dx, dy);
    const float ex = want_x + 2.0f * dx / len;
    const float ey = want_y + 2.0f * dy / len;
    EXPECT_NEAR((s.vertices[2].x + s.vertices[4].x) / 2, ex, 1e-2f);
    EXPECT_NEAR((s.vertices[2].y + s.vertices[4].y) / 2, ey, 1e-2f);
    // |v| 0.1: k = 0.12, L = 0.44, hue 0.88.
    const Rgbf c = hsl_to_rgb(frac(1.0f - 0.12f), 0.85f, 0.44f);
    EXPECT_NEAR(s.vertices[2].r, 1.3f * c.r, 1e-5f);
    EXPECT_NEAR(s.vertices[2].b, 1.3f * c.b, 1e-5f);

    // Custom colours: the loudest points take the cycle's colour at hue_t.
    cfg.color_mode = ColorMode::Custom;
    cfg.color_a = {255, 0, 0};
    cfg.color_b = {0, 255, 0};
    cfg.color_c = {0, 0, 255};
    f.wave[1] = 1.0f;
    cfg.color_cycle = 0.0f;
    s.build(f, cfg, 400, 200, 0.0, 1.0f, 1.0f);
    const float L = 0.8f;
    // L = 0.8 for the loudest point: red 1.3 × 1.6 × 0.8 = 1.664.
    EXPECT_NEAR(s.vertices[2].r, 1.3f * 1.6f * L, 1e-5f);
    EXPECT_NEAR(s.vertices[2].g, 0.0f, 1e-6f);
}

TEST(WavyForm3, VariationMovesLinesApartAndLongClocksStayFinite) {
    SceneFrame s;
    VisualCfg cfg = cfg_of(VisualMode::WavyForm3);
    cfg.line_count = 2;
    cfg.line_variation = 2.0f;
    // A variation of 2 must separate the two lines, and a clock of 10⁷ s must not produce NaN or
    // infinity.
    s.build(silent_features(), cfg, 640, 360, 1.0e7, 1.0f, 1.0f);  // about four months
    ASSERT_EQ(s.vertex_count, 2u * 6138u);
    bool differ = false;
    for (std::size_t i = 0; i < 6138; ++i) {
        ASSERT_TRUE(std::isfinite(s.vertices[i].y));
        differ |= s.vertices[i].y != s.vertices[i + 6138].y;
    }
    EXPECT_TRUE(differ);
}

TEST(Ambience, SmoothingFlashAndParams) {
    SceneFrame s;
    VisualCfg cfg = cfg_of(VisualMode::Ambience);
    AudioFeatures f = busy_features();
    f.beat = true;
    s.build(f, cfg, 640, 360, 1.0, 1.0f, 1.0f);
    // First frame: dt clamped to 0.1.
    const float k = 1.0f - std::exp(-0.4f);
    EXPECT_NEAR(s.ambience.bass, k * 0.8f, 1e-6f);
    EXPECT_NEAR(s.ambience.mid, k * 0.4f, 1e-6f);
    EXPECT_NEAR(s.ambience.treble, k * 0.2f, 1e-6f);
    EXPECT_NEAR(s.ambience.level, k * 0.7f, 1e-6f);
    // A beat sets the flash to 1.
    EXPECT_EQ(s.ambience.flash, 1.0f);
    const auto& p = s.ambience_params;
    EXPECT_EQ(p.beat, 1.0f);
    EXPECT_EQ(p.mode, 0.0f);
    EXPECT_EQ(p.scale, cfg.ambience_scale);
    EXPECT_EQ(p.brightness, cfg.ambience_brightness);
    EXPECT_EQ(p.custom, 0.0f);
    EXPECT_EQ(p.color_a[3], 0.0f);
    EXPECT_EQ(p.resolution[0], 1.0f);
    EXPECT_EQ(s.vertex_count, 0u);
    const double cloud1 = s.ambience.cloud_time;
    EXPECT_GT(cloud1, 0.0);

    // Flash decays; pulse × 0.6 is the floor of beat.
    f.beat = false;
    // 0.5 s later dt is still clamped to 0.1. The flash decays at 5.5 per second to exp(−0.55) ≈
    // 0.577, which stays above the floor of pulse × 0.6 = 0.3.
    s.build(f, cfg, 640, 360, 1.5, 1.0f, 1.0f);
    EXPECT_NEAR(s.ambience.flash, std::exp(-0.55f), 1e-6f);
    EXPECT_NEAR(s.ambience_params.beat, std::max(std::exp(-0.55f), 0.3f), 1e-6f);

    // Speed 0 freezes the flow.
    cfg.ambience_speed = 0.0f;
    const double frozen = s.ambience.cloud_time;
    s.build(f, cfg, 640, 360, 1.6, 1.0f, 1.0f);
    // Speed 0 leaves cloud_time exactly where it was.
    EXPECT_EQ(s.ambience.cloud_time, frozen);

    // Custom colours go as raw sRGB fractions.
    cfg.color_mode = ColorMode::Custom;
    cfg.color_b = {255, 51, 0};
    s.build(f, cfg, 640, 360, 1.7, 1.0f, 1.0f);
    EXPECT_EQ(s.ambience_params.custom, 1.0f);
    EXPECT_FLOAT_EQ(s.ambience_params.color_b[0], 1.0f);
    // The custom colour is 51 / 255 = 0.2, with no linearising.
    EXPECT_FLOAT_EQ(s.ambience_params.color_b[1], 0.2f);
    EXPECT_EQ(s.ambience_params.color_b[3], 1.0f);
}

TEST(Ambience, HurricaneStormUsesTheEyeAndItsOwnSpeed) {
    SceneFrame s;
    VisualCfg cfg = cfg_of(VisualMode::Hurricane);
    cfg.hurricane_eye = 0.2f;
    cfg.ambience_speed = 0.0f;  // not read by the storm
    s.build(busy_features(), cfg, 800, 400, 2.0, 1.0f, 1.0f);
    EXPECT_EQ(s.ambience_params.mode, 1.0f);
    // Height × eye / 400 = 400 × 0.2 / 400 = 0.2.
    EXPECT_FLOAT_EQ(s.ambience_params.scale, 400.0f * 0.2f / 400.0f);
    EXPECT_EQ(s.ambience_params.brightness, 1.0f);
    // The storm's clock runs even with ambience_speed at 0.
    EXPECT_GT(s.ambience.cloud_time, 0.0);
}

TEST(SceneClocks, LongRunsStepAtTheFrameTime) {
    // After days of running a 32-bit clock would step in 1/128 s increments.
    SceneFrame s;
    VisualCfg cfg = cfg_of(VisualMode::Ambience);
    // Four days is 345600 s. A 1/240 s step must still show up at that clock value.
    const double start = 4.0 * 86400.0;
    s.build(busy_features(), cfg, 640, 360, start, 1.0f, 1.0f);
    const double before = s.ambience.cloud_time;
    s.build(busy_features(), cfg, 640, 360, start + 1.0 / 240.0, 1.0f, 1.0f);
    const float dt = 1.0f / 240.0f;
    const double step = s.ambience.cloud_time - before;
    // The flow rate depends on the smoothed mid and level, times speed and dt. It must match
    // within 0.1 %.
    const double want = (0.5 + 0.4 * s.ambience.mid + 0.9 * s.ambience.level) * cfg.ambience_speed * dt;
    EXPECT_NEAR(step, want, want * 1e-3);

    cfg = cfg_of(VisualMode::Scope);
    s.build(busy_features(), cfg, 640, 360, start, 1.0f, 1.0f);
    s.build(busy_features(), cfg, 640, 360, start + 1.0 / 240.0, 1.0f, 1.0f);
    // The Scope prelude's dt keeps the 1/240 s step at the same long clock.
    EXPECT_NEAR(s.fx.dt, 1.0f / 240.0f, 1e-6f);
}

TEST(FxPrelude, ClockHueAndFlash) {
    SceneFrame s;
    VisualCfg cfg = cfg_of(VisualMode::Scope);
    AudioFeatures f = busy_features();
    f.beat = true;
    s.build(f, cfg, 640, 360, 5.0, 1.0f, 1.0f);
    // The first build clamps dt to 0.1, so hue = 0.02 × 0.1 × color_cycle.
    EXPECT_FLOAT_EQ(s.fx.dt, 0.1f);  // first frame after a long pause
    EXPECT_EQ(s.fx.flash, 1.0f);
    EXPECT_NEAR(s.fx.hue, 0.02f * 0.1f * cfg.color_cycle, 1e-7f);
    f.beat = false;
    s.build(f, cfg, 640, 360, 5.0, 1.0f, 1.0f);
    // Building again at the same time floors dt at 0.001. The flash then decays only to
    // exp(−0.0055).
    EXPECT_FLOAT_EQ(s.fx.dt, 0.001f);  // standing clock
    EXPECT_NEAR(s.fx.flash, std::exp(-5.5f * 0.001f), 1e-6f);
    // The scene's feedback values use the prelude's frame time: the trail key at the frame factor.
    EXPECT_NEAR(s.feedback_params.fade, std::pow(0.97f * cfg.fx_trail, 0.06f), 1e-6f);
}

}  // namespace
}  // namespace zintu::render
