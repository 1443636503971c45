// The OpenGL 4.3 core back end.
#include "gpu/gl/gl_backend.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>

#include <epoxy/gl.h>
#include <fmt/format.h>

#include "gpu/backend.hpp"
#include "gpu/gl/pass_timer.hpp"
#include "util/log.hpp"

namespace zintu::gpu::gl {

namespace {

auto logger() { return log::get("zintu::gpu"); }

// Names a GL object for debug tools. An empty label leaves the object unnamed, and a longer label
// is cut to its first 255 characters, so a 300-character label keeps 255.
void label_object(GLenum kind, GLuint name, const std::string& label) {
    if (!label.empty()) glObjectLabel(kind, name, static_cast<GLsizei>(std::min<std::size_t>(label.size(), 255)), label.c_str());
}

// Maps a format to its GL storage format. Each BGRA format shares the storage of its RGBA twin,
// because channel order only matters for client data, which pixel_format handles. A value outside
// the switch falls back to GL_RGBA8.
GLenum internal_format(TextureFormat f) {
    switch (f) {
        case TextureFormat::Rgba8Unorm:
        case TextureFormat::Bgra8Unorm: return GL_RGBA8;
        case TextureFormat::Rgba8UnormSrgb:
        case TextureFormat::Bgra8UnormSrgb: return GL_SRGB8_ALPHA8;
        case TextureFormat::Rgba16Float: return GL_RGBA16F;
        case TextureFormat::Rgba32Float: return GL_RGBA32F;
    }
    return GL_RGBA8;
}

// Client-side layout of a format's texels.
std::pair<GLenum, GLenum> pixel_format(TextureFormat f) {
    // BGRA formats upload as GL_BGRA bytes, so GL swaps red and blue into the RGBA storage. The
    // default arm covers the two RGBA8 formats.
    switch (f) {
        case TextureFormat::Bgra8Unorm:
        case TextureFormat::Bgra8UnormSrgb: return {GL_BGRA, GL_UNSIGNED_BYTE};
        case TextureFormat::Rgba16Float: return {GL_RGBA, GL_HALF_FLOAT};
        case TextureFormat::Rgba32Float: return {GL_RGBA, GL_FLOAT};
        default: return {GL_RGBA, GL_UNSIGNED_BYTE};
    }
}

// This mapping and the three below are one to one; a value outside a switch takes the return after
// it as a fallback.
GLenum blend_factor(BlendFactor f) {
    switch (f) {
        case BlendFactor::Zero: return GL_ZERO;
        case BlendFactor::One: return GL_ONE;
        case BlendFactor::Src: return GL_SRC_COLOR;
        case BlendFactor::OneMinusSrc: return GL_ONE_MINUS_SRC_COLOR;
        case BlendFactor::SrcAlpha: return GL_SRC_ALPHA;
        case BlendFactor::OneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
        case BlendFactor::Dst: return GL_DST_COLOR;
        case BlendFactor::OneMinusDst: return GL_ONE_MINUS_DST_COLOR;
        case BlendFactor::DstAlpha: return GL_DST_ALPHA;
        case BlendFactor::OneMinusDstAlpha: return GL_ONE_MINUS_DST_ALPHA;
    }
    return GL_ONE;
}

GLenum blend_op(BlendOperation o) {
    switch (o) {
        case BlendOperation::Add: return GL_FUNC_ADD;
        case BlendOperation::Subtract: return GL_FUNC_SUBTRACT;
        case BlendOperation::ReverseSubtract: return GL_FUNC_REVERSE_SUBTRACT;
        case BlendOperation::Min: return GL_MIN;
        case BlendOperation::Max: return GL_MAX;
    }
    return GL_FUNC_ADD;
}

GLenum topology(PrimitiveTopology t) {
    switch (t) {
        case PrimitiveTopology::PointList: return GL_POINTS;
        case PrimitiveTopology::LineList: return GL_LINES;
        case PrimitiveTopology::LineStrip: return GL_LINE_STRIP;
        case PrimitiveTopology::TriangleList: return GL_TRIANGLES;
        case PrimitiveTopology::TriangleStrip: return GL_TRIANGLE_STRIP;
    }
    return GL_TRIANGLES;
}

// Address modes feed the S, T and R wrap parameters in GlSampler.
GLenum address(AddressMode m) {
    switch (m) {
        case AddressMode::ClampToEdge: return GL_CLAMP_TO_EDGE;
        case AddressMode::Repeat: return GL_REPEAT;
        case AddressMode::MirrorRepeat: return GL_MIRRORED_REPEAT;
    }
    return GL_CLAMP_TO_EDGE;
}

// Keeps the framebuffer bindings of the caller across a helper's own FBO use.
struct FramebufferGuard {
    // The caller's bindings, read at construction; read_framebuffer_rgba also reads draw to find
    // the caller's target.
    GLint draw = 0, read = 0;
    FramebufferGuard() {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    }
    // The rebinding happens in the destructor, so it runs on every exit path, early returns
    // included.
    ~FramebufferGuard() {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    }
};

// ---- objects ----

struct GlBuffer final : detail::DescribedObject<BufferDescriptor> {
    // The GL buffer name, owned by this object: the destructor deletes it.
    GLuint name = 0;
    GlBuffer(BufferDescriptor d, std::uint64_t id) : DescribedObject(ObjectKind::Buffer, std::move(d), id) {
        glGenBuffers(1, &name);
        glBindBuffer(GL_COPY_WRITE_BUFFER, name);
        // Allocates desc.size bytes with no initial data; the usage hint only guides where the
        // driver places them.
        glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(desc.size), nullptr, GL_DYNAMIC_DRAW);
        // Null data clears to zero, so new buffers start zero-filled. A zero-size buffer skips the
        // clear.
        if (desc.size > 0) glClearBufferData(GL_COPY_WRITE_BUFFER, GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE, nullptr);
        // The copy-write target is left at 0 rather than at its earlier binding.
        glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
        label_object(GL_BUFFER, name, label);
    }
    ~GlBuffer() override { glDeleteBuffers(1, &name); }
};

struct GlTexture final : detail::DescribedObject<TextureDescriptor> {
    GLuint name = 0;
    GLenum target = GL_TEXTURE_2D;
    bool made = false;  // false when the driver could not allocate the storage
    GlTexture(TextureDescriptor d, std::uint64_t id) : DescribedObject(ObjectKind::Texture, std::move(d), id) {
        // Any sample count above 1 gives a multisampled texture, which has no mip chain;
        // sample_count 4 gives GL_TEXTURE_2D_MULTISAMPLE.
        target = desc.sample_count > 1 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
        GLint prev = 0;
        // Saves the binding of the target about to change, so the caller's active unit keeps its
        // texture; the binding is restored once the storage check is done.
        glGetIntegerv(target == GL_TEXTURE_2D ? GL_TEXTURE_BINDING_2D : GL_TEXTURE_BINDING_2D_MULTISAMPLE, &prev);
        glGenTextures(1, &name);
        glBindTexture(target, name);
        const auto w = static_cast<GLsizei>(desc.size.width), h = static_cast<GLsizei>(desc.size.height);
        if (target == GL_TEXTURE_2D) {
            // glTexStorage2D gives immutable storage, which glTextureView in GlView requires.
            glTexStorage2D(target, static_cast<GLsizei>(desc.mip_level_count), internal_format(desc.format), w, h);
            // Limits the chain to the allocated levels, so mipmap sampling sees a complete
            // texture; 3 levels give max level 2.
            glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(desc.mip_level_count - 1));
        } else {
            glTexStorage2DMultisample(target, static_cast<GLsizei>(desc.sample_count), internal_format(desc.format), w,
                                      h, GL_TRUE);
        }
        // With valid arguments the storage fails only for want of memory; the texture then
        // has none and no view, attachment or copy may name it.
        GLint immutable = GL_FALSE;
        // The immutable-format flag is set only when the storage call succeeded, so reading it
        // tells whether the texture has storage.
        glGetTexParameteriv(target, GL_TEXTURE_IMMUTABLE_FORMAT, &immutable);
        glBindTexture(target, static_cast<GLuint>(prev));
        made = immutable != GL_FALSE;
        // Without storage the texture is returned unlabelled and uncleared, and make_texture drops
        // it. The drain loop stops at the first GL_NO_ERROR or after eight reads.
        if (!made) {
            // Its error flag is reported with the creation; GL keeps one flag per kind.
            for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
            }
            return;
        }
        label_object(GL_TEXTURE, name, label);
        // Clearing comes last and runs only on textures that have storage.
        clear_to_zero();
    }
    ~GlTexture() override { glDeleteTextures(1, &name); }

    // WebGPU textures start zeroed; GL storage starts undefined.
    void clear_to_zero() {
        // The guard rebinds the caller's framebuffers once the temporary FBO is gone.
        FramebufferGuard guard;
        // A scissor test would limit the clear to its box, so it is turned off. Both states are
        // turned back on at the end only if they were on.
        GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST), srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
        glDisable(GL_SCISSOR_TEST);
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        const GLfloat zero[4] = {0, 0, 0, 0};
        // Clears obey the color write mask, so draw buffer 0 is opened on every channel. The mask
        // is left that way; apply_pipeline sets it again before any draw.
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // Each mip level is attached and cleared in turn, so 3 levels give 3 clears through the
        // same temporary framebuffer.
        for (std::uint32_t level = 0; level < desc.mip_level_count; ++level) {
            glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, name, static_cast<GLint>(level));
            const GLenum buf = GL_COLOR_ATTACHMENT0;
            glDrawBuffers(1, &buf);
            glClearBufferfv(GL_COLOR, 0, zero);
        }
        glDeleteFramebuffers(1, &fbo);
        if (scissor) glEnable(GL_SCISSOR_TEST);
        if (srgb) glEnable(GL_FRAMEBUFFER_SRGB);
    }
};

