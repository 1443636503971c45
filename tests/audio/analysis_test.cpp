/*
 * Unit tests for AudioAnalyzer, which keeps a rolling sample history filled by push_samples and
 * turns it into an AudioFeatures snapshot on each analyze call. That snapshot holds wave,
 * spectrum, bands, scalar levels, a beat flag and a silence flag. The tests build signals with
 * small local generators, push them, analyse them and check the fixed tables (band ranges, tilt,
 * window), history trimming, quantisation, the smoothing limits, silence timing, beat spacing and
 * automatic gain. Beat-timing tests inject a ManualClock so clock time advances in step with the
 * dt given to analyze; the other tests use the default constructor.
 */
#include "audio/analysis.hpp"

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "audio/audio_shared.hpp"
#include "audio/synthetic.hpp"
#include "preset/visual_cfg.hpp"
#include "util/clock.hpp"

namespace zintu {
namespace {

using namespace std::chrono_literals;

// Gain is fixed at 1, and spectrum smoothing and beat sensitivity at 0.5, so a test varies only
// smoothing and freq_influence unless it overrides a field afterwards.
AnalysisSettings params(float smoothing = 0.5f, float freq_influence = 1.0f) {
    AnalysisSettings p;
    p.freq_influence = freq_influence;
    p.smoothing = smoothing;
    p.gain = 1.0f;
    p.spectrum_smoothing = 0.5f;
    p.beat_sensitivity = 0.5f;
    return p;
}

// Samples are taken at 48 kHz; offset continues the phase, so consecutive calls join into one
// unbroken tone, as the steady-tone and long-run tests rely on.
std::vector<float> sine(float freq, float amp, std::size_t n, std::size_t offset = 0) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i + offset) / 48000.0;
        out[i] = static_cast<float>(amp * std::sin(2.0 * std::numbers::pi * freq * t));
    }
    return out;
}

std::vector<float> noise(std::size_t n, float amp, std::uint32_t seed = 1) {
    std::vector<float> out(n);
    for (auto& x : out) {
        // Linear congruential step: the top 24 bits of the state divided by 2^24 give [0, 1),
        // mapped to [-amp, amp). The same seed always yields the same buffer, so bursts are
        // repeatable.
        seed = seed * 1664525u + 1013904223u;
        x = amp * (static_cast<float>(seed >> 8) / 16777216.0f * 2.0f - 1.0f);
    }
    return out;
}

// Every vector and scalar field is checked, so a single NaN or infinity anywhere in the snapshot
// fails the step.
bool all_finite(const AudioFeatures& f) {
    auto ok = [](const std::vector<float>& v) {
        for (float x : v)
            if (!std::isfinite(x)) return false;
        return true;
    };
    return ok(f.wave) && ok(f.spectrum) && ok(f.bands) && std::isfinite(f.bass) && std::isfinite(f.level) &&
           std::isfinite(f.peak) && std::isfinite(f.energy) && std::isfinite(f.pulse);
}

TEST(AudioAnalyzer, BandTableFromThirtyHertzToSixteenKilohertz) {
    AudioAnalyzer a;
    const auto& r = a.band_ranges();
    ASSERT_EQ(r.size(), 64u);
    // Bands 0 to 32 each cover one bin, b + 1 to b + 2; from band 33 the starts widen. Each band
    // ends where the next starts, and the last ends at bin 683.
    for (std::size_t b = 0; b <= 32; ++b) EXPECT_EQ(r[b], std::make_pair(b + 1, b + 2)) << "band " << b;
    const std::size_t starts[] = {34,  36,  40,  44,  48,  53,  59,  65,  71,  79,  87,  96,  106, 117, 129, 142,
                                  157, 173, 191, 210, 232, 256, 282, 311, 344, 379, 418, 461, 509, 561, 619};
    for (std::size_t i = 0; i < std::size(starts); ++i) EXPECT_EQ(r[33 + i].first, starts[i]) << "band " << 33 + i;
    for (std::size_t b = 0; b + 1 < 64; ++b) EXPECT_EQ(r[b].second, r[b + 1].first) << "gap after band " << b;
    EXPECT_EQ(r[63].second, 683u);
}

