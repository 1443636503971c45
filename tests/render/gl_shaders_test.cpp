// The scene shaders on a real GL context (Mesa): tiny known inputs, read back as floats.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/analysis.hpp"
#include "audio/synthetic.hpp"
#include "gpu/gl/gl_backend.hpp"
#include "gpu/gl_context.hpp"
#include "render/scene_math.hpp"
#include "render/shaders.hpp"
#include "render/uniforms.hpp"
#include "render/wave_renderer.hpp"

namespace zintu::render {
namespace {

using gpu::BindGroupLayoutEntry;
using gpu::ShaderStage;
using gpu::TextureUsage;

constexpr auto kInput = TextureUsage::CopyDst | TextureUsage::TextureBinding | TextureUsage::RenderAttachment |
                        TextureUsage::CopySrc;
constexpr auto F = ShaderStage::Fragment;

struct Image {
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    std::vector<float> rgba;
    const float* at(std::uint32_t x, std::uint32_t y) const { return &rgba[4 * (y * w + x)]; }
    float luma(std::uint32_t x, std::uint32_t y) const {
        const float* p = at(x, y);
        return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
    }
};

Image uniform_image(std::uint32_t w, std::uint32_t h, std::array<float, 4> c) {
    Image im{w, h, {}};
    for (std::uint32_t i = 0; i < w * h; ++i) im.rgba.insert(im.rgba.end(), c.begin(), c.end());
    return im;
}

class GlShaders : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string why;
        context_ = testing::GlTestContext::create(320, 180, &why).release();
        if (!context_) skip_reason_ = "no GL 4.3 context: " + why;
    }
    static void TearDownTestSuite() {
        delete context_;
        context_ = nullptr;
    }

    void SetUp() override {
        if (!context_) GTEST_SKIP() << skip_reason_;
        auto made = gpu::gl::create_from_current_context();
        ASSERT_TRUE(made) << made.error().full();
        gpu_ = *made;
        gpu_.device.set_error_handler([this](std::string_view m) { errors_.emplace_back(m); });
        gpu::SamplerDescriptor sd;
        sd.label = "zintu sampler";
        sd.mag_filter = gpu::FilterMode::Linear;
        sd.min_filter = gpu::FilterMode::Linear;
        sampler_ = gpu_.device.create_sampler(sd);
    }

    void TearDown() override {
        if (context_) {
            EXPECT_TRUE(errors_.empty()) << errors_.front();
        }
    }

    gpu::Texture input(const Image& im) {
        auto t = gpu_.device.create_texture(
            {"zintu test input", {im.w, im.h, 1}, 1, 1, gpu::TextureFormat::Rgba16Float, kInput});
        const auto bytes = gpu::pack_rgba16f(im.rgba);
        gpu_.queue.write_texture({t, 0, {}}, bytes, {}, {im.w, im.h, 1});
        return t;
    }

    template <class T>
    gpu::Buffer buffer(const T& value, gpu::BufferUsage usage = gpu::BufferUsage::Uniform) {
        auto b = gpu_.device.create_buffer({"zintu test block", sizeof(T), usage | gpu::BufferUsage::CopyDst});
        gpu_.queue.write_buffer(b, 0, block_bytes(value));
        return b;
    }

