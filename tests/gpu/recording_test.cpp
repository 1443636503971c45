// The recording back end: object log, queue log, pass graph and WebGPU's rejections.
#include "gpu/recording/recording.hpp"

#include <cstring>
#include <functional>
#include <limits>

#include <fmt/format.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zintu::gpu {
namespace {

using recording::Recorder;
using ::testing::HasSubstr;

// Shader source with a vertex part and a fragment part, each behind its own ZINTU_VERTEX or
// ZINTU_FRAGMENT guard. The constant cases in kRejections expect BRIGHT, the only name defined
// behind an #ifndef here, to be accepted as a constant. They expect DIM and the partial name BRIG
// to be reported as not overridable.
const char* kShader = R"(
#ifdef ZINTU_VERTEX
void vs_main() { gl_Position = vec4(0.0); }
#endif
#ifdef ZINTU_FRAGMENT
#ifndef BRIGHT
#define BRIGHT 1
#endif
layout(location = 0) out vec4 color;
void fs_main() { color = vec4(BRIGHT); }
#endif
)";

// Most textures take both usages so they can be a pass target or be sampled through group(). Using
// one texture as both in the same pass is still rejected; see the "texture both attachment and
// binding" case.
constexpr auto kAttachment = TextureUsage::RenderAttachment | TextureUsage::TextureBinding;

// A small scene: a uniform + texture + sampler layout and pipelines for 1 and 4 samples.
struct Fixture {
    // rec must stay declared before dev and queue. Members initialise in declaration order, and
    // dev and queue are taken from the already-constructed recorder.
    Recorder rec;
    Device dev = rec.device();
    Queue queue = rec.queue();
    ShaderModule module;
    BindGroupLayout layout;
    PipelineLayout pipeline_layout;
    Buffer uniforms;
    Buffer vertices;
    Sampler sampler;

    // Creation order matters to the tests. The shader module must come first, because
    // KeepsObjectsWithDescriptorsAndLabels expects objects().front() to be a ShaderModule. The
    // same test counts exactly two live buffers, so adding a buffer here breaks it.
    explicit Fixture(recording::Options o = {}) : rec(o) {
        module = dev.create_shader_module({.label = "zintu test shader", .source = kShader});
        // Binding 0 is a uniform buffer, binding 1 a texture and binding 2 a sampler. group()
        // fills all three, and several rejection cases leave one out or put the wrong kind in.
        layout = dev.create_bind_group_layout(
            {.label = "zintu test layout",
             .entries = {BindGroupLayoutEntry::uniform_buffer(0, ShaderStage::Vertex | ShaderStage::Fragment),
                         BindGroupLayoutEntry::texture(1, ShaderStage::Fragment),
                         BindGroupLayoutEntry::sampler(2, ShaderStage::Fragment)}});
        // One group layout only; the "collides" case builds a layout from two copies of the same
        // group layout.
        pipeline_layout = dev.create_pipeline_layout({.label = "zintu test pipeline layout", .bind_group_layouts = {layout}});
        // 32 bytes: the rejection messages "past the end of 32 bytes" and "16 bytes at 24" are
        // worked out from this size.
        uniforms = dev.create_buffer({.label = "zintu uniforms", .size = 32, .usage = BufferUsage::Uniform | BufferUsage::CopyDst});
        // 240 bytes is 10 vertices at the 24-byte stride used by pipeline(). draw(9) plus draw(1,
        // 1, 9) read exactly vertices 0 to 9, while draw(11) needs 264 bytes and is rejected.
        vertices = dev.create_buffer({.label = "zintu vertices", .size = 240, .usage = BufferUsage::Vertex | BufferUsage::CopyDst});
        sampler = dev.create_sampler({.label = "zintu sampler", .mag_filter = FilterMode::Linear, .min_filter = FilterMode::Linear});
    }

