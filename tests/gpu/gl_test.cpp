// The GL back end on a real context (Mesa): small pictures read back as floats.
#include "gpu/gl/gl_backend.hpp"

#include <chrono>
#include <cstring>
#include <thread>

#include <epoxy/gl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes/capture_log_lines.hpp"
#include "fakes/env_guard.hpp"
#include "gpu/cover_shader.hpp"
#include "gpu/gl_fixture.hpp"

namespace zintu::gpu {
namespace {

using ::testing::HasSubstr;

// Pixel-space triangles and full-screen triangles; offscreen stages flip clip-space y so
// textures come out top-row-first.
const char* kShader = R"(
#ifdef ZINTU_VERTEX
layout(std140, binding = 0) uniform Globals { vec2 resolution; vec2 pad; } globals;
layout(location = 0) in vec2 position;
layout(location = 1) in vec4 color;
out vec4 v_color;
out vec2 v_uv;
void vs_pixels() {
    vec2 p = vec2(position.x / globals.resolution.x * 2.0 - 1.0, 1.0 - position.y / globals.resolution.y * 2.0);
    gl_Position = vec4(p.x, -p.y, 0.0, 1.0);
    v_color = color;
}
vec2 corner() {
    int i = gl_VertexID;
    return vec2(i == 1 ? 3.0 : -1.0, i == 2 ? 3.0 : -1.0);
}
void vs_fullscreen() {
    vec2 p = corner();
    gl_Position = vec4(p.x, -p.y, 0.0, 1.0);
    v_uv = vec2((p.x + 1.0) * 0.5, 1.0 - (p.y + 1.0) * 0.5);
}
void vs_surface() {
    vec2 p = corner();
    gl_Position = vec4(p, 0.0, 1.0);
    v_uv = vec2((p.x + 1.0) * 0.5, 1.0 - (p.y + 1.0) * 0.5);
}
#endif
#ifdef ZINTU_FRAGMENT
in vec4 v_color;
in vec2 v_uv;
layout(location = 0) out vec4 out_color;
void fs_color() { out_color = v_color; }
#endif
)";

// A fullscreen draw whose colour comes from two bindings: a uniform block at binding 2 and a
// read-only storage array at binding 3. Only element 1 of the array is read, so the result shows
// whether the right bytes of each buffer reached the shader.
const char* kParamsShader = R"(
#ifdef ZINTU_VERTEX
void vs_fullscreen() {
    int i = gl_VertexID;
    vec2 p = vec2(i == 1 ? 3.0 : -1.0, i == 2 ? 3.0 : -1.0);
    gl_Position = vec4(p.x, -p.y, 0.0, 1.0);
}
#endif
#ifdef ZINTU_FRAGMENT
layout(std140, binding = 2) uniform Params { vec4 color; } params;
layout(std430, binding = 3) readonly buffer Weights { float w[]; } weights;
layout(location = 0) out vec4 out_color;
void fs_params() { out_color = params.color * weights.w[1]; }
#endif
)";

// One colour per value of an overridable constant.
const char* kConstantShader = R"(
#ifdef ZINTU_VERTEX
void vs_fullscreen() {
    int i = gl_VertexID;
    vec2 p = vec2(i == 1 ? 3.0 : -1.0, i == 2 ? 3.0 : -1.0);
    gl_Position = vec4(p.x, -p.y, 0.0, 1.0);
}
#endif
#ifdef ZINTU_FRAGMENT
#ifndef SHADE
#define SHADE 2
#endif
#ifndef GAIN
#define GAIN 1.0
#endif
layout(location = 0) out vec4 out_color;
void fs_shade() {
#if SHADE == 0
    out_color = vec4(1.0, 0.0, 0.0, 1.0);
#elif SHADE == 1
    out_color = vec4(0.0, 1.0, 0.0, 1.0);
#else
    out_color = vec4(0.0, 0.0, 1.0, 1.0);
#endif
    out_color *= GAIN;
}
#endif
)";

// Copies the texture at binding 3 through its sampler, one lookup per pixel at the interpolated
// uv; the sampling and sRGB tests read filtering and decoding off its output.
const char* kSampleShader = R"(
#ifdef ZINTU_VERTEX
out vec2 v_uv;
void vs_fullscreen() {
    int i = gl_VertexID;
    vec2 p = vec2(i == 1 ? 3.0 : -1.0, i == 2 ? 3.0 : -1.0);
    gl_Position = vec4(p.x, -p.y, 0.0, 1.0);
    v_uv = vec2((p.x + 1.0) * 0.5, 1.0 - (p.y + 1.0) * 0.5);
}
#endif
#ifdef ZINTU_FRAGMENT
in vec2 v_uv;
layout(binding = 3) uniform sampler2D source;
layout(location = 0) out vec4 out_color;
void fs_sample() { out_color = texture(source, v_uv); }
#endif
)";