TEST(AudioAnalyzer, TiltIsFourAndAHalfDecibelsPerOctave) {
    AudioAnalyzer a;
    const auto& tilt = a.band_tilt_db();
    // Tilt rises strictly from band to band, from -21.74 dB at band 0 through about zero at band
    // 35 to 17.69 dB at band 63.
    EXPECT_NEAR(tilt[0], -21.74f, 0.005f);
    EXPECT_NEAR(tilt[35], -0.10f, 0.005f);
    EXPECT_NEAR(tilt[63], 17.69f, 0.005f);
    for (std::size_t b = 1; b < 64; ++b) EXPECT_GT(tilt[b], tilt[b - 1]);
}

TEST(AudioAnalyzer, WindowIsPeriodicBlackman) {
    AudioAnalyzer a;
    const auto& w = a.window();
    // The 2048-point window is zero at index 0 and one at the centre, index 1024.
    EXPECT_NEAR(w[0], 0.0f, 1e-6f);
    EXPECT_NEAR(w[1024], 1.0f, 1e-6f);
    // Periodic: w[i] == w[2048 - i], so the last point is not zero.
    EXPECT_NEAR(w[2047], w[1], 1e-6f);
    EXPECT_GT(w[2047], 0.0f);
}

TEST(AudioAnalyzer, PushSamplesKeepsTheNewest16384) {
    AudioAnalyzer a;
    // An empty push leaves the history empty rather than padding it.
    a.push_samples({});
    EXPECT_EQ(a.history().size(), 0u);

    std::vector<float> big(20000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<float>(i);
    a.push_samples(big);
    // Of 20000 pushed values only the newest 16384 stay, so the first kept value is 20000 - 16384
    // = 3616.
    ASSERT_EQ(a.history().size(), 16384u);
    EXPECT_EQ(a.history().at(0), 3616.0f);
    EXPECT_EQ(a.history().at(16383), 19999.0f);

    std::vector<float> more(100, -1.0f);
    a.push_samples(more);
    ASSERT_EQ(a.history().size(), 16384u);
    EXPECT_EQ(a.history().at(0), 3716.0f);  // exactly the 100 oldest went
    EXPECT_EQ(a.history().at(16283), 19999.0f);
    EXPECT_EQ(a.history().at(16284), -1.0f);
}

TEST(AudioAnalyzer, NonFiniteSamplesEnterAsSilence) {
    AudioAnalyzer a;
    auto tone = sine(440.0f, 0.5f, 4096);
    tone[100] = std::numeric_limits<float>::quiet_NaN();
    tone[2000] = std::numeric_limits<float>::infinity();
    tone[4000] = -std::numeric_limits<float>::infinity();
    // NaN and both infinities are stored as 0 at their own indices; the neighbouring tone samples
    // are kept.
    a.push_samples(tone);
    EXPECT_EQ(a.history().at(100), 0.0f);
    EXPECT_EQ(a.history().at(2000), 0.0f);
    EXPECT_EQ(a.history().at(4000), 0.0f);

    const AnalysisSettings p = params();
    AudioFeatures f = AudioFeatures::initial();
    // Twenty more steps of 800 samples continue the tone's phase, and every snapshot must stay
    // finite despite the bad samples still in the history.
    for (int i = 0; i < 20; ++i) {
        a.push_samples(sine(440.0f, 0.5f, 800, 4096 + 800 * i));
        f = a.analyze(1.0f / 60.0f, p);
        ASSERT_TRUE(all_finite(f)) << "step " << i;
    }
    // A level above 0.1 and a cleared silent flag show the zeros did not suppress the tone.
    EXPECT_GT(f.level, 0.1f);
    EXPECT_FALSE(f.silent);
}

TEST(AudioAnalyzer, InitialFeaturesAreSilentZeros) {
    const AudioFeatures f = AudioFeatures::initial();
    EXPECT_EQ(f.wave, std::vector<float>(1024, 0.0f));
    EXPECT_EQ(f.spectrum, std::vector<float>(1024, 0.0f));
    EXPECT_EQ(f.bands, std::vector<float>(64, 0.0f));
    EXPECT_EQ(f.bass + f.level + f.peak + f.energy + f.pulse, 0.0f);
    EXPECT_FALSE(f.beat);
    EXPECT_TRUE(f.silent);
}

TEST(AudioAnalyzer, SilenceFromTheStartStaysAllZero) {
    // The manual clock moves 16 ms per step. Odd steps push 800 zeros and even steps push nothing,
    // so both empty and silent input are covered.
    ManualClock clock;
    AudioAnalyzer a(clock);
    const AnalysisSettings p = params();
    for (int i = 0; i < 50; ++i) {
        if (i % 2) a.push_samples(std::vector<float>(800, 0.0f));
        clock.advance(16ms);
        const AudioFeatures f = a.analyze(0.016f, p);
        EXPECT_EQ(f.wave, std::vector<float>(1024, 0.0f));
        EXPECT_EQ(f.spectrum, std::vector<float>(1024, 0.0f));
        EXPECT_EQ(f.bands, std::vector<float>(64, 0.0f));
        EXPECT_FALSE(f.beat);
        EXPECT_TRUE(f.silent);
    }
    // Silence from the start never moves the automatic gain off its initial value of 1.
    EXPECT_EQ(a.auto_gain(), 1.0f);
}

TEST(AudioAnalyzer, ShortHistoryIsPaddedAndStillDividedBy2048) {
    AudioAnalyzer a;
    a.push_samples(std::vector<float>(1024, 0.5f));
    const AudioFeatures f = a.analyze(0.1f, params(0.0f, 0.0f));
    // Only 1024 of the 2048 window samples are 0.5 and the rest are padding, yet the sum of
    // squares is still divided by 2048: sqrt(1024 * 0.25 / 2048) ≈ 0.354. With smoothing 0 the
    // level still moves only 1 - exp(-12 * 0.1) ≈ 0.70 of the way there in one 0.1 s step.
    const float rms = std::sqrt(1024 * 0.25f / 2048.0f);
    EXPECT_FLOAT_EQ(f.level, (1.0f - std::exp(-12.0f * 0.1f)) * rms);
    // The newest 1024 samples are the wave row: 0.5 -> q = round(191.25) = 191.
    const float target = (191.0f * 0.0078125f - 1.0f) * 0.7f;
    EXPECT_EQ(f.wave, std::vector<float>(1024, target));
    // Pushing 1024 more samples moves the padding out of the newest half.
    a.push_samples(std::vector<float>(1024, 0.0f));
    const AudioFeatures g = a.analyze(0.1f, params(0.0f, 0.0f));
    // Once 1024 zeros are the newest samples, the wave row holds only q = 128, which maps to
    // exactly 0.
    EXPECT_EQ(g.wave, std::vector<float>(1024, 0.0f));
}

TEST(AudioAnalyzer, WaveRowQuantisesToEightBits) {
    struct Case {
        float sample, gain, expected;
    } cases[] = {
        {0.0f, 1.0f, 0.0f},           // q = 128
        {1.0f, 1.0f, 0.69453125f},    // q = 255
        {-1.0f, 1.0f, -0.7f},         // q = 0
        {3.0f, 1.0f, 0.69453125f},    // clamped to 1
        {0.5f, 2.0f, 0.69453125f},    // gain applied before the clamp
        {0.5f, -4.0f, 0.0f},          // negative gain counts as 0
    };
    // Each case gets a fresh analyser and a full 2048-sample window of one value. The row value is
    // (q / 128 - 1) * 0.7, so q = 255 gives 0.69453125 and q = 0 gives -0.7.
    for (const auto& c : cases) {
        AudioAnalyzer a;
        AnalysisSettings p = params(/*smoothing=*/0.0f, /*freq_influence=*/0.0f);
        p.gain = c.gain;
        a.push_samples(std::vector<float>(2048, c.sample));
        const AudioFeatures f = a.analyze(0.016f, p);
        for (std::size_t i = 0; i < 1024; ++i) ASSERT_EQ(f.wave[i], c.expected) << c.sample << " x " << c.gain;
        // A constant signal is expected to leave the spectrum row all zero in every case.
        EXPECT_EQ(f.spectrum, std::vector<float>(1024, 0.0f));
    }
}

TEST(AudioAnalyzer, SmoothingOneFreezesTheWaveState) {
    AudioAnalyzer a;
    a.push_samples(std::vector<float>(2048, 1.0f));
    const AudioFeatures first = a.analyze(0.016f, params(0.0f, 0.0f));
    a.push_samples(std::vector<float>(2048, -1.0f));
    // With smoothing 1 the second snapshot keeps the first wave row even though the history
    // flipped from +1 to -1.
    const AudioFeatures second = a.analyze(0.016f, params(1.0f, 0.0f));
    EXPECT_EQ(first.wave, second.wave);
}

TEST(AudioAnalyzer, SpectrumRowMirrorsAroundTheCentre) {
    AudioAnalyzer a;
    a.push_samples(noise(4096, 0.3f));
    AnalysisSettings p = params();
    p.spectrum_smoothing = 0.0f;
    const AudioFeatures f = a.analyze(0.016f, p);
    // With spectrum smoothing 0 the row is symmetric about index 512, so 512 - k and 512 + k must
    // match exactly for k from 1 to 511.
    for (std::size_t k = 1; k < 512; ++k) ASSERT_EQ(f.spectrum[512 - k], f.spectrum[512 + k]) << k;
    EXPECT_GT(f.spectrum[512 - 50], 0.0f);
    for (float v : f.spectrum) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
        // Each value lies in [0, 1] and is a whole number of 255ths.
        EXPECT_EQ(std::round(v * 255.0f), v * 255.0f);  // 255 steps at freq_influence 1
    }
}