    // Each pipeline gets a single colour target. The vertex layout's stride of 24 is Float32x2 (8
    // bytes at offset 0) plus Float32x4 (16 bytes at offset 8). With with_vertices false the
    // pipeline reads no vertex buffer, so passes using it need none set. The label embeds the
    // sample count, for example "zintu pipeline x4", which tests look up by name.
    RenderPipeline pipeline(std::uint32_t samples, TextureFormat format = TextureFormat::Rgba16Float,
                            std::optional<BlendState> blend = BlendState::replace(), bool with_vertices = true) {
        RenderPipelineDescriptor d{.label = fmt::format("zintu pipeline x{}", samples), .layout = pipeline_layout};
        d.vertex = {.module = module, .entry_point = "vs_main"};
        if (with_vertices)
            d.vertex.buffers = {{.array_stride = 24,
                                 .attributes = {{VertexFormat::Float32x2, 0, 0}, {VertexFormat::Float32x4, 8, 1}}}};
        // The sample count must match the pass attachments; 4 also needs the rgba16float_msaa4
        // option.
        d.multisample.count = samples;
        d.fragment = FragmentState{.module = module, .entry_point = "fs_main", .targets = {{.format = format, .blend = blend}}};
        return dev.create_render_pipeline(d);
    }

    // Has no vertex buffers and one default-constructed colour target, so only the constant list
    // can cause a rejection.
    RenderPipeline pipeline_with_constants(std::vector<PipelineConstant> constants) {
        RenderPipelineDescriptor d{.label = "zintu constant pipeline", .layout = pipeline_layout};
        d.vertex = {.module = module, .entry_point = "vs_main"};
        d.fragment = FragmentState{.module = module, .entry_point = "fs_main", .targets = {{}}, .constants = std::move(constants)};
        return dev.create_render_pipeline(d);
    }

    // Depth is always 1. The default format matches pipeline()'s default, so a pass and a pipeline
    // agree unless a test changes one of them.
    Texture texture(std::string label, std::uint32_t w, std::uint32_t h, TextureUsage usage, std::uint32_t samples = 1,
                    TextureFormat format = TextureFormat::Rgba16Float) {
        return dev.create_texture(
            {.label = std::move(label), .size = {w, h, 1}, .sample_count = samples, .format = format, .usage = usage});
    }

    // Binds the whole uniforms buffer at 0, the given view at 1 and the fixture sampler at 2,
    // matching layout entry for entry.
    BindGroup group(const TextureView& view, std::string label = "zintu test bind") {
        return dev.create_bind_group({.label = std::move(label),
                                      .layout = layout,
                                      .entries = {{0, BufferBinding{uniforms}}, {1, view}, {2, sampler}}});
    }
};

// Checks that descriptors stay readable from handles and from label lookups, and that each
// object's record outlives the object itself.
TEST(RecordingTest, KeepsObjectsWithDescriptorsAndLabels) {
    Fixture f;
    // The streamed message is only built when the assertion fails, that is when errors() is not
    // empty, so front() has an element.
    ASSERT_TRUE(f.rec.errors().empty()) << f.rec.errors().front();
    auto p4 = f.pipeline(4);
    ASSERT_TRUE(p4);
    EXPECT_EQ(p4.sample_count(), 4u);
    EXPECT_EQ(p4.descriptor().fragment->targets[0].blend, BlendState::replace());
    EXPECT_EQ(p4.descriptor().vertex.buffers[0].array_stride, 24u);

    ASSERT_EQ(f.rec.buffers("zintu uniforms").size(), 1u);
    EXPECT_EQ(f.rec.buffers("zintu uniforms")[0], f.uniforms);
    EXPECT_EQ(f.rec.pipelines("zintu pipeline x4")[0].descriptor().multisample.count, 4u);
    // Counts the fixture's uniforms and vertices buffers.
    EXPECT_EQ(f.rec.live_count(ObjectKind::Buffer), 2u);

    {
        // The inner scope makes t and v the only handles, so leaving it releases the texture.
        auto t = f.texture("zintu scene", 8, 4, kAttachment);
        auto v = t.create_view();
        ASSERT_TRUE(v);
        EXPECT_EQ(v.texture(), t);
        EXPECT_EQ(v.width(), 8u);
        EXPECT_EQ(v.format(), TextureFormat::Rgba16Float);
        // The view is a separate kind of object, so it does not add to this Texture count.
        EXPECT_EQ(f.rec.live_count(ObjectKind::Texture, "zintu scene"), 1u);
    }
    // Released with the last handle; the record stays.
    EXPECT_EQ(f.rec.live_count(ObjectKind::Texture, "zintu scene"), 0u);
    const auto& objs = f.rec.objects();
    EXPECT_TRUE(std::any_of(objs.begin(), objs.end(), [](const auto& o) { return o.label == "zintu scene"; }));
    // Creation order is kept.
    EXPECT_EQ(objs.front().kind, ObjectKind::ShaderModule);
    EXPECT_TRUE(f.rec.errors().empty());
}