// Default usage of the test textures: drawn into, sampled and copied from.
constexpr auto kTarget = TextureUsage::RenderAttachment | TextureUsage::TextureBinding | TextureUsage::CopySrc;

// Each test gets the 16 × 16 suite context, a fresh GPU layer, and the pixel-space triangle setup
// below: shader module, globals buffer with its layout and bind group for group 0, and a vertex
// buffer.
class GlTest : public testing::GlFixture<16, 16> {
protected:
    void SetUp() override {
        GlFixture::SetUp();
        // A skipped or failed fixture setup leaves no usable gpu_, so nothing more is created.
        if (IsSkipped() || HasFatalFailure()) return;
        module_ = gpu_.device.create_shader_module({.label = "zintu test shader", .source = kShader});
        globals_layout_ = gpu_.device.create_bind_group_layout(
            {.label = "zintu globals layout", .entries = {BindGroupLayoutEntry::uniform_buffer(0, ShaderStage::Vertex)}});
        // 16 bytes: the std140 Globals block, resolution then padding, both vec2.
        globals_ = gpu_.device.create_buffer(
            {.label = "zintu globals", .size = 16, .usage = BufferUsage::Uniform | BufferUsage::CopyDst});
        globals_bind_ = gpu_.device.create_bind_group(
            {.label = "zintu globals bind", .layout = globals_layout_, .entries = {{0, BufferBinding{globals_}}}});
        // Room for six vertices of 24 bytes each; upload_triangle writes three.
        vertices_ = gpu_.device.create_buffer(
            {.label = "zintu vertices", .size = 24 * 6, .usage = BufferUsage::Vertex | BufferUsage::CopyDst});
    }

    Texture texture(std::string label, std::uint32_t w, std::uint32_t h, std::uint32_t samples = 1,
                    TextureFormat format = TextureFormat::Rgba16Float, TextureUsage usage = kTarget) {
        // Multisampled textures get RenderAttachment alone, whatever usage was passed in.
        if (samples > 1) usage = TextureUsage::RenderAttachment;
        return gpu_.device.create_texture(
            {.label = std::move(label), .size = {w, h, 1}, .sample_count = samples, .format = format, .usage = usage});
    }

    RenderPipeline triangle_pipeline(std::uint32_t samples) {
        auto layout = gpu_.device.create_pipeline_layout({.label = "zintu line layout", .bind_group_layouts = {globals_layout_}});
        RenderPipelineDescriptor d{.label = "zintu core pipeline", .layout = layout};
        // Stride 24 is two floats of position and four of colour; colour starts at byte 8 and
        // feeds location 1, matching vs_pixels.
        d.vertex = {.module = module_,
                    .entry_point = "vs_pixels",
                    .buffers = {{.array_stride = 24,
                                 .attributes = {{VertexFormat::Float32x2, 0, 0}, {VertexFormat::Float32x4, 8, 1}}}}};
        d.multisample.count = samples;
        d.fragment = FragmentState{
            .module = module_, .entry_point = "fs_color", .targets = {{.format = TextureFormat::Rgba16Float}}};
        return gpu_.device.create_render_pipeline(d);
    }

    // One triangle over the top-left half of a w x h target.
    void upload_triangle(float w, float h, const float rgba[4]) {
        // The resolution goes to Globals so vs_pixels can map pixel corners to clip space.
        const float g[4] = {w, h, 0, 0};
        gpu_.queue.write_buffer(globals_, 0, std::span<const float>(g));
        std::vector<float> v;
        // Corners (0,0), (w,0), (0,h): on an 8 × 8 target a pixel is covered when its centre has x
        // + y < 8, e.g. (6.5, 0.5) is in and (7.5, 2.5) is out.
        for (auto [x, y] : {std::pair{0.0f, 0.0f}, {w, 0.0f}, {0.0f, h}}) v.insert(v.end(), {x, y, rgba[0], rgba[1], rgba[2], rgba[3]});
        gpu_.queue.write_buffer(vertices_, 0, std::span<const float>(v));
    }

    void draw_triangle(const TextureView& target, const TextureView& resolve, const RenderPipeline& pipeline) {
        auto enc = gpu_.device.create_command_encoder("zintu frame");
        {
            // The pass lives in its own block, so it is closed before the encoder is finished
            // below.
            auto pass = enc.begin_render_pass(
                {.label = "zintu core pass",
                 .color_attachments = {{.view = target, .resolve_target = resolve, .clear_value = {0, 0, 0, 0}}}});
            pass.set_pipeline(pipeline);
            pass.set_bind_group(0, globals_bind_);
            pass.set_vertex_buffer(0, vertices_);
            pass.draw(3);
        }
        gpu_.queue.submit(enc.finish());
    }

