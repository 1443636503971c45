#pragma once
// The scene renderer's single resource object: pipelines, layouts, sampler, fixed buffers and
// bind groups, the surface-sized render targets, and the CPU values of the current frame.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "audio/audio_features.hpp"
#include "gpu/gpu.hpp"
#include "preset/visual_cfg.hpp"
#include "render/scene_frame.hpp"

namespace zintu::render {

inline constexpr std::size_t kBloomLevels = 5;

// Everything that depends on the surface size; always replaced as a whole.
struct SceneTargets {
    gpu::Texture scene_texture;
    gpu::TextureView scene_view;
    std::array<gpu::Texture, 2> feedback_textures;  // null until a frame runs the trail
    std::array<gpu::TextureView, 2> feedback_views;
    gpu::Texture msaa_texture;  // null when samples is 1
    gpu::TextureView msaa_view;
    gpu::Texture bright_texture;
    gpu::TextureView bright_view;
    std::array<gpu::Texture, kBloomLevels> bloom_h;
    std::array<gpu::TextureView, kBloomLevels> bloom_h_views;
    std::array<gpu::Texture, kBloomLevels> bloom_v;
    std::array<gpu::TextureView, kBloomLevels> bloom_v_views;
    std::array<std::array<std::uint32_t, 2>, kBloomLevels> level_sizes{};
    std::array<gpu::BindGroup, 2> alchemy_binds;
    // The bright pass and the final composite read the frame's finished scene: the scene
    // texture (index 0) or feedback texture k (index 1 + k), which holds the trail.
    std::array<gpu::BindGroup, 3> highpass_binds;
    std::array<gpu::BindGroup, 2 * kBloomLevels> blur_binds;  // level i: h at 2i, v at 2i + 1
    gpu::BindGroup bloom_bind;
    gpu::BindGroup copy_bind;
    gpu::BindGroup resolve_bind;  // reads the multisampled texture; null without it
    gpu::Buffer resolve_rects;    // the resolve's rectangles, one per instance; null without it
    std::array<gpu::BindGroup, 3> final_binds;
    std::uint32_t width = 0;   // the surface they were built for
    std::uint32_t height = 0;
    std::uint32_t samples = 1;
    // The size of the scene's textures: the surface's, or smaller when the device cannot make
    // that; the composite then scales the scene to the window.
    std::uint32_t scene_width = 0;
    std::uint32_t scene_height = 0;
};

// True when the scene is drawn smaller than the surface.
inline bool scaled(const SceneTargets& t) { return t.scene_width != t.width || t.scene_height != t.height; }
// The largest size with the surface's shape whose sides are within `limit`: the surface itself
// when it fits.
std::array<std::uint32_t, 2> fit_to_limit(std::uint32_t width, std::uint32_t height, std::uint32_t limit);

// What the multisampled line pass can reach, for its resolve: the squares of `tile` pixels
// (cut at the surface's edges) that a triangle's corners span, each run of them along a row as
// one rectangle (x0, y0, x1, y1 in pixels, y down); the whole surface when a position is not
// finite. `touched` is scratch kept between frames.
struct LineTiles {
    std::vector<std::array<float, 4>> rects;
    std::vector<std::uint8_t> touched;
};
inline constexpr std::uint32_t kResolveTile = 32;
void lines_tiles(std::span<const LineVertex> vertices, std::uint32_t w, std::uint32_t h, LineTiles& out,
                 std::uint32_t tile = kResolveTile);
// The most rectangles lines_tiles can give for a surface (every other square of every row).
std::size_t max_line_tiles(std::uint32_t w, std::uint32_t h, std::uint32_t tile = kResolveTile);

// Half of a size, rounded half away from zero, at least 1 (computed in single precision).
std::uint32_t half_size(std::uint32_t size);
// Level 0 is half the surface, every further level half the previous one.
std::array<std::array<std::uint32_t, 2>, kBloomLevels> bloom_level_sizes(std::uint32_t width,
                                                                          std::uint32_t height);

// The pipeline variant a frame's block allows: its index among its kind (one bit per constant)
// and its constants, which leave out the branches the block switches off (a software
// rasteriser runs both sides of a branch for every pixel). Final key bit 3 (OPAQUE_OUTPUT): the
// composite is opaque and is written without blending. `height`: the surface's, in pixels
// (whether the rows' reads fall on whole pixels); `scaled`: the scene is stretched onto a
// larger surface.
std::size_t final_variant_key(const FinalParams& p, std::uint32_t height, bool scaled = false);
std::vector<gpu::PipelineConstant> final_constants(std::size_t key);
std::size_t feedback_variant_key(const FeedbackParams& p);
std::vector<gpu::PipelineConstant> feedback_constants(std::size_t key);
std::size_t ambience_variant_key(const AmbienceParams& p);
std::vector<gpu::PipelineConstant> ambience_constants(std::size_t key);
// With the rows on the composite reads the scene up to three times a pixel: the bloom is then
// added into the scene's texels by a pass of its own instead ("zintu bloom add").
bool bloom_into_scene(const FinalParams& p);
// Whether every read of the scene the composite makes falls on a texel centre: not stretched,
// no framing, and the rows (if on) shifted by whole pixels.
bool composite_reads_texel_centres(const FinalParams& p, std::uint32_t height, bool scaled = false);
inline constexpr std::size_t kFinalOpaqueBit = 8;
inline constexpr std::size_t kFinalVariants = 128;

class WaveRenderer {
public:
    // Creates every object that does not depend on the surface size. `surface_format` is what
    // the window's paint pass targets; with an sRGB format the composite is encoded on write,
    // so the linearised tint and background show as the colours chosen.
    WaveRenderer(const gpu::Device& device, const gpu::Adapter& adapter, gpu::TextureFormat surface_format);

