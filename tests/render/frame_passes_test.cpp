// The pass graph of frames, recorded without a GPU.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/capture_log_lines.hpp"
#include "gpu/recording/recording.hpp"
#include "render/wave_renderer.hpp"
#include "util/log.hpp"

namespace zintu::render {
namespace {

using gpu::LoadOp;

// Drives WaveRenderer on a recording GPU device and checks the passes, pipelines, textures and
// uniform bytes each frame produces. Fixture::frame builds a scene from busy audio features,
// prepares and submits it, takes out the multisample resolve pass and then paints onto a surface
// view, keeping the paint draw's pipeline and bind group. Tests compare pass labels per mode, the
// feedback ping-pong and its clears, resizes, texture limits and refused allocations, and read
// uniform blocks back at byte offsets. The helpers name passes, build the expected bloom tail and
// count log lines.
AudioFeatures busy_features() {
    AudioFeatures f = AudioFeatures::initial();
    // A 0.4 sine over the wave samples and a flat 0.3 spectrum give the line scenes something to
    // draw. Every band is 0.5, a value the trail tests use in their expected numbers.
    for (std::size_t i = 0; i < f.wave.size(); ++i) {
        f.wave[i] = 0.4f * std::sin(static_cast<float>(i) * 0.05f);
        f.spectrum[i] = 0.3f;
    }
    for (auto& b : f.bands) b = 0.5f;
    f.energy = 0.6f;
    f.silent = false;
    return f;
}

struct Fixture {
    // Options reach the recorder: 4x RGBA16F multisampling support, device limits, and a callback
    // that refuses chosen textures.
    explicit Fixture(gpu::recording::Options o = {}) : rec(std::move(o)) {
        renderer = std::make_unique<WaveRenderer>(rec.device(), rec.adapter(), gpu::TextureFormat::Rgba8UnormSrgb);
    }

    // One frame: build, prepare, paint onto the surface, submit both. The multisampled line
    // pass's resolve, which follows it, is kept apart in `resolve` (the rest keep their places).
    std::vector<gpu::Command> frame(VisualMode mode, std::uint32_t w, std::uint32_t h, double t,
                                    const VisualCfg* cfg_override = nullptr) {
        // The log is cleared first, so submitted_commands, buffer_writes and errors hold only this
        // frame's entries.
        rec.clear_log();
        const VisualCfg cfg = cfg_override ? *cfg_override : VisualCfg::mode_defaults(mode);
        // The scene is built before prepare, which uploads what the build left dirty.
        renderer->build_scene_frame(features, cfg, static_cast<float>(w), static_cast<float>(h), t, 1.0f, 1.0f);
        auto encoder = rec.device().create_command_encoder("frame");
        renderer->prepare(rec.device(), rec.queue(), w, h, encoder);
        rec.queue().submit(encoder.finish());
        auto passes = rec.submitted_commands();
        resolve.reset();
        // The resolve is found by label and must sit right after the core pass at index 1. It is
        // erased so the returned list matches the pass names the tests expect; without
        // multisampled lines there is no such pass and `resolve` stays empty.
        for (auto it = passes.begin(); it != passes.end(); ++it) {
            const auto* p = std::get_if<gpu::RenderPassCommand>(&*it);
            if (p && p->label() == "zintu resolve") {
                EXPECT_EQ(it, passes.begin() + 1) << "the resolve follows the line pass";
                resolve = *p;
                passes.erase(it);
                break;
            }
        }
        // Paint runs after prepare's commands are submitted, in a command buffer of its own.
        paint_draws = paint();
        return passes;
    }

    std::size_t paint() {
        auto encoder = rec.device().create_command_encoder("paint");
        {
            // A surface pass that loads what is already there, so paint's draw is its only
            // content; the view comes in the renderer's final format.
            gpu::RenderPassDescriptor d;
            d.label = "surface";
            d.color_attachments.push_back(
                {rec.device().surface_view(renderer->final_format()), {}, LoadOp::Load, {}, gpu::StoreOp::Store});
            auto pass = encoder.begin_render_pass(d);
            renderer->paint(pass);
        }
        auto cb = encoder.finish();
        rec.queue().submit(cb);
        EXPECT_TRUE(cb.valid());
        // The surface pass is the only command. Its first draw's pipeline and bind group are kept,
        // or empty handles when nothing was drawn, as before any prepare.
        const auto& pass = std::get<gpu::RenderPassCommand>(cb.commands().at(0));
        paint_pipeline = pass.draws.empty() ? gpu::RenderPipeline{} : pass.draws[0].pipeline;
        paint_bind = pass.draws.empty() ? gpu::BindGroup{} : pass.draws[0].bind_groups.at(0);
        return pass.draws.size();
    }

    gpu::Buffer buffer(std::string_view label) {
        // Exactly one buffer must carry the label, so a duplicate label fails the test.
        auto b = rec.buffers(label);
        EXPECT_EQ(b.size(), 1u) << label;
        return b.at(0);
    }

    template <class T>
    T read_at(std::string_view label, std::size_t offset) {
        // Reads the recorder's copy of the buffer's bytes as uploaded and copies sizeof(T) bytes
        // starting at `offset`; the offsets the tests use follow the uniform layouts.
        auto bytes = rec.buffer_contents(buffer(label));
        T v{};
        std::memcpy(&v, bytes.data() + offset, sizeof(T));
        return v;
    }

    std::size_t writes_to(std::string_view label) {
        // Counts writes to buffers of that label since the last clear_log, which after frame()
        // means this frame's.
        std::size_t n = 0;
        for (const auto& w : rec.buffer_writes()) n += w.buffer.label() == label;
        return n;
    }

