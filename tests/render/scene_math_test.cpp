/*
 * Checks the scene_math helpers with fixed inputs against hand-worked numbers: band rows resampled
 * into bins, HSL and sRGB colour conversion, thick segments and disc fans emitted as triangle
 * vertices, and the custom, gradient and hue-based palettes. The geometry helpers append to the
 * caller's vector, while resample_bins replaces its output.
 */
#include "render/scene_math.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace zintu::render {
namespace {

// With 64 bands into 3 bins, bin 0 ends at index 20 and bin 1 starts at 21; each bin reports its
// maximum, and the NaN placed at 42 still leaves 0.9 as the result of bin 2.
TEST(ResampleBins, MaximaOfEachBinWhenTheRowIsLonger) {
    std::vector<float> bands(64, 0.0f);
    bands[20] = 0.3f;  // last index of bin 0
    bands[21] = 0.6f;  // first index of bin 1
    bands[63] = 0.9f;
    bands[42] = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> out;
    resample_bins(bands, 3, out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_FLOAT_EQ(out[0], 0.3f);
    EXPECT_FLOAT_EQ(out[1], 0.6f);
    EXPECT_FLOAT_EQ(out[2], 0.9f);
}

// Rows shorter than the bin count are spread by linear interpolation, so two values over five bins
// step by 0.25. Results are clamped to 0..1, so -1 and 3 over three bins give 0, 1, 1.
TEST(ResampleBins, InterpolatesShortRowsAndClamps) {
    struct Case {
        std::vector<float> values;
        std::size_t n;
        std::vector<float> want;
    };
    const std::vector<Case> cases = {
        {{0.0f, 1.0f}, 5, {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}},
        {{-1.0f, 3.0f}, 3, {0.0f, 1.0f, 1.0f}},
        {{0.5f}, 2, {0.5f, 0.5f}},
        {{}, 4, {}},
    };
    for (const auto& c : cases) {
        // Output starts with a stray 7 to show it is replaced, not appended to, including for the
        // empty row.
        std::vector<float> out = {7.0f};
        resample_bins(c.values, c.n, out);
        ASSERT_EQ(out.size(), c.want.size());
        for (std::size_t i = 0; i < out.size(); ++i) EXPECT_FLOAT_EQ(out[i], c.want[i]) << i;
    }
}

// Hue wraps modulo 1, so 1.25 and -0.75 both act as 0.25; zero saturation gives a grey equal to
// the lightness.
TEST(HslToRgb, KnownColoursAndWrapping) {
    EXPECT_EQ(hsl_to_rgb(0.0f, 0.0f, 0.7f), (Rgbf{0.7f, 0.7f, 0.7f}));
    EXPECT_EQ(hsl_to_rgb(1.25f, 1.0f, 0.5f), hsl_to_rgb(0.25f, 1.0f, 0.5f));
    EXPECT_EQ(hsl_to_rgb(-0.75f, 1.0f, 0.5f), hsl_to_rgb(0.25f, 1.0f, 0.5f));
    const Rgbf red = hsl_to_rgb(0.0f, 1.0f, 0.5f);
    EXPECT_NEAR(red.r, 1.0f, 1e-6f);
    EXPECT_NEAR(red.g, 0.0f, 1e-6f);
    EXPECT_NEAR(red.b, 0.0f, 1e-6f);
    const Rgbf cyan = hsl_to_rgb(0.5f, 1.0f, 0.5f);
    EXPECT_NEAR(cyan.r, 0.0f, 1e-6f);
    EXPECT_NEAR(cyan.g, 1.0f, 1e-6f);
    EXPECT_NEAR(cyan.b, 1.0f, 1e-6f);
    // Lightness is clamped, saturation capped at 1.
    EXPECT_EQ(hsl_to_rgb(0.3f, 2.0f, 1.5f), (Rgbf{1.0f, 1.0f, 1.0f}));
}

TEST(SrgbToLinear, TransferFunction) {
    EXPECT_FLOAT_EQ(srgb_to_linear(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(srgb_to_linear(1.0f), 1.0f);
    // Below the linear threshold the transfer is a plain division by 12.92; byte 128 maps to about
    // 0.2159.
    EXPECT_FLOAT_EQ(srgb_to_linear(0.04f), 0.04f / 12.92f);
    EXPECT_NEAR(srgb_bytes_to_linear(Rgb{128, 128, 128}).r, 0.2158605f, 1e-6f);
}

TEST(ThickSegment, ShapeAndDegenerateLength) {
    std::vector<LineVertex> v;
    // A segment of length 0.00005 is below the minimum, so nothing is pushed.
    push_thick_segment(v, 0, 0, 0.00005f, 0, {}, {}, 2.0f);
    EXPECT_TRUE(v.empty());

    const Rgba c0{1, 0, 0, 1};
    const Rgba c1{0, 1, 0, 1};
    // From (10,20) to (20,20) at half width 2, the quad spans 8..22 in x and 18..22 in y.
    push_thick_segment(v, 10, 20, 20, 20, c0, c1, 2.0f);
    ASSERT_EQ(v.size(), 6u);
    float min_x = 1e9f, max_x = -1e9f, min_y = 1e9f, max_y = -1e9f;
    for (const auto& p : v) {
        min_x = std::min(min_x, p.x);
        max_x = std::max(max_x, p.x);
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
    }
    EXPECT_FLOAT_EQ(max_x - min_x, 14.0f);  // both ends extended by the half width
    EXPECT_FLOAT_EQ(max_y - min_y, 4.0f);
    // S+p, S-p, E+p, S-p, E-p, E+p: start colour on the start end only.
    const int start_vertices[] = {0, 1, 3};
    for (int i : start_vertices) {
        EXPECT_FLOAT_EQ(v[i].x, 8.0f);
        EXPECT_FLOAT_EQ(v[i].r, 1.0f);
    }
    const int end_vertices[] = {2, 4, 5};
    for (int i : end_vertices) {
        EXPECT_FLOAT_EQ(v[i].x, 22.0f);
        EXPECT_FLOAT_EQ(v[i].g, 1.0f);
    }
    EXPECT_FLOAT_EQ(v[0].y, 22.0f);  // p = half × (-u.y, u.x) = (0, 2)
    EXPECT_FLOAT_EQ(v[1].y, 18.0f);
}

TEST(Disc, FanOfTriangles) {
    std::vector<LineVertex> v;
    // Eight slices give 24 vertices, each triangle listing the centre first and then a rim point
    // at radius 2.
    push_disc(v, 5, 5, 2, {1, 1, 1, 1}, 8);
    ASSERT_EQ(v.size(), 24u);
    for (std::size_t i = 0; i < v.size(); i += 3) {
        EXPECT_FLOAT_EQ(v[i].x, 5.0f);
        EXPECT_NEAR(std::hypot(v[i + 1].x - 5, v[i + 1].y - 5), 2.0f, 1e-5f);
    }
    EXPECT_NEAR(v[23].x, v[1].x, 1e-5f);  // closes the circle
    v.clear();
    // Zero slices still emit one triangle.
    push_disc(v, 0, 0, 1, {}, 0);
    EXPECT_EQ(v.size(), 3u);
}

TEST(Palettes, CustomCycleAndGradient) {
    VisualCfg cfg;
    cfg.color_a = {255, 0, 0};
    cfg.color_b = {0, 255, 0};
    cfg.color_c = {0, 0, 255};
    // The cycle runs a to b to c and back to a over 0..1, so 1/6 is halfway from a to b and 5/6
    // halfway from c to a.
    EXPECT_EQ(custom_cycle_color(cfg, 0.0f), (Rgbf{1, 0, 0}));
    const Rgbf half_ab = custom_cycle_color(cfg, 1.0f / 6.0f);
    EXPECT_NEAR(half_ab.r, 0.5f, 1e-5f);
    EXPECT_NEAR(half_ab.g, 0.5f, 1e-5f);
    const Rgbf back = custom_cycle_color(cfg, 5.0f / 6.0f);  // c -> a
    EXPECT_NEAR(back.r, 0.5f, 1e-5f);
    EXPECT_NEAR(back.b, 0.5f, 1e-5f);
    EXPECT_EQ(custom_cycle_color(cfg, -1.0f), custom_cycle_color(cfg, 0.0f));

    // Custom colours are only returned once color_mode is Custom.
    EXPECT_FALSE(custom_colors(cfg).has_value());
    cfg.color_mode = ColorMode::Custom;
    ASSERT_TRUE(custom_colors(cfg).has_value());
    EXPECT_FLOAT_EQ((*custom_colors(cfg))[1].g, 1.0f);

    // Inputs outside the gradient's range give its end colours.
    EXPECT_EQ(scene_gradient(-1.0f), (Rgbf{1.0f, 0.25f, 0.65f}));
    EXPECT_EQ(scene_gradient(0.4f), (Rgbf{0.62f, 1.0f, 0.25f}));
    const Rgbf mid = scene_gradient(0.1f);
    EXPECT_NEAR(mid.g, (0.25f + 0.62f) / 2, 1e-5f);

    // Palette ramps are linearised: soft base is hsl(h, 0.48, 0.19) through the transfer.
    const auto soft = palette_from_hue(0.25f, true);
    const Rgbf raw = hsl_to_rgb(0.25f, 0.48f, 0.19f);
    EXPECT_FLOAT_EQ(soft[0].g, srgb_to_linear(raw.g));
    // Hue 1.25 wraps, and entry 1 of the hard ramp matches hsl at hue 0.75, saturation 0.75,
    // lightness 0.63.
    const auto hard = palette_from_hue(1.25f, false);
    EXPECT_FLOAT_EQ(hard[1].r, srgb_to_linear(hsl_to_rgb(0.75f, 0.75f, 0.63f).r));
}

}  // namespace
}  // namespace zintu::render