    // The CPU half of a frame (no GPU work): width and height in physical pixels, time the
    // scene time in seconds, fade the random mode's scene alpha.
    void build_scene_frame(const AudioFeatures& features, const VisualCfg& cfg, float width, float height,
                           double time, float pixels_per_point, float fade) {
        scene.build(features, cfg, width, height, time, pixels_per_point, fade);
    }

    // Keeps the targets in step with the surface, uploads the frame's values and records the
    // offscreen passes into `encoder`. A zero-size surface records and uploads nothing. A
    // surface beyond what the device can make is drawn at the largest size it can (within its
    // texture limit, halved after each refused texture) and scaled to the window; when nothing
    // can be made the last targets stay and nothing is recorded until the size changes.
    void prepare(const gpu::Device& device, const gpu::Queue& queue, std::uint32_t width, std::uint32_t height,
                 gpu::CommandEncoder& encoder);
    // Draws the final composite into the surface pass; nothing before targets exist.
    void paint(gpu::RenderPass& pass) const;
    // True when paint() writes every pixel of its viewport with alpha 1 (an opaque black
    // background was uploaded), so whatever lies under the composite cannot show.
    bool paints_opaque() const { return targets_.has_value() && composite_opaque_; }

    std::uint32_t msaa_samples() const { return msaa_samples_; }
    gpu::TextureFormat final_format() const { return final_format_; }
    const std::optional<SceneTargets>& targets() const { return targets_; }
    std::uint32_t ping_pong() const { return ping_pong_; }
    // What the final composite reads as the frame's scene, before it adds the bloom (the bloom
    // composite, the horizontal texture of level 0): the scene texture, or the feedback texture
    // that holds the trail. Null before the first frame.
    gpu::Texture finished_scene() const;

    // CPU values of the current frame (the scene builder writes them, prepare reads them).
    SceneFrame scene;

private:
    // The steps of prepare. False when the frame cannot be drawn.
    bool update_targets(const gpu::Device& device, std::uint32_t w, std::uint32_t h, bool resized);
    void upload_frame_values(const gpu::Queue& queue, std::uint32_t w, std::uint32_t h);
    void record_passes(gpu::CommandEncoder& encoder);
    void record_core_pass(gpu::CommandEncoder& encoder) const;
    void record_feedback_pass(gpu::CommandEncoder& encoder);
    void record_bloom(gpu::CommandEncoder& encoder) const;
    // Makes the scene texture hold the frame's finished scene (a copy of the trail).
    void move_result_into_scene(gpu::CommandEncoder& encoder);

