// Final composite onto the window: the scene with its bloom, framing, mirror, mosaic rows,
// grading, background.
#define ZINTU_ONSCREEN
#include "fullscreen.glsl"

#ifdef ZINTU_FRAGMENT
#include "common.glsl"

// Stages the pipeline can leave out (gpu::PipelineConstant): a software rasteriser runs both
// sides of a branch on a uniform, so the renderer picks a variant from the same tests.
#ifndef WITH_GRID
#define WITH_GRID 1
#endif
#ifndef WITH_HUE
#define WITH_HUE 1
#endif
#ifndef WITH_VIGNETTE
#define WITH_VIGNETTE 1
#endif
// 1: the rows overlap by at most half a row (a finite grid_overlap of at most 0.5), so each
// pixel reads exactly two rows, in straight code.
#ifndef NARROW_OVERLAP
#define NARROW_OVERLAP 0
#endif
// 0: the bloom was added into the scene's texels already (the rows read the scene three times,
// and one pass adding it costs less).
#ifndef ADD_BLOOM
#define ADD_BLOOM 1
#endif
// 0: every read of the scene lands on a texel centre (no framing, rows shifted by whole
// pixels), where one read of the half-size bloom gives what interpolating it twice would.
#ifndef EXACT_BLOOM
#define EXACT_BLOOM 1
#endif
// 1: black_bg is above 0.5 (the pipeline then writes without blending).
#ifndef OPAQUE_OUTPUT
#define OPAQUE_OUTPUT 0
#endif

layout(binding = 0) uniform sampler2D scene_source;
// The weighted bloom levels at half size (the bloom composite), added wherever the scene is read.
layout(binding = 3) uniform sampler2D bloom_source;
layout(std140, binding = 2) uniform FinalParams {
    float exposure;
    float black_bg;
    float grid_enabled;
    float grid_rows;
    float grid_overlap;
    float grid_opacity;
    float hue_shift;
    float saturation;
    float contrast;
    float tint_amount;
    float vignette;
    float mirror;
    float scale;
    float _pad;
    vec2 offset;
    vec4 tint;
    vec4 background;
} params;

// The bloom as if it had been added into the scene's own texels: between texel centres it is
// interpolated from its values at the four surrounding centres (clamped to the edge), as the
// scene is.
vec3 bloom_at(vec2 uv) {
#if EXACT_BLOOM
    vec2 size = vec2(textureSize(scene_source, 0));
    vec2 p = uv * size - 0.5;
    vec2 i0 = floor(p);
    vec2 f = p - i0;
    vec2 c0 = (clamp(i0, vec2(0.0), size - 1.0) + 0.5) / size;
    vec2 c1 = (clamp(i0 + 1.0, vec2(0.0), size - 1.0) + 0.5) / size;
    vec3 top = mix(texture(bloom_source, c0).rgb, texture(bloom_source, vec2(c1.x, c0.y)).rgb, f.x);
    vec3 bottom = mix(texture(bloom_source, vec2(c0.x, c1.y)).rgb, texture(bloom_source, c1).rgb, f.x);
    return mix(top, bottom, f.y);
#else
    return texture(bloom_source, uv).rgb;
#endif
}

vec3 lit_scene(vec2 uv) {
#if ADD_BLOOM
    return texture(scene_source, uv).rgb + bloom_at(uv);
#else
    return texture(scene_source, uv).rgb;
#endif
}

// Row t's light at this pixel: the scene's middle band, faded across the overlap; nothing
// from a row outside the grid or out of reach.
vec3 row_light(float t, vec2 uv, float rows, float h, float overlap) {
    if (t < 0.0 || t > rows - 1.0) return vec3(0.0);
    float core0 = t * h;
    float core1 = core0 + h;
    float o = overlap * h;
    if (uv.y < core0 - o || uv.y > core1 + o) return vec3(0.0);
    float d = max(max(core0 - uv.y, uv.y - core1), 0.0) / max(o, 0.001);
    float fade = 1.0 - sstep(0.0, 1.0, d);
    vec2 suv = vec2(uv.x, clamp(uv.y + 0.5 - (t + 0.5) * h, 0.0, 1.0));
    return lit_scene(suv) * fade;
}

