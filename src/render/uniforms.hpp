#pragma once
// What crosses the CPU-GPU boundary: the vertex format and the uniform blocks of the scene
// shaders, laid out byte for byte as the GLSL blocks (std140 for uniforms) of the same names.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace zintu::render {

static_assert(std::endian::native == std::endian::little, "blocks are written as little-endian bytes");

// Position in physical pixels (y down), colour as linear RGBA; a negative red marks eraser
// geometry for the feedback pass.
struct LineVertex {
    float x = 0.0f;
    float y = 0.0f;
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
};
static_assert(sizeof(LineVertex) == 24);
static_assert(offsetof(LineVertex, r) == 8);

struct Globals {
    float resolution[2] = {0.0f, 0.0f};
    float _pad[2] = {0.0f, 0.0f};
};
static_assert(sizeof(Globals) == 16);

// The resolve pass's block: the surface size in pixels (its rectangles come per instance).
struct ResolveParams {
    float resolution[2] = {0.0f, 0.0f};
    float _pad[2] = {0.0f, 0.0f};
};
static_assert(sizeof(ResolveParams) == 16);

struct HighPassParams {
    float threshold = 0.0f;
    float smooth_width = 0.0f;
    float _pad[2] = {0.0f, 0.0f};
};
static_assert(sizeof(HighPassParams) == 16);
static_assert(offsetof(HighPassParams, smooth_width) == 4);

struct BlurParams {
    float inv_size[2] = {0.0f, 0.0f};
    float direction[2] = {0.0f, 0.0f};
    std::uint32_t kernel_radius = 0;
    std::uint32_t mip = 0;
    float _pad[2] = {0.0f, 0.0f};
};
static_assert(sizeof(BlurParams) == 32);
static_assert(offsetof(BlurParams, direction) == 8);
static_assert(offsetof(BlurParams, kernel_radius) == 16);
static_assert(offsetof(BlurParams, mip) == 20);
static_assert(offsetof(BlurParams, _pad) == 24);

struct BloomParams {
    float strength = 0.0f;
    float radius = 0.0f;
    float _pad[2] = {0.0f, 0.0f};
};
static_assert(sizeof(BloomParams) == 16);
static_assert(offsetof(BloomParams, radius) == 4);

struct FinalParams {
    float exposure = 0.0f;
    float black_bg = 0.0f;
    float grid_enabled = 0.0f;
    float grid_rows = 0.0f;
    float grid_overlap = 0.0f;
    float grid_opacity = 0.0f;
    float hue_shift = 0.0f;
    float saturation = 0.0f;
    float contrast = 0.0f;
    float tint_amount = 0.0f;
    float vignette = 0.0f;
    float mirror = 0.0f;
    float scale = 0.0f;
    float _pad = 0.0f;
    float offset[2] = {0.0f, 0.0f};
    float tint[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float background[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};
static_assert(sizeof(FinalParams) == 96);
static_assert(offsetof(FinalParams, mirror) == 44);
static_assert(offsetof(FinalParams, scale) == 48);
static_assert(offsetof(FinalParams, offset) == 56);
static_assert(offsetof(FinalParams, tint) == 64);
static_assert(offsetof(FinalParams, background) == 80);

struct FeedbackParams {
    float resolution[2] = {0.0f, 0.0f};
    float time = 0.0f;
    float zoom = 0.0f;
    float rotation = 0.0f;
    float swirl = 0.0f;
    float warp_amp = 0.0f;
    float warp_freq = 0.0f;
    float kaleido = 0.0f;
    float blur = 0.0f;
    float fade = 0.0f;
    float hue_shift = 0.0f;
    float inject = 0.0f;
    float radial_blur = 0.0f;
    float smear[2] = {0.0f, 0.0f};
    float base[3] = {0.0f, 0.0f, 0.0f};
    float erase = 0.0f;
    float stretch[2] = {0.0f, 0.0f};
    float palette = 0.0f;
    float _pad0 = 0.0f;
    float mid[3] = {0.0f, 0.0f, 0.0f};
    float _pad1 = 0.0f;
    float high[3] = {0.0f, 0.0f, 0.0f};
    float _pad2 = 0.0f;
};
static_assert(sizeof(FeedbackParams) == 128);
static_assert(offsetof(FeedbackParams, time) == 8);
static_assert(offsetof(FeedbackParams, radial_blur) == 52);
static_assert(offsetof(FeedbackParams, smear) == 56);
static_assert(offsetof(FeedbackParams, base) == 64);
static_assert(offsetof(FeedbackParams, erase) == 76);
static_assert(offsetof(FeedbackParams, stretch) == 80);
static_assert(offsetof(FeedbackParams, palette) == 88);
static_assert(offsetof(FeedbackParams, mid) == 96);
static_assert(offsetof(FeedbackParams, high) == 112);
static_assert(offsetof(FeedbackParams, _pad2) == 124);

struct AmbienceParams {
    float resolution[2] = {0.0f, 0.0f};
    float time = 0.0f;
    float scale = 0.0f;
    float bass = 0.0f;
    float mid = 0.0f;
    float treble = 0.0f;
    float level = 0.0f;
    float beat = 0.0f;
    float hue = 0.0f;
    float mode = 0.0f;
    float custom = 0.0f;
    float brightness = 0.0f;
    float _p0 = 0.0f;
    float _p1 = 0.0f;
    float _p2 = 0.0f;
    float color_a[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float color_b[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float color_c[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};
static_assert(sizeof(AmbienceParams) == 112);
static_assert(offsetof(AmbienceParams, time) == 8);
static_assert(offsetof(AmbienceParams, brightness) == 48);
static_assert(offsetof(AmbienceParams, color_a) == 64);
static_assert(offsetof(AmbienceParams, color_b) == 80);
static_assert(offsetof(AmbienceParams, color_c) == 96);

// Taps on each side plus one, per bloom level.
inline constexpr std::array<std::uint32_t, 5> kBlurRadii = {3, 5, 7, 9, 11};
inline constexpr std::size_t kBlurWeightCount = 55;

// Five rows of eleven gaussian weights: element 11 r + k weighs the tap at distance k of level r.
std::array<float, kBlurWeightCount> blur_weights();

// The bytes of a block as the GPU reads them.
template <class T>
std::span<const std::byte> block_bytes(const T& value) {
    return std::as_bytes(std::span<const T, 1>(&value, 1));
}

}  // namespace zintu::render