struct GlView final : detail::ViewObject {
    GLuint name = 0;  // 0 for the surface
    GLenum target = GL_TEXTURE_2D;
    GLuint fbo = 0;  // made on first use as a lone attachment
    GlView(TextureViewDescriptor d, std::uint64_t id, Texture t, bool surface, TextureFormat f, std::uint32_t base,
           std::uint32_t count)
        : ViewObject(std::move(d), id, std::move(t), surface, f, base, count) {
        // A surface view names no GL texture; run_pass draws to it through the caller's
        // framebuffer.
        if (surface) return;
        auto* tex = static_cast<GlTexture*>(texture.get());
        target = tex->target;
        glGenTextures(1, &name);
        // The view covers count mip levels starting at base and one layer, in format f, and shares
        // the texture's storage. This needs the immutable storage that GlTexture checks with made.
        glTextureView(name, target, tex->name, internal_format(f), base, count, 0, 1);
        label_object(GL_TEXTURE, name, label);
    }
    ~GlView() override {
        if (fbo) glDeleteFramebuffers(1, &fbo);
        if (name) glDeleteTextures(1, &name);
    }
    // Returns the view's single-attachment framebuffer, built on the first call and kept until the
    // view is destroyed. The guard means it is not left bound.
    GLuint framebuffer() {
        if (!fbo) {
            FramebufferGuard guard;
            glGenFramebuffers(1, &fbo);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
            // Level 0 of the view is mip level base of the texture.
            glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, name, 0);
            const GLenum buf = GL_COLOR_ATTACHMENT0;
            glDrawBuffers(1, &buf);
            // An unlabelled view gives its framebuffer the texture's label instead.
            label_object(GL_FRAMEBUFFER, fbo, label.empty() ? texture.label() : label);
        }
        return fbo;
    }
};

struct GlSampler final : detail::DescribedObject<SamplerDescriptor> {
    GLuint name = 0;
    GlSampler(SamplerDescriptor d, std::uint64_t id) : DescribedObject(ObjectKind::Sampler, std::move(d), id) {
        glGenSamplers(1, &name);
        glSamplerParameteri(name, GL_TEXTURE_WRAP_S, static_cast<GLint>(address(desc.address_mode_u)));
        glSamplerParameteri(name, GL_TEXTURE_WRAP_T, static_cast<GLint>(address(desc.address_mode_v)));
        glSamplerParameteri(name, GL_TEXTURE_WRAP_R, static_cast<GLint>(address(desc.address_mode_w)));
        glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, desc.mag_filter == FilterMode::Linear ? GL_LINEAR : GL_NEAREST);
        GLint min = 0;
        const bool lin = desc.min_filter == FilterMode::Linear, mip_lin = desc.mipmap_filter == FilterMode::Linear;
        // The min filter always uses mips: linear min with nearest mipmap gives
        // GL_LINEAR_MIPMAP_NEAREST, and nearest min with linear mipmap gives
        // GL_NEAREST_MIPMAP_LINEAR. A single-level texture still samples, because GlTexture sets
        // its max level to 0.
        if (lin)
            min = mip_lin ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
        else
            min = mip_lin ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
        glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, min);
        // The LOD clamps limit which mip levels sampling may pick.
        glSamplerParameterf(name, GL_TEXTURE_MIN_LOD, desc.lod_min_clamp);
        glSamplerParameterf(name, GL_TEXTURE_MAX_LOD, desc.lod_max_clamp);
        label_object(GL_SAMPLER, name, label);
    }
    ~GlSampler() override { glDeleteSamplers(1, &name); }
};

