// Device and queue front end: WebGPU's validation rules, shared by every back end.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <regex>
#include <set>

#include <fmt/format.h>

#include "gpu/backend.hpp"
#include "util/log.hpp"

namespace zintu::gpu {

namespace detail {

// adapter_ is declared before limits_, so it is already set when limits_ is copied from it; the
// limits are taken once and never refreshed.
DeviceImpl::DeviceImpl(std::shared_ptr<AdapterImpl> adapter)
    : adapter_(std::move(adapter)), limits_(adapter_->limits()) {}

// The default hooks just wrap the descriptor and id in a DescribedObject; a back end overrides
// them when it needs objects of its own.
ObjPtr<ShaderModuleDescriptor> DeviceImpl::make_shader_module(ShaderModuleDescriptor desc, std::uint64_t id) {
    return std::make_shared<DescribedObject<ShaderModuleDescriptor>>(ObjectKind::ShaderModule, std::move(desc), id);
}
ObjPtr<BindGroupLayoutDescriptor> DeviceImpl::make_bind_group_layout(BindGroupLayoutDescriptor desc,
                                                                     std::uint64_t id) {
    return std::make_shared<DescribedObject<BindGroupLayoutDescriptor>>(ObjectKind::BindGroupLayout,
                                                                        std::move(desc), id);
}
ObjPtr<PipelineLayoutDescriptor> DeviceImpl::make_pipeline_layout(PipelineLayoutDescriptor desc, std::uint64_t id) {
    return std::make_shared<DescribedObject<PipelineLayoutDescriptor>>(ObjectKind::PipelineLayout,
                                                                       std::move(desc), id);
}
std::shared_ptr<ViewObject> DeviceImpl::make_surface_view(TextureViewDescriptor desc, std::uint64_t id,
                                                          TextureFormat format) {
    // A surface view has an empty Texture, base level 0 and one level, and only the format the
    // caller gave.
    return std::make_shared<ViewObject>(std::move(desc), id, Texture{}, true, format, 0, 1);
}
ObjPtr<BindGroupDescriptor> DeviceImpl::make_bind_group(BindGroupDescriptor desc, std::uint64_t id) {
    return std::make_shared<DescribedObject<BindGroupDescriptor>>(ObjectKind::BindGroup, std::move(desc), id);
}

std::string texture_out_of_memory(const TextureDescriptor& desc) {
    // The label, size, format name and sample count go into the message, so the report says which
    // texture failed and how large it was.
    return fmt::format("texture \"{}\": no memory for {} x {} {} with {} sample(s)", desc.label, desc.size.width,
                       desc.size.height, format_name(desc.format), desc.sample_count);
}

void DeviceImpl::report(std::string message) {
    // The handler is copied under the lock and called after it is released, so a handler may
    // itself call report or set_error_handler without locking the same mutex twice.
    ErrorHandler handler;
    {
        std::lock_guard lock(handler_mutex_);
        handler = handler_;
    }
    if (handler)
        handler(message);
    else
        log::get("zintu::gpu")->error("{}", message);
}

void DeviceImpl::set_error_handler(ErrorHandler handler) {
    std::lock_guard lock(handler_mutex_);
    handler_ = std::move(handler);
}

}  // namespace detail

namespace {

std::string quoted(const std::string& label) { return fmt::format("\"{}\"", label); }

bool entry_point_defined(const std::string& source, const std::string& name) {
    // The name may hold only letters, digits and '_' before it is spliced into the pattern, so it
    // can never add regex syntax of its own.
    if (name.empty()) return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    // Matches "void main()" or "void main ( void )", with \b keeping "xvoid main()" from counting.
    const std::regex re("\\bvoid\\s+" + name + "\\s*\\(\\s*(void\\s*)?\\)");
    return std::regex_search(source, re);
}

// An overridable constant is a `#ifndef NAME` line of the module.
bool constant_declared(const std::string& source, const std::string& name) {
    // A leading digit is refused, as it cannot start a preprocessor name.
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    // Only blanks may follow the name before the line ends, so for the name SCALE the line
    // "#ifndef SCALE_X" does not match.
    const std::regex re("(^|\\n)[ \\t]*#[ \\t]*ifndef[ \\t]+" + name + "[ \\t]*(\\r?\\n|$)");
    return std::regex_search(source, re);
}

// Counts how often the larger side halves before it reaches 1, plus one: 640 x 480 goes 640, 320,
// 160, 80, 40, 20, 10, 5, 2, 1, giving 10 levels.
std::uint32_t max_mips(std::uint32_t w, std::uint32_t h) {
    std::uint32_t m = std::max(w, h), n = 1;
    while (m > 1) {
        m >>= 1;
        ++n;
    }
    return n;
}

bool same_layout(const BindGroupLayout& a, const BindGroupLayout& b) {
    // Equal handles are the same layout; otherwise two layouts match when their entries are equal
    // once both are sorted by binding, so declaration order does not matter.
    if (a == b) return true;
    if (!a || !b) return false;
    // The entry lists are copied because they are sorted in place.
    auto ea = a.descriptor().entries, eb = b.descriptor().entries;
    auto by_binding = [](const BindGroupLayoutEntry& x, const BindGroupLayoutEntry& y) { return x.binding < y.binding; };
    std::sort(ea.begin(), ea.end(), by_binding);
    std::sort(eb.begin(), eb.end(), by_binding);
    return ea == eb;
}

// The GL name space a binding lives in (samplers have none of their own).
int binding_space(BindingKind kind) {
    // Storage and read-only storage buffers share one name space, so the same binding number in
    // both collides.
    switch (kind) {
        case BindingKind::UniformBuffer: return 0;
        case BindingKind::StorageBuffer:
        case BindingKind::ReadOnlyStorageBuffer: return 1;
        case BindingKind::Texture: return 2;
        case BindingKind::Sampler: return -1;
    }
    // Reached only for a value outside the listed enumerators, which is then treated like a
    // sampler.
    return -1;
}

}  // namespace

namespace detail {
bool layouts_compatible(const BindGroupLayout& a, const BindGroupLayout& b) { return same_layout(a, b); }
}  // namespace detail

Device::Device(std::shared_ptr<detail::DeviceImpl> impl) : impl_(std::move(impl)) {}

const Limits& Device::limits() const { return impl_->limits(); }

void Device::set_error_handler(ErrorHandler handler) const { impl_->set_error_handler(std::move(handler)); }

// A null object from a hook, which has already reported its error, passes through unchanged;
// otherwise the object gets its owner and the created hook sees it.
template <class Obj>
static std::shared_ptr<Obj> finish_create(detail::DeviceImpl& dev, std::shared_ptr<Obj> obj) {
    if (!obj) return obj;
    // The owner is held weakly, so a created object does not keep its device alive.
    obj->owner = dev.weak_from_this();
    dev.created(obj);
    return obj;
}

ShaderModule Device::create_shader_module(const ShaderModuleDescriptor& desc) const {
    auto& dev = *impl_;
    const std::string what = "shader module " + quoted(desc.label);
    // Source made only of blanks and line breaks counts as empty.
    if (desc.source.find_first_not_of(" \t\r\n") == std::string::npos) {
        dev.report(what + ": empty source");
        return {};
    }
    // A #version directive at the start of any line is refused, with blanks allowed before and
    // after the '#'.
    if (std::regex_search(desc.source, std::regex("(^|\\n)\\s*#\\s*version\\b"))) {
        dev.report(what + ": the source must not carry a #version line (the layer adds it)");
        return {};
    }
    // Ids come from next_id, which increments before returning, so the first object gets 1 and 0
    // is never given out.
    return ShaderModule(finish_create(dev, dev.make_shader_module(desc, dev.next_id())));
}

BindGroupLayout Device::create_bind_group_layout(const BindGroupLayoutDescriptor& desc) const {
    auto& dev = *impl_;
    const std::string what = "bind group layout " + quoted(desc.label);
    std::set<std::uint32_t> seen;
    for (const auto& e : desc.entries) {
        // set::insert reports a binding already seen, so the second use of any number is refused.
        if (!seen.insert(e.binding).second) {
            dev.report(fmt::format("{}: binding {} appears twice", what, e.binding));
            return {};
        }
        // Bindings run from 0 to max_bindings_per_group - 1, which is the number the message gives
        // as the highest allowed.
        if (e.binding >= dev.limits().max_bindings_per_group) {
            dev.report(fmt::format("{}: binding {} is above the limit {}", what, e.binding,
                                   dev.limits().max_bindings_per_group - 1));
            return {};
        }
        if (e.visibility == ShaderStage::None) {
            dev.report(fmt::format("{}: binding {} is visible to no stage", what, e.binding));
            return {};
        }
        // A writable storage buffer may not be visible to the vertex stage; a read-only one may.
        if (e.kind == BindingKind::StorageBuffer && has(e.visibility, ShaderStage::Vertex)) {
            dev.report(fmt::format("{}: binding {} is a writable storage buffer visible to the vertex stage",
                                   what, e.binding));
            return {};
        }
        // A multisampled texture binding may not ask for filterable floats.
        if (e.kind == BindingKind::Texture && e.multisampled && e.sample_type == TextureSampleType::Float) {
            dev.report(fmt::format("{}: binding {} is a multisampled texture of filterable floats", what,
                                   e.binding));
            return {};
        }
    }
    return BindGroupLayout(finish_create(dev, dev.make_bind_group_layout(desc, dev.next_id())));
}

PipelineLayout Device::create_pipeline_layout(const PipelineLayoutDescriptor& desc) const {
    auto& dev = *impl_;
    const std::string what = "pipeline layout " + quoted(desc.label);
    if (desc.bind_group_layouts.size() > dev.limits().max_bind_groups) {
        dev.report(fmt::format("{}: {} bind groups, at most {}", what, desc.bind_group_layouts.size(),
                               dev.limits().max_bind_groups));
        return {};
    }
    // Keys are (name space, binding) over all groups: uniform binding 0 in group 0 and uniform
    // binding 0 in group 1 collide, while uniform 0 and texture 0 do not.
    std::set<std::pair<int, std::uint32_t>> used;
    for (std::size_t g = 0; g < desc.bind_group_layouts.size(); ++g) {
        const auto& l = desc.bind_group_layouts[g];
        if (!l) {
            dev.report(fmt::format("{}: bind group layout {} is null", what, g));
            return {};
        }
        for (const auto& e : l.descriptor().entries) {
            const int space = binding_space(e.kind);
            // Samplers have no name space and are never checked for collisions.
            if (space < 0) continue;
            if (!used.insert({space, e.binding}).second) {
                dev.report(fmt::format("{}: binding {} of group {} collides with the same binding of another group",
                                       what, e.binding, g));
                return {};
            }
        }
    }
    return PipelineLayout(finish_create(dev, dev.make_pipeline_layout(desc, dev.next_id())));
}

RenderPipeline Device::create_render_pipeline(const RenderPipelineDescriptor& desc) const {
    auto& dev = *impl_;
    const auto& lim = dev.limits();
    const std::string what = "render pipeline " + quoted(desc.label);
    // Each check below reports one message and returns an empty pipeline, so the first failing
    // rule is the only one reported.
    auto bad = [&](std::string msg) {
        dev.report(what + ": " + msg);
        return RenderPipeline{};
    };
    if (!desc.layout) return bad("no pipeline layout");
    if (!desc.vertex.module) return bad("no vertex shader module");
    // The entry point must be defined in the module's source text; a declaration without a
    // matching definition line does not count.
    if (!entry_point_defined(desc.vertex.module.descriptor().source, desc.vertex.entry_point))
        return bad(fmt::format("vertex entry point {} is not in {}", desc.vertex.entry_point,
                               quoted(desc.vertex.module.label())));
    if (desc.vertex.buffers.size() > lim.max_vertex_buffers)
        return bad(fmt::format("{} vertex buffers, at most {}", desc.vertex.buffers.size(), lim.max_vertex_buffers));
    std::set<std::uint32_t> locations;
    for (std::size_t slot = 0; slot < desc.vertex.buffers.size(); ++slot) {
        const auto& b = desc.vertex.buffers[slot];
        // Each stride must be a multiple of 4; a stride of 0 is allowed here.
        if (b.array_stride % 4 != 0) return bad(fmt::format("vertex buffer {}: stride {} is not a multiple of 4", slot, b.array_stride));
        for (const auto& a : b.attributes) {
            if (a.shader_location >= lim.max_vertex_attributes)
                return bad(fmt::format("vertex location {} is above the limit", a.shader_location));
            // Shader locations must be unique across all vertex buffers, not only within one
            // buffer.
            if (!locations.insert(a.shader_location).second)
                return bad(fmt::format("vertex location {} is used twice", a.shader_location));
            if (a.offset % 4 != 0) return bad(fmt::format("vertex location {}: offset {} is not a multiple of 4", a.shader_location, a.offset));
            // With stride 12, an attribute at offset 8 whose format takes 8 bytes would end at 16
            // and is refused; a stride of 0 skips this check.
            if (b.array_stride != 0 && a.offset + vertex_format_size(a.format) > b.array_stride)
                return bad(fmt::format("vertex location {} reaches past the stride {}", a.shader_location,
                                       b.array_stride));
        }
    }
    const auto count = desc.multisample.count;
    // Only single-sampled and 4x targets are accepted.
    if (count != 1 && count != 4) return bad(fmt::format("sample count {} (only 1 or 4)", count));
    if (desc.multisample.alpha_to_coverage_enabled && count == 1)
        return bad("alpha to coverage needs a multisampled target");
    if (desc.fragment) {
        const auto& f = *desc.fragment;
        if (!f.module) return bad("no fragment shader module");
        if (!entry_point_defined(f.module.descriptor().source, f.entry_point))
            return bad(fmt::format("fragment entry point {} is not in {}", f.entry_point, quoted(f.module.label())));
        std::set<std::string> names;
        for (const auto& c : f.constants) {
            // Each constant must be declared by an #ifndef line of the fragment module, named only
            // once and given a finite value.
            if (!constant_declared(f.module.descriptor().source, c.name))
                return bad(fmt::format("constant {} is not overridable in {}", c.name, quoted(f.module.label())));
            if (!names.insert(c.name).second) return bad(fmt::format("constant {} is given twice", c.name));
            if (!std::isfinite(c.value)) return bad(fmt::format("constant {} is not finite", c.name));
        }
        if (f.targets.empty()) return bad("no colour target");
        if (f.targets.size() > lim.max_color_attachments) return bad("too many colour targets");
        for (const auto& t : f.targets) {
            // Every target's format must allow rendering, blending if a blend is set, and 4x
            // multisampling when the pipeline uses 4 samples.
            const auto feats = dev.adapter()->features(t.format);
            if (!has(feats.allowed_usages, TextureUsage::RenderAttachment))
                return bad(fmt::format("format {} cannot be rendered to", format_name(t.format)));
            if (t.blend && !has(feats.flags, TextureFormatFeatureFlags::Blendable))
                return bad(fmt::format("format {} cannot blend", format_name(t.format)));
            if (count == 4 && !has(feats.flags, TextureFormatFeatureFlags::MultisampleX4))
                return bad(fmt::format("format {} has no 4x multisampling", format_name(t.format)));
        }
    } else {
        // A pipeline without a fragment stage is refused.
        return bad("no fragment stage");
    }
    return RenderPipeline(finish_create(dev, dev.make_render_pipeline(desc, dev.next_id())));
}

Sampler Device::create_sampler(const SamplerDescriptor& desc) const {
    auto& dev = *impl_;
    // The comparisons are negated so that a NaN clamp fails them too; 0 .. 0 passes, and 2 .. 1
    // does not.
    if (!(desc.lod_min_clamp >= 0.0f) || !(desc.lod_max_clamp >= desc.lod_min_clamp)) {
        dev.report(fmt::format("sampler {}: bad level-of-detail clamp {} .. {}", quoted(desc.label),
                               desc.lod_min_clamp, desc.lod_max_clamp));
        return {};
    }
    return Sampler(finish_create(dev, dev.make_sampler(desc, dev.next_id())));
}

Buffer Device::create_buffer(const BufferDescriptor& desc) const {
    auto& dev = *impl_;
    const std::string what = "buffer " + quoted(desc.label);
    if (desc.usage == BufferUsage::None) {
        dev.report(what + ": no usage");
        return {};
    }
    // MapRead may only go with CopyDst and MapWrite only with CopySrc: MapRead|CopyDst passes, and
    // MapRead|Uniform or MapRead|MapWrite leaves bits outside the allowed mask and is refused.
    const auto bits = static_cast<std::uint32_t>(desc.usage);
    const auto map_read = static_cast<std::uint32_t>(BufferUsage::MapRead | BufferUsage::CopyDst);
    const auto map_write = static_cast<std::uint32_t>(BufferUsage::MapWrite | BufferUsage::CopySrc);
    if ((has(desc.usage, BufferUsage::MapRead) && (bits & ~map_read) != 0) ||
        (has(desc.usage, BufferUsage::MapWrite) && (bits & ~map_write) != 0)) {
        dev.report(what + ": map usage combined with other usages");
        return {};
    }
    return Buffer(finish_create(dev, dev.make_buffer(desc, dev.next_id())));
}

Texture Device::create_texture(const TextureDescriptor& desc) const {
    auto& dev = *impl_;
    const std::string what = "texture " + quoted(desc.label);
    auto bad = [&](std::string msg) {
        dev.report(what + ": " + msg);
        return Texture{};
    };
    const auto& s = desc.size;
    // A zero width or height is refused before the mip-level count is worked out from the size.
    if (s.width == 0 || s.height == 0) return bad(fmt::format("empty size {} x {}", s.width, s.height));
    if (s.width > dev.limits().max_texture_dimension_2d || s.height > dev.limits().max_texture_dimension_2d)
        return bad(fmt::format("size {} x {} is above the limit {}", s.width, s.height,
                               dev.limits().max_texture_dimension_2d));
    if (s.depth_or_array_layers != 1) return bad("only single-layer 2-D textures exist");
    if (desc.usage == TextureUsage::None) return bad("no usage");
    // The count must lie between 1 and the full chain, so a 640 x 480 texture takes from 1 to 10
    // levels.
    if (desc.mip_level_count == 0 || desc.mip_level_count > max_mips(s.width, s.height))
        return bad(fmt::format("{} mip levels", desc.mip_level_count));
    const auto feats = dev.adapter()->features(desc.format);
    // Every usage asked for must appear in the format's allowed usages.
    if ((desc.usage & feats.allowed_usages) != desc.usage)
        return bad(fmt::format("format {} does not allow the usage asked for", format_name(desc.format)));
    if (desc.sample_count != 1 && desc.sample_count != 4)
        return bad(fmt::format("sample count {} (only 1 or 4)", desc.sample_count));
    // A 4x texture needs a format that supports it, exactly one mip level, the render-attachment
    // usage and no storage usage.
    if (desc.sample_count == 4) {
        if (!has(feats.flags, TextureFormatFeatureFlags::MultisampleX4))
            return bad(fmt::format("format {} has no 4x multisampling", format_name(desc.format)));
        if (desc.mip_level_count != 1) return bad("a multisampled texture has one mip level");
        if (!has(desc.usage, TextureUsage::RenderAttachment)) return bad("a multisampled texture must be a render attachment");
        if (has(desc.usage, TextureUsage::StorageBinding)) return bad("a multisampled texture cannot be a storage binding");
    }
    return Texture(finish_create(dev, dev.make_texture(desc, dev.next_id())));
}

TextureView Device::create_texture_view(const Texture& texture, const TextureViewDescriptor& desc) const {
    auto& dev = *impl_;
    const std::string what = "texture view " + quoted(desc.label);
    if (!texture) {
        dev.report(what + ": null texture");
        return {};
    }
    const auto& td = texture.descriptor();
    // A view format, when one is given, must equal the texture's; views never reinterpret a
    // format.
    if (desc.format && *desc.format != td.format) {
        dev.report(fmt::format("{}: format {} differs from the texture's {}", what, format_name(*desc.format),
                               format_name(td.format)));
        return {};
    }
    const auto base = desc.base_mip_level;
    if (base >= td.mip_level_count) {
        dev.report(fmt::format("{}: base mip level {} of {} levels", what, base, td.mip_level_count));
        return {};
    }
    // With no count given, the view runs to the last level: for 10 levels and base 3 that is 7;
    // base 3 with count 8 would reach 11 and is refused below.
    const auto count = desc.mip_level_count.value_or(td.mip_level_count - base);
    if (count == 0 || base + count > td.mip_level_count) {
        dev.report(fmt::format("{}: {} mip levels from {} of {}", what, count, base, td.mip_level_count));
        return {};
    }
    return TextureView(finish_create(dev, dev.make_view(desc, dev.next_id(), texture, td.format, base, count)));
}

TextureView Device::surface_view(TextureFormat format, std::string_view label) const {
    auto& dev = *impl_;
    // A surface view skips validation; its descriptor carries only the label and format.
    TextureViewDescriptor desc;
    desc.label = std::string(label);
    desc.format = format;
    return TextureView(finish_create(dev, dev.make_surface_view(desc, dev.next_id(), format)));
}

BindGroup Device::create_bind_group(const BindGroupDescriptor& desc) const {
    auto& dev = *impl_;
    const auto& lim = dev.limits();
    const std::string what = "bind group " + quoted(desc.label);
    auto bad = [&](std::string msg) {
        dev.report(what + ": " + msg);
        return BindGroup{};
    };
    if (!desc.layout) return bad("no layout");
    const auto& entries = desc.layout.descriptor().entries;
    std::set<std::uint32_t> given;
    for (const auto& e : desc.entries) {
        // Each given binding must be unique and present in the layout; together with the loop
        // below, the given set and the layout's set must match exactly.
        if (!given.insert(e.binding).second) return bad(fmt::format("binding {} given twice", e.binding));
        if (std::none_of(entries.begin(), entries.end(), [&](const auto& le) { return le.binding == e.binding; }))
            return bad(fmt::format("binding {} is not in layout {}", e.binding, quoted(desc.layout.label())));
    }
    for (const auto& le : entries) {
        auto it = std::find_if(desc.entries.begin(), desc.entries.end(),
                               [&](const auto& e) { return e.binding == le.binding; });
        // Every layout entry needs a resource, so a missing binding is refused.
        if (it == desc.entries.end()) return bad(fmt::format("binding {} is missing", le.binding));
        const auto n = le.binding;
        switch (le.kind) {
            case BindingKind::UniformBuffer:
            case BindingKind::StorageBuffer:
            case BindingKind::ReadOnlyStorageBuffer: {
                const auto* bb = std::get_if<BufferBinding>(&it->resource);
                if (!bb || !bb->buffer) return bad(fmt::format("binding {} needs a buffer", n));
                const bool uniform = le.kind == BindingKind::UniformBuffer;
                const auto need = uniform ? BufferUsage::Uniform : BufferUsage::Storage;
                if (!has(bb->buffer.usage(), need))
                    return bad(fmt::format("binding {}: buffer {} lacks the {} usage", n, quoted(bb->buffer.label()),
                                           uniform ? "uniform" : "storage"));
                // Uniform and storage offsets follow separate alignment limits of the device.
                const auto align = uniform ? lim.min_uniform_buffer_offset_alignment : lim.min_storage_buffer_offset_alignment;
                if (bb->offset % align != 0)
                    return bad(fmt::format("binding {}: offset {} is not a multiple of {}", n, bb->offset, align));
                // The offset is checked first so that subtracting it from the buffer size below
                // cannot wrap.
                if (bb->offset > bb->buffer.size())
                    return bad(fmt::format("binding {}: offset {} past the end of {} bytes", n, bb->offset, bb->buffer.size()));
                // Without an explicit size, the range runs to the end of the buffer: 256 bytes at
                // offset 64 give 192.
                const auto size = bb->size.value_or(bb->buffer.size() - bb->offset);
                if (bb->offset + size > bb->buffer.size())
                    return bad(fmt::format("binding {}: range {} + {} past the end of {} bytes", n, bb->offset, size,
                                           bb->buffer.size()));
                if (size == 0) return bad(fmt::format("binding {}: empty range", n));
                if (size < le.min_binding_size)
                    return bad(fmt::format("binding {}: {} bytes, the layout wants at least {}", n, size, le.min_binding_size));
                if (uniform && size > lim.max_uniform_buffer_binding_size)
                    return bad(fmt::format("binding {}: {} bytes is above the uniform limit", n, size));
                // A storage range must be a multiple of 4 and within the storage size limit.
                if (!uniform && (size % 4 != 0 || size > lim.max_storage_buffer_binding_size))
                    return bad(fmt::format("binding {}: storage range of {} bytes", n, size));
                break;
            }
            case BindingKind::Texture: {
                const auto* v = std::get_if<TextureView>(&it->resource);
                if (!v || !*v) return bad(fmt::format("binding {} needs a texture view", n));
                // The surface has no texture behind it, so it cannot be bound for sampling.
                if (v->is_surface()) return bad(fmt::format("binding {}: the surface cannot be sampled", n));
                if (!has(v->texture().usage(), TextureUsage::TextureBinding))
                    return bad(fmt::format("binding {}: texture {} lacks the texture-binding usage", n,
                                           quoted(v->texture().label())));
                // The view's sample count must match the layout: more than one sample when the
                // layout is multisampled, exactly one otherwise.
                if ((v->sample_count() > 1) != le.multisampled)
                    return bad(fmt::format("binding {}: texture {} has {} samples, the layout wants {}", n,
                                           quoted(v->texture().label()), v->sample_count(),
                                           le.multisampled ? "several" : "one"));
                const auto feats = dev.adapter()->features(v->format());
                // A Float binding samples with filtering, so the view's format must be filterable.
                if (le.sample_type == TextureSampleType::Float &&
                    !has(feats.flags, TextureFormatFeatureFlags::Filterable))
                    return bad(fmt::format("binding {}: format {} is not filterable", n, format_name(v->format())));
                break;
            }
            case BindingKind::Sampler: {
                const auto* s = std::get_if<Sampler>(&it->resource);
                if (!s || !*s) return bad(fmt::format("binding {} needs a sampler", n));
                const auto& sd = s->descriptor();
                // A non-filtering binding accepts only a sampler whose three filters are all
                // Nearest.
                if (le.sampler_type == SamplerBindingType::NonFiltering &&
                    (sd.mag_filter != FilterMode::Nearest || sd.min_filter != FilterMode::Nearest ||
                     sd.mipmap_filter != FilterMode::Nearest))
                    return bad(fmt::format("binding {}: a filtering sampler in a non-filtering binding", n));
                break;
            }
        }
    }
    return BindGroup(finish_create(dev, dev.make_bind_group(desc, dev.next_id())));
}

// ---- queue ----

Queue::Queue(std::shared_ptr<detail::QueueImpl> impl) : impl_(std::move(impl)) {}

void Queue::write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::byte> data) const {
    auto& dev = impl_->device();
    // A null buffer has no label, so the report names only the call.
    if (!buffer) {
        dev.report("write_buffer: null buffer");
        return;
    }
    const std::string what = "write_buffer into " + quoted(buffer.label());
    if (!has(buffer.usage(), BufferUsage::CopyDst)) {
        dev.report(what + ": the buffer lacks the copy-destination usage");
        return;
    }
    // Both the offset and the length of the write must be multiples of 4.
    if (offset % 4 != 0 || data.size() % 4 != 0) {
        dev.report(fmt::format("{}: offset {} and size {} must be multiples of 4", what, offset, data.size()));
        return;
    }
    // Written as a subtraction once the offset is known to be within bounds, so nothing overflows:
    // 8 bytes at offset 252 of a 256-byte buffer exceed the 4 left and are refused.
    if (offset > buffer.size() || data.size() > buffer.size() - offset) {
        dev.report(fmt::format("{}: {} bytes at {} past the end of {} bytes", what, data.size(), offset, buffer.size()));
        return;
    }
    impl_->write_buffer(buffer, offset, data);
}