    // Draws the full-screen triangle of one module into a fresh w × h target and reads it
    // back top row first as the picture appears (the window composite is drawn unflipped).
    Image run(ShaderId id, std::vector<BindGroupLayoutEntry> layout_entries, std::vector<gpu::BindGroupEntry> entries,
              std::uint32_t w, std::uint32_t h, gpu::TextureFormat format = gpu::TextureFormat::Rgba16Float) {
        auto& d = gpu_.device;
        auto module = d.create_shader_module({std::string(shader_label(id)), std::string(shader_source(id))});
        auto layout = d.create_bind_group_layout({"zintu test layout", std::move(layout_entries)});
        auto pl = d.create_pipeline_layout({"zintu test pipeline layout", {layout}});
        gpu::RenderPipelineDescriptor pd;
        pd.label = "zintu test pipeline";
        pd.layout = pl;
        pd.vertex = {module, std::string(shader_vertex_entry(id)), {}};
        pd.fragment = gpu::FragmentState{module, std::string(shader_fragment_entry(id)),
                                         {gpu::ColorTargetState{format, gpu::BlendState::replace(), gpu::ColorWrites::All}}};
        auto pipeline = d.create_render_pipeline(pd);
        auto bind = d.create_bind_group({"zintu test bind", layout, std::move(entries)});
        auto target = d.create_texture({"zintu test target", {w, h, 1}, 1, 1, format,
                                        TextureUsage::RenderAttachment | TextureUsage::CopySrc |
                                            TextureUsage::TextureBinding});
        auto enc = d.create_command_encoder();
        {
            gpu::RenderPassDescriptor rp;
            rp.label = "zintu test pass";
            rp.color_attachments.push_back({target.create_view(), {}, gpu::LoadOp::Clear, {}, gpu::StoreOp::Store});
            auto pass = enc.begin_render_pass(rp);
            pass.set_pipeline(pipeline);
            pass.set_bind_group(0, bind);
            pass.draw(3);
        }
        gpu_.queue.submit(enc.finish());
        return read(target, id == ShaderId::Final);
    }

    Image read(const gpu::Texture& t, bool flip) {
        auto r = gpu::gl::read_texture_rgba(t);
        EXPECT_TRUE(r) << r.error().full();
        Image im{t.width(), t.height(), r ? *r : std::vector<float>(4 * t.width() * t.height())};
        if (flip) {
            Image f = im;
            for (std::uint32_t y = 0; y < im.h; ++y) {
                std::memcpy(&f.rgba[4 * y * im.w], &im.rgba[4 * (im.h - 1 - y) * im.w], 4 * im.w * sizeof(float));
            }
            return f;
        }
        return im;
    }

    Image final_pass(const Image& scene, const FinalParams& p,
                     gpu::TextureFormat format = gpu::TextureFormat::Rgba16Float) {
        auto tex = input(scene);
        return run(ShaderId::Final,
                   {BindGroupLayoutEntry::texture(0, F), BindGroupLayoutEntry::sampler(1, F),
                    BindGroupLayoutEntry::uniform_buffer(2, F)},
                   {{0, tex.create_view()}, {1, sampler_}, {2, gpu::BufferBinding{buffer(p)}}}, scene.w, scene.h,
                   format);
    }

    static FinalParams plain_final() {
        FinalParams p = initial_final_values();
        p.grid_enabled = 0.0f;
        return p;
    }

    static inline testing::GlTestContext* context_ = nullptr;
    static inline std::string skip_reason_;
    gpu::GpuContext gpu_;
    gpu::Sampler sampler_;
    std::vector<std::string> errors_;
};

TEST_F(GlShaders, HighpassKnee) {
    Image im{4, 1, {}};
    for (float g : {0.19f, 0.205f, 0.212f, 0.8f}) im.rgba.insert(im.rgba.end(), {g, g, g, 0.3f});
    const auto out = run(ShaderId::Highpass,
                         {BindGroupLayoutEntry::texture(0, F), BindGroupLayoutEntry::sampler(1, F),
                          BindGroupLayoutEntry::uniform_buffer(2, F)},
                         {{0, input(im).create_view()},
                          {1, sampler_},
                          {2, gpu::BufferBinding{buffer(HighPassParams{0.2f, 0.01f, {0, 0}})}}},
                         4, 1);
    EXPECT_EQ(out.at(0, 0)[0], 0.0f);                    // below the threshold: nothing
    EXPECT_GT(out.at(1, 0)[0], 0.05f);                   // inside the knee: part of it
    EXPECT_LT(out.at(1, 0)[0], 0.16f);
    EXPECT_NEAR(out.at(2, 0)[0], 0.212f, 1e-3f);         // above the knee: all of it
    EXPECT_NEAR(out.at(3, 0)[2], 0.8f, 1e-3f);
    EXPECT_EQ(out.at(3, 0)[3], 1.0f);
}

