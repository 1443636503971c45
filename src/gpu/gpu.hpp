#pragma once
// A small GPU layer in the WebGPU object model.
//
// Objects (Buffer, Texture, TextureView, Sampler, ShaderModule, BindGroupLayout, PipelineLayout,
// RenderPipeline, BindGroup, CommandBuffer) are cheap shared handles, like WebGPU's: copies refer
// to the same object, which lives while any handle (or a bind group / command buffer using it)
// does. A default-constructed handle is null (`!handle`). Every object keeps its descriptor
// (`descriptor()`) and label ("zintu ..."), on every back end.
//
// Validation is shared by all back ends and follows WebGPU: a rejected call reports one message
// to the device's error handler (default: an error line under "zintu::gpu"); a rejected create
// returns a null handle; a rejected command invalidates its encoder, whose command buffer is
// then skipped at submit. Queue writes take effect before any later-submitted command buffer.
//
// Shaders are GLSL 4.30 source without a #version line. A module holds the code of all its
// entry points; the layer compiles one program stage per entry point named by a pipeline by
// prepending
//     #version 430 core
//     #define ZINTU_VERTEX 1        (or ZINTU_FRAGMENT 1 for the fragment stage)
//     #define ZINTU_ENTRY_<name> 1
// (then `#define NAME value` for each of the fragment stage's pipeline constants, see
// PipelineConstant) and appending `void main() { <name>(); }`. So an entry point is a
// `void <name>()` function, and declarations that belong to one stage (inputs, outputs,
// stage-only functions, entry points of the other stage) sit inside `#ifdef ZINTU_VERTEX` /
// `#ifdef ZINTU_FRAGMENT`.
// Binding N of bind group G maps to GLSL `layout(binding = N)`: uniform buffer point N, storage
// buffer point N or texture unit N (the group's sampler is bound to every texture unit of the
// group's textures); all groups of a pipeline share those numbers, so their bindings must not
// collide. Uniform blocks use std140, storage blocks std430 (both match WebGPU's layouts for
// scalars, vec2, vec4 and float arrays in storage).
//
// Textures are top-row-first as in WebGPU: row 0 of written or read-back data is the top row.
// On the GL back end a shader drawing into a texture must flip clip-space y for that to hold;
// one drawing into the surface must not.
//
// Drawing into the window (the GUI runner's paint step), with the window's framebuffer bound and
// the viewport set:
//     auto encoder = device.create_command_encoder("zintu paint");
//     {
//         auto pass = encoder.begin_render_pass({.label = "zintu surface pass",
//             .color_attachments = {{.view = device.surface_view(format), .load_op = LoadOp::Load}}});
//         callback.paint(info, pass, resources);
//     }  // the pass ends here
//     queue.submit(encoder.finish());
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace zintu::gpu {

// ---- flags -------------------------------------------------------------------------------

template <class E>
struct EnableFlags : std::false_type {};

template <class E>
    requires EnableFlags<E>::value
constexpr E operator|(E a, E b) {
    using U = std::underlying_type_t<E>;
    return static_cast<E>(static_cast<U>(a) | static_cast<U>(b));
}
template <class E>
    requires EnableFlags<E>::value
constexpr E operator&(E a, E b) {
    using U = std::underlying_type_t<E>;
    return static_cast<E>(static_cast<U>(a) & static_cast<U>(b));
}
// True when every bit of `wanted` is set in `value`.
template <class E>
    requires EnableFlags<E>::value
constexpr bool has(E value, E wanted) {
    return (value & wanted) == wanted;
}

enum class BufferUsage : std::uint32_t {
    None = 0,
    MapRead = 1,
    MapWrite = 2,
    CopySrc = 4,
    CopyDst = 8,
    Index = 16,
    Vertex = 32,
    Uniform = 64,
    Storage = 128,
};
template <>
struct EnableFlags<BufferUsage> : std::true_type {};

enum class TextureUsage : std::uint32_t {
    None = 0,
    CopySrc = 1,
    CopyDst = 2,
    TextureBinding = 4,
    StorageBinding = 8,
    RenderAttachment = 16,
};
template <>
struct EnableFlags<TextureUsage> : std::true_type {};

enum class ShaderStage : std::uint32_t { None = 0, Vertex = 1, Fragment = 2 };
template <>
struct EnableFlags<ShaderStage> : std::true_type {};

enum class ColorWrites : std::uint32_t { None = 0, Red = 1, Green = 2, Blue = 4, Alpha = 8, All = 15 };
template <>
struct EnableFlags<ColorWrites> : std::true_type {};

enum class TextureFormatFeatureFlags : std::uint32_t {
    None = 0,
    Filterable = 1,
    MultisampleX2 = 2,
    MultisampleX4 = 4,
    MultisampleX8 = 8,
    MultisampleResolve = 16,
    Blendable = 32,
};
template <>
struct EnableFlags<TextureFormatFeatureFlags> : std::true_type {};

// ---- plain values ------------------------------------------------------------------------

enum class TextureFormat : std::uint8_t {
    Rgba8Unorm,
    Rgba8UnormSrgb,
    Bgra8Unorm,
    Bgra8UnormSrgb,
    Rgba16Float,
    Rgba32Float,
};
// WebGPU's name ("rgba16float", ...).
std::string_view format_name(TextureFormat format);
std::uint32_t bytes_per_pixel(TextureFormat format);
bool is_srgb(TextureFormat format);

struct Extent3d {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint32_t depth_or_array_layers = 1;
    bool operator==(const Extent3d&) const = default;
};

struct Origin3d {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t z = 0;
    bool operator==(const Origin3d&) const = default;
};

struct Color {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
    double a = 0.0;
    bool operator==(const Color&) const = default;
};

struct Limits {
    std::uint32_t max_texture_dimension_2d = 8192;
    std::uint32_t max_bind_groups = 4;
    std::uint32_t max_bindings_per_group = 16;  // binding numbers 0 .. this - 1
    std::uint64_t max_uniform_buffer_binding_size = 65536;
    std::uint64_t max_storage_buffer_binding_size = 128u << 20;
    std::uint32_t min_uniform_buffer_offset_alignment = 256;
    std::uint32_t min_storage_buffer_offset_alignment = 256;
    std::uint32_t max_vertex_buffers = 8;
    std::uint32_t max_vertex_attributes = 16;
    std::uint32_t max_color_attachments = 8;
    bool operator==(const Limits&) const = default;
};

struct TextureFormatFeatures {
    TextureUsage allowed_usages = TextureUsage::None;
    TextureFormatFeatureFlags flags = TextureFormatFeatureFlags::None;
    bool operator==(const TextureFormatFeatures&) const = default;
};

enum class ObjectKind : std::uint8_t {
    Buffer,
    Texture,
    TextureView,
    Sampler,
    ShaderModule,
    BindGroupLayout,
    PipelineLayout,
    RenderPipeline,
    BindGroup,
    CommandBuffer,
};
std::string_view kind_name(ObjectKind kind);

// ---- handles -----------------------------------------------------------------------------

namespace detail {
class DeviceImpl;
// Base of every back-end object: what all back ends keep.
struct Object {
    Object(ObjectKind k, std::string l, std::uint64_t i) : kind(k), label(std::move(l)), id(i) {}
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    ObjectKind kind{};
    std::string label{};
    std::uint64_t id{};  // unique per device, in creation order
    std::weak_ptr<DeviceImpl> owner{};
};
template <class Desc>
struct DescribedObject : Object {
    DescribedObject(ObjectKind k, Desc d, std::uint64_t i) : Object(k, d.label, i), desc(std::move(d)) {}
    Desc desc{};
};
class QueueImpl;
class AdapterImpl;
struct EncoderState;
}  // namespace detail

template <class Obj>
class Handle {
public:
    Handle() = default;
    explicit Handle(std::shared_ptr<Obj> obj) : obj_(std::move(obj)) {}
    explicit operator bool() const { return obj_ != nullptr; }
    // Same object (not equal descriptors).
    bool operator==(const Handle& other) const { return obj_ == other.obj_; }
    const std::string& label() const { return obj_->label; }
    std::uint64_t id() const { return obj_->id; }
    Obj* get() const { return obj_.get(); }
    const std::shared_ptr<Obj>& shared() const { return obj_; }

protected:
    std::shared_ptr<Obj> obj_{};
};

struct BufferDescriptor {
    std::string label{};
    std::uint64_t size = 0;
    BufferUsage usage = BufferUsage::None;
};

struct TextureDescriptor {
    std::string label{};
    Extent3d size{};  // 2-D only: depth_or_array_layers must be 1
    std::uint32_t mip_level_count = 1;
    std::uint32_t sample_count = 1;
    TextureFormat format = TextureFormat::Rgba8Unorm;
    TextureUsage usage = TextureUsage::None;
};

struct TextureViewDescriptor {
    std::string label{};
    std::optional<TextureFormat> format{};  // must equal the texture's when given
    std::uint32_t base_mip_level = 0;
    std::optional<std::uint32_t> mip_level_count{};  // default: the rest of the levels
};

enum class AddressMode : std::uint8_t { ClampToEdge, Repeat, MirrorRepeat };
enum class FilterMode : std::uint8_t { Nearest, Linear };

struct SamplerDescriptor {
    std::string label{};
    AddressMode address_mode_u = AddressMode::ClampToEdge;
    AddressMode address_mode_v = AddressMode::ClampToEdge;
    AddressMode address_mode_w = AddressMode::ClampToEdge;
    FilterMode mag_filter = FilterMode::Nearest;
    FilterMode min_filter = FilterMode::Nearest;
    FilterMode mipmap_filter = FilterMode::Nearest;
    float lod_min_clamp = 0.0f;
    float lod_max_clamp = 32.0f;
};

struct ShaderModuleDescriptor {
    std::string label{};
    std::string source{};  // GLSL 4.30, see the convention at the top
};

enum class BindingKind : std::uint8_t {
    UniformBuffer,
    StorageBuffer,          // read-write
    ReadOnlyStorageBuffer,
    Texture,
    Sampler,
};
enum class TextureSampleType : std::uint8_t { Float, UnfilterableFloat };
enum class SamplerBindingType : std::uint8_t { Filtering, NonFiltering };

struct BindGroupLayoutEntry {
    std::uint32_t binding = 0;
    ShaderStage visibility = ShaderStage::None;
    BindingKind kind = BindingKind::UniformBuffer;
    std::uint64_t min_binding_size = 0;                        // buffers; 0 = no minimum
    TextureSampleType sample_type = TextureSampleType::Float;  // textures
    bool multisampled = false;                                 // textures
    SamplerBindingType sampler_type = SamplerBindingType::Filtering;

    static BindGroupLayoutEntry uniform_buffer(std::uint32_t binding, ShaderStage visibility);
    static BindGroupLayoutEntry storage_buffer(std::uint32_t binding, ShaderStage visibility, bool read_only);
    static BindGroupLayoutEntry texture(std::uint32_t binding, ShaderStage visibility);  // filterable float 2-D
    static BindGroupLayoutEntry sampler(std::uint32_t binding, ShaderStage visibility);  // filtering
    bool operator==(const BindGroupLayoutEntry&) const = default;
};

struct BindGroupLayoutDescriptor {
    std::string label{};
    std::vector<BindGroupLayoutEntry> entries{};
};

class BindGroupLayout : public Handle<detail::DescribedObject<BindGroupLayoutDescriptor>> {
public:
    using Handle::Handle;
    const BindGroupLayoutDescriptor& descriptor() const { return obj_->desc; }
};

struct PipelineLayoutDescriptor {
    std::string label{};
    std::vector<BindGroupLayout> bind_group_layouts{};  // index = group
};

class PipelineLayout : public Handle<detail::DescribedObject<PipelineLayoutDescriptor>> {
public:
    using Handle::Handle;
    const PipelineLayoutDescriptor& descriptor() const { return obj_->desc; }
};

class Buffer : public Handle<detail::DescribedObject<BufferDescriptor>> {
public:
    using Handle::Handle;
    const BufferDescriptor& descriptor() const { return obj_->desc; }
    std::uint64_t size() const { return obj_->desc.size; }
    BufferUsage usage() const { return obj_->desc.usage; }
};

class TextureView;

class Texture : public Handle<detail::DescribedObject<TextureDescriptor>> {
public:
    using Handle::Handle;
    const TextureDescriptor& descriptor() const { return obj_->desc; }
    std::uint32_t width() const { return obj_->desc.size.width; }
    std::uint32_t height() const { return obj_->desc.size.height; }
    std::uint32_t sample_count() const { return obj_->desc.sample_count; }
    TextureFormat format() const { return obj_->desc.format; }
    TextureUsage usage() const { return obj_->desc.usage; }
    // A view; the default descriptor gives the whole texture in its own format.
    TextureView create_view(const TextureViewDescriptor& desc = {}) const;
};

namespace detail {
struct ViewObject : DescribedObject<TextureViewDescriptor> {
    ViewObject(TextureViewDescriptor d, std::uint64_t i, Texture t, bool surf, TextureFormat f,
               std::uint32_t base, std::uint32_t count)
        : DescribedObject(ObjectKind::TextureView, std::move(d), i), texture(std::move(t)), surface(surf),
          format(f), base_mip_level(base), mip_level_count(count) {}
    Texture texture{};      // null for the surface view
    bool surface;         // the framebuffer current at submit time (see Device::surface_view)
    TextureFormat format{}; // resolved
    std::uint32_t base_mip_level{};
    std::uint32_t mip_level_count{};
};
}  // namespace detail

class TextureView : public Handle<detail::ViewObject> {
public:
    using Handle::Handle;
    const TextureViewDescriptor& descriptor() const { return obj_->desc; }
    // The viewed texture; null for a surface view.
    const Texture& texture() const { return obj_->texture; }
    bool is_surface() const { return obj_->surface; }
    TextureFormat format() const { return obj_->format; }
    std::uint32_t base_mip_level() const { return obj_->base_mip_level; }
    std::uint32_t mip_level_count() const { return obj_->mip_level_count; }
    // Size of the viewed base level (0 x 0 for a surface view).
    std::uint32_t width() const;
    std::uint32_t height() const;
    std::uint32_t sample_count() const;  // 1 for a surface view
};

class Sampler : public Handle<detail::DescribedObject<SamplerDescriptor>> {
public:
    using Handle::Handle;
    const SamplerDescriptor& descriptor() const { return obj_->desc; }
};

class ShaderModule : public Handle<detail::DescribedObject<ShaderModuleDescriptor>> {
public:
    using Handle::Handle;
    const ShaderModuleDescriptor& descriptor() const { return obj_->desc; }
};

struct BufferBinding {
    Buffer buffer{};
    std::uint64_t offset = 0;
    std::optional<std::uint64_t> size{};  // default: the rest of the buffer
};

using BindingResource = std::variant<BufferBinding, TextureView, Sampler>;

struct BindGroupEntry {
    std::uint32_t binding = 0;
    BindingResource resource{};
};

struct BindGroupDescriptor {
    std::string label{};
    BindGroupLayout layout{};
    std::vector<BindGroupEntry> entries{};
};

class BindGroup : public Handle<detail::DescribedObject<BindGroupDescriptor>> {
public:
    using Handle::Handle;
    const BindGroupDescriptor& descriptor() const { return obj_->desc; }
    const BindGroupLayout& layout() const { return obj_->desc.layout; }
    // The resource bound at `binding`, or nullptr.
    const BindingResource* resource(std::uint32_t binding) const;
};

enum class VertexFormat : std::uint8_t { Float32, Float32x2, Float32x3, Float32x4, Uint32, Sint32, Unorm8x4 };
std::uint32_t vertex_format_size(VertexFormat format);
enum class VertexStepMode : std::uint8_t { Vertex, Instance };

struct VertexAttribute {
    VertexFormat format = VertexFormat::Float32;
    std::uint64_t offset = 0;
    std::uint32_t shader_location = 0;  // GLSL layout(location = N)
    bool operator==(const VertexAttribute&) const = default;
};

struct VertexBufferLayout {
    std::uint64_t array_stride = 0;
    VertexStepMode step_mode = VertexStepMode::Vertex;
    std::vector<VertexAttribute> attributes{};
    bool operator==(const VertexBufferLayout&) const = default;
};

struct VertexState {
    ShaderModule module{};
    std::string entry_point{};
    std::vector<VertexBufferLayout> buffers{};  // index = vertex buffer slot
};

enum class BlendFactor : std::uint8_t {
    Zero,
    One,
    Src,
    OneMinusSrc,
    SrcAlpha,
    OneMinusSrcAlpha,
    Dst,
    OneMinusDst,
    DstAlpha,
    OneMinusDstAlpha,
};
enum class BlendOperation : std::uint8_t { Add, Subtract, ReverseSubtract, Min, Max };

struct BlendComponent {
    BlendFactor src_factor = BlendFactor::One;
    BlendFactor dst_factor = BlendFactor::Zero;
    BlendOperation operation = BlendOperation::Add;
    bool operator==(const BlendComponent&) const = default;
};

struct BlendState {
    BlendComponent color{};
    BlendComponent alpha{};
    bool operator==(const BlendState&) const = default;

    // src x 1 + dst x 0
    static constexpr BlendState replace() { return {}; }
    // src x 1 + dst x 1
    static constexpr BlendState additive() {
        constexpr BlendComponent c{BlendFactor::One, BlendFactor::One, BlendOperation::Add};
        return {c, c};
    }
    // src x 1 + dst x (1 - src alpha)
    static constexpr BlendState premultiplied_alpha() {
        constexpr BlendComponent c{BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add};
        return {c, c};
    }
};

struct ColorTargetState {
    TextureFormat format = TextureFormat::Rgba8Unorm;
    std::optional<BlendState> blend{};  // none: written as is
    ColorWrites write_mask = ColorWrites::All;
};

// A pipeline-overridable constant of the fragment stage, as WebGPU's `constants`. The module
// declares it with a default:
//     #ifndef NAME
//     #define NAME 1
//     #endif
// and the pipeline's value replaces that default when the stage is compiled, so a branch on it
// is decided once, not per pixel.
struct PipelineConstant {
    std::string name{};
    double value = 0.0;
    bool operator==(const PipelineConstant&) const = default;
};

struct FragmentState {
    ShaderModule module{};
    std::string entry_point{};
    std::vector<ColorTargetState> targets{};
    std::vector<PipelineConstant> constants{};
};

enum class PrimitiveTopology : std::uint8_t { PointList, LineList, LineStrip, TriangleList, TriangleStrip };
enum class FrontFace : std::uint8_t { Ccw, Cw };
enum class CullMode : std::uint8_t { None, Front, Back };

struct PrimitiveState {
    PrimitiveTopology topology = PrimitiveTopology::TriangleList;
    FrontFace front_face = FrontFace::Ccw;
    CullMode cull_mode = CullMode::None;
};

struct MultisampleState {
    std::uint32_t count = 1;
    std::uint32_t mask = 0xFFFFFFFFu;
    bool alpha_to_coverage_enabled = false;
};

struct RenderPipelineDescriptor {
    std::string label{};
    PipelineLayout layout{};  // required
    VertexState vertex{};
    PrimitiveState primitive{};
    MultisampleState multisample{};
    std::optional<FragmentState> fragment{};
};

class RenderPipeline : public Handle<detail::DescribedObject<RenderPipelineDescriptor>> {
public:
    using Handle::Handle;
    const RenderPipelineDescriptor& descriptor() const { return obj_->desc; }
    std::uint32_t sample_count() const { return obj_->desc.multisample.count; }
};

// ---- commands ----------------------------------------------------------------------------

enum class LoadOp : std::uint8_t { Clear, Load };
enum class StoreOp : std::uint8_t { Store, Discard };

struct RenderPassColorAttachment {
    TextureView view{};
    TextureView resolve_target{};  // null: no resolve
    LoadOp load_op = LoadOp::Clear;
    Color clear_value{};
    StoreOp store_op = StoreOp::Store;
};

struct RenderPassDescriptor {
    std::string label{};
    std::vector<RenderPassColorAttachment> color_attachments{};
};

struct ImageCopyTexture {
    Texture texture{};
    std::uint32_t mip_level = 0;
    Origin3d origin{};
};

struct TextureDataLayout {
    std::uint64_t offset = 0;
    std::uint32_t bytes_per_row = 0;  // 0: tightly packed rows
    std::uint32_t rows_per_image = 0;
};

inline constexpr std::size_t kMaxBindGroups = 4;
inline constexpr std::size_t kMaxVertexBuffers = 8;

struct VertexBufferSlot {
    Buffer buffer{};  // null: slot unset
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// One draw with the whole state it used (the state is captured at the draw).
struct DrawCommand {
    RenderPipeline pipeline{};
    std::array<BindGroup, kMaxBindGroups> bind_groups{};
    std::array<VertexBufferSlot, kMaxVertexBuffers> vertex_buffers{};
    std::uint32_t vertex_count = 0;
    std::uint32_t instance_count = 1;
    std::uint32_t first_vertex = 0;
    std::uint32_t first_instance = 0;
};

struct RenderPassCommand {
    RenderPassDescriptor descriptor{};
    std::vector<DrawCommand> draws{};
    const std::string& label() const { return descriptor.label; }
};

struct CopyTextureCommand {
    ImageCopyTexture source{};
    ImageCopyTexture destination{};
    Extent3d size{};
};

using Command = std::variant<RenderPassCommand, CopyTextureCommand>;

struct CommandBufferDescriptor {
    std::string label{};
    std::vector<Command> commands{};
    bool valid = true;  // false when its encoder saw an error
    bool submitted = false;  // a command buffer runs at most once
};

class CommandBuffer : public Handle<detail::DescribedObject<CommandBufferDescriptor>> {
public:
    using Handle::Handle;
    const std::vector<Command>& commands() const { return obj_->desc.commands; }
    bool valid() const { return obj_->desc.valid; }
};

class RenderPass;

class CommandEncoder {
public:
    CommandEncoder() = default;
    explicit CommandEncoder(std::shared_ptr<detail::EncoderState> state);
    ~CommandEncoder();
    CommandEncoder(CommandEncoder&&) noexcept;
    CommandEncoder& operator=(CommandEncoder&&) noexcept;
    CommandEncoder(const CommandEncoder&) = delete;
    CommandEncoder& operator=(const CommandEncoder&) = delete;
    explicit operator bool() const { return state_ != nullptr; }

    // Only one pass is open at a time; end it (or let it go out of scope) before the next command.
    RenderPass begin_render_pass(const RenderPassDescriptor& desc);
    // Both textures single-sampled, same format; source CopySrc, destination CopyDst; in range.
    void copy_texture_to_texture(const ImageCopyTexture& source, const ImageCopyTexture& destination,
                                 const Extent3d& size);
    // Ends recording; the encoder cannot be used afterwards.
    CommandBuffer finish(std::string_view label = {});

private:
    std::shared_ptr<detail::EncoderState> state_{};
};

class RenderPass {
public:
    RenderPass() = default;
    RenderPass(std::shared_ptr<detail::EncoderState> state, std::uint64_t serial);
    ~RenderPass();  // ends the pass when still open
    RenderPass(RenderPass&&) noexcept;
    RenderPass& operator=(RenderPass&&) noexcept;
    RenderPass(const RenderPass&) = delete;
    RenderPass& operator=(const RenderPass&) = delete;

    void set_pipeline(const RenderPipeline& pipeline);
    void set_bind_group(std::uint32_t index, const BindGroup& group);
    // size: default the rest of the buffer.
    void set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset = 0,
                           std::optional<std::uint64_t> size = std::nullopt);
    void draw(std::uint32_t vertex_count, std::uint32_t instance_count = 1, std::uint32_t first_vertex = 0,
              std::uint32_t first_instance = 0);
    void end();

private:
    std::shared_ptr<detail::EncoderState> state_{};
    std::uint64_t serial_ = 0;
};

// ---- device, queue, adapter --------------------------------------------------------------

// Receives every validation failure and every back-end error, one message each.
using ErrorHandler = std::function<void(std::string_view message)>;

class Adapter {
public:
    Adapter() = default;
    explicit Adapter(std::shared_ptr<detail::AdapterImpl> impl);
    explicit operator bool() const { return impl_ != nullptr; }
    std::string name() const;
    TextureFormatFeatures get_texture_format_features(TextureFormat format) const;
    Limits limits() const;

private:
    std::shared_ptr<detail::AdapterImpl> impl_{};
};

class Device {
public:
    Device() = default;
    explicit Device(std::shared_ptr<detail::DeviceImpl> impl);
    explicit operator bool() const { return impl_ != nullptr; }

    ShaderModule create_shader_module(const ShaderModuleDescriptor& desc) const;
    BindGroupLayout create_bind_group_layout(const BindGroupLayoutDescriptor& desc) const;
    PipelineLayout create_pipeline_layout(const PipelineLayoutDescriptor& desc) const;
    RenderPipeline create_render_pipeline(const RenderPipelineDescriptor& desc) const;
    Sampler create_sampler(const SamplerDescriptor& desc) const;
    Buffer create_buffer(const BufferDescriptor& desc) const;  // contents start zeroed
    Texture create_texture(const TextureDescriptor& desc) const;
    TextureView create_texture_view(const Texture& texture, const TextureViewDescriptor& desc = {}) const;
    BindGroup create_bind_group(const BindGroupDescriptor& desc) const;
    CommandEncoder create_command_encoder(std::string_view label = {}) const;

    // A view of the framebuffer the back end draws into when no texture is named: on GL, the
    // draw framebuffer bound when the command buffer is submitted, drawn with the viewport and
    // scissor set then (a pass onto it never changes them). Single-sampled, size unknown to the
    // layer; `format` is what pipelines drawing into it must target. An sRGB format makes the
    // GL back end encode on write (GL_FRAMEBUFFER_SRGB) during that pass only.
    TextureView surface_view(TextureFormat format, std::string_view label = "zintu surface") const;

    const Limits& limits() const;
    // Replaces the error handler; an empty function restores the default (log an error line).
    void set_error_handler(ErrorHandler handler) const;

    detail::DeviceImpl* impl() const { return impl_.get(); }

private:
    std::shared_ptr<detail::DeviceImpl> impl_{};
};

class Queue {
public:
    Queue() = default;
    explicit Queue(std::shared_ptr<detail::QueueImpl> impl);
    explicit operator bool() const { return impl_ != nullptr; }

    // offset and size multiples of 4; buffer needs CopyDst; must fit.
    void write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::byte> data) const;
    template <class T>
        requires std::is_trivially_copyable_v<T>
    void write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const T> data) const {
        write_buffer(buffer, offset, std::as_bytes(data));
    }
    // Raw texels in the texture's format (Rgba16Float: IEEE half floats, see pack_rgba16f).
    void write_texture(const ImageCopyTexture& destination, std::span<const std::byte> data,
                       const TextureDataLayout& layout, const Extent3d& size) const;
    void submit(const CommandBuffer& commands) const;
    void submit(std::span<const CommandBuffer> commands) const;

    detail::QueueImpl* impl() const { return impl_.get(); }

private:
    std::shared_ptr<detail::QueueImpl> impl_{};
};

// What a back end hands out.
struct GpuContext {
    Adapter adapter{};
    Device device{};
    Queue queue{};
};

// ---- helpers -----------------------------------------------------------------------------

// IEEE 754 binary16 conversions (round to nearest even).
std::uint16_t f32_to_f16(float value);
float f16_to_f32(std::uint16_t value);
// RGBA floats to Rgba16Float texel bytes.
std::vector<std::byte> pack_rgba16f(std::span<const float> rgba);

}  // namespace zintu::gpu
