#pragma once
// State shared by the trail scenes (WaveRing, Scope, Hurricane, Niagara, Windmill): their common
// clock, hue and beat flash, one random generator, and what each scene keeps between frames.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/audio_features.hpp"
#include "preset/visual_cfg.hpp"
#include "render/uniforms.hpp"
#include "util/xorshift.hpp"

namespace zintu::render {

struct Bolt {
    std::vector<std::array<float, 4>> segments;  // (x0, y0, x1, y1)
    float life = 0.0f;
    float max_life = 0.0f;
};

struct TrailPoint {
    float x = 0.0f;
    float y = 0.0f;
    float size = 0.0f;
};

// The newest positions of one hurricane sphere, newest first, at most kCapacity kept. Its storage
// is its own: a queue that allocated as it moved on would allocate every few dozen frames.
class TrailRing {
public:
    static constexpr std::size_t kCapacity = 48;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Entry k, newest first.
    const TrailPoint& operator[](std::size_t k) const { return items_[(head_ + k) % kCapacity]; }
    const TrailPoint& front() const { return items_[head_]; }
    // Puts p in front; a full ring drops its oldest entry.
    void push_front(TrailPoint p) {
        head_ = (head_ + kCapacity - 1) % kCapacity;
        items_[head_] = p;
        if (size_ < kCapacity) ++size_;
    }

private:
    std::array<TrailPoint, kCapacity> items_{};
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

struct FxState {
    std::vector<float> bands;  // feature bands resampled for the current scene
    TrailRing trail_a;         // sphere A, newest first
    TrailRing trail_b;
    std::vector<Bolt> bolts;
    // Clocks and phases that only grow are kept in double: a float scene clock stalls after
    // days, and the orbit phases are reduced modulo 2 pi in double before any trigonometry.
    double sphere_phase_a = 0.0;
    double sphere_phase_b = 7.3;
    double last_time = 0.0;
    float dt = 1.0f / 60.0f;  // clamped frame time of the trail scenes
    float hue = 0.0f;         // in [0, 1)
    float flash = 0.0f;       // 1 on a beat, then decaying
    std::uint32_t rng = 0x2545f491u;
    float bolt_cooldown = 0.0f;
    // Grows without bound while the Windmill scene runs; reduced modulo 2 pi in double before
    // any trigonometry.
    double windmill_angle = 0.0;

    // One step of the shared generator: a uniform value in [0, 1). The scenes' draw order is
    // part of their algorithms.
    float uniform() { return xorshift_uniform(rng); }

    // Per-frame rates are tuned for 60 frames per second and raised to these factors.
    float frame_factor() const { return std::min(6.0f, std::max(0.0f, 60.0f * dt)); }
    float frame_factor30() const { return std::min(3.0f, std::max(0.0f, 30.0f * dt)); }

    // Appends the segments of one jagged bolt from (x0, y0) to (x1, y1): 2^depth on the main
    // path, start to end, each level's side branch (depth 3 and up, when `branch`) after the
    // segments of both its halves. Draws from `rng`.
    void jitter_segment(float x0, float y0, float x1, float y1, unsigned depth,
                        std::vector<std::array<float, 4>>& out, bool branch);
};

// What one frame of a trail scene reads besides its state.
struct FxInput {
    const AudioFeatures& features;
    const VisualCfg& cfg;
    float width = 0.0f;   // surface size in physical pixels
    float height = 0.0f;
    double time = 0.0;    // scene time in seconds
    float ppp = 1.0f;     // pixels per point, at least 0.5
};

// Every trail scene writes the whole feedback block each frame, starting from this: resolution
// (1, 1) (replaced at upload) and every other field 0.
inline FeedbackParams fresh_feedback_block() {
    FeedbackParams p{};
    p.resolution[0] = 1.0f;
    p.resolution[1] = 1.0f;
    return p;
}

}  // namespace zintu::render
