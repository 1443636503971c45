#pragma once
// The built-in test signal that replaces capture with --fake: kicks every
// half second, noise bursts between them, six steady tones, hiss and a slow swell.
#include <cstddef>
#include <cstdint>
#include <span>

#include "audio/analysis.hpp"
#include "audio/audio_shared.hpp"

namespace zintu {

inline constexpr std::uint32_t kSynthSeed = 0x12345678;
inline constexpr std::size_t kMaxSyntheticBatch = 4800;

// Linear congruential step and its uniform number in [0, 1) from the top 23 bits.
inline std::uint32_t synth_rng_step(std::uint32_t s) { return s * 1664525u + 1013904223u; }
inline double synth_uniform(std::uint32_t s) { return static_cast<double>(s >> 9) * 0x1p-23; }

// round(48000 × dt) in 32-bit floats, at least 64.
std::size_t synthetic_sample_count(float dt);

// Fills `out` with the next samples, advancing the signal time and generator.
void generate_synthetic(double& synth_time, std::uint32_t& synth_rng, std::span<float> out);

// One frame of synthetic audio pushed into the analyser; the status copy
// becomes Listening "audio sintético (--fake)".
void fill_synthetic_audio(double& synth_time, std::uint32_t& synth_rng, AudioAnalyzer& analyzer,
                          AudioStatus& audio_status, float dt);

}  // namespace zintu
