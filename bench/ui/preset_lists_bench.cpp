// One frame of the card's preset lists ("Aleatorio", "Mis presets") over a library of a few
// presets and of 10,000: the rows out of view should cost nothing.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "fakes/temp_dir.hpp"
#include "preset/preset_store.hpp"
#include "ui/imgui_fixture.hpp"
#include "ui/tabs.hpp"

namespace {

using namespace zintu;

// The store loads from an empty temporary folder, then gets range(0) user entries pushed straight
// into its list with no files behind them; zero-padded names keep their text order the same as
// their number order.
void preset_list_frame(benchmark::State& state, app::DockTab tab) {
    test::TempDir dir;
    Config config;
    std::optional<VisualCfg> former;
    PresetStore store = PresetStore::load(
        dir.path(), {config.active_preset, config.live_params, former, 1.0f, 0.8f, 0.5f, std::nullopt});
    for (int i = 0; i < state.range(0); ++i) {
        PresetEntry e;
        e.preset.id = fmt::format("u{:05}", i);
        e.preset.name = fmt::format("Escena {:05}", i);
        e.preset.params = VisualCfg::mode_defaults(VisualMode::WaveRing);
        e.source = PresetSource::User;
        store.entries.push_back(std::move(e));
    }
    uitest::ImGuiHarness harness;
    std::vector<app::UiAction> actions;
    const auto frame = [&] {
        // The pointer at (-100, -100) with no click leaves every row unhovered and unclicked; the
        // actions the body adds are never read.
        harness.frame({-100.0f, -100.0f}, false, [&] {
            ui::tab_body_frame(store, config, actions, ui::mode_accent(config.live_params.preset), "", {}, tab, 700.0f);
        });
    };
    // One frame before timing, so the work done only on the first frame is left out.
    frame();
    for (auto _ : state) frame();
}

void BM_ShuffleTabFrame(benchmark::State& state) { preset_list_frame(state, app::DockTab::Shuffle); }
void BM_MyPresetsTabFrame(benchmark::State& state) { preset_list_frame(state, app::DockTab::MyPresets); }
// Each tab at 8 presets and at 10,000.
BENCHMARK(BM_ShuffleTabFrame)->Arg(8)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MyPresetsTabFrame)->Arg(8)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
