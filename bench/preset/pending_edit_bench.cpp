// An unsaved edit in a large library: what each frame takes of it (the entry, compared with
// the copy taken before) against working out where it is written (every entry's file and the
// disk are checked), for a preset read from a file not named after its id.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include <fmt/format.h>

#include "fakes/temp_dir.hpp"
#include "preset/preset_store.hpp"

namespace {

using namespace zintu;

PresetStore library_with_an_edit(const test::TempDir& dir, int count) {
    std::string active;
    VisualCfg live;
    std::optional<VisualCfg> former;
    PresetStore store =
        PresetStore::load(dir.path(), {active, live, former, 1.0f, 0.8f, 0.5f, std::nullopt});
    for (int i = 0; i < count; ++i) {
        PresetEntry e;
        e.preset.id = fmt::format("u{:05}", i);
        e.preset.name = fmt::format("Escena {:05}", i);
        e.preset.params = VisualCfg::mode_defaults(VisualMode::WaveRing);
        e.file = dir.path() / "user" / fmt::format("u{:05}.toml", i);
        store.entries.push_back(std::move(e));
    }
    store.current_index = store.entries.size() - 1;
    store.entries.back().file = dir.path() / "user" / "escena.zintu.toml";
    store.mark_dirty();
    return store;
}

void BM_TakePendingEntry(benchmark::State& state) {
    test::TempDir dir;
    const PresetStore store = library_with_an_edit(dir, static_cast<int>(state.range(0)));
    std::optional<PresetEntry> taken;
    for (auto _ : state) {
        const PresetEntry* pending = store.pending_entry();
        if (pending && taken != *pending) taken = *pending;
        benchmark::DoNotOptimize(taken);
    }
}

void BM_WorkOutPendingEdit(benchmark::State& state) {
    test::TempDir dir;
    const PresetStore store = library_with_an_edit(dir, static_cast<int>(state.range(0)));
    const PresetEntry taken = *store.pending_entry();
    for (auto _ : state) benchmark::DoNotOptimize(store.edit_of(taken));
}

BENCHMARK(BM_TakePendingEntry)->Arg(8)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorkOutPendingEdit)->Arg(8)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
