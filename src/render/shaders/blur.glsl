// Separable gaussian blur of one bloom level; weights from the shared table.
#include "fullscreen.glsl"

#ifdef ZINTU_FRAGMENT
// The level's kernel_radius as a pipeline constant (gpu::PipelineConstant), so the taps unroll;
// 0 reads it from the block.
#ifndef BLUR_RADIUS
#define BLUR_RADIUS 0
#endif

layout(binding = 0) uniform sampler2D source;
layout(std140, binding = 2) uniform BlurParams {
    vec2 inv_size;
    vec2 direction;
    uint kernel_radius;
    uint mip;
    vec2 _pad;
} params;
layout(std430, binding = 3) readonly buffer Coefficients {
    float coefficients[];
};

void fs_blur() {
#if BLUR_RADIUS == 0
    uint r = params.kernel_radius;
#else
    const uint r = uint(BLUR_RADIUS);
#endif
    uint base = params.mip * 11u;
    float weight_sum = coefficients[base];
    vec3 sum = texture(source, v_uv).rgb * coefficients[base];
    for (uint i = 1u; i < r; i++) {
        float w = coefficients[base + i];
        vec2 offset = params.direction * params.inv_size * float(i);
        sum += (texture(source, v_uv + offset).rgb + texture(source, v_uv - offset).rgb) * w;
        weight_sum += 2.0 * w;
    }
    out_color = vec4(sum / weight_sum, 1.0);
}
#endif