    gpu::recording::Recorder rec;
    std::unique_ptr<WaveRenderer> renderer;
    // Shared across frames; tests turn `beat` on and off to start and stop Niagara's emission and
    // the flash.
    AudioFeatures features = busy_features();
    // Draws in the last paint: 0 while no targets exist, 1 once they do.
    std::size_t paint_draws = 0;
    // The last frame's resolve pass, empty when the frame had none.
    std::optional<gpu::RenderPassCommand> resolve;
    gpu::RenderPipeline paint_pipeline;
    gpu::BindGroup paint_bind;
};

// The bright pass and the composite read the frame's finished scene: `index` 0 is the scene
// texture, 1 + k feedback texture k.
void expect_result_read(const Fixture& fx, const std::vector<gpu::Command>& cmds, std::size_t index) {
    // Every bright pass found must bind the result at `index`, and the composite's bind group must
    // be final_binds at that same index. A frame with no bright pass fails the check.
    const auto& t = *fx.renderer->targets();
    bool found = false;
    for (const auto& c : cmds) {
        const auto* p = std::get_if<gpu::RenderPassCommand>(&c);
        if (!p || p->label() != "zintu highpass") continue;
        EXPECT_EQ(p->draws.at(0).bind_groups.at(0), t.highpass_binds.at(index));
        found = true;
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(fx.paint_bind, t.final_binds.at(index));
}

// Render passes appear by label and any other command, such as the trail-to-scene texture copy, as
// `copy`, giving the sequence the graph tests compare.
std::vector<std::string> names(const std::vector<gpu::Command>& cmds) {
    std::vector<std::string> out;
    for (const auto& c : cmds) {
        if (const auto* p = std::get_if<gpu::RenderPassCommand>(&c)) out.push_back(p->label());
        else out.push_back("copy");
    }
    return out;
}

const gpu::RenderPassCommand& pass_at(const std::vector<gpu::Command>& cmds, std::size_t i) {
    // std::get and at() throw on the wrong kind or a short list, and gtest reports the throw as a
    // failure instead of reading bad memory.
    return std::get<gpu::RenderPassCommand>(cmds.at(i));
}

// Passes that end every mode: the bright pass, a horizontal and a vertical blur for each of the
// five levels, then the composite, 12 labels in all.
std::vector<std::string> bloom_tail() {
    std::vector<std::string> out = {"zintu highpass"};
    for (int i = 0; i < 5; ++i) {
        out.push_back("zintu bloom blur h");
        out.push_back("zintu bloom blur v");
    }
    out.push_back("zintu bloom composite");
    return out;
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    // `a` is taken by value, so the caller's lists stay untouched.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(WaveRendererSetup, ObjectsPipelinesAndNoUploads) {
    // Run once with and once without 4x RGBA16F multisampling support, which sets the core
    // pipeline's sample count.
    for (bool msaa : {true, false}) {
        gpu::recording::Options o;
        o.rgba16float_msaa4 = msaa;
        Fixture fx(o);
        // errors().front() is only evaluated when the expectation fails, so an empty error list is
        // never read.
        EXPECT_TRUE(fx.rec.errors().empty()) << fx.rec.errors().front();
        EXPECT_EQ(fx.renderer->msaa_samples(), msaa ? 4u : 1u);
        struct P {
            const char* label;
            gpu::TextureFormat format;
            gpu::BlendState blend;
            std::uint32_t samples;
            const char* fragment;
        };
        // Every offscreen pipeline targets the HDR format; only the final one writes the sRGB
        // surface, with premultiplied-alpha blending.
        const auto hdr = gpu::TextureFormat::Rgba16Float;
        const std::vector<P> want = {
            {"zintu core pipeline", hdr, gpu::BlendState::replace(), msaa ? 4u : 1u, "fs_line"},
            {"zintu highpass pipeline", hdr, gpu::BlendState::replace(), 1, "fs_highpass"},
            {"zintu blur pipeline", hdr, gpu::BlendState::replace(), 1, "fs_blur"},
            {"zintu bloom pipeline", hdr, gpu::BlendState::replace(), 1, "fs_bloom_composite"},
            {"zintu bloom add pipeline", hdr, gpu::BlendState::additive(), 1, "fs_copy"},
            {"zintu final pipeline", gpu::TextureFormat::Rgba8UnormSrgb, gpu::BlendState::premultiplied_alpha(), 1,
             "fs_final"},
            {"zintu alchemy pipeline", hdr, gpu::BlendState::replace(), 1, "fs_feedback"},
            {"zintu ambience pipeline", hdr, gpu::BlendState::replace(), 1, "fs_ambience"},
            {"zintu ambience add pipeline", hdr, gpu::BlendState::additive(), 1, "fs_ambience"},
        };
        for (const auto& p : want) {
            auto found = fx.rec.pipelines(p.label);
            // The blur comes once more per level with its radius fixed; the other variants are
            // made with the first frame that needs them.
            const bool blur = std::string(p.label) == "zintu blur pipeline";
            // At construction the blur exists once plain and once per level with a fixed radius;
            // every other pipeline exists exactly once.
            ASSERT_EQ(found.size(), blur ? 1u + kBloomLevels : 1u) << p.label;
            EXPECT_TRUE(found[0].descriptor().fragment->constants.empty());
            for (std::size_t i = 1; i < found.size(); ++i) {
                EXPECT_EQ(found[i].descriptor().fragment->constants,
                          (std::vector<gpu::PipelineConstant>{{"BLUR_RADIUS", static_cast<double>(kBlurRadii[i - 1])}}));
            }
            const auto& d = found[0].descriptor();
            EXPECT_EQ(d.multisample.count, p.samples) << p.label;
            ASSERT_TRUE(d.fragment.has_value());
            EXPECT_EQ(d.fragment->entry_point, p.fragment);
            ASSERT_EQ(d.fragment->targets.size(), 1u);
            EXPECT_EQ(d.fragment->targets[0].format, p.format) << p.label;
            EXPECT_EQ(d.fragment->targets[0].blend, p.blend) << p.label;
            EXPECT_EQ(d.layout.descriptor().bind_group_layouts.size(), 1u);
            // Only the line pipeline reads a vertex buffer; the full-screen passes draw 3 vertices
            // with none bound.
            EXPECT_EQ(d.vertex.buffers.size(), std::string(p.label) == "zintu core pipeline" ? 1u : 0u);
        }
        const auto& core = fx.rec.pipelines("zintu core pipeline")[0].descriptor();
        EXPECT_EQ(core.vertex.entry_point, "vs_line");
        // 24 bytes per vertex, the six floats of a LineVertex, with the second attribute's four
        // floats at offset 8 after the two position floats.
        EXPECT_EQ(core.vertex.buffers[0].array_stride, 24u);
        EXPECT_EQ(core.vertex.buffers[0].attributes[1].offset, 8u);
        EXPECT_EQ(core.vertex.buffers[0].attributes[1].format, gpu::VertexFormat::Float32x4);

        // 2880000 vertex bytes hold 120000 vertices of 24 bytes each.
        const std::vector<std::pair<const char*, std::uint64_t>> sizes = {
            {"zintu globals", 16},   {"zintu highpass", 16},        {"zintu blur 0", 32},
            {"zintu blur 9", 32},    {"zintu bloom", 16},           {"zintu final", 96},
            {"zintu alchemy", 128},  {"zintu bloom coefficients", 220}, {"zintu ambience", 112},
            {"zintu vertices", 2880000},
        };
        for (auto [label, size] : sizes) EXPECT_EQ(fx.buffer(label).size(), size) << label;
        EXPECT_TRUE(gpu::has(fx.buffer("zintu bloom coefficients").usage(), gpu::BufferUsage::Storage));
        // Construction writes no buffer and makes no targets; targets first appear with a prepare.
        EXPECT_TRUE(fx.rec.buffer_writes().empty());
        EXPECT_FALSE(fx.renderer->targets().has_value());
        // Paint before any prepare draws nothing.
        EXPECT_EQ(fx.paint(), 0u);
    }
}

TEST(FramePasses, PassGraphPerMode) {
    // WavyForm3 shows rows: the composite reads the scene three times a pixel, so the bloom is
    // added into the scene once instead.
    const auto wavy = concat(concat({"zintu core pass"}, bloom_tail()), {"zintu bloom add"});
    // The clouds replace the scene whole: no line pass under them.
    const auto clouds = concat({"zintu ambience"}, bloom_tail());
    const auto trail = concat({"zintu core pass", "zintu alchemy clear", "zintu alchemy clear",
                               "zintu alchemy feedback"},
                              bloom_tail());
    const auto storm = concat({"zintu core pass", "zintu alchemy clear", "zintu alchemy clear",
                               "zintu alchemy feedback", "copy", "zintu ambience add"},
                              bloom_tail());
    const std::vector<std::pair<VisualMode, std::vector<std::string>>> rows = {
        {VisualMode::WavyForm3, wavy}, {VisualMode::WaveRing, trail}, {VisualMode::Alchemy, trail},
        {VisualMode::Ambience, clouds}, {VisualMode::Scope, trail},   {VisualMode::Hurricane, storm},
        {VisualMode::Niagara, trail},  {VisualMode::Windmill, trail},
    };
    for (bool msaa : {true, false}) {
        gpu::recording::Options o;
        o.rgba16float_msaa4 = msaa;
        Fixture fx(o);
        double t = 0.0;
        for (const auto& [mode, want] : rows) {
            SCOPED_TRACE(static_cast<int>(mode));
            // Each frame advances time by a sixtieth of a second on a 320x180 surface; `t_` below
            // keeps its name apart from this `t`.
            const auto cmds = fx.frame(mode, 320, 180, t += 1.0 / 60);
            EXPECT_TRUE(fx.rec.errors().empty()) << fx.rec.errors().front();
            EXPECT_EQ(names(cmds), want);
            EXPECT_EQ(fx.paint_draws, 1u);
            const auto& t_ = *fx.renderer->targets();

            // Core pass: cleared to transparent black; lines multisampled and resolved into the
            // scene, or without vertices only the scene cleared (no multisampled clear and resolve).
            const auto& core = pass_at(cmds, 0);
            ASSERT_EQ(core.descriptor.color_attachments.size(), 1u);
            const auto& att = core.descriptor.color_attachments[0];
            // The cloud pass loads the scene view; there is no line pass under it.
            if (mode == VisualMode::Ambience) {
                EXPECT_EQ(core.label(), "zintu ambience");
                EXPECT_EQ(att.view, t_.scene_view);
                EXPECT_EQ(att.load_op, LoadOp::Load);
            } else {
                EXPECT_EQ(att.load_op, LoadOp::Clear);
                EXPECT_EQ(att.clear_value, (gpu::Color{0, 0, 0, 0}));
                EXPECT_FALSE(att.resolve_target);
                // The multisample view is drawn into only when the device supports 4x RGBA16F and
                // the frame has vertices.
                if (msaa && fx.renderer->scene.vertex_count > 0) {
                    EXPECT_EQ(att.view, t_.msaa_view);
                    EXPECT_EQ(att.view.sample_count(), 4u);
                    // Resolved by a pass of its own over the lines' rectangle, which clears the
                    // rest of the scene.
                    ASSERT_TRUE(fx.resolve.has_value());
                    const auto& ra = fx.resolve->descriptor.color_attachments.at(0);
                    EXPECT_EQ(ra.view, t_.scene_view);
                    EXPECT_EQ(ra.load_op, LoadOp::Clear);
                    EXPECT_EQ(ra.clear_value, (gpu::Color{0, 0, 0, 0}));
                    ASSERT_EQ(fx.resolve->draws.size(), 1u);
                    const auto& draw = fx.resolve->draws[0];
                    // Six vertices per instance and one instance per rectangle that lines_tiles
                    // yields for these vertices.
                    EXPECT_EQ(draw.vertex_count, 6u);
                    EXPECT_EQ(draw.bind_groups.at(0), t_.resolve_bind);
                    LineTiles tiles;
                    // The rectangles are recomputed from the same vertices, and the uploaded
                    // buffer must match them byte for byte at 16 bytes, four floats, each.
                    lines_tiles(std::span<const LineVertex>(fx.renderer->scene.vertices.data(),
                                                            fx.renderer->scene.vertex_count),
                                320, 180, tiles);
                    EXPECT_GT(tiles.rects.size(), 0u);
                    EXPECT_EQ(draw.instance_count, tiles.rects.size());
                    EXPECT_EQ(draw.vertex_buffers.at(0).buffer, t_.resolve_rects);
                    const auto bytes = fx.rec.buffer_contents(t_.resolve_rects);
                    EXPECT_EQ(std::memcmp(bytes.data(), tiles.rects.data(), tiles.rects.size() * 16), 0);
                    // The resolve uniform holds the surface size, 320 by 180.
                    EXPECT_EQ(fx.read_at<float>("zintu resolve", 0), 320.0f);
                    EXPECT_EQ(fx.read_at<float>("zintu resolve", 4), 180.0f);
                } else {
                    EXPECT_EQ(att.view, t_.scene_view);
                    EXPECT_FALSE(fx.resolve.has_value());
                }
                if (fx.renderer->scene.vertex_count > 0) {
                    ASSERT_EQ(core.draws.size(), 1u);
                    EXPECT_EQ(core.draws[0].vertex_count, fx.renderer->scene.vertex_count);
                } else {
                    EXPECT_TRUE(core.draws.empty());
                }
            }
            // The multisample view exists exactly when the device supports it, whether or not
            // lines were drawn.
            EXPECT_EQ(static_cast<bool>(t_.msaa_view), msaa);
            // Niagara emits only on beats; every other scene draws on these features.
            if (mode != VisualMode::Ambience && mode != VisualMode::Niagara) {
                EXPECT_GT(fx.renderer->scene.vertex_count, 0u);
            }

            // Every full-screen pass covers its target whole, so only the feedback clears clear.
            for (std::size_t i = 1; i < cmds.size(); ++i) {
                const auto* p = std::get_if<gpu::RenderPassCommand>(&cmds[i]);
                if (!p) continue;
                const auto& a = p->descriptor.color_attachments.at(0);
                const bool clears = p->label() == "zintu alchemy clear";
                EXPECT_EQ(a.load_op, clears ? LoadOp::Clear : LoadOp::Load) << p->label();
                if (clears) {
                    // Feedback textures too start transparent (palette intensity sits in alpha).
                    EXPECT_EQ(a.clear_value, (gpu::Color{0, 0, 0, 0})) << p->label();
                }
                // Clears draw nothing; every other full-screen pass makes a single 3-vertex draw.
                EXPECT_EQ(p->draws.size(), p->label() == "zintu alchemy clear" ? 0u : 1u) << p->label();
                if (!p->draws.empty()) {
                    EXPECT_EQ(p->draws[0].vertex_count, 3u);
                }
            }
        }
    }
}

// Each pass draws with the variant its block allows; a variant is made once and found again.
TEST(FramePasses, PipelineVariantsFollowTheFrameBlocks) {
    Fixture fx;
    auto constants = [](const gpu::RenderPipeline& p) { return p.descriptor().fragment->constants; };
    // The composite's pipeline must carry the constants its variant key gives for this frame's
    // final values, and blend only when the background is not opaque.
    auto check_final = [&] {
        const FinalParams& fp = fx.renderer->scene.final_values;
        ASSERT_TRUE(fx.paint_pipeline);
        EXPECT_EQ(fx.paint_pipeline.label(), "zintu final pipeline");
        EXPECT_EQ(constants(fx.paint_pipeline), final_constants(final_variant_key(fp, 180)));
        const auto& target = fx.paint_pipeline.descriptor().fragment->targets.at(0);
        EXPECT_EQ(target.format, gpu::TextureFormat::Rgba8UnormSrgb);
        // An opaque composite replaces what lies under it, so it needs no blending.
        if (fp.black_bg > 0.5f) EXPECT_FALSE(target.blend.has_value());
        else EXPECT_EQ(target.blend, gpu::BlendState::premultiplied_alpha());
    };
    VisualCfg cfg = VisualCfg::mode_defaults(VisualMode::WavyForm3);
    auto cmds = fx.frame(VisualMode::WavyForm3, 320, 180, 0.1, &cfg);
    ASSERT_TRUE(fx.rec.errors().empty()) << fx.rec.errors().front();
    check_final();
    // grid_tile is on in the WavyForm3 defaults, so WITH_GRID is 1.
    EXPECT_EQ(constants(fx.paint_pipeline).at(0), (gpu::PipelineConstant{"WITH_GRID", 1}));
    const auto with_grid = fx.paint_pipeline;
    // Each blur level draws with its own radius, both directions.
    std::size_t level = 0;
    for (const auto& c : cmds) {
        const auto* p = std::get_if<gpu::RenderPassCommand>(&c);
        // rfind at position 0 tests for the prefix, so both `blur h` and `blur v` passes match.
        if (!p || p->label().rfind("zintu bloom blur", 0) != 0) continue;
        EXPECT_EQ(constants(p->draws.at(0).pipeline),
                  (std::vector<gpu::PipelineConstant>{{"BLUR_RADIUS", static_cast<double>(kBlurRadii[level / 2])}}));
        ++level;
    }
    EXPECT_EQ(level, 2 * kBloomLevels);

    // The rows read the scene three times: the bloom goes into the scene by a pass of its own.
    EXPECT_EQ(names(cmds).back(), "zintu bloom add");
    // The bloom was added by its own pass, so the composite's ADD_BLOOM is 0.
    EXPECT_EQ(constants(fx.paint_pipeline).at(5), (gpu::PipelineConstant{"ADD_BLOOM", 0}));

    // With the grid off the composite no longer reads the scene three times, so it adds the bloom
    // itself (ADD_BLOOM 1) and the graph ends with the composite.
    cfg.grid_tile = false;
    cfg.hue_shift = 0.25f;
    cmds = fx.frame(VisualMode::WavyForm3, 320, 180, 0.2, &cfg);
    check_final();
    EXPECT_EQ(names(cmds).back(), "zintu bloom composite");
    EXPECT_EQ(constants(fx.paint_pipeline).at(5), (gpu::PipelineConstant{"ADD_BLOOM", 1}));
    EXPECT_NE(fx.paint_pipeline, with_grid);
    // Back at the defaults the first variant is found again: the same pipeline handle, and no
    // further final pipeline made.
    const std::size_t made = fx.rec.pipelines("zintu final pipeline").size();
    cfg = VisualCfg::mode_defaults(VisualMode::WavyForm3);
    fx.frame(VisualMode::WavyForm3, 320, 180, 0.3, &cfg);
    EXPECT_EQ(fx.paint_pipeline, with_grid);
    EXPECT_EQ(fx.rec.pipelines("zintu final pipeline").size(), made);

    // The clouds' pass, replacing the scene.
    cmds = fx.frame(VisualMode::Ambience, 320, 180, 0.4);
    const auto& clouds = pass_at(cmds, 0);
    EXPECT_EQ(clouds.draws.at(0).pipeline.label(), "zintu ambience pipeline");
    // The cloud pipeline's constants come from the variant key of the built cloud parameters.
    EXPECT_EQ(constants(clouds.draws.at(0).pipeline), ambience_constants(ambience_variant_key(fx.renderer->scene.ambience_params)));
    EXPECT_TRUE(fx.rec.errors().empty());
}

TEST(FramePasses, PingPongAndClearRules) {
    Fixture fx;
    const auto frame_cmds = [&](VisualMode m, std::uint32_t w, std::uint32_t h, double t) {
        return fx.frame(m, w, h, t);
    };
    auto cmds = frame_cmds(VisualMode::Scope, 320, 180, 0.1);
    auto& r = *fx.renderer;
    // The first Scope frame clears both feedback textures (passes 1 and 2) and draws from texture
    // 0 into texture 1, leaving ping_pong at 1 and no clear pending.
    EXPECT_EQ(r.ping_pong(), 1u);
    EXPECT_FALSE(r.scene.needs_clear);
    {
        const auto& t = *r.targets();
        // Pass 3 is the trail pass, after the core pass and the two clears.
        const auto& fb = pass_at(cmds, 3);
        EXPECT_EQ(fb.descriptor.color_attachments[0].view, t.feedback_views[1]);
        EXPECT_EQ(fb.draws[0].bind_groups[0], t.alchemy_binds[0]);
        // The new trail is the scene: the bloom and the composite read it where it lies.
        expect_result_read(fx, cmds, 2);
        EXPECT_EQ(pass_at(cmds, 1).descriptor.color_attachments[0].view, t.feedback_views[0]);
        EXPECT_EQ(pass_at(cmds, 2).descriptor.color_attachments[0].view, t.feedback_views[1]);
    }

    // Second frame of the same mode: no clear, the other direction.
    cmds = frame_cmds(VisualMode::Scope, 320, 180, 0.2);
    // No clear this time: the trail pass follows the core pass directly.
    EXPECT_EQ(names(cmds)[1], "zintu alchemy feedback");
    EXPECT_EQ(r.ping_pong(), 0u);
    EXPECT_EQ(pass_at(cmds, 1).descriptor.color_attachments[0].view, r.targets()->feedback_views[0]);
    // It reads texture 1 through alchemy_binds[1] and writes texture 0.
    EXPECT_EQ(pass_at(cmds, 1).draws[0].bind_groups[0], r.targets()->alchemy_binds[1]);

    // A mode without feedback: textures untouched, ping_pong kept, the pending clear kept.
    cmds = frame_cmds(VisualMode::WavyForm3, 320, 180, 0.3);
    // WavyForm3 has no trail, so a clear is pending for the next trail frame and ping_pong is left
    // alone.
    EXPECT_TRUE(r.scene.needs_clear);
    EXPECT_EQ(r.ping_pong(), 0u);
    // A resize during it rebuilds the targets.
    cmds = frame_cmds(VisualMode::WavyForm3, 400, 200, 0.4);
    // A new size rebuilds the targets, and the pending clear stays.
    EXPECT_EQ(r.targets()->width, 400u);
    EXPECT_TRUE(r.scene.needs_clear);
    // Back to a trail mode: cleared once, then the feedback pass.
    cmds = frame_cmds(VisualMode::Windmill, 400, 200, 0.5);
    // The first trail frame after WavyForm3 clears before drawing.
    EXPECT_EQ(names(cmds)[1], "zintu alchemy clear");
    EXPECT_EQ(r.ping_pong(), 1u);

    // Resize in a trail mode: rebuild resets ping_pong and clears again.
    frame_cmds(VisualMode::Windmill, 400, 200, 0.6);
    EXPECT_EQ(r.ping_pong(), 0u);
    frame_cmds(VisualMode::Windmill, 400, 200, 0.7);
    EXPECT_EQ(r.ping_pong(), 1u);
    // Kept to confirm that the resize made a new scene texture.
    const auto old_scene = r.targets()->scene_texture;
    cmds = frame_cmds(VisualMode::Windmill, 500, 300, 0.8);
    EXPECT_FALSE(r.targets()->scene_texture == old_scene);
    EXPECT_EQ(names(cmds)[1], "zintu alchemy clear");
    EXPECT_EQ(r.ping_pong(), 1u);  // reset to 0, then one feedback pass
    const_cast<gpu::Texture&>(old_scene) = {};
    // After the rebuild only one scene texture is live.
    EXPECT_EQ(fx.rec.live_count(gpu::ObjectKind::Texture, "zintu scene"), 1u);
    EXPECT_TRUE(fx.rec.errors().empty());
}

// The two surface-sized feedback textures exist only once a scene with a trail has run, and a
// rebuild drops them until the next such frame.
TEST(FramePasses, FeedbackTexturesOnlyForTrailScenes) {
    Fixture fx;
    // Sums the live counts of both feedback textures, so the expected values are 0 or 2.
    auto live = [&] {
        return fx.rec.live_count(gpu::ObjectKind::Texture, "zintu alchemy feedback a") +
               fx.rec.live_count(gpu::ObjectKind::Texture, "zintu alchemy feedback b");
    };
    // Neither WavyForm3 nor the clouds make feedback textures.
    fx.frame(VisualMode::WavyForm3, 320, 180, 0.1);
    fx.frame(VisualMode::Ambience, 320, 180, 0.2);
    EXPECT_EQ(live(), 0u);
    EXPECT_FALSE(fx.renderer->targets()->feedback_textures[0]);
    // The first trail frame makes both at the surface size and clears them.
    auto cmds = fx.frame(VisualMode::Scope, 320, 180, 0.3);
    EXPECT_EQ(live(), 2u);
    EXPECT_EQ(names(cmds)[1], "zintu alchemy clear");
    EXPECT_EQ(fx.renderer->targets()->feedback_textures[0].width(), 320u);
    cmds.clear();  // recorded commands hold their textures
    fx.frame(VisualMode::WavyForm3, 320, 180, 0.4);
    EXPECT_EQ(live(), 2u);  // kept while the size stays
    // A resize while no trail runs drops them.
    fx.frame(VisualMode::WavyForm3, 400, 200, 0.5);
    EXPECT_EQ(live(), 0u);
    // The next trail frame at the new size makes them again and clears them.
    cmds = fx.frame(VisualMode::Windmill, 400, 200, 0.6);
    EXPECT_EQ(live(), 2u);
    EXPECT_EQ(names(cmds)[1], "zintu alchemy clear");
    EXPECT_EQ(fx.renderer->ping_pong(), 1u);
    EXPECT_TRUE(fx.rec.errors().empty());
}

// How many lines of `level` under "zintu::render" hold `what`.
std::size_t render_lines(capture::fake::CapturedLog& log, spdlog::level::level_enum level, std::string_view what) {
    // Counts lines of the `zintu::render` logger at exactly that level whose text contains `what`.
    std::size_t n = 0;
    for (const auto& l : log.sink->lines())
        n += l.logger == "zintu::render" && l.level == level && l.text.find(what) != std::string::npos;
    return n;
}

TEST(FramePasses, ZeroSurfacesRecordNothingAndOversizeOnesAreScaled) {
    gpu::recording::Options o;
    // A 1024-pixel texture limit, so the sizes below exceed it.
    o.limits.max_texture_dimension_2d = 1024;
    Fixture fx(o);
    auto cmds = fx.frame(VisualMode::WavyForm3, 320, 180, 0.1);
    ASSERT_FALSE(cmds.empty());
    const std::size_t passes = cmds.size();
    // A zero width or a zero height.
    for (auto [w, h] : {std::pair{0u, 180u}, std::pair{320u, 0u}}) {
        cmds = fx.frame(VisualMode::WavyForm3, w, h, 0.2);
        EXPECT_TRUE(cmds.empty()) << w << "x" << h;
        EXPECT_TRUE(fx.rec.buffer_writes().empty());
        // The 320x180 targets from the first frame are kept.
        EXPECT_EQ(fx.renderer->targets()->width, 320u);  // the last good targets stay
        EXPECT_EQ(fx.paint_draws, 1u);                     // and are still composited
    }

    // Beyond the texture limit the scene keeps drawing, at the largest size of the surface's
    // shape within the limit, and the composite stretches it over the window.
    capture::fake::CapturedLog log;
    struct Case {
        std::uint32_t w, h, scene_w, scene_h;
    };
    // 2048x180 becomes 1024x90, keeping its shape; 320x1025 only needs its height cut to 1024;
    // 3000x3000 becomes 1024x1024; 1024x8 is within the limit and stays.
    for (const Case& c : {Case{2048, 180, 1024, 90}, Case{320, 1025, 320, 1024}, Case{3000, 3000, 1024, 1024},
                          Case{1024, 8, 1024, 8}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        // Two frames per size: the second reuses the same targets and must log nothing more.
        for (double t : {0.3, 0.4}) {
            cmds = fx.frame(VisualMode::WavyForm3, c.w, c.h, t);
            const auto& tg = *fx.renderer->targets();
            EXPECT_EQ(cmds.size(), passes);
            // The targets record the surface size, while the textures take the scene size.
            EXPECT_EQ(tg.width, c.w);
            EXPECT_EQ(tg.height, c.h);
            for (const auto& tex : {tg.scene_texture, tg.msaa_texture}) {
                EXPECT_EQ(tex.width(), c.scene_w);
                EXPECT_EQ(tex.height(), c.scene_h);
            }
            // The bloom levels follow the scene size, not the surface.
            EXPECT_EQ(tg.level_sizes, bloom_level_sizes(c.scene_w, c.scene_h));
            EXPECT_EQ(pass_at(cmds, 0).descriptor.color_attachments[0].view, tg.msaa_view);
            EXPECT_EQ(fx.paint_draws, 1u);
            // Line positions stay in the surface's pixels; a stretched scene is resolved whole.
            EXPECT_EQ(fx.read_at<float>("zintu globals", 0), static_cast<float>(c.w));
            EXPECT_EQ(fx.read_at<float>("zintu globals", 4), static_cast<float>(c.h));
            ASSERT_TRUE(fx.resolve);
            if (tg.scene_texture.width() != c.w || tg.scene_texture.height() != c.h) {
                // A stretched scene is resolved by one rectangle over the whole surface;
                // rectangles are (x0, y0, x1, y1) as in LinesTiles, so offsets 8 and 12 hold the
                // surface width and height.
                EXPECT_EQ(fx.resolve->draws.at(0).instance_count, 1u);
                EXPECT_EQ(fx.read_at<float>("zintu resolve rects", 8), static_cast<float>(c.w));
                EXPECT_EQ(fx.read_at<float>("zintu resolve rects", 12), static_cast<float>(c.h));
            }
        }
    }
    // One line for each stretched size, none for the one that fits.
    EXPECT_EQ(render_lines(log, spdlog::level::warn, "se escala a la ventana"), 3u);
    EXPECT_TRUE(fx.rec.errors().empty());
}

TEST(FitToLimit, KeepsTheShape) {
    struct Case {
        std::uint32_t w, h, limit;
        std::array<std::uint32_t, 2> want;
    };
    // Sizes within the limit pass through. In 16385x100 the exact scaled height is 99.99, yet it
    // stays 100, so the short side is not truncated; 20000x1 keeps a height of 1.
    // 4000000000x3000000000 keeps its 4:3 shape as 8192x6144, 8192 * 3 / 4.
    for (const Case& c : {Case{800, 500, 1024, {800, 500}}, Case{1024, 1024, 1024, {1024, 1024}},
                          Case{16385, 100, 16384, {16384, 100}}, Case{20000, 1, 16384, {16384, 1}},
                          Case{1, 20000, 16384, {1, 16384}}, Case{4000000000u, 3000000000u, 8192, {8192, 6144}}}) {
        EXPECT_EQ(fit_to_limit(c.w, c.h, c.limit), c.want) << c.w << "x" << c.h;
    }
}

// A texture the device cannot make: one report, an attempt at half the size, and nothing
// left behind that names a texture which does not exist.
TEST(FramePasses, RefusedTexturesHalveTheSceneAndLeaveNothingBehind) {
    struct Case {
        const char* name;
        const char* refused;  // label of the texture the device refuses above 200 pixels wide
        VisualMode first, second;
    };
    for (const Case& c : {Case{"msaa", "zintu scene msaa", VisualMode::WavyForm3, VisualMode::WavyForm3},
                          Case{"trail at the rebuild", "zintu alchemy feedback b", VisualMode::Scope, VisualMode::Scope},
                          Case{"trail added later", "zintu alchemy feedback b", VisualMode::WavyForm3,
                               VisualMode::Scope},
                          // The trail is copied into the scene: the copy spans the smaller scene.
                          Case{"storm", "zintu scene msaa", VisualMode::Hurricane, VisualMode::Hurricane}}) {
        SCOPED_TRACE(c.name);
        gpu::recording::Options o;
        const std::string refused = c.refused;
        // The named texture is refused only above 200 pixels wide, so the 320-wide attempt fails
        // and the 160-wide retry succeeds.
        o.out_of_memory = [refused](const gpu::TextureDescriptor& d) { return d.label == refused && d.size.width > 200; };
        Fixture fx(o);
        std::vector<std::string> reports;
        std::vector<gpu::Command> cmds;
        // Two frames; the errors of both are gathered, since frame() clears the log each time.
        for (auto [mode, time] : {std::pair{c.first, 0.1}, std::pair{c.second, 0.2}}) {
            cmds = fx.frame(mode, 320, 180, time);
            reports.insert(reports.end(), fx.rec.errors().begin(), fx.rec.errors().end());
        }
        // One report across both frames: the retry at half size and the second frame add none.
        ASSERT_EQ(reports.size(), 1u) << reports.back();
        EXPECT_NE(reports[0].find("\"" + refused + "\": no memory"), std::string::npos) << reports[0];
        const auto& t = *fx.renderer->targets();
        // The targets keep the surface width while the scene is halved to 160x90.
        EXPECT_EQ(t.width, 320u);
        EXPECT_EQ(t.scene_texture.width(), 160u);
        EXPECT_EQ(t.scene_texture.height(), 90u);
        // A trail mode halves its feedback textures along with the scene.
        if (c.second != VisualMode::WavyForm3) {
            ASSERT_TRUE(t.feedback_textures[1]);
            EXPECT_EQ(t.feedback_textures[1].width(), 160u);
        }
        // The same passes as where nothing is refused.
        Fixture ref;
        ref.frame(c.first, 320, 180, 0.1);
        EXPECT_EQ(names(cmds), names(ref.frame(c.second, 320, 180, 0.2)));
        EXPECT_EQ(fx.paint_draws, 1u);
        // The composite binds one of the current final bind groups.
        EXPECT_NE(std::find(t.final_binds.begin(), t.final_binds.end(), fx.paint_bind), t.final_binds.end());
        cmds.clear();
        // Exactly one of each target lives: the refused attempt took all it had made with it.
        for (const char* label : {"zintu scene", "zintu scene msaa", "zintu bloom bright"})
            EXPECT_EQ(fx.rec.live_count(gpu::ObjectKind::Texture, label), 1u) << label;
        EXPECT_EQ(fx.rec.live_count(gpu::ObjectKind::Texture, "zintu bloom h"), kBloomLevels);
        // One final bind group for the scene, plus one per feedback texture when they exist, as in
        // index 0 for the scene and 1 + k for feedback k.
        EXPECT_EQ(fx.rec.live_count(gpu::ObjectKind::BindGroup, "zintu final bind"),
                  fx.renderer->targets()->feedback_textures[0] ? 3u : 1u);
        // Later frames of that size neither retry nor report again.
        const auto scene = t.scene_texture;
        fx.frame(c.second, 320, 180, 0.3);
        EXPECT_TRUE(fx.rec.errors().empty());
        EXPECT_EQ(fx.renderer->targets()->scene_texture, scene);
    }
}
// A size the device can make nothing for keeps the last targets, whole, on the window and is
// reported once until the surface changes.
TEST(FramePasses, NothingMadeKeepsTheLastTargets) {
    gpu::recording::Options o;
    // The flag is shared, so the test can switch refusal on and off after the fixture has taken
    // its copy of the callback.
    auto refuse = std::make_shared<bool>(false);
    o.out_of_memory = [refuse](const gpu::TextureDescriptor&) { return *refuse; };
    Fixture fx(o);
    fx.frame(VisualMode::WavyForm3, 320, 180, 0.1);
    const auto scene = fx.renderer->targets()->scene_texture;
    *refuse = true;
    capture::fake::CapturedLog log;
    // No size down to 1x1 can be made, so the frame records nothing and writes nothing, and the
    // 320x180 targets stay on the window.
    auto cmds = fx.frame(VisualMode::WavyForm3, 400, 200, 0.2);
    EXPECT_TRUE(cmds.empty());
    EXPECT_TRUE(fx.rec.buffer_writes().empty());
    EXPECT_FALSE(fx.rec.errors().empty());  // one per refused attempt, down to 1 x 1
    EXPECT_EQ(fx.renderer->targets()->scene_texture, scene);
    EXPECT_EQ(fx.paint_draws, 1u);
    // The composite still binds the kept scene, final_binds[0].
    EXPECT_EQ(fx.paint_bind, fx.renderer->targets()->final_binds[0]);
    // The same failed size again, even in another mode: no retry and no new error.
    for (VisualMode m : {VisualMode::WavyForm3, VisualMode::Scope}) {
        cmds = fx.frame(m, 400, 200, 0.3);
        EXPECT_TRUE(cmds.empty());
        EXPECT_TRUE(fx.rec.errors().empty());
    }
    // The error line naming 400×200 is logged once across the three frames.
    EXPECT_EQ(render_lines(log, spdlog::level::err, "a 400×200 píxeles ni a ningún tamaño menor"), 1u);
    // Once the device can again, the next size is built.
    *refuse = false;
    // A new size is tried again and, with refusal off, built at full width.
    cmds = fx.frame(VisualMode::WavyForm3, 410, 200, 0.4);
    EXPECT_FALSE(cmds.empty());
    EXPECT_EQ(fx.renderer->targets()->scene_texture.width(), 410u);
    EXPECT_TRUE(fx.rec.errors().empty());
}

// Many sizes in a row, with and without the trail, keep nothing of the sizes before: back at
// the first size, the same objects and bytes are alive as at the start.
TEST(FramePasses, ResizeStormLeavesNothingBehind) {
    Fixture fx;
    // Live counts of five object kinds plus the recorder's shadow bytes, compared as one list.
    auto census = [&] {
        std::vector<std::size_t> n;
        for (auto kind : {gpu::ObjectKind::Texture, gpu::ObjectKind::TextureView, gpu::ObjectKind::BindGroup,
                          gpu::ObjectKind::Buffer, gpu::ObjectKind::RenderPipeline})
            n.push_back(fx.rec.live_count(kind));
        n.push_back(fx.rec.shadow_bytes());
        return n;
    };
    const VisualMode modes[] = {VisualMode::WavyForm3, VisualMode::Scope, VisualMode::Ambience};
    for (VisualMode m : modes) fx.frame(m, 800, 500, 0.1);  // every variant these frames use
    // A last Scope frame so the starting state holds the feedback textures at 800x500, the same
    // state the storm ends in.
    fx.frame(VisualMode::Scope, 800, 500, 0.1);
    const auto start = census();
    double t = 0.2;
    for (std::uint32_t i = 0; i < 60; ++i)
        fx.frame(modes[i % 3], 300 + 37 * i, 200 + 23 * (i % 17), t += 0.01);
    fx.frame(VisualMode::Scope, 800, 500, t += 0.01);
    EXPECT_EQ(census(), start);
    EXPECT_TRUE(fx.rec.errors().empty());
}

TEST(FramePasses, UniformBytesAtTheirOffsets) {
    Fixture fx;
    VisualCfg cfg = VisualCfg::mode_defaults(VisualMode::Hurricane);
    cfg.bloom_threshold = 0.37f;
    cfg.bloom_radius = 0.61f;
    cfg.fx_glow = 1.25f;
    cfg.exposure = 1.5f;
    cfg.scene_scale = 0.75f;
    cfg.offset_x = 0.125f;
    cfg.offset_y = -0.25f;
    cfg.mirror_y = true;
    cfg.tint = {255, 255, 255};
    cfg.background = {0, 0, 255};
    fx.frame(VisualMode::Hurricane, 640, 480, 0.5, &cfg);
    ASSERT_TRUE(fx.rec.errors().empty()) << fx.rec.errors().front();

    EXPECT_EQ(fx.read_at<float>("zintu globals", 0), 640.0f);
    EXPECT_EQ(fx.read_at<float>("zintu globals", 4), 480.0f);
    EXPECT_EQ(fx.read_at<float>("zintu globals", 8), 0.0f);
    // The bright pass block holds the threshold at 0 and 0.01 at offset 4.
    EXPECT_EQ(fx.read_at<float>("zintu highpass", 0), 0.37f);
    EXPECT_EQ(fx.read_at<float>("zintu highpass", 4), 0.01f);
    EXPECT_EQ(fx.read_at<float>("zintu bloom", 0), 1.25f);
    EXPECT_EQ(fx.read_at<float>("zintu bloom", 4), 0.61f);

    // Levels of a 640x480 scene, the first 320x240.
    const auto levels = bloom_level_sizes(640, 480);
    for (std::uint32_t i = 0; i < 5; ++i) {
        for (std::uint32_t dir = 0; dir < 2; ++dir) {
            // Blocks are numbered 2i + dir: even numbers blur horizontally, odd ones vertically.
            const std::string label = "zintu blur " + std::to_string(2 * i + dir);
            // The texel size of level i.
            EXPECT_EQ(fx.read_at<float>(label, 0), 1.0f / static_cast<float>(levels[i][0])) << label;
            EXPECT_EQ(fx.read_at<float>(label, 4), 1.0f / static_cast<float>(levels[i][1])) << label;
            // Direction (1, 0) or (0, 1).
            EXPECT_EQ(fx.read_at<float>(label, 8), dir == 0 ? 1.0f : 0.0f) << label;
            EXPECT_EQ(fx.read_at<float>(label, 12), dir == 0 ? 0.0f : 1.0f) << label;
            // Offset 16 holds 3 + 2i, so 3, 5, 7, 9, 11 for levels 0 to 4, and offset 20 the level
            // index.
            EXPECT_EQ(fx.read_at<std::uint32_t>(label, 16), 3 + 2 * i) << label;
            EXPECT_EQ(fx.read_at<std::uint32_t>(label, 20), i) << label;
        }
    }

    EXPECT_EQ(fx.read_at<float>("zintu final", 0), 1.5f);   // exposure
    EXPECT_EQ(fx.read_at<float>("zintu final", 4), 1.0f);   // black_bg
    EXPECT_EQ(fx.read_at<float>("zintu final", 44), 2.0f);  // mirror
    EXPECT_EQ(fx.read_at<float>("zintu final", 48), 0.75f);
    EXPECT_EQ(fx.read_at<float>("zintu final", 56), 0.125f);
    EXPECT_EQ(fx.read_at<float>("zintu final", 60), -0.25f);
    EXPECT_EQ(fx.read_at<float>("zintu final", 64), 1.0f);  // tint r
    // Background (0, 0, 255) arrives as 0 for red and 1 for blue.
    EXPECT_EQ(fx.read_at<float>("zintu final", 80), 0.0f);  // background r
    EXPECT_EQ(fx.read_at<float>("zintu final", 88), 1.0f);  // background b
    EXPECT_EQ(fx.read_at<float>("zintu final", 92), 1.0f);

    // Resolution replaced at upload; the rest as the builder stored it.
    EXPECT_EQ(fx.read_at<float>("zintu ambience", 0), 640.0f);
    EXPECT_EQ(fx.read_at<float>("zintu ambience", 4), 480.0f);
    EXPECT_EQ(fx.read_at<float>("zintu ambience", 40), 1.0f);  // mode: hurricane
    EXPECT_EQ(fx.read_at<float>("zintu ambience", 12), fx.renderer->scene.ambience_params.scale);
    EXPECT_EQ(fx.read_at<float>("zintu alchemy", 0), 640.0f);
    EXPECT_EQ(fx.read_at<float>("zintu alchemy", 4), 480.0f);
    EXPECT_EQ(fx.read_at<float>("zintu alchemy", 40), fx.renderer->scene.feedback_params.fade);
    EXPECT_EQ(fx.read_at<float>("zintu alchemy", 12), fx.renderer->scene.feedback_params.zoom);

    // The weights lie in the storage buffer as consecutive floats.
    const auto weights = blur_weights();
    for (std::size_t i = 0; i < weights.size(); ++i) {
        EXPECT_EQ(fx.read_at<float>("zintu bloom coefficients", 4 * i), weights[i]) << i;
    }
}

TEST(FramePasses, UploadsOnlyWhatTheFrameNeeds) {
    Fixture fx;
    fx.frame(VisualMode::WavyForm3, 320, 180, 0.1);
    EXPECT_EQ(fx.writes_to("zintu vertices"), 1u);
    for (const auto& w : fx.rec.buffer_writes()) {
        if (w.buffer.label() == "zintu vertices") {
            // Only the vertices in use are uploaded, vertex_count * 24 bytes, not the whole
            // buffer.
            EXPECT_EQ(w.data.size(), fx.renderer->scene.vertex_count * 24u);
        }
    }
    // WavyForm3 uploads neither the cloud block nor the trail block.
    EXPECT_EQ(fx.writes_to("zintu ambience"), 0u);
    EXPECT_EQ(fx.writes_to("zintu alchemy"), 0u);
    EXPECT_EQ(fx.writes_to("zintu final"), 1u);
    EXPECT_EQ(fx.writes_to("zintu bloom coefficients"), 1u);
    // Prepare clears the dirty flag after the upload.
    EXPECT_FALSE(fx.renderer->scene.vertices_dirty);

    // Prepare again without a new build: nothing changed, no vertex upload.
    fx.rec.clear_log();
    // The encoder is never submitted; only the writes prepare makes are looked at.
    auto enc = fx.rec.device().create_command_encoder();
    fx.renderer->prepare(fx.rec.device(), fx.rec.queue(), 320, 180, enc);
    EXPECT_EQ(fx.writes_to("zintu vertices"), 0u);

    // Ambience: no vertices to upload, but the cloud block goes up.
    fx.frame(VisualMode::Ambience, 320, 180, 0.2);
    EXPECT_EQ(fx.writes_to("zintu vertices"), 0u);
    EXPECT_EQ(fx.writes_to("zintu ambience"), 1u);
    EXPECT_EQ(fx.writes_to("zintu alchemy"), 0u);
    // Niagara uploads the trail block and not the cloud block; the counts are this frame's, since
    // frame() clears the log.
    fx.frame(VisualMode::Niagara, 320, 180, 0.3);
    EXPECT_EQ(fx.writes_to("zintu alchemy"), 1u);
    EXPECT_EQ(fx.writes_to("zintu ambience"), 0u);
}

// The four trail scenes drawn by lines: first frame, a steady frame, after a switch from another
// mode and after a resize.
TEST(FramePasses, TrailScenesThroughTheirFrames) {
    const auto first = concat({"zintu core pass", "zintu alchemy clear", "zintu alchemy clear",
                               "zintu alchemy feedback"},
                              bloom_tail());
    const auto steady = concat({"zintu core pass", "zintu alchemy feedback"}, bloom_tail());
    for (VisualMode mode : {VisualMode::WaveRing, VisualMode::Scope, VisualMode::Niagara, VisualMode::Windmill}) {
        SCOPED_TRACE(visual_mode_key(mode));
        Fixture fx;
        fx.features.beat = true;  // Niagara emits only on beats by default
        auto& r = *fx.renderer;
        // Each frame must draw every built vertex in one draw, upload the vertices and the trail
        // block once, and report no error.
        auto check_core = [&](const std::vector<gpu::Command>& cmds) {
            const auto& core = pass_at(cmds, 0);
            ASSERT_EQ(core.draws.size(), 1u);
            EXPECT_GT(r.scene.vertex_count, 0u);
            EXPECT_EQ(core.draws[0].vertex_count, r.scene.vertex_count);
            EXPECT_EQ(fx.writes_to("zintu vertices"), 1u);
            EXPECT_EQ(fx.writes_to("zintu alchemy"), 1u);
            EXPECT_TRUE(fx.rec.errors().empty()) << fx.rec.errors().front();
        };

        // First frame: two clears, then from texture 0 into texture 1.
        auto cmds = fx.frame(mode, 320, 180, 1.0);
        EXPECT_EQ(names(cmds), first);
        check_core(cmds);
        EXPECT_EQ(r.ping_pong(), 1u);

        cmds = fx.frame(mode, 320, 180, 1.0 + 1.0 / 60);
        EXPECT_EQ(names(cmds), steady);
        check_core(cmds);
        EXPECT_EQ(r.ping_pong(), 0u);  // from texture 1 into texture 0
        EXPECT_EQ(pass_at(cmds, 1).descriptor.color_attachments[0].view, r.targets()->feedback_views[0]);
        EXPECT_EQ(pass_at(cmds, 1).draws[0].bind_groups[0], r.targets()->alchemy_binds[1]);
        // The steady frame wrote texture 0, so the readers use index 1.
        expect_result_read(fx, cmds, 1);

        // Switched in from WavyForm3: the trail starts again from a transparent clear.
        fx.frame(VisualMode::WavyForm3, 320, 180, 1.0 + 2.0 / 60);
        cmds = fx.frame(mode, 320, 180, 1.0 + 3.0 / 60);
        EXPECT_EQ(names(cmds), first);
        check_core(cmds);
        // Both clears go to transparent black.
        EXPECT_EQ(pass_at(cmds, 1).descriptor.color_attachments[0].clear_value, (gpu::Color{0, 0, 0, 0}));
        EXPECT_EQ(pass_at(cmds, 2).descriptor.color_attachments[0].clear_value, (gpu::Color{0, 0, 0, 0}));

        // A resize rebuilds the targets and clears them once.
        cmds = fx.frame(mode, 400, 300, 1.0 + 4.0 / 60);
        EXPECT_EQ(names(cmds), first);
        check_core(cmds);
        EXPECT_EQ(r.targets()->width, 400u);
        EXPECT_EQ(r.ping_pong(), 1u);
        // After the resize the trail is written into texture 1 again, so the readers use index 2.
        expect_result_read(fx, cmds, 2);
        EXPECT_EQ(fx.read_at<float>("zintu globals", 0), 400.0f);
        EXPECT_EQ(fx.read_at<float>("zintu alchemy", 0), 400.0f);
        EXPECT_EQ(fx.read_at<float>("zintu alchemy", 4), 300.0f);
        // The frame after the resize is steady again, with no clear.
        cmds = fx.frame(mode, 400, 300, 1.0 + 5.0 / 60);
        EXPECT_EQ(names(cmds), steady);
    }
}

// The feedback block as the GPU reads it, for each trail scene drawn by lines.
TEST(FramePasses, TrailBlockBytesOfEachScene) {
    struct Field {
        const char* name;
        std::size_t offset;
        float want;
    };
    struct Case {
        VisualMode mode;
        void (*edit)(VisualCfg&);
        std::vector<Field> (*fields)(const SceneFrame& s, const VisualCfg& c, double t);
    };
    const std::vector<Case> cases = {
        {VisualMode::WaveRing,
         [](VisualCfg& c) {
             c.ring_flow = 2.5f;
             c.ring_trail = 0.9f;
         },
         [](const SceneFrame& s, const VisualCfg& c, double t) {
             // f scales per-frame factors to 60 frames a second, capped at 6. On the steady frame
             // dt is 1/60, so f is 1 and fade is ring_trail itself, 0.9.
             const float f = std::min(6.0f, 60.0f * s.fx.dt);
             const float b0 = 0.5f;  // every feature band is 0.5
             return std::vector<Field>{
                 {"time", 8, static_cast<float>(t)},
                 {"zoom", 12, std::pow(1.0f + c.ring_flow * (0.001f + 0.003f * b0), f)},
                 {"rotation", 16, 0.0015f * c.ring_flow * f},
                 {"swirl", 20, 0.003f * c.ring_flow * f},
                 {"warp_amp", 24, 0.0015f * c.ring_flow * std::min(f, 2.0f)},
                 {"warp_freq", 28, 7.0f},
                 {"blur", 36, 1.0f},
                 {"fade", 40, std::pow(0.9f, f)},
                 {"inject", 48, 0.45f},
                 {"erase", 76, 0.0f},
                 {"stretch x", 80, 0.0f},
                 {"palette", 88, 0.0f},
                 {"base r", 64, 0.0f},
                 {"high b", 120, 0.0f},
             };
         }},
        {VisualMode::Scope,
         [](VisualCfg& c) {
             c.scope_expand = 1.02f;
             c.scope_blur = 2.5f;
             c.fx_trail = 0.9f;
         },
         [](const SceneFrame& s, const VisualCfg& c, double) {
             // At f = 1, fade is 0.97 * fx_trail = 0.873 and zoom is scope_expand, 1.02.
             const float f = std::min(6.0f, 60.0f * s.fx.dt);
             return std::vector<Field>{
                 {"time", 8, 0.0f},
                 {"zoom", 12, std::pow(c.scope_expand, f)},
                 {"rotation", 16, 0.0f},
                 {"swirl", 20, 0.0f},
                 {"warp_amp", 24, 0.0f},
                 {"warp_freq", 28, 0.0f},
                 {"blur", 36, 2.5f},
                 {"fade", 40, std::pow(0.97f * 0.9f, f)},
                 {"inject", 48, 0.7f},
                 {"palette", 88, 0.0f},
             };
         }},
        {VisualMode::Niagara,
         [](VisualCfg& c) {
             c.niagara_squeeze = 0.9f;
             c.niagara_speed = 2.0f;
             c.fx_trail = 0.98f;
         },
         [](const SceneFrame& s, const VisualCfg& c, double t) {
             // Niagara scales to 30 frames a second, capped at 3: at dt 1/60, f30 is 0.5, so fade
             // is the square root of 0.98.
             const float f30 = std::min(3.0f, 30.0f * s.fx.dt);
             const auto pal = palette_from_hue(0.3f * s.fx.hue, false);
             std::vector<Field> out = {
                 {"time", 8, static_cast<float>(3.0 * t)},
                 {"zoom", 12, 1.0f},
                 {"rotation", 16, 0.0f},
                 {"warp_amp", 24, 0.0025f * s.fx.flash},
                 {"warp_freq", 28, 11.0f},
                 {"blur", 36, 0.8f},
                 {"fade", 40, std::pow(0.98f, f30)},  // the top of the 0.88 .. 0.98 range
                 {"inject", 48, 1.0f},
                 {"erase", 76, 0.0f},
                 {"stretch x", 80, std::pow(0.9f, (0.35f + 1.8f * s.fx.flash) * c.niagara_speed * f30)},
                 {"stretch y", 84, 1.0f},
                 {"palette", 88, 1.0f},
                 {"base r", 64, pal[0].r}, {"base g", 68, pal[0].g}, {"base b", 72, pal[0].b},
                 {"mid r", 96, pal[1].r},  {"mid g", 100, pal[1].g}, {"mid b", 104, pal[1].b},
                 {"high r", 112, pal[2].r}, {"high g", 116, pal[2].g}, {"high b", 120, pal[2].b},
             };
             return out;
         }},
        {VisualMode::Windmill,
         [](VisualCfg& c) {
             c.windmill_blur = 3.5f;
             c.fx_trail = 0.8f;
             c.color_mode = ColorMode::Custom;
             c.color_a = {255, 0, 0};
             c.color_b = {0, 128, 0};
             c.color_c = {0, 0, 64};
         },
         [](const SceneFrame& s, const VisualCfg& c, double t) {
             const float f30 = std::min(3.0f, 30.0f * s.fx.dt);
             // The turn grows with the decaying flash; only half of it goes into the block's
             // rotation.
             const float turn = -0.14f * s.fx.dt * c.windmill_speed * (1.0f + 0.6f * s.fx.flash);
             return std::vector<Field>{
                 {"time", 8, static_cast<float>(t)},
                 {"zoom", 12, 1.0f},
                 {"rotation", 16, 0.5f * turn},
                 {"swirl", 20, 0.0f},
                 {"warp_amp", 24, 0.003f + 0.008f * s.fx.flash},
                 {"warp_freq", 28, 13.0f},
                 {"blur", 36, 3.5f},
                 {"fade", 40, std::pow(0.96f, f30)},  // the bottom of the 0.96 .. 0.995 range
                 {"inject", 48, 1.0f},
                 {"erase", 76, 1.0f},
                 {"stretch x", 80, 0.0f},
                 {"stretch y", 84, 0.0f},
                 {"palette", 88, 1.0f},
                 {"base r", 64, 1.0f}, {"base g", 68, 0.0f},
                 {"mid g", 100, srgb_to_linear(128.0f / 255.0f)},
                 {"high b", 120, srgb_to_linear(64.0f / 255.0f)},
             };
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(visual_mode_key(c.mode));
        Fixture fx;
        // A beat on the first frame starts a flash; the second frame, without one, catches it
        // decaying, so flash-dependent fields are checked with a value strictly between 0 and 1.
        fx.features.beat = true;
        VisualCfg cfg = VisualCfg::mode_defaults(c.mode);
        c.edit(cfg);
        fx.frame(c.mode, 640, 480, 2.0, &cfg);
        fx.features.beat = false;
        const double t = 2.0 + 1.0 / 60;
        fx.frame(c.mode, 640, 480, t, &cfg);  // a steady frame: dt 1/60, flash decaying
        ASSERT_TRUE(fx.rec.errors().empty()) << fx.rec.errors().front();
        const SceneFrame& s = fx.renderer->scene;
        ASSERT_GT(s.fx.flash, 0.0f);
        ASSERT_LT(s.fx.flash, 1.0f);
        EXPECT_EQ(fx.read_at<float>("zintu alchemy", 0), 640.0f);
        EXPECT_EQ(fx.read_at<float>("zintu alchemy", 4), 480.0f);
        // Not named by these scenes: 0.
        for (std::size_t off : {32u, 44u, 52u, 56u, 60u, 92u, 108u, 124u}) {
            EXPECT_EQ(fx.read_at<float>("zintu alchemy", off), 0.0f) << off;
        }
        for (const auto& field : c.fields(s, cfg, t)) {
            // A relative tolerance of 2e-6 plus a 1e-7 floor, which lets fields expected to be 0
            // still match.
            EXPECT_NEAR(fx.read_at<float>("zintu alchemy", field.offset), field.want,
                        std::fabs(field.want) * 2e-6f + 1e-7f)
                << field.name;
        }
    }
}

// The resolve's rectangles: runs of 32-pixel squares along each row that the triangles' corners
// span, cut at the surface's edges.
TEST(LinesTiles, RunsOfTheSquaresTrianglesSpan) {
    // A white vertex at (x, y).
    auto v = [](float x, float y) { return LineVertex{x, y, 1, 1, 1, 1}; };
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    using R = std::array<float, 4>;
    struct Case {
        const char* name;
        std::vector<LineVertex> vertices;
        std::vector<R> want;
    };
    // A corner at x 32 stays in square 0, while 32.01 reaches square 1 and gives the run 0..64. In
    // the two-row case the first triangle spans y 40..50 and x 5..70, squares 0 to 2 of row 1, so
    // 0..96; the second spans x 200..230 in row 2, squares 6 and 7, so 192..256. Any NaN or
    // infinity gives the whole surface, and vertices beyond a multiple of three are ignored.
    const Case cases[] = {
        {"none", {}, {}},
        {"inside one square", {v(10.2f, 20.7f), v(30.5f, 21.0f), v(12.0f, 30.01f)}, {{0, 0, 32, 32}}},
        {"ending on a square's edge", {v(10, 5), v(32, 5), v(10, 20)}, {{0, 0, 32, 32}}},
        {"just past it", {v(10, 5), v(32.01f, 5), v(10, 20)}, {{0, 0, 64, 32}}},
        {"two rows, two runs",
         {v(5, 40), v(70, 40), v(5, 50), v(200, 70), v(230, 70), v(210, 75)},
         {{0, 32, 96, 64}, {192, 64, 256, 96}}},
        {"cut at the edges", {v(-5, -3), v(400, 10), v(20, 250)},
         {{0, 0, 320, 32}, {0, 32, 320, 64}, {0, 64, 320, 96}, {0, 96, 320, 128}, {0, 128, 320, 160}, {0, 160, 320, 180}}},
        {"off the surface", {v(-50, 10), v(-10, 10), v(-30, 50), v(10, 181), v(20, 190), v(15, 200)}, {}},
        {"flat, covering no sample", {v(5, 7), v(50, 7), v(20, 7)}, {}},
        {"not a number", {v(10, 10), v(nan, 20), v(30, 30)}, {{0, 0, 320, 180}}},
        {"infinite", {v(10, 10), v(20, inf), v(30, 30)}, {{0, 0, 320, 180}}},
        {"a left-over vertex", {v(10, 10), v(20, 10), v(10, 20), v(300, 170)}, {{0, 0, 32, 32}}},
    };
    LineTiles tiles;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lines_tiles(c.vertices, 320, 180, tiles);
        EXPECT_EQ(tiles.rects, c.want);
        // No case exceeds the bound max_line_tiles gives for the surface.
        EXPECT_LE(tiles.rects.size(), max_line_tiles(320, 180));
    }
    // The most a surface can need: every other square of every row.
    std::vector<LineVertex> checker;
    // A small triangle in every other square: 5 per row over 6 rows makes 30 separate runs, the
    // bound itself.
    for (float y = 0; y < 180; y += 32)
        for (float x = 0; x < 320; x += 64) checker.insert(checker.end(), {v(x + 1, y + 1), v(x + 9, y + 1), v(x + 1, y + 9)});
    lines_tiles(checker, 320, 180, tiles);
    EXPECT_EQ(tiles.rects.size(), max_line_tiles(320, 180));
}

TEST(BloomLevels, Sizes) {
    struct Case {
        std::uint32_t w, h;
        std::array<std::array<std::uint32_t, 2>, 5> want;
    };
    // Each level halves the one before, rounding up, starting from the surface: 1001 gives 501,
    // 251, 126, 63, 32 and 1080 gives 540, 270, 135, 68, 34; no size drops below 1.
    const std::vector<Case> cases = {
        {1920, 1080, {{{960, 540}, {480, 270}, {240, 135}, {120, 68}, {60, 34}}}},
        {1001, 601, {{{501, 301}, {251, 151}, {126, 76}, {63, 38}, {32, 19}}}},
        {1, 1, {{{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}}}},
    };
    for (const auto& c : cases) EXPECT_EQ(bloom_level_sizes(c.w, c.h), c.want) << c.w;

    Fixture fx;
    fx.frame(VisualMode::WavyForm3, 1001, 601, 0.1);
    const auto& t = *fx.renderer->targets();
    // The bright texture takes the size of level 0.
    EXPECT_EQ(t.bright_texture.width(), 501u);
    EXPECT_EQ(t.bright_texture.height(), 301u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(t.bloom_h[i].width(), cases[1].want[i][0]);
        EXPECT_EQ(t.bloom_v[i].height(), cases[1].want[i][1]);
    }
    // A 1x1 surface builds without error, every level at 1x1.
    fx.frame(VisualMode::WavyForm3, 1, 1, 0.2);
    EXPECT_TRUE(fx.rec.errors().empty());
    EXPECT_EQ(fx.renderer->targets()->bloom_v[4].width(), 1u);
}


// Alchemy and Hurricane draw their geometry into the core pass, run the trail pass and copy it
// into the scene; the storm adds its clouds after the copy. The trail restarts (two clears) on
// the first frame, after a mode switch and after a resize.
TEST(FramePasses, AlchemyAndHurricaneFrames) {
    struct Step {
        const char* what;
        VisualMode mode;
        std::uint32_t w, h;
        bool clears;
    };
    const std::vector<Step> steps = {
        {"first frame", VisualMode::Alchemy, 320, 180, true},
        {"steady", VisualMode::Alchemy, 320, 180, false},
        {"switch to the storm", VisualMode::Hurricane, 320, 180, true},
        {"steady storm", VisualMode::Hurricane, 320, 180, false},
        {"steady storm again", VisualMode::Hurricane, 320, 180, false},
        {"resize", VisualMode::Hurricane, 400, 240, true},
        {"steady after resize", VisualMode::Hurricane, 400, 240, false},
        {"switch back", VisualMode::Alchemy, 400, 240, true},
        {"resize during alchemy", VisualMode::Alchemy, 300, 200, true},
    };
    for (bool msaa : {true, false}) {
        SCOPED_TRACE(msaa ? "msaa" : "single sample");
        gpu::recording::Options o;
        o.rgba16float_msaa4 = msaa;
        Fixture fx(o);
        auto& r = *fx.renderer;
        double t = 2.0;
        // Tracks the ping_pong each step should leave, starting from the renderer's value.
        std::uint32_t pp = r.ping_pong();
        for (const auto& st : steps) {
            SCOPED_TRACE(st.what);
            const auto cmds = fx.frame(st.mode, st.w, st.h, t += 1.0 / 60);
            ASSERT_TRUE(fx.rec.errors().empty()) << fx.rec.errors().front();
            const bool storm = st.mode == VisualMode::Hurricane;
            std::vector<std::string> want = {"zintu core pass"};
            if (st.clears) want.insert(want.end(), {"zintu alchemy clear", "zintu alchemy clear"});
            want.push_back("zintu alchemy feedback");
            // The storm's clouds go into the scene over a copy of the trail, which stays as it is.
            if (storm) want.insert(want.end(), {"copy", "zintu ambience add"});
            EXPECT_EQ(names(cmds), concat(want, bloom_tail()));
            // A trail frame consumes any pending clear.
            EXPECT_FALSE(r.scene.needs_clear);

            // The geometry is drawn and uploaded whole.
            const auto& core = pass_at(cmds, 0);
            const std::uint32_t n = r.scene.vertex_count;
            EXPECT_GT(n, 0u);
            ASSERT_EQ(core.draws.size(), 1u);
            EXPECT_EQ(core.draws[0].vertex_count, n);
            EXPECT_EQ(core.draws[0].pipeline, fx.rec.pipelines("zintu core pipeline").at(0));
            EXPECT_EQ(fx.writes_to("zintu vertices"), 1u);
            const auto bytes = fx.rec.buffer_contents(fx.buffer("zintu vertices"));
            // The uploaded bytes equal the built vertices, n of them.
            EXPECT_EQ(std::memcmp(bytes.data(), r.scene.vertices.data(), n * sizeof(LineVertex)), 0);

            // The trail reads the older texture with the fresh scene and writes the other one,
            // which the bloom and the composite then read (the storm: a copy of it in the scene).
            const auto& tg = *r.targets();
            // On a clearing frame the trail starts from texture 0; otherwise from where the last
            // frame wrote.
            const std::uint32_t cur = st.clears ? 0u : pp;
            const std::uint32_t next = 1 - cur;
            // The trail pass is at index 3 after two clears, otherwise at 1.
            const std::size_t fb = st.clears ? 3 : 1;
            const auto& feedback = pass_at(cmds, fb);
            EXPECT_EQ(feedback.descriptor.color_attachments[0].view, tg.feedback_views[next]);
            EXPECT_EQ(feedback.draws.at(0).bind_groups[0], tg.alchemy_binds[cur]);
            EXPECT_EQ(feedback.draws.at(0).pipeline.label(), "zintu alchemy pipeline");
            EXPECT_EQ(feedback.draws.at(0).pipeline.descriptor().fragment->constants,
                      feedback_constants(feedback_variant_key(r.scene.feedback_params)));
            if (storm) {
                const auto& copy = std::get<gpu::CopyTextureCommand>(cmds.at(fb + 1));
                // The written feedback texture is copied into the scene over the whole surface
                // size.
                EXPECT_EQ(copy.source.texture, tg.feedback_textures[next]);
                EXPECT_EQ(copy.destination.texture, tg.scene_texture);
                EXPECT_EQ(copy.size, (gpu::Extent3d{st.w, st.h, 1}));
            }
            // The storm's readers take the scene (index 0), which holds the copy plus the clouds;
            // Alchemy's take the written feedback texture at 1 + next.
            expect_result_read(fx, cmds, storm ? 0 : 1 + next);
            EXPECT_EQ(r.ping_pong(), next);
            pp = next;
            if (st.clears) {
                EXPECT_EQ(pass_at(cmds, 1).descriptor.color_attachments[0].view, tg.feedback_views[0]);
                EXPECT_EQ(pass_at(cmds, 2).descriptor.color_attachments[0].view, tg.feedback_views[1]);
            }
            if (storm) {
                const auto& add = pass_at(cmds, fb + 2);
                EXPECT_EQ(add.descriptor.color_attachments[0].view, tg.scene_view);
                EXPECT_EQ(add.descriptor.color_attachments[0].load_op, LoadOp::Load);
                EXPECT_EQ(add.draws.at(0).pipeline.label(), "zintu ambience add pipeline");
                EXPECT_EQ(add.draws.at(0).pipeline.descriptor().fragment->constants,
                          ambience_constants(ambience_variant_key(r.scene.ambience_params)));
                EXPECT_EQ(fx.writes_to("zintu ambience"), 1u);
            } else {
                EXPECT_EQ(fx.writes_to("zintu ambience"), 0u);
            }
            EXPECT_EQ(fx.writes_to("zintu alchemy"), 1u);
        }
    }
}

// The trail block goes up as the scene builder stored it, resolution replaced, every field at
// its offset.
TEST(FramePasses, TrailBlockBytesOfAlchemyAndHurricane) {
    const auto check_block = [](Fixture& fx, std::uint32_t w, std::uint32_t h) {
        const FeedbackParams& p = fx.renderer->scene.feedback_params;
        // Every field at its offset, with 92, 108 and 124 expected to be 0; of the mid and high
        // colours only the first channel is checked.
        const std::vector<std::pair<std::size_t, float>> fields = {
            {0, static_cast<float>(w)}, {4, static_cast<float>(h)}, {8, p.time},      {12, p.zoom},
            {16, p.rotation},           {20, p.swirl},              {24, p.warp_amp}, {28, p.warp_freq},
            {32, p.kaleido},            {36, p.blur},               {40, p.fade},     {44, p.hue_shift},
            {48, p.inject},             {52, p.radial_blur},        {56, p.smear[0]}, {60, p.smear[1]},
            {64, p.base[0]},            {68, p.base[1]},            {72, p.base[2]},  {76, p.erase},
            {80, p.stretch[0]},         {84, p.stretch[1]},         {88, p.palette},  {92, 0.0f},
            {96, p.mid[0]},             {108, 0.0f},                {112, p.high[0]}, {124, 0.0f},
        };
        for (auto [offset, want] : fields) EXPECT_EQ(fx.read_at<float>("zintu alchemy", offset), want) << offset;
    };

    // Hurricane: bands 0.5 everywhere, so bass = mid = 0.5; the first frame's factor is 6.
    {
        Fixture fx;
        VisualCfg cfg = VisualCfg::mode_defaults(VisualMode::Hurricane);
        cfg.hurricane_swirl = 2.0f;
        cfg.fx_trail = 0.9f;
        fx.frame(VisualMode::Hurricane, 640, 480, 3.0, &cfg);
        check_block(fx, 640, 480);
        // The storm's block carries time 0.
        EXPECT_EQ(fx.read_at<float>("zintu alchemy", 8), 0.0f);
        // With bass 0.5 and f 6, zoom is (0.996 - 0.0015) to the sixth power.
        EXPECT_NEAR(fx.read_at<float>("zintu alchemy", 12), std::pow(0.996f - 0.003f * 0.5f, 6.0f), 1e-6f);
        EXPECT_NEAR(fx.read_at<float>("zintu alchemy", 16), (0.004f + 0.006f * 0.5f) * 6.0f, 1e-6f);
        EXPECT_NEAR(fx.read_at<float>("zintu alchemy", 20), 0.015f * 2.0f * 6.0f, 1e-6f);
        EXPECT_EQ(fx.read_at<float>("zintu alchemy", 36), 0.8f);
        // Fade is (0.95 * fx_trail) to the sixth: (0.855)^6.
        EXPECT_NEAR(fx.read_at<float>("zintu alchemy", 40), std::pow(0.95f * 0.9f, 6.0f), 1e-6f);
        EXPECT_EQ(fx.read_at<float>("zintu alchemy", 48), 0.6f);
    }
    // Alchemy in the kaleidoscope style: six folds, blur 0.8, inject 0.55.
    {
        Fixture fx;
        // The style is set on the scene before the frame so the build uses it.
        fx.renderer->scene.alchemy.from_style = 2;
        const VisualCfg cfg = VisualCfg::mode_defaults(VisualMode::Alchemy);
        fx.frame(VisualMode::Alchemy, 320, 180, 1.0, &cfg);
        check_block(fx, 320, 180);
        EXPECT_EQ(fx.read_at<float>("zintu alchemy", 32), 6.0f);
        EXPECT_EQ(fx.read_at<float>("zintu alchemy", 36), 0.8f);
        EXPECT_EQ(fx.read_at<float>("zintu alchemy", 48), 0.55f);
        EXPECT_NEAR(fx.read_at<float>("zintu alchemy", 8), 1.0f * cfg.alchemy_speed, 1e-6f);  // time
        // Fade is alchemy_trail to the sixth, the first frame's factor.
        EXPECT_NEAR(fx.read_at<float>("zintu alchemy", 40), std::pow(cfg.alchemy_trail, 6.0f), 1e-6f);
    }
}

}  // namespace
}  // namespace zintu::render