TEST(AudioAnalyzer, SpectrumSmoothingOneFreezesTheSpectrum) {
    AudioAnalyzer a;
    AnalysisSettings p = params();
    a.push_samples(noise(4096, 0.3f));
    // The second analysis on the same noise is the reference; with spectrum_smoothing 1, a loud 3
    // kHz tone must leave it unchanged.
    a.analyze(0.016f, p);
    const AudioFeatures before = a.analyze(0.016f, p);
    p.spectrum_smoothing = 1.0f;
    a.push_samples(sine(3000.0f, 0.9f, 4096));
    const AudioFeatures after = a.analyze(0.016f, p);
    EXPECT_EQ(before.spectrum, after.spectrum);
}

TEST(AudioAnalyzer, SilentOnlyAfterMoreThanThreeHundredFiftyMilliseconds) {
    AudioAnalyzer a;
    const AnalysisSettings p = params();
    a.push_samples(sine(220.0f, 0.4f, 4096));
    EXPECT_FALSE(a.analyze(0.016f, p).silent);  // the first step with signal clears it at once
    a.push_samples(std::vector<float>(2048, 0.0f));
    // 0.35 s exactly is not yet silent.
    EXPECT_FALSE(a.analyze(0.35f, p).silent);
    // The silent flag needs strictly more than 0.35 s of silence: 0.35 s is not enough, 0.351 s
    // is.
    EXPECT_TRUE(a.analyze(0.001f, p).silent);

    AudioAnalyzer b;
    b.push_samples(sine(220.0f, 0.4f, 4096));
    b.analyze(0.016f, p);
    b.push_samples(std::vector<float>(2048, 0.0f));
    const bool expected[] = {false, false, false, true, true};
    // At 0.1 s per step the silent time reaches 0.1, 0.2, 0.3, 0.4 and 0.5 s, so only the fourth
    // and fifth steps exceed 0.35 s.
    for (bool e : expected) EXPECT_EQ(b.analyze(0.1f, p).silent, e);
}