TEST_F(GlShaders, BlurOfAUniformImageIsTheImage) {
    const Image im = uniform_image(16, 8, {0.3f, 0.6f, 0.9f, 0.5f});
    const auto src = input(im);
    const auto weights = blur_weights();
    auto coeffs = gpu_.device.create_buffer(
        {"zintu bloom coefficients", sizeof(weights), gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst});
    gpu_.queue.write_buffer(coeffs, 0, std::span<const float>(weights));
    for (std::uint32_t level = 0; level < 5; ++level) {
        for (bool vertical : {false, true}) {
            BlurParams p{};
            p.inv_size[0] = 1.0f / 16.0f;
            p.inv_size[1] = 1.0f / 8.0f;
            p.direction[0] = vertical ? 0.0f : 1.0f;
            p.direction[1] = vertical ? 1.0f : 0.0f;
            p.kernel_radius = kBlurRadii[level];
            p.mip = level;
            const auto out = run(ShaderId::Blur,
                                 {BindGroupLayoutEntry::texture(0, F), BindGroupLayoutEntry::sampler(1, F),
                                  BindGroupLayoutEntry::uniform_buffer(2, F),
                                  BindGroupLayoutEntry::storage_buffer(3, F, true)},
                                 {{0, src.create_view()},
                                  {1, sampler_},
                                  {2, gpu::BufferBinding{buffer(p)}},
                                  {3, gpu::BufferBinding{coeffs}}},
                                 16, 8);
            for (std::uint32_t y = 0; y < 8; ++y) {
                for (std::uint32_t x = 0; x < 16; ++x) {
                    const float* px = out.at(x, y);
                    ASSERT_NEAR(px[0], 0.3f, 2e-3f) << level << " " << x << "," << y;
                    ASSERT_NEAR(px[1], 0.6f, 2e-3f);
                    ASSERT_NEAR(px[2], 0.9f, 2e-3f);
                    ASSERT_EQ(px[3], 1.0f);
                }
            }
        }
    }
}

TEST_F(GlShaders, BloomCompositeWeights) {
    std::vector<gpu::Texture> levels;
    for (int i = 1; i <= 5; ++i) {
        const float v = static_cast<float>(i);
        levels.push_back(input(uniform_image(2, 2, {v, v, v, 1.0f})));
    }
    struct Case {
        float strength, radius, rgb, alpha;
    };
    // Radius 0: 1, .8, .6, .4, .2; radius 1 reverses them; radius 0.5 weighs all 0.6.
    const std::vector<Case> cases = {
        {1.0f, 0.0f, 7.0f, 3.0f}, {1.0f, 1.0f, 11.0f, 3.0f}, {2.0f, 0.5f, 18.0f, 6.0f}, {0.0f, 0.3f, 0.0f, 0.0f}};
    for (const auto& c : cases) {
        const auto out = run(ShaderId::BloomComposite,
                             {BindGroupLayoutEntry::texture(0, F), BindGroupLayoutEntry::texture(1, F),
                              BindGroupLayoutEntry::texture(2, F), BindGroupLayoutEntry::texture(3, F),
                              BindGroupLayoutEntry::texture(4, F), BindGroupLayoutEntry::sampler(5, F),
                              BindGroupLayoutEntry::uniform_buffer(6, F)},
                             {{0, levels[0].create_view()},
                              {1, levels[1].create_view()},
                              {2, levels[2].create_view()},
                              {3, levels[3].create_view()},
                              {4, levels[4].create_view()},
                              {5, sampler_},
                              {6, gpu::BufferBinding{buffer(BloomParams{c.strength, c.radius, {0, 0}})}}},
                             2, 2);
        EXPECT_NEAR(out.at(1, 1)[0], c.rgb, 1e-2f) << c.radius;
        EXPECT_NEAR(out.at(1, 1)[3], c.alpha, 1e-2f) << c.radius;
    }
}

