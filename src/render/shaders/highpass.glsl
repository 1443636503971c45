// Bright pass: keeps the parts of the scene above the luminance threshold.
#include "fullscreen.glsl"

#ifdef ZINTU_FRAGMENT
#include "common.glsl"

layout(binding = 0) uniform sampler2D source;
layout(std140, binding = 2) uniform HighPassParams {
    float threshold;
    float smooth_width;
    vec2 _pad;
} params;

void fs_highpass() {
    vec4 c = texture(source, v_uv);
    float lum = luminance(c.rgb);
    float a = sstep(params.threshold, params.threshold + params.smooth_width, lum);
    out_color = vec4(c.rgb * a, 1.0);
}
#endif