// The format query must reflect the recorder option, while filtering and render-attachment support
// stay on in both cases.
TEST(RecordingTest, FormatQueryFollowsOptions) {
    for (bool msaa : {true, false}) {
        Recorder rec({.rgba16float_msaa4 = msaa});
        const auto feats = rec.adapter().get_texture_format_features(TextureFormat::Rgba16Float);
        EXPECT_EQ(has(feats.flags, TextureFormatFeatureFlags::MultisampleX4), msaa);
        EXPECT_TRUE(has(feats.flags, TextureFormatFeatureFlags::Filterable));
        EXPECT_TRUE(has(feats.allowed_usages, TextureUsage::RenderAttachment));
    }
    // With 4x multisampling off, both a 4-sample pipeline and a 4-sample texture are rejected.
    // Each returns a handle that tests false, and each adds one error: the pipeline's comes first.
    Fixture no_msaa({.rgba16float_msaa4 = false});
    EXPECT_FALSE(no_msaa.pipeline(4));
    EXPECT_FALSE(no_msaa.texture("zintu scene msaa", 4, 4, TextureUsage::RenderAttachment, 4));
    ASSERT_EQ(no_msaa.rec.errors().size(), 2u);
    EXPECT_THAT(no_msaa.rec.errors()[0], HasSubstr("no 4x multisampling"));
}

// One frame has three commands. First, a 4-sample pass resolves into scene while sampling
// feedback. Then feedback is copied into scene. Then a second pass loads scene and blends
// additively into it. The bind group samples feedback, not scene, so no pass both targets and
// samples the same texture.
TEST(RecordingTest, RecordsPassGraphWithStateOfEachDraw) {
    Fixture f;
    auto pipe4 = f.pipeline(4);
    auto pipe1 = f.pipeline(1, TextureFormat::Rgba16Float, BlendState::additive(), false);
    auto msaa = f.texture("zintu scene msaa", 16, 8, TextureUsage::RenderAttachment, 4);
    // scene takes CopyDst as the copy destination and feedback takes CopySrc as its source;
    // without them the copy is rejected.
    auto scene = f.texture("zintu scene", 16, 8, kAttachment | TextureUsage::CopyDst);
    auto feedback = f.texture("zintu feedback", 16, 8, kAttachment | TextureUsage::CopySrc);
    auto bind = f.group(feedback.create_view());
    auto scene_view = scene.create_view();

    auto enc = f.dev.create_command_encoder("zintu frame");
    {
        auto pass = enc.begin_render_pass({.label = "zintu core pass",
                                           .color_attachments = {{.view = msaa.create_view(),
                                                                  .resolve_target = scene_view,
                                                                  .load_op = LoadOp::Clear,
                                                                  .clear_value = {0, 0, 0, 0}}}});
        pass.set_pipeline(pipe4);
        pass.set_bind_group(0, bind);
        pass.set_vertex_buffer(0, f.vertices);
        pass.draw(9);
        // Vertex 9 occupies bytes 216 to 239, the last vertex that fits in the 240-byte buffer.
        pass.draw(1, 1, 9);
    }  // ended by going out of scope
    // Recorded between the two passes, so it appears as cmds[1].
    enc.copy_texture_to_texture({.texture = feedback}, {.texture = scene}, {16, 8, 1});
    {
        auto pass = enc.begin_render_pass(
            {.label = "zintu add", .color_attachments = {{.view = scene_view, .load_op = LoadOp::Load}}});
        // pipe1 was built without vertex buffers, and no vertex buffer is set in this pass.
        pass.set_pipeline(pipe1);
        pass.set_bind_group(0, bind);
        pass.draw(3);
        pass.end();
    }
    f.queue.submit(enc.finish());
    ASSERT_TRUE(f.rec.errors().empty()) << f.rec.errors().front();

    // Passes and copies from every submitted command buffer, in encoding order.
    const auto cmds = f.rec.submitted_commands();
    ASSERT_EQ(cmds.size(), 3u);
    const auto& core = std::get<RenderPassCommand>(cmds[0]);
    EXPECT_EQ(core.label(), "zintu core pass");
    const auto& att = core.descriptor.color_attachments[0];
    EXPECT_EQ(att.view.texture(), msaa);
    EXPECT_EQ(att.resolve_target.texture(), scene);
    EXPECT_EQ(att.load_op, LoadOp::Clear);
    ASSERT_EQ(core.draws.size(), 2u);
    EXPECT_EQ(core.draws[0].pipeline, pipe4);
    EXPECT_EQ(core.draws[0].bind_groups[0], bind);
    EXPECT_EQ(core.draws[0].vertex_buffers[0].buffer, f.vertices);
    EXPECT_EQ(core.draws[0].vertex_count, 9u);
    EXPECT_EQ(core.draws[1].first_vertex, 9u);

    const auto& copy = std::get<CopyTextureCommand>(cmds[1]);
    EXPECT_EQ(copy.source.texture, feedback);
    EXPECT_EQ(copy.destination.texture, scene);
    EXPECT_EQ(copy.size, (Extent3d{16, 8, 1}));

    const auto& add = std::get<RenderPassCommand>(cmds[2]);
    EXPECT_EQ(add.descriptor.color_attachments[0].load_op, LoadOp::Load);
    ASSERT_EQ(add.draws.size(), 1u);
    EXPECT_EQ(add.draws[0].pipeline.descriptor().fragment->targets[0].blend, BlendState::additive());
    // A pipeline without vertex buffers records none, whatever was set before.
    EXPECT_FALSE(add.draws[0].vertex_buffers[0].buffer);
}