// A constant's value as GLSL text: whole numbers as integers (usable in #if and as loop
// bounds), others as floats.
std::string constant_literal(double v) {
    // Examples: 3.0 gives "3", -7.0 gives "-7" and 0.5 gives "0.5". 3e9 gives "3e+09", because it
    // is not below 2^31 in magnitude. Non-integers keep nine significant digits, enough to
    // round-trip a 32-bit float.
    if (v == std::trunc(v) && std::abs(v) < 2147483648.0) return fmt::format("{}", static_cast<std::int64_t>(v));
    return fmt::format("{:.9g}", v);
}

struct GlModule final : detail::DescribedObject<ShaderModuleDescriptor> {
    // Compiled on first use, per entry point and constant values.
    std::map<std::pair<GLenum, std::string>, GLuint> stages;
    GlModule(ShaderModuleDescriptor d, std::uint64_t id) : DescribedObject(ObjectKind::ShaderModule, std::move(d), id) {}
    // Deletes every cached shader. Programs linked from them detached them right after linking.
    ~GlModule() override {
        for (auto& [k, s] : stages) glDeleteShader(s);
    }

    // The compiled stage, or an error text.
    std::variant<GLuint, std::string> stage(GLenum kind, const std::string& entry,
                                            const std::vector<PipelineConstant>& constants = {}) {
        // Each constant becomes a #define line; a constant named scale with value 2 gives "#define
        // scale 2".
        std::string defines;
        for (const auto& c : constants) defines += fmt::format("#define {} {}\n", c.name, constant_literal(c.value));
        // The key holds the stage, the entry and the define text, so the same entry with other
        // constant values compiles separately.
        auto key = std::make_pair(kind, entry + "\n" + defines);
        // A cache hit returns the same shader name. Failures are never stored, so a failing entry
        // compiles and reports again on each call.
        if (auto it = stages.find(key); it != stages.end()) return it->second;
        const std::string prelude = fmt::format("#version 430 core\n#define {} 1\n#define ZINTU_ENTRY_{} 1\n{}#line 1\n",
                                                kind == GL_VERTEX_SHADER ? "ZINTU_VERTEX" : "ZINTU_FRAGMENT", entry,
                                                defines);
        // Appends a main that calls the entry; entry vs_main gives "void main() { vs_main(); }".
        const std::string tail = fmt::format("\nvoid main() {{ {}(); }}\n", entry);
        // GL compiles the three strings as one text, in this order.
        const char* parts[3] = {prelude.c_str(), desc.source.c_str(), tail.c_str()};
        GLuint s = glCreateShader(kind);
        glShaderSource(s, 3, parts, nullptr);
        glCompileShader(s);
        GLint ok = 0;
        glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            GLint len = 0;
            glGetShaderiv(s, GL_INFO_LOG_LENGTH, &len);
            // The log length counts the terminator. At least one byte is allocated, so data() is
            // writable even when the log is empty.
            std::string text(static_cast<std::size_t>(std::max(len, 1)), '\0');
            glGetShaderInfoLog(s, len, nullptr, text.data());
            // The failed shader is deleted at once. Trailing NULs and newlines are stripped from
            // the log before it goes into the message.
            glDeleteShader(s);
            while (!text.empty() && (text.back() == '\0' || text.back() == '\n')) text.pop_back();
            return fmt::format("{} entry {} does not compile: {}", kind == GL_VERTEX_SHADER ? "vertex" : "fragment",
                               entry, text);
        }
        // The label joins the module label and the entry, as in "blur fs_main".
        label_object(GL_SHADER, s, fmt::format("{} {}", label, entry));
        stages.emplace(key, s);
        return s;
    }
};

struct GlPipeline final : detail::DescribedObject<RenderPipelineDescriptor> {
    GLuint program = 0;
    GLuint vao = 0;
    // The draw mode taken from the primitive topology, passed to every draw with this pipeline.
    GLenum mode = GL_TRIANGLES;
    GlPipeline(RenderPipelineDescriptor d, std::uint64_t id)
        : DescribedObject(ObjectKind::RenderPipeline, std::move(d), id) {}
    // Names still 0, left when creation stops early, are skipped. A program that failed to link is
    // deleted here when the pipeline is dropped.
    ~GlPipeline() override {
        if (vao) glDeleteVertexArrays(1, &vao);
        if (program) glDeleteProgram(program);
    }
};

// ---- adapter, device, queue ----

class GlAdapter final : public detail::AdapterImpl {
public:
    // The name reads "<renderer> (<version>)" from the current context, with "?" for a string GL
    // does not return.
    GlAdapter() {
        const auto* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        const auto* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        name_ = fmt::format("{} ({})", r ? r : "?", v ? v : "?");
        GLint i = 0;
        // Every texture may become an attachment: the framebuffer limits count too.
        GLint fw = 0, fh = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &i);
        glGetIntegerv(GL_MAX_FRAMEBUFFER_WIDTH, &fw);
        glGetIntegerv(GL_MAX_FRAMEBUFFER_HEIGHT, &fh);
        // The size limit is the smallest of the three; 32768, 16384 and 16384 give 16384.
        limits_.max_texture_dimension_2d = static_cast<std::uint32_t>(std::min({i, fw, fh}));
        glGetIntegerv(GL_MAX_UNIFORM_BLOCK_SIZE, &i);
        // The binding sizes only shrink from the defaults in Limits and never grow to larger
        // driver values; the vertex-attribute and color-attachment limits below work the same way.
        limits_.max_uniform_buffer_binding_size = std::min<std::uint64_t>(limits_.max_uniform_buffer_binding_size, static_cast<std::uint64_t>(i));
        glGetIntegerv(GL_MAX_SHADER_STORAGE_BLOCK_SIZE, &i);
        limits_.max_storage_buffer_binding_size = std::min<std::uint64_t>(limits_.max_storage_buffer_binding_size, static_cast<std::uint64_t>(i));
        glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &i);
        // Offset alignments are at least 256: a driver reporting 16 gives 256, and one reporting
        // 512 keeps 512.
        limits_.min_uniform_buffer_offset_alignment = std::max<std::uint32_t>(256, static_cast<std::uint32_t>(i));
        glGetIntegerv(GL_SHADER_STORAGE_BUFFER_OFFSET_ALIGNMENT, &i);
        limits_.min_storage_buffer_offset_alignment = std::max<std::uint32_t>(256, static_cast<std::uint32_t>(i));
        glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &i);
        limits_.max_vertex_attributes = std::min<std::uint32_t>(limits_.max_vertex_attributes, static_cast<std::uint32_t>(i));
        glGetIntegerv(GL_MAX_DRAW_BUFFERS, &i);
        limits_.max_color_attachments = std::min<std::uint32_t>(limits_.max_color_attachments, static_cast<std::uint32_t>(i));
        // features_ is indexed by the enum value, with one slot for each listed format.
        for (auto f : {TextureFormat::Rgba8Unorm, TextureFormat::Rgba8UnormSrgb, TextureFormat::Bgra8Unorm,
                       TextureFormat::Bgra8UnormSrgb, TextureFormat::Rgba16Float, TextureFormat::Rgba32Float})
            features_[static_cast<std::size_t>(f)] = query(f);
    }
    std::string name() const override { return name_; }
    Limits limits() const override { return limits_; }
    TextureFormatFeatures features(TextureFormat f) const override { return features_[static_cast<std::size_t>(f)]; }

