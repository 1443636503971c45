#pragma once
// The recording back end: no GPU. It keeps every object's descriptor, every queue write (with
// a shadow copy of each buffer's bytes) and every submitted command buffer, and collects the
// validation errors, so tests can assert what a frame creates, uploads and records.
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gpu/gpu.hpp"

namespace zintu::gpu::recording {

struct Options {
    std::string adapter_name = "zintu recording adapter";
    Limits limits{};
    // Whether Rgba16Float supports 4x multisampling (with resolve), as the format query says.
    bool rgba16float_msaa4 = true;
    // Also pass errors to the default handler (log lines); they are collected either way.
    bool log_errors = false;
    // Textures for which this says true fail to be made, as on a device out of memory.
    std::function<bool(const TextureDescriptor&)> out_of_memory{};
};

struct ObjectRecord {
    ObjectKind kind{};
    std::string label{};
    std::uint64_t id{};
    std::weak_ptr<detail::Object> object{};  // expired once released
};

struct BufferWrite {
    Buffer buffer{};
    std::uint64_t offset = 0;
    std::vector<std::byte> data{};
};

struct TextureWrite {
    ImageCopyTexture destination{};
    Extent3d size{};
    std::size_t byte_count = 0;
};

struct Submission {
    CommandBuffer commands{};
};

using QueueEvent = std::variant<BufferWrite, TextureWrite, Submission>;

class Recorder {
public:
    explicit Recorder(Options options = {});
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    const Adapter& adapter() const;
    const Device& device() const;
    const Queue& queue() const;
    GpuContext context() const;

    // Every object ever created on the device, in creation order.
    const std::vector<ObjectRecord>& objects() const;
    // How many objects of a kind (optionally with that label) are still alive.
    std::size_t live_count(ObjectKind kind, std::string_view label = {}) const;
    // Live textures / buffers / pipelines / bind groups with this label, in creation order.
    std::vector<Texture> textures(std::string_view label) const;
    std::vector<Buffer> buffers(std::string_view label) const;
    std::vector<RenderPipeline> pipelines(std::string_view label) const;
    std::vector<BindGroup> bind_groups(std::string_view label) const;

    // Queue writes and submits in order since the last clear_log().
    const std::vector<QueueEvent>& queue_log() const;
    // Only the buffer writes / the valid submitted command buffers of that log.
    std::vector<BufferWrite> buffer_writes() const;
    std::vector<CommandBuffer> submissions() const;
    // Every render pass and copy of the submissions, flattened in execution order.
    std::vector<Command> submitted_commands() const;
    std::vector<RenderPassCommand> submitted_passes() const;

    // The current bytes of a buffer (zeros until written), kept across clear_log() while the
    // buffer lives.
    std::span<const std::byte> buffer_contents(const Buffer& buffer) const;

    // Validation errors since the last clear_log(), one message each.
    const std::vector<std::string>& errors() const;

    // Bytes of the shadow copies held, one per live buffer.
    std::size_t shadow_bytes() const;

    // Starts a new frame: forgets queue events and errors; objects and contents stay.
    void clear_log();

    struct State;  // shared with the back-end objects

private:
    std::shared_ptr<State> state_{};
    GpuContext context_{};
};

}  // namespace zintu::gpu::recording