// Two writes land in a 32-byte buffer. Two floats go at offset 8, covering bytes 8 to 15, and one
// uint32 at offset 28, covering bytes 28 to 31. The recorder keeps both the list of writes and the
// resulting buffer bytes.
TEST(RecordingTest, QueueKeepsWritesAndBufferContents) {
    Fixture f;
    const float a[2] = {1.5f, -2.0f};
    f.queue.write_buffer(f.uniforms, 8, std::span<const float>(a));
    const std::uint32_t b[1] = {7};
    f.queue.write_buffer(f.uniforms, 28, std::span<const std::uint32_t>(b));
    ASSERT_TRUE(f.rec.errors().empty()) << f.rec.errors().front();

    // Always the whole buffer size, not just the written ranges.
    auto bytes = f.rec.buffer_contents(f.uniforms);
    ASSERT_EQ(bytes.size(), 32u);
    float got[2];
    std::memcpy(got, bytes.data() + 8, 8);
    EXPECT_EQ(got[0], 1.5f);
    EXPECT_EQ(got[1], -2.0f);
    std::uint32_t tail;
    std::memcpy(&tail, bytes.data() + 28, 4);
    EXPECT_EQ(tail, 7u);
    EXPECT_EQ(bytes[0], std::byte{0});  // untouched bytes stay zero

    auto writes = f.rec.buffer_writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].buffer, f.uniforms);
    EXPECT_EQ(writes[0].offset, 8u);
    EXPECT_EQ(writes[0].data.size(), 8u);

    // clear_log empties the queue log but keeps the buffer contents, as the checks below show.
    f.rec.clear_log();
    EXPECT_TRUE(f.rec.queue_log().empty());
    EXPECT_EQ(f.rec.buffer_contents(f.uniforms).size(), 32u);
    std::memcpy(&tail, f.rec.buffer_contents(f.uniforms).data() + 28, 4);
    EXPECT_EQ(tail, 7u);
}

// Each case does one thing WebGPU rejects; the message names the fault.
struct Rejection {
    // Shown by SCOPED_TRACE when a case fails.
    const char* name;
    // Expected as a substring of the first logged error.
    const char* message;
    // Runs against a freshly built Fixture, so no case sees another's objects or errors.
    std::function<void(Fixture&)> act;
};

// Encodes one pass that draws into target and submits it. A null group skips set_bind_group, and
// vertex_buffer false skips setting f.vertices, so single faults can be provoked. The attachment
// keeps its default load and store settings.
void pass_with(Fixture& f, const Texture& target, const RenderPipeline& pipeline, const BindGroup& group,
               std::uint32_t vertices, bool vertex_buffer = true) {
    auto enc = f.dev.create_command_encoder("zintu frame");
    auto pass = enc.begin_render_pass({.label = "zintu pass", .color_attachments = {{.view = target.create_view()}}});
    pass.set_pipeline(pipeline);
    if (group) pass.set_bind_group(0, group);
    if (vertex_buffer) pass.set_vertex_buffer(0, f.vertices);
    pass.draw(vertices);
    pass.end();
    f.queue.submit(enc.finish());
}

