// CPU cost of one scene frame per mode, at the defaults and at the heaviest settings.
#include <cmath>

#include <benchmark/benchmark.h>

#include "render/scene_frame.hpp"

namespace {

using zintu::AudioFeatures;
using zintu::VisualCfg;
using zintu::VisualMode;

// Loud, non-silent input: a sine at 0.031 rad per sample under a slower cosine at 0.0071, a
// spectrum held in [0, 1], bands rising by 0.01 from 0.3, and a beat, so the beat-driven paths of
// the build run too.
AudioFeatures loud_features() {
    AudioFeatures f = AudioFeatures::initial();
    for (std::size_t i = 0; i < f.wave.size(); ++i) {
        f.wave[i] = 0.6f * std::sin(static_cast<float>(i) * 0.031f) * std::cos(static_cast<float>(i) * 0.0071f);
        f.spectrum[i] = 0.5f + 0.5f * std::sin(static_cast<float>(i) * 0.013f);
    }
    for (std::size_t b = 0; b < f.bands.size(); ++b) f.bands[b] = 0.3f + 0.01f * static_cast<float>(b);
    f.energy = 0.8f;
    f.pulse = 0.5f;
    f.beat = true;
    f.silent = false;
    return f;
}

// The same overrides go on top of each mode's defaults, whichever mode it is.
VisualCfg heaviest(VisualMode mode) {
    VisualCfg c = VisualCfg::mode_defaults(mode);
    c.line_count = 32;  // beyond the vertex limit
    c.line_variation = 10.0f;
    c.color_mode = zintu::ColorMode::Custom;
    c.ring_bands = 16;
    c.ring_steps = 1024;
    c.alchemy_complexity = 12;
    c.alchemy_particles = 60;
    c.niagara_steps = 48;
    c.niagara_continuous = true;
    c.windmill_edge_lines = 4;
    c.alchemy_star = true;
    c.hurricane_bolts = 4.0f;  // a spawn every other frame, up to three bolts each
    c.hurricane_sphere_size = 4.0f;
    c.hurricane_sphere_speed = 4.0f;
    return c;
}

// range(0) is cast to the mode and a nonzero range(1) picks the heaviest record; t starts at 1000
// and moves 1/60 s per build, so each iteration draws a new frame, and the vertices counter
// reports the last one.
void BM_BuildSceneFrame(benchmark::State& state) {
    const auto mode = static_cast<VisualMode>(state.range(0));
    const bool heavy = state.range(1) != 0;
    const VisualCfg cfg = heavy ? heaviest(mode) : VisualCfg::mode_defaults(mode);
    const AudioFeatures features = loud_features();
    zintu::render::SceneFrame scene;
    double t = 1000.0;
    for (auto _ : state) {
        scene.build(features, cfg, 1920.0f, 1080.0f, t, 1.0f, 1.0f);
        t += 1.0 / 60.0;
        benchmark::DoNotOptimize(scene.vertex_count);
    }
    state.counters["vertices"] = static_cast<double>(scene.vertex_count);
    state.SetLabel(std::string(zintu::visual_mode_key(mode)) + (heavy ? " heaviest" : " defaults"));
}
// Eight modes times two settings gives sixteen runs.
BENCHMARK(BM_BuildSceneFrame)->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace
