/*
 * Tests the seeded synthetic signal: the generator's first states and uniform draws, how many
 * samples a frame time yields, and the generated samples themselves. `generate_synthetic` takes
 * the time and generator state by reference and advances both, so consecutive calls continue one
 * stream. The later tests rely on that: batch sizes must not change the output, the kicks land at
 * fixed half-second offsets, and `fill_synthetic_audio` must push exactly the samples a direct
 * call produces. Every test starts from `kSynthSeed` and t = 0, so the expected constants are
 * reproducible.
 */
#include "audio/synthetic.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace zintu {
namespace {

TEST(SyntheticSignal, GeneratorStatesFromTheSeed) {
    std::uint32_t s = kSynthSeed;
    const std::uint32_t expected[] = {0x75432777u, 0xcd305e6au, 0x25dbfac1u, 0x4b5c952cu};
    for (std::uint32_t e : expected) {
        s = synth_rng_step(s);
        EXPECT_EQ(s, e);
    }
    // Exact equality on doubles, so any change in how a state maps to a draw breaks these two
    // checks.
    EXPECT_EQ(synth_uniform(0x75432777u), 0.45805585384368896);
    EXPECT_EQ(synth_uniform(0xcd305e6au), 0.8015192747116089);
}

TEST(SyntheticSignal, SampleCountFollowsTheFrameTime) {
    struct Case {
        float dt;
        std::size_t n;
    } cases[] = {{0.001f, 64}, {0.0013f, 64}, {0.0014f, 67}, {1.0f / 60.0f, 800}, {0.1f, 4800}};
    for (const auto& c : cases) EXPECT_EQ(synthetic_sample_count(c.dt), c.n) << c.dt;
}

TEST(SyntheticSignal, AdvancesTwoDrawsPerSampleAndStartsAfterTimeZero) {
    double t = 0.0;
    std::uint32_t rng = kSynthSeed;
    std::vector<float> one(1);
    generate_synthetic(t, rng, one);
    // One sample period, 1/48000 s.
    EXPECT_EQ(t, 2.0833333333333333e-05);
    // The second state of the seeded sequence, so one sample consumes two generator steps.
    EXPECT_EQ(rng, 0xcd305e6au);
    // At t = 1/48000 the kick and tones are nearly zero: the sample is mostly
    // the first noise draw (burst envelope at exp(-5.5)) and the hiss.
    EXPECT_NE(one[0], 0.0f);
    EXPECT_LT(std::fabs(one[0]), 0.05f);
}

TEST(SyntheticSignal, SameSamplesWhateverTheBatchSizes) {
    double t1 = 0.0, t2 = 0.0;
    std::uint32_t r1 = kSynthSeed, r2 = kSynthSeed;
    std::vector<float> whole(48000);
    generate_synthetic(t1, r1, whole);
    std::vector<float> pieces;
    // The sizes sum to 6464 per cycle; the last part is clamped to what remains, and any sizes
    // left after that give empty parts, which must not advance t2 or r2, or the checks on t and
    // rng below would fail.
    const std::size_t sizes[] = {64, 800, 4800, 1, 799};
    while (pieces.size() < whole.size()) {
        for (std::size_t n : sizes) {
            std::vector<float> part(std::min(n, whole.size() - pieces.size()));
            generate_synthetic(t2, r2, part);
            pieces.insert(pieces.end(), part.begin(), part.end());
        }
    }
    EXPECT_EQ(pieces, whole);
    EXPECT_EQ(t1, t2);
    EXPECT_EQ(r1, r2);
}

TEST(SyntheticSignal, NeverClipsAndKicksEveryHalfSecond) {
    double t = 0.0;
    std::uint32_t rng = kSynthSeed;
    // Four seconds, so kicks at 0.5 s steps fall at k × 24000 samples for k = 1…7.
    std::vector<float> s(48000 * 4);
    generate_synthetic(t, rng, s);
    float largest = 0.0f;
    for (float x : s) largest = std::max(largest, std::fabs(x));
    EXPECT_LT(largest, 0.89f);
    EXPECT_GT(largest, 0.3f);
    // The 20 ms after each kick carry more energy than the 20 ms before it.
    auto energy = [&](std::size_t from) {
        double e = 0;
        for (std::size_t i = from; i < from + 960; ++i) e += double(s[i]) * s[i];
        return e;
    };
    // k starts at 1 because the window before sample 0 does not exist; 960 samples are 20 ms at 48
    // kHz.
    for (int k = 1; k < 8; ++k) {
        const std::size_t at = static_cast<std::size_t>(k) * 24000;
        EXPECT_GT(energy(at), 2.0 * energy(at - 960)) << "kick " << k;
    }
}

TEST(SyntheticSignal, FillPushesOneFrameAndSetsTheStatus) {
    AudioAnalyzer analyzer;
    double t = 0.0;
    std::uint32_t rng = kSynthSeed;
    AudioStatus status = AudioStatus::Error{"x"};
    // A 1/60 s frame is 800 samples, and the status leaves Error for Listening.
    fill_synthetic_audio(t, rng, analyzer, status, 1.0f / 60.0f);
    EXPECT_EQ(analyzer.history().size(), 800u);
    EXPECT_NEAR(t, 1.0 / 60.0, 1e-12);
    EXPECT_EQ(status, AudioStatus(AudioStatus::Listening{"audio sintético (--fake)"}));
    EXPECT_EQ(status.text(), "escuchando audio sintético (--fake)");
    fill_synthetic_audio(t, rng, analyzer, status, 0.001f);
    // 0.001 s is raised to 64 samples, so 800 + 64.
    EXPECT_EQ(analyzer.history().size(), 864u);

    // The same samples as generated directly.
    double t2 = 0.0;
    std::uint32_t r2 = kSynthSeed;
    std::vector<float> direct(864);
    generate_synthetic(t2, r2, direct);
    // The history holds the samples oldest first, in the order generated, across both calls.
    for (std::size_t i = 0; i < direct.size(); ++i) ASSERT_EQ(analyzer.history().at(i), direct[i]) << i;
}

}  // namespace
}  // namespace zintu
