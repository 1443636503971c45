// Bright pass: keeps the parts of the scene above the luminance threshold.
#include "fullscreen.glsl"

#ifdef ZINTU_FRAGMENT
layout(binding = 0) uniform sampler2D source;
layout(std140, binding = 2) uniform HighPassParams {
    float threshold;
    float smooth_width;
    vec2 _pad;
} params;

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;

float sstep(float a, float b, float x) {
    float t = clamp((x - a) / (b - a), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

void fs_highpass() {
    vec4 c = texture(source, v_uv);
    float lum = dot(c.rgb, vec3(0.2126, 0.7152, 0.0722));
    float a = sstep(params.threshold, params.threshold + params.smooth_width, lum);
    out_color = vec4(c.rgb * a, 1.0);
}
#endif