    // Readbacks are tightly packed RGBA floats, rows from the top: x = 6, y = 0 of an 8-wide
    // picture starts at float (0 × 8 + 6) × 4 = 24.
    static std::array<float, 4> pixel(const std::vector<float>& px, std::uint32_t w, std::uint32_t x, std::uint32_t y) {
        const auto i = (std::size_t{y} * w + x) * 4;
        return {px[i], px[i + 1], px[i + 2], px[i + 3]};
    }

    // On failure the error becomes a non-fatal test failure and the result is empty; pixel() on
    // that result needs the read to have worked.
    std::vector<float> read(const Texture& t) {
        auto r = gl::read_texture_rgba(t);
        EXPECT_TRUE(r) << r.error().full();
        return r ? *r : std::vector<float>{};
    }

    // A full-screen pipeline over a shader module with the given fragment entry.
    RenderPipeline fullscreen_pipeline(const ShaderModule& module, const char* fs, const BindGroupLayout& layout,
                                       std::optional<BlendState> blend, TextureFormat format = TextureFormat::Rgba16Float,
                                       const char* vs = "vs_fullscreen") {
        // One group slot, holding the caller's layout; no vertex buffers, as the fullscreen
        // entries build their corners from gl_VertexID.
        auto pl = gpu_.device.create_pipeline_layout({.label = "zintu layout", .bind_group_layouts = {layout}});
        RenderPipelineDescriptor d{.label = std::string("zintu ") + fs + " pipeline", .layout = pl};
        d.vertex = {.module = module, .entry_point = vs};
        // A null blend is expected to write the source unchanged; the blend test compares it with
        // BlendState::replace().
        d.fragment = FragmentState{.module = module, .entry_point = fs, .targets = {{.format = format, .blend = blend}}};
        return gpu_.device.create_render_pipeline(d);
    }

    ShaderModule module_;
    BindGroupLayout globals_layout_;
    Buffer globals_;
    BindGroup globals_bind_;
    Buffer vertices_;
};

TEST_F(GlTest, ClearsAndReadsBackUnclampedFloats) {
    auto t = texture("zintu scene", 4, 2);
    auto enc = gpu_.device.create_command_encoder();
    // The returned pass is a temporary that ends at once: a pass that does nothing but clear.
    enc.begin_render_pass(
        {.label = "zintu clear", .color_attachments = {{.view = t.create_view(), .clear_value = {0.25, -1.0, 2.0, 0.5}}}});
    gpu_.queue.submit(enc.finish());
    const auto px = read(t);
    // 4 × 2 pixels of four floats each.
    ASSERT_EQ(px.size(), 4u * 2 * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        // Values below 0 and above 1 come back exactly as written, which needs the unclamped
        // Rgba16Float default format.
        EXPECT_EQ(px[i], 0.25f);
        EXPECT_EQ(px[i + 1], -1.0f);
        EXPECT_EQ(px[i + 2], 2.0f);
        EXPECT_EQ(px[i + 3], 0.5f);
    }
}

TEST_F(GlTest, NewTexturesAndBuffersStartZeroed) {
    // GL storage is undefined at creation; WebGPU's is zero.
    auto t = texture("zintu fresh", 3, 3);
    for (float v : read(t)) EXPECT_EQ(v, 0.0f);
}

TEST_F(GlTest, TriangleLandsTopRowFirst) {
    auto t = texture("zintu scene", 8, 8);
    const float c[4] = {1.0f, 0.5f, -0.25f, 1.0f};
    upload_triangle(8, 8, c);
    draw_triangle(t.create_view(), {}, triangle_pipeline(1));
    const auto px = read(t);
    EXPECT_EQ(pixel(px, 8, 0, 0), (std::array<float, 4>{1.0f, 0.5f, -0.25f, 1.0f}));  // top-left inside
    EXPECT_EQ(pixel(px, 8, 6, 0), (std::array<float, 4>{1.0f, 0.5f, -0.25f, 1.0f}));  // top row, right
    EXPECT_EQ(pixel(px, 8, 0, 6), (std::array<float, 4>{1.0f, 0.5f, -0.25f, 1.0f}));  // left column, low
    // Pixel (7,7) has centre sum 15 and (7,2) has 10, both beyond the x + y = 8 edge.
    EXPECT_EQ(pixel(px, 8, 7, 7), (std::array<float, 4>{0, 0, 0, 0}));                // bottom-right outside
    EXPECT_EQ(pixel(px, 8, 7, 2), (std::array<float, 4>{0, 0, 0, 0}));
    // The program carries its label.
    GLint program = 0;
    // The program of the last pipeline drawn with is still current after submit, so its label can
    // be read here.
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    char label[64] = {};
    glGetObjectLabel(GL_PROGRAM, static_cast<GLuint>(program), sizeof label, nullptr, label);
    EXPECT_STREQ(label, "zintu core pipeline");
}

