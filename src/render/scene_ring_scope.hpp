#pragma once
// Two trail scenes that draw the waveform as lines: WaveRing (one wobbling ring per band) and
// Scope (an oscilloscope trace). Each appends its geometry and writes the whole feedback block.
#include <vector>

#include "render/fx_state.hpp"
#include "render/uniforms.hpp"

namespace zintu::render {

// Feedback values of WaveRing or Scope when there is nothing to draw: the trail only fades,
// `trail` raised to the frame factor f.
FeedbackParams idle_trail_feedback(float trail, float f);

void wave_ring_scene(FxState& fx, const FxInput& in, std::vector<LineVertex>& vertices, FeedbackParams& feedback);
void scope_scene(FxState& fx, const FxInput& in, std::vector<LineVertex>& vertices, FeedbackParams& feedback);

}  // namespace zintu::render
