// Command encoder and render pass front end: records commands with the state of each draw and
// applies WebGPU's encoding rules.
#include <algorithm>

#include <fmt/format.h>

#include "gpu/backend.hpp"

namespace zintu::gpu {

namespace detail {

bool layouts_compatible(const BindGroupLayout& a, const BindGroupLayout& b);

// Shared state behind one CommandEncoder and every RenderPass it hands out, so a pass records into
// the same command list and error flag as its encoder. The fields below `commands` and the flags
// describe the pass that is currently open.
struct EncoderState {
    std::shared_ptr<DeviceImpl> device;
    std::string label;
    std::vector<Command> commands;
    // Set false by error() and never set back to true; finish() copies it into the command buffer
    // descriptor, so a single rejected call marks the whole buffer invalid.
    bool valid = true;
    bool finished = false;
    bool pass_open = false;
    // Incremented by each begin_render_pass, and a RenderPass keeps the value it was given. A call
    // made through a handle whose serial no longer matches is reported instead of being applied to
    // another pass.
    std::uint64_t pass_serial = 0;
    // The open pass.
    std::vector<TextureFormat> pass_formats;
    // The sample count of attachment 0, or 1 for the surface; set_pipeline requires the pipeline's
    // multisample count to equal it.
    std::uint32_t pass_samples = 1;
    // Compared by pointer; draw rejects a bind group that holds a view of any texture in this
    // list.
    std::vector<const Object*> pass_textures;  // attachments and resolve targets
    // Accumulates set_pipeline, set_bind_group and set_vertex_buffer; draw copies it into each
    // recorded draw. It is reset when a pass begins and when it ends, so no binding carries over
    // from one pass to the next.
    DrawCommand current;

