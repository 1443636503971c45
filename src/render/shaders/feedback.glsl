// Feedback trail: warps the previous frame, fades it and mixes in the fresh scene.
#include "fullscreen.glsl"

#ifdef ZINTU_FRAGMENT
// Branches the pipeline decides (gpu::PipelineConstant), from the same tests on the block:
// WITH_KALEIDO 0 when kaleido <= 0.5; WITH_RADIAL_BLUR 0 when radial_blur is 0; PALETTE_MODE
// 0 or 1 for palette <= 0.5 or above, 2 to test per pixel.
#ifndef WITH_RADIAL_BLUR
#define WITH_RADIAL_BLUR 1
#endif
#ifndef WITH_KALEIDO
#define WITH_KALEIDO 1
#endif
#ifndef PALETTE_MODE
#define PALETTE_MODE 2
#endif

layout(binding = 0) uniform sampler2D prev_tex;
layout(binding = 1) uniform sampler2D scene_tex;
layout(std140, binding = 3) uniform FeedbackParams {
    vec2 resolution;
    float time;
    float zoom;
    float rotation;
    float swirl;
    float warp_amp;
    float warp_freq;
    float kaleido;
    float blur;
    float fade;
    float hue_shift;
    float inject;
    float radial_blur;
    vec2 smear;
    vec3 base;
    float erase;
    vec2 stretch;
    float palette;
    float _pad0;
    vec3 mid;
    float _pad1;
    vec3 high;
    float _pad2;
} params;

vec3 hue_rotate(vec3 c, float a) {
    const vec3 k = vec3(0.57735027);
    float ca = cos(a);
    return c * ca + cross(k, c) * sin(a) + k * dot(k, c) * (1.0 - ca);
}

// Palette modes keep the trail's intensity in alpha and colour it from three stops.
vec4 palette_trail(vec4 acc, vec4 scene) {
    float eraser = params.erase * clamp(-min(scene.r, 0.0), 0.0, 1.0);
    float level = acc.a * params.fade * (1.0 - eraser);
    level = clamp(level + max(scene.r, 0.0) * params.inject, 0.0, 1.0);
    vec3 low = mix(params.base, params.mid, clamp(2.0 * level, 0.0, 1.0));
    vec3 colour = mix(low, params.high, clamp(2.0 * level - 1.0, 0.0, 1.0));
    return vec4(colour, level);
}

vec4 colour_trail(vec4 acc, vec4 scene, vec2 uvw) {
    float inside = (uvw.x >= 0.0 && uvw.x <= 1.0 && uvw.y >= 0.0 && uvw.y <= 1.0) ? 1.0 : 0.0;
    vec3 col = max(hue_rotate(acc.rgb, params.hue_shift), 0.0) * params.fade * inside
             + params.base * (1.0 - params.fade);
    col = mix(col, params.base, params.erase * clamp(-min(scene.r, 0.0), 0.0, 1.0));
    col = min(col + max(scene.rgb, 0.0) * params.inject, vec3(1.5));
    return vec4(col, 1.0);
}

void fs_feedback() {
    vec2 uv = v_uv;
    float aspect = params.resolution.x / max(params.resolution.y, 1.0);
    vec2 p = (uv - 0.5) * vec2(aspect, 1.0);

#if WITH_KALEIDO
    if (params.kaleido > 0.5) {
        float seg = 6.2831853 / params.kaleido;
        float r = length(p);
        float a = abs(fract(atan(p.y, p.x) / seg + 0.5) - 0.5) * seg;
        p = vec2(cos(a), sin(a)) * r;
    }
#endif

    float ang = params.rotation + params.swirl * length(p);
    float c = cos(ang);
    float s = sin(ang);
    p = vec2(c * p.x - s * p.y, s * p.x + c * p.y);
    p = p / max(params.zoom, 0.01);
    p.x /= params.stretch.x > 0.0 ? params.stretch.x : 1.0;
    p.y /= params.stretch.y > 0.0 ? params.stretch.y : 1.0;
    p += params.warp_amp * sin(p.yx * params.warp_freq + vec2(params.time, params.time * 1.3));
    p += params.smear;

    vec2 uvw = p / vec2(aspect, 1.0) + 0.5;
    vec2 px = params.blur / params.resolution;
    vec4 acc = 0.4 * texture(prev_tex, uvw)
             + 0.15 * texture(prev_tex, uvw + vec2(px.x, 0.0))
             + 0.15 * texture(prev_tex, uvw - vec2(px.x, 0.0))
             + 0.15 * texture(prev_tex, uvw + vec2(0.0, px.y))
             + 0.15 * texture(prev_tex, uvw - vec2(0.0, px.y));
#if WITH_RADIAL_BLUR
    // With no radial blur this mixes in nothing.
    vec4 toward = texture(prev_tex, mix(uvw, vec2(0.5), params.radial_blur));
    acc = mix(acc, toward, min(params.radial_blur * 8.0, 0.5));
#endif

    vec4 scene = texture(scene_tex, uv);

#if PALETTE_MODE == 2
    out_color = params.palette > 0.5 ? palette_trail(acc, scene) : colour_trail(acc, scene, uvw);
#elif PALETTE_MODE == 1
    out_color = palette_trail(acc, scene);
#else
    out_color = colour_trail(acc, scene, uvw);
#endif
}
#endif
