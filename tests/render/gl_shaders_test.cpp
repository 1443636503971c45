// The scene shaders on a real GL context (Mesa): tiny known inputs, read back as floats.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/analysis.hpp"
#include "audio/synthetic.hpp"
#include "gpu/gl/gl_backend.hpp"
#include "gpu/gl_fixture.hpp"
#include "render/scene_math.hpp"
#include "render/shaders.hpp"
#include "render/uniforms.hpp"
#include "render/wave_renderer.hpp"

namespace zintu::render {
namespace {

using gpu::BindGroupLayoutEntry;
using gpu::ShaderStage;
using gpu::TextureUsage;

// Test inputs are written with write_texture, sampled by the shaders, drawn into by draw(..., load
// = true) when the bloom is added into a scene, and copied back by read(), so all four usages are
// needed.
constexpr auto kInput = TextureUsage::CopyDst | TextureUsage::TextureBinding | TextureUsage::RenderAttachment |
                        TextureUsage::CopySrc;
// Nearly every binding in these tests is read only by the fragment stage. The exceptions are the
// line globals, the resolve parameters and the resolve samples, which are built separately.
constexpr auto F = ShaderStage::Fragment;

// A read-back or hand-made picture of float RGBA, stored row-major with row 0 first. rgba must
// hold exactly 4 × w × h floats for at() and luma() to stay in range.
struct Image {
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    std::vector<float> rgba;
    // Row y starts 4 × w floats in. For w = 4, pixel (1, 2) starts at 4 × (2 × 4 + 1) = 36.
    // Callers keep x < w and y < h.
    const float* at(std::uint32_t x, std::uint32_t y) const { return &rgba[4 * (y * w + x)]; }
    // Rec. 709 luminance of the colour channels; alpha is ignored. Pure green 1 gives 0.7152, and
    // white gives 1.
    float luma(std::uint32_t x, std::uint32_t y) const {
        const float* p = at(x, y);
        return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
    }
};

// Every pixel gets the colour c. Four floats are appended per pixel, so the vector ends at 4 × w ×
// h, as Image::at expects.
Image uniform_image(std::uint32_t w, std::uint32_t h, std::array<float, 4> c) {
    Image im{w, h, {}};
    for (std::uint32_t i = 0; i < w * h; ++i) im.rgba.insert(im.rgba.end(), c.begin(), c.end());
    return im;
}

// Each helper below builds its resources afresh per call, so tests share no state through the
// device except sampler_. A run draws one shader module with a full-screen triangle and copies the
// target back as floats.
class GlShaders : public testing::GlFixture<320, 180> {
protected:
    void SetUp() override {
        GlFixture::SetUp();
        // The base fixture may skip, for example when no GL context is available, or fail.
        // Returning here keeps the sampler from being created on a device that does not exist.
        if (IsSkipped() || HasFatalFailure()) return;
        // This sampler is shared by every test. Its linear minification and magnification
        // filtering is what the CPU references reproduce: composite::sample interpolates
        // bilinearly and clamps to the edge texel.
        gpu::SamplerDescriptor sd;
        sd.label = "zintu sampler";
        sd.mag_filter = gpu::FilterMode::Linear;
        sd.min_filter = gpu::FilterMode::Linear;
        sampler_ = gpu_.device.create_sampler(sd);
    }

    // Uploads an Image as a one-mip, single-sample Rgba16Float texture. Values above 1 and below 0
    // survive, such as the eraser's -1 and the 1.2 scene red. Every value is rounded to a half
    // float, about three decimal digits, which is why the comparisons allow a few thousandths.
    gpu::Texture input(const Image& im) {
        auto t = gpu_.device.create_texture(
            {"zintu test input", {im.w, im.h, 1}, 1, 1, gpu::TextureFormat::Rgba16Float, kInput});
        // The floats are packed to 16-bit halves here, so bytes holds 8 bytes per pixel, the row
        // layout write_texture is given with its default data layout.
        const auto bytes = gpu::pack_rgba16f(im.rgba);
        gpu_.queue.write_texture({t, 0, {}}, bytes, {}, {im.w, im.h, 1});
        return t;
    }

    // Makes a buffer exactly sizeof(T) bytes long, filled with the bytes of value. CopyDst is
    // always added because write_buffer needs it, whatever usage the caller asks for.
    template <class T>
    gpu::Buffer buffer(const T& value, gpu::BufferUsage usage = gpu::BufferUsage::Uniform) {
        auto b = gpu_.device.create_buffer({"zintu test block", sizeof(T), usage | gpu::BufferUsage::CopyDst});
        gpu_.queue.write_buffer(b, 0, block_bytes(value));
        return b;
    }

    // Draws the full-screen triangle of one module into `target`, cleared first unless `load`.
    void draw(ShaderId id, std::vector<BindGroupLayoutEntry> layout_entries, std::vector<gpu::BindGroupEntry> entries,
              const gpu::Texture& target, std::vector<gpu::PipelineConstant> constants = {},
              gpu::BlendState blend = gpu::BlendState::replace(), bool load = false) {
        // Builds a fresh module, layout, pipeline and bind group on each call. Nothing is cached
        // between draws, so each test sees the shader source exactly as shader_source returns it.
        auto& d = gpu_.device;
        auto module = d.create_shader_module({std::string(shader_label(id)), std::string(shader_source(id))});
        auto layout = d.create_bind_group_layout({"zintu test layout", std::move(layout_entries)});
        auto pl = d.create_pipeline_layout({"zintu test pipeline layout", {layout}});
        gpu::RenderPipelineDescriptor pd;
        pd.label = "zintu test pipeline";
        pd.layout = pl;
        // The vertex stage takes no vertex buffers; the three vertices drawn below come from the
        // vertex index alone.
        pd.vertex = {module, std::string(shader_vertex_entry(id)), {}};
        // constants override pipeline-overridable values of the fragment entry. An empty list
        // leaves every switch to the shader's per-pixel decision, which is what the variant tests
        // compare against.
        pd.fragment = gpu::FragmentState{module, std::string(shader_fragment_entry(id)),
                                         {gpu::ColorTargetState{target.format(), blend, gpu::ColorWrites::All}},
                                         std::move(constants)};
        auto pipeline = d.create_render_pipeline(pd);
        // EXPECT rather than ASSERT, so a failed pipeline still lets the helper return and the
        // test reports the failure.
        EXPECT_TRUE(pipeline);
        auto bind = d.create_bind_group({"zintu test bind", layout, std::move(entries)});
        auto enc = d.create_command_encoder();
        {
            gpu::RenderPassDescriptor rp;
            rp.label = "zintu test pass";
            // With load set, the pass keeps the target's contents, so an additive blend adds onto
            // them, as the bloom add does further down. Otherwise the pass clears to the default
            // colour {}.
            rp.color_attachments.push_back({target.create_view(), {}, load ? gpu::LoadOp::Load : gpu::LoadOp::Clear, {},
                                            gpu::StoreOp::Store});
            // The pass lives only inside this block, so it is ended before enc.finish() records
            // the command buffer.
            auto pass = enc.begin_render_pass(rp);
            pass.set_pipeline(pipeline);
            pass.set_bind_group(0, bind);
            pass.draw(3);
        }
        gpu_.queue.submit(enc.finish());
    }

    // Draws one module into a fresh w × h target and reads it back top row first as the
    // picture appears (the window composite is drawn unflipped).
    Image run(ShaderId id, std::vector<BindGroupLayoutEntry> layout_entries, std::vector<gpu::BindGroupEntry> entries,
              std::uint32_t w, std::uint32_t h, gpu::TextureFormat format = gpu::TextureFormat::Rgba16Float,
              std::vector<gpu::PipelineConstant> constants = {}) {
        // The target is sized w × h independently of the inputs, so a shader's output resolution
        // is chosen by the caller. TextureBinding lets a rendered target be read by a later pass.
        auto target = gpu_.device.create_texture({"zintu test target", {w, h, 1}, 1, 1, format,
                                                  TextureUsage::RenderAttachment | TextureUsage::CopySrc |
                                                      TextureUsage::TextureBinding});
        draw(id, std::move(layout_entries), std::move(entries), target, std::move(constants));
        // Only the final composite is flipped, because the window shows it unflipped. Every other
        // shader is compared in texture row order. For a 4-row target, read() puts texture row 3
        // into image row 0.
        return read(target, id == ShaderId::Final);
    }

    // When the read fails, the error text is reported and a zero picture of the right size stands
    // in, so the callers' indexing stays within bounds and only their value checks fail.
    Image read(const gpu::Texture& t, bool flip) {
        auto r = gpu::gl::read_texture_rgba(t);
        EXPECT_TRUE(r) << r.error().full();
        Image im{t.width(), t.height(), r ? *r : std::vector<float>(4 * t.width() * t.height())};
        if (flip) {
            Image f = im;
            for (std::uint32_t y = 0; y < im.h; ++y) {
                // Destination row y takes source row h − 1 − y, 4 × w floats at a time. With h =
                // 8, row 0 comes from row 7.
                std::memcpy(&f.rgba[4 * y * im.w], &im.rgba[4 * (im.h - 1 - y) * im.w], 4 * im.w * sizeof(float));
            }
            return f;
        }
        return im;
    }

    // The composite of a scene and its bloom (none: black).
    Image final_pass(const Image& scene, const FinalParams& p,
                     gpu::TextureFormat format = gpu::TextureFormat::Rgba16Float,
                     std::vector<gpu::PipelineConstant> constants = {}, const Image* bloom = nullptr) {
        // The output has the scene's size. Binding 3 always needs a texture, so without a bloom a
        // 1 × 1 transparent black one is bound, which adds nothing at any coordinate.
        auto tex = input(scene);
        auto bloom_tex = input(bloom ? *bloom : uniform_image(1, 1, {0, 0, 0, 0}));
        return run(ShaderId::Final,
                   {BindGroupLayoutEntry::texture(0, F), BindGroupLayoutEntry::sampler(1, F),
                    BindGroupLayoutEntry::uniform_buffer(2, F), BindGroupLayoutEntry::texture(3, F)},
                   {{0, tex.create_view()},
                    {1, sampler_},
                    {2, gpu::BufferBinding{buffer(p)}},
                    {3, bloom_tex.create_view()}},
                   scene.w, scene.h, format, std::move(constants));
    }

    // The line module's pipeline, drawing `samples` per pixel, with its globals layout.
    struct LinePipeline {
        // A pipeline drawing LineVertex triangles with replace blending into Rgba16Float, so
        // colours outside [0, 1] are stored as given.
        gpu::RenderPipeline pipeline;
        gpu::BindGroupLayout layout;
    };
    // samples must match the sample count of the attachment the pipeline draws into: 1 for the
    // plain line test, 4 for the multisampled resolve test.
    LinePipeline line_pipeline(std::uint32_t samples = 1) {
        auto& d = gpu_.device;
        auto module = d.create_shader_module({std::string(shader_label(ShaderId::Line)),
                                              std::string(shader_source(ShaderId::Line))});
        auto layout = d.create_bind_group_layout(
            {"zintu test layout", {BindGroupLayoutEntry::uniform_buffer(0, ShaderStage::Vertex)}});
        gpu::RenderPipelineDescriptor pd;
        pd.label = "zintu test line pipeline";
        pd.layout = d.create_pipeline_layout({"zintu test pipeline layout", {layout}});
        // One vertex buffer with stride sizeof(LineVertex): two floats of position at offset 0 for
        // location 0, then four floats of colour at offset 8 for location 1. This matches the
        // brace-initialised LineVertex {x, y, r, g, b, a} used by the tests.
        pd.vertex = {module,
                     "vs_line",
                     {{sizeof(LineVertex),
                       gpu::VertexStepMode::Vertex,
                       {{gpu::VertexFormat::Float32x2, 0, 0}, {gpu::VertexFormat::Float32x4, 8, 1}}}}};
        pd.multisample.count = samples;
        pd.fragment = gpu::FragmentState{module,
                                         "fs_line",
                                         {gpu::ColorTargetState{gpu::TextureFormat::Rgba16Float,
                                                                gpu::BlendState::replace(), gpu::ColorWrites::All}}};
        return {d.create_render_pipeline(pd), layout};
    }

    // The default composite settings with the row grid switched off, so a test sees the plain
    // framed, graded image unless it turns the grid on itself.
    static FinalParams plain_final() {
        FinalParams p = initial_final_values();
        p.grid_enabled = 0.0f;
        return p;
    }

    gpu::Sampler sampler_;
};

// A threshold of 0.2 with a knee of 0.01. The four grey levels sit below the threshold, inside the
// knee, just past it and far above it. The input alpha 0.3 checks that the output alpha does not
// follow the input.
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
    // The knee gives a share of the 0.205 input: more than 0.05 but clearly less than the 0.205 a
    // full pass-through would give.
    EXPECT_GT(out.at(1, 0)[0], 0.05f);                   // inside the knee: part of it
    EXPECT_LT(out.at(1, 0)[0], 0.16f);
    EXPECT_NEAR(out.at(2, 0)[0], 0.212f, 1e-3f);         // above the knee: all of it
    EXPECT_NEAR(out.at(3, 0)[2], 0.8f, 1e-3f);
    // Alpha comes out exactly 1 although every input alpha is 0.3.
    EXPECT_EQ(out.at(3, 0)[3], 1.0f);
}

// A blur kernel whose weights sum to 1 must leave a flat picture flat at every pixel, including
// the borders where taps clamp to the edge. This runs for all five levels and both directions, 10
// draws.
TEST_F(GlShaders, BlurOfAUniformImageIsTheImage) {
    const Image im = uniform_image(16, 8, {0.3f, 0.6f, 0.9f, 0.5f});
    const auto src = input(im);
    // The weights of all levels live in one read-only storage buffer. sizeof(weights) is the whole
    // array in bytes, which the span below writes in full.
    const auto weights = blur_weights();
    auto coeffs = gpu_.device.create_buffer(
        {"zintu bloom coefficients", sizeof(weights), gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst});
    gpu_.queue.write_buffer(coeffs, 0, std::span<const float>(weights));
    for (std::uint32_t level = 0; level < 5; ++level) {
        for (bool vertical : {false, true}) {
            BlurParams p{};
            // inv_size is one texel in uv, so a tap one texel to the right moves u by 1/16.
            p.inv_size[0] = 1.0f / 16.0f;
            p.inv_size[1] = 1.0f / 8.0f;
            p.direction[0] = vertical ? 0.0f : 1.0f;
            p.direction[1] = vertical ? 1.0f : 0.0f;
            // Each level uses its own radius and reads its own mip; the same coefficient buffer
            // serves all of them.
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
                    // The blur writes opaque output even though the input alpha is 0.5.
                    ASSERT_EQ(px[3], 1.0f);
                }
            }
        }
    }
}