TEST_F(GlTest, MultisampledPassResolvesIntoTheTarget) {
    const auto feats = gpu_.adapter.get_texture_format_features(TextureFormat::Rgba16Float);
    if (!has(feats.flags, TextureFormatFeatureFlags::MultisampleX4)) GTEST_SKIP() << "no 4x MSAA on this GL";
    auto msaa = texture("zintu scene msaa", 8, 8, 4);
    auto scene = texture("zintu scene", 8, 8);
    const float c[4] = {1, 1, 1, 1};
    upload_triangle(8, 8, c);
    // Drawn into the four-sample texture and resolved into scene, which is the one read back.
    draw_triangle(msaa.create_view(), scene.create_view(), triangle_pipeline(4));
    const auto px = read(scene);
    EXPECT_EQ(pixel(px, 8, 0, 0)[0], 1.0f);
    EXPECT_EQ(pixel(px, 8, 7, 7)[0], 0.0f);
    // Pixels on the diagonal edge are partly covered: only multisampling gives those.
    int partial = 0;
    for (std::uint32_t x = 0; x < 8; ++x) {
        // Pixel (x, 7 − x) has its centre at (x + 0.5) + (7.5 − x) = 8, exactly on the hypotenuse,
        // so its samples split between inside and outside.
        const float r = pixel(px, 8, x, 7 - x)[0];
        if (r > 0.0f && r < 1.0f) ++partial;
    }
    EXPECT_GT(partial, 0);
}