    // Prefixes the encoder label: encoder "frame" with message "x" is reported as `command encoder
    // "frame": x`.
    void error(const std::string& message) {
        valid = false;
        device->report(fmt::format("command encoder \"{}\": {}", label, message));
    }
    // Relies on the open pass's command being last in `commands`. begin_render_pass pushes it
    // last, and usable() refuses encoder-level commands while a pass is open. If the variant held
    // something else, std::get would throw bad_variant_access.
    RenderPassCommand& pass() { return std::get<RenderPassCommand>(commands.back()); }
    std::string pass_name() const {
        return fmt::format("render pass \"{}\"", std::get<RenderPassCommand>(commands.back()).label());
    }
    // True when the encoder accepts an encoder-level command.
    bool usable(const char* what) {
        // Checked before pass_open, so a call made after finish reports "after finish" even when a
        // pass is still open.
        if (finished) {
            error(fmt::format("{} after finish", what));
            return false;
        }
        if (pass_open) {
            error(fmt::format("{} while {} is open", what, pass_name()));
            return false;
        }
        return true;
    }
};

}  // namespace detail

CommandEncoder::CommandEncoder(std::shared_ptr<detail::EncoderState> state) : state_(std::move(state)) {}
CommandEncoder::~CommandEncoder() = default;
CommandEncoder::CommandEncoder(CommandEncoder&&) noexcept = default;
CommandEncoder& CommandEncoder::operator=(CommandEncoder&&) noexcept = default;

// Every encoder gets fresh state holding a shared pointer to the device implementation. That keeps
// the device alive while the encoder or any of its passes exists.
CommandEncoder Device::create_command_encoder(std::string_view label) const {
    auto st = std::make_shared<detail::EncoderState>();
    st->device = impl_;
    st->label = std::string(label);
    return CommandEncoder(std::move(st));
}

// Every attachment is checked before anything is recorded. On the first failure the error is
// reported and a default RenderPass with a null state is returned, and calls on that pass do
// nothing. In that case no pass is opened and the encoder stays usable.
RenderPass CommandEncoder::begin_render_pass(const RenderPassDescriptor& desc) {
    auto& st = *state_;
    if (!st.usable("begin_render_pass")) return {};
    const std::string what = fmt::format("render pass \"{}\"", desc.label);
    auto bad = [&](std::string msg) {
        st.error(what + ": " + msg);
        return RenderPass{};
    };
    const auto& atts = desc.color_attachments;
    if (atts.empty()) return bad("no colour attachment");
    if (atts.size() > st.device->limits().max_color_attachments) return bad("too many colour attachments");
    std::vector<TextureFormat> formats;
    std::vector<const detail::Object*> textures;
    // Attachment 0 supplies the reference sample count and size, and every later attachment and
    // resolve target must match them.
    std::uint32_t samples = 0, w = 0, h = 0;
    for (std::size_t i = 0; i < atts.size(); ++i) {
        const auto& a = atts[i];
        if (!a.view) return bad(fmt::format("attachment {} has no view", i));
        // A surface attachment must be alone and unresolved, and counts as single-sampled. Its
        // usage and mip count are not checked, and it is not added to `textures`.
        if (a.view.is_surface()) {
            if (atts.size() != 1) return bad("the surface must be the only attachment");
            if (a.resolve_target) return bad("the surface cannot be resolved into");
            formats.push_back(a.view.format());
            samples = 1;
            continue;
        }
        if (a.resolve_target && a.resolve_target.is_surface())
            return bad("resolving into the surface is not supported");
        const auto& tex = a.view.texture();
        if (!has(tex.usage(), TextureUsage::RenderAttachment))
            return bad(fmt::format("texture \"{}\" lacks the render-attachment usage", tex.label()));
        if (a.view.mip_level_count() != 1)
            return bad(fmt::format("the view of \"{}\" has {} mip levels, an attachment has one", tex.label(),
                                   a.view.mip_level_count()));
        // Example: attachment 0 with 4 samples at 800 x 600 and attachment 1 with 1 sample at 800
        // x 600 fails at attachment 1.
        if (i == 0) {
            samples = a.view.sample_count();
            w = a.view.width();
            h = a.view.height();
        } else if (a.view.sample_count() != samples || a.view.width() != w || a.view.height() != h) {
            return bad(fmt::format("attachment {} (\"{}\") differs in size or sample count from attachment 0", i,
                                   tex.label()));
        }
        // Compares the underlying texture objects, so two different views of one texture count as
        // the same attachment.
        auto same = [&](const TextureView& v) {
            return std::find(textures.begin(), textures.end(), v.texture().get()) != textures.end();
        };
        // Each texture is checked before it is pushed, so a texture reused as another attachment
        // or as a resolve target is caught.
        if (same(a.view)) return bad(fmt::format("texture \"{}\" is attached twice", tex.label()));
        textures.push_back(tex.get());
        if (a.resolve_target) {
            const auto& r = a.resolve_target;
            // `samples` is this attachment's sample count as well, because every attachment has
            // already been matched against attachment 0.
            if (samples == 1)
                return bad(fmt::format("attachment \"{}\" is single-sampled but has a resolve target", tex.label()));
            if (r.sample_count() != 1)
                return bad(fmt::format("resolve target \"{}\" is multisampled", r.texture().label()));
            if (!has(r.texture().usage(), TextureUsage::RenderAttachment))
                return bad(fmt::format("resolve target \"{}\" lacks the render-attachment usage", r.texture().label()));
            if (r.mip_level_count() != 1)
                return bad(fmt::format("resolve target \"{}\" view has several mip levels", r.texture().label()));
            if (r.format() != a.view.format())
                return bad(fmt::format("resolve target \"{}\" is {}, the attachment {}", r.texture().label(),
                                       format_name(r.format()), format_name(a.view.format())));
            if (r.width() != w || r.height() != h)
                return bad(fmt::format("resolve target \"{}\" is {} x {}, the attachment {} x {}", r.texture().label(),
                                       r.width(), r.height(), w, h));
            if (same(r)) return bad(fmt::format("texture \"{}\" is attached twice", r.texture().label()));
            textures.push_back(r.texture().get());
        }
        formats.push_back(a.view.format());
    }
    // Pushed only after all checks have passed. It stays at the back of `commands` while the pass
    // is open, because pass() and draw depend on that.
    st.commands.emplace_back(RenderPassCommand{desc, {}});
    st.pass_open = true;
    st.pass_formats = std::move(formats);
    st.pass_samples = samples;
    st.pass_textures = std::move(textures);
    st.current = DrawCommand{};
    // The serial is pre-incremented, so the first pass gets 1.
    return RenderPass(state_, ++st.pass_serial);
}

void CommandEncoder::copy_texture_to_texture(const ImageCopyTexture& src, const ImageCopyTexture& dst,
                                             const Extent3d& size) {
    auto& st = *state_;
    if (!st.usable("copy_texture_to_texture")) return;
    if (!src.texture || !dst.texture) {
        st.error("copy_texture_to_texture: null texture");
        return;
    }
    const std::string what =
        fmt::format("copy \"{}\" to \"{}\"", src.texture.label(), dst.texture.label());
    auto bad = [&](std::string msg) { st.error(what + ": " + msg); };
    // Usage, format and sample count are read from the texture descriptors, not from views.
    const auto& s = src.texture.descriptor();
    const auto& d = dst.texture.descriptor();
    if (!has(s.usage, TextureUsage::CopySrc)) return bad("the source lacks the copy-source usage");
    if (!has(d.usage, TextureUsage::CopyDst)) return bad("the destination lacks the copy-destination usage");
    if (s.format != d.format)
        return bad(fmt::format("formats differ ({} and {})", format_name(s.format), format_name(d.format)));
    if (s.sample_count != d.sample_count)
        return bad(fmt::format("sample counts differ ({} and {})", s.sample_count, d.sample_count));
    // Different mip levels of one texture do not overlap, so they are allowed. The same mip level
    // is rejected whatever the two regions are.
    if (src.texture == dst.texture && src.mip_level == dst.mip_level) return bad("source and destination overlap");
    // Only two-dimensional copies are accepted: one layer at z = 0.
    if (size.depth_or_array_layers != 1 || src.origin.z != 0 || dst.origin.z != 0) return bad("only one layer exists");
    // The same bounds checks are applied to the source and then to the destination.
    for (const auto* c : {&src, &dst}) {
        const auto& td = c->texture.descriptor();
        if (c->mip_level >= td.mip_level_count) return bad(fmt::format("mip level {} of {}", c->mip_level, td.mip_level_count));
        // Each mip level halves the size, with a floor of 1. A width of 100 is 12 at level 3, and
        // at level 7 it shifts to 0 and is clamped to 1.
        const auto mw = std::max(1u, td.size.width >> c->mip_level), mh = std::max(1u, td.size.height >> c->mip_level);
        // Checking origin <= extent first lets the size be compared with extent - origin without
        // any wrap. Example: extent 12, origin.x 10, width 3 gives 3 > 2, so the copy is rejected.
        if (c->origin.x > mw || size.width > mw - c->origin.x || c->origin.y > mh || size.height > mh - c->origin.y)
            return bad(fmt::format("region {},{} + {} x {} outside \"{}\" ({} x {})", c->origin.x, c->origin.y,
                                   size.width, size.height, td.label, mw, mh));
        // A multisampled texture may only be copied in full: origin 0,0 and the full extent of the
        // mip.
        if (td.sample_count > 1 && (c->origin.x != 0 || c->origin.y != 0 || size.width != mw || size.height != mh))
            return bad("a multisampled texture is copied whole");
    }
    st.commands.emplace_back(CopyTextureCommand{src, dst, size});
}

// A second call reports an error and returns an empty CommandBuffer. A pass still open is
// reported, but the buffer is still produced, marked invalid by that error. An empty label falls
// back to the encoder's own label.
CommandBuffer CommandEncoder::finish(std::string_view label) {
    auto& st = *state_;
    if (st.finished) {
        st.error("finish called twice");
        return {};
    }
    if (st.pass_open) st.error(fmt::format("finish while {} is open", st.pass_name()));
    st.finished = true;
    CommandBufferDescriptor d{.label = label.empty() ? st.label : std::string(label),
                              .commands = std::move(st.commands),
                              .valid = st.valid};
    auto obj = std::make_shared<detail::DescribedObject<CommandBufferDescriptor>>(ObjectKind::CommandBuffer,
                                                                                  std::move(d), st.device->next_id());
    // The buffer keeps only a weak reference to its device and does not own it.
    obj->owner = st.device->weak_from_this();
    return CommandBuffer(std::move(obj));
}

// ---- render pass ----

RenderPass::RenderPass(std::shared_ptr<detail::EncoderState> state, std::uint64_t serial)
    : state_(std::move(state)), serial_(serial) {}

// Dropping a pass that is still open ends it. After end() or a move, state_ is null, so nothing is
// ended twice.
RenderPass::~RenderPass() {
    if (state_) end();
}
// Moving a shared_ptr leaves the source empty, so the moved-from pass's destructor ends nothing.
RenderPass::RenderPass(RenderPass&& o) noexcept : state_(std::move(o.state_)), serial_(o.serial_) {}
// Ends the pass this object holds before it takes over the other one.
RenderPass& RenderPass::operator=(RenderPass&& o) noexcept {
    if (this != &o) {
        if (state_) end();
        state_ = std::move(o.state_);
        serial_ = o.serial_;
    }
    return *this;
}

namespace {
// The encoder state when this pass is the open one; reports otherwise.
detail::EncoderState* open_pass(const std::shared_ptr<detail::EncoderState>& st, std::uint64_t serial,
                                const char* what) {
    // This also covers a pass that was moved from or already ended, because both leave state_
    // null; such calls are ignored silently.
    if (!st) return nullptr;  // a rejected begin_render_pass: already reported
    if (!st->pass_open || st->pass_serial != serial) {
        st->error(fmt::format("{} on a render pass that has ended", what));
        return nullptr;
    }
    return st.get();
}
}  // namespace

// Requires the pipeline to match the pass: the same sample count, the same number of colour
// targets, and the same format at each index. On a mismatch the previously set pipeline stays
// current.
void RenderPass::set_pipeline(const RenderPipeline& pipeline) {
    auto* st = open_pass(state_, serial_, "set_pipeline");
    if (!st) return;
    if (!pipeline) return st->error(st->pass_name() + ": set_pipeline with a null pipeline");
    const auto& pd = pipeline.descriptor();
    const std::string what = fmt::format("{}: pipeline \"{}\"", st->pass_name(), pd.label);
    if (pd.multisample.count != st->pass_samples)
        return st->error(fmt::format("{} has sample count {}, the pass {}", what, pd.multisample.count, st->pass_samples));
    const auto& targets = pd.fragment->targets;
    if (targets.size() != st->pass_formats.size())
        return st->error(fmt::format("{} has {} colour targets, the pass {}", what, targets.size(), st->pass_formats.size()));
    // Example: with pass formats [rgba8, r32] and pipeline targets [rgba8, rgba16], the check
    // fails at index 1.
    for (std::size_t i = 0; i < targets.size(); ++i)
        if (targets[i].format != st->pass_formats[i])
            return st->error(fmt::format("{} targets {}, attachment {} is {}", what, format_name(targets[i].format), i,
                                         format_name(st->pass_formats[i])));
    st->current.pipeline = pipeline;
}

void RenderPass::set_bind_group(std::uint32_t index, const BindGroup& group) {
    auto* st = open_pass(state_, serial_, "set_bind_group");
    if (!st) return;
    // The index must be below both the fixed array size and the device limit.
    if (index >= kMaxBindGroups || index >= st->device->limits().max_bind_groups)
        return st->error(fmt::format("{}: bind group index {}", st->pass_name(), index));
    if (!group) return st->error(fmt::format("{}: null bind group at index {}", st->pass_name(), index));
    // Stored without comparing it to any layout; draw checks it against the pipeline's layout.
    st->current.bind_groups[index] = group;
}

void RenderPass::set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset,
                                   std::optional<std::uint64_t> size) {
    auto* st = open_pass(state_, serial_, "set_vertex_buffer");
    if (!st) return;
    const auto name = st->pass_name();
    if (slot >= kMaxVertexBuffers || slot >= st->device->limits().max_vertex_buffers)
        return st->error(fmt::format("{}: vertex buffer slot {}", name, slot));
    if (!buffer) return st->error(fmt::format("{}: null vertex buffer in slot {}", name, slot));
    if (!has(buffer.usage(), BufferUsage::Vertex))
        return st->error(fmt::format("{}: buffer \"{}\" lacks the vertex usage", name, buffer.label()));
    if (offset % 4 != 0) return st->error(fmt::format("{}: vertex buffer offset {} is not a multiple of 4", name, offset));
    // Rejecting offset > size first keeps buffer.size() - offset from wrapping. An offset equal to
    // the size is allowed and leaves a range of 0 bytes.
    if (offset > buffer.size()) return st->error(fmt::format("{}: vertex buffer offset {} past the end", name, offset));
    // When no size is given, the range runs to the end of the buffer: size 256 with offset 64
    // gives 192.
    const auto sz = size.value_or(buffer.size() - offset);
    if (sz > buffer.size() - offset)
        return st->error(fmt::format("{}: vertex range {} + {} past the end of \"{}\" ({} bytes)", name, offset, sz,
                                     buffer.label(), buffer.size()));
    st->current.vertex_buffers[slot] = VertexBufferSlot{buffer, offset, sz};
}

