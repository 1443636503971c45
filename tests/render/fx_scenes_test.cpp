// The trail scenes' shared state.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "render/fx_state.hpp"

namespace zintu::render {
namespace {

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

TEST(FxState, UniformDrawsStepTheSharedGenerator) {
    // xorshift32 (13, 17, 5) written out, independently of the helper.
    auto step = [](std::uint32_t x) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    FxState fx;
    fx.rng = 1u;
    std::uint32_t want = 1u;
    for (int i = 0; i < 1000; ++i) {
        want = step(want);
        const float u = fx.uniform();
        ASSERT_EQ(fx.rng, want) << i;
        ASSERT_EQ(u, static_cast<float>(want >> 8) / 16777216.0f) << i;
        ASSERT_GE(u, 0.0f);
        ASSERT_LT(u, 1.0f);
    }
    // The first draws from the initial seed.
    FxState fresh;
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

}  // namespace
}  // namespace zintu::render