TEST_F(GlShaders, FinalOrientationMirrorAndFraming) {
    // Top row red, left column green: the window shows the scene top-row-first.
    Image scene = uniform_image(4, 4, {0, 0, 0, 1});
    for (std::uint32_t x = 0; x < 4; ++x) scene.rgba[4 * x] = 1.0f;
    for (std::uint32_t y = 1; y < 4; ++y) scene.rgba[4 * (y * 4) + 1] = 1.0f;
    auto out = final_pass(scene, plain_final());
    EXPECT_EQ(out.at(3, 0)[0], 1.0f);
    EXPECT_EQ(out.at(3, 3)[0], 0.0f);
    EXPECT_EQ(out.at(0, 3)[1], 1.0f);
    EXPECT_EQ(out.at(3, 3)[1], 0.0f);

    // Mirror: bit 0 mirrors the left half onto the right, bit 1 the top onto the bottom.
    FinalParams p = plain_final();
    for (float m : {1.0f, 0.6f, 3.0f}) {
        p.mirror = m;
        out = final_pass(scene, p);
        EXPECT_EQ(out.at(3, 2)[1], 1.0f) << m;  // the green left column shows on the right
    }
    p.mirror = 0.4f;
    out = final_pass(scene, p);
    EXPECT_EQ(out.at(3, 2)[1], 0.0f);
    p.mirror = 2.0f;
    out = final_pass(scene, p);
    EXPECT_EQ(out.at(2, 3)[0], 1.0f);  // the red top row shows at the bottom

    // Framing: half size, blue background outside.
    const Image white = uniform_image(8, 8, {1, 1, 1, 1});
    p = plain_final();
    p.scale = 0.5f;
    p.background[2] = 1.0f;
    out = final_pass(white, p);
    EXPECT_EQ(out.at(0, 0)[0], 0.0f);
    EXPECT_EQ(out.at(0, 0)[2], 1.0f);
    EXPECT_EQ(out.at(3, 3)[0], 1.0f);
    // A positive offset moves the scene right and up.
    p.scale = 1.0f;
    p.offset[0] = 0.25f;
    p.offset[1] = 0.25f;
    out = final_pass(white, p);
    EXPECT_EQ(out.at(0, 4)[0], 0.0f);  // left edge now outside
    EXPECT_EQ(out.at(7, 4)[0], 1.0f);
    EXPECT_EQ(out.at(4, 7)[0], 0.0f);  // bottom edge now outside
    EXPECT_EQ(out.at(4, 0)[0], 1.0f);
    // Scale 0 counts as 0.05: only the centre shows the scene.
    p = plain_final();
    p.scale = 0.0f;
    out = final_pass(white, p);
    EXPECT_EQ(out.at(0, 0)[0], 0.0f);
}

TEST_F(GlShaders, FinalGridRowsShowTheMiddleBand) {
    Image scene{1, 8, {}};
    for (int y = 0; y < 8; ++y) {
        const float v = 0.1f * static_cast<float>(y + 1);
        scene.rgba.insert(scene.rgba.end(), {v, v, v, 1.0f});
    }
    FinalParams p = plain_final();
    p.grid_enabled = 1.0f;
    p.grid_rows = 2.0f;
    p.grid_overlap = 0.0f;
    p.grid_opacity = 1.0f;
    auto out = final_pass(scene, p);
    for (std::uint32_t r = 0; r < 4; ++r) {
        const float want = 0.1f * static_cast<float>(r + 2 + 1);  // row r of a tile shows scene row r + 2
        EXPECT_NEAR(out.at(0, r)[0], want, 2e-3f) << r;
        EXPECT_NEAR(out.at(0, r + 4)[0], want, 2e-3f) << r;
    }
    // Rows 0 or below act as one row: the plain image.
    p.grid_rows = -3.0f;
    out = final_pass(scene, p);
    for (std::uint32_t r = 0; r < 8; ++r) EXPECT_NEAR(out.at(0, r)[0], scene.at(0, r)[0], 2e-3f);
    // Opacity 0 leaves the plain image.
    p.grid_rows = 2.0f;
    p.grid_opacity = 0.0f;
    out = final_pass(scene, p);
    EXPECT_NEAR(out.at(0, 0)[0], 0.1f, 2e-3f);
}