private:
    // Every format gets the same four usages; the flags depend on the format and on its
    // multisample support.
    static TextureFormatFeatures query(TextureFormat f) {
        using F = TextureFormatFeatureFlags;
        TextureFormatFeatures out;
        out.allowed_usages = TextureUsage::CopySrc | TextureUsage::CopyDst | TextureUsage::TextureBinding |
                             TextureUsage::RenderAttachment;
        // As in WebGPU: 32-bit floats are neither filterable nor blendable.
        out.flags = f == TextureFormat::Rgba32Float ? F::None : F::Filterable | F::Blendable;
        GLint n = 0;
        // The first call gets the number of supported sample counts, the second the counts
        // themselves. A zero or negative number leaves the list empty, so no multisample flag is
        // set.
        glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, internal_format(f), GL_NUM_SAMPLE_COUNTS, 1, &n);
        std::vector<GLint> counts(static_cast<std::size_t>(std::max(n, 0)));
        if (n > 0) glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, internal_format(f), GL_SAMPLES, n, counts.data());
        GLint max_color = 0;
        glGetIntegerv(GL_MAX_COLOR_TEXTURE_SAMPLES, &max_color);
        for (GLint c : counts) {
            // 4x also needs GL_MAX_COLOR_TEXTURE_SAMPLES of at least 4, and it brings resolve
            // support with it. 2x and 8x come from the format list alone; any other count is
            // ignored.
            if (c == 4 && max_color >= 4) out.flags = out.flags | F::MultisampleX4 | F::MultisampleResolve;
            if (c == 2) out.flags = out.flags | F::MultisampleX2;
            if (c == 8) out.flags = out.flags | F::MultisampleX8;
        }
        return out;
    }
    std::string name_;
    Limits limits_;
    // Filled once in the constructor, so features() answers without a GL call.
    std::array<TextureFormatFeatures, 6> features_{};
};

// Declared here so the device constructor can register it; it is defined after GlDevice, whose
// held_errors_ it reads.
void GLAPIENTRY debug_callback(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                               const GLchar* message, const void* user);

class GlDevice final : public detail::DeviceImpl {
public:
    // With debug on, output is synchronous, so the callback runs inside the failing GL call on
    // this thread. make_texture relies on that to catch a texture's errors while held_errors_ is
    // set.
    GlDevice(std::shared_ptr<detail::AdapterImpl> a, bool debug) : DeviceImpl(std::move(a)), debug_(debug) {
        if (debug_) {
            glEnable(GL_DEBUG_OUTPUT);
            glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
            glDebugMessageCallback(debug_callback, this);
        }
    }
    ~GlDevice() override {
        // Another device may have taken the context's callback since.
        void* user = nullptr;
        // The context holds one callback, which is removed only if its user pointer is still this
        // device.
        glGetPointerv(GL_DEBUG_CALLBACK_USER_PARAM, &user);
        if (debug_ && user == this) glDebugMessageCallback(nullptr, nullptr);
    }

    detail::ObjPtr<ShaderModuleDescriptor> make_shader_module(ShaderModuleDescriptor d, std::uint64_t id) override {
        return std::make_shared<GlModule>(std::move(d), id);
    }