// Runs the synthetic signal at 60 frames per second on a manual clock and
// returns the signal time of every beat.
std::vector<double> synthetic_beat_times(int frames) {
    ManualClock clock;
    AudioAnalyzer a(clock);
    double time = 0.0;
    std::uint32_t rng = kSynthSeed;
    AudioStatus status;
    const AnalysisSettings p = params();
    std::vector<double> beats;
    for (int i = 0; i < frames; ++i) {
        // 16,666,667 ns is 1/60 s rounded to whole nanoseconds, keeping the clock in step with the
        // dt given to the generator and the analyser.
        clock.advance(std::chrono::nanoseconds(16'666'667));
        fill_synthetic_audio(time, rng, a, status, 1.0f / 60.0f);
        if (a.analyze(1.0f / 60.0f, p).beat) beats.push_back(time);
    }
    return beats;
}

TEST(AudioAnalyzer, BeatsFollowTheSyntheticKicks) {
    const auto beats = synthetic_beat_times(60 * 6);
    // Every kick after the first second is found within 100 ms of its start.
    for (int k = 2; k < 12; ++k) {
        const double kick = k * 0.5;
        bool found = false;
        for (double t : beats) found = found || (t >= kick && t < kick + 0.1);
        EXPECT_TRUE(found) << "no beat for the kick at " << kick;
    }
    // Nothing else beats but the kicks and the noise bursts half-way between them.
    for (double t : beats) {
        // Phase within the 0.5 s period: beats may only fall in [0, 0.1) after a kick or in [0.25,
        // 0.35) around the noise burst.
        const double phase = std::fmod(t, 0.5);
        EXPECT_TRUE(phase < 0.1 || (phase >= 0.25 && phase < 0.35)) << "beat at " << t;
    }
}