TEST_F(GlShaders, BloomCompositeWeights) {
    std::vector<gpu::Texture> levels;
    // Level i holds the value i (1 to 5) in every pixel with alpha 1. Each level's weight
    // therefore shows directly: rgb is the weighted sum and alpha is the sum of the weights.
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
        // Every level is uniform, so any pixel would do; (1, 1) is read.
        EXPECT_NEAR(out.at(1, 1)[0], c.rgb, 1e-2f) << c.radius;
        EXPECT_NEAR(out.at(1, 1)[3], c.alpha, 1e-2f) << c.radius;
    }
}

TEST_F(GlShaders, FinalOrientationMirrorAndFraming) {
    // Top row red, left column green: the window shows the scene top-row-first.
    Image scene = uniform_image(4, 4, {0, 0, 0, 1});
    // Row 0 of the picture, image index 4 × x, gets red 1 in every column.
    for (std::uint32_t x = 0; x < 4; ++x) scene.rgba[4 * x] = 1.0f;
    // Pixel (0, y) starts at 4 × (y × 4), so + 1 is its green. Rows 1 to 3 of the left column are
    // green and pixel (0, 0) stays red only.
    for (std::uint32_t y = 1; y < 4; ++y) scene.rgba[4 * (y * 4) + 1] = 1.0f;
    auto out = final_pass(scene, plain_final());
    // After read() flips the final pass, row 0 of the output is the scene's top row. If the
    // orientation were reversed, the red would sit in row 3.
    EXPECT_EQ(out.at(3, 0)[0], 1.0f);
    EXPECT_EQ(out.at(3, 3)[0], 0.0f);
    EXPECT_EQ(out.at(0, 3)[1], 1.0f);
    EXPECT_EQ(out.at(3, 3)[1], 0.0f);

    // Mirror: bit 0 mirrors the left half onto the right, bit 1 the top onto the bottom.
    FinalParams p = plain_final();
    // The mirror value is rounded to an integer before its bits are tested: 1.0 gives 1, 0.6 gives
    // 1 (⌊1.1⌋), and 3.0 gives 3. Bit 0 is set each time. Output x = 3 has u = 0.875, which folds
    // to 0.125: the centre of column 0.
    for (float m : {1.0f, 0.6f, 3.0f}) {
        p.mirror = m;
        out = final_pass(scene, p);
        EXPECT_EQ(out.at(3, 2)[1], 1.0f) << m;  // the green left column shows on the right
    }
    // 0.4 rounds to 0, so there is no mirroring and column 3 keeps its black.
    p.mirror = 0.4f;
    out = final_pass(scene, p);
    EXPECT_EQ(out.at(3, 2)[1], 0.0f);
    // 2 sets bit 1 only. Output row 3 has v = 0.875, which folds to 0.125, the centre of the red
    // row 0.
    p.mirror = 2.0f;
    out = final_pass(scene, p);
    EXPECT_EQ(out.at(2, 3)[0], 1.0f);  // the red top row shows at the bottom

    // Framing: half size, blue background outside.
    const Image white = uniform_image(8, 8, {1, 1, 1, 1});
    p = plain_final();
    // Scale 0.5 maps u = (u0 − 0.5) / 0.5 + 0.5. Pixel 0 has u0 = 0.0625, so u = −0.375 lies
    // outside and shows the background. Pixel 3 has u0 = 0.4375, so u = 0.375 lies inside and
    // shows white.
    p.scale = 0.5f;
    p.background[2] = 1.0f;
    out = final_pass(white, p);
    EXPECT_EQ(out.at(0, 0)[0], 0.0f);
    EXPECT_EQ(out.at(0, 0)[2], 1.0f);
    // White has full light, so the background's share (1 − light) is 0 and the red stays exactly
    // 1.
    EXPECT_EQ(out.at(3, 3)[0], 1.0f);
    // A positive offset moves the scene right and up.
    p.scale = 1.0f;
    // With scale 1, u = u0 − 0.25 and v = v0 + 0.25. Column 0 (u0 = 0.0625) lands at −0.1875 and
    // row 7 (v0 = 0.9375) at 1.1875, both outside. Column 7 and row 0 stay inside.
    p.offset[0] = 0.25f;
    p.offset[1] = 0.25f;
    out = final_pass(white, p);
    EXPECT_EQ(out.at(0, 4)[0], 0.0f);  // left edge now outside
    EXPECT_EQ(out.at(7, 4)[0], 1.0f);
    EXPECT_EQ(out.at(4, 7)[0], 0.0f);  // bottom edge now outside
    EXPECT_EQ(out.at(4, 0)[0], 1.0f);
    // Scale 0 counts as 0.05: only the centre shows the scene.
    p = plain_final();
    // With the floor of 0.05, pixel (0, 0) maps to u = (0.0625 − 0.5) / 0.05 + 0.5 = −8.25, far
    // outside.
    p.scale = 0.0f;
    out = final_pass(white, p);
    EXPECT_EQ(out.at(0, 0)[0], 0.0f);
}