TEST_F(GlTest, CopiesARegionBetweenTextures) {
    auto src = texture("zintu feedback", 4, 4, 1, TextureFormat::Rgba16Float, kTarget | TextureUsage::CopyDst);
    auto dst = texture("zintu scene", 4, 4, 1, TextureFormat::Rgba16Float, kTarget | TextureUsage::CopyDst);
    std::vector<float> pattern;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) pattern.insert(pattern.end(), {float(x), float(y), float(x + 10 * y), 1.0f});
    gpu_.queue.write_texture({.texture = src}, pack_rgba16f(pattern), {}, {4, 4, 1});
    auto enc = gpu_.device.create_command_encoder();
    // Source texels x, y in 1..2 go to destination x 0..1, y 2..3.
    enc.copy_texture_to_texture({.texture = src, .origin = {1, 1, 0}}, {.texture = dst, .origin = {0, 2, 0}}, {2, 2, 1});
    gpu_.queue.submit(enc.finish());
    const auto px = read(dst);
    // dst (0,2) ← src (1,1) = (1, 1, 1 + 10, 1); dst (1,3) ← src (2,2) = (2, 2, 22, 1); dst (2,2)
    // lies outside the 2 × 2 region and stays zero.
    EXPECT_EQ(pixel(px, 4, 0, 2), (std::array<float, 4>{1, 1, 11, 1}));
    EXPECT_EQ(pixel(px, 4, 1, 3), (std::array<float, 4>{2, 2, 22, 1}));
    EXPECT_EQ(pixel(px, 4, 2, 2), (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_EQ(pixel(px, 4, 0, 0), (std::array<float, 4>{0, 0, 0, 0}));
}

// Blends, uniform block at a 256-byte offset, storage buffer at binding 3.
TEST_F(GlTest, BlendsUniformColourScaledFromStorage) {
    auto module = gpu_.device.create_shader_module({.label = "zintu params shader", .source = kParamsShader});
    auto layout = gpu_.device.create_bind_group_layout(
        {.label = "zintu params layout",
         .entries = {BindGroupLayoutEntry::uniform_buffer(2, ShaderStage::Fragment),
                     BindGroupLayoutEntry::storage_buffer(3, ShaderStage::Fragment, true)}});
    // 512 bytes, with the colour written at byte 256 and bound at offset 256 with size 16, so the
    // shader sees only that slice.
    auto params = gpu_.device.create_buffer(
        {.label = "zintu params", .size = 512, .usage = BufferUsage::Uniform | BufferUsage::CopyDst});
    auto weights = gpu_.device.create_buffer(
        {.label = "zintu weights", .size = 16, .usage = BufferUsage::Storage | BufferUsage::CopyDst});
    // Times w[1] = 2 in the shader, the source colour becomes (0.25, 0.5, 1.0, 0.5).
    const float colour[4] = {0.125f, 0.25f, 0.5f, 0.25f};
    gpu_.queue.write_buffer(params, 256, std::span<const float>(colour));
    const float w[4] = {9.0f, 2.0f, 9.0f, 9.0f};  // the shader uses element 1
    gpu_.queue.write_buffer(weights, 0, std::span<const float>(w));
    auto group = gpu_.device.create_bind_group(
        {.label = "zintu params bind",
         .layout = layout,
         .entries = {{2, BufferBinding{params, 256, 16}}, {3, BufferBinding{weights}}}});
    // Source = (0.25, 0.5, 1.0, 0.5); destination cleared to (0.5, 0.25, 0, 0.5).
    struct Case {
        const char* name;
        std::optional<BlendState> blend;
        std::array<float, 4> expected;
    };
    // Additive is src + dst: (0.25 + 0.5, 0.5 + 0.25, 1 + 0, 0.5 + 0.5). Premultiplied is src +
    // dst × (1 − 0.5): (0.25 + 0.25, 0.5 + 0.125, 1.0, 0.5 + 0.25).
    const Case cases[] = {
        {"none", std::nullopt, {0.25f, 0.5f, 1.0f, 0.5f}},
        {"replace", BlendState::replace(), {0.25f, 0.5f, 1.0f, 0.5f}},
        {"additive", BlendState::additive(), {0.75f, 0.75f, 1.0f, 1.0f}},
        {"premultiplied", BlendState::premultiplied_alpha(), {0.5f, 0.625f, 1.0f, 0.75f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh target and pipeline per case, so each case starts from the cleared colour with
        // its own blend.
        auto t = texture("zintu scene", 2, 2);
        auto pipe = fullscreen_pipeline(module, "fs_params", layout, c.blend);
        auto enc = gpu_.device.create_command_encoder();
        {
            auto pass = enc.begin_render_pass(
                {.label = "zintu blend", .color_attachments = {{.view = t.create_view(), .clear_value = {0.5, 0.25, 0, 0.5}}}});
            pass.set_pipeline(pipe);
            pass.set_bind_group(0, group);
            pass.draw(3);
        }
        gpu_.queue.submit(enc.finish());
        const auto px = read(t);
        EXPECT_EQ(pixel(px, 2, 0, 0), c.expected);
        EXPECT_EQ(pixel(px, 2, 1, 1), c.expected);
    }
}

// Pipelines of one module differ by their constants, and the module's default holds without one.
TEST_F(GlTest, PipelineConstantsReplaceTheModulesDefaults) {
    // kConstantShader's #ifndef guards give SHADE 2 and GAIN 1.0 unless a name is defined before
    // them, which is how the cases expect the pipeline constants to arrive.
    auto module = gpu_.device.create_shader_module({.label = "zintu constant shader", .source = kConstantShader});
    auto layout = gpu_.device.create_bind_group_layout({.label = "zintu empty layout", .entries = {}});
    auto pl = gpu_.device.create_pipeline_layout({.label = "zintu layout", .bind_group_layouts = {layout}});
    auto group = gpu_.device.create_bind_group({.label = "zintu empty bind", .layout = layout, .entries = {}});
    struct Case {
        std::vector<PipelineConstant> constants;
        std::array<float, 4> expected;
    };
    // SHADE picks red, green or blue (blue for 2 or no constant) and GAIN scales all four
    // channels: SHADE 1 with GAIN 0.5 gives (0, 1, 0, 1) × 0.5 = (0, 0.5, 0, 0.5).
    const Case cases[] = {
        {{}, {0, 0, 1, 1}},
        {{{"SHADE", 0}}, {1, 0, 0, 1}},
        {{{"SHADE", 1}}, {0, 1, 0, 1}},
        {{{"SHADE", 1}, {"GAIN", 0.5}}, {0, 0.5f, 0, 0.5f}},
        {{{"GAIN", 0.25}}, {0, 0, 0.25f, 0.25f}},
    };
    std::vector<RenderPipeline> made;
    for (const auto& c : cases) {
        RenderPipelineDescriptor d{.label = "zintu constant pipeline", .layout = pl};
        d.vertex = {.module = module, .entry_point = "vs_fullscreen"};
        d.fragment = FragmentState{.module = module,
                                   .entry_point = "fs_shade",
                                   .targets = {{.format = TextureFormat::Rgba16Float}},
                                   .constants = c.constants};
        made.push_back(gpu_.device.create_render_pipeline(d));
        // A pipeline that failed to build would make the draws below meaningless, so the test
        // stops here.
        ASSERT_TRUE(made.back());
    }
    // Drawn after all were made: each keeps its own program.
    for (std::size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(i);
        auto t = texture("zintu scene", 2, 2);
        auto enc = gpu_.device.create_command_encoder();
        {
            // No clear value is given; pixel (1,1) is covered by the fullscreen triangle either
            // way.
            auto pass = enc.begin_render_pass({.label = "zintu shade", .color_attachments = {{.view = t.create_view()}}});
            pass.set_pipeline(made[i]);
            pass.set_bind_group(0, group);
            pass.draw(3);
        }
        gpu_.queue.submit(enc.finish());
        EXPECT_EQ(pixel(read(t), 2, 1, 1), cases[i].expected);
    }
}

TEST_F(GlTest, SamplesThroughTheGroupsSamplerOnItsTextureUnit) {
    auto module = gpu_.device.create_shader_module({.label = "zintu sample shader", .source = kSampleShader});
    // Sampler at binding 1, texture at binding 3: the texture must land on unit 3, where the
    // shader's sampler2D is declared, and take its filtering from the group's sampler.
    auto layout = gpu_.device.create_bind_group_layout(
        {.label = "zintu copy layout",
         .entries = {BindGroupLayoutEntry::sampler(1, ShaderStage::Fragment),
                     BindGroupLayoutEntry::texture(3, ShaderStage::Fragment)}});
    auto source = texture("zintu source", 2, 2, 1, TextureFormat::Rgba16Float,
                          TextureUsage::TextureBinding | TextureUsage::CopyDst);
    // r = column, g = row: top row first.
    const float texels[] = {0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1};
    gpu_.queue.write_texture({.texture = source}, pack_rgba16f(texels), {}, {2, 2, 1});
    auto linear = gpu_.device.create_sampler(
        {.label = "zintu sampler", .mag_filter = FilterMode::Linear, .min_filter = FilterMode::Linear});
    auto group = gpu_.device.create_bind_group(
        {.label = "zintu copy bind",
         .layout = layout,
         .entries = {{1, linear}, {3, source.create_view({.label = "zintu source view"})}}});
    auto pipe = fullscreen_pipeline(module, "fs_sample", layout, std::nullopt);
    // 4 × 4 target from a 2 × 2 source, so the picture is magnified and linear filtering shows.
    auto target = texture("zintu target", 4, 4);
    auto enc = gpu_.device.create_command_encoder();
    {
        auto pass = enc.begin_render_pass({.label = "zintu sample", .color_attachments = {{.view = target.create_view()}}});
        pass.set_pipeline(pipe);
        pass.set_bind_group(0, group);
        pass.draw(3);
    }
    gpu_.queue.submit(enc.finish());
    const auto px = read(target);
    // Linear filtering with clamp to edge: 0, 0.25, 0.75, 1 across four pixels.
    const float ramp[4] = {0.0f, 0.25f, 0.75f, 1.0f};
    // Pixel centres at u = 0.125, 0.375, 0.625, 0.875 fall on texel coordinate 2u − 0.5 = −0.25,
    // 0.25, 0.75, 1.25, which clamp and interpolate to the ramp; rows work the same way through g.
    for (std::uint32_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(pixel(px, 4, i, 0)[0], ramp[i]) << "column " << i;
        EXPECT_FLOAT_EQ(pixel(px, 4, 0, i)[1], ramp[i]) << "row " << i;
    }
    // Unit 3's binding is queried after the submit, then unit 0 is made active again so the query
    // leaves the active unit at its default.
    glActiveTexture(GL_TEXTURE3);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glActiveTexture(GL_TEXTURE0);
    char label[64] = {};
    glGetObjectLabel(GL_TEXTURE, static_cast<GLuint>(bound), sizeof label, nullptr, label);
    // The bound texture carries the view's label, not the texture's.
    EXPECT_STREQ(label, "zintu source view");
}

TEST_F(GlTest, SurfacePassDrawsIntoCurrentFramebufferAndViewportWithoutClearing) {
    // The default framebuffer is the suite context's window, 16 × 16.
    const int w = context_->width(), h = context_->height();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, w, h);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 1, 1);
    // Blue everywhere first, so pixels left alone can be told from drawn ones.
    glClear(GL_COLOR_BUFFER_BIT);
    // The caller's viewport: columns 4..11, the upper half (GL counts rows from the bottom).
    glViewport(4, h / 2, 8, h / 2);

    auto empty = gpu_.device.create_bind_group_layout({.label = "zintu empty layout"});
    auto group = gpu_.device.create_bind_group({.label = "zintu empty bind", .layout = empty});
    // cover_shader's vertex entry does not flip y, unlike the offscreen vs_fullscreen entries.
    auto colour_module = gpu_.device.create_shader_module(
        {.label = "zintu red", .source = testing::cover_shader("vs_surface", "fs_red", "vec4(1.0, 0.0, 0.0, 1.0)")});
    auto pipe = fullscreen_pipeline(colour_module, "fs_red", empty, BlendState::premultiplied_alpha(),
                                    TextureFormat::Rgba8Unorm, "vs_surface");
    // Offscreen work in the same submission must not disturb the surface target.
    auto scratch = texture("zintu scratch", 2, 2);
    auto enc = gpu_.device.create_command_encoder();
    // A temporary pass on another target, ended at once, ahead of the surface pass in the same
    // encoder.
    enc.begin_render_pass({.label = "zintu offscreen", .color_attachments = {{.view = scratch.create_view()}}});
    {
        auto pass = enc.begin_render_pass(
            {.label = "zintu surface pass",
             .color_attachments = {{.view = gpu_.device.surface_view(TextureFormat::Rgba8Unorm), .load_op = LoadOp::Load}}});
        pass.set_pipeline(pipe);
        pass.set_bind_group(0, group);
        pass.draw(3);
    }
    gpu_.queue.submit(enc.finish());

    GLint viewport[4];
    // After submit the caller's viewport and framebuffer 0 must still be in place.
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 4);
    EXPECT_EQ(viewport[1], h / 2);
    EXPECT_EQ(viewport[2], 8);
    GLint fb = -1;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fb);
    EXPECT_EQ(fb, 0);

    // Read back top row first, so GL rows h/2 to h − 1 are rows 0 to h/2 − 1 here: for h = 16 the
    // drawn area is rows 0..7, columns 4..11.
    auto px = gl::read_framebuffer_rgba(0, 0, w, h, h);
    ASSERT_TRUE(px) << px.error().full();
    auto at = [&](int x, int y) { return pixel(*px, static_cast<std::uint32_t>(w), x, y); };
    EXPECT_EQ(at(4, 0), (std::array<float, 4>{1, 0, 0, 1}));       // inside: top rows, x 4..11
    EXPECT_EQ(at(11, h / 2 - 1), (std::array<float, 4>{1, 0, 0, 1}));
    EXPECT_EQ(at(3, 0), (std::array<float, 4>{0, 0, 1, 1}));       // left of the viewport: kept
    EXPECT_EQ(at(12, 0), (std::array<float, 4>{0, 0, 1, 1}));
    EXPECT_EQ(at(4, h / 2), (std::array<float, 4>{0, 0, 1, 1}));   // below it: kept
}