    detail::ObjPtr<RenderPipelineDescriptor> make_render_pipeline(RenderPipelineDescriptor d, std::uint64_t id) override {
        auto p = std::make_shared<GlPipeline>(std::move(d), id);
        const auto& desc = p->desc;
        // The vertex stage gets no pipeline constants; only the fragment stage does.
        auto vs = static_cast<GlModule*>(desc.vertex.module.get())->stage(GL_VERTEX_SHADER, desc.vertex.entry_point);
        if (auto* e = std::get_if<std::string>(&vs)) {
            report(fmt::format("render pipeline \"{}\": {}", desc.label, *e));
            return nullptr;
        }
        // fragment is dereferenced unconditionally, so every pipeline built here has a fragment
        // stage.
        auto fs = static_cast<GlModule*>(desc.fragment->module.get())
                      ->stage(GL_FRAGMENT_SHADER, desc.fragment->entry_point, desc.fragment->constants);
        if (auto* e = std::get_if<std::string>(&fs)) {
            report(fmt::format("render pipeline \"{}\": {}", desc.label, *e));
            return nullptr;
        }
        // Both shaders come from the module caches and may be shared with other pipelines. They
        // are detached right after linking and stay owned by their modules.
        p->program = glCreateProgram();
        glAttachShader(p->program, std::get<GLuint>(vs));
        glAttachShader(p->program, std::get<GLuint>(fs));
        glLinkProgram(p->program);
        glDetachShader(p->program, std::get<GLuint>(vs));
        glDetachShader(p->program, std::get<GLuint>(fs));
        GLint ok = 0;
        glGetProgramiv(p->program, GL_LINK_STATUS, &ok);
        // On link failure the program is released along with p when this returns null.
        if (!ok) {
            GLint len = 0;
            glGetProgramiv(p->program, GL_INFO_LOG_LENGTH, &len);
            std::string text(static_cast<std::size_t>(std::max(len, 1)), '\0');
            glGetProgramInfoLog(p->program, len, nullptr, text.data());
            while (!text.empty() && (text.back() == '\0' || text.back() == '\n')) text.pop_back();
            report(fmt::format("render pipeline \"{}\": the program does not link: {}", desc.label, text));
            return nullptr;
        }
        label_object(GL_PROGRAM, p->program, desc.label);
        p->mode = topology(desc.primitive.topology);
        // Building the VAO binds it, so the caller's VAO binding is saved here and restored
        // afterwards.
        GLint prev_vao = 0;
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &prev_vao);
        glGenVertexArrays(1, &p->vao);
        glBindVertexArray(p->vao);
        // Each buffer slot becomes GL binding index slot. Attributes record only offset and
        // format; the buffer name, offset and stride are bound per draw in run_pass.
        for (std::size_t slot = 0; slot < desc.vertex.buffers.size(); ++slot) {
            const auto& b = desc.vertex.buffers[slot];
            for (const auto& a : b.attributes) {
                glEnableVertexAttribArray(a.shader_location);
                const auto off = static_cast<GLuint>(a.offset);
                switch (a.format) {
                    case VertexFormat::Float32: glVertexAttribFormat(a.shader_location, 1, GL_FLOAT, GL_FALSE, off); break;
                    case VertexFormat::Float32x2: glVertexAttribFormat(a.shader_location, 2, GL_FLOAT, GL_FALSE, off); break;
                    case VertexFormat::Float32x3: glVertexAttribFormat(a.shader_location, 3, GL_FLOAT, GL_FALSE, off); break;
                    case VertexFormat::Float32x4: glVertexAttribFormat(a.shader_location, 4, GL_FLOAT, GL_FALSE, off); break;
                    case VertexFormat::Uint32: glVertexAttribIFormat(a.shader_location, 1, GL_UNSIGNED_INT, off); break;
                    case VertexFormat::Sint32: glVertexAttribIFormat(a.shader_location, 1, GL_INT, off); break;
                    case VertexFormat::Unorm8x4:
                        glVertexAttribFormat(a.shader_location, 4, GL_UNSIGNED_BYTE, GL_TRUE, off);
                        break;
                }
                glVertexAttribBinding(a.shader_location, static_cast<GLuint>(slot));
            }
            // Instance-step slots advance once per instance (divisor 1); vertex-step slots advance
            // once per vertex.
            glVertexBindingDivisor(static_cast<GLuint>(slot), b.step_mode == VertexStepMode::Instance ? 1 : 0);
        }
        glBindVertexArray(static_cast<GLuint>(prev_vao));
        label_object(GL_VERTEX_ARRAY, p->vao, desc.label);
        return p;
    }
    detail::ObjPtr<SamplerDescriptor> make_sampler(SamplerDescriptor d, std::uint64_t id) override {
        return std::make_shared<GlSampler>(std::move(d), id);
    }
    detail::ObjPtr<BufferDescriptor> make_buffer(BufferDescriptor d, std::uint64_t id) override {
        return std::make_shared<GlBuffer>(std::move(d), id);
    }
    detail::ObjPtr<TextureDescriptor> make_texture(TextureDescriptor d, std::uint64_t id) override {
        // The driver's own message of a failed allocation is folded into one report.
        std::vector<std::string> held;
        // held points at a local vector only while the constructor runs, and it is reset before
        // the vector can go out of scope.
        held_errors_ = &held;
        auto t = std::make_shared<GlTexture>(std::move(d), id);
        held_errors_ = nullptr;
        // A failed allocation gives one out-of-memory report, and the held driver messages are
        // dropped. Otherwise those messages are reported in order after creation.
        if (!t->made) {
            report(detail::texture_out_of_memory(t->desc));
            return nullptr;
        }
        for (auto& m : held) report(std::move(m));
        return t;
    }
    std::shared_ptr<detail::ViewObject> make_view(TextureViewDescriptor d, std::uint64_t id, Texture t,
                                                  TextureFormat f, std::uint32_t base, std::uint32_t count) override {
        return std::make_shared<GlView>(std::move(d), id, std::move(t), false, f, base, count);
    }
    std::shared_ptr<detail::ViewObject> make_surface_view(TextureViewDescriptor d, std::uint64_t id,
                                                          TextureFormat f) override {
        // A surface view has no texture, starts at level 0 and covers one level.
        return std::make_shared<GlView>(std::move(d), id, Texture{}, true, f, 0, 1);
    }

    // Set while a texture's storage is made: GL errors wait there instead of being reported.
    std::vector<std::string>* held_errors_ = nullptr;

private:
    // Whether this device installed the debug callback; the destructor checks it before removing
    // the callback.
    bool debug_;
};

void GLAPIENTRY debug_callback(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length, const GLchar* message,
                               const void* user) {
    // A negative length means the message is NUL-terminated.
    const std::string text(message, length < 0 ? std::strlen(message) : static_cast<std::size_t>(length));
    // Compile and link failures are reported with the info log by the pipeline creation.
    if (type == GL_DEBUG_TYPE_ERROR && source != GL_DEBUG_SOURCE_SHADER_COMPILER) {
        // The user pointer is the device passed to glDebugMessageCallback. Errors go to its held
        // list during texture creation and to report otherwise.
        auto* dev = const_cast<GlDevice*>(static_cast<const GlDevice*>(user));
        std::string message = fmt::format("GL error {}: {}", id, text);
        if (dev->held_errors_)
            dev->held_errors_->push_back(std::move(message));
        else
            dev->report(std::move(message));
    } else if (severity != GL_DEBUG_SEVERITY_NOTIFICATION) {
        // All other messages, shader-compiler errors included, are only logged, and notifications
        // are dropped.
        logger()->debug("GL: {}", text);
    }
}

// GL state a submit changes and gives back.
struct SavedState {
    GLint draw_fb = 0, read_fb = 0;
    GLint viewport[4] = {0, 0, 0, 0};
    GLint scissor_box[4] = {0, 0, 0, 0};
    GLboolean scissor = GL_FALSE, srgb = GL_FALSE;
    GLint active_texture = GL_TEXTURE0;
    // Captured once at the start of submit, before any GL state changes.
    SavedState() {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fb);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fb);
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetIntegerv(GL_SCISSOR_BOX, scissor_box);
        scissor = glIsEnabled(GL_SCISSOR_TEST);
        srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active_texture);
    }
    // Puts back the caller's draw target, viewport and scissor. run_pass calls this alone for
    // surface passes, so they draw where the caller was drawing.
    void restore_target() const {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_fb));
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        glScissor(scissor_box[0], scissor_box[1], scissor_box[2], scissor_box[3]);
        if (scissor)
            glEnable(GL_SCISSOR_TEST);
        else
            glDisable(GL_SCISSOR_TEST);
    }
    // The full restore at the end of submit. Program, VAO, blend and texture bindings are not part
    // of it.
    void restore() const {
        restore_target();
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_fb));
        if (srgb)
            glEnable(GL_FRAMEBUFFER_SRGB);
        else
            glDisable(GL_FRAMEBUFFER_SRGB);
        glActiveTexture(static_cast<GLenum>(active_texture));
    }
};

