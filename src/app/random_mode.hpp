#pragma once
// The random mode: after an interval (and optionally a beat) the scene fades out, another
// preset drawn at random from a pool becomes current, and the scene fades in again.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "preset/preset_store.hpp"

namespace zintu::app {

// The random mode's state; the seconds it has spent in a waiting or fading state are kept
// beside it (`ShuffleClock::timer`).
enum class ShuffleState : std::uint8_t { Idle, WaitingForBeat, FadingOut, FadingIn };

// Longest wait for a beat once the interval is over, in seconds.
inline constexpr float kShuffleBeatTimeout = 4.0f;

// The state a step reads and advances.
struct ShuffleClock {
    ShuffleState& state;
    float& timer;    // seconds waited, or seconds into the fade
    float& elapsed;  // seconds counted in Idle since the last switch
};

struct ShuffleStep {
    float alpha = 1.0f;  // the scene's fade, in [0, 1]
    bool pick = false;   // a fade-out completed: choose the next preset now
};

// Half of the whole fade: the length of the fade-out and of the fade-in. Negative and
// non-finite lengths give 0 (a NaN would make the picture black for good).
float shuffle_half_fade(float fade_secs);

// One frame of the random mode. Disabled, it only lets a fade-out fade back in from where it
// got to, without a switch.
ShuffleStep step_shuffle(ShuffleClock clock, const ShuffleCfg& cfg, float dt, bool beat);

// The ids the next preset is drawn from: every entry when `all`, else the entries listed in
// `presets` (each once, unknown ids ignored), in library order; never `current_id`.
std::vector<std::string> shuffle_candidates(const ShuffleCfg& cfg, std::span<const PresetEntry> entries,
                                            std::string_view current_id);

// The index for a uniform value in [0, 1): the product is taken in 32-bit floating point,
// so it is brought back into range by the modulo. `n` > 0.
std::size_t shuffle_pick_index(float u, std::size_t n);
// Advances the generator once and picks one of `n` > 0 candidates.
std::size_t draw_shuffle_index(std::uint32_t& rng, std::size_t n);

}  // namespace zintu::app