TEST_F(GlTest, SrgbTargetEncodesOnWrite) {
    // Clear an sRGB and a plain 8-bit texture to 0.5, then sample both (sampling decodes sRGB):
    // only an encoded store (188 / 255) decodes back to 0.5; an unencoded one would give 0.21.
    auto module = gpu_.device.create_shader_module({.label = "zintu sample shader", .source = kSampleShader});
    auto layout = gpu_.device.create_bind_group_layout(
        {.label = "zintu copy layout",
         .entries = {BindGroupLayoutEntry::sampler(1, ShaderStage::Fragment),
                     BindGroupLayoutEntry::texture(3, ShaderStage::Fragment)}});
    auto sampler = gpu_.device.create_sampler({.label = "zintu sampler"});
    auto pipe = fullscreen_pipeline(module, "fs_sample", layout, std::nullopt);
    // The plain Rgba8Unorm texture stores 0.5 as it is and samples back 0.5 with no decoding, so
    // both formats expect 0.5.
    for (auto format : {TextureFormat::Rgba8UnormSrgb, TextureFormat::Rgba8Unorm}) {
        SCOPED_TRACE(format_name(format));
        auto src = texture("zintu src", 2, 2, 1, format);
        auto dst = texture("zintu dst", 2, 2);
        auto group = gpu_.device.create_bind_group(
            {.label = "zintu copy bind", .layout = layout, .entries = {{1, sampler}, {3, src.create_view()}}});
        auto enc = gpu_.device.create_command_encoder();
        // A temporary pass that only clears src, ahead of the pass that samples it.
        enc.begin_render_pass(
            {.label = "zintu clear", .color_attachments = {{.view = src.create_view(), .clear_value = {0.5, 0.5, 0.5, 1}}}});
        {
            auto pass = enc.begin_render_pass({.label = "zintu sample", .color_attachments = {{.view = dst.create_view()}}});
            pass.set_pipeline(pipe);
            pass.set_bind_group(0, group);
            pass.draw(3);
        }
        gpu_.queue.submit(enc.finish());
        // dst is Rgba16Float, so the sampled value reaches the readback without a second 8-bit
        // rounding.
        EXPECT_NEAR(read(dst)[0], 0.5f, 0.01f);
    }
    EXPECT_FALSE(glIsEnabled(GL_FRAMEBUFFER_SRGB));  // on for that pass only
}