const Rejection kRejections[] = {
    {"pipeline samples differ from the pass", "sample count 4, the pass 1",
     [](Fixture& f) {
         auto t = f.texture("zintu scene", 4, 4, kAttachment);
         // pipeline(4) against a 1-sample target; the bind group and vertex buffer are valid, so
         // only the sample count is at fault.
         pass_with(f, t, f.pipeline(4), f.group(f.texture("zintu src", 4, 4, kAttachment).create_view()), 3);
     }},
    {"pipeline format differs from the pass", "targets rgba8unorm, attachment 0 is rgba16float",
     [](Fixture& f) {
         auto t = f.texture("zintu scene", 4, 4, kAttachment);
         pass_with(f, t, f.pipeline(1, TextureFormat::Rgba8Unorm),
                   f.group(f.texture("zintu src", 4, 4, kAttachment).create_view()), 3);
     }},
    {"attachment without render-attachment usage", "lacks the render-attachment usage",
     [](Fixture& f) {
         auto t = f.texture("zintu scene", 4, 4, TextureUsage::TextureBinding);
         // No group and zero vertices keep the missing usage as the first fault.
         pass_with(f, t, f.pipeline(1), {}, 0);
     }},
    {"sampled texture without texture-binding usage", "lacks the texture-binding usage",
     [](Fixture& f) { f.group(f.texture("zintu src", 4, 4, TextureUsage::RenderAttachment).create_view()); }},
    {"uniform binding without uniform usage", "lacks the uniform usage",
     [](Fixture& f) {
         // Storage only, so binding it as a uniform lacks the uniform usage.
         auto b = f.dev.create_buffer({.label = "zintu b", .size = 16, .usage = BufferUsage::Storage});
         f.dev.create_bind_group({.label = "g",
                                  .layout = f.layout,
                                  .entries = {{0, BufferBinding{b}},
                                              {1, f.texture("zintu src", 4, 4, kAttachment).create_view()},
                                              {2, f.sampler}}});
     }},
    {"bind group missing a binding", "binding 2 is missing",
     [](Fixture& f) {
         f.dev.create_bind_group({.label = "g",
                                  .layout = f.layout,
                                  .entries = {{0, BufferBinding{f.uniforms}},
                                              {1, f.texture("zintu src", 4, 4, kAttachment).create_view()}}});
     }},
    {"bind group with the wrong kind of resource", "binding 2 needs a sampler",
     [](Fixture& f) {
         // The same view goes into binding 1 and binding 2, and binding 2 needs a sampler.
         auto v = f.texture("zintu src", 4, 4, kAttachment).create_view();
         f.dev.create_bind_group(
             {.label = "g", .layout = f.layout, .entries = {{0, BufferBinding{f.uniforms}}, {1, v}, {2, v}}});
     }},
    {"uniform range past the end", "past the end of 32 bytes",
     [](Fixture& f) {
         f.dev.create_bind_group({.label = "g",
                                  .layout = f.layout,
                                  .entries = {{0, BufferBinding{f.uniforms, 0, 64}},
                                              {1, f.texture("zintu src", 4, 4, kAttachment).create_view()},
                                              {2, f.sampler}}});
     }},
    {"write without copy-destination usage", "lacks the copy-destination usage",
     [](Fixture& f) {
         // Uniform without CopyDst, so queue writes are refused.
         auto b = f.dev.create_buffer({.label = "zintu b", .size = 16, .usage = BufferUsage::Uniform});
         const float x[4] = {};
         f.queue.write_buffer(b, 0, std::span<const float>(x));
     }},
    {"write past the end", "16 bytes at 24 past the end of 32 bytes",
     [](Fixture& f) {
         const float x[4] = {};
         // Offset 24 plus 16 bytes ends at 40, past 32.
         f.queue.write_buffer(f.uniforms, 24, std::span<const float>(x));
     }},
    {"unaligned write", "must be multiples of 4",
     [](Fixture& f) {
         const std::byte x[3] = {};
         // Three bytes is not a multiple of 4.
         f.queue.write_buffer(f.uniforms, 0, std::span<const std::byte>(x));
     }},
    {"texture write outside the texture", "outside 4 x 4",
     [](Fixture& f) {
         auto t = f.texture("zintu t", 4, 4, TextureUsage::CopyDst | TextureUsage::TextureBinding);
         std::vector<std::byte> data(8 * 4 * 8);
         // The origin x of 2 plus the width of 4 reaches x = 6 on a 4 x 4 texture; the data
         // vector's 256 bytes are not what is at fault.
         f.queue.write_texture({.texture = t, .origin = {2, 0, 0}}, data, {}, {4, 4, 1});
     }},
    {"copy without copy-source usage", "lacks the copy-source usage",
     [](Fixture& f) {
         auto a = f.texture("zintu a", 4, 4, kAttachment);
         auto b = f.texture("zintu b", 4, 4, kAttachment | TextureUsage::CopyDst);
         auto enc = f.dev.create_command_encoder();
         // a lacks CopySrc.
         enc.copy_texture_to_texture({.texture = a}, {.texture = b}, {4, 4, 1});
     }},
    {"copy out of range", "outside \"zintu b\" (2 x 4)",
     [](Fixture& f) {
         auto a = f.texture("zintu a", 4, 4, kAttachment | TextureUsage::CopySrc);
         auto b = f.texture("zintu b", 2, 4, kAttachment | TextureUsage::CopyDst);
         auto enc = f.dev.create_command_encoder();
         // A 4 x 4 copy into the 2 x 4 texture "zintu b".
         enc.copy_texture_to_texture({.texture = a}, {.texture = b}, {4, 4, 1});
     }},
    {"copy between formats", "formats differ",
     [](Fixture& f) {
         auto a = f.texture("zintu a", 4, 4, TextureUsage::CopySrc);
         // Defaults to Rgba16Float, while b is Rgba8Unorm.
         auto b = f.texture("zintu b", 4, 4, TextureUsage::CopyDst, 1, TextureFormat::Rgba8Unorm);
         auto enc = f.dev.create_command_encoder();
         enc.copy_texture_to_texture({.texture = a}, {.texture = b}, {4, 4, 1});
     }},
    {"resolve target of another size", "resolve target \"zintu scene\" is 8 x 4, the attachment 4 x 4",
     [](Fixture& f) {
         auto m = f.texture("zintu msaa", 4, 4, TextureUsage::RenderAttachment, 4);
         auto s = f.texture("zintu scene", 8, 4, kAttachment);
         auto enc = f.dev.create_command_encoder();
         // The temporary pass is never drawn into; the size mismatch between the 4 x 4 attachment
         // and the 8 x 4 resolve target is reported at begin_render_pass.
         enc.begin_render_pass({.label = "p",
                                .color_attachments = {{.view = m.create_view(), .resolve_target = s.create_view()}}});
     }},
    {"resolve from a single-sampled attachment", "single-sampled but has a resolve target",
     [](Fixture& f) {
         // Single-sampled, so it cannot have a resolve target.
         auto m = f.texture("zintu a", 4, 4, kAttachment);
         auto s = f.texture("zintu scene", 4, 4, kAttachment);
         auto enc = f.dev.create_command_encoder();
         enc.begin_render_pass({.label = "p",
                                .color_attachments = {{.view = m.create_view(), .resolve_target = s.create_view()}}});
     }},
    {"sample count 2", "sample count 2 (only 1 or 4)",
     [](Fixture& f) { f.texture("zintu msaa", 4, 4, TextureUsage::RenderAttachment, 2); }},
    {"texture above the size limit", "above the limit 8192",
     [](Fixture& f) { f.texture("zintu huge", 8193, 4, kAttachment); }},
    {"empty texture", "empty size 0 x 4", [](Fixture& f) { f.texture("zintu empty", 0, 4, kAttachment); }},
    {"draw without its bind group", "no bind group 0",
     [](Fixture& f) { pass_with(f, f.texture("zintu scene", 4, 4, kAttachment), f.pipeline(1), {}, 3); }},
    {"draw past the vertex buffer", "holds 240 bytes",
     [](Fixture& f) {
         // 11 vertices at 24 bytes each is 264 bytes, more than the 240 the buffer holds.
         pass_with(f, f.texture("zintu scene", 4, 4, kAttachment), f.pipeline(1),
                   f.group(f.texture("zintu src", 4, 4, kAttachment).create_view()), 11);
     }},
    {"draw without the vertex buffer", "reads vertex buffer 0 which is not set",
     [](Fixture& f) {
         pass_with(f, f.texture("zintu scene", 4, 4, kAttachment), f.pipeline(1),
                   f.group(f.texture("zintu src", 4, 4, kAttachment).create_view()), 3, false);
     }},
    {"texture both attachment and binding", "is both an attachment and bound",
     [](Fixture& f) {
         auto t = f.texture("zintu scene", 4, 4, kAttachment);
         // The pass target t is also sampled through the bind group in the same pass.
         pass_with(f, t, f.pipeline(1), f.group(t.create_view()), 3);
     }},
    {"entry point not in the module", "fragment entry point fs_missing is not in",
     [](Fixture& f) {
         RenderPipelineDescriptor d{.label = "p", .layout = f.pipeline_layout};
         d.vertex = {.module = f.module, .entry_point = "vs_main"};
         d.fragment = FragmentState{.module = f.module, .entry_point = "fs_missing", .targets = {{}}};
         f.dev.create_render_pipeline(d);
     }},
    {"constant the module does not declare", "constant DIM is not overridable in \"zintu test shader\"",
     [](Fixture& f) { f.pipeline_with_constants({{"DIM", 1}}); }},
    {"constant given twice", "constant BRIGHT is given twice",
     [](Fixture& f) { f.pipeline_with_constants({{"BRIGHT", 1}, {"BRIGHT", 0}}); }},
    {"constant that is not a number", "constant BRIGHT is not finite",
     [](Fixture& f) { f.pipeline_with_constants({{"BRIGHT", std::numeric_limits<double>::quiet_NaN()}}); }},
    {"constant named by a part of a word", "constant BRIG is not overridable",
     [](Fixture& f) { f.pipeline_with_constants({{"BRIG", 1}}); }},
    {"command while a pass is open", "while render pass \"p\" is open",
     [](Fixture& f) {
         auto a = f.texture("zintu a", 4, 4, kAttachment | TextureUsage::CopySrc);
         auto b = f.texture("zintu b", 4, 4, kAttachment | TextureUsage::CopyDst);
         auto enc = f.dev.create_command_encoder();
         // pass stays alive until the lambda returns, so the copy is encoded while the pass is
         // still open.
         auto pass = enc.begin_render_pass({.label = "p", .color_attachments = {{.view = a.create_view()}}});
         enc.copy_texture_to_texture({.texture = a}, {.texture = b}, {4, 4, 1});
     }},
    {"bindings of two groups collide", "collides",
     [](Fixture& f) {
         // Both groups use bindings 0 to 2.
         f.dev.create_pipeline_layout({.label = "l", .bind_group_layouts = {f.layout, f.layout}});
     }},
};

