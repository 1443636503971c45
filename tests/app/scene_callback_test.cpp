// The scene's paint callback and the renderer's installation into the runner's resource
// map, recorded without a GPU.
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "app/scene_callback.hpp"
#include "fakes/capture_log_lines.hpp"
#include "gpu/recording/recording.hpp"
#include "render/wave_renderer.hpp"
#include "runner/render_state.hpp"

namespace zintu::app {
namespace {

AudioFeatures busy_features() {
    AudioFeatures f = AudioFeatures::initial();
    for (std::size_t i = 0; i < f.wave.size(); ++i) {
        // The phase steps 0.05 rad per sample, so sample 10 is 0.4 × sin(0.5) ≈ 0.19.
        f.wave[i] = 0.4f * std::sin(static_cast<float>(i) * 0.05f);
        f.spectrum[i] = 0.3f;
    }
    for (auto& b : f.bands) b = 0.5f;
    f.energy = 0.6f;
    f.silent = false;
    return f;
}

TEST(SceneCallback, CallbackAndInstallation) {
    gpu::recording::Recorder rec;
    runner::RenderState state(rec.context(), gpu::TextureFormat::Bgra8UnormSrgb);
    // The renderer must take the state's target format, Bgra8UnormSrgb here, as its final format.
    install_wave_renderer(&state);
    WaveRenderer* first = state.write_resources()->get<WaveRenderer>();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->final_format(), gpu::TextureFormat::Bgra8UnormSrgb);
    // A second install replaces the renderer rather than adding one: the map keeps one entry and
    // the recorder sees a single live pipeline with that label.
    install_wave_renderer(&state);
    EXPECT_EQ(state.write_resources()->size(), 1u);
    EXPECT_EQ(rec.live_count(gpu::ObjectKind::RenderPipeline, "zintu core pipeline"), 1u);  // the old one went

    SceneCallback cb;
    {
        auto res = state.write_resources();
        // The frame is built before prepare so there is a scene to encode; its 320 × 180 matches
        // the screen size given to prepare.
        res->get<WaveRenderer>()->build_scene_frame(busy_features(), VisualCfg{}, 320, 180, 0.0, 1.0f, 1.0f);
        auto enc = rec.device().create_command_encoder();
        runner::ScreenDescriptor screen;
        screen.size_in_pixels[0] = 320;
        screen.size_in_pixels[1] = 180;
        // Prepare records its offscreen passes into enc. Submitting them lets the recorder count
        // the passes.
        cb.prepare(state.device(), state.queue(), screen, enc, *res);
        rec.queue().submit(enc.finish());
    }
    EXPECT_EQ(rec.submitted_passes().size(), 15u);  // WavyForm3: its lines resolved, its rows take the bloom added

    // Without a render state: one error line of the application, nothing created.
    {
        capture::fake::CapturedLog log;
        // With no render state, installation writes one error under the "zintu::app" logger and
        // returns.
        install_wave_renderer(nullptr);
        const auto lines = log.sink->lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, spdlog::level::err);
        EXPECT_EQ(lines[0].logger, "zintu::app");
    }

    // An empty map: prepare does nothing.
    runner::ResourceMap empty;
    auto enc = rec.device().create_command_encoder();
    // Clearing the log drops the passes from the earlier submission, so only what this prepare
    // records is counted.
    rec.clear_log();
    cb.prepare(state.device(), state.queue(), runner::ScreenDescriptor{}, enc, empty);
    rec.queue().submit(enc.finish());
    EXPECT_TRUE(rec.submitted_passes().empty());
}

// Paint draws the composite into the window's pass, and nothing without a renderer.
TEST(SceneCallback, PaintDrawsTheCompositeIntoTheWindowPass) {
    gpu::recording::Recorder rec;
    runner::RenderState state(rec.context(), gpu::TextureFormat::Rgba8Unorm);
    install_wave_renderer(&state);
    // Held as the runner's PaintCallback base, so paint and prepare are called through that
    // interface.
    std::shared_ptr<runner::PaintCallback> cb = std::make_shared<SceneCallback>();
    {
        auto res = state.write_resources();
        res->get<WaveRenderer>()->build_scene_frame(busy_features(), VisualCfg{}, 320, 180, 0.0, 1.0f, 1.0f);
        auto enc = rec.device().create_command_encoder();
        runner::ScreenDescriptor screen;
        screen.size_in_pixels[0] = 320;
        screen.size_in_pixels[1] = 180;
        cb->prepare(state.device(), state.queue(), screen, enc, *res);
        rec.queue().submit(enc.finish());
    }
    // Opens a "surface" pass that loads and stores the window view, lets paint draw into it, and
    // returns the draw count of the buffer's first command, which is that pass.
    const auto paint_draws = [&](const runner::ResourceMap& resources) {
        auto enc = rec.device().create_command_encoder("paint");
        {
            gpu::RenderPassDescriptor d;
            d.label = "surface";
            d.color_attachments.push_back({rec.device().surface_view(gpu::TextureFormat::Rgba8Unorm), {},
                                           gpu::LoadOp::Load, {}, gpu::StoreOp::Store});
            // The pass lives in its own scope so it has ended before enc.finish() is called.
            auto pass = enc.begin_render_pass(d);
            cb->paint(runner::PaintInfo{}, pass, resources);
        }
        auto buffer = enc.finish();
        rec.queue().submit(buffer);
        EXPECT_TRUE(buffer.valid());
        return std::get<gpu::RenderPassCommand>(buffer.commands().at(0)).draws.size();
    };
    EXPECT_GT(paint_draws(*state.read_resources()), 0u);
    // An empty resource map gives a valid buffer with no draws.
    EXPECT_EQ(paint_draws(runner::ResourceMap{}), 0u);
    // Neither paint, with or without a renderer, may leave an error in the recorder.
    EXPECT_TRUE(rec.errors().empty());
}

}  // namespace
}  // namespace zintu::app