TEST(AudioAnalyzer, SteadyTonesGiveNoBeat) {
    ManualClock clock;
    AudioAnalyzer a(clock);
    const AnalysisSettings p = params();
    std::size_t offset = 0;
    // Sums sines at 110, 440 and 2093 Hz that share one offset, then advances the offset so
    // successive chunks join without phase jumps. The sum has steady energy, so any beat counted
    // would be spurious.
    auto tones = [&](std::size_t n) {
        auto a1 = sine(110.0f, 0.3f, n, offset);
        auto a2 = sine(440.0f, 0.2f, n, offset);
        auto a3 = sine(2093.0f, 0.1f, n, offset);
        for (std::size_t i = 0; i < n; ++i) a1[i] += a2[i] + a3[i];
        offset += n;
        return a1;
    };
    // The first 4096 samples fill the analysis window before the timed frames begin.
    a.push_samples(tones(4096));
    int beats = 0;
    for (int i = 0; i < 300; ++i) {
        clock.advance(16ms);
        a.push_samples(tones(800));
        const AudioFeatures f = a.analyze(0.016f, p);
        // The bool adds as 0 or 1.
        beats += f.beat;
        EXPECT_FALSE(f.silent);
    }
    EXPECT_EQ(beats, 0);
}

// Silence, then one loud burst after `gap` past a first burst; returns whether
// each of the two bursts was a beat.
std::pair<bool, bool> two_bursts(std::chrono::nanoseconds gap) {
    ManualClock clock;
    AudioAnalyzer a(clock);
    const AnalysisSettings p = params();
    auto silent_step = [&] {
        // Each silent step pushes 2048 zeros and advances the clock 10 ms.
        a.push_samples(std::vector<float>(2048, 0.0f));
        clock.advance(10ms);
        return a.analyze(0.01f, p).beat;
    };
    // Ten silent steps build a quiet baseline, and none of them may beat.
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(silent_step());
    a.push_samples(noise(2048, 0.5f, 7));
    // The first burst is analysed without moving the clock. The three silent steps (30 ms) plus
    // the remaining gap - 30 ms put the second burst exactly `gap` after it.
    const bool first = a.analyze(0.01f, p).beat;
    // Three silent steps of 10 ms, then the rest of the gap.
    for (int i = 0; i < 3; ++i) silent_step();
    clock.advance(gap - 30ms);
    a.push_samples(noise(2048, 0.5f, 9));
    const bool second = a.analyze(0.01f, p).beat;
    return {first, second};
}