// Each case gets a new Fixture, so its errors start empty. The case's own fault must be the first
// error logged, and nothing it did may reach the submitted commands.
TEST(RecordingTest, RejectsWhatWebGpuRejects) {
    for (const auto& c : kRejections) {
        SCOPED_TRACE(c.name);
        Fixture f;
        ASSERT_TRUE(f.rec.errors().empty());
        c.act(f);
        ASSERT_FALSE(f.rec.errors().empty());
        EXPECT_THAT(f.rec.errors().front(), HasSubstr(c.message));
        // Nothing rejected ever reaches the queue's submissions.
        EXPECT_TRUE(f.rec.submitted_commands().empty());
    }
}

// A draw with no pipeline makes the command buffer invalid. Submitting it logs a second error and
// records no submission. A valid command buffer is accepted once; a second submit of it is
// rejected.
TEST(RecordingTest, InvalidCommandBufferIsSkippedAndSubmitsRunOnce) {
    Fixture f;
    auto t = f.texture("zintu scene", 4, 4, kAttachment);
    auto enc = f.dev.create_command_encoder("zintu frame");
    {
        auto pass = enc.begin_render_pass({.label = "ok", .color_attachments = {{.view = t.create_view()}}});
        // Leaving the scope ends the pass.
        pass.draw(3);  // no pipeline
    }
    auto cb = enc.finish();
    EXPECT_FALSE(cb.valid());
    f.queue.submit(cb);
    EXPECT_TRUE(f.rec.submissions().empty());
    ASSERT_EQ(f.rec.errors().size(), 2u);
    EXPECT_THAT(f.rec.errors()[0], HasSubstr("draw without a pipeline"));
    EXPECT_THAT(f.rec.errors()[1], HasSubstr("is invalid"));

    // Starts the second half with an empty error list, so the counts below see only its own
    // errors.
    f.rec.clear_log();
    auto enc2 = f.dev.create_command_encoder();
    // The returned pass is a temporary, so it ends at the end of this statement and records a
    // clear-only pass.
    enc2.begin_render_pass({.label = "clear", .color_attachments = {{.view = t.create_view()}}});
    auto good = enc2.finish();
    f.queue.submit(good);
    f.queue.submit(good);
    EXPECT_EQ(f.rec.submissions().size(), 1u);
    ASSERT_EQ(f.rec.errors().size(), 1u);
    EXPECT_THAT(f.rec.errors()[0], HasSubstr("already submitted"));
}