void fs_final() {
    vec2 uv0 = v_uv;
    vec2 uv = (uv0 - 0.5 - vec2(params.offset.x, -params.offset.y)) / max(params.scale, 0.05) + 0.5;
    bool outside = uv.x < 0.0 || uv.y < 0.0 || uv.x > 1.0 || uv.y > 1.0;

    uint m = uint(params.mirror + 0.5);
    if ((m & 1u) != 0u) uv.x = 0.5 - abs(uv.x - 0.5);
    if ((m & 2u) != 0u) uv.y = 0.5 - abs(uv.y - 0.5);

    vec3 plain = outside ? vec3(0.0) : lit_scene(uv);
    vec3 colour = plain;

#if WITH_GRID
    if (params.grid_enabled > 0.5) {
        float rows = max(1.0, params.grid_rows);
        float h = 1.0 / rows;
        float overlap = clamp(params.grid_overlap, 0.0, 1.0);
        float home = floor(uv.y / h);
        vec3 acc = vec3(0.0);
        // With an overlap of at most half a row only the neighbour on the pixel's side of its
        // row can reach it; the other one would be skipped anyway. Rows are summed upwards.
#if NARROW_OVERLAP
        float side = uv.y - home * h < 0.5 * h ? -1.0 : 1.0;
        acc += row_light(home + min(side, 0.0), uv, rows, h, overlap);
        acc += row_light(home + max(side, 0.0), uv, rows, h, overlap);
#else
        int k0 = -1;
        int k1 = 1;
        if (overlap <= 0.5) {
            if (uv.y - home * h < 0.5 * h) k1 = 0;
            else k0 = 0;
        }
        for (int k = k0; k <= k1; k++) acc += row_light(home + float(k), uv, rows, h, overlap);
#endif
        colour = mix(plain, clamp(acc, 0.0, 1.0), params.grid_opacity);
    }
#endif

    colour *= params.exposure;

#if WITH_HUE
    if (abs(params.hue_shift) > 0.0001) {
        float Y = 0.299 * colour.r + 0.587 * colour.g + 0.114 * colour.b;
        float I = 0.596 * colour.r - 0.274 * colour.g - 0.322 * colour.b;
        float Q = 0.211 * colour.r - 0.523 * colour.g + 0.312 * colour.b;
        float a = params.hue_shift * 6.2831853;
        float ca = cos(a);
        float sa = sin(a);
        float I2 = I * ca - Q * sa;
        float Q2 = I * sa + Q * ca;
        colour = max(vec3(Y + 0.956 * I2 + 0.621 * Q2,
                          Y - 0.272 * I2 - 0.647 * Q2,
                          Y - 1.106 * I2 + 1.703 * Q2), 0.0);
    }
#endif
    float luma = luminance(colour);
    colour = luma + (colour - luma) * params.saturation;
    colour = mix(colour, luma * params.tint.rgb * 1.5, params.tint_amount);
    colour = max((colour - 0.5) * params.contrast + 0.5, 0.0);
#if WITH_VIGNETTE
    if (params.vignette > 0.0001) {
        float d = length(uv0 - 0.5) * 1.41421356;
        colour *= 1.0 - params.vignette * sstep(0.35, 1.0, d);
    }
#endif

    float light = clamp(max(colour.r, max(colour.g, colour.b)), 0.0, 1.0);
    colour += params.background.rgb * (1.0 - light);
    vec3 rgb = clamp(colour, 0.0, 1.0);

#if OPAQUE_OUTPUT
    out_color = vec4(rgb, 1.0);
#else
    if (params.black_bg > 0.5) {
        out_color = vec4(rgb, 1.0);
    } else {
        float alpha = clamp(max(rgb.r, max(rgb.g, rgb.b)) * 1.25, 0.0, 1.0);
        out_color = vec4(rgb * alpha, alpha);
    }
#endif
}
#endif