    // Targets for a w x h surface at the largest size from `size` down the device can make.
    bool rebuild_targets(const gpu::Device& device, std::uint32_t w, std::uint32_t h, std::array<std::uint32_t, 2> size);
    // Every target with a scene of w x h (and the trail's textures when `trail`), or none when
    // the device refuses one of the textures.
    std::optional<SceneTargets> make_targets(const gpu::Device& device, std::uint32_t w, std::uint32_t h, bool trail);
    // False, with the targets unchanged, when the device refuses one of the textures.
    bool create_feedback_targets(const gpu::Device& device, SceneTargets& t);
    void make_result_binds(const gpu::Device& device, SceneTargets& t, std::size_t index,
                           const gpu::TextureView& view) const;
    // The pipelines of this frame: variants of the base ones whose constants leave out what the
    // frame's blocks switch off (a software rasteriser would run it for every pixel).
    void select_pipelines(const gpu::Device& device);
    // `base` with other constants (and without blending when `unblended`); `base` itself when
    // the device refuses the variant.
    gpu::RenderPipeline make_variant(const gpu::Device& device, const gpu::RenderPipeline& base,
                                     std::vector<gpu::PipelineConstant> constants, bool unblended = false);
    void fullscreen_pass(gpu::CommandEncoder& encoder, const gpu::RenderPipeline& pipeline,
                         const gpu::TextureView& target, const gpu::BindGroup& bind, gpu::LoadOp load,
                         const char* label) const;

    std::uint32_t msaa_samples_ = 1;
    gpu::TextureFormat final_format_ = gpu::TextureFormat::Rgba8UnormSrgb;
    std::optional<SceneTargets> targets_;
    std::uint32_t ping_pong_ = 0;
    std::size_t result_ = 0;
    LineTiles line_tiles_;  // of the last uploaded frame  // index of highpass_binds and final_binds: what the last frame ended in
    std::array<std::uint32_t, 2> unmade_{};  // a surface no targets could be made for
    bool composite_opaque_ = false;  // of the last uploaded final block

    gpu::Buffer vertex_buffer_;
    gpu::Buffer globals_buffer_;
    gpu::Buffer highpass_buffer_;
    std::array<gpu::Buffer, 2 * kBloomLevels> blur_buffers_;
    gpu::Buffer bloom_buffer_;
    gpu::Buffer final_buffer_;
    gpu::Buffer alchemy_buffer_;
    gpu::Buffer coefficients_buffer_;
    gpu::Buffer ambience_buffer_;
    gpu::Buffer resolve_buffer_;

    gpu::BindGroup globals_bind_;
    gpu::BindGroup ambience_bind_;

    gpu::RenderPipeline core_pipeline_;
    gpu::RenderPipeline highpass_pipeline_;
    gpu::RenderPipeline blur_pipeline_;
    gpu::RenderPipeline bloom_pipeline_;
    gpu::RenderPipeline bloom_add_pipeline_;
    gpu::RenderPipeline resolve_pipeline_;
    gpu::RenderPipeline final_pipeline_;
    gpu::RenderPipeline alchemy_pipeline_;
    gpu::RenderPipeline ambience_pipeline_;
    gpu::RenderPipeline ambience_add_pipeline_;

    // Made on first use; index = the variant's key (see select_pipelines).
    std::array<gpu::RenderPipeline, kBloomLevels> blur_pipelines_;
    std::array<gpu::RenderPipeline, kFinalVariants> final_variants_;
    std::array<gpu::RenderPipeline, 8> feedback_variants_;
    std::array<gpu::RenderPipeline, 8> ambience_variants_;
    gpu::RenderPipeline final_current_;
    gpu::RenderPipeline feedback_current_;
    gpu::RenderPipeline ambience_current_;

    gpu::BindGroupLayout alchemy_layout_;
    gpu::BindGroupLayout highpass_layout_;
    gpu::BindGroupLayout blur_layout_;
    gpu::BindGroupLayout bloom_layout_;
    gpu::BindGroupLayout copy_layout_;
    gpu::BindGroupLayout resolve_layout_;
    gpu::BindGroupLayout final_layout_;

    gpu::Sampler sampler_;
};

}  // namespace zintu::render