// The surface view has a fixed Bgra8UnormSrgb format. A pipeline targeting that format draws into
// it, while one targeting Rgba16Float is rejected and nothing from it is submitted.
TEST(RecordingTest, SurfaceViewTakesOnlyItsFormat) {
    Fixture f;
    auto surface = f.dev.surface_view(TextureFormat::Bgra8UnormSrgb);
    // Built without vertex buffers because no vertex buffer is set in the pass below.
    auto fmt_ok = f.pipeline(1, TextureFormat::Bgra8UnormSrgb, BlendState::premultiplied_alpha(), false);
    auto fmt_bad = f.pipeline(1, TextureFormat::Rgba16Float, BlendState::premultiplied_alpha(), false);
    auto src = f.group(f.texture("zintu scene", 4, 4, kAttachment).create_view());
    for (const auto& [pipe, ok] : {std::pair{fmt_ok, true}, std::pair{fmt_bad, false}}) {
        // Cleared each round, so the second round's error count is not mixed with the first's.
        f.rec.clear_log();
        auto enc = f.dev.create_command_encoder();
        auto pass = enc.begin_render_pass(
            {.label = "zintu surface", .color_attachments = {{.view = surface, .load_op = LoadOp::Load}}});
        pass.set_pipeline(pipe);
        pass.set_bind_group(0, src);
        pass.draw(3);
        pass.end();
        f.queue.submit(enc.finish());
        EXPECT_EQ(f.rec.errors().empty(), ok);
        EXPECT_EQ(f.rec.submitted_passes().size(), ok ? 1u : 0u);
    }
}