void RenderPass::draw(std::uint32_t vertex_count, std::uint32_t instance_count, std::uint32_t first_vertex,
                      std::uint32_t first_instance) {
    auto* st = open_pass(state_, serial_, "draw");
    if (!st) return;
    const auto name = st->pass_name();
    const auto& cur = st->current;
    if (!cur.pipeline) return st->error(name + ": draw without a pipeline");
    const auto& pd = cur.pipeline.descriptor();
    // Every group index the pipeline layout lists, from 0 to n - 1, must be bound with a
    // compatible layout.
    const auto& groups = pd.layout.descriptor().bind_group_layouts;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const auto& bg = cur.bind_groups[g];
        if (!bg) return st->error(fmt::format("{}: draw with pipeline \"{}\" but no bind group {}", name, pd.label, g));
        if (!detail::layouts_compatible(bg.layout(), groups[g]))
            return st->error(fmt::format("{}: bind group \"{}\" does not match layout \"{}\" of pipeline \"{}\"", name,
                                         bg.label(), groups[g].label(), pd.label));
        // Only texture-view entries are inspected; null views are skipped.
        for (const auto& e : bg.descriptor().entries) {
            const auto* v = std::get_if<TextureView>(&e.resource);
            if (!v || !*v) continue;
            const auto* t = v->texture().get();
            if (std::find(st->pass_textures.begin(), st->pass_textures.end(), t) != st->pass_textures.end())
                return st->error(fmt::format("{}: texture \"{}\" is both an attachment and bound by \"{}\"", name,
                                             v->texture().label(), bg.label()));
        }
    }
    for (std::size_t slot = 0; slot < pd.vertex.buffers.size(); ++slot) {
        const auto& layout = pd.vertex.buffers[slot];
        // A buffer slot whose layout has no attributes is never read, so it needs no buffer.
        if (layout.attributes.empty()) continue;
        const auto& vb = cur.vertex_buffers[slot];
        if (!vb.buffer)
            return st->error(fmt::format("{}: pipeline \"{}\" reads vertex buffer {} which is not set", name, pd.label, slot));
        std::uint64_t last = 0;
        // `last` is the byte just past the furthest-reaching attribute within one element.
        for (const auto& a : layout.attributes) last = std::max(last, a.offset + vertex_format_size(a.format));
        // n is the number of elements up to and including the last one read. It is computed in 64
        // bits so that first + count cannot wrap.
        const std::uint64_t n = layout.step_mode == VertexStepMode::Vertex
                                    ? std::uint64_t{first_vertex} + vertex_count
                                    : std::uint64_t{first_instance} + instance_count;
        const bool empty = layout.step_mode == VertexStepMode::Vertex ? vertex_count == 0 : instance_count == 0;
        // The bytes needed are (n - 1) * stride + last. For example, 3 vertices from 0 with stride
        // 16 and attributes ending at 12 need 2 * 16 + 12 = 44, so a 40-byte range fails. A zero
        // count skips the check, which also avoids n - 1 wrapping when n is 0.
        if (!empty && (n - 1) * layout.array_stride + last > vb.size)
            return st->error(fmt::format("{}: draw reads {} elements of stride {} but vertex buffer {} (\"{}\") holds {} bytes",
                                         name, n, layout.array_stride, slot, vb.buffer.label(), vb.size));
    }
    // The draw takes a copy, so state changed later does not alter draws already recorded.
    DrawCommand d = cur;
    d.vertex_count = vertex_count;
    d.instance_count = instance_count;
    d.first_vertex = first_vertex;
    d.first_instance = first_instance;
    // Keep only what the pipeline uses, so the log shows the draw's real inputs.
    for (std::size_t g = groups.size(); g < kMaxBindGroups; ++g) d.bind_groups[g] = {};
    for (std::size_t s = pd.vertex.buffers.size(); s < kMaxVertexBuffers; ++s) d.vertex_buffers[s] = {};
    // Appended to the open pass's command, which sits at the back of `commands`.
    st->pass().draws.push_back(std::move(d));
}

// Moving state_ out first leaves the handle empty on every path, so a second end() or the
// destructor returns at the null check. pass_formats and pass_samples are kept here; the next
// begin_render_pass replaces them.
void RenderPass::end() {
    if (!state_) return;
    auto st = std::move(state_);
    if (!st->pass_open || st->pass_serial != serial_) {
        st->error("end on a render pass that has ended");
        return;
    }
    st->pass_open = false;
    st->pass_textures.clear();
    st->current = DrawCommand{};
}

}  // namespace zintu::gpu