// A texture the driver has no memory for (16384 × 16384 × 4 samples of Rgba16Float is 8 GiB;
// Mesa's llvmpipe refuses it at once) is one report and a null handle; the device goes on.
TEST_F(GlTest, TextureWithoutMemoryIsOneReportAndNoTexture) {
    std::vector<std::string> seen;
    // Reports from here on go to seen, where the test counts them.
    gpu_.device.set_error_handler([&](std::string_view m) { seen.emplace_back(m); });
    const auto feats = gpu_.adapter.get_texture_format_features(TextureFormat::Rgba16Float);
    if (!has(feats.flags, TextureFormatFeatureFlags::MultisampleX4)) GTEST_SKIP() << "no 4x MSAA on this GL";
    const std::uint32_t side = gpu_.device.limits().max_texture_dimension_2d;
    if (side < 16384) GTEST_SKIP() << "textures up to " << side << " only";
    // side × side × 4 samples × 8 bytes (four half floats): 16384² × 32 bytes = 8 GiB.
    const TextureDescriptor huge{"zintu huge", {side, side, 1}, 1, 4, TextureFormat::Rgba16Float,
                                 TextureUsage::RenderAttachment | TextureUsage::TextureBinding};
    Texture t = gpu_.device.create_texture(huge);
    // A GL that makes it without a report cannot show the out-of-memory path, so the test is
    // skipped, not failed.
    if (t && seen.empty()) GTEST_SKIP() << "this GL made an 8 GiB texture";
    EXPECT_FALSE(t);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_THAT(seen[0], HasSubstr("texture \"zintu huge\": no memory for 16384 x 16384 rgba16float with 4 sample(s)"));
    // The report is the whole outcome: no GL error is left queued behind it.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Later errors are reported as ever, and textures that fit are made.
    glBindTexture(GL_TEXTURE_2D, 0x7FFFFFF0u);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_THAT(seen[1], HasSubstr("GL error"));
    // Drain the queued GL errors so none reaches the checks that follow.
    while (glGetError() != GL_NO_ERROR) {
    }
    // An 8 × 8 four-sample texture is made without a new report.
    EXPECT_TRUE(gpu_.device.create_texture({"zintu small", {8, 8, 1}, 1, 4, TextureFormat::Rgba16Float,
                                            TextureUsage::RenderAttachment | TextureUsage::TextureBinding}));
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(GlTest, ReportsShaderAndGlErrors) {
    std::vector<std::string> seen;
    gpu_.device.set_error_handler([&](std::string_view m) { seen.emplace_back(m); });
    auto bad = gpu_.device.create_shader_module({.label = "zintu broken", .source = R"(
#ifdef ZINTU_VERTEX
void vs_main() { gl_Position = vec4(0.0); }
#endif
#ifdef ZINTU_FRAGMENT
layout(location = 0) out vec4 c;
void fs_main() { c = vec4(undeclared_thing); }
#endif
)"});
    auto layout = gpu_.device.create_bind_group_layout({.label = "zintu empty layout"});
    auto pipe = fullscreen_pipeline(bad, "fs_main", layout, std::nullopt, TextureFormat::Rgba16Float, "vs_main");
    EXPECT_FALSE(pipe);
    // Module and pipeline together give exactly one report, naming the entry and the compiler's
    // complaint.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_THAT(seen[0], HasSubstr("fragment entry fs_main does not compile"));
    EXPECT_THAT(seen[0], HasSubstr("undeclared_thing"));

    // A raw GL error reaches the same handler through the debug callback.
    glBindTexture(GL_TEXTURE_2D, 0x7FFFFFF0u);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_THAT(seen[1], HasSubstr("GL error"));
    // Empty the GL error queue so nothing carries into the next test.
    while (glGetError() != GL_NO_ERROR) {
    }
}

}  // namespace
}  // namespace zintu::gpu