class GlQueue final : public detail::QueueImpl {
public:
    using QueueImpl::QueueImpl;

    void write_buffer(const Buffer& b, std::uint64_t offset, std::span<const std::byte> data) override {
        // Empty data returns before any GL call. Afterwards the copy-write target is left at 0, as
        // in GlBuffer.
        if (data.empty()) return;
        glBindBuffer(GL_COPY_WRITE_BUFFER, static_cast<GlBuffer*>(b.get())->name);
        glBufferSubData(GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(data.size()),
                        data.data());
        glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    }

    void write_texture(const ImageCopyTexture& dst, std::span<const std::byte> data, const TextureDataLayout& layout,
                       const Extent3d& size) override {
        auto* t = static_cast<GlTexture*>(dst.texture.get());
        // Used to turn bytes_per_row into a whole number of texels.
        const auto bpp = bytes_per_pixel(t->desc.format);
        const auto [fmt, type] = pixel_format(t->desc.format);
        GLint prev = 0, align = 4, row_length = 0;
        // Saves the 2D binding, unpack alignment, row length and unpack buffer, all of which
        // change below and are restored at the end.
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &prev);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &align);
        glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row_length);
        GLint unpack_buffer = 0;
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpack_buffer);
        // With no unpack buffer bound, glTexSubImage2D reads the pointer as client memory.
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glBindTexture(GL_TEXTURE_2D, t->name);
        // Alignment 1 stops GL from padding rows, so row spacing comes only from ROW_LENGTH.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        const auto* base = data.data() + layout.offset;
        // A stride that is a whole number of texels takes one upload; 4-byte texels with
        // bytes_per_row 1024 give ROW_LENGTH 256.
        if (layout.bytes_per_row % bpp == 0) {
            glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(layout.bytes_per_row / bpp));
            glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(dst.mip_level), static_cast<GLint>(dst.origin.x),
                            static_cast<GLint>(dst.origin.y), static_cast<GLsizei>(size.width),
                            static_cast<GLsizei>(size.height), fmt, type, base);
        } else {
            // Otherwise each row is uploaded on its own from its byte offset; with bytes_per_row
            // 1030, row 3 starts at base + 3090.
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            for (std::uint32_t row = 0; row < size.height; ++row)
                glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(dst.mip_level), static_cast<GLint>(dst.origin.x),
                                static_cast<GLint>(dst.origin.y + row), static_cast<GLsizei>(size.width), 1, fmt, type,
                                base + std::uint64_t{row} * layout.bytes_per_row);
        }
        glPixelStorei(GL_UNPACK_ALIGNMENT, align);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpack_buffer));
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(prev));
    }

    void submit(const CommandBuffer& cb) override {
        SavedState saved;
        // Units are recorded afresh each submit, so only units touched in this submit get their
        // sampler unbound at the end.
        used_units_.clear();
        // These tests and modes are set for the passes, and restore does not put them back.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_RASTERIZER_DISCARD);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        std::map<std::string, int> seen;  // repeated labels of one submit are numbered for the timer
        for (const auto& c : cb.commands()) {
            const auto* p = std::get_if<RenderPassCommand>(&c);
            if (timer_.enabled()) {
                std::string key = p ? p->label() : std::string("copy texture");
                // Three passes labelled "blur" are timed as "blur", "blur #2" and "blur #3";
                // texture copies share the key "copy texture".
                if (const int n = ++seen[key]; n > 1) key += fmt::format(" #{}", n);
                timer_.begin(key);
            }
            // Each command is a render pass or a texture copy; std::get throws for any other
            // alternative.
            if (p)
                run_pass(*p, saved);
            else
                run_copy(std::get<CopyTextureCommand>(c));
            if (timer_.enabled()) timer_.end();
        }
        // Unbinds every sampler set in this submit and undoes the sample, cull and mask state that
        // pipelines changed. Only then is the caller's state restored.
        for (GLuint unit : used_units_) glBindSampler(unit, 0);
        glDisable(GL_SAMPLE_MASK);
        glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
        glDisable(GL_CULL_FACE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        saved.restore();
        timer_.after_submit();
    }

private:
    // Copies one 2D region between two textures, choosing a mip level per side, with z 0 and depth
    // 1. It works on names and targets directly, so no binding changes.
    void run_copy(const CopyTextureCommand& c) {
        auto* s = static_cast<GlTexture*>(c.source.texture.get());
        auto* d = static_cast<GlTexture*>(c.destination.texture.get());
        glCopyImageSubData(s->name, s->target, static_cast<GLint>(c.source.mip_level),
                           static_cast<GLint>(c.source.origin.x), static_cast<GLint>(c.source.origin.y), 0, d->name,
                           d->target, static_cast<GLint>(c.destination.mip_level),
                           static_cast<GLint>(c.destination.origin.x), static_cast<GLint>(c.destination.origin.y), 0,
                           static_cast<GLsizei>(c.size.width), static_cast<GLsizei>(c.size.height), 1);
    }

    void run_pass(const RenderPassCommand& pass, const SavedState& saved) {
        const auto& atts = pass.descriptor.color_attachments;
        auto* first = static_cast<GlView*>(atts.front().view.get());
        // The first attachment decides whether the pass draws into the caller's framebuffer.
        const bool surface = first->surface;
        GLuint temp_fbo = 0;
        GLuint fbo = 0;
        if (surface) {
            // Surface passes use the caller's target, viewport and scissor as saved.
            saved.restore_target();
        } else {
            if (atts.size() == 1) {
                // A single attachment reuses the view's cached framebuffer.
                fbo = first->framebuffer();
            } else {
                // Several attachments get a framebuffer made for this pass, with attachment i on
                // color attachment i; it is deleted at the end.
                glGenFramebuffers(1, &temp_fbo);
                glBindFramebuffer(GL_DRAW_FRAMEBUFFER, temp_fbo);
                std::vector<GLenum> bufs;
                for (std::size_t i = 0; i < atts.size(); ++i) {
                    auto* v = static_cast<GlView*>(atts[i].view.get());
                    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + i), v->target,
                                           v->name, 0);
                    bufs.push_back(static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + i));
                }
                glDrawBuffers(static_cast<GLsizei>(bufs.size()), bufs.data());
                fbo = temp_fbo;
            }
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
            // The viewport covers the first attachment, and the scissor is turned off so clears
            // and draws reach the whole image.
            glViewport(0, 0, static_cast<GLsizei>(atts.front().view.width()), static_cast<GLsizei>(atts.front().view.height()));
            glDisable(GL_SCISSOR_TEST);
        }
        // sRGB encoding is on if any attachment is sRGB. GL applies it only to sRGB attachments,
        // so linear attachments in the same pass are written unchanged.
        const bool srgb = std::any_of(atts.begin(), atts.end(), [](const auto& a) { return is_srgb(a.view.format()); });
        if (srgb)
            glEnable(GL_FRAMEBUFFER_SRGB);
        else
            glDisable(GL_FRAMEBUFFER_SRGB);

        for (std::size_t i = 0; i < atts.size(); ++i) {
            // Attachments that are not cleared keep their contents.
            if (atts[i].load_op != LoadOp::Clear) continue;
            const auto& cv = atts[i].clear_value;
            const GLfloat rgba[4] = {static_cast<GLfloat>(cv.r), static_cast<GLfloat>(cv.g), static_cast<GLfloat>(cv.b),
                                     static_cast<GLfloat>(cv.a)};
            // Clears obey the write mask a previous pipeline left, so buffer i's mask is opened
            // first.
            glColorMaski(static_cast<GLuint>(i), GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glClearBufferfv(GL_COLOR, static_cast<GLint>(i), rgba);
        }

        const GlPipeline* bound = nullptr;
        for (const auto& d : pass.draws) {
            auto* p = static_cast<GlPipeline*>(d.pipeline.get());
            // Pipeline state is applied only when the pipeline changes; bind groups and vertex
            // buffers are bound on every draw.
            if (p != bound) {
                apply_pipeline(*p);
                bound = p;
            }
            bind_groups(d, p->desc.layout.descriptor().bind_group_layouts.size());
            for (std::size_t slot = 0; slot < p->desc.vertex.buffers.size(); ++slot) {
                const auto& vb = d.vertex_buffers[slot];
                // A slot with no buffer keeps whatever buffer was bound there before.
                if (!vb.buffer) continue;
                glBindVertexBuffer(static_cast<GLuint>(slot), static_cast<GlBuffer*>(vb.buffer.get())->name,
                                   static_cast<GLintptr>(vb.offset),
                                   static_cast<GLsizei>(p->desc.vertex.buffers[slot].array_stride));
            }
            // A draw with no vertices or no instances is skipped only after its bindings are made.
            if (d.vertex_count == 0 || d.instance_count == 0) continue;
            glDrawArraysInstancedBaseInstance(p->mode, static_cast<GLint>(d.first_vertex),
                                              static_cast<GLsizei>(d.vertex_count),
                                              static_cast<GLsizei>(d.instance_count), d.first_instance);
        }

        if (!surface) {
            // sRGB conversion is turned off so the resolve blit copies stored values unchanged.
            glDisable(GL_FRAMEBUFFER_SRGB);
            for (std::size_t i = 0; i < atts.size(); ++i) {
                if (!atts[i].resolve_target) continue;
                auto* r = static_cast<GlView*>(atts[i].resolve_target.get());
                // Each resolve copies the first attachment's size from color attachment i into the
                // resolve view's own framebuffer; the scissor is already off for these passes.
                // Draw buffer 0's mask is opened on every channel before the blit.
                const auto w = static_cast<GLint>(atts.front().view.width()), h = static_cast<GLint>(atts.front().view.height());
                glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
                glReadBuffer(static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + i));
                glBindFramebuffer(GL_DRAW_FRAMEBUFFER, r->framebuffer());
                glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
                glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            }
            // Discarded attachments are invalidated only after the resolves have read them.
            std::vector<GLenum> discard;
            for (std::size_t i = 0; i < atts.size(); ++i)
                if (atts[i].store_op == StoreOp::Discard) discard.push_back(static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + i));
            if (!discard.empty()) {
                glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
                glInvalidateFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLsizei>(discard.size()), discard.data());
            }
        }
        // The temporary framebuffer is unbound before it is deleted.
        if (temp_fbo) {
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            glDeleteFramebuffers(1, &temp_fbo);
        }
    }

    // Sets the program and VAO, then blend and write mask per target, then cull, front face and
    // multisample state. Draw buffers beyond the pipeline's targets keep their earlier state.
    void apply_pipeline(const GlPipeline& p) {
        const auto& d = p.desc;
        glUseProgram(p.program);
        glBindVertexArray(p.vao);
        const auto& targets = d.fragment->targets;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            const auto gi = static_cast<GLuint>(i);
            const auto& t = targets[i];
            if (t.blend) {
                glEnablei(GL_BLEND, gi);
                glBlendFuncSeparatei(gi, blend_factor(t.blend->color.src_factor), blend_factor(t.blend->color.dst_factor),
                                     blend_factor(t.blend->alpha.src_factor), blend_factor(t.blend->alpha.dst_factor));
                glBlendEquationSeparatei(gi, blend_op(t.blend->color.operation), blend_op(t.blend->alpha.operation));
            } else {
                glDisablei(GL_BLEND, gi);
            }
            glColorMaski(gi, has(t.write_mask, ColorWrites::Red), has(t.write_mask, ColorWrites::Green),
                         has(t.write_mask, ColorWrites::Blue), has(t.write_mask, ColorWrites::Alpha));
        }
        if (d.primitive.cull_mode == CullMode::None) {
            glDisable(GL_CULL_FACE);
        } else {
            glEnable(GL_CULL_FACE);
            glCullFace(d.primitive.cull_mode == CullMode::Front ? GL_FRONT : GL_BACK);
        }
        glFrontFace(d.primitive.front_face == FrontFace::Ccw ? GL_CCW : GL_CW);
        // A full mask needs no test, so GL_SAMPLE_MASK is on only for a partial mask such as 0x1.
        if (d.multisample.mask != 0xFFFFFFFFu) {
            glEnable(GL_SAMPLE_MASK);
            glSampleMaski(0, d.multisample.mask);
        } else {
            glDisable(GL_SAMPLE_MASK);
        }
        if (d.multisample.alpha_to_coverage_enabled)
            glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
        else
            glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    }

    // Binds the draw's first count groups, with count taken from the pipeline layout. Binding
    // numbers serve directly as GL buffer indices and texture units.
    void bind_groups(const DrawCommand& d, std::size_t count) {
        for (std::size_t g = 0; g < count; ++g) {
            const auto& bg = d.bind_groups[g];
            const auto& layout = bg.layout().descriptor().entries;
            GLuint sampler = 0;
            std::vector<GLuint> units;
            for (const auto& e : bg.descriptor().entries) {
                // The layout entry with the same binding number decides between a uniform buffer
                // and a storage buffer.
                const auto le = std::find_if(layout.begin(), layout.end(), [&](const auto& x) { return x.binding == e.binding; });
                if (const auto* b = std::get_if<BufferBinding>(&e.resource)) {
                    // Without a size the binding runs to the end of the buffer; size 1024 with
                    // offset 256 gives 768 bytes.
                    const auto size = b->size.value_or(b->buffer.size() - b->offset);
                    const GLenum target = le->kind == BindingKind::UniformBuffer ? GL_UNIFORM_BUFFER : GL_SHADER_STORAGE_BUFFER;
                    glBindBufferRange(target, e.binding, static_cast<GlBuffer*>(b->buffer.get())->name,
                                      static_cast<GLintptr>(b->offset), static_cast<GLsizeiptr>(size));
                } else if (const auto* v = std::get_if<TextureView>(&e.resource)) {
                    auto* gv = static_cast<GlView*>(v->get());
                    // Binding n uses texture unit n, so binding 2 uses GL_TEXTURE2.
                    glActiveTexture(GL_TEXTURE0 + e.binding);
                    glBindTexture(gv->target, gv->name);
                    units.push_back(e.binding);
                } else if (const auto* s = std::get_if<Sampler>(&e.resource)) {
                    // Only the last sampler in a group is kept, and it is bound to every texture
                    // unit of that group below.
                    sampler = static_cast<GlSampler*>(s->get())->name;
                }
            }
            for (GLuint u : units) {
                glBindSampler(u, sampler);
                // used_units_ holds each unit once, for the unbinding at the end of submit.
                if (std::find(used_units_.begin(), used_units_.end(), u) == used_units_.end()) used_units_.push_back(u);
            }
        }
    }

    std::vector<GLuint> used_units_;
    PassTimer timer_;
};

}  // namespace

