// Start-up cost of a large preset library: every user and installed file is read, checked
// for a repeated id and sorted by name.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "fakes/temp_dir.hpp"
#include "preset/preset_file.hpp"
#include "preset/preset_store.hpp"

namespace {

using namespace zintu;

// `count` presets as the program writes them, nine in ten in the user folder, with accented,
// mixed-case names so the name order has real Unicode work to do.
void write_library(const std::filesystem::path& base, int count) {
    constexpr VisualMode kModes[] = {VisualMode::WavyForm3, VisualMode::Alchemy, VisualMode::Hurricane,
                                     VisualMode::Niagara};
    std::filesystem::create_directories(base / "user");
    std::filesystem::create_directories(base / "market");
    for (int i = 0; i < count; ++i) {
        Preset p;
        p.id = fmt::format("preset-{:06x}", i * 7919 % 0xFFFFFF);
        p.name = fmt::format("{} Ñandú {}", i % 3 == 0 ? "ÁRBOL" : (i % 3 == 1 ? "noche" : "Éter"), (i * 31) % count);
        p.author = "ana";
        p.description = "Una tarde de verano.";
        p.tags = {"chill", "neón"};
        p.params = VisualCfg::mode_defaults(kModes[i % 4]);
        const char* folder = i % 10 == 9 ? "market" : "user";
        // The bytes save_preset writes, without its flush to disk per file.
        std::ofstream(base / folder / fmt::format("{}.toml", p.id), std::ios::binary) << preset_file_text(p);
    }
}

void BM_LoadLibrary(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    // Made once per size: the benchmark function runs several times.
    static std::map<int, std::unique_ptr<test::TempDir>> libraries;
    auto& dir = libraries[count];
    if (!dir) {
        dir = std::make_unique<test::TempDir>();
        write_library(dir->path(), count);
    }
    for (auto _ : state) {
        std::string active = "builtin-scope";
        VisualCfg live;
        std::optional<VisualCfg> former;
        PresetStore store = PresetStore::load(
            dir->path(), PresetStoreSettings{active, live, former, 1.0f, 0.8f, 0.5f, std::nullopt});
        if (store.entries.size() != static_cast<std::size_t>(count) + 8) std::abort();
        benchmark::DoNotOptimize(store.entries.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_LoadLibrary)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
