/*
 * Renders each frame of the scene on the GPU from the values in `scene`. prepare makes or remakes
 * the HDR targets for the surface size, uploads the uniform blocks, picks specialised pipeline
 * variants and records the passes; paint then draws the composite into the caller's pass. The
 * passes draw the lines (multisampled and resolved over tiles when the format allows) or replacing
 * clouds into the scene texture, then an optional feedback trail that ping-pongs between two
 * textures, optional added clouds, and the bloom chain. result_ names the texture holding the
 * finished scene (0 the scene texture, 1 + k feedback texture k) and picks which per-source bind
 * group the highpass and the composite use.
 */
#include "render/wave_renderer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "render/shaders.hpp"
#include "render/uniforms.hpp"
#include "util/log.hpp"

namespace zintu::render {

namespace {

using gpu::BindGroupLayoutEntry;
using gpu::ShaderStage;

// Format of every intermediate target and of every pipeline except the composite, which writes
// final_format_; the 4x multisampling check is also made for this format.
constexpr gpu::TextureFormat kHdr = gpu::TextureFormat::Rgba16Float;

// Binds the buffer from offset 0 with no size given, so the binding spans the whole buffer.
gpu::BufferBinding whole(const gpu::Buffer& b) { return gpu::BufferBinding{b, 0, std::nullopt}; }

// Half of v rounded, never below 1: 1080 gives 540, 5 gives round(2.5) = 3, and 1 gives round(0.5)
// = 1.
std::uint32_t nearest_half(float v) {
    return static_cast<std::uint32_t>(std::max(1.0f, std::round(v * 0.5f)));
}

}  // namespace

// Takes the vertices three at a time as triangles (one or two trailing vertices are ignored),
// marks every tile of side `tile` that a triangle's pixel bounding box overlaps, and returns the
// marked tiles merged into horizontal runs, each as {x0, y0, x1, y1} in pixels clipped to w × h.
void lines_tiles(std::span<const LineVertex> vertices, std::uint32_t w, std::uint32_t h, LineTiles& out,
                 std::uint32_t tile) {
    auto& rects = out.rects;
    auto& touched = out.touched;
    rects.clear();
    // A zero size or tile leaves no rectangles and touched as it was.
    if (w == 0 || h == 0 || tile == 0) return;
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    // Ceiling division: w = 1920 with tile 64 gives 30 columns, w = 1000 gives 16, the last one
    // partial.
    const std::uint32_t tiles_x = (w + tile - 1) / tile, tiles_y = (h + tile - 1) / tile;
    // One flag per tile, reset for each call.
    touched.assign(std::size_t{tiles_x} * tiles_y, 0);
    for (std::size_t i = 0; i + 2 < vertices.size(); i += 3) {
        // The box starts inverted so the first vertex sets it; a triangle lying wholly past one
        // edge then clamps to an empty box below and is skipped.
        float x0 = fw, y0 = fh, x1 = 0.0f, y1 = 0.0f;
        for (std::size_t k = 0; k < 3; ++k) {
            const float x = vertices[i + k].x, y = vertices[i + k].y;
            // A position that is not a number could put a triangle anywhere.
            if (!std::isfinite(x) || !std::isfinite(y)) {
                // Replaces any rectangles gathered so far with one covering the whole surface.
                rects.assign(1, {0.0f, 0.0f, fw, fh});
                return;
            }
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
        }
        // Every sample a triangle covers lies within its corners, so within the pixels they
        // touch.
        x0 = std::clamp(std::floor(x0), 0.0f, fw);
        y0 = std::clamp(std::floor(y0), 0.0f, fh);
        x1 = std::clamp(std::ceil(x1), 0.0f, fw);
        y1 = std::clamp(std::ceil(y1), 0.0f, fh);
        // Boxes with no area after clamping, degenerate or off the surface, mark no tile.
        if (x1 <= x0 || y1 <= y0) continue;
        // x1 and y1 are exclusive edges, hence the −1 for the last covered pixel: tile 64, x0 =
        // 10, x1 = 130 gives tiles 0 to 2. x1 > x0 ≥ 0 here, so x1 − 1 cannot wrap.
        const auto tx0 = static_cast<std::uint32_t>(x0) / tile, tx1 = (static_cast<std::uint32_t>(x1) - 1) / tile;
        const auto ty0 = static_cast<std::uint32_t>(y0) / tile, ty1 = (static_cast<std::uint32_t>(y1) - 1) / tile;
        for (std::uint32_t ty = ty0; ty <= ty1; ++ty)
            for (std::uint32_t tx = tx0; tx <= tx1; ++tx) touched[std::size_t{ty} * tiles_x + tx] = 1;
    }
    // Runs of touched squares along each row.
    for (std::uint32_t ty = 0; ty < tiles_y; ++ty) {
        // tx advances inside the loop body, either past an unmarked tile or to the end of a run.
        for (std::uint32_t tx = 0; tx < tiles_x;) {
            if (!touched[std::size_t{ty} * tiles_x + tx]) {
                ++tx;
                continue;
            }
            const std::uint32_t start = tx;
            while (tx < tiles_x && touched[std::size_t{ty} * tiles_x + tx]) ++tx;
            // The run covers tiles start to tx − 1; the right and bottom edges are clipped to the
            // surface, so with w = 1000 and tile 64 a run of tiles 14–15 gives x from 896 to 1000.
            rects.push_back({static_cast<float>(start * tile), static_cast<float>(ty * tile),
                             static_cast<float>(std::min(tx * tile, w)), static_cast<float>(std::min((ty + 1) * tile, h))});
        }
    }
}

// Upper bound on the rectangles lines_tiles can return: runs in a row are separated by at least
// one unmarked tile, so a row of 5 tiles holds at most 3. The floor of 1 keeps room for the single
// full-surface rectangle.
std::size_t max_line_tiles(std::uint32_t w, std::uint32_t h, std::uint32_t tile) {
    const std::size_t tiles_x = (w + tile - 1) / tile, tiles_y = (h + tile - 1) / tile;
    return std::max<std::size_t>(1, tiles_y * ((tiles_x + 1) / 2));
}

// Scales both sides so the longer equals limit, keeping the aspect ratio and rounding half up,
// each side clamped to [1, limit]: 10000 × 5000 with limit 8192 gives 8192 × 4096. A limit of 0 is
// treated as 1.
std::array<std::uint32_t, 2> fit_to_limit(std::uint32_t width, std::uint32_t height, std::uint32_t limit) {
    limit = std::max(limit, 1u);
    if (width <= limit && height <= limit) return {width, height};
    const double s = static_cast<double>(limit) / static_cast<double>(std::max(width, height));
    auto side = [&](std::uint32_t v) {
        return std::clamp(static_cast<std::uint32_t>(std::floor(static_cast<double>(v) * s + 0.5)), 1u, limit);
    };
    return {side(width), side(height)};
}

std::uint32_t half_size(std::uint32_t size) { return nearest_half(static_cast<float>(size)); }

// Level 0 is half the scene and each further level half the previous: 1920 × 1080 gives 960 × 540,
// 480 × 270, 240 × 135, then 120 × 68, since 67.5 rounds up.
std::array<std::array<std::uint32_t, 2>, kBloomLevels> bloom_level_sizes(std::uint32_t width,
                                                                          std::uint32_t height) {
    std::array<std::array<std::uint32_t, 2>, kBloomLevels> sizes{};
    sizes[0] = {half_size(width), half_size(height)};
    for (std::size_t i = 1; i < kBloomLevels; ++i) {
        sizes[i] = {half_size(sizes[i - 1][0]), half_size(sizes[i - 1][1])};
    }
    return sizes;
}

// Builds everything that does not depend on the surface size once: shader modules, bind-group and
// pipeline layouts, pipelines, the sampler and the uniform, storage and vertex buffers. Textures
// and the bind groups that refer to them are left to make_targets.
WaveRenderer::WaveRenderer(const gpu::Device& device, const gpu::Adapter& adapter,
                           gpu::TextureFormat surface_format)
    : final_format_(surface_format) {
    // Shader modules.
    std::array<gpu::ShaderModule, kAllShaders.size()> modules;
    for (ShaderId id : kAllShaders) {
        // Stored at the enum's value, so `module` below finds each one by its id.
        modules[static_cast<std::size_t>(id)] = device.create_shader_module(
            {std::string(shader_label(id)), std::string(shader_source(id))});
    }
    auto module = [&](ShaderId id) { return modules[static_cast<std::size_t>(id)]; };

    // The line pass is multisampled when the format allows 4x.
    const auto features = adapter.get_texture_format_features(kHdr);
    // Fixed for the renderer's lifetime; prepare rebuilds targets whose sample count differs from
    // it.
    msaa_samples_ = gpu::has(features.flags, gpu::TextureFormatFeatureFlags::MultisampleX4) ? 4 : 1;

    // Bind-group layouts.
    const auto F = ShaderStage::Fragment;
    auto layout = [&](const char* label, std::vector<BindGroupLayoutEntry> entries) {
        return device.create_bind_group_layout({label, std::move(entries)});
    };
    const auto globals_layout =
        layout("zintu globals layout", {BindGroupLayoutEntry::uniform_buffer(0, ShaderStage::Vertex)});
    highpass_layout_ = layout("zintu highpass layout", {BindGroupLayoutEntry::texture(0, F),
                                                        BindGroupLayoutEntry::sampler(1, F),
                                                        BindGroupLayoutEntry::uniform_buffer(2, F)});
    // The blur reads its weights from the coefficients storage buffer at binding 3, next to its
    // per-pass uniform block at binding 2.
    blur_layout_ = layout("zintu blur layout",
                          {BindGroupLayoutEntry::texture(0, F), BindGroupLayoutEntry::sampler(1, F),
                           BindGroupLayoutEntry::uniform_buffer(2, F),
                           BindGroupLayoutEntry::storage_buffer(3, F, true)});
    // Bindings 0–4 take the five vertical blur outputs, one per bloom level.
    bloom_layout_ = layout("zintu bloom layout",
                           {BindGroupLayoutEntry::texture(0, F), BindGroupLayoutEntry::texture(1, F),
                            BindGroupLayoutEntry::texture(2, F), BindGroupLayoutEntry::texture(3, F),
                            BindGroupLayoutEntry::texture(4, F), BindGroupLayoutEntry::sampler(5, F),
                            BindGroupLayoutEntry::uniform_buffer(6, F)});
    copy_layout_ = layout("zintu copy layout", {BindGroupLayoutEntry::texture(0, F), BindGroupLayoutEntry::sampler(1, F)});
    final_layout_ = layout("zintu final layout", {BindGroupLayoutEntry::texture(0, F),
                                                  BindGroupLayoutEntry::sampler(1, F),
                                                  BindGroupLayoutEntry::uniform_buffer(2, F),
                                                  BindGroupLayoutEntry::texture(3, F)});
    alchemy_layout_ = layout("zintu alchemy layout",
                             {BindGroupLayoutEntry::texture(0, F), BindGroupLayoutEntry::texture(1, F),
                              BindGroupLayoutEntry::sampler(2, F), BindGroupLayoutEntry::uniform_buffer(3, F)});
    const auto ambience_layout = layout("zintu ambience layout", {BindGroupLayoutEntry::uniform_buffer(0, F)});
    // The resolve shader reads the individual samples itself, so its texture binding must be
    // multisampled and of unfilterable float type.
    BindGroupLayoutEntry samples = BindGroupLayoutEntry::texture(0, F);
    samples.multisampled = true;
    samples.sample_type = gpu::TextureSampleType::UnfilterableFloat;
    // Its rectangle uniform is read only in the vertex stage.
    resolve_layout_ = layout("zintu resolve layout", {samples, BindGroupLayoutEntry::uniform_buffer(1, ShaderStage::Vertex)});

    // Pipeline layouts, one group each.
    auto pipeline_layout = [&](const char* label, const gpu::BindGroupLayout& group) {
        return device.create_pipeline_layout({label, {group}});
    };
    const auto line_pl = pipeline_layout("zintu line layout", globals_layout);
    const auto highpass_pl = pipeline_layout("zintu highpass layout", highpass_layout_);
    const auto blur_pl = pipeline_layout("zintu blur layout", blur_layout_);
    const auto bloom_pl = pipeline_layout("zintu bloom layout", bloom_layout_);
    const auto copy_pl = pipeline_layout("zintu copy layout", copy_layout_);
    const auto final_pl = pipeline_layout("zintu final layout", final_layout_);
    const auto feedback_pl = pipeline_layout("zintu alchemy layout", alchemy_layout_);
    const auto ambience_pl = pipeline_layout("zintu ambience layout", ambience_layout);
    const auto resolve_pl = pipeline_layout("zintu resolve layout", resolve_layout_);

    // Render pipelines.
    auto pipeline = [&](const char* label, const gpu::PipelineLayout& pl, ShaderId id, gpu::TextureFormat format,
                        gpu::BlendState blend, std::uint32_t samples,
                        std::vector<gpu::VertexBufferLayout> buffers = {}) {
        // Every pipeline draws triangle lists without culling into one colour target; full-screen
        // passes pass no vertex buffers, the default of `buffers`.
        gpu::RenderPipelineDescriptor d;
        d.label = label;
        d.layout = pl;
        d.vertex = {module(id), std::string(shader_vertex_entry(id)), std::move(buffers)};
        d.primitive = {gpu::PrimitiveTopology::TriangleList, gpu::FrontFace::Ccw, gpu::CullMode::None};
        // All samples enabled in the mask, alpha-to-coverage off.
        d.multisample = {samples, 0xFFFFFFFFu, false};
        d.fragment = gpu::FragmentState{module(id), std::string(shader_fragment_entry(id)),
                                        {gpu::ColorTargetState{format, blend, gpu::ColorWrites::All}}};
        return device.create_render_pipeline(d);
    };
    // Mirrors LineVertex: position as two floats at offset 0 for location 0, colour as four floats
    // at offset 8 for location 1, as the static_asserts on LineVertex fix.
    const gpu::VertexBufferLayout line_vertex{
        sizeof(LineVertex),
        gpu::VertexStepMode::Vertex,
        {{gpu::VertexFormat::Float32x2, 0, 0}, {gpu::VertexFormat::Float32x4, 8, 1}}};
    const auto replace = gpu::BlendState::replace();
    const auto additive = gpu::BlendState::additive();
    core_pipeline_ = pipeline("zintu core pipeline", line_pl, ShaderId::Line, kHdr, replace, msaa_samples_, {line_vertex});
    highpass_pipeline_ = pipeline("zintu highpass pipeline", highpass_pl, ShaderId::Highpass, kHdr, replace, 1);
    blur_pipeline_ = pipeline("zintu blur pipeline", blur_pl, ShaderId::Blur, kHdr, replace, 1);
    bloom_pipeline_ = pipeline("zintu bloom pipeline", bloom_pl, ShaderId::BloomComposite, kHdr, replace, 1);
    // Copy shader with additive blending: adds the composited bloom onto the scene texture when
    // bloom_into_scene holds.
    bloom_add_pipeline_ = pipeline("zintu bloom add pipeline", copy_pl, ShaderId::Copy, kHdr, additive, 1);
    // The only pipeline writing the surface format; opaque variants drop its blend in
    // make_variant.
    final_pipeline_ = pipeline("zintu final pipeline", final_pl, ShaderId::Final, final_format_,
                               gpu::BlendState::premultiplied_alpha(), 1);
    alchemy_pipeline_ = pipeline("zintu alchemy pipeline", feedback_pl, ShaderId::Feedback, kHdr, replace, 1);
    ambience_pipeline_ = pipeline("zintu ambience pipeline", ambience_pl, ShaderId::Ambience, kHdr, replace, 1);
    ambience_add_pipeline_ =
        pipeline("zintu ambience add pipeline", ambience_pl, ShaderId::Ambience, kHdr, additive, 1);

    // One rectangle of four floats per instance; the resolve draws six vertices per instance, two
    // triangles per rectangle.
    const gpu::VertexBufferLayout resolve_rect{
        sizeof(std::array<float, 4>), gpu::VertexStepMode::Instance, {{gpu::VertexFormat::Float32x4, 0, 0}}};
    resolve_pipeline_ =
        pipeline("zintu resolve pipeline", resolve_pl, ShaderId::Resolve, kHdr, replace, 1, {resolve_rect});

    // Each blur level with its radius fixed, so that its taps unroll.
    for (std::size_t i = 0; i < kBloomLevels; ++i) {
        // A refused variant falls back to the generic blur pipeline in make_variant.
        blur_pipelines_[i] = make_variant(device, blur_pipeline_, {{"BLUR_RADIUS", static_cast<double>(kBlurRadii[i])}});
    }

    // The one sampler.
    gpu::SamplerDescriptor sd;
    sd.label = "zintu sampler";
    sd.mag_filter = gpu::FilterMode::Linear;
    sd.min_filter = gpu::FilterMode::Linear;
    sd.mipmap_filter = gpu::FilterMode::Nearest;
    sampler_ = device.create_sampler(sd);

    // Buffers.
    using gpu::BufferUsage;
    // Every buffer gets CopyDst because all of them are filled through queue.write_buffer.
    auto buffer = [&](std::string label, std::uint64_t size, BufferUsage usage) {
        return device.create_buffer({std::move(label), size, usage | BufferUsage::CopyDst});
    };
    globals_buffer_ = buffer("zintu globals", sizeof(Globals), BufferUsage::Uniform);
    highpass_buffer_ = buffer("zintu highpass", sizeof(HighPassParams), BufferUsage::Uniform);
    for (std::size_t i = 0; i < blur_buffers_.size(); ++i) {
        blur_buffers_[i] = buffer("zintu blur " + std::to_string(i), sizeof(BlurParams), BufferUsage::Uniform);
    }
    bloom_buffer_ = buffer("zintu bloom", sizeof(BloomParams), BufferUsage::Uniform);
    final_buffer_ = buffer("zintu final", sizeof(FinalParams), BufferUsage::Uniform);
    alchemy_buffer_ = buffer("zintu alchemy", sizeof(FeedbackParams), BufferUsage::Uniform);
    // 55 floats, the table of blur_weights, written again in each upload_frame_values.
    coefficients_buffer_ = buffer("zintu bloom coefficients", kBlurWeightCount * sizeof(float), BufferUsage::Storage);
    ambience_buffer_ = buffer("zintu ambience", sizeof(AmbienceParams), BufferUsage::Uniform);
    resolve_buffer_ = buffer("zintu resolve", sizeof(ResolveParams), BufferUsage::Uniform);
    // upload_frame_values writes vertex_count vertices from offset 0, so the count has to stay
    // within kMaxVertices.
    vertex_buffer_ = buffer("zintu vertices", std::uint64_t{kMaxVertices} * sizeof(LineVertex), BufferUsage::Vertex);

    // The two fixed bind groups.
    globals_bind_ = device.create_bind_group({"zintu globals bind", globals_layout, {{0, whole(globals_buffer_)}}});
    ambience_bind_ = device.create_bind_group({"zintu ambience bind", ambience_layout, {{0, whole(ambience_buffer_)}}});
}

// Makes the two scene-sized trail textures and their views and bind groups. Both textures are
// created before anything in t is replaced, so a refusal returns false and leaves t's previous
// feedback textures as they were.
bool WaveRenderer::create_feedback_targets(const gpu::Device& device, SceneTargets& t) {
    gpu::TextureDescriptor d;
    d.size = {t.scene_width, t.scene_height, 1};
    d.mip_level_count = 1;
    d.sample_count = 1;
    d.format = kHdr;
    // CopySrc lets move_result_into_scene copy a trail into the scene texture; TextureBinding and
    // RenderAttachment let each texture be read as the old trail and written as the new one.
    d.usage = gpu::TextureUsage::CopySrc | gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment;
    d.label = "zintu alchemy feedback a";
    std::array<gpu::Texture, 2> textures;
    textures[0] = device.create_texture(d);
    if (!textures[0]) return false;
    d.label = "zintu alchemy feedback b";
    textures[1] = device.create_texture(d);
    if (!textures[1]) return false;
    t.feedback_textures = std::move(textures);
    for (std::size_t k = 0; k < 2; ++k) {
        t.feedback_views[k] = device.create_texture_view(t.feedback_textures[k]);
        // alchemy_binds[k] reads feedback texture k as the previous trail and the scene view as
        // this frame's input; record_feedback_pass uses it when k holds the latest trail.
        t.alchemy_binds[k] = device.create_bind_group({"zintu alchemy bind",
                                                       alchemy_layout_,
                                                       {{0, t.feedback_views[k]},
                                                        {1, t.scene_view},
                                                        {2, sampler_},
                                                        {3, whole(alchemy_buffer_)}}});
    }
    // Indices 1 and 2 match result_ = 1 + k, the value record_feedback_pass sets after writing
    // texture k.
    for (std::size_t k = 0; k < 2; ++k) make_result_binds(device, t, 1 + k, t.feedback_views[k]);
    // New textures start from the cleared trail.
    scene.needs_clear = true;
    // Texture 0 is taken as holding the latest trail, which after the clear is empty.
    ping_pong_ = 0;
    return true;
}

// Builds the highpass and composite bind groups for one possible source of the finished scene,
// stored at the result_ value that names that source. The composite also reads bloom_h_views[0],
// where record_bloom leaves the composited bloom, so the bloom views must exist before this runs.
void WaveRenderer::make_result_binds(const gpu::Device& device, SceneTargets& t, std::size_t index,
                                     const gpu::TextureView& view) const {
    t.highpass_binds[index] = device.create_bind_group(
        {"zintu highpass bind", highpass_layout_, {{0, view}, {1, sampler_}, {2, whole(highpass_buffer_)}}});
    t.final_binds[index] = device.create_bind_group({"zintu final bind",
                                                     final_layout_,
                                                     {{0, view},
                                                      {1, sampler_},
                                                      {2, whole(final_buffer_)},
                                                      {3, t.bloom_h_views[0]}}});
}

// Creates every size-dependent texture, view, buffer and bind group for a w × h scene in
// dependency order, returning nothing at the first texture the device refuses. width, height and
// samples are left for rebuild_targets to set.
std::optional<SceneTargets> WaveRenderer::make_targets(const gpu::Device& device, std::uint32_t w, std::uint32_t h,
                                                       bool trail) {
    using gpu::TextureUsage;
    SceneTargets t;
    t.scene_width = w;
    t.scene_height = h;
    auto texture = [&](const char* label, std::uint32_t tw, std::uint32_t th, TextureUsage usage,
                       std::uint32_t samples = 1) {
        gpu::TextureDescriptor d;
        d.label = label;
        d.size = {tw, th, 1};
        d.mip_level_count = 1;
        d.sample_count = samples;
        d.format = kHdr;
        d.usage = usage;
        return device.create_texture(d);
    };
    auto view = [&](const gpu::Texture& tex) { return device.create_texture_view(tex); };

    // A texture the device cannot make ends the attempt: nothing may refer to it.
    t.scene_texture = texture("zintu scene", w, h,
                              TextureUsage::CopyDst | TextureUsage::TextureBinding | TextureUsage::RenderAttachment);
    if (!t.scene_texture) return std::nullopt;
    t.scene_view = view(t.scene_texture);

    // Only a multisampled renderer gets the multisampled target, its resolve bind group and the
    // rectangle buffer.
    if (msaa_samples_ >= 2) {
        t.msaa_texture = texture("zintu scene msaa", w, h,
                                 TextureUsage::RenderAttachment | TextureUsage::TextureBinding, msaa_samples_);
        if (!t.msaa_texture) return std::nullopt;
        t.msaa_view = view(t.msaa_texture);
        t.resolve_bind = device.create_bind_group(
            {"zintu resolve bind", resolve_layout_, {{0, t.msaa_view}, {1, whole(resolve_buffer_)}}});
        // Sized for the most runs lines_tiles can produce at this size, 16 bytes each.
        t.resolve_rects = device.create_buffer({"zintu resolve rects",
                                                max_line_tiles(w, h) * sizeof(std::array<float, 4>),
                                                gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
    }

    // Bloom levels are only rendered into and sampled, never copied.
    const TextureUsage level_usage = TextureUsage::TextureBinding | TextureUsage::RenderAttachment;
    t.level_sizes = bloom_level_sizes(w, h);
    t.bright_texture = texture("zintu bloom bright", t.level_sizes[0][0], t.level_sizes[0][1], level_usage);
    if (!t.bright_texture) return std::nullopt;
    t.bright_view = view(t.bright_texture);
    for (std::size_t i = 0; i < kBloomLevels; ++i) {
        const auto [lw, lh] = t.level_sizes[i];
        t.bloom_h[i] = texture("zintu bloom h", lw, lh, level_usage);
        if (!t.bloom_h[i]) return std::nullopt;
        t.bloom_h_views[i] = view(t.bloom_h[i]);
        t.bloom_v[i] = texture("zintu bloom v", lw, lh, level_usage);
        if (!t.bloom_v[i]) return std::nullopt;
        t.bloom_v_views[i] = view(t.bloom_v[i]);
    }

    for (std::size_t i = 0; i < kBloomLevels; ++i) {
        // The horizontal pass of level i reads the bright texture for i = 0 and the previous
        // level's vertical output otherwise; the vertical pass reads the same level's horizontal
        // output.
        const gpu::TextureView& h_source = i == 0 ? t.bright_view : t.bloom_v_views[i - 1];
        // Each pass has its own uniform buffer, 2i for horizontal and 2i + 1 for vertical, since
        // the two differ in direction.
        t.blur_binds[2 * i] = device.create_bind_group({"zintu blur bind",
                                                        blur_layout_,
                                                        {{0, h_source},
                                                         {1, sampler_},
                                                         {2, whole(blur_buffers_[2 * i])},
                                                         {3, whole(coefficients_buffer_)}}});
        t.blur_binds[2 * i + 1] = device.create_bind_group({"zintu blur bind",
                                                            blur_layout_,
                                                            {{0, t.bloom_h_views[i]},
                                                             {1, sampler_},
                                                             {2, whole(blur_buffers_[2 * i + 1])},
                                                             {3, whole(coefficients_buffer_)}}});
    }
    // Reads all five vertical outputs; record_bloom writes the sum into bloom_h_views[0], whose
    // level-0 horizontal result is no longer needed by then.
    t.bloom_bind = device.create_bind_group({"zintu bloom bind",
                                             bloom_layout_,
                                             {{0, t.bloom_v_views[0]},
                                              {1, t.bloom_v_views[1]},
                                              {2, t.bloom_v_views[2]},
                                              {3, t.bloom_v_views[3]},
                                              {4, t.bloom_v_views[4]},
                                              {5, sampler_},
                                              {6, whole(bloom_buffer_)}}});
    // Source of the bloom-add pass: the composited bloom in bloom_h_views[0].
    t.copy_bind = device.create_bind_group({"zintu copy bind", copy_layout_, {{0, t.bloom_h_views[0]}, {1, sampler_}}});
    // Index 0 is result_ = 0, the scene texture itself.
    make_result_binds(device, t, 0, t.scene_view);

    // Only scenes with a trail pay for its two surface-sized textures.
    if (trail && !create_feedback_targets(device, t)) return std::nullopt;
    return t;
}

// Tries to make targets at `size`, halving both sides after each refusal until a 1 × 1 attempt
// also fails: 3000 × 2000 goes to 1500 × 1000, then 750 × 500, and so on. w and h stay the surface
// size the targets answer to.
bool WaveRenderer::rebuild_targets(const gpu::Device& device, std::uint32_t w, std::uint32_t h,
                                   std::array<std::uint32_t, 2> size) {
    // The largest size the device can make, halving after each refusal (each reported by the
    // device); the composite scales the scene to the window.
    for (;;) {
        // Trail textures are made only when the trail is on at this moment; prepare adds them
        // later if it turns on.
        if (std::optional<SceneTargets> t = make_targets(device, size[0], size[1], scene.alchemy_on)) {
            // width and height record the surface size that prepare compares against; scene_width
            // and scene_height may be smaller.
            t->width = w;
            t->height = h;
            t->samples = msaa_samples_;
            targets_ = std::move(t);  // the old targets go here
            // New textures hold nothing yet, so the composite reads the scene texture until a
            // frame is recorded, the trail starts cleared and from texture 0.
            result_ = 0;
            scene.needs_clear = true;
            ping_pong_ = 0;
            if (size[0] != w || size[1] != h) {
                log::get("zintu::render")
                    ->warn("La GPU no puede crear la escena a {}×{} píxeles: se dibuja a {}×{} y se escala a la ventana",
                           w, h, size[0], size[1]);
            }
            return true;
        }
        // half_size(1) is 1, so a side already at 1 stays there while the other keeps halving.
        if (size[0] == 1 && size[1] == 1) break;
        size = {half_size(size[0]), half_size(size[1])};
    }
    log::get("zintu::render")->error("La GPU no puede crear la escena a {}×{} píxeles ni a ningún tamaño menor", w, h);
    return false;
}

// Records one pass into `target` that draws three vertices with no vertex buffer; the transparent
// black clear colour matters only when `load` is Clear.
void WaveRenderer::fullscreen_pass(gpu::CommandEncoder& encoder, const gpu::RenderPipeline& pipeline,
                                   const gpu::TextureView& target, const gpu::BindGroup& bind, gpu::LoadOp load,
                                   const char* label) const {
    gpu::RenderPassDescriptor d;
    d.label = label;
    d.color_attachments.push_back({target, {}, load, gpu::Color{0, 0, 0, 0}, gpu::StoreOp::Store});
    gpu::RenderPass pass = encoder.begin_render_pass(d);
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, bind);
    pass.draw(3, 1, 0, 0);
    pass.end();
}

// The order is required: targets before the upload, which reads targets_ and its sizes; the upload
// sets composite_opaque_; the variants must be chosen before record_passes uses them. When no
// targets can be made the frame records nothing and paint keeps whatever targets existed.
void WaveRenderer::prepare(const gpu::Device& device, const gpu::Queue& queue, std::uint32_t w, std::uint32_t h,
                           gpu::CommandEncoder& encoder) {
    if (w == 0 || h == 0) return;
    const bool resized =
        !targets_ || targets_->width != w || targets_->height != h || targets_->samples != msaa_samples_;
    // When targets_ is empty, resized is true and the right-hand test is not evaluated, so
    // targets_ is dereferenced only when it exists.
    if ((resized || (scene.alchemy_on && !targets_->feedback_textures[0])) && !update_targets(device, w, h, resized)) {
        return;
    }
    upload_frame_values(queue, w, h);
    select_pipelines(device);
    record_passes(encoder);
}

// Returns whether usable targets exist after trying to make them. When not resized only the trail
// textures are missing.
bool WaveRenderer::update_targets(const gpu::Device& device, std::uint32_t w, std::uint32_t h, bool resized) {
    // A size nothing could be made for was reported once; the last targets stay until the
    // surface changes.
    if (unmade_ == std::array<std::uint32_t, 2>{w, h}) return false;
    // Scene size clamped to the device's largest 2D texture side.
    std::array<std::uint32_t, 2> size = fit_to_limit(w, h, device.limits().max_texture_dimension_2d);
    if (!resized) {
        // Only the trail's textures are missing: at the scene's size, or else all targets smaller.
        if (create_feedback_targets(device, *targets_)) return true;
        // Next try rebuilds every target at half the current scene size, keeping the surface size.
        size = {half_size(targets_->scene_width), half_size(targets_->scene_height)};
    }
    if (!rebuild_targets(device, w, h, size)) {
        unmade_ = {w, h};
        return false;
    }
    // w and h are never 0 here, so {0, 0} matches no later surface and the next failure is tried
    // again.
    unmade_ = {0, 0};
    return true;
}

// Copies the base pipeline's descriptor, sets the fragment stage's override constants and, for an
// unblended variant, removes the blend of its single colour target so the output replaces.
gpu::RenderPipeline WaveRenderer::make_variant(const gpu::Device& device, const gpu::RenderPipeline& base,
                                               std::vector<gpu::PipelineConstant> constants, bool unblended) {
    gpu::RenderPipelineDescriptor d = base.descriptor();
    d.fragment->constants = std::move(constants);
    if (unblended) d.fragment->targets[0].blend.reset();
    gpu::RenderPipeline made = device.create_render_pipeline(d);
    // A variant the device refused (and reported) falls back to the base pipeline, which decides
    // the same branches per pixel.
    return made ? made : base;
}

// With the grid on, bloom is added into the scene texture by its own pass, and the composite
// variant then has ADD_BLOOM off.
bool bloom_into_scene(const FinalParams& p) { return p.grid_enabled > 0.5f; }

// Decides whether each window pixel of the composite samples the scene at a texel centre; with
// bloom added by the composite, false sets the EXACT_BLOOM bit of the variant key.
bool composite_reads_texel_centres(const FinalParams& p, std::uint32_t height, bool scaled) {
    // A stretched scene's texels are larger than the window's pixels.
    if (scaled) return false;
    // Mirroring maps centres onto centres; scaling or moving the frame does not.
    if (!(p.scale == 1.0f && p.offset[0] == 0.0f && p.offset[1] == 0.0f)) return false;
    if (!(p.grid_enabled > 0.5f)) return true;
    // Row t shows the scene shifted by (0.5 - (t + 0.5) / rows) of its height.
    const double rows = std::max(1.0, static_cast<double>(p.grid_rows));
    // More than 64 rows, or infinite rows, are not tested row by row and count as off-centre.
    if (!(rows <= 64.0)) return false;
    const double h = static_cast<double>(height);
    // Fractional rows test only whole t: 2.5 rows checks t = 0 and 1.
    for (double t = 0.0; t <= rows - 1.0; t += 1.0) {
        const double shift = (0.5 - (t + 0.5) / rows) * h;
        // Each row's shift must be a whole number of pixels within 0.001: 3 rows at height 1080
        // give 360, 0 and −360, so true; 7 rows give 462.857 for row 0, so false.
        if (std::abs(shift - std::round(shift)) > 1e-3) return false;
    }
    return true;
}

namespace {

double flag(bool on) { return on ? 1.0 : 0.0; }
bool has_bit(std::size_t key, std::size_t bit) { return (key & bit) != 0; }

}  // namespace

// Each test is the shader's own, on the same single-precision value.
std::size_t final_variant_key(const FinalParams& p, std::uint32_t height, bool scaled) {
    const bool grid = p.grid_enabled > 0.5f;
    const bool add_bloom = !bloom_into_scene(p);
    return (grid ? 1u : 0u) | (std::abs(p.hue_shift) > 0.0001f ? 2u : 0u) | (p.vignette > 0.0001f ? 4u : 0u) |
           (p.black_bg > 0.5f ? kFinalOpaqueBit : 0u) |
           (add_bloom && !composite_reads_texel_centres(p, height, scaled) ? 16u : 0u) | (add_bloom ? 32u : 0u) |
           (grid && std::isfinite(p.grid_overlap) && p.grid_overlap <= 0.5f ? 64u : 0u);
}

// Turns each key bit into a 0 or 1 override constant, in the same bit order as final_variant_key.
std::vector<gpu::PipelineConstant> final_constants(std::size_t key) {
    return {{"WITH_GRID", flag(has_bit(key, 1))},
            {"WITH_HUE", flag(has_bit(key, 2))},
            {"WITH_VIGNETTE", flag(has_bit(key, 4))},
            {"OPAQUE_OUTPUT", flag(has_bit(key, kFinalOpaqueBit))},
            {"EXACT_BLOOM", flag(has_bit(key, 16))},
            {"ADD_BLOOM", flag(has_bit(key, 32))},
            {"NARROW_OVERLAP", flag(has_bit(key, 64))}};
}

// Bits: 1 kaleidoscope, 2 radial blur, 4 palette mode.
std::size_t feedback_variant_key(const FeedbackParams& p) {
    // A radial blur that is not a number reaches the picture too.
    return (p.kaleido > 0.5f ? 1u : 0u) | (p.radial_blur != 0.0f ? 2u : 0u) | (p.palette > 0.5f ? 4u : 0u);
}

std::vector<gpu::PipelineConstant> feedback_constants(std::size_t key) {
    return {{"WITH_KALEIDO", flag(has_bit(key, 1))},
            {"WITH_RADIAL_BLUR", flag(has_bit(key, 2))},
            {"PALETTE_MODE", flag(has_bit(key, 4))}};
}

// Two bits, so keys 0–3; select_pipelines adds 4 for the additive pipeline, giving eight cache
// slots.
std::size_t ambience_variant_key(const AmbienceParams& p) {
    return (p.mode > 0.5f ? 1u : 0u) | (p.custom > 0.5f ? 2u : 0u);
}

std::vector<gpu::PipelineConstant> ambience_constants(std::size_t key) {
    return {{"STORM_MODE", flag(has_bit(key, 1))}, {"CUSTOM_COLOURS", flag(has_bit(key, 2))}};
}

// Picks the cached variant per key and makes it on first use. A refused variant stores the base
// pipeline, so the slot is filled and not retried. at() throws std::out_of_range for a key beyond
// a cache's size.
void WaveRenderer::select_pipelines(const gpu::Device& device) {
    // A variant is made the first time a frame needs it; the constants are spelled out then.
    const SceneTargets& t = *targets_;
    const std::size_t fk = final_variant_key(scene.final_values, t.scene_height, scaled(t));
    gpu::RenderPipeline& final_slot = final_variants_.at(fk);
    // Opaque composites are made without blending.
    if (!final_slot) final_slot = make_variant(device, final_pipeline_, final_constants(fk), has_bit(fk, kFinalOpaqueBit));
    final_current_ = final_slot;
    // The trail and cloud variants change only when those passes run; record_passes reads them
    // only under the same conditions.
    if (scene.alchemy_on) {
        const std::size_t k = feedback_variant_key(scene.feedback_params);
        gpu::RenderPipeline& slot = feedback_variants_.at(k);
        if (!slot) slot = make_variant(device, alchemy_pipeline_, feedback_constants(k));
        feedback_current_ = slot;
    }
    if (scene.ambience_mode != AmbienceMode::Off) {
        const bool add = scene.ambience_mode == AmbienceMode::Add;
        const std::size_t k = ambience_variant_key(scene.ambience_params);
        gpu::RenderPipeline& slot = ambience_variants_.at(k + (add ? 4 : 0));
        if (!slot) slot = make_variant(device, add ? ambience_add_pipeline_ : ambience_pipeline_, ambience_constants(k));
        ambience_current_ = slot;
    }
}

void WaveRenderer::upload_frame_values(const gpu::Queue& queue, std::uint32_t w, std::uint32_t h) {
    const SceneTargets& t = *targets_;
    SceneFrame& s = scene;
    // Vertices are sent only when changed and non-empty; with a count of 0 the dirty flag stays
    // set.
    if (s.vertices_dirty && s.vertex_count > 0) {
        queue.write_buffer(vertex_buffer_, 0,
                           std::span<const LineVertex>(s.vertices.data(), s.vertex_count));
        s.vertices_dirty = false;
    }
    const float fw = static_cast<float>(w);
    const float fh = static_cast<float>(h);
    // The line shader gets the surface size, not the scene size.
    queue.write_buffer(globals_buffer_, 0, block_bytes(Globals{{fw, fh}, {0.0f, 0.0f}}));
    // Tiles are worked out every frame under the same condition that makes record_core_pass
    // multisample, since the resolve draws one instance per rectangle from this frame's list.
    if (t.samples >= 2 && s.vertex_count > 0) {
        if (scaled(t)) {
            // The squares are the surface's pixels, not the scene's: the resolve covers it all.
            line_tiles_.rects.assign(1, {0.0f, 0.0f, fw, fh});
        } else {
            // The scene is at surface size here, so surface-sized tiles match the rectangle
            // buffer, sized by max_line_tiles for the scene.
            lines_tiles(std::span<const LineVertex>(s.vertices.data(), s.vertex_count), w, h, line_tiles_);
        }
        // With no rectangles the resolve draws zero instances and its Clear leaves the scene
        // transparent black, so nothing needs writing.
        if (!line_tiles_.rects.empty()) {
            queue.write_buffer(t.resolve_rects, 0, std::span<const std::array<float, 4>>(line_tiles_.rects));
        }
        queue.write_buffer(resolve_buffer_, 0, block_bytes(ResolveParams{{fw, fh}, {0.0f, 0.0f}}));
    }
    queue.write_buffer(highpass_buffer_, 0, block_bytes(HighPassParams{s.bloom_threshold, 0.01f, {0.0f, 0.0f}}));
    // Each blur pass has its own buffer because queue writes land before the submitted passes run:
    // passes sharing one buffer would all see the last value written.
    for (std::size_t i = 0; i < kBloomLevels; ++i) {
        BlurParams p{};
        // Texel size of the level's own texture, e.g. 1/960 for a 960-pixel-wide level 0.
        p.inv_size[0] = 1.0f / static_cast<float>(t.level_sizes[i][0]);
        p.inv_size[1] = 1.0f / static_cast<float>(t.level_sizes[i][1]);
        p.kernel_radius = kBlurRadii[i];
        p.mip = static_cast<std::uint32_t>(i);
        p.direction[0] = 1.0f;
        p.direction[1] = 0.0f;
        queue.write_buffer(blur_buffers_[2 * i], 0, block_bytes(p));
        p.direction[0] = 0.0f;
        p.direction[1] = 1.0f;
        queue.write_buffer(blur_buffers_[2 * i + 1], 0, block_bytes(p));
    }
    const auto weights = blur_weights();
    queue.write_buffer(coefficients_buffer_, 0, std::span<const float>(weights));
    queue.write_buffer(bloom_buffer_, 0, block_bytes(BloomParams{s.bloom_strength, s.bloom_radius, {0.0f, 0.0f}}));
    FinalParams fp = s.final_values;
    // The padding is written as zero whatever the scene's copy holds.
    fp._pad = 0.0f;
    queue.write_buffer(final_buffer_, 0, block_bytes(fp));
    // Same opaque test as the composite variant key, kept for use beyond this function.
    composite_opaque_ = fp.black_bg > 0.5f;
    if (s.ambience_mode != AmbienceMode::Off) {
        AmbienceParams ap = s.ambience_params;
        // The cloud and trail blocks get the surface size regardless of what the scene stored.
        ap.resolution[0] = fw;
        ap.resolution[1] = fh;
        queue.write_buffer(ambience_buffer_, 0, block_bytes(ap));
    }
    if (s.alchemy_on) {
        FeedbackParams fb = s.feedback_params;
        fb.resolution[0] = fw;
        fb.resolution[1] = fh;
        queue.write_buffer(alchemy_buffer_, 0, block_bytes(fb));
    }
}

// Records the frame's passes in order: lines or replacing clouds into the scene, the trail, added
// clouds, the bloom chain and, with the grid on, the bloom added into the scene. result_ ends
// naming the texture paint must composite.
void WaveRenderer::record_passes(gpu::CommandEncoder& encoder) {
    const SceneTargets& t = *targets_;
    // Clouds that replace the scene leave nothing of the lines under them. Every full-screen
    // pass whose blend replaces covers its whole target, so it loads instead of clearing: the
    // clear would never show.
    if (scene.ambience_mode == AmbienceMode::Replace) {
        fullscreen_pass(encoder, ambience_current_, t.scene_view, ambience_bind_, gpu::LoadOp::Load,
                        "zintu ambience");
    } else {
        record_core_pass(encoder);
    }
    // The frame's finished scene: the scene texture, or the feedback texture that holds the new
    // trail, which the bloom and the composite then read where it lies.
    result_ = 0;
    if (scene.alchemy_on) record_feedback_pass(encoder);
    // The clouds of the storm go over the trail, which must stay as it is for the next frame:
    // so the trail is copied into the scene first.
    if (scene.ambience_mode == AmbienceMode::Add) {
        // After the copy result_ is 0, so the bloom and the composite read the scene texture with
        // the clouds on it.
        move_result_into_scene(encoder);
        fullscreen_pass(encoder, ambience_current_, t.scene_view, ambience_bind_, gpu::LoadOp::Load,
                        "zintu ambience add");
    }
    record_bloom(encoder);
    if (bloom_into_scene(scene.final_values)) {
        // The bloom is added to a copy of the trail in the scene texture, so the feedback texture
        // the next frame reads stays untouched; the composite then reads the scene texture.
        move_result_into_scene(encoder);
        fullscreen_pass(encoder, bloom_add_pipeline_, t.scene_view, t.copy_bind, gpu::LoadOp::Load,
                        "zintu bloom add");
    }
}

// Copies the feedback texture holding the result into the scene texture, both kHdr at scene size,
// and marks the scene texture as the result; with the result already there it does nothing.
void WaveRenderer::move_result_into_scene(gpu::CommandEncoder& encoder) {
    if (result_ == 0) return;
    const SceneTargets& t = *targets_;
    encoder.copy_texture_to_texture({t.feedback_textures[result_ - 1], 0, {0, 0, 0}}, {t.scene_texture, 0, {0, 0, 0}},
                                    {t.scene_width, t.scene_height, 1});
    result_ = 0;
}

void WaveRenderer::record_core_pass(gpu::CommandEncoder& encoder) const {
    // Multisampled and resolved into the scene when the format allows. Without vertices a
    // plain clear of the scene gives the same texture without the multisampled clear and
    // resolve. The resolve is a pass of its own (the mean of the four samples): a software
    // rasteriser's own resolve of the attachment costs about three times as much.
    const SceneTargets& t = *targets_;
    gpu::RenderPassDescriptor d;
    d.label = "zintu core pass";
    const bool multisampled = t.samples >= 2 && scene.vertex_count > 0;
    if (multisampled) {
        if (!t.msaa_view) {
            log::get("zintu::render")->critical("falta la vista MSAA");
            std::abort();
        }
        d.color_attachments.push_back(
            {t.msaa_view, {}, gpu::LoadOp::Clear, gpu::Color{0, 0, 0, 0}, gpu::StoreOp::Store});
    } else {
        d.color_attachments.push_back(
            {t.scene_view, {}, gpu::LoadOp::Clear, gpu::Color{0, 0, 0, 0}, gpu::StoreOp::Store});
    }
    gpu::RenderPass pass = encoder.begin_render_pass(d);
    // Without vertices the pass only clears the scene texture.
    if (scene.vertex_count > 0) {
        pass.set_pipeline(core_pipeline_);
        pass.set_bind_group(0, globals_bind_);
        pass.set_vertex_buffer(0, vertex_buffer_);
        pass.draw(scene.vertex_count, 1, 0, 0);
    }
    pass.end();
    if (multisampled) {
        // Only over the squares the lines can reach: the pass clears the rest, which could only
        // resolve to the cleared transparent black.
        gpu::RenderPassDescriptor r;
        r.label = "zintu resolve";
        // The resolve clears the scene and then overwrites only the listed rectangles.
        r.color_attachments.push_back(
            {t.scene_view, {}, gpu::LoadOp::Clear, gpu::Color{0, 0, 0, 0}, gpu::StoreOp::Store});
        gpu::RenderPass resolve = encoder.begin_render_pass(r);
        resolve.set_pipeline(resolve_pipeline_);
        resolve.set_bind_group(0, t.resolve_bind);
        resolve.set_vertex_buffer(0, t.resolve_rects);
        // One instance per rectangle computed by upload_frame_values this frame.
        resolve.draw(6, static_cast<std::uint32_t>(line_tiles_.rects.size()), 0, 0);
        resolve.end();
    }
}

// Draws the new trail from the latest one and the scene, after clearing both textures if a clear
// is pending.
void WaveRenderer::record_feedback_pass(gpu::CommandEncoder& encoder) {
    const SceneTargets& t = *targets_;
    if (scene.needs_clear) {
        // Transparent black: palette modes keep their intensity in alpha, so an opaque
        // clear would start them at full brightness.
        for (std::size_t k = 0; k < 2; ++k) {
            gpu::RenderPassDescriptor d;
            d.label = "zintu alchemy clear";
            d.color_attachments.push_back(
                {t.feedback_views[k], {}, gpu::LoadOp::Clear, gpu::Color{0, 0, 0, 0}, gpu::StoreOp::Store});
            // A pass with no draws only performs its clear.
            encoder.begin_render_pass(d).end();
        }
        scene.needs_clear = false;
    }
    // From the texture holding the latest trail into the other one; the result is the scene.
    const std::uint32_t cur = ping_pong_;
    const std::uint32_t next = 1 - cur;
    // E.g. ping_pong_ = 0: reads texture 0 through alchemy_binds[0] and writes texture 1, then
    // ping_pong_ becomes 1 and result_ 2, which selects the bind groups made for texture 1.
    fullscreen_pass(encoder, feedback_current_, t.feedback_views[next], t.alchemy_binds[cur], gpu::LoadOp::Load,
                    "zintu alchemy feedback");
    ping_pong_ = next;
    result_ = 1 + next;
}

// Each pass replaces its whole target, so all of them load. The highpass reads whichever texture
// result_ names, writing the half-size bright texture.
void WaveRenderer::record_bloom(gpu::CommandEncoder& encoder) const {
    // Bright parts at half size, five ever wider separable blurs and their weighted sum, which
    // the final composite adds where it reads the scene (or a pass adds into it, see
    // bloom_into_scene).
    const SceneTargets& t = *targets_;
    fullscreen_pass(encoder, highpass_pipeline_, t.bright_view, t.highpass_binds[result_], gpu::LoadOp::Load,
                    "zintu highpass");
    for (std::size_t i = 0; i < kBloomLevels; ++i) {
        // Horizontal then vertical blur per level, each level starting from the previous level's
        // vertical output.
        fullscreen_pass(encoder, blur_pipelines_[i], t.bloom_h_views[i], t.blur_binds[2 * i], gpu::LoadOp::Load,
                        "zintu bloom blur h");
        fullscreen_pass(encoder, blur_pipelines_[i], t.bloom_v_views[i], t.blur_binds[2 * i + 1], gpu::LoadOp::Load,
                        "zintu bloom blur v");
    }
    // Sums all levels into bloom_h_views[0], which the composite and the bloom-add pass read.
    fullscreen_pass(encoder, bloom_pipeline_, t.bloom_h_views[0], t.bloom_bind, gpu::LoadOp::Load,
                    "zintu bloom composite");
}

// The texture holding the last recorded frame's finished scene, or an empty texture before any
// targets exist.
gpu::Texture WaveRenderer::finished_scene() const {
    if (!targets_) return {};
    return result_ == 0 ? targets_->scene_texture : targets_->feedback_textures[result_ - 1];
}

void WaveRenderer::paint(gpu::RenderPass& pass) const {
    if (!targets_) return;
    // Targets exist only after a prepare, which chose the composite's variant.
    pass.set_pipeline(final_current_);
    // The bind group made for the same source as result_, with the bloom at binding 3.
    pass.set_bind_group(0, targets_->final_binds[result_]);
    pass.draw(3, 1, 0, 0);
}

}  // namespace zintu::render
