#pragma once
// The Hurricane scene: two spheres orbit the eye of a storm with fading tails, and lightning
// jumps between them and out into the clouds.
#include <cstddef>
#include <vector>

#include "render/fx_state.hpp"
#include "render/uniforms.hpp"

namespace zintu::render {

inline constexpr unsigned kBoltDepth = 5;
inline constexpr float kBoltLife = 0.22f;

struct SpherePlace {
    float x = 0.0f;
    float y = 0.0f;
    float size = 0.0f;
};

// Where a sphere stands at orbit phase `phase` around the centre (cx, cy) of an eye of radius
// `eye` pixels; sphere B (`second`) runs half a turn and other wobbles apart from sphere A.
// The phase grows for ever: every angle is reduced in double before the trigonometry.
SpherePlace hurricane_sphere(double phase, bool second, float eye, float cx, float cy);

// One frame of the scene, after the shared prelude has advanced `fx`'s clock, hue and flash:
// moves the spheres, ages and spawns bolts, appends the geometry and writes the whole
// feedback block. Reads bands 0 to 2 (missing ones as 0), energy and the beat flag.
void hurricane_scene(FxState& fx, const FxInput& in, std::vector<LineVertex>& vertices, FeedbackParams& feedback);

}  // namespace zintu::render
