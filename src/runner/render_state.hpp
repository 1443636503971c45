#pragma once
// GPU state the runner shares with the application: the device and queue made from the
// window's GL context, and a map holding at most one owned object per type (the scene
// renderer keeps its resources there) behind a read-write lock.
#include <cstddef>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>
#include <utility>

#include "gpu/gpu.hpp"

namespace zintu::runner {

// At most one owned object per type, found again by its type.
class ResourceMap {
public:
    ResourceMap() = default;
    ResourceMap(const ResourceMap&) = delete;
    ResourceMap& operator=(const ResourceMap&) = delete;
    ResourceMap(ResourceMap&&) = default;
    ResourceMap& operator=(ResourceMap&&) = default;

    // Stores the object, replacing (and destroying) one of the same type.
    template <class T>
    T& insert(std::unique_ptr<T> value) {
        T* raw = value.get();
        items_.insert_or_assign(std::type_index(typeid(T)),
                                Holder(value.release(), [](void* p) { delete static_cast<T*>(p); }));
        return *raw;
    }

    template <class T, class... Args>
    T& emplace(Args&&... args) {
        return insert(std::make_unique<T>(std::forward<Args>(args)...));
    }

    template <class T>
    T* get() {
        auto it = items_.find(std::type_index(typeid(T)));
        return it == items_.end() ? nullptr : static_cast<T*>(it->second.get());
    }
    template <class T>
    const T* get() const {
        auto it = items_.find(std::type_index(typeid(T)));
        return it == items_.end() ? nullptr : static_cast<const T*>(it->second.get());
    }

    template <class T>
    bool contains() const {
        return items_.contains(std::type_index(typeid(T)));
    }

    // Destroys the object of that type; false when there was none.
    template <class T>
    bool erase() {
        return items_.erase(std::type_index(typeid(T))) != 0;
    }

    std::size_t size() const { return items_.size(); }
    void clear() { items_.clear(); }

private:
    using Holder = std::unique_ptr<void, void (*)(void*)>;
    std::unordered_map<std::type_index, Holder> items_;
};

// A locked view of the map; the lock is released when the guard goes away.
template <class Map, class Lock>
class LockedResources {
public:
    LockedResources(Lock lock, Map& map) : lock_(std::move(lock)), map_(&map) {}
    Map& operator*() const { return *map_; }
    Map* operator->() const { return map_; }

private:
    Lock lock_;
    Map* map_;
};

using ResourcesWrite = LockedResources<ResourceMap, std::unique_lock<std::shared_mutex>>;
using ResourcesRead = LockedResources<const ResourceMap, std::shared_lock<std::shared_mutex>>;

// The resource map with its read-write lock. Locks are never nested: take one, use it, drop it.
class SharedResources {
public:
    ResourcesWrite write() { return {std::unique_lock(mutex_), map_}; }
    ResourcesRead read() const { return {std::shared_lock(mutex_), map_}; }

private:
    mutable std::shared_mutex mutex_;
    ResourceMap map_;
};

// Adapter, device, queue and resources of the window. Destroyed on the UI thread while the
// GL context is still current: the resources go first, then the device and queue.
class RenderState {
public:
    // `target_format`: what pipelines drawing onto the window must target.
    RenderState(gpu::GpuContext gpu, gpu::TextureFormat target_format)
        : gpu_(std::move(gpu)), target_format_(target_format) {}
    ~RenderState() { resources_.write()->clear(); }
    RenderState(const RenderState&) = delete;
    RenderState& operator=(const RenderState&) = delete;

    const gpu::Adapter& adapter() const { return gpu_.adapter; }
    // Device and queue are handles: copies share the same GPU objects.
    gpu::Device& device() { return gpu_.device; }
    gpu::Queue& queue() { return gpu_.queue; }
    const gpu::Device& device() const { return gpu_.device; }
    const gpu::Queue& queue() const { return gpu_.queue; }
    gpu::TextureFormat target_format() const { return target_format_; }

    // Write access for the per-frame logic and the prepare step; read access for painting.
    ResourcesWrite write_resources() { return resources_.write(); }
    ResourcesRead read_resources() const { return resources_.read(); }
    SharedResources& resources() { return resources_; }

private:
    gpu::GpuContext gpu_;
    gpu::TextureFormat target_format_;
    SharedResources resources_;
};

}  // namespace zintu::runner
