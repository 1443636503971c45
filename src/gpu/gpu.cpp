// Plain helpers of the GPU layer: names, sizes, half floats, handle accessors, the adapter.
#include <bit>
#include <cmath>
#include <cstring>

#include "gpu/backend.hpp"
#include "util/log.hpp"

namespace zintu::gpu {

std::string_view format_name(TextureFormat format) {
    switch (format) {
        case TextureFormat::Rgba8Unorm: return "rgba8unorm";
        case TextureFormat::Rgba8UnormSrgb: return "rgba8unorm-srgb";
        case TextureFormat::Bgra8Unorm: return "bgra8unorm";
        case TextureFormat::Bgra8UnormSrgb: return "bgra8unorm-srgb";
        case TextureFormat::Rgba16Float: return "rgba16float";
        case TextureFormat::Rgba32Float: return "rgba32float";
    }
    // Reached only for a value outside the enumerators, e.g. a cast integer.
    return "?";
}

std::uint32_t bytes_per_pixel(TextureFormat format) {
    switch (format) {
        case TextureFormat::Rgba16Float: return 8;
        case TextureFormat::Rgba32Float: return 16;
        // The four 8-bit formats take this branch.
        default: return 4;
    }
}

bool is_srgb(TextureFormat format) {
    return format == TextureFormat::Rgba8UnormSrgb || format == TextureFormat::Bgra8UnormSrgb;
}

std::string_view kind_name(ObjectKind kind) {
    switch (kind) {
        case ObjectKind::Buffer: return "buffer";
        case ObjectKind::Texture: return "texture";
        case ObjectKind::TextureView: return "texture view";
        case ObjectKind::Sampler: return "sampler";
        case ObjectKind::ShaderModule: return "shader module";
        case ObjectKind::BindGroupLayout: return "bind group layout";
        case ObjectKind::PipelineLayout: return "pipeline layout";
        case ObjectKind::RenderPipeline: return "render pipeline";
        case ObjectKind::BindGroup: return "bind group";
        case ObjectKind::CommandBuffer: return "command buffer";
    }
    return "?";
}

std::uint32_t vertex_format_size(VertexFormat format) {
    switch (format) {
        case VertexFormat::Float32: return 4;
        case VertexFormat::Float32x2: return 8;
        case VertexFormat::Float32x3: return 12;
        case VertexFormat::Float32x4: return 16;
        case VertexFormat::Uint32: return 4;
        case VertexFormat::Sint32: return 4;
        case VertexFormat::Unorm8x4: return 4;
    }
    return 4;
}

// These factories set only binding, visibility and kind; the other fields keep their defaults (no
// minimum size, filterable float, not multisampled, filtering sampler).
BindGroupLayoutEntry BindGroupLayoutEntry::uniform_buffer(std::uint32_t binding, ShaderStage visibility) {
    return {.binding = binding, .visibility = visibility, .kind = BindingKind::UniformBuffer};
}
BindGroupLayoutEntry BindGroupLayoutEntry::storage_buffer(std::uint32_t binding, ShaderStage visibility,
                                                          bool read_only) {
    return {.binding = binding,
            .visibility = visibility,
            .kind = read_only ? BindingKind::ReadOnlyStorageBuffer : BindingKind::StorageBuffer};
}
BindGroupLayoutEntry BindGroupLayoutEntry::texture(std::uint32_t binding, ShaderStage visibility) {
    return {.binding = binding, .visibility = visibility, .kind = BindingKind::Texture};
}
BindGroupLayoutEntry BindGroupLayoutEntry::sampler(std::uint32_t binding, ShaderStage visibility) {
    return {.binding = binding, .visibility = visibility, .kind = BindingKind::Sampler};
}

TextureView Texture::create_view(const TextureViewDescriptor& desc) const {
    // The owner is a weak reference: a null texture or one whose device is gone logs an error and
    // gives a null view. Otherwise creation and validation go through the device.
    auto owner = obj_ ? obj_->owner.lock() : nullptr;
    if (!owner) {
        log::get("zintu::gpu")->error("create_view on a null texture or one whose device is gone");
        return {};
    }
    return Device(std::move(owner)).create_texture_view(*this, desc);
}

std::uint32_t TextureView::width() const {
    if (obj_->surface) return 0;
    // Each mip level halves the size, clamped to 1: width 100 at base level 3 gives 12, and width
    // 5 at level 4 gives 1.
    return std::max(1u, obj_->texture.width() >> obj_->base_mip_level);
}
std::uint32_t TextureView::height() const {
    if (obj_->surface) return 0;
    return std::max(1u, obj_->texture.height() >> obj_->base_mip_level);
}
std::uint32_t TextureView::sample_count() const {
    return obj_->surface ? 1 : obj_->texture.sample_count();
}

const BindingResource* BindGroup::resource(std::uint32_t binding) const {
    // Returns the first entry with that binding number.
    for (const auto& e : obj_->desc.entries)
        if (e.binding == binding) return &e.resource;
    return nullptr;
}

// ---- adapter ----

Adapter::Adapter(std::shared_ptr<detail::AdapterImpl> impl) : impl_(std::move(impl)) {}
std::string Adapter::name() const { return impl_->name(); }
TextureFormatFeatures Adapter::get_texture_format_features(TextureFormat format) const {
    return impl_->features(format);
}
Limits Adapter::limits() const { return impl_->limits(); }

// ---- half floats ----

std::uint16_t f32_to_f16(float value) {
    // Works on the bit fields directly: 1 sign bit, 8 exponent bits (bias 127) and 23 mantissa
    // bits in, 1, 5 (bias 15) and 10 out.
    const std::uint32_t x = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t sign = (x >> 16) & 0x8000u;
    const std::uint32_t exp = (x >> 23) & 0xFFu;
    std::uint32_t mant = x & 0x7FFFFFu;
    // Infinity stays infinity; every NaN becomes a NaN with mantissa bit 0x200 set, so it cannot
    // collapse into infinity when the low payload bits are dropped.
    if (exp == 0xFF) return static_cast<std::uint16_t>(sign | 0x7C00u | (mant ? 0x200u : 0u));
    int e = static_cast<int>(exp) - 127 + 15;
    // For example, 65536.0f has exponent 143, so e is 31, which gives infinity.
    if (e >= 31) return static_cast<std::uint16_t>(sign | 0x7C00u);
    if (e <= 0) {
        // Values below 2^-25 round to a signed zero.
        if (e < -10) return static_cast<std::uint16_t>(sign);
        mant |= 0x800000u;
        // Shifts the 24-bit significand down to units of 2^-24. For 2^-15 (e = 0), 0x800000 >> 14
        // gives 0x200, and 512 × 2^-24 equals 2^-15.
        const int shift = 14 - e;
        std::uint32_t half = mant >> shift;
        const std::uint32_t rem = mant & ((1u << shift) - 1);
        const std::uint32_t mid = 1u << (shift - 1);
        // Rounds to nearest, with ties going to the even result.
        if (rem > mid || (rem == mid && (half & 1u))) ++half;
        return static_cast<std::uint16_t>(sign | half);
    }
    // For example, 1.0f has e = 15, so half is 15 << 10 = 0x3C00. rem holds the 13 dropped bits,
    // and 0x1000 marks exactly half.
    std::uint32_t half = (static_cast<std::uint32_t>(e) << 10) | (mant >> 13);
    const std::uint32_t rem = mant & 0x1FFFu;
    if (rem > 0x1000u || (rem == 0x1000u && (half & 1u))) ++half;  // may carry into the exponent: still right
    return static_cast<std::uint16_t>(sign | half);
}

float f16_to_f32(std::uint16_t value) {
    const std::uint32_t sign = (static_cast<std::uint32_t>(value) & 0x8000u) << 16;
    const std::uint32_t exp = (value >> 10) & 0x1Fu;
    const std::uint32_t mant = value & 0x3FFu;
    if (exp == 0) {
        // Zero and subnormals are mantissa × 2^-24. Negating keeps the sign of a zero.
        const float m = std::ldexp(static_cast<float>(mant), -24);
        return sign ? -m : m;
    }
    // The float exponent is set to all ones; the mantissa moves up 13 bits, so a NaN stays NaN.
    if (exp == 31) return std::bit_cast<float>(sign | 0x7F800000u | (mant << 13));
    // Rebias: 0x3C00 has exponent 15, which becomes 127, giving 1.0f.
    return std::bit_cast<float>(sign | ((exp - 15 + 127) << 23) | (mant << 13));
}

std::vector<std::byte> pack_rgba16f(std::span<const float> rgba) {
    // Two bytes per float, copied in host byte order; four floats make one texel.
    std::vector<std::byte> out(rgba.size() * 2);
    for (std::size_t i = 0; i < rgba.size(); ++i) {
        const std::uint16_t h = f32_to_f16(rgba[i]);
        std::memcpy(out.data() + 2 * i, &h, 2);
    }
    return out;
}

}  // namespace zintu::gpu
