// The recording back end: every object is its descriptor; the queue keeps a log.
#include "gpu/recording/recording.hpp"

#include <algorithm>
#include <cstring>
#include <map>

#include "gpu/backend.hpp"
#include "util/log.hpp"

namespace zintu::gpu::recording {

// State shared by the recorder, its device and its queue through shared_ptr; buffers hold it only
// weakly. Every recorded object, queue event, error and shadow byte lives here.
struct Recorder::State {
    Options options;
    std::vector<ObjectRecord> objects;
    std::vector<QueueEvent> log;
    std::vector<std::string> errors;
    // A buffer's entry is created zero-filled in make_buffer, overwritten in place by
    // write_buffer, and erased when the RecBuffer is destroyed.
    std::map<std::uint64_t, std::vector<std::byte>> contents;  // buffer id -> bytes
};

namespace {

// Adapter with no real hardware behind it: the name and limits come straight from the Options it
// was built with, and format features follow a fixed table.
class RecAdapter final : public detail::AdapterImpl {
public:
    explicit RecAdapter(Options o) : o_(std::move(o)) {}
    std::string name() const override { return o_.adapter_name; }
    Limits limits() const override { return o_.limits; }
    TextureFormatFeatures features(TextureFormat format) const override {
        using F = TextureFormatFeatureFlags;
        const auto all = TextureUsage::CopySrc | TextureUsage::CopyDst | TextureUsage::TextureBinding |
                         TextureUsage::RenderAttachment;
        // For example, Rgba16Float always gets StorageBinding, but it gets the 4x multisample and
        // resolve flags only when options.rgba16float_msaa4 is set. Rgba32Float gets no filter,
        // blend or multisample flags. Formats not listed get the same flags as Rgba8Unorm but no
        // StorageBinding usage.
        switch (format) {
            case TextureFormat::Rgba16Float:
                return {all | TextureUsage::StorageBinding,
                        o_.rgba16float_msaa4 ? F::Filterable | F::Blendable | F::MultisampleX4 | F::MultisampleResolve
                                             : F::Filterable | F::Blendable};
            case TextureFormat::Rgba32Float:
                return {all | TextureUsage::StorageBinding, F::None};
            case TextureFormat::Rgba8Unorm:
                return {all | TextureUsage::StorageBinding,
                        F::Filterable | F::Blendable | F::MultisampleX4 | F::MultisampleResolve};
            default:
                return {all, F::Filterable | F::Blendable | F::MultisampleX4 | F::MultisampleResolve};
        }
    }

private:
    Options o_;
};

// A buffer's shadow bytes go with it.
struct RecBuffer final : detail::DescribedObject<BufferDescriptor> {
    RecBuffer(BufferDescriptor d, std::uint64_t id, const std::shared_ptr<Recorder::State>& s)
        : DescribedObject(ObjectKind::Buffer, std::move(d), id), state(s) {}
    // Drops this buffer's shadow bytes so shadow_bytes() and buffer_contents() stop seeing it.
    ~RecBuffer() override;
    // Weak, so a buffer handle kept after the Recorder is gone does not keep State alive; the
    // destructor then finds nothing to erase.
    std::weak_ptr<Recorder::State> state;
};

class RecDevice final : public detail::DeviceImpl {
public:
    RecDevice(std::shared_ptr<detail::AdapterImpl> a, std::shared_ptr<Recorder::State> s)
        : DeviceImpl(std::move(a)), s_(std::move(s)) {}