TEST(AudioAnalyzer, BeatsAreMoreThan130MillisecondsApart) {
    // A second burst 130 ms after the first gives no beat and one at 131 ms does, so beats must be
    // strictly more than 130 ms apart.
    EXPECT_EQ(two_bursts(130ms), std::make_pair(true, false));
    EXPECT_EQ(two_bursts(131ms), std::make_pair(true, true));
}

TEST(AudioAnalyzer, OneStepNeverBeats) {
    ManualClock clock;
    AudioAnalyzer a(clock);
    a.push_samples(noise(4096, 0.8f));
    // A single analysis has no earlier step to compare with, so even loud noise gives no beat and
    // pulse stays 0.
    const AudioFeatures f = a.analyze(0.016f, params());
    EXPECT_FALSE(f.beat);
    EXPECT_EQ(f.pulse, 0.0f);
}

TEST(AudioAnalyzer, AutomaticGainStaysInRangeAndSlowsAfterSaturating) {
    AudioAnalyzer a;
    const AnalysisSettings p = params();
    // A quiet signal raises the gain quickly until a band saturates.
    for (int i = 0; i < 400; ++i) {
        // The seed changes each step, so every chunk is new noise at amplitude 0.01.
        a.push_samples(noise(800, 0.01f, static_cast<std::uint32_t>(i + 1)));
        a.analyze(0.1f, p);
        // The gain must stay within [0.05, 20] after every step.
        ASSERT_GE(a.auto_gain(), 0.05f);
        ASSERT_LE(a.auto_gain(), 20.0f);
    }
    // By the end of the quiet phase fast gain is off, which by the comment above means a band
    // saturated.
    EXPECT_FALSE(a.fast_gain());
    // Loud noise keeps bands saturated: the gain shrinks, and never rises fast again.
    for (int i = 0; i < 400; ++i) {
        a.push_samples(noise(2048, 0.9f, static_cast<std::uint32_t>(i + 1000)));
        a.analyze(0.1f, p);
        ASSERT_GE(a.auto_gain(), 0.05f);
        ASSERT_LE(a.auto_gain(), 20.0f);
    }
    EXPECT_FALSE(a.fast_gain());
    // Sustained loud noise drives the gain below 1.
    EXPECT_LT(a.auto_gain(), 1.0f);
}

TEST(AudioAnalyzer, EnergyIsClampedInTheSnapshotOnly) {
    AudioAnalyzer a;
    AudioFeatures f;
    for (int i = 0; i < 60; ++i) {
        a.push_samples(std::vector<float>(2048, 0.9f));
        // Sixty steps of a constant 0.9 at dt 0.1 s build up energy.
        f = a.analyze(0.1f, params());
    }
    // The internal energy may exceed 1 while the snapshot reports it clamped to 1.
    EXPECT_GT(a.energy_raw(), 1.0f);
    EXPECT_EQ(f.energy, 1.0f);
}

}  // namespace
}  // namespace zintu
