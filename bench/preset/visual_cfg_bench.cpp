// Per-frame costs of the parameter record: equality (live vs. preset, undo
// snapshots) and sanitising; plus the table round trip behind a section reset.
#include <benchmark/benchmark.h>

#include "preset/key_groups.hpp"
#include "preset/visual_cfg.hpp"

namespace {

using zintu::VisualCfg;
using zintu::VisualMode;

void BM_EqualRecords(benchmark::State& state) {
    const VisualCfg a = VisualCfg::mode_defaults(VisualMode::Niagara);
    VisualCfg b = a;
    for (auto _ : state) {
        benchmark::DoNotOptimize(b);
        benchmark::DoNotOptimize(a == b);
    }
}
BENCHMARK(BM_EqualRecords);

void BM_Sanitize(benchmark::State& state) {
    VisualCfg c;
    c.sensitivity = 99.f;
    c.hue_shift = -3.25f;
    for (auto _ : state) {
        VisualCfg copy = c;
        copy.sanitize();
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_Sanitize);

void BM_ResetLightKeys(benchmark::State& state) {
    const VisualCfg c = VisualCfg::mode_defaults(VisualMode::Alchemy);
    for (auto _ : state) {
        VisualCfg copy = c;
        copy.reset_keys(zintu::LIGHT_KEYS);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_ResetLightKeys);

}  // namespace
