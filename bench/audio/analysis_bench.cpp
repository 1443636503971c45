// One analysis step at the per-frame batch of 60 frames per second (800
// samples of the synthetic signal). Target: a median of at most 20 µs.
#include <benchmark/benchmark.h>

#include <array>

#include "audio/analysis.hpp"
#include "audio/synthetic.hpp"
#include "preset/visual_cfg.hpp"
#include "util/clock.hpp"

namespace {

void BM_AnalysisStep(benchmark::State& state) {
    zintu::ManualClock clock;
    zintu::AudioAnalyzer analyzer(clock);
    const auto params = zintu::AnalysisSettings::from(zintu::VisualCfg{});
    double time = 0.0;
    std::uint32_t rng = zintu::kSynthSeed;
    // Ten seconds of signal, fed 800 samples per step.
    std::vector<float> signal(48000 * 10);
    zintu::generate_synthetic(time, rng, signal);
    analyzer.push_samples(std::span<const float>(signal.data(), 16384));
    std::size_t pos = 0;
    for (auto _ : state) {
        if (pos + 800 > signal.size()) pos = 0;
        analyzer.push_samples(std::span<const float>(signal.data() + pos, 800));
        pos += 800;
        clock.advance(std::chrono::nanoseconds(16'666'667));
        benchmark::DoNotOptimize(analyzer.analyze(1.0f / 60.0f, params));
    }
}
BENCHMARK(BM_AnalysisStep)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace
