#pragma once
// What a back end implements. The shared front end (device.cpp, encoder.cpp) validates every
// call first, so a back end only sees calls WebGPU would accept.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "gpu/gpu.hpp"

namespace zintu::gpu::detail {

class AdapterImpl {
public:
    virtual ~AdapterImpl() = default;
    virtual std::string name() const = 0;
    virtual TextureFormatFeatures features(TextureFormat format) const = 0;
    virtual Limits limits() const = 0;
};

template <class Desc>
using ObjPtr = std::shared_ptr<DescribedObject<Desc>>;

class DeviceImpl : public std::enable_shared_from_this<DeviceImpl> {
public:
    explicit DeviceImpl(std::shared_ptr<AdapterImpl> adapter);
    virtual ~DeviceImpl() = default;

    // Creation hooks, called with validated descriptors. May return nullptr after report();
    // a texture the device has no memory for is reported with texture_out_of_memory().
    virtual ObjPtr<ShaderModuleDescriptor> make_shader_module(ShaderModuleDescriptor desc, std::uint64_t id);
    virtual ObjPtr<BindGroupLayoutDescriptor> make_bind_group_layout(BindGroupLayoutDescriptor desc,
                                                                     std::uint64_t id);
    virtual ObjPtr<PipelineLayoutDescriptor> make_pipeline_layout(PipelineLayoutDescriptor desc, std::uint64_t id);
    virtual ObjPtr<RenderPipelineDescriptor> make_render_pipeline(RenderPipelineDescriptor desc,
                                                                  std::uint64_t id) = 0;
    virtual ObjPtr<SamplerDescriptor> make_sampler(SamplerDescriptor desc, std::uint64_t id) = 0;
    virtual ObjPtr<BufferDescriptor> make_buffer(BufferDescriptor desc, std::uint64_t id) = 0;
    virtual ObjPtr<TextureDescriptor> make_texture(TextureDescriptor desc, std::uint64_t id) = 0;
    virtual std::shared_ptr<ViewObject> make_view(TextureViewDescriptor desc, std::uint64_t id, Texture texture,
                                                  TextureFormat format, std::uint32_t base,
                                                  std::uint32_t count) = 0;
    virtual std::shared_ptr<ViewObject> make_surface_view(TextureViewDescriptor desc, std::uint64_t id,
                                                          TextureFormat format);
    virtual ObjPtr<BindGroupDescriptor> make_bind_group(BindGroupDescriptor desc, std::uint64_t id);

    // Every object that was created (after the hook succeeded).
    virtual void created(const std::shared_ptr<Object>& object) { (void)object; }

    void report(std::string message);
    void set_error_handler(ErrorHandler handler);
    std::uint64_t next_id() { return ++last_id_; }

    const std::shared_ptr<AdapterImpl>& adapter() const { return adapter_; }
    const Limits& limits() const { return limits_; }

private:
    std::shared_ptr<AdapterImpl> adapter_;
    Limits limits_;
    std::mutex handler_mutex_;
    ErrorHandler handler_;
    std::atomic<std::uint64_t> last_id_{0};
};

// The one report of a texture whose storage the device could not allocate.
std::string texture_out_of_memory(const TextureDescriptor& desc);

class QueueImpl {
public:
    explicit QueueImpl(std::shared_ptr<DeviceImpl> device) : device_(std::move(device)) {}
    virtual ~QueueImpl() = default;
    // Validated calls.
    virtual void write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::byte> data) = 0;
    virtual void write_texture(const ImageCopyTexture& destination, std::span<const std::byte> data,
                               const TextureDataLayout& layout, const Extent3d& size) = 0;
    // Only valid command buffers reach this.
    virtual void submit(const CommandBuffer& commands) = 0;

    DeviceImpl& device() const { return *device_; }

private:
    std::shared_ptr<DeviceImpl> device_;
};

}  // namespace zintu::gpu::detail
