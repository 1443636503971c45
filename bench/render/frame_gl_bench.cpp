// A whole scene frame (build, prepare, composite) per mode at 1280 × 720 on the machine's
// OpenGL, waiting for the GPU to finish each frame. Besides the wall time, core_ms is the CPU
// time of the whole process (a software rasteriser's threads included) per frame, which a
// loaded machine disturbs less.
#include <time.h>

#include <cmath>
#include <algorithm>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include "gpu/gl/gl_backend.hpp"
#include "gpu/gl_context.hpp"
#include "render/wave_renderer.hpp"

namespace {

using zintu::AudioFeatures;
using zintu::VisualCfg;
using zintu::VisualMode;

AudioFeatures loud_features() {
    AudioFeatures f = AudioFeatures::initial();
    for (std::size_t i = 0; i < f.wave.size(); ++i) {
        f.wave[i] = 0.6f * std::sin(static_cast<float>(i) * 0.031f);
        f.spectrum[i] = 0.5f + 0.5f * std::sin(static_cast<float>(i) * 0.013f);
    }
    for (auto& b : f.bands) b = 0.5f;
    f.energy = 0.8f;
    f.silent = false;
    return f;
}

void BM_GlFrame(benchmark::State& state) {
    constexpr std::uint32_t w = 1280, h = 720;
    std::string why;
    auto ctx = zintu::testing::GlTestContext::create(64, 64, &why);
    if (!ctx) {
        state.SkipWithError(("no GL context: " + why).c_str());
        return;
    }
    auto made = zintu::gpu::gl::create_from_current_context();
    if (!made) {
        state.SkipWithError("no GL 4.3 device");
        return;
    }
    auto gpu = *made;
    {
        zintu::render::WaveRenderer renderer(gpu.device, gpu.adapter, zintu::gpu::TextureFormat::Rgba8Unorm);
        auto window = gpu.device.create_texture({"zintu bench window", {w, h, 1}, 1, 1,
                                                 zintu::gpu::TextureFormat::Rgba8Unorm,
                                                 zintu::gpu::TextureUsage::RenderAttachment});
        auto window_view = window.create_view();
        const auto mode = static_cast<VisualMode>(state.range(0));
        const VisualCfg cfg = VisualCfg::mode_defaults(mode);
        const AudioFeatures features = loud_features();
        double t = 10.0;
        auto draw_frame = [&] {
            renderer.build_scene_frame(features, cfg, w, h, t, 1.0f, 1.0f);
            t += 1.0 / 60.0;
            auto enc = gpu.device.create_command_encoder();
            renderer.prepare(gpu.device, gpu.queue, w, h, enc);
            {
                zintu::gpu::RenderPassDescriptor rp;
                rp.label = "zintu bench window pass";
                rp.color_attachments.push_back({window_view, {}, zintu::gpu::LoadOp::Clear, {0, 0, 0, 1},
                                                zintu::gpu::StoreOp::Store});
                auto pass = enc.begin_render_pass(rp);
                renderer.paint(pass);
            }
            gpu.queue.submit(enc.finish());
            glFinish();
        };
        auto cpu_now = [] {
            timespec ts{};
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
            return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
        };
        // The first frames compile the software rasteriser's shader variants; a run that
        // stopped after one of them would time the compiler.
        for (int i = 0; i < 3; ++i) draw_frame();
        const double cpu_start = cpu_now();
        for (auto _ : state) draw_frame();
        state.counters["core_ms"] =
            benchmark::Counter((cpu_now() - cpu_start) / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1)));
        state.SetLabel(std::string(zintu::visual_mode_key(mode)) + " msaa " +
                       std::to_string(renderer.msaa_samples()));
    }
    gpu = {};
}
BENCHMARK(BM_GlFrame)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