TEST_F(GlShaders, FinalGradeVignetteBackgroundAndAlpha) {
    const Image white = uniform_image(8, 8, {1, 1, 1, 1});
    FinalParams p = plain_final();
    p.vignette = 1.0f;
    auto out = final_pass(white, p);
    EXPECT_EQ(out.at(3, 3)[0], 1.0f);
    EXPECT_LT(out.at(0, 0)[0], 0.6f);

    const Image grey = uniform_image(2, 2, {0.4f, 0.2f, 0.1f, 1});
    p = plain_final();
    p.exposure = 2.0f;
    p.hue_shift = 1.0f;  // a full turn
    out = final_pass(grey, p);
    EXPECT_NEAR(out.at(0, 0)[0], 0.8f, 3e-3f);
    EXPECT_NEAR(out.at(0, 0)[1], 0.4f, 3e-3f);
    p.hue_shift = 0.0f;
    p.exposure = 1.0f;
    p.saturation = 0.0f;
    out = final_pass(grey, p);
    EXPECT_NEAR(out.at(0, 0)[0], out.at(0, 0)[2], 1e-3f);

    // The background fills where the scene has no light.
    const Image black = uniform_image(2, 2, {0, 0, 0, 1});
    p = plain_final();
    p.background[0] = 0.5f;
    p.background[1] = 0.25f;
    out = final_pass(black, p);
    EXPECT_NEAR(out.at(1, 1)[0], 0.5f, 1e-3f);
    EXPECT_NEAR(out.at(1, 1)[1], 0.25f, 1e-3f);
    out = final_pass(white, p);
    EXPECT_EQ(out.at(1, 1)[1], 1.0f);

    // Without the black background dark parts turn transparent.
    p = plain_final();
    p.black_bg = 0.0f;
    out = final_pass(black, p);
    EXPECT_EQ(out.at(0, 0)[3], 0.0f);
    out = final_pass(uniform_image(2, 2, {0.8f, 0, 0, 1}), p);
    EXPECT_NEAR(out.at(0, 0)[3], 1.0f, 1e-3f);
    p.black_bg = 1.0f;
    out = final_pass(black, p);
    EXPECT_EQ(out.at(0, 0)[3], 1.0f);
}

TEST_F(GlShaders, CompositeThroughSrgbShowsTheChosenBackground) {
    // A background of #808080 is linearised by the builder and encoded again on write.
    const Image black = uniform_image(2, 2, {0, 0, 0, 1});
    FinalParams p = plain_final();
    const float lin = srgb_to_linear(128.0f / 255.0f);
    p.background[0] = p.background[1] = p.background[2] = lin;
    const auto out = final_pass(black, p, gpu::TextureFormat::Rgba8UnormSrgb);
    // The read-back gives the stored bytes: 128 again.
    EXPECT_NEAR(out.at(0, 0)[0] * 255.0f, 128.0f, 0.5f);
    EXPECT_NEAR(out.at(0, 0)[2] * 255.0f, 128.0f, 0.5f);
}

