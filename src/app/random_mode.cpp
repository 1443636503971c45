/*
 * The random mode. step_shuffle is a state machine over Idle, WaitingForBeat, FadingOut and
 * FadingIn; it returns the scene's alpha and whether to pick a new preset. update_shuffle feeds it
 * the App's random-mode fields. On a pick it draws another preset with the xorshift generator,
 * among all presets or the configured list. Each fade half lasts half of fade_secs.
 */
#include "app/random_mode.hpp"

#include <algorithm>
#include <cmath>

#include "app/app.hpp"
#include "util/xorshift.hpp"

namespace zintu::app {

float shuffle_half_fade(float fade_secs) {
    const float h = fade_secs * 0.5f;
    // A NaN, infinite, zero or negative fade gives 0, an instant switch. For example, fade_secs 2
    // gives 1 second out and 1 second in.
    return std::isfinite(h) && h > 0.0f ? h : 0.0f;
}

ShuffleStep step_shuffle(ShuffleClock c, const ShuffleCfg& cfg, float dt, bool beat) {
    const float h = shuffle_half_fade(cfg.fade_secs);
    // The first frame of a fade-out: black at once when there is no fade.
    const float entering_fade_out = h > 0.0f ? 1.0f : 0.0f;
    ShuffleStep out;

    if (!cfg.enabled) {
        if (c.state == ShuffleState::WaitingForBeat) {
            c.state = ShuffleState::Idle;
        } else if (c.state == ShuffleState::FadingOut) {
            // Back in from the alpha reached, without a switch.
            c.state = ShuffleState::FadingIn;
            // Mid fade-out at timer 0.3 with h 1 (alpha 0.7), it turns to FadingIn at 0.7. The
            // alpha then climbs on from 0.7 with no jump.
            c.timer = std::max(h - c.timer, 0.0f);
        }
        c.elapsed = 0.0f;
    }

    switch (c.state) {
        case ShuffleState::Idle:
            c.elapsed += dt;
            if (cfg.enabled && c.elapsed >= cfg.interval_secs) {
                c.timer = 0.0f;
                if (cfg.wait_for_beat) {
                    c.state = ShuffleState::WaitingForBeat;
                } else {
                    c.state = ShuffleState::FadingOut;
                    out.alpha = entering_fade_out;
                }
            }
            break;
        case ShuffleState::WaitingForBeat: {
            const float w = c.timer + dt;
            // The timeout starts the fade even when no beat comes.
            if (beat || w >= kShuffleBeatTimeout) {
                c.state = ShuffleState::FadingOut;
                c.timer = 0.0f;
                out.alpha = entering_fade_out;
            } else {
                c.timer = w;
            }
            break;
        }
        case ShuffleState::FadingOut: {
            const float t = c.timer + dt;
            if (t < h) {
                c.timer = t;
                // For example, h 1 and t 0.25 give alpha 0.75.
                out.alpha = std::clamp(1.0f - t / h, 0.0f, 1.0f);
            } else {
                c.state = ShuffleState::FadingIn;
                c.timer = 0.0f;
                c.elapsed = 0.0f;
                // With no fade, the pick frame is drawn fully opaque: the entering frame was black
                // and the switch is instant.
                out.alpha = h > 0.0f ? 0.0f : 1.0f;
                out.pick = true;
            }
            break;
        }
        case ShuffleState::FadingIn: {
            const float t = c.timer + dt;
            if (t >= h) {
                c.state = ShuffleState::Idle;
                c.timer = 0.0f;
            } else {
                c.timer = t;
                out.alpha = std::clamp(t / h, 0.0f, 1.0f);
            }
            break;
        }
    }
    return out;
}

std::vector<std::string> shuffle_candidates(const ShuffleCfg& cfg, std::span<const PresetEntry> entries,
                                            std::string_view current_id) {
    std::vector<std::string> out;
    for (const PresetEntry& e : entries) {
        const std::string& id = e.preset.id;
        // The current preset is left out, so a pick changes the preset whenever there is another
        // candidate.
        if (id == current_id) continue;
        if (cfg.all || std::ranges::find(cfg.presets, id) != cfg.presets.end()) out.push_back(id);
    }
    return out;
}

std::size_t shuffle_pick_index(float u, std::size_t n) {
    // For example, n 3 and u 0.5 give 1.5, so index 1. The modulo turns a product of exactly n
    // into 0.
    const float product = static_cast<float>(n) * u;
    return static_cast<std::size_t>(product) % n;
}

std::size_t draw_shuffle_index(std::uint32_t& rng, std::size_t n) { return shuffle_pick_index(xorshift_uniform(rng), n); }

float App::update_shuffle(float dt, bool beat) {
    const ShuffleStep step = step_shuffle({shuffle, shuffle_timer, shuffle_elapsed}, config.shuffle, dt, beat);
    if (step.pick) {
        const std::vector<std::string> candidates =
            shuffle_candidates(config.shuffle, presets->entries, presets->current().preset.id);
        // No candidate: the same preset fades back in.
        if (!candidates.empty()) select_preset(candidates[draw_shuffle_index(shuffle_rng, candidates.size())], false);
    }
    return step.alpha;
}

void App::next_scene() {
    // A fade already going on keeps its timer. The new fade-out starts its first step on the next
    // update.
    if (shuffle == ShuffleState::Idle || shuffle == ShuffleState::WaitingForBeat) {
        shuffle = ShuffleState::FadingOut;
        shuffle_timer = 0.0f;
    }
}

}  // namespace zintu::app