    detail::ObjPtr<RenderPipelineDescriptor> make_render_pipeline(RenderPipelineDescriptor d, std::uint64_t id) override {
        return std::make_shared<detail::DescribedObject<RenderPipelineDescriptor>>(ObjectKind::RenderPipeline,
                                                                                   std::move(d), id);
    }
    detail::ObjPtr<SamplerDescriptor> make_sampler(SamplerDescriptor d, std::uint64_t id) override {
        return std::make_shared<detail::DescribedObject<SamplerDescriptor>>(ObjectKind::Sampler, std::move(d), id);
    }
    detail::ObjPtr<BufferDescriptor> make_buffer(BufferDescriptor d, std::uint64_t id) override {
        // Allocates d.size zero bytes for the shadow. If the id is already present, assign
        // replaces the old contents.
        s_->contents[id].assign(d.size, std::byte{0});
        return std::make_shared<RecBuffer>(std::move(d), id, s_);
    }
    detail::ObjPtr<TextureDescriptor> make_texture(TextureDescriptor d, std::uint64_t id) override {
        // The out_of_memory hook is consulted only when one is set. A failing texture is reported
        // through the device's error path and no object is returned, so it never reaches
        // created().
        if (s_->options.out_of_memory && s_->options.out_of_memory(d)) {
            report(detail::texture_out_of_memory(d));
            return nullptr;
        }
        return std::make_shared<detail::DescribedObject<TextureDescriptor>>(ObjectKind::Texture, std::move(d), id);
    }
    std::shared_ptr<detail::ViewObject> make_view(TextureViewDescriptor d, std::uint64_t id, Texture t,
                                                  TextureFormat f, std::uint32_t base, std::uint32_t count) override {
        return std::make_shared<detail::ViewObject>(std::move(d), id, std::move(t), false, f, base, count);
    }
    // Stores a weak reference, so records stay in the list after their object dies. Live queries
    // filter them out by checking expiry.
    void created(const std::shared_ptr<detail::Object>& o) override {
        s_->objects.push_back({o->kind, o->label, o->id, o});
    }

private:
    std::shared_ptr<Recorder::State> s_;
};

class RecQueue final : public detail::QueueImpl {
public:
    RecQueue(std::shared_ptr<detail::DeviceImpl> d, std::shared_ptr<Recorder::State> s)
        : QueueImpl(std::move(d)), s_(std::move(s)) {}
    void write_buffer(const Buffer& b, std::uint64_t offset, std::span<const std::byte> data) override {
        auto& c = s_->contents[b.id()];
        // Copies into the shadow starting at offset. For example, offset 4 with 8 bytes fills
        // shadow bytes 4 through 11 and leaves the rest unchanged. The log entry then keeps its
        // own copy of the written bytes.
        std::copy(data.begin(), data.end(), c.begin() + static_cast<std::ptrdiff_t>(offset));
        s_->log.emplace_back(BufferWrite{b, offset, {data.begin(), data.end()}});
    }
    void write_texture(const ImageCopyTexture& dst, std::span<const std::byte> data, const TextureDataLayout&,
                       const Extent3d& size) override {
        // Only the destination, extent and byte count are logged. Texture bytes are not shadowed,
        // and the data layout is ignored.
        s_->log.emplace_back(TextureWrite{dst, size, data.size()});
    }
    void submit(const CommandBuffer& cb) override { s_->log.emplace_back(Submission{cb}); }

private:
    std::shared_ptr<Recorder::State> s_;
};

RecBuffer::~RecBuffer() {
    // If State has already gone, there is no shadow to remove.
    if (auto s = state.lock()) s->contents.erase(id);
}

// Collects still-alive objects of one kind whose label equals label exactly, so an empty label
// matches only unlabeled objects, unlike live_count. Each object is downcast to the element type
// of H's shared() pointer before being wrapped in H.
template <class H>
std::vector<H> live(const std::vector<ObjectRecord>& objects, ObjectKind kind, std::string_view label) {
    std::vector<H> out;
    for (const auto& r : objects) {
        if (r.kind != kind || r.label != label) continue;
        if (auto p = r.object.lock())
            out.emplace_back(
                std::static_pointer_cast<typename std::remove_cvref_t<decltype(std::declval<H>().shared())>::element_type>(p));
    }
    return out;
}

}  // namespace

// Adapter, device and queue all share state_, so everything created through context_ is recorded
// in this Recorder.
Recorder::Recorder(Options options) : state_(std::make_shared<State>()) {
    state_->options = options;
    auto adapter = std::make_shared<RecAdapter>(options);
    auto device = std::make_shared<RecDevice>(adapter, state_);
    auto queue = std::make_shared<RecQueue>(device, state_);
    context_ = {Adapter(adapter), Device(device), Queue(queue)};
    std::weak_ptr<State> weak = state_;
    // Copied out so the handler does not need Options once it is installed.
    const bool log_errors = options.log_errors;
    // Captures state weakly. Messages are still sent to the log after State is gone, but they are
    // no longer stored.
    device->set_error_handler([weak, log_errors](std::string_view message) {
        if (auto s = weak.lock()) s->errors.emplace_back(message);
        if (log_errors) log::get("zintu::gpu")->error("{}", message);
    });
}

Recorder::~Recorder() = default;

const Adapter& Recorder::adapter() const { return context_.adapter; }
const Device& Recorder::device() const { return context_.device; }
const Queue& Recorder::queue() const { return context_.queue; }
GpuContext Recorder::context() const { return context_; }

const std::vector<ObjectRecord>& Recorder::objects() const { return state_->objects; }

std::size_t Recorder::live_count(ObjectKind kind, std::string_view label) const {
    return static_cast<std::size_t>(std::count_if(state_->objects.begin(), state_->objects.end(), [&](const auto& r) {
        // Here an empty label matches every label, and expired records are not counted.
        return r.kind == kind && (label.empty() || r.label == label) && !r.object.expired();
    }));
}

std::vector<Texture> Recorder::textures(std::string_view label) const {
    return live<Texture>(state_->objects, ObjectKind::Texture, label);
}
std::vector<Buffer> Recorder::buffers(std::string_view label) const {
    return live<Buffer>(state_->objects, ObjectKind::Buffer, label);
}
std::vector<RenderPipeline> Recorder::pipelines(std::string_view label) const {
    return live<RenderPipeline>(state_->objects, ObjectKind::RenderPipeline, label);
}
std::vector<BindGroup> Recorder::bind_groups(std::string_view label) const {
    return live<BindGroup>(state_->objects, ObjectKind::BindGroup, label);
}

const std::vector<QueueEvent>& Recorder::queue_log() const { return state_->log; }

std::vector<BufferWrite> Recorder::buffer_writes() const {
    std::vector<BufferWrite> out;
    for (const auto& e : state_->log)
        if (const auto* w = std::get_if<BufferWrite>(&e)) out.push_back(*w);
    return out;
}

std::vector<CommandBuffer> Recorder::submissions() const {
    std::vector<CommandBuffer> out;
    for (const auto& e : state_->log)
        if (const auto* s = std::get_if<Submission>(&e)) out.push_back(s->commands);
    return out;
}

std::vector<Command> Recorder::submitted_commands() const {
    std::vector<Command> out;
    // Flattens every submitted command buffer into one list, keeping submission order and then
    // command order.
    for (const auto& cb : submissions()) out.insert(out.end(), cb.commands().begin(), cb.commands().end());
    return out;
}

std::vector<RenderPassCommand> Recorder::submitted_passes() const {
    std::vector<RenderPassCommand> out;
    for (const auto& c : submitted_commands())
        if (const auto* p = std::get_if<RenderPassCommand>(&c)) out.push_back(*p);
    return out;
}

// Returns an empty span for a null handle or an id with no shadow. Otherwise the span views the
// stored vector directly, so later writes show through, and destroying the buffer leaves it
// dangling.
std::span<const std::byte> Recorder::buffer_contents(const Buffer& buffer) const {
    if (!buffer) return {};
    auto it = state_->contents.find(buffer.id());
    if (it == state_->contents.end()) return {};
    return it->second;
}

const std::vector<std::string>& Recorder::errors() const { return state_->errors; }

std::size_t Recorder::shadow_bytes() const {
    std::size_t n = 0;
    // Counts only buffers that still have shadows, since destroyed ones are erased.
    for (const auto& [id, bytes] : state_->contents) n += bytes.size();
    return n;
}

// Objects and buffer shadows are kept. Only the queue log and the error list are reset.
void Recorder::clear_log() {
    state_->log.clear();
    state_->errors.clear();
}

}  // namespace zintu::gpu::recording