TEST_F(GlShaders, FeedbackKeepsTheTrailAndErases) {
    const auto prev = input(uniform_image(4, 4, {0.5f, 0.2f, 0.0f, 0.5f}));
    Image scene_im = uniform_image(4, 4, {1.2f, 0.1f, 0.0f, 1.0f});
    scene_im.rgba[0] = -1.0f;  // eraser at the top-left pixel
    const auto scene = input(scene_im);
    auto run_fb = [&](const FeedbackParams& p) {
        return run(ShaderId::Feedback,
                   {BindGroupLayoutEntry::texture(0, F), BindGroupLayoutEntry::texture(1, F),
                    BindGroupLayoutEntry::sampler(2, F), BindGroupLayoutEntry::uniform_buffer(3, F)},
                   {{0, prev.create_view()}, {1, scene.create_view()}, {2, sampler_}, {3, gpu::BufferBinding{buffer(p)}}},
                   4, 4);
    };
    FeedbackParams p{};
    p.resolution[0] = 4.0f;
    p.resolution[1] = 4.0f;
    p.zoom = 1.0f;
    p.fade = 1.0f;
    p.inject = 1.0f;
    auto out = run_fb(p);
    EXPECT_NEAR(out.at(2, 2)[0], 1.5f, 2e-3f);  // 0.5 + 1.2, capped
    EXPECT_NEAR(out.at(2, 2)[1], 0.3f, 2e-3f);
    EXPECT_EQ(out.at(2, 2)[3], 1.0f);
    EXPECT_NEAR(out.at(0, 0)[0], 0.5f, 2e-3f);  // negative scene adds no light

    // Palette mode: the eraser drops the level to 0 (base colour); elsewhere the level rises.
    p.palette = 1.0f;
    p.erase = 1.0f;
    p.inject = 0.0f;
    p.base[2] = 1.0f;
    p.mid[1] = 1.0f;
    p.high[0] = 1.0f;
    out = run_fb(p);
    EXPECT_NEAR(out.at(0, 0)[2], 1.0f, 2e-3f);
    EXPECT_NEAR(out.at(0, 0)[3], 0.0f, 2e-3f);
    EXPECT_NEAR(out.at(2, 2)[1], 1.0f, 2e-3f);  // level 0.5 shows exactly mid
    EXPECT_NEAR(out.at(2, 2)[3], 0.5f, 2e-3f);
}

TEST_F(GlShaders, StormHasACalmEyeAndAWall) {
    AmbienceParams p{};
    p.resolution[0] = 64.0f;
    p.resolution[1] = 64.0f;
    p.time = 3.0f;
    p.mode = 1.0f;
    p.level = 1.0f;
    p.mid = 1.0f;
    p.beat = 1.0f;
    auto run_storm = [&](float eye) {
        p.scale = eye;
        return run(ShaderId::Ambience, {BindGroupLayoutEntry::uniform_buffer(0, F)},
                   {{0, gpu::BufferBinding{buffer(p)}}}, 64, 64);
    };
    const auto out = run_storm(0.2f);
    // The centre of the eye is empty; the wall at 1.25 × eye (16 px out) is lit.
    EXPECT_LT(out.luma(32, 32), 1e-3f);
    float wall = 0.0f;
    for (std::uint32_t x = 44; x < 52; ++x) wall = std::max(wall, out.luma(x, 32));
    EXPECT_GT(wall, 0.02f);
    for (float v : out.rgba) ASSERT_TRUE(std::isfinite(v));
    // An eye below 0.02 behaves as 0.02.
    const auto tiny = run_storm(0.001f);
    const auto floor = run_storm(0.02f);
    for (std::size_t i = 0; i < tiny.rgba.size(); ++i) ASSERT_EQ(tiny.rgba[i], floor.rgba[i]);
}

// Whole frames at 320 × 180 with the synthetic signal.
class GlFrames : public GlShaders {
protected:
    AudioFeatures synthetic_features(int frames) {
        AudioAnalyzer analyzer;
        double t = 0.0;
        std::uint32_t rng = kSynthSeed;
        AudioFeatures f = AudioFeatures::initial();
        std::vector<float> samples(800);
        const VisualCfg cfg;
        for (int i = 0; i < frames; ++i) {
            generate_synthetic(t, rng, samples);
            analyzer.push_samples(samples);
            f = analyzer.analyze(1.0f / 60.0f, cfg);
        }
        return f;
    }

