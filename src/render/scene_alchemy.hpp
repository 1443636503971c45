#pragma once
// The Alchemy scene's state and motion styles: lobed rings, a beat star and sparks drawn into
// a trail whose motion moves from style to style, blending two styles over 1.5 s.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "render/fx_state.hpp"
#include "render/uniforms.hpp"

namespace zintu::render {

// The feedback motion of one style, columns in table order.
struct AlchemyStyle {
    float smear_x = 0.0f;
    float smear_y = 0.0f;
    float zoom = 1.0f;
    float rotation = 0.0f;
    float swirl = 0.0f;
    float warp_amp = 0.0f;
    float warp_freq = 0.0f;
    float kaleido = 0.0f;
    float blur = 0.0f;
    float radial_blur = 0.0f;
};

inline constexpr std::size_t kKaleidoStyle = 2;

inline constexpr std::array<AlchemyStyle, 5> ALCHEMY_STYLES = {{
    {0.0f, 0.0f, 1.01f, 0.006f, 0.02f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {0.0f, 0.0f, 0.99f, -0.009f, -0.01f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {0.0f, 0.0f, 1.006f, 0.004f, 0.0f, 0.0f, 0.0f, 6.0f, 0.8f, 0.0f},  // the kaleidoscope
    {0.0025f, 0.0f, 1.0f, 0.0f, 0.0f, 0.004f, 9.0f, 0.0f, 1.2f, 0.0f},
    {0.0f, 0.0f, 1.018f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.6f, 0.04f},
}};

struct AlchemyState {
    std::optional<float> blend;  // blend progress in [0, 1) while switching styles
    std::size_t from_style = 0;
    std::size_t to_style = 0;
    float phase = 0.0f;
    float switch_after = 12.0f;
    float hue = 0.0f;
    std::uint32_t rng = 0x9e3779b9u;
};

// One frame of the style choice, after `phase` has advanced by this frame: keeps the current
// style, starts a blend (on the timer, on a beat once the style has run 6 phase units, or at
// once when the kaleidoscope is current but no longer allowed) or continues the running one.
// Draws from `state.rng`. Returns the motion columns this frame uses.
AlchemyStyle alchemy_style_step(AlchemyState& state, float dt, bool beat, bool kaleido_allowed, float mode_time);

// One frame of the scene on its own clock `last_time` (scene time of its previous frame):
// resamples the bands into `bands` (missing ones read as 0), advances the style choice and the
// hue, writes the whole feedback block and appends rings, star and sparks.
void alchemy_scene(AlchemyState& state, double& last_time, std::vector<float>& bands, const FxInput& in,
                   std::vector<LineVertex>& vertices, FeedbackParams& feedback);

}  // namespace zintu::render
