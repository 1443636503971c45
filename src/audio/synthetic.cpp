/*
 * Generates the --fake test signal sample by sample at 48000 Hz from a running time and a linear
 * congruential generator. Both are held by the caller, so the signal continues across frames, and
 * it is pushed into the analyser in bounded batches.
 */
#include "audio/synthetic.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace zintu {
namespace {

// 2π × f as 64-bit constants.
constexpr double kW52 = 326.7256359733385;
constexpr double kW82_4 = 517.734469311598;
constexpr double kW110 = 691.1503837897545;
constexpr double kW261_6 = 1643.68127635818;
constexpr double kW392 = 2463.0086404143976;
constexpr double kW2093 = 13150.706847926875;
constexpr double kW3136 = 19704.06912331518;
constexpr double kW0_21 = 1.319468914507713;
constexpr double kStep = 2.0833333333333333e-05;  // 1 / 48000

}  // namespace

std::size_t synthetic_sample_count(float dt) {
    // At 60 frames per second dt is about 0.0167, giving 800 samples; a zero or negative dt still
    // yields 64.
    const float n = std::round(48000.0f * dt);
    const std::size_t count = n > 0.0f ? static_cast<std::size_t>(n) : 0;
    return std::max<std::size_t>(count, 64);
}

void generate_synthetic(double& synth_time, std::uint32_t& synth_rng, std::span<float> out) {
    for (float& sample : out) {
        // Time advances before use, so the first sample of a run sits one step after the stored
        // time.
        synth_time = synth_time + kStep;
        const double t = synth_time;
        // fmod(t, 0.5) restarts the decay each half second; the burst below uses t + 0.25, so it
        // peaks midway between kicks.
        const double kick = (std::sin(t * kW52) * std::exp(std::fmod(t, 0.5) * -18.0)) * 0.85;
        const double burst = std::exp(std::fmod(t + 0.25, 0.5) * -22.0);
        // Two generator steps per sample, one for the burst noise and one for the hiss; only the
        // second state is stored.
        const std::uint32_t s1 = synth_rng_step(synth_rng);
        const double u1 = synth_uniform(s1);
        const double noise = (((u1 + u1) - 1.0) * burst) * 0.55;
        const std::uint32_t s2 = synth_rng_step(s1);
        synth_rng = s2;
        const double u2 = synth_uniform(s2);
        const double hiss = ((u2 + u2) - 1.0) * 0.04;
        const double p1 = std::sin(t * kW82_4) * 0.18;
        const double p2 = std::sin(t * kW110) * 0.1;
        const double p3 = std::sin(t * kW261_6) * 0.1;
        const double p4 = std::sin(t * kW392) * 0.07;
        const double p5 = std::sin(t * kW2093) * 0.045;
        const double p6 = std::sin(t * kW3136) * 0.035;
        const double swell = (std::sin(t * kW0_21) * 0.5 + 0.5) * 0.45;
        const double mix = hiss + ((p5 + p6) + ((p3 + p4) + ((p1 + p2) + kick)));
        sample = static_cast<float>(((noise * 0.35) + (swell + 0.55) * mix) * 0.55);
    }
}

void fill_synthetic_audio(double& synth_time, std::uint32_t& synth_rng, AudioAnalyzer& analyzer,
                          AudioStatus& audio_status, float dt) {
    std::array<float, kMaxSyntheticBatch> batch;
    // Pushing in pieces gives the same history as one batch; with dt clamped to
    // 0.1 s there is only one piece.
    for (std::size_t left = synthetic_sample_count(dt); left > 0;) {
        // 4800 samples cover 0.1 s at 48000 Hz, the size of one batch.
        const std::size_t n = std::min(left, batch.size());
        generate_synthetic(synth_time, synth_rng, std::span<float>(batch.data(), n));
        analyzer.push_samples(std::span<const float>(batch.data(), n));
        left -= n;
    }
    audio_status = AudioStatus::Listening{"audio sintético (--fake)"};
}

}  // namespace zintu