    // Builds, prepares and composites one frame into a window-like target.
    Image frame(WaveRenderer& r, const AudioFeatures& f, const VisualCfg& cfg, double t) {
        r.build_scene_frame(f, cfg, 320.0f, 180.0f, t, 1.0f, 1.0f);
        auto enc = gpu_.device.create_command_encoder();
        r.prepare(gpu_.device, gpu_.queue, 320, 180, enc);
        auto target = gpu_.device.create_texture({"zintu test window", {320, 180, 1}, 1, 1,
                                                  gpu::TextureFormat::Rgba8Unorm,
                                                  TextureUsage::RenderAttachment | TextureUsage::CopySrc});
        {
            gpu::RenderPassDescriptor rp;
            rp.label = "zintu test window pass";
            rp.color_attachments.push_back(
                {target.create_view(), {}, gpu::LoadOp::Clear, gpu::Color{0, 0, 0, 1}, gpu::StoreOp::Store});
            auto pass = enc.begin_render_pass(rp);
            r.paint(pass);
        }
        gpu_.queue.submit(enc.finish());
        return read(target, true);
    }

    static float band_mean(const Image& im, std::uint32_t y0, std::uint32_t y1) {
        double sum = 0.0;
        for (std::uint32_t y = y0; y < y1; ++y)
            for (std::uint32_t x = 0; x < im.w; ++x) sum += im.luma(x, y);
        return static_cast<float>(sum / ((y1 - y0) * im.w));
    }
};

TEST_F(GlFrames, WavyForm3IsLitAlongTheMiddle) {
    WaveRenderer r(gpu_.device, gpu_.adapter, gpu::TextureFormat::Rgba8Unorm);
    const auto f = synthetic_features(45);
    ASSERT_FALSE(f.silent);
    Image im;
    for (int i = 0; i < 3; ++i) im = frame(r, f, VisualCfg::mode_defaults(VisualMode::WavyForm3), 1.0 + i / 60.0);
    EXPECT_EQ(r.scene.vertex_count, 2u * 6138u);
    float peak = 0.0f;
    for (std::uint32_t y = 60; y < 120; ++y)
        for (std::uint32_t x = 0; x < 320; ++x) peak = std::max(peak, im.luma(x, y));
    EXPECT_GT(peak, 0.5f);
    const float middle = band_mean(im, 75, 105);
    EXPECT_GT(middle, 2.0f * band_mean(im, 0, 18));
    EXPECT_GT(middle, 2.0f * band_mean(im, 162, 180));
}

TEST_F(GlFrames, AmbienceCloudsFillTheWindow) {
    WaveRenderer r(gpu_.device, gpu_.adapter, gpu::TextureFormat::Rgba8Unorm);
    const auto f = synthetic_features(45);
    Image im;
    for (int i = 0; i < 3; ++i) im = frame(r, f, VisualCfg::mode_defaults(VisualMode::Ambience), 2.0 + i / 60.0);
    const float mean = band_mean(im, 0, 180);
    double var = 0.0;
    for (std::uint32_t y = 0; y < 180; ++y)
        for (std::uint32_t x = 0; x < 320; ++x) var += std::pow(im.luma(x, y) - mean, 2.0);
    EXPECT_GT(mean, 0.02f);
    EXPECT_GT(std::sqrt(var / (320.0 * 180.0)), 0.01);  // clouds, not a flat fill
    // The vignette darkens the corners against the centre.
    EXPECT_GT(band_mean(im, 80, 100), band_mean(im, 0, 4));
}

TEST_F(GlFrames, EveryModeRunsItsPassesWithoutErrors) {
    for (std::uint32_t samples : {4u, 1u}) {
        WaveRenderer r(gpu_.device, gpu_.adapter, gpu::TextureFormat::Rgba8Unorm);
        if (samples == 1 && r.msaa_samples() == 1) break;
        const auto f = synthetic_features(10);
        double t = 3.0;
        for (VisualMode m : kAllVisualModes) {
            const Image im = frame(r, f, VisualCfg::mode_defaults(m), t += 1.0 / 60.0);
            for (float v : im.rgba) ASSERT_TRUE(std::isfinite(v)) << static_cast<int>(m);
        }
    }
}

}  // namespace
}  // namespace zintu::render
