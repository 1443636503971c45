#pragma once
// Two trail scenes in the feedback pass's palette mode: their lines are grey intensities and the
// trail takes the three scene colours as it decays. Niagara emits stepped wave lines that the
// feedback squeezes towards the centre; Windmill turns an eraser band lined with wave lines.
#include <array>
#include <vector>

#include "render/fx_state.hpp"
#include "render/scene_math.hpp"
#include "render/uniforms.hpp"

namespace zintu::render {

// Base, mid and high colours of the palette trail: the custom colours when set, else the
// palette of the scenes' hue.
std::array<Rgbf, 3> fx_scene_colors(const FxState& fx, const VisualCfg& cfg, bool soft);

void niagara_scene(FxState& fx, const FxInput& in, std::vector<LineVertex>& vertices, FeedbackParams& feedback);
void windmill_scene(FxState& fx, const FxInput& in, std::vector<LineVertex>& vertices, FeedbackParams& feedback);

}  // namespace zintu::render