void Queue::write_texture(const ImageCopyTexture& dst, std::span<const std::byte> data, const TextureDataLayout& layout,
                          const Extent3d& size) const {
    auto& dev = impl_->device();
    if (!dst.texture) {
        dev.report("write_texture: null texture");
        return;
    }
    const auto& td = dst.texture.descriptor();
    const std::string what = "write_texture into " + quoted(td.label);
    if (!has(td.usage, TextureUsage::CopyDst)) {
        dev.report(what + ": the texture lacks the copy-destination usage");
        return;
    }
    if (td.sample_count != 1) {
        dev.report(what + ": the texture is multisampled");
        return;
    }
    if (dst.mip_level >= td.mip_level_count) {
        dev.report(fmt::format("{}: mip level {} of {}", what, dst.mip_level, td.mip_level_count));
        return;
    }
    // The size of the mip level is the base size halved per level but never below 1: a 640 x 480
    // texture at level 9 is 1 x 1.
    const auto mw = std::max(1u, td.size.width >> dst.mip_level), mh = std::max(1u, td.size.height >> dst.mip_level);
    // Each extent is compared with what is left after its origin, so the sums cannot wrap; an
    // origin at the very edge passes only with a zero extent.
    if (size.depth_or_array_layers != 1 || dst.origin.z != 0 || dst.origin.x > mw || size.width > mw - dst.origin.x ||
        dst.origin.y > mh || size.height > mh - dst.origin.y) {
        dev.report(fmt::format("{}: region {},{} + {} x {} outside {} x {}", what, dst.origin.x, dst.origin.y,
                               size.width, size.height, mw, mh));
        return;
    }
    const std::uint64_t row = std::uint64_t{size.width} * bytes_per_pixel(td.format);
    // A bytes_per_row of 0 means the rows are packed tightly, one row after another.
    const std::uint64_t pitch = layout.bytes_per_row ? layout.bytes_per_row : row;
    if (pitch < row) {
        dev.report(fmt::format("{}: {} bytes per row, a row needs {}", what, pitch, row));
        return;
    }
    // The last row needs only its own bytes, not a full pitch: width 10 at 4 bytes per pixel, a
    // pitch of 64 and 3 rows need 64 x 2 + 40 = 168 bytes past the offset.
    const std::uint64_t needed = size.height == 0 ? 0 : layout.offset + pitch * (size.height - 1) + row;
    if (data.size() < needed) {
        dev.report(fmt::format("{}: {} bytes of data, {} needed", what, data.size(), needed));
        return;
    }
    // An empty region is still validated but never reaches the back end.
    if (size.width == 0 || size.height == 0) return;
    TextureDataLayout l = layout;
    // The back end always gets an explicit pitch, never 0.
    l.bytes_per_row = static_cast<std::uint32_t>(pitch);
    impl_->write_texture(dst, data, l, size);
}

// One buffer is sent as a span of one, so both overloads share the same checks.
void Queue::submit(const CommandBuffer& commands) const { submit(std::span<const CommandBuffer>(&commands, 1)); }

void Queue::submit(std::span<const CommandBuffer> commands) const {
    auto& dev = impl_->device();
    for (const auto& cb : commands) {
        if (!cb) {
            dev.report("submit: null command buffer");
            continue;
        }
        auto& d = cb.get()->desc;
        // A failing buffer is reported and skipped, and the rest of the span is still submitted.
        if (d.submitted) {
            dev.report("submit: command buffer " + quoted(d.label) + " was already submitted");
            continue;
        }
        // The flag is set before the validity check, so an invalid buffer also counts as used and
        // a second submit reports it as already submitted.
        d.submitted = true;
        if (!d.valid) {
            dev.report("submit: command buffer " + quoted(d.label) + " is invalid; its commands are skipped");
            continue;
        }
        // Only buffers that are non-null, not yet submitted and valid reach the back end, in the
        // order they were given.
        impl_->submit(cb);
    }
}

}  // namespace zintu::gpu