// Wraps the context current on this thread; it checks in turn for desktop GL, a current context
// and version 4.3 or newer.
Result<GpuContext> create_from_current_context(const Options& options) {
    if (!epoxy_is_desktop_gl()) return fail("the current GL context is not desktop OpenGL");
    const auto* version = glGetString(GL_VERSION);
    if (!version) return fail("no GL context is current");
    // epoxy reports the version as ten times major plus minor, so 4.6 gives 46.
    if (epoxy_gl_version() < 43)
        return fail(fmt::format("OpenGL 4.3 or newer is needed, the context has {}", reinterpret_cast<const char*>(version)));
    // The adapter reads the limits first, the device then installs the debug callback if asked,
    // and the queue holds the device.
    auto adapter = std::make_shared<GlAdapter>();
    auto device = std::make_shared<GlDevice>(adapter, options.debug_output);
    auto queue = std::make_shared<GlQueue>(device);
    logger()->debug("GPU: {}", adapter->name());
    return GpuContext{Adapter(adapter), Device(device), Queue(queue)};
}

// Reads mip level 0 of a single-sample texture as RGBA floats, with rows in the order
// write_texture stores them, y = 0 first.
Result<std::vector<float>> read_texture_rgba(const Texture& texture) {
    if (!texture) return fail("read_texture_rgba: null texture");
    auto* t = dynamic_cast<GlTexture*>(texture.get());
    if (!t) return fail("read_texture_rgba: not a GL texture");
    if (t->desc.sample_count != 1) return fail("read_texture_rgba: the texture is multisampled");
    const auto w = t->desc.size.width, h = t->desc.size.height;
    // Four floats per texel, so a 64 × 32 texture gives 8192 floats.
    std::vector<float> out(std::size_t{w} * h * 4);
    // The pack state and bindings changed below are saved and restored after the read.
    GLint prev = 0, align = 4, row_length = 0, pack_buffer = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &prev);
    glGetIntegerv(GL_PACK_ALIGNMENT, &align);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &row_length);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buffer);
    // With no pack buffer bound, GL writes straight into out's memory.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, t->name);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, out.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(prev));
    glPixelStorei(GL_PACK_ALIGNMENT, align);
    glPixelStorei(GL_PACK_ROW_LENGTH, row_length);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(pack_buffer));
    return out;
}

