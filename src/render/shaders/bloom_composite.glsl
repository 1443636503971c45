// Weighted sum of the five blurred bloom levels.
#include "fullscreen.glsl"

#ifdef ZINTU_FRAGMENT
layout(binding = 0) uniform sampler2D blur1;
layout(binding = 1) uniform sampler2D blur2;
layout(binding = 2) uniform sampler2D blur3;
layout(binding = 3) uniform sampler2D blur4;
layout(binding = 4) uniform sampler2D blur5;
layout(std140, binding = 6) uniform BloomParams {
    float strength;
    float radius;
    vec2 _pad;
} params;

float level_weight(float f) {
    return mix(f, 1.2 - f, params.radius);
}

void fs_bloom_composite() {
    vec4 sum = level_weight(1.0) * texture(blur1, v_uv)
             + level_weight(0.8) * texture(blur2, v_uv)
             + level_weight(0.6) * texture(blur3, v_uv)
             + level_weight(0.4) * texture(blur4, v_uv)
             + level_weight(0.2) * texture(blur5, v_uv);
    out_color = params.strength * sum;
}
#endif
