#include "audio/spectrum_level.hpp"

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace zintu {
namespace {

std::uint32_t bits_of(float x) { return std::bit_cast<std::uint32_t>(x); }
float from_bits(std::uint32_t b) { return std::bit_cast<float>(b); }

// The table lookup must give the logarithm's answer for every float, above
// all right at the level boundaries where rounding decides.
TEST(SpectrumLevel, TableAgreesWithTheLogarithmAcrossTheWholeRange) {
    const std::uint32_t from = bits_of(1e-8f);
    const std::uint32_t to = bits_of(2.0f);
    constexpr std::uint32_t kStride = 61;
    int boundaries = 0;
    float prev = spectrum_level_exact(from_bits(from));
    for (std::uint32_t b = from + kStride; b < to; b += kStride) {
        const float level = spectrum_level_exact(from_bits(b));
        ASSERT_EQ(spectrum_level(from_bits(b)), level) << from_bits(b);
        if (level != prev) {
            ++boundaries;
            // Every float around the step, well beyond any guard band.
            for (std::uint32_t c = b - kStride - 4096; c <= b + 4096; ++c) {
                ASSERT_EQ(spectrum_level(from_bits(c)), spectrum_level_exact(from_bits(c))) << from_bits(c);
            }
        }
        prev = level;
    }
    EXPECT_EQ(boundaries, 255);
}

TEST(SpectrumLevel, EdgesAndOddInput) {
    struct Case {
        float magnitude;
        float level;
    } cases[] = {
        {0.0f, 0.0f},
        {-0.0f, 0.0f},
        {1e-12f, 0.0f},
        {std::numeric_limits<float>::denorm_min(), 0.0f},
        {0.1f, 255.0f},  // -20 dB and louder is full scale
        {1.0f, 255.0f},
        {std::numeric_limits<float>::max(), 255.0f},
        {std::numeric_limits<float>::infinity(), 255.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(spectrum_level(c.magnitude), c.level) << c.magnitude;
        EXPECT_EQ(spectrum_level_exact(c.magnitude), c.level) << c.magnitude;
    }
    // Input the analysis never produces still goes the exact way.
    for (float odd : {-1e-3f, -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_EQ(bits_of(spectrum_level(odd)), bits_of(spectrum_level_exact(odd))) << odd;
    }

    std::vector<float> in = {0.0f, 1e-4f, 1e-3f, 0.05f};
    std::vector<float> out(in.size());
    spectrum_levels(in, out);
    for (std::size_t i = 0; i < in.size(); ++i) EXPECT_EQ(out[i], spectrum_level_exact(in[i]));
}

}  // namespace
}  // namespace zintu