// Casts follow IEEE binary16 with round-to-nearest-even. 1.00048828125 is 1 + 2^-11, halfway
// between 0x3C00 and 0x3C01, so it goes to the even 0x3C00. 1.00146484375 is 1 + 3 * 2^-11,
// halfway between 0x3C01 and 0x3C02, so it goes up to 0x3C02. 65536 is past the largest half,
// 65504, and becomes infinity. 5.9604645e-8 is about 2^-24, the smallest subnormal, and 1e-9
// rounds to zero.
TEST(HalfFloatTest, ConvertsAndRounds) {
    struct Case {
        float in;
        std::uint16_t half;
    };
    const Case cases[] = {
        {0.0f, 0x0000},     {-0.0f, 0x8000},         {1.0f, 0x3C00},        {-2.0f, 0xC000},
        {0.5f, 0x3800},     {65504.0f, 0x7BFF},      {65536.0f, 0x7C00},    {5.9604645e-8f, 0x0001},
        {1e-9f, 0x0000},    {1.0009765625f, 0x3C01},  // exact
        {1.00048828125f, 0x3C00},                      // halfway: to even
        {1.00146484375f, 0x3C02},                      // halfway: to even (up)
        {INFINITY, 0x7C00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(f32_to_f16(c.in), c.half);
    }
    // Every value here is exactly representable in half precision, so the round trip gives it back
    // unchanged.
    for (float v : {0.0f, 1.0f, -2.0f, 0.5f, 65504.0f, 5.9604645e-8f}) EXPECT_EQ(f16_to_f32(f32_to_f16(v)), v);
    // 0.2126 is not representable, so only closeness within 1e-4 is required.
    EXPECT_NEAR(f16_to_f32(f32_to_f16(0.2126f)), 0.2126f, 1e-4f);
    EXPECT_TRUE(std::isnan(f16_to_f32(f32_to_f16(NAN))));
    const float rgba[4] = {1.0f, 0.5f, 0.0f, -2.0f};
    // Four halves of 2 bytes each in RGBA order, 8 bytes in all.
    auto bytes = pack_rgba16f(rgba);
    ASSERT_EQ(bytes.size(), 8u);
    std::uint16_t h[4];
    std::memcpy(h, bytes.data(), 8);
    EXPECT_EQ(h[0], 0x3C00);
    EXPECT_EQ(h[1], 0x3800);
    EXPECT_EQ(h[3], 0xC000);
}

}  // namespace
}  // namespace zintu::gpu