namespace zintu::gpu {
namespace {

// ZINTU_GPU_TIMING: every pass of a submit timed, the means logged every two seconds, one
// line per pass (repeated labels numbered) and a total; nothing without the variable.
TEST_F(GlTest, PassTimingModeLogsEveryPass) {
    // Three runs: ZINTU_GPU_TIMING set to "finish", set to "1", and unset (the empty string).
    for (const char* mode : {"finish", "1", ""}) {
        SCOPED_TRACE(mode);
        test::EnvGuard env;
        if (*mode)
            env.set("ZINTU_GPU_TIMING", mode);
        else
            env.unset("ZINTU_GPU_TIMING");
        capture::fake::CapturedLog log;
        // A GPU layer made after the variable is set, apart from the fixture's gpu_.
        auto made = gl::create_from_current_context();
        ASSERT_TRUE(made) << made.error().full();
        GpuContext g = *made;
        auto t = g.device.create_texture(
            {.label = "zintu timed", .size = {64, 32, 1}, .format = TextureFormat::Rgba16Float, .usage = kTarget});
        auto view = t.create_view();
        auto frame = [&] {
            auto enc = g.device.create_command_encoder();
            // Three passes with no draws, two of them sharing a label, so the log must tell
            // repeated labels apart.
            for (const char* label : {"zintu a", "zintu a", "zintu b"})
                enc.begin_render_pass({.label = label, .color_attachments = {{.view = view}}}).end();
            g.queue.submit(enc.finish());
        };
        frame();
        // Past the two-second period, so the second frame's submit logs the means.
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
        frame();
        std::vector<std::string> lines;
        for (const auto& l : log.sink->lines())
            if (l.logger == "zintu::gpu" && l.text.starts_with("pase")) lines.push_back(l.text);
        if (!*mode) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        // Two lines for the repeated label, one for b, and the total.
        ASSERT_EQ(lines.size(), 4u) << (lines.empty() ? "" : lines.front());
        EXPECT_THAT(lines[0], ::testing::StartsWith("pase zintu a "));
        EXPECT_THAT(lines[0], HasSubstr("(2 veces)"));
        EXPECT_THAT(lines[1], ::testing::StartsWith("pase zintu a #2 "));
        EXPECT_THAT(lines[2], ::testing::StartsWith("pase zintu b "));
        EXPECT_THAT(lines[3], ::testing::StartsWith("pases en total"));
    }
}

}  // namespace
}  // namespace zintu::gpu