TEST_F(GlShaders, FinalGridRowsShowTheMiddleBand) {
    // Rows hold 0.1 to 0.8 from the top, so each output value names the scene row it came from.
    Image scene{1, 8, {}};
    for (int y = 0; y < 8; ++y) {
        const float v = 0.1f * static_cast<float>(y + 1);
        scene.rgba.insert(scene.rgba.end(), {v, v, v, 1.0f});
    }
    FinalParams p = plain_final();
    p.grid_enabled = 1.0f;
    // Two rows make tiles of half the picture, h = 0.5. With no overlap, only a pixel's own tile
    // contributes, and it reads at v + 0.5 − (t + 0.5) × h. For the top tile that is v + 0.25,
    // which is two scene rows down. Output row 0 shows scene row 2, 0.3.
    p.grid_rows = 2.0f;
    p.grid_overlap = 0.0f;
    p.grid_opacity = 1.0f;
    auto out = final_pass(scene, p);
    for (std::uint32_t r = 0; r < 4; ++r) {
        // The bottom tile reads at v − 0.25, so output row r + 4 also shows scene row r + 2. Both
        // tiles show rows 2 to 5, the middle band.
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
    // Opacity mixes plain toward the grid result, so 0 keeps plain exactly; output row 0 keeps its
    // own 0.1.
    p.grid_opacity = 0.0f;
    out = final_pass(scene, p);
    EXPECT_NEAR(out.at(0, 0)[0], 0.1f, 2e-3f);
}

TEST_F(GlShaders, FinalGradeVignetteBackgroundAndAlpha) {
    const Image white = uniform_image(8, 8, {1, 1, 1, 1});
    FinalParams p = plain_final();
    // Distance is measured from the centre, scaled by √2 so the corners reach 1. At (3, 3) it is
    // 0.125, below the 0.35 start, so there is no darkening. At (0, 0) it is 0.875, the smoothstep
    // gives about 0.90, and white drops to about 0.10.
    p.vignette = 1.0f;
    auto out = final_pass(white, p);
    EXPECT_EQ(out.at(3, 3)[0], 1.0f);
    EXPECT_LT(out.at(0, 0)[0], 0.6f);

    const Image grey = uniform_image(2, 2, {0.4f, 0.2f, 0.1f, 1});
    p = plain_final();
    // A hue turn of 1 is a full 2π turn in the YIQ plane, so the colour comes back to itself.
    // Exposure 2 alone then doubles 0.4 and 0.2.
    p.exposure = 2.0f;
    p.hue_shift = 1.0f;  // a full turn
    out = final_pass(grey, p);
    EXPECT_NEAR(out.at(0, 0)[0], 0.8f, 3e-3f);
    EXPECT_NEAR(out.at(0, 0)[1], 0.4f, 3e-3f);
    p.hue_shift = 0.0f;
    p.exposure = 1.0f;
    // Saturation 0 replaces every channel with the luminance, so red and blue come out equal.
    p.saturation = 0.0f;
    out = final_pass(grey, p);
    EXPECT_NEAR(out.at(0, 0)[0], out.at(0, 0)[2], 1e-3f);

    // The background fills where the scene has no light.
    const Image black = uniform_image(2, 2, {0, 0, 0, 1});
    p = plain_final();
    // Light is the brightest channel clamped to [0, 1]. The background is added scaled by 1 −
    // light: a black scene shows it fully, and white, with light 1, shows none of it.
    p.background[0] = 0.5f;
    p.background[1] = 0.25f;
    out = final_pass(black, p);
    EXPECT_NEAR(out.at(1, 1)[0], 0.5f, 1e-3f);
    EXPECT_NEAR(out.at(1, 1)[1], 0.25f, 1e-3f);
    out = final_pass(white, p);
    EXPECT_EQ(out.at(1, 1)[1], 1.0f);

    // Without the black background dark parts turn transparent.
    p = plain_final();
    // Without the black background, the output is premultiplied with alpha = 1.25 × the brightest
    // channel, clamped. Black gives 0, and red 0.8 gives exactly 1.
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
    // The builder hands the composite linear values. The sRGB target encodes the linear value back
    // on write, so the stored byte is the chosen one.
    const float lin = srgb_to_linear(128.0f / 255.0f);
    p.background[0] = p.background[1] = p.background[2] = lin;
    // Rgba8UnormSrgb holds one byte per channel, so the tolerance of 0.5 means the same byte
    // within rounding.
    const auto out = final_pass(black, p, gpu::TextureFormat::Rgba8UnormSrgb);
    // The read-back gives the stored bytes: 128 again.
    EXPECT_NEAR(out.at(0, 0)[0] * 255.0f, 128.0f, 0.5f);
    EXPECT_NEAR(out.at(0, 0)[2] * 255.0f, 128.0f, 0.5f);
}

// Noise in [lo, hi) per channel, the same for every run.
Image noise_image(std::uint32_t w, std::uint32_t h, float lo, float hi, std::uint32_t seed) {
    // A 32-bit xorshift with shifts 13, 17 and 5 drives all 4 × w × h channels in order. Each
    // value takes x % 10000 / 10000, which lies in [0, 0.9999], and maps it onto [lo, hi). The
    // same seed repeats the same picture.
    Image im{w, h, {}};
    std::uint32_t x = seed;
    for (std::uint32_t i = 0; i < 4 * w * h; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        im.rgba.push_back(lo + (hi - lo) * static_cast<float>(x % 10000u) / 10000.0f);
    }
    return im;
}

// Sizes are asserted first so that indexing b below stays in range. The largest difference over
// every channel, alpha included, is compared with a half-float-sized tolerance.
void expect_same_picture(const Image& a, const Image& b) {
    ASSERT_EQ(a.rgba.size(), b.rgba.size());
    float worst = 0.0f;
    for (std::size_t i = 0; i < a.rgba.size(); ++i) worst = std::max(worst, std::fabs(a.rgba[i] - b.rgba[i]));
    // Both are half floats written from the same maths; a branch decided the other way would
    // differ by far more.
    EXPECT_LE(worst, 1e-3f);
}

// The renderer's pipeline variants leave out what the block switches off: each draws what the
// shader deciding per pixel draws.
TEST_F(GlShaders, PipelineVariantsDrawWhatTheGenericShadersDraw) {
    {
        // Each case compares the generic pipeline, with no constants, against the pipeline
        // specialised for the key that final_variant_key computes from the same parameters and the
        // scene height.
        SCOPED_TRACE("final composite");
        // The noise reaches 1.6, above 1, so clamping and the light-driven background and alpha
        // steps all get exercised.
        const Image scene = noise_image(24, 16, 0.0f, 1.6f, 7);
        struct Case {
            const char* name;
            void (*set)(FinalParams&);
        };
        // The cases sit on either side of each switch the key can turn off. The threshold case
        // puts the hue at −0.0001 and the vignette at 0.0001, right at the cutoffs of the
        // composite maths below. NaN fails every comparison, so both pipelines must make the same
        // choice for it.
        const Case cases[] = {
            {"defaults", [](FinalParams&) {}},
            {"rows", [](FinalParams& p) { p.grid_enabled = 1.0f, p.grid_rows = 3.0f, p.grid_overlap = 0.34f, p.grid_opacity = 0.6f; }},
            {"wide rows", [](FinalParams& p) { p.grid_enabled = 1.0f, p.grid_rows = 2.0f, p.grid_overlap = 0.8f, p.grid_opacity = 1.0f; }},
            {"hue and vignette", [](FinalParams& p) { p.hue_shift = 0.3f, p.vignette = 0.7f; }},
            {"hue at the threshold", [](FinalParams& p) { p.hue_shift = -0.0001f, p.vignette = 0.0001f; }},
            {"transparent", [](FinalParams& p) { p.black_bg = 0.0f, p.background[1] = 0.2f; }},
            {"not a number", [](FinalParams& p) { p.hue_shift = std::nanf(""), p.black_bg = std::nanf(""); }},
            {"everything", [](FinalParams& p) {
                 p.grid_enabled = 1.0f, p.grid_rows = 4.0f, p.grid_overlap = 0.2f, p.grid_opacity = 0.5f;
                 p.hue_shift = 0.6f, p.vignette = 0.4f, p.black_bg = 1.0f, p.mirror = 3.0f, p.scale = 0.8f;
             }},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            FinalParams p = plain_final();
            c.set(p);
            // Both sides run through final_pass with the same scene and parameters; only the
            // pipeline constants differ.
            expect_same_picture(final_pass(scene, p), final_pass(scene, p, gpu::TextureFormat::Rgba16Float,
                                                                 final_constants(final_variant_key(p, scene.h))));
        }
    }
    {
        SCOPED_TRACE("feedback");
        // Previous frame and scene are noise of different ranges. The scene goes below 0 so that
        // the erase path runs too.
        const auto prev = input(noise_image(16, 12, 0.0f, 1.2f, 11));
        const auto scene = input(noise_image(16, 12, -0.5f, 1.5f, 13));
        auto run_fb = [&](const FeedbackParams& p, std::vector<gpu::PipelineConstant> constants) {
            return run(ShaderId::Feedback,
                       {BindGroupLayoutEntry::texture(0, F), BindGroupLayoutEntry::texture(1, F),
                        BindGroupLayoutEntry::sampler(2, F), BindGroupLayoutEntry::uniform_buffer(3, F)},
                       {{0, prev.create_view()}, {1, scene.create_view()}, {2, sampler_}, {3, gpu::BufferBinding{buffer(p)}}},
                       16, 12, gpu::TextureFormat::Rgba16Float, std::move(constants));
        };
        struct Case {
            const char* name;
            float kaleido, radial, palette;
        };
        // Kaleidoscope, radial blur and palette each get switched on alone and together. The last
        // case puts kaleido and palette at 0.5 and the radial blur at −0.0, on the edges of their
        // switches.
        for (const Case& k : {Case{"plain", 0, 0, 0}, Case{"kaleidoscope", 6, 0, 0}, Case{"radial blur", 0, 0.05f, 0},
                              Case{"palette", 0, 0, 1}, Case{"all", 5, 0.02f, 1}, Case{"at the thresholds", 0.5f, -0.0f, 0.5f}}) {
            SCOPED_TRACE(k.name);
            FeedbackParams p{};
            p.resolution[0] = 16.0f;
            p.resolution[1] = 12.0f;
            p.zoom = 1.05f;
            p.rotation = 0.1f;
            p.swirl = 0.3f;
            p.warp_amp = 0.02f;
            p.warp_freq = 3.0f;
            p.blur = 1.0f;
            p.fade = 0.9f;
            p.hue_shift = 0.2f;
            p.inject = 0.8f;
            p.erase = 0.5f;
            p.base[0] = 0.1f;
            p.mid[1] = 0.6f;
            p.high[2] = 1.0f;
            // Only these three fields change between cases. The remaining fields keep a fixed mix
            // of zoom, rotation, swirl, warp, fade, hue, inject and erase, so every step of the
            // pass contributes.
            p.kaleido = k.kaleido;
            p.radial_blur = k.radial;
            p.palette = k.palette;
            expect_same_picture(run_fb(p, {}), run_fb(p, feedback_constants(feedback_variant_key(p))));
        }
    }
    {
        SCOPED_TRACE("clouds");
        for (float mode : {0.0f, 1.0f}) {
            for (float custom : {0.0f, 1.0f}) {
                // Numbers the four cases 0 to 3: mode plus twice custom.
                SCOPED_TRACE(mode + 2 * custom);
                AmbienceParams p{};
                p.resolution[0] = 24.0f;
                p.resolution[1] = 16.0f;
                p.time = 2.5f;
                // The storm reads scale as the eye radius, so it gets a small 0.15. The clouds
                // read it as a zoom of the noise, 1.1.
                p.scale = mode > 0.5f ? 0.15f : 1.1f;
                p.bass = 0.5f;
                p.level = 0.7f;
                p.beat = 0.4f;
                p.brightness = 1.0f;
                p.mode = mode;
                p.custom = custom;
                p.color_a[0] = 0.9f;
                p.color_b[1] = 0.8f;
                p.color_c[2] = 1.0f;
                auto run_clouds = [&](std::vector<gpu::PipelineConstant> constants) {
                    return run(ShaderId::Ambience, {BindGroupLayoutEntry::uniform_buffer(0, F)},
                               {{0, gpu::BufferBinding{buffer(p)}}}, 24, 16, gpu::TextureFormat::Rgba16Float,
                               std::move(constants));
                };
                // Each half draws its own uniform buffer from the same p.
                expect_same_picture(run_clouds({}), run_clouds(ambience_constants(ambience_variant_key(p))));
            }
        }
    }
    {
        SCOPED_TRACE("blur");
        // Noise up to 2, so the coefficients' weighting of bright texels matters.
        const auto src = input(noise_image(20, 12, 0.0f, 2.0f, 17));
        const auto weights = blur_weights();
        auto coeffs = gpu_.device.create_buffer(
            {"zintu bloom coefficients", sizeof(weights), gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst});
        gpu_.queue.write_buffer(coeffs, 0, std::span<const float>(weights));
        for (std::uint32_t level = 0; level < 5; ++level) {
            for (bool vertical : {false, true}) {
                SCOPED_TRACE(level * 2 + (vertical ? 1 : 0));
                BlurParams p{};
                p.inv_size[0] = 1.0f / 20.0f;
                p.inv_size[1] = 1.0f / 12.0f;
                p.direction[0] = vertical ? 0.0f : 1.0f;
                p.direction[1] = vertical ? 1.0f : 0.0f;
                p.kernel_radius = kBlurRadii[level];
                p.mip = level;
                auto run_blur = [&](std::vector<gpu::PipelineConstant> constants) {
                    return run(ShaderId::Blur,
                               {BindGroupLayoutEntry::texture(0, F), BindGroupLayoutEntry::sampler(1, F),
                                BindGroupLayoutEntry::uniform_buffer(2, F),
                                BindGroupLayoutEntry::storage_buffer(3, F, true)},
                               {{0, src.create_view()},
                                {1, sampler_},
                                {2, gpu::BufferBinding{buffer(p)}},
                                {3, gpu::BufferBinding{coeffs}}},
                               20, 12, gpu::TextureFormat::Rgba16Float, std::move(constants));
                };
                // BLUR_RADIUS fixed to the radius this level also passes in the uniform block. The
                // specialised loop must give the same sum as the generic one.
                expect_same_picture(run_blur({}), run_blur({{"BLUR_RADIUS", static_cast<double>(kBlurRadii[level])}}));
            }
        }
    }
}

// The composite adds the half-size bloom where it reads the scene. Before, an additive pass
// wrote the bloom into the scene texture first; the two now differ only in rounding (the sum is
// no longer stored as half floats). Between texel centres the bloom is interpolated as the
// scene texels were; where every read is on a centre, one read of the bloom does.
TEST_F(GlShaders, CompositeAddsTheBloomAsAPassIntoTheSceneDid) {
    // A 64 × 36 scene and a 32 × 18 bloom: the bloom is half size in each direction.
    constexpr std::uint32_t W = 64, H = 36;
    const Image scene = noise_image(W, H, 0.0f, 1.2f, 23);
    // A bloom is at least as soft as its sharpest level: bright points blurred with the level-0
    // kernel (3 texels at half size), overlapping, up to about 1.3.
    Image bloom{W / 2, H / 2, {}};
    // Each spot is {x, y, amplitude} in bloom texels. The Gaussian falloff exp(−d² / (2 · 3²)) has
    // a deviation of 3 texels, and the spots at (5, 4) and (7, 6) overlap.
    const float spots[][3] = {{5, 4, 0.8f}, {7, 6, 0.5f}, {20, 9, 0.9f}, {26, 14, 0.6f}, {12, 13, 0.7f}};
    for (std::uint32_t y = 0; y < H / 2; ++y) {
        for (std::uint32_t x = 0; x < W / 2; ++x) {
            float v = 0.0f;
            for (const auto& s : spots) {
                const float dx = static_cast<float>(x) - s[0], dy = static_cast<float>(y) - s[1];
                v += s[2] * std::exp(-(dx * dx + dy * dy) / (2.0f * 3.0f * 3.0f));
            }
            // Distinct curves per channel (v, 0.7 v, 0.3 + 0.2 v), so a channel mix-up shows. Blue
            // never falls below 0.3.
            bloom.rgba.insert(bloom.rgba.end(), {v, 0.7f * v, 0.3f + 0.2f * v, 1.0f});
        }
    }
    // The scene with the bloom added the old way, in a half-float texture.
    Image added = scene;
    {
        auto scene_tex = input(scene);
        auto bloom_tex = input(bloom);
        // As the bloom add pass draws it: the copy module, added.
        draw(ShaderId::Copy, {BindGroupLayoutEntry::texture(0, F), BindGroupLayoutEntry::sampler(1, F)},
             {{0, bloom_tex.create_view()}, {1, sampler_}}, scene_tex, {}, gpu::BlendState::additive(), true);
        // No flip: added is used as a scene input, not compared as a window picture.
        added = read(scene_tex, false);
    }
    struct Case {
        const char* name;
        void (*set)(FinalParams&);
    };
    // Plain, mirrored and whole-pixel rows read on texel centres. Framing, a 0.01 offset (0.36 px
    // on 36 rows) and five rows of 7.2 px each do not. Three rows of 12 px each do.
    const Case cases[] = {
        {"plain", [](FinalParams&) {}},
        {"framed", [](FinalParams& p) { p.scale = 0.7f, p.offset[0] = 0.13f, p.offset[1] = -0.07f; }},
        {"moved", [](FinalParams& p) { p.offset[1] = 0.01f; }},
        {"mirrored", [](FinalParams& p) { p.mirror = 3.0f; }},
        {"rows on whole pixels", [](FinalParams& p) { p.grid_enabled = 1.0f, p.grid_rows = 3.0f, p.grid_overlap = 0.34f, p.grid_opacity = 0.8f; }},
        {"rows between pixels", [](FinalParams& p) { p.grid_enabled = 1.0f, p.grid_rows = 5.0f, p.grid_overlap = 0.5f, p.grid_opacity = 1.0f; }},
        {"exposed", [](FinalParams& p) { p.exposure = 0.4f, p.contrast = 1.5f; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FinalParams p = plain_final();
        c.set(p);
        const Image before = final_pass(added, p);
        // The constants are those the renderer would pick for these settings at height H.
        const auto constants = final_constants(final_variant_key(p, H));
        const bool centred = std::string(c.name) != "framed" && std::string(c.name) != "moved" &&
                             std::string(c.name) != "rows between pixels";
        // composite_reads_texel_centres must agree with the case list: true exactly when no case
        // name marks an off-centre read.
        EXPECT_EQ(composite_reads_texel_centres(p, H), centred);
        // With the rows on, the renderer adds the bloom into the scene first, as before.
        const Image now = bloom_into_scene(p) ? final_pass(added, p, gpu::TextureFormat::Rgba16Float, constants)
                                              : final_pass(scene, p, gpu::TextureFormat::Rgba16Float, constants, &bloom);
        float worst = 0.0f;
        std::size_t at = 0;
        for (std::size_t i = 0; i < now.rgba.size(); ++i) {
            const float d = std::fabs(now.rgba[i] - before.rgba[i]);
            // Keeps the first largest difference and its flat index. The message decodes it as
            // pixel at/4 % W, (at/4) / W and channel at % 4.
            if (d > worst) worst = d, at = i;
        }
        // Half of an 8-bit step, 0.5/255 ≈ 0.00196: the two ways differ by less than what an 8-bit
        // window could show as a step.
        EXPECT_LT(worst, 0.5f / 255.0f) << "pixel " << (at / 4) % W << "," << (at / 4) / W << " channel " << at % 4
                                        << ": " << now.rgba[at] << " against " << before.rgba[at];
    }
}

TEST_F(GlShaders, FeedbackKeepsTheTrailAndErases) {
    // The previous frame is a half-bright orange with alpha 0.5. The scene is red 1.2, above 1,
    // with an eraser of red −1 at pixel 0 (index 0 is its red channel).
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
    // Zoom 1 with no rotation, swirl or warp makes every fetch land on its own texel. Fade 1 keeps
    // all of it and inject 1 adds the whole scene.
    p.zoom = 1.0f;
    p.fade = 1.0f;
    p.inject = 1.0f;
    auto out = run_fb(p);
    // Green adds as 0.2 + 0.1 with no cap in the way. Alpha comes out opaque.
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
    // The eraser pixel lands on level 0, pure base blue with alpha 0. Elsewhere the level reaches
    // 0.5, which is exactly the mid green.
    EXPECT_NEAR(out.at(0, 0)[2], 1.0f, 2e-3f);
    EXPECT_NEAR(out.at(0, 0)[3], 0.0f, 2e-3f);
    EXPECT_NEAR(out.at(2, 2)[1], 1.0f, 2e-3f);  // level 0.5 shows exactly mid
    EXPECT_NEAR(out.at(2, 2)[3], 0.5f, 2e-3f);
}

TEST_F(GlShaders, StormHasACalmEyeAndAWall) {
    AmbienceParams p{};
    // A square 64 × 64 target makes the aspect 1, so a radius in uv is the same number of pixels
    // in x and y.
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
    // With eye 0.2, the wall Gaussian peaks at r = 0.25 with width 0.35 × 0.2 = 0.07. At the
    // centre pixel, r ≈ 0.011, so z ≈ −3.4 and exp(−z²) ≈ 1e-5: dark.
    const auto out = run_storm(0.2f);
    // The centre of the eye is empty; the wall at 1.25 × eye (16 px out) is lit.
    EXPECT_LT(out.luma(32, 32), 1e-3f);
    float wall = 0.0f;
    // Columns 44 to 51 on row 32 cover r from about 0.195 to 0.305, straddling the 0.25 wall.
    for (std::uint32_t x = 44; x < 52; ++x) wall = std::max(wall, out.luma(x, 32));
    EXPECT_GT(wall, 0.02f);
    // The centre divides and takes logarithms near r = 0; it must still give finite values there.
    for (float v : out.rgba) ASSERT_TRUE(std::isfinite(v));
    // An eye below 0.02 behaves as 0.02.
    const auto tiny = run_storm(0.001f);
    const auto floor = run_storm(0.02f);
    // max(scale, 0.02) makes 0.001 and 0.02 the same number, so the outputs must match bit for
    // bit.
    for (std::size_t i = 0; i < tiny.rgba.size(); ++i) ASSERT_EQ(tiny.rgba[i], floor.rgba[i]);
}

TEST_F(GlShaders, LinesLandWherePlacedWithTheirColourUnclamped) {
    // A triangle over the top-left quarter, drawn in pixels with y down.
    auto& d = gpu_.device;
    // Single-sample pipeline; the structured binding takes both the pipeline and the layout of its
    // globals.
    const auto [pipeline, layout] = line_pipeline();
    auto bind = d.create_bind_group(
        {"zintu test bind", layout, {{0, gpu::BufferBinding{buffer(Globals{{8.0f, 8.0f}, {0, 0}})}}}});
    const std::vector<LineVertex> tri = {
        {0, 0, 2.5f, -1.0f, 0.25f, 1}, {8, 0, 2.5f, -1.0f, 0.25f, 1}, {0, 8, 2.5f, -1.0f, 0.25f, 1}};
    auto vb = d.create_buffer({"zintu test vertices", tri.size() * sizeof(LineVertex),
                               gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
    gpu_.queue.write_buffer(vb, 0, std::span<const LineVertex>(tri));
    auto target = d.create_texture({"zintu test target", {8, 8, 1}, 1, 1, gpu::TextureFormat::Rgba16Float,
                                    TextureUsage::RenderAttachment | TextureUsage::CopySrc});
    auto enc = d.create_command_encoder();
    {
        gpu::RenderPassDescriptor rp;
        rp.label = "zintu test pass";
        // Cleared to zero, so any pixel the triangle misses reads 0 in every channel, alpha
        // included.
        rp.color_attachments.push_back({target.create_view(), {}, gpu::LoadOp::Clear, {}, gpu::StoreOp::Store});
        auto pass = enc.begin_render_pass(rp);
        pass.set_pipeline(pipeline);
        pass.set_bind_group(0, bind);
        pass.set_vertex_buffer(0, vb);
        pass.draw(3);
    }
    gpu_.queue.submit(enc.finish());
    const Image out = read(target, false);
    // For pixel (0, 0), the centre (0.5, 0.5) gives x + y = 1, which is below 8: inside the
    // triangle (0, 0), (8, 0), (0, 8).
    const float* lit = out.at(0, 0);  // texture row 0 is the top row
    EXPECT_EQ(lit[0], 2.5f);
    EXPECT_EQ(lit[1], -1.0f);
    EXPECT_EQ(lit[2], 0.25f);
    // (6.5, 0.5) and (0.5, 6.5) both sum to 7, still inside. (6.5, 6.5) sums to 13 and (7.5, 7.5)
    // to 15, both outside, so those pixels keep the cleared zeros.
    EXPECT_EQ(out.at(6, 0)[0], 2.5f);  // along the top edge
    EXPECT_EQ(out.at(0, 6)[0], 2.5f);  // down the left edge
    EXPECT_EQ(out.at(7, 7)[0], 0.0f);  // the far corner stays clear
    EXPECT_EQ(out.at(6, 6)[3], 0.0f);
}

// The renderer resolves the multisampled lines with a pass of its own over the squares they
// reach; the scene it leaves is the one the attachment's own resolve gives.
TEST_F(GlShaders, ResolvePassGivesTheAttachmentsResolve) {
    const auto feats = gpu_.adapter.get_texture_format_features(gpu::TextureFormat::Rgba16Float);
    // Multisampled Rgba16Float is optional, so the test is skipped where the adapter cannot render
    // it at 4 samples.
    if (!gpu::has(feats.flags, gpu::TextureFormatFeatureFlags::MultisampleX4)) GTEST_SKIP() << "no 4x MSAA";
    constexpr std::uint32_t W = 72, H = 40;
    auto& d = gpu_.device;
    // The same line pipeline as above, at 4 samples to match the msaa attachment.
    const auto [lines, globals_layout] = line_pipeline(4);
    auto globals = d.create_bind_group(
        {"zintu test bind", globals_layout, {{0, gpu::BufferBinding{buffer(Globals{{W, H}, {0, 0}})}}}});

    auto resolve_module = d.create_shader_module({std::string(shader_label(ShaderId::Resolve)),
                                                  std::string(shader_source(ShaderId::Resolve))});
    BindGroupLayoutEntry samples = BindGroupLayoutEntry::texture(0, F);
    // The resolve reads individual samples. A multisampled binding has to use an unfilterable
    // float sample type, since multisampled textures are fetched by sample index, not filtered.
    samples.multisampled = true;
    samples.sample_type = gpu::TextureSampleType::UnfilterableFloat;
    auto resolve_layout = d.create_bind_group_layout(
        {"zintu test resolve layout", {samples, BindGroupLayoutEntry::uniform_buffer(1, ShaderStage::Vertex)}});
    gpu::RenderPipelineDescriptor rd;
    rd.label = "zintu test resolve pipeline";
    rd.layout = d.create_pipeline_layout({"zintu test resolve pipeline layout", {resolve_layout}});
    // One float4 rectangle per instance, 16 bytes each. The draw below issues 6 vertices per
    // instance, two triangles covering each rectangle.
    rd.vertex = {resolve_module,
                 std::string(shader_vertex_entry(ShaderId::Resolve)),
                 {{16, gpu::VertexStepMode::Instance, {{gpu::VertexFormat::Float32x4, 0, 0}}}}};
    rd.fragment = gpu::FragmentState{
        resolve_module, std::string(shader_fragment_entry(ShaderId::Resolve)),
        {gpu::ColorTargetState{gpu::TextureFormat::Rgba16Float, gpu::BlendState::replace(), gpu::ColorWrites::All}}};
    auto resolve_pipeline = d.create_render_pipeline(rd);
    ASSERT_TRUE(lines && resolve_pipeline);

    struct Case {
        const char* name;
        std::vector<LineVertex> tris;
    };
    // Each case is whole triangles, three vertices apiece. They include slanted slivers with mixed
    // colours, shapes running off the surface on every side, and a triangle inside one pixel that
    // covers only some of its samples.
    const Case cases[] = {
        {"thin slanted strips",
         {{3.2f, 4.1f, 2.5f, 0.5f, 0.1f, 1}, {40.7f, 9.3f, 0.3f, 1.5f, 0.2f, 1}, {3.6f, 5.0f, 1, 1, 1, 1},
          {10.1f, 20.2f, -1.0f, 0.25f, 3.0f, 0.5f}, {30.3f, 12.9f, 0.2f, 0.1f, 0.0f, 0.7f}, {11.0f, 21.4f, 1, 0, 0, 1}}},
        {"reaching past the edges",
         {{-6.5f, 30.0f, 1, 0.5f, 0.25f, 1}, {55.0f, 31.4f, 1, 0.5f, 0.25f, 1}, {20.0f, -3.0f, 0.5f, 1, 2, 1}}},
        {"a single pixel's corner", {{7.0f, 7.0f, 4, 4, 4, 1}, {7.9f, 7.0f, 4, 4, 4, 1}, {7.0f, 7.9f, 4, 4, 4, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto vb = d.create_buffer({"zintu test vertices", c.tris.size() * sizeof(LineVertex),
                                   gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
        gpu_.queue.write_buffer(vb, 0, std::span<const LineVertex>(c.tris));
        // The multisampled scene. TextureBinding lets the resolve pass read its samples.
        auto msaa = d.create_texture({"zintu test msaa", {W, H, 1}, 1, 4, gpu::TextureFormat::Rgba16Float,
                                      TextureUsage::RenderAttachment | TextureUsage::TextureBinding});
        // by_attachment gets the built-in resolve of the line pass; by_pass gets the resolve
        // shader's output. The two must agree.
        auto by_attachment = d.create_texture({"zintu test resolved", {W, H, 1}, 1, 1, gpu::TextureFormat::Rgba16Float,
                                               TextureUsage::RenderAttachment | TextureUsage::CopySrc});
        auto by_pass = d.create_texture({"zintu test scene", {W, H, 1}, 1, 1, gpu::TextureFormat::Rgba16Float,
                                         TextureUsage::RenderAttachment | TextureUsage::CopySrc});
        // Squares of 8 pixels here, so that the rectangles leave parts of the surface out.
        LineTiles tiles;
        // lines_tiles gathers the 8-pixel squares the triangles reach as rectangles. At least one
        // must exist, or the resolve pass would draw nothing.
        lines_tiles(c.tris, W, H, tiles, 8);
        ASSERT_FALSE(tiles.rects.empty());
        auto rects = d.create_buffer({"zintu test rects", tiles.rects.size() * 16,
                                      gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
        // Each rectangle is four floats, matching the 16-byte instance stride of the resolve
        // pipeline.
        gpu_.queue.write_buffer(rects, 0, std::span<const std::array<float, 4>>(tiles.rects));
        auto resolve_bind = d.create_bind_group(
            {"zintu test resolve bind",
             resolve_layout,
             {{0, msaa.create_view()}, {1, gpu::BufferBinding{buffer(ResolveParams{{W, H}, {0, 0}})}}}});
        auto enc = d.create_command_encoder();
        {
            gpu::RenderPassDescriptor rp;
            rp.label = "zintu test lines";
            rp.color_attachments.push_back(
                {msaa.create_view(), by_attachment.create_view(), gpu::LoadOp::Clear, {}, gpu::StoreOp::Store});
            auto pass = enc.begin_render_pass(rp);
            pass.set_pipeline(lines);
            pass.set_bind_group(0, globals);
            pass.set_vertex_buffer(0, vb);
            pass.draw(static_cast<std::uint32_t>(c.tris.size()));
        }
        {
            // Stale contents the pass must clear outside the rectangle.
            gpu::RenderPassDescriptor rp;
            rp.label = "zintu test stale";
            rp.color_attachments.push_back(
                {by_pass.create_view(), {}, gpu::LoadOp::Clear, {0.3, 0.3, 0.3, 1}, gpu::StoreOp::Store});
            // A pass with no draws: it only clears by_pass to grey.
            enc.begin_render_pass(rp).end();
        }
        {
            gpu::RenderPassDescriptor rp;
            rp.label = "zintu test resolve";
            // The resolve pass clears to zero again and then draws only the rectangles. Pixels
            // outside every square must therefore end at zero, like the attachment resolve where
            // no line fell.
            rp.color_attachments.push_back({by_pass.create_view(), {}, gpu::LoadOp::Clear, {}, gpu::StoreOp::Store});
            auto pass = enc.begin_render_pass(rp);
            pass.set_pipeline(resolve_pipeline);
            pass.set_bind_group(0, resolve_bind);
            pass.set_vertex_buffer(0, rects);
            // Six vertices per instance and one instance per rectangle.
            pass.draw(6, static_cast<std::uint32_t>(tiles.rects.size()));
        }
        gpu_.queue.submit(enc.finish());
        const Image want = read(by_attachment, false);
        const Image got = read(by_pass, false);
        float lit = 0.0f;
        for (std::size_t i = 0; i < want.rgba.size(); ++i) {
            // A tolerance of 1e-6 asks for the same average as the built-in resolve, not merely a
            // close one.
            ASSERT_NEAR(got.rgba[i], want.rgba[i], 1e-6f) << "pixel " << (i / 4) % W << "," << (i / 4) / W;
            lit = std::max(lit, std::fabs(want.rgba[i]));
        }
        // Guards against both images being empty and therefore equal.
        EXPECT_GT(lit, 0.1f);  // something was drawn
    }
}

// Where the feedback pass fetches the previous frame: a ramp texture whose red is u and green
// is v at every texel centre turns the output into the warped coordinate itself.
TEST_F(GlShaders, FeedbackWarpsThePreviousFrame) {
    constexpr std::uint32_t N = 16;
    // Texel (x, y) holds u = (x + 0.5)/16 and v = (y + 0.5)/16. Bilinear filtering of a linear
    // ramp returns the sampled coordinate itself, so red and green report where the pass fetched.
    Image ramp{N, N, {}};
    for (std::uint32_t y = 0; y < N; ++y)
        for (std::uint32_t x = 0; x < N; ++x)
            ramp.rgba.insert(ramp.rgba.end(), {(x + 0.5f) / N, (y + 0.5f) / N, 0.0f, 1.0f});
    const auto prev = input(ramp);
    // A black scene injects nothing, so the output is the fetched history alone.
    const auto scene = input(uniform_image(N, N, {0, 0, 0, 1}));
    // A 32 × 16 target gives aspect 2, so every step that works in aspect-corrected space is
    // checked.
    constexpr std::uint32_t W = 32, H = 16;

    // The warped coordinate uv' of the steps before the taps.
    auto warped = [&](const FeedbackParams& p, float u, float v) {
        // Mirrors the shader's order of operations: centre and widen by the aspect, fold into
        // kaleidoscope segments, rotate by rotation plus swirl × radius, divide by zoom (at least
        // 0.01), divide by stretch, add sine warps and smear, then undo the centring.
        const float aspect = p.resolution[0] / std::max(p.resolution[1], 1.0f);
        float px = (u - 0.5f) * aspect, py = v - 0.5f;
        // Folds the angle into one mirrored wedge of 2π/kaleido. A point at fraction x of a wedge
        // ends at |x − 0.5| of it, so neighbouring wedges mirror each other.
        if (p.kaleido > 0.5f) {
            const float seg = 6.2831853f / p.kaleido;
            const float r = std::hypot(px, py);
            const float x = std::atan2(py, px) / seg + 0.5f;
            const float a = std::fabs(x - std::floor(x) - 0.5f) * seg;
            px = std::cos(a) * r;
            py = std::sin(a) * r;
        }
        const float ang = p.rotation + p.swirl * std::hypot(px, py);
        const float c = std::cos(ang), s = std::sin(ang);
        const float rx = c * px - s * py, ry = s * px + c * py;
        px = rx / std::max(p.zoom, 0.01f);
        py = ry / std::max(p.zoom, 0.01f);
        // A stretch of 0 or below is treated as no stretch.
        if (p.stretch[0] > 0.0f) px /= p.stretch[0];
        if (p.stretch[1] > 0.0f) py /= p.stretch[1];
        const float wx = p.warp_amp * std::sin(py * p.warp_freq + p.time);
        const float wy = p.warp_amp * std::sin(px * p.warp_freq + p.time * 1.3f);
        px += wx + p.smear[0];
        py += wy + p.smear[1];
        return std::array<float, 2>{px / aspect + 0.5f, py + 0.5f};
    };

    // Each case switches on one step, or one pair of steps, over a plain identity warp.
    struct Case {
        const char* name;
        void (*edit)(FeedbackParams&);
    };
    const std::vector<Case> cases = {
        {"identity", [](FeedbackParams&) {}},
        {"turn", [](FeedbackParams& p) { p.rotation = 0.3f; }},
        {"zoom and swirl",
         [](FeedbackParams& p) {
             p.zoom = 1.25f;
             p.swirl = 0.5f;
         }},
        {"stretch and smear",
         [](FeedbackParams& p) {
             p.stretch[0] = 0.93f;
             p.smear[0] = 0.05f;
             p.smear[1] = -0.03f;
         }},
        {"wave",
         [](FeedbackParams& p) {
             p.warp_amp = 0.05f;
             p.warp_freq = 7.0f;
             p.time = 0.4f;
         }},
        {"kaleidoscope", [](FeedbackParams& p) { p.kaleido = 6.0f; }},
        {"pull towards the centre", [](FeedbackParams& p) { p.radial_blur = 0.05f; }},
        {"hue turned about grey", [](FeedbackParams& p) { p.hue_shift = 0.7f; }},
        {"shrunk history fades to the base outside",
         [](FeedbackParams& p) {
             // Zoom 0.5 doubles the fetch offsets, so the outer half of the picture fetches from
             // outside the previous frame.
             p.zoom = 0.5f;
             p.fade = 0.8f;
             p.base[2] = 0.25f;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FeedbackParams p{};
        p.resolution[0] = W;
        p.resolution[1] = H;
        p.zoom = 1.0f;
        p.fade = 1.0f;
        c.edit(p);
        const Image out = run(ShaderId::Feedback,
                              {BindGroupLayoutEntry::texture(0, F), BindGroupLayoutEntry::texture(1, F),
                               BindGroupLayoutEntry::sampler(2, F), BindGroupLayoutEntry::uniform_buffer(3, F)},
                              {{0, prev.create_view()},
                               {1, scene.create_view()},
                               {2, sampler_},
                               {3, gpu::BufferBinding{buffer(p)}}},
                              W, H);
        int checked_inside = 0, checked_outside = 0;
        for (std::uint32_t y = 0; y < H; ++y) {
            for (std::uint32_t x = 0; x < W; ++x) {
                // Pixel centres in uv go through the CPU warp to predict where the pass fetched.
                const auto [u, v] = warped(p, (x + 0.5f) / W, (y + 0.5f) / H);
                const float* px = out.at(x, y);
                // More than 0.6 texel inside the edge, bilinear taps never reach a clamped texel,
                // so the ramp still equals the coordinate.
                const float edge = 0.6f / N;
                // Fade keeps fade × history, and the base colour fills the remaining 1 − fade.
                // Only blue has a base here.
                const float base = p.base[2] * (1.0f - p.fade);
                if (u > edge && u < 1 - edge && v > edge && v < 1 - edge) {
                    // The ramp makes every fetch return its own coordinate.
                    const float pull = std::min(p.radial_blur * 8.0f, 0.5f);
                    std::array<float, 3> acc = {u + (u + (0.5f - u) * p.radial_blur - u) * pull,
                                                v + (v + (0.5f - v) * p.radial_blur - v) * pull, 0.0f};
                    // Rodrigues' turn about the grey axis.
                    const float k = 0.57735027f, ca = std::cos(p.hue_shift), sa = std::sin(p.hue_shift);
                    const float dot = k * (acc[0] + acc[1] + acc[2]);
                    const std::array<float, 3> cross = {k * (acc[2] - acc[1]), k * (acc[0] - acc[2]),
                                                        k * (acc[1] - acc[0])};
                    for (int i = 0; i < 3; ++i) {
                        const float turned = std::max(acc[i] * ca + cross[i] * sa + k * dot * (1 - ca), 0.0f);
                        ASSERT_NEAR(px[i], turned * p.fade + (i == 2 ? base : 0.0f), 3e-3f)
                            << x << "," << y << " channel " << i;
                    }
                    ++checked_inside;
                } else if (u < -0.02f || u > 1.02f || v < -0.02f || v > 1.02f) {
                    ASSERT_NEAR(px[0], 0.0f, 1e-3f) << x << "," << y;  // no history from outside
                    ASSERT_NEAR(px[2], base, 1e-3f);
                    ++checked_outside;
                }
                ASSERT_EQ(px[3], 1.0f);
            }
        }
        // At least 100 pixels must pass the inside check. A shrunk history must also give at least
        // 100 outside, so both branches are truly compared.
        EXPECT_GT(checked_inside, 100);
        if (p.zoom < 1.0f) {
            EXPECT_GT(checked_outside, 100);
        }
    }
}

// The cloud shader against the same maths on the CPU, at a grid of pixels.
namespace clouds {
// Turns a cell's integer corner into a number in [0, 1). The float coordinates go through int32 so
// that negative cells wrap into uint32, are mixed by multiply, add and shift rounds, and x × 2⁻³²
// maps the result below 1.
float hash(float cx, float cy) {
    std::uint32_t x = static_cast<std::uint32_t>(static_cast<std::int32_t>(cx));
    std::uint32_t y = static_cast<std::uint32_t>(static_cast<std::int32_t>(cy));
    x = x * 1664525u + 1013904223u;
    y = y * 1664525u + 1013904223u;
    x += y * 1664525u;
    y += x * 1664525u;
    x ^= x >> 16;
    y ^= y >> 16;
    x += y * 1664525u;
    y += x * 1664525u;
    x ^= x >> 16;
    return static_cast<float>(x) * 0x1p-32f;
}
float mixf(float a, float b, float t) { return a + (b - a) * t; }
// Value noise: the four corner hashes of the cell are blended with the smooth weight 3f² − 2f³,
// which is 0 at f = 0, 0.5 at f = 0.5 and 1 at f = 1.
float noise(float px, float py) {
    const float ix = std::floor(px), iy = std::floor(py);
    const float fx = px - ix, fy = py - iy;
    const float ux = fx * fx * (3 - 2 * fx), uy = fy * fy * (3 - 2 * fy);
    return mixf(mixf(hash(ix, iy), hash(ix + 1, iy), ux), mixf(hash(ix, iy + 1), hash(ix + 1, iy + 1), ux), uy);
}
// Four octaves with amplitudes 0.5, 0.25, 0.125 and 0.0625, so the result stays within [0,
// 0.9375]. Between octaves the point is rotated by the unit matrix (0.8 −0.6; 0.6 0.8), scaled by
// 2.02 and shifted, so the octaves do not line up.
float fbm(float px, float py) {
    float v = 0, amp = 0.5f;
    for (int i = 0; i < 4; ++i) {
        v += amp * noise(px, py);
        const float qx = (0.8f * px - 0.6f * py) * 2.02f + 1.7f;
        const float qy = (0.6f * px + 0.8f * py) * 2.02f + 9.2f;
        px = qx;
        py = qy;
        amp *= 0.5f;
    }
    return v;
}
// Smoothstep: 0 below a, 1 above b, with the same cubic blend between.
float sstep(float a, float b, float x) {
    const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}
// With custom colours, t's fractional part × 3 walks a → b → c → a. For t = 0.5, x = 1.5, giving
// the halfway mix of b and c. Otherwise each channel follows a cosine phase-shifted by a third of
// a turn, ranging over [0.1, 1].
std::array<float, 3> palette(const AmbienceParams& p, float t) {
    std::array<float, 3> out;
    if (p.custom > 0.5f) {
        const float x = (t - std::floor(t)) * 3;
        const float* a = x < 1 ? p.color_a : (x < 2 ? p.color_b : p.color_c);
        const float* b = x < 1 ? p.color_b : (x < 2 ? p.color_c : p.color_a);
        const float f = x < 1 ? x : (x < 2 ? x - 1 : x - 2);
        for (int i = 0; i < 3; ++i) out[i] = mixf(a[i], b[i], f);
    } else {
        const float off[3] = {0.0f, 0.33f, 0.67f};
        for (int i = 0; i < 3; ++i) out[i] = 0.55f + 0.45f * std::cos(6.2831853f * (t + off[i]));
    }
    return out;
}
std::array<float, 3> shade(const AmbienceParams& p, float u, float v) {
    const float aspect = p.resolution[0] / std::max(p.resolution[1], 1.0f);
    const float T = p.time;
    std::array<float, 3> out{};
    // Storm: polar coordinates around the centre in aspect-corrected units. r is floored at 0.001
    // so the logarithm stays finite in the centre pixel.
    if (p.mode > 0.5f) {
        const float px = (u - 0.5f) * aspect, py = v - 0.5f;
        const float r = std::max(std::hypot(px, py), 0.001f);
        const float eye = std::max(p.scale, 0.02f);
        const float lr = std::log(r / eye);
        // Adding 1.9 × log(r / eye) to the angle turns the noise lookups into arms that spiral
        // outward, and the − 0.35 T term rotates them over time.
        const float a = std::atan2(py, px) + 1.9f * lr - 0.35f * T;
        const float dx = std::cos(a), dy = std::sin(a);
        const float radial = 2.2f * lr - 1.4f * T;
        const float f = fbm(1.6f * dx + radial + 0.4f * p.bass * dx, 1.6f * dy + 0.4f * p.bass * dy);
        const float g = fbm(3.1f * dx + 1.7f * radial, 3.1f * dy + 4.3f);
        // z measures the distance from the wall at 1.25 × eye in units of 0.35 × eye. The exp(−z²)
        // term is the bright wall ring; the smoothstep terms hold the spiral arms between 0.9 and
        // 1.7 × eye and fade them out from r = 0.45 to 1.
        const float z = (r - 1.25f * eye) / (0.35f * eye);
        const float density = sstep(0.3f, 0.85f, 0.75f * f + 0.45f * g) * sstep(0.9f * eye, 1.7f * eye, r) *
                                  (1 - sstep(0.45f, 1.0f, r)) +
                              std::exp(-(z * z)) * (0.4f + 0.6f * f);
        float low[3] = {0.30f, 0.38f, 0.62f}, high[3] = {0.85f, 0.90f, 1.0f}, tint[3] = {0.6f, 0.45f, 1.0f};
        if (p.custom > 0.5f) {
            std::copy_n(p.color_a, 3, low);
            std::copy_n(p.color_b, 3, high);
            std::copy_n(p.color_c, 3, tint);
        }
        // Light rises with level and mid. The beat adds a tint proportional to the finer noise g.
        const float light = 0.14f + 0.24f * p.level + 0.2f * p.mid;
        for (int i = 0; i < 3; ++i) {
            const float base = mixf(low[i], high[i], f);
            out[i] = base * base * density * light + tint[i] * p.beat * 0.35f * g * density;
        }
        return out;
    }
    // Clouds: a beat of 1 zooms in by 12%, and the position is centred and aspect-corrected before
    // the nested warps.
    const float zoom = 1 - 0.12f * p.beat;
    const float px = (u - 0.5f) * aspect * p.scale * 2 * zoom, py = (v - 0.5f) * p.scale * 2 * zoom;
    const float qx = fbm(px, py + 0.12f * T), qy = fbm(px + 5.2f - 0.10f * T, py + 1.3f);
    // Domain warping: q moves the lookup for r, and r moves the lookup for f. The warp strength
    // grows with bass and beat.
    const float warp = 1.6f + 1.8f * p.bass + 0.8f * p.beat;
    const float rx = fbm(px + warp * qx + 1.7f + 0.15f * T, py + warp * qy + 9.2f);
    const float ry = fbm(px + warp * qx + 8.3f, py + warp * qy + 2.8f - 0.126f * T);
    const float sx = 0.6f * p.treble * std::sin(1.3f * T), sy = 0.6f * p.treble * std::cos(1.1f * T);
    const float f = fbm(px + warp * rx + sx, py + warp * ry + sy);
    const auto col = palette(p, p.hue + 0.55f * f + 0.35f * std::hypot(qx, qy));
    const float density = sstep(0.15f, 0.9f, 1.6f * f * f + 0.3f * std::hypot(rx, ry));
    const float light = density * (0.3f + 0.55f * p.level + 0.5f * p.beat) * p.brightness;
    const float cx = u - 0.5f, cy = v - 0.5f;
    // 1 − 1.6 × d² clamped to [0, 1]: 1 at the centre and 0.2 in a corner, where d² = 0.5.
    const float vignette = std::clamp(1 - 1.6f * (cx * cx + cy * cy), 0.0f, 1.0f);
    for (int i = 0; i < 3; ++i) out[i] = col[i] * col[i] * light * vignette;
    return out;
}
}  // namespace clouds

TEST_F(GlShaders, CloudsAndStormFollowTheirMaths) {
    constexpr std::uint32_t W = 48, H = 27;
    AmbienceParams p{};
    p.resolution[0] = W;
    p.resolution[1] = H;
    p.time = 1.7f;
    p.bass = 0.4f;
    p.mid = 0.3f;
    p.treble = 0.5f;
    p.level = 0.6f;
    p.beat = 0.5f;
    p.hue = 0.2f;
    p.brightness = 1.2f;
    const float a[4] = {0.9f, 0.2f, 0.1f, 1}, b[4] = {0.1f, 0.8f, 0.3f, 1}, c[4] = {0.2f, 0.3f, 1.0f, 1};
    struct Case {
        const char* name;
        float mode, scale, custom;
    };
    for (const Case& k : {Case{"clouds", 0, 1.3f, 0}, Case{"own colours", 0, 0.8f, 1}, Case{"storm", 1, 0.15f, 0},
                          Case{"storm, own colours", 1, 0.1f, 1}}) {
        SCOPED_TRACE(k.name);
        p.mode = k.mode;
        p.scale = k.scale;
        p.custom = k.custom;
        // Without custom colours, the colour arrays are zeroed, so leftovers from an earlier case
        // cannot leak in. The zero temporary lives until the end of the statement, past the copy.
        std::copy_n(k.custom > 0.5f ? a : std::array<float, 4>{}.data(), 4, p.color_a);
        std::copy_n(k.custom > 0.5f ? b : std::array<float, 4>{}.data(), 4, p.color_b);
        std::copy_n(k.custom > 0.5f ? c : std::array<float, 4>{}.data(), 4, p.color_c);
        const Image out =
            run(ShaderId::Ambience, {BindGroupLayoutEntry::uniform_buffer(0, F)}, {{0, gpu::BufferBinding{buffer(p)}}}, W, H);
        float brightest = 0.0f;
        // Every third pixel from 1: 16 columns by 9 rows, compared at pixel centres.
        for (std::uint32_t y = 1; y < H; y += 3) {
            for (std::uint32_t x = 1; x < W; x += 3) {
                const auto want = clouds::shade(p, (x + 0.5f) / W, (y + 0.5f) / H);
                for (int i = 0; i < 3; ++i) {
                    // An absolute 2e-3 plus a relative 2e-3, since values above 1 lose absolute
                    // precision as half floats.
                    ASSERT_NEAR(out.at(x, y)[i], want[i], 2e-3f + 2e-3f * std::fabs(want[i]))
                        << x << "," << y << " channel " << i;
                    brightest = std::max(brightest, want[i]);
                }
                ASSERT_EQ(out.at(x, y)[3], 1.0f);
            }
        }
        EXPECT_GT(brightest, 0.05f);  // the comparison saw light, not only black
    }
}

// The final composite against the same maths on the CPU (with the sampler's bilinear,
// clamp-to-edge filtering), over every pixel, for a table of settings.
namespace composite {
// Bilinear filtering like the sampler's: texel centres sit at (i + 0.5)/w, and neighbours outside
// the picture clamp to the edge texel. With w = 4, u = 0.125 gives x = 0, exactly texel 0. u =
// 0.25 gives x = 0.5, an even mix of texels 0 and 1.
std::array<float, 3> sample(const Image& im, float u, float v) {
    const float x = u * im.w - 0.5f, y = v * im.h - 0.5f;
    const float x0 = std::floor(x), y0 = std::floor(y);
    const float fx = x - x0, fy = y - y0;
    auto texel = [&](float tx, float ty, int c) {
        // The clamp runs on the float before the cast, so x0 = −1 becomes texel 0, not a wrapped
        // unsigned value.
        const auto cx = static_cast<std::uint32_t>(std::clamp(tx, 0.0f, static_cast<float>(im.w - 1)));
        const auto cy = static_cast<std::uint32_t>(std::clamp(ty, 0.0f, static_cast<float>(im.h - 1)));
        return im.at(cx, cy)[c];
    };
    std::array<float, 3> out;
    for (int c = 0; c < 3; ++c) {
        const float top = texel(x0, y0, c) + (texel(x0 + 1, y0, c) - texel(x0, y0, c)) * fx;
        const float bottom = texel(x0, y0 + 1, c) + (texel(x0 + 1, y0 + 1, c) - texel(x0, y0 + 1, c)) * fx;
        out[c] = top + (bottom - top) * fy;
    }
    return out;
}
float sstep(float a, float b, float x) {
    const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}
std::array<float, 4> shade(const Image& scene, const FinalParams& p, float u0, float v0) {
    using V = std::array<float, 3>;
    // Framing divides the centred coordinate by the scale, floored at 0.05. A positive offset[0]
    // moves the picture right and a positive offset[1] moves it up, since v is top-down.
    float u = (u0 - 0.5f - p.offset[0]) / std::max(p.scale, 0.05f) + 0.5f;
    float v = (v0 - 0.5f + p.offset[1]) / std::max(p.scale, 0.05f) + 0.5f;
    // outside is decided before mirroring, so a mirrored framed picture still shows the background
    // beyond its frame.
    const bool outside = u < 0 || v < 0 || u > 1 || v > 1;
    // Rounds the mirror value to an integer. Bit 0 folds the right half onto the left and bit 1
    // the bottom onto the top.
    const auto m = static_cast<std::uint32_t>(p.mirror + 0.5f);
    if (m & 1u) u = 0.5f - std::fabs(u - 0.5f);
    if (m & 2u) v = 0.5f - std::fabs(v - 0.5f);
    const V plain = outside ? V{} : sample(scene, u, v);
    V col = plain;
    // Rows: tile t spans [t·h, (t + 1)·h] and shows the band of the scene around 0.5, offset by
    // the pixel's position within the tile. Neighbouring tiles reach o = overlap × h past their
    // edges and fade out by smoothstep across that reach.
    if (p.grid_enabled > 0.5f) {
        const float rows = std::max(1.0f, p.grid_rows);
        const float h = 1.0f / rows;
        const float o = std::clamp(p.grid_overlap, 0.0f, 1.0f) * h;
        const float home = std::floor(v / h);
        V acc{};
        // Only the pixel's own tile and the one on each side are visited. The "rows overlapping by
        // half a row" case relies on this limit.
        for (float t = home - 1; t <= home + 1; t += 1) {
            if (t < 0 || t > rows - 1) continue;
            const float c0 = t * h, c1 = c0 + h;
            if (v < c0 - o || v > c1 + o) continue;
            // Distance outside the tile, in units of the overlap: 0 inside the tile and 1 at the
            // end of its reach. o is floored at 0.001 so that zero overlap does not divide by
            // zero.
            const float d = std::max({c0 - v, v - c1, 0.0f}) / std::max(o, 0.001f);
            const float fade = 1 - sstep(0, 1, d);
            const V s = sample(scene, u, std::clamp(v + 0.5f - (t + 0.5f) * h, 0.0f, 1.0f));
            for (int i = 0; i < 3; ++i) acc[i] += s[i] * fade;
        }
        // The summed tiles are clamped to [0, 1] before opacity mixes them over plain.
        for (int i = 0; i < 3; ++i)
            col[i] = plain[i] + (std::clamp(acc[i], 0.0f, 1.0f) - plain[i]) * p.grid_opacity;
    }
    for (auto& c : col) c *= p.exposure;
    if (std::fabs(p.hue_shift) > 0.0001f) {
        const float Y = 0.299f * col[0] + 0.587f * col[1] + 0.114f * col[2];
        const float I = 0.596f * col[0] - 0.274f * col[1] - 0.322f * col[2];
        const float Q = 0.211f * col[0] - 0.523f * col[1] + 0.312f * col[2];
        const float a = p.hue_shift * 6.2831853f;
        const float I2 = I * std::cos(a) - Q * std::sin(a), Q2 = I * std::sin(a) + Q * std::cos(a);
        col = {std::max(Y + 0.956f * I2 + 0.621f * Q2, 0.0f), std::max(Y - 0.272f * I2 - 0.647f * Q2, 0.0f),
               std::max(Y - 1.106f * I2 + 1.703f * Q2, 0.0f)};
    }
    const float luma = 0.2126f * col[0] + 0.7152f * col[1] + 0.0722f * col[2];
    for (int i = 0; i < 3; ++i) {
        // Saturation scales the distance from the Rec. 709 luminance. Tint pulls toward luminance
        // × tint × 1.5, and contrast pivots about 0.5 with a floor of 0.
        col[i] = luma + (col[i] - luma) * p.saturation;
        col[i] = col[i] + (luma * p.tint[i] * 1.5f - col[i]) * p.tint_amount;
        col[i] = std::max((col[i] - 0.5f) * p.contrast + 0.5f, 0.0f);
    }
    if (p.vignette > 0.0001f) {
        // The distance from the centre is scaled by √2, so a corner reaches 1. The vignette starts
        // at 0.35 and is full at 1.
        const float d = std::hypot(u0 - 0.5f, v0 - 0.5f) * 1.41421356f;
        for (auto& c : col) c *= 1 - p.vignette * sstep(0.35f, 1.0f, d);
    }
    // The background fills where the brightest channel is below 1 and is scaled by what light is
    // missing.
    const float light = std::clamp(std::max({col[0], col[1], col[2]}), 0.0f, 1.0f);
    for (int i = 0; i < 3; ++i) col[i] = std::clamp(col[i] + p.background[i] * (1 - light), 0.0f, 1.0f);
    if (p.black_bg > 0.5f) return {col[0], col[1], col[2], 1.0f};
    // Premultiplied output: a brightest channel of 0.4 gives alpha 0.5 and halves every channel.
    // 0.8 and above give alpha 1.
    const float alpha = std::clamp(std::max({col[0], col[1], col[2]}) * 1.25f, 0.0f, 1.0f);
    return {col[0] * alpha, col[1] * alpha, col[2] * alpha, alpha};
}
}  // namespace composite

TEST_F(GlShaders, FinalCompositeFollowsItsMaths) {
    // Red runs left to right, green top to bottom, blue is a coarse pattern.
    constexpr std::uint32_t W = 32, H = 16;
    // Red holds the column centre, green the row centre, and blue one of 0, 0.25, 0.5, 0.75 or 1
    // from (3x + 5y) mod 5. Any misplaced sample shows in some channel.
    Image scene{W, H, {}};
    for (std::uint32_t y = 0; y < H; ++y)
        for (std::uint32_t x = 0; x < W; ++x)
            scene.rgba.insert(scene.rgba.end(),
                              {(x + 0.5f) / W, (y + 0.5f) / H, 0.25f * static_cast<float>((3 * x + 5 * y) % 5), 1.0f});
    struct Case {
        const char* name;
        void (*edit)(FinalParams&);
    };
    const std::vector<Case> cases = {
        {"defaults with rows", [](FinalParams&) {}},
        {"framed over a background",
         [](FinalParams& p) {
             p.grid_enabled = 0;
             p.scale = 0.7f;
             p.offset[0] = 0.1f;
             p.offset[1] = -0.05f;
             p.background[0] = 0.2f;
             p.background[2] = 0.4f;
         }},
        {"mirrored both ways", [](FinalParams& p) { p.mirror = 3; }},
        {"overlapping rows",
         [](FinalParams& p) {
             p.grid_rows = 3;
             p.grid_overlap = 0.34f;
             p.grid_opacity = 0.6f;
         }},
        // Only the nearer neighbour row is sampled up to half a row of overlap.
        {"rows overlapping by half a row",
         [](FinalParams& p) {
             p.grid_rows = 4;
             p.grid_overlap = 0.5f;
             p.grid_opacity = 1;
         }},
        {"many rows, framed and mirrored",
         [](FinalParams& p) {
             p.grid_rows = 5;
             p.grid_overlap = 0.8f;
             p.grid_opacity = 1;
             p.scale = 1.3f;
             p.mirror = 1;
         }},
        {"hue and exposure",
         [](FinalParams& p) {
             p.hue_shift = 0.3f;
             p.exposure = 1.4f;
         }},
        {"saturation, tint and contrast",
         [](FinalParams& p) {
             p.saturation = 0.3f;
             p.tint[0] = 0.2f;
             p.tint[1] = 0.5f;
             p.tint_amount = 0.6f;
             p.contrast = 1.5f;
         }},
        {"vignette", [](FinalParams& p) { p.vignette = 0.8f; }},
        {"transparent where dark",
         [](FinalParams& p) {
             p.black_bg = 0;
             p.exposure = 0.6f;
             p.background[1] = 0.1f;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the real defaults, not plain_final, so the first case checks whatever the
        // defaults switch on.
        FinalParams p = initial_final_values();
        c.edit(p);
        const Image out = final_pass(scene, p);
        for (std::uint32_t y = 0; y < H; ++y) {
            for (std::uint32_t x = 0; x < W; ++x) {
                const auto want = composite::shade(scene, p, (x + 0.5f) / W, (y + 0.5f) / H);
                for (int i = 0; i < 4; ++i) {
                    // Every pixel and all four channels, alpha included.
                    ASSERT_NEAR(out.at(x, y)[i], want[i], 4e-3f) << x << "," << y << " channel " << i;
                }
            }
        }
    }
}

// Whole frames at 320 × 180 with the synthetic signal.
class GlFrames : public GlShaders {
protected:
    // Feeds the analyser frames × 800 synthetic samples, with a 1/60 s step per call. The features
    // after the last call come back. The generator starts from kSynthSeed each time, so the same
    // frame count always gives the same features.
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
            f = analyzer.analyze(1.0f / 60.0f, AnalysisSettings::from(cfg));
        }
        return f;
    }

    // Builds, prepares and composites one frame for a w × h surface into a 320 × 180
    // window-like target.
    Image frame(WaveRenderer& r, const AudioFeatures& f, const VisualCfg& cfg, double t, std::uint32_t w = 320,
                std::uint32_t h = 180) {
        // The scene is built for a w × h surface. The window target stays 320 × 180 whatever w and
        // h are, so a larger surface is scaled down into it.
        r.build_scene_frame(f, cfg, static_cast<float>(w), static_cast<float>(h), t, 1.0f, 1.0f);
        auto enc = gpu_.device.create_command_encoder();
        // prepare records the renderer's offscreen passes into enc before the window pass, so one
        // submit runs them in order.
        r.prepare(gpu_.device, gpu_.queue, w, h, enc);
        auto target = gpu_.device.create_texture({"zintu test window", {320, 180, 1}, 1, 1,
                                                  gpu::TextureFormat::Rgba8Unorm,
                                                  TextureUsage::RenderAttachment | TextureUsage::CopySrc});
        {
            gpu::RenderPassDescriptor rp;
            rp.label = "zintu test window pass";
            rp.color_attachments.push_back(
                {target.create_view(), {}, gpu::LoadOp::Clear, gpu::Color{0, 0, 0, 1}, gpu::StoreOp::Store});
            auto pass = enc.begin_render_pass(rp);
            // paint draws the composite into the window pass; the flipped read gives the picture
            // as it appears.
            r.paint(pass);
        }
        gpu_.queue.submit(enc.finish());
        return read(target, true);
    }

    // Mean luminance over rows [y0, y1) and all columns.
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
    // Three frames, so that trail and feedback state have had a few steps. The last frame is
    // checked.
    for (int i = 0; i < 3; ++i) im = frame(r, f, VisualCfg::mode_defaults(VisualMode::WavyForm3), 1.0 + i / 60.0);
    EXPECT_EQ(r.scene.vertex_count, 2u * 6138u);
    float peak = 0.0f;
    // The brightest pixel of the middle third of the window, rows 60 to 119.
    for (std::uint32_t y = 60; y < 120; ++y)
        for (std::uint32_t x = 0; x < 320; ++x) peak = std::max(peak, im.luma(x, y));
    EXPECT_GT(peak, 0.5f);
    const float middle = band_mean(im, 75, 105);
    // The middle band, rows 75 to 104, must be more than twice as bright as the top and bottom 18
    // rows.
    EXPECT_GT(middle, 2.0f * band_mean(im, 0, 18));
    EXPECT_GT(middle, 2.0f * band_mean(im, 162, 180));
}

// This process's resident memory in bytes.
std::int64_t resident_bytes() {
    // Linux reports VmRSS in kB. stoll skips the spaces after the tag and stops at " kB", so ×
    // 1024 gives bytes. The result is −1 when the line is not found.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    return -1;
}

// A window far beyond what the device can make (16384 × 16384: its 4x multisampled scene
// alone would take 8 GiB) is drawn at a size that can be made, scaled to the window, and the
// window is lit again when it shrinks. The memory goes back, and a storm of sizes piles
// nothing up. Mesa's llvmpipe keeps the textures its queued scenes drew with until it reuses
// those scene slots, which can be long after: so the test asks for most of the big targets'
// memory back, not for every byte.
TEST_F(GlFrames, HugeWindowDrawsScaledAndGivesItsMemoryBack) {
    WaveRenderer r(gpu_.device, gpu_.adapter, gpu::TextureFormat::Rgba8Unorm);
    const auto f = synthetic_features(45);
    const VisualCfg cfg = VisualCfg::mode_defaults(VisualMode::WavyForm3);
    double t = 1.0;
    // Checks the same middle-lit pattern as WavyForm3IsLitAlongTheMiddle.
    auto lit_along_the_middle = [&](const Image& im) {
        const float middle = band_mean(im, 75, 105);
        EXPECT_GT(middle, 2.0f * band_mean(im, 0, 18));
        EXPECT_GT(middle, 2.0f * band_mean(im, 162, 180));
    };
    auto settle = [&] {
        // Four frames at widths 320 to 323, then one at the window size, before the middle is
        // checked.
        for (std::uint32_t i = 0; i < 4; ++i) frame(r, f, cfg, t += 1.0 / 60.0, 320 + i, 180);
        lit_along_the_middle(frame(r, f, cfg, t += 1.0 / 60.0));
    };
    settle();
    // The baseline is taken after settle(), so memory that normal sizes use is already counted.
    const std::int64_t start = resident_bytes();
    ASSERT_GT(start, 0);

    lit_along_the_middle(frame(r, f, cfg, t += 1.0 / 60.0, 16384, 16384));
    const std::int64_t big = resident_bytes();
    // targets() gives the renderer's current render targets.
    const auto& tg = *r.targets();
    EXPECT_EQ(tg.width, 16384u);
    // The surface width is recorded as 16384, while the scene texture is smaller and square,
    // following the square surface.
    EXPECT_LT(tg.scene_texture.width(), 16384u);
    EXPECT_EQ(tg.scene_texture.height(), tg.scene_texture.width());
    // Only the refused textures were reported, each once.
    EXPECT_FALSE(errors_.empty());
    for (const auto& e : errors_) EXPECT_NE(e.find("no memory"), std::string::npos) << e;
    errors_.clear();

    lit_along_the_middle(frame(r, f, cfg, t += 1.0 / 60.0));
    settle();
    const std::int64_t back = resident_bytes();
    // The growth that remains must be under half of what the huge frame added.
    EXPECT_LT(back - start, (big - start) / 2) << "started at " << start << ", took " << big;

    // 16 sizes: widths from 400 to 1555 in steps of 77, heights from 300 up to 910, with the
    // height cycling every 11 frames.
    for (std::uint32_t i = 0; i < 16; ++i) frame(r, f, cfg, t += 1.0 / 60.0, 400 + 77 * i, 300 + 61 * (i % 11));
    settle();
    // After all the resizes, resident memory may exceed the earlier level by less than 192 MiB
    // (192 << 20 bytes).
    EXPECT_LT(resident_bytes(), back + (192 << 20)) << "back at " << back;
}

TEST_F(GlFrames, AmbienceCloudsFillTheWindow) {
    WaveRenderer r(gpu_.device, gpu_.adapter, gpu::TextureFormat::Rgba8Unorm);
    const auto f = synthetic_features(45);
    Image im;
    for (int i = 0; i < 3; ++i) im = frame(r, f, VisualCfg::mode_defaults(VisualMode::Ambience), 2.0 + i / 60.0);
    // The mean over the whole window, later used for the spread.
    const float mean = band_mean(im, 0, 180);
    double var = 0.0;
    for (std::uint32_t y = 0; y < 180; ++y)
        for (std::uint32_t x = 0; x < 320; ++x) var += std::pow(im.luma(x, y) - mean, 2.0);
    EXPECT_GT(mean, 0.02f);
    // The standard deviation of luminance must exceed 0.01, so the picture varies.
    EXPECT_GT(std::sqrt(var / (320.0 * 180.0)), 0.01);  // clouds, not a flat fill
    // The vignette darkens the corners against the centre.
    EXPECT_GT(band_mean(im, 80, 100), band_mean(im, 0, 4));
}

// Mean luminance over the pixels where `inside(x, y)` holds.
template <class Pred>
float mean_where(const Image& im, Pred inside) {
    // Pixels are tested at their centres, x + 0.5 and y + 0.5. The result is 0 when no pixel
    // matches.
    double sum = 0.0;
    std::size_t n = 0;
    for (std::uint32_t y = 0; y < im.h; ++y) {
        for (std::uint32_t x = 0; x < im.w; ++x) {
            if (!inside(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f)) continue;
            sum += im.luma(x, y);
            ++n;
        }
    }
    return n ? static_cast<float>(sum / static_cast<double>(n)) : 0.0f;
}

// The fraction of pixels, from 0 to 1, whose luminance exceeds level.
float share_brighter_than(const Image& im, float level) {
    std::size_t n = 0;
    for (std::uint32_t y = 0; y < im.h; ++y)
        for (std::uint32_t x = 0; x < im.w; ++x) n += im.luma(x, y) > level;
    return static_cast<float>(n) / static_cast<float>(im.w * im.h);
}

TEST_F(GlFrames, WaveRingLightsRingsAroundTheCentre) {
    WaveRenderer r(gpu_.device, gpu_.adapter, gpu::TextureFormat::Rgba8Unorm);
    const auto f = synthetic_features(45);
    const VisualCfg cfg = VisualCfg::mode_defaults(VisualMode::WaveRing);
    Image im;
    for (int i = 0; i < 4; ++i) im = frame(r, f, cfg, 1.0 + i / 60.0);
    // Rings between the inner radius 0.28 × 28.8 and 28.8 px, wobbling with the wave.
    auto dist = [](float x, float y) { return std::hypot(x - 160.0f, y - 90.0f); };
    // The ring band, 6 to 36 px out, against the centre within 3 px and everything beyond 60 px.
    const float rings = mean_where(im, [&](float x, float y) { return dist(x, y) > 6 && dist(x, y) < 36; });
    const float centre = mean_where(im, [&](float x, float y) { return dist(x, y) < 3; });
    const float outside = mean_where(im, [&](float x, float y) { return dist(x, y) > 60; });
    // The bloom's halo fills the small hole in the middle, but the rings are brighter.
    EXPECT_GT(rings, 0.3f);
    EXPECT_GT(rings, 1.5f * centre);
    EXPECT_GT(rings, 10.0f * outside);
    // Lit all the way round.
    for (int k = 0; k < 8; ++k) {
        // Eight directions, π/4 apart. Along each, points every half pixel from 6 to 36 px out are
        // truncated to a pixel. All of them stay inside the window, since 36 < 90.
        const float a = static_cast<float>(k) * 0.785398f;
        float peak = 0.0f;
        for (float d = 6; d < 36; d += 0.5f) {
            const auto x = static_cast<std::uint32_t>(160.0f + d * std::cos(a));
            const auto y = static_cast<std::uint32_t>(90.0f + d * std::sin(a));
            peak = std::max(peak, im.luma(x, y));
        }
        EXPECT_GT(peak, 0.8f) << "direction " << k;
    }
}

TEST_F(GlFrames, ScopeLineCrossesTheWindow) {
    WaveRenderer r(gpu_.device, gpu_.adapter, gpu::TextureFormat::Rgba8Unorm);
    const auto f = synthetic_features(45);
    const VisualCfg cfg = VisualCfg::mode_defaults(VisualMode::Scope);
    Image im;
    for (int i = 0; i < 4; ++i) im = frame(r, f, cfg, 1.0 + i / 60.0);
    // Every column is lit somewhere around the middle line, from edge to edge.
    for (std::uint32_t x = 2; x < 318; ++x) {
        float peak = 0.0f;
        for (std::uint32_t y = 40; y < 140; ++y) peak = std::max(peak, im.luma(x, y));
        ASSERT_GT(peak, 0.3f) << "column " << x;
    }
    const float middle = band_mean(im, 60, 120);
    EXPECT_GT(middle, 5.0f * band_mean(im, 0, 15));
    EXPECT_GT(middle, 5.0f * band_mean(im, 165, 180));
}

TEST_F(GlFrames, WindmillErasesItsBandBetweenLitEdges) {
    WaveRenderer r(gpu_.device, gpu_.adapter, gpu::TextureFormat::Rgba8Unorm);
    AudioFeatures f = synthetic_features(45);
    // beat is cleared for the frames below.
    f.beat = false;
    const VisualCfg cfg = VisualCfg::mode_defaults(VisualMode::Windmill);
    Image im;
    for (int i = 0; i < 8; ++i) im = frame(r, f, cfg, 1.0 + i / 60.0);
    // The band's direction and half width as the scene placed them this frame.
    const float a = static_cast<float>(r.scene.fx.windmill_angle);
    const float ux = std::cos(a), uy = std::sin(a);
    // The half width in pixels is 180 × the configured width, widened by 45% at full flash.
    const float W = 180.0f * cfg.windmill_width * (1.0f + 0.45f * r.scene.fx.flash);
    // The signed distance of a point from the band's centre line through (160, 90) along (ux, uy),
    // as a 2D cross product.
    auto across = [&](float x, float y) { return (x - 160.0f) * uy - (y - 90.0f) * ux; };
    // Inside stays 6 px clear of the edge. The edge zone runs from 2 px inside to 12 px outside.
    const float inside = mean_where(im, [&](float x, float y) { return std::fabs(across(x, y)) < W - 6; });
    const float edges = mean_where(im, [&](float x, float y) {
        const float d = std::fabs(across(x, y));
        return d > W - 2 && d < W + 12;
    });
    EXPECT_GT(edges, 0.15f);
    EXPECT_GT(edges, 4.0f * inside);
}

TEST_F(GlFrames, NiagaraColumnsFlowInwards) {
    WaveRenderer r(gpu_.device, gpu_.adapter, gpu::TextureFormat::Rgba8Unorm);
    AudioFeatures f = synthetic_features(45);
    const VisualCfg cfg = VisualCfg::mode_defaults(VisualMode::Niagara);
    // Luminance-weighted column of the light in one half of the window.
    auto centroid = [](const Image& im, std::uint32_t x0, std::uint32_t x1) {
        double sum = 0.0, weight = 0.0;
        for (std::uint32_t y = 0; y < im.h; ++y) {
            for (std::uint32_t x = x0; x < x1; ++x) {
                const double v = std::max(0.0f, im.luma(x, y) - 0.05f);
                sum += v * x;
                weight += v;
            }
        }
        return weight > 0 ? static_cast<float>(sum / weight) : -1.0f;
    };
    std::vector<float> left, right;
    for (int i = 0; i < 12; ++i) {
        // beat is true only on frame 0, so every later movement comes from the trail.
        f.beat = i == 0;  // one emission, then the trail flows
        const Image im = frame(r, f, cfg, 1.0 + i / 60.0);
        if (i == 0) {
            // Two columns at w/2 ± 0.406 w, nothing in the middle yet.
            EXPECT_GT(band_mean(im, 0, 180), 0.0f);
            const float middle = mean_where(im, [](float x, float) { return x > 140 && x < 180; });
            const float sides = mean_where(im, [](float x, float) { return x < 50 || x > 270; });
            // The sides (x < 50 or x > 270) must be more than four times as bright as the middle
            // (140 to 180).
            EXPECT_GT(sides, 4.0f * middle);
        }
        left.push_back(centroid(im, 0, 160));
        right.push_back(centroid(im, 160, 320));
    }
    // Frame after frame, the left light moves right and the right light moves left. Over the 11
    // steps each moves more than 10 px.
    for (std::size_t i = 1; i < left.size(); ++i) {
        EXPECT_GT(left[i], left[i - 1]) << i;
        EXPECT_LT(right[i], right[i - 1]) << i;
    }
    EXPECT_GT(left.back(), left.front() + 10.0f);
    EXPECT_LT(right.back(), right.front() - 10.0f);
}

TEST_F(GlFrames, PaletteTrailsOpenWithoutAFlash) {
    // Scope leaves an opaque trail in both feedback textures; WavyForm3 leaves them alone. The
    // first palette frame after that must start from an empty trail, not from a full one.
    for (VisualMode into : {VisualMode::Niagara, VisualMode::Windmill}) {
        SCOPED_TRACE(visual_mode_key(into));
        WaveRenderer r(gpu_.device, gpu_.adapter, gpu::TextureFormat::Rgba8Unorm);
        const auto f = synthetic_features(45);
        double t = 1.0;
        // Three Scope frames fill both feedback textures. Two WavyForm3 frames then leave them as
        // they are before the palette mode starts.
        for (int i = 0; i < 3; ++i) frame(r, f, VisualCfg::mode_defaults(VisualMode::Scope), t += 1.0 / 60);
        for (int i = 0; i < 2; ++i) frame(r, f, VisualCfg::mode_defaults(VisualMode::WavyForm3), t += 1.0 / 60);
        const Image im = frame(r, f, VisualCfg::mode_defaults(into), t += 1.0 / 60);
        // An empty start gives a dark frame, with a mean below 0.15 and under 10% of pixels above
        // 0.5.
        EXPECT_LT(band_mean(im, 0, 180), 0.15f);
        EXPECT_LT(share_brighter_than(im, 0.5f), 0.1f);
    }
}

TEST_F(GlFrames, EveryModeRunsItsPassesWithoutErrors) {
    for (std::uint32_t samples : {4u, 1u}) {
        WaveRenderer r(gpu_.device, gpu_.adapter, gpu::TextureFormat::Rgba8Unorm);
        // The second round, on a fresh renderer, is left out when the renderer reports a single
        // sample.
        if (samples == 1 && r.msaa_samples() == 1) break;
        const auto f = synthetic_features(10);
        double t = 3.0;
        for (VisualMode m : kAllVisualModes) {
            const Image im = frame(r, f, VisualCfg::mode_defaults(m), t += 1.0 / 60.0);
            // Every mode, one frame each, in order. Each read-back value must be finite.
            for (float v : im.rgba) ASSERT_TRUE(std::isfinite(v)) << static_cast<int>(m);
        }
    }
}


// What one frame's triangles put into the scene, worked out on the CPU on a grid of 9 × 9
// points per pixel (corners included). A pixel is lit when every point is well inside a
// triangle and the last triangle over each point has the same uniform colour (then every
// sample, wherever the rasteriser puts it, takes that colour); dark when no triangle's bounds
// come within half a pixel; unknown otherwise (edges, gradients, mixed colours).
struct SceneCoverage {
    // Dark means no triangle's bounds come within half a pixel. Lit means every point is inside a
    // uniform triangle of a single colour. Unknown covers every other pixel, and the tests skip
    // it.
    enum Kind : std::uint8_t { Dark, Lit, Unknown };
    std::uint32_t w = 0, h = 0;
    std::vector<Kind> kind;
    // colour is meaningful only where kind is Lit.
    std::vector<std::array<float, 4>> colour;

    SceneCoverage(const std::vector<LineVertex>& v, std::uint32_t count, std::uint32_t w_, std::uint32_t h_)
        : w(w_), h(h_), kind(w * h, Dark), colour(w * h) {
        // S = 8 steps per pixel. The grid has w·8 + 1 by h·8 + 1 points, so neighbouring pixels
        // share their edge points and each pixel sees 9 × 9.
        constexpr int S = 8;
        const std::uint32_t gw = w * S + 1, gh = h * S + 1;
        // Per grid point: the index of the last triangle with the point well inside it, kNone if
        // no triangle has reached it, or kEdge if the last triangle to reach it had it on an edge.
        constexpr int kNone = -1, kEdge = -2;
        std::vector<int> last(std::size_t{gw} * gh, kNone);
        std::vector<bool> near(std::size_t{w} * h, false);
        // Whole triangles only, in draw order: t steps by 3 while three vertices remain. Later
        // triangles overwrite earlier ones, matching the replace blending.
        for (std::uint32_t t = 0; t + 2 < count; t += 3) {
            const LineVertex& a = v[t];
            const LineVertex& b = v[t + 1];
            const LineVertex& c = v[t + 2];
            const float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
            // Zero-area triangles draw nothing, so they neither mark pixels as near nor touch the
            // grid.
            if (std::fabs(area) < 1e-6f) continue;
            const float x0 = std::min({a.x, b.x, c.x}), x1 = std::max({a.x, b.x, c.x});
            const float y0 = std::min({a.y, b.y, c.y}), y1 = std::max({a.y, b.y, c.y});
            // The pixel bounds are widened by half a pixel and clamped to the surface, so a
            // triangle near a pixel's edge still marks it as near.
            const int px0 = std::max(0, static_cast<int>(std::floor(x0 - 0.5f)));
            const int px1 = std::min(static_cast<int>(w) - 1, static_cast<int>(std::floor(x1 + 0.5f)));
            const int py0 = std::max(0, static_cast<int>(std::floor(y0 - 0.5f)));
            const int py1 = std::min(static_cast<int>(h) - 1, static_cast<int>(std::floor(y1 + 0.5f)));
            for (int py = py0; py <= py1; ++py)
                for (int px = px0; px <= px1; ++px) near[py * w + px] = true;
            const int gx0 = std::max(0, static_cast<int>(std::floor(x0 * S)));
            const int gx1 = std::min(static_cast<int>(gw) - 1, static_cast<int>(std::ceil(x1 * S)));
            const int gy0 = std::max(0, static_cast<int>(std::floor(y0 * S)));
            const int gy1 = std::min(static_cast<int>(gh) - 1, static_cast<int>(std::ceil(y1 * S)));
            // Makes the inside positive for either winding. For (0, 0), (8, 0), (0, 8), area = 64.
            // At point (1, 1) the three edge distances are 1, 4.24 and 1, so d = 1: inside.
            const float sign = area > 0 ? 1.0f : -1.0f;
            // Signed distance from the line p→q, divided by its length so it is in pixels. The
            // 1e-6 floor keeps coinciding vertices from dividing by zero.
            auto edge = [&](const LineVertex& p, const LineVertex& q, float x, float y) {
                const float len = std::hypot(q.x - p.x, q.y - p.y);
                return sign * ((q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x)) / std::max(len, 1e-6f);
            };
            for (int gy = gy0; gy <= gy1; ++gy) {
                for (int gx = gx0; gx <= gx1; ++gx) {
                    const float x = static_cast<float>(gx) / S, y = static_cast<float>(gy) / S;
                    const float d = std::min({edge(a, b, x, y), edge(b, c, x, y), edge(c, a, x, y)});
                    int& cell = last[static_cast<std::size_t>(gy) * gw + static_cast<std::size_t>(gx)];
                    // More than 1e-3 px inside claims the point for triangle t. Within ±1e-3 px of
                    // an edge marks it kEdge. Points outside leave the cell as it was.
                    if (d > 1e-3f) cell = static_cast<int>(t);
                    else if (d > -1e-3f) cell = kEdge;
                }
            }
        }
        // A triangle counts as uniform when all three vertices share their RGB. Its colour is
        // taken from the first vertex, alpha included.
        auto uniform = [&](int t, std::array<float, 4>* out) {
            const LineVertex* p = &v[static_cast<std::size_t>(t)];
            for (int k = 1; k < 3; ++k) {
                if (p[k].r != p[0].r || p[k].g != p[0].g || p[k].b != p[0].b) return false;
            }
            *out = {p[0].r, p[0].g, p[0].b, p[0].a};
            return true;
        };
        for (std::uint32_t py = 0; py < h; ++py) {
            for (std::uint32_t px = 0; px < w; ++px) {
                const std::size_t i = std::size_t{py} * w + px;
                if (!near[i]) continue;
                kind[i] = Lit;
                // The first point (sx = sy = 0) sets the pixel's colour. Every later point must be
                // claimed by a uniform triangle of that same colour, or the pixel becomes Unknown.
                // The outer loop stops once that happens.
                for (int sy = 0; sy <= S && kind[i] == Lit; ++sy) {
                    for (int sx = 0; sx <= S; ++sx) {
                        const int t = last[(std::size_t{py} * S + sy) * gw + px * S + sx];
                        std::array<float, 4> c;
                        if (t < 0 || !uniform(t, &c) || (sx + sy > 0 && c != colour[i])) {
                            kind[i] = Unknown;
                            break;
                        }
                        colour[i] = c;
                    }
                }
            }
        }
    }
};

class GlSceneFrames : public GlFrames {
protected:
    // The scene as the composite sees it: the finished scene plus its half-size bloom, read
    // with linear filtering at each pixel's centre.
    Image scene_texture(const WaveRenderer& r) {
        // The finished scene plus the largest bloom level bloom_h[0], bilinearly upsampled with
        // edge clamping, the way the composite reads them together.
        Image im = read(r.finished_scene(), false);
        const Image bloom = read(r.targets()->bloom_h[0], false);
        auto texel = [&](int x, int y) {
            return bloom.at(static_cast<std::uint32_t>(std::clamp(x, 0, static_cast<int>(bloom.w) - 1)),
                            static_cast<std::uint32_t>(std::clamp(y, 0, static_cast<int>(bloom.h) - 1)));
        };
        for (std::uint32_t y = 0; y < im.h; ++y) {
            for (std::uint32_t x = 0; x < im.w; ++x) {
                // Maps the scene pixel centre into bloom texel space. With 320 scene columns and
                // 160 bloom columns, pixel 0 lands at −0.25, which blends texel 0 with its clamped
                // copy.
                const float u = (x + 0.5f) / im.w * bloom.w - 0.5f, v = (y + 0.5f) / im.h * bloom.h - 0.5f;
                const int x0 = static_cast<int>(std::floor(u)), y0 = static_cast<int>(std::floor(v));
                const float fx = u - x0, fy = v - y0;
                float* px = &im.rgba[4 * (std::size_t{y} * im.w + x)];
                for (int c = 0; c < 3; ++c) {
                    px[c] += (texel(x0, y0)[c] * (1 - fx) + texel(x0 + 1, y0)[c] * fx) * (1 - fy) +
                             (texel(x0, y0 + 1)[c] * (1 - fx) + texel(x0 + 1, y0 + 1)[c] * fx) * fy;
                }
            }
        }
        return im;
    }
};

// First frame of Alchemy without bloom: the trail starts empty, so the scene is exactly the
// geometry times the injection weight 0.55, and black wherever no line, star or spark reaches.
TEST_F(GlSceneFrames, AlchemyLightsItsGeometryAndNothingElse) {
    WaveRenderer r(gpu_.device, gpu_.adapter, gpu::TextureFormat::Rgba8Unorm);
    AudioFeatures f = synthetic_features(45);
    // The pulse, glow and particle count are fixed so that the star shows and no bloom is added,
    // keeping the lit colours exact.
    f.pulse = 0.6f;  // the star shows
    VisualCfg cfg = VisualCfg::mode_defaults(VisualMode::Alchemy);
    cfg.alchemy_glow = 0.0f;
    cfg.alchemy_particles = 20;
    frame(r, f, cfg, 4.0);
    const Image im = scene_texture(r);
    const SceneCoverage cov(r.scene.vertices, r.scene.vertex_count, 320, 180);
    int lit = 0, dark = 0;
    for (std::uint32_t y = 0; y < 180; ++y) {
        for (std::uint32_t x = 0; x < 320; ++x) {
            const std::size_t i = std::size_t{y} * 320 + x;
            const float* px = im.at(x, y);
            if (cov.kind[i] == SceneCoverage::Lit) {
                ++lit;
                for (int c = 0; c < 3; ++c) {
                    // The injection weight is 0.55, capped at 1.5. Both tolerances are relative
                    // and absolute, since values above 1 lose precision as half floats.
                    const float want = std::min(cov.colour[i][c] * 0.55f, 1.5f);
                    ASSERT_NEAR(px[c], want, 2e-3f + 2e-3f * want) << x << "," << y << " channel " << c;
                }
            } else if (cov.kind[i] == SceneCoverage::Dark) {
                ++dark;
                // Black, up to the faint weights the trail pass's filtered read of the scene
                // gives a neighbouring line.
                for (int c = 0; c < 3; ++c) ASSERT_LT(std::fabs(px[c]), 1e-5f) << x << "," << y << " channel " << c;
            }
        }
    }
    // At least 300 lit and 20000 dark pixels, so both kinds were really compared.
    EXPECT_GT(lit, 300);
    EXPECT_GT(dark, 20000);
    // The middle, inside the star's inner end, and the corners stay black.
    EXPECT_EQ(cov.kind[90 * 320 + 160], SceneCoverage::Dark);
    EXPECT_EQ(cov.kind[2 * 320 + 2], SceneCoverage::Dark);
}

// First frame of the storm without bloom: geometry times 0.6, plus the clouds (checked against
// the cloud maths) everywhere; no light beyond the clouds' edge where no geometry reaches.
TEST_F(GlSceneFrames, HurricaneLightsSpheresTailsAndBoltsOverTheClouds) {
    WaveRenderer r(gpu_.device, gpu_.adapter, gpu::TextureFormat::Rgba8Unorm);
    AudioFeatures f = synthetic_features(45);
    f.beat = true;  // lightning on the first frame
    VisualCfg cfg = VisualCfg::mode_defaults(VisualMode::Hurricane);
    cfg.fx_glow = 0.0f;
    double t = 6.0;
    Image im;
    // A few frames fill the tails; then a fresh trail (mode switch) shows exactly this frame.
    for (int i = 0; i < 8; ++i) frame(r, f, cfg, t += 1.0 / 60.0);
    frame(r, f, VisualCfg::mode_defaults(VisualMode::WavyForm3), t += 1.0 / 60.0);
    frame(r, f, cfg, t += 1.0 / 60.0);
    // The beat set above must have produced bolts on this frame.
    ASSERT_FALSE(r.scene.fx.bolts.empty());
    im = scene_texture(r);
    // The cloud parameters the scene used, with the resolution set to the 320 × 180 surface so the
    // CPU maths sees the same aspect.
    AmbienceParams clouds_p = r.scene.ambience_params;
    clouds_p.resolution[0] = 320;
    clouds_p.resolution[1] = 180;
    const SceneCoverage cov(r.scene.vertices, r.scene.vertex_count, 320, 180);
    int lit = 0, dark = 0, black = 0;
    for (std::uint32_t y = 0; y < 180; ++y) {
        for (std::uint32_t x = 0; x < 320; ++x) {
            const std::size_t i = std::size_t{y} * 320 + x;
            if (cov.kind[i] == SceneCoverage::Unknown) continue;
            const auto sky = clouds::shade(clouds_p, (x + 0.5f) / 320.0f, (y + 0.5f) / 180.0f);
            const float* px = im.at(x, y);
            const bool is_lit = cov.kind[i] == SceneCoverage::Lit;
            (is_lit ? lit : dark) += 1;
            for (int c = 0; c < 3; ++c) {
                // Lit pixels add the geometry × 0.6, capped at 1.5, to the sky. Dark pixels must
                // be the sky alone.
                const float want = (is_lit ? std::min(cov.colour[i][c] * 0.6f, 1.5f) : 0.0f) + sky[c];
                ASSERT_NEAR(px[c], want, 3e-3f + 3e-3f * want) << x << "," << y << " channel " << c;
            }
            // Counts dark pixels where all three sky channels are exactly 0.
            if (!is_lit && sky[0] == 0.0f && sky[1] == 0.0f && sky[2] == 0.0f) ++black;
        }
    }
    EXPECT_GT(lit, 50);
    EXPECT_GT(dark, 20000);
    EXPECT_GT(black, 40);  // the corners beyond the storm
}

// With the default glow the brightest point of the scene is a sphere's white core.
TEST_F(GlSceneFrames, HurricaneSphereCoreIsTheBrightestPoint) {
    WaveRenderer r(gpu_.device, gpu_.adapter, gpu::TextureFormat::Rgba8Unorm);
    const AudioFeatures f = synthetic_features(45);
    const VisualCfg cfg = VisualCfg::mode_defaults(VisualMode::Hurricane);
    double t = 9.0;
    // Checked on each of three consecutive frames.
    for (int i = 0; i < 3; ++i) {
        frame(r, f, cfg, t += 1.0 / 60.0);
        const Image im = scene_texture(r);
        std::uint32_t bx = 0, by = 0;
        float best = -1.0f;
        for (std::uint32_t y = 0; y < 180; ++y)
            for (std::uint32_t x = 0; x < 320; ++x)
                if (im.luma(x, y) > best) {
                    best = im.luma(x, y);
                    bx = x;
                    by = y;
                }
        float nearest = 1e9f;
        // The front point of each trail is where its sphere sits. The core radius is 3 × size +
        // 0.8 px.
        for (const auto* trail : {&r.scene.fx.trail_a, &r.scene.fx.trail_b}) {
            const TrailPoint& s = trail->front();
            const float core = 3.0f * s.size + 0.8f;
            nearest = std::min(nearest, std::hypot(bx + 0.5f - s.x, by + 0.5f - s.y) - core);
        }
        // The brightest pixel's centre must lie within 0.75 px of a core. Its luminance must
        // exceed 1, beyond the display range of the float scene.
        EXPECT_LT(nearest, 0.75f) << "brightest at " << bx << "," << by << " frame " << i;
        EXPECT_GT(best, 1.0f);
    }
}

}  // namespace
}  // namespace zintu::render
