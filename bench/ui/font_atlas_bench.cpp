// The panel's fonts registered and baked into the atlas, as at start-up and after a change of
// the desktop's scale: the time it takes and the texture it gives (counters "width",
// "height" and "MiB" of RGBA).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include "runner/font_scale.hpp"
#include "ui/style.hpp"

namespace {

void font_atlas(benchmark::State& state) {
    const float scale = static_cast<float>(state.range(0)) / 2.0f;
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    for (auto _ : state) {
        zintu::ui::setup_ui_look();
        zintu::runner::detail::FontScale fonts;
        fonts.update(io, scale);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        benchmark::DoNotOptimize(pixels);
    }
    state.counters["width"] = io.Fonts->TexWidth;
    state.counters["height"] = io.Fonts->TexHeight;
    state.counters["MiB"] = io.Fonts->TexWidth * io.Fonts->TexHeight * 4.0 / (1024.0 * 1024.0);
    ImGui::DestroyContext(ctx);
}
BENCHMARK(font_atlas)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