// Reads a rectangle from the caller's current draw framebuffer, with y measured from the top, and
// returns the rows top first.
Result<std::vector<float>> read_framebuffer_rgba(int x, int y, int width, int height, int framebuffer_height) {
    // Rejects empty rectangles, negative origins and rectangles running past the bottom, such as y
    // 550 and height 100 with framebuffer_height 600.
    if (width <= 0 || height <= 0 || x < 0 || y < 0 || y + height > framebuffer_height)
        return fail(fmt::format("read_framebuffer_rgba: bad rectangle {},{} {} x {}", x, y, width, height));
    FramebufferGuard guard;
    // Reads come from whatever is bound for drawing; the guard restores both bindings afterwards.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(guard.draw));
    GLint prev_read_buffer = 0;
    glGetIntegerv(GL_READ_BUFFER, &prev_read_buffer);
    // The default framebuffer is read from the back buffer when double-buffered and from the front
    // otherwise; an FBO is read from attachment 0.
    if (guard.draw == 0) {
        GLint doublebuffer = 0;
        glGetIntegerv(GL_DOUBLEBUFFER, &doublebuffer);
        glReadBuffer(doublebuffer ? GL_BACK : GL_FRONT);
    } else {
        glReadBuffer(GL_COLOR_ATTACHMENT0);
    }
    GLint align = 4, pack_buffer = 0;
    glGetIntegerv(GL_PACK_ALIGNMENT, &align);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buffer);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    std::vector<float> raw(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    // Converts top-down y to GL's bottom-up origin: framebuffer_height 600, y 10 and height 100
    // give GL y 490.
    glReadPixels(x, framebuffer_height - y - height, width, height, GL_RGBA, GL_FLOAT, raw.data());
    glPixelStorei(GL_PACK_ALIGNMENT, align);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(pack_buffer));
    glReadBuffer(static_cast<GLenum>(prev_read_buffer));
    // GL rows run bottom-up.
    std::vector<float> out(raw.size());
    // Row r of out is row height - 1 - r of raw, so with height 100, out row 0 comes from raw row
    // 99.
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    for (int r = 0; r < height; ++r)
        std::copy_n(raw.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(height - 1 - r)), row,
                    out.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(r)));
    return out;
}

}  // namespace zintu::gpu::gl
