// Procedural clouds: flowing domain-warped clouds, or the hurricane's spiral storm.
#include "fullscreen.glsl"

#ifdef ZINTU_FRAGMENT
#include "common.glsl"

// Branches the pipeline decides (gpu::PipelineConstant), from the same tests on the block:
// 0 or 1 for mode (storm) or custom (own colours) <= 0.5 or above, 2 to test per pixel.
#ifndef STORM_MODE
#define STORM_MODE 2
#endif
#ifndef CUSTOM_COLOURS
#define CUSTOM_COLOURS 2
#endif

layout(std140, binding = 0) uniform AmbienceParams {
    vec2 resolution;
    float time;
    float scale;
    float bass;
    float mid;
    float treble;
    float level;
    float beat;
    float hue;
    float mode;
    float custom;
    float brightness;
    float _p0;
    float _p1;
    float _p2;
    vec4 color_a;
    vec4 color_b;
    vec4 color_c;
} params;

bool storm() {
#if STORM_MODE == 2
    return params.mode > 0.5;
#else
    return STORM_MODE == 1;
#endif
}

bool custom_colours() {
#if CUSTOM_COLOURS == 2
    return params.custom > 0.5;
#else
    return CUSTOM_COLOURS == 1;
#endif
}

float noise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    float a = hash(i);
    float b = hash(i + vec2(1.0, 0.0));
    float c = hash(i + vec2(0.0, 1.0));
    float d = hash(i + vec2(1.0, 1.0));
    return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}

float fbm(vec2 p) {
    float v = 0.0;
    float amp = 0.5;
    vec2 q = p;
    for (int i = 0; i < 4; i++) {
        v += amp * noise(q);
        q = vec2(0.8 * q.x - 0.6 * q.y, 0.6 * q.x + 0.8 * q.y) * 2.02 + vec2(1.7, 9.2);
        amp *= 0.5;
    }
    return v;
}

vec3 palette(float t) {
    if (custom_colours()) {
        float x = fract(t) * 3.0;
        if (x < 1.0) return mix(params.color_a.rgb, params.color_b.rgb, x);
        if (x < 2.0) return mix(params.color_b.rgb, params.color_c.rgb, x - 1.0);
        return mix(params.color_c.rgb, params.color_a.rgb, x - 2.0);
    }
    return 0.55 + 0.45 * cos(6.2831853 * (t + vec3(0.0, 0.33, 0.67)));
}

vec3 hurricane(vec2 uv, float aspect) {
    vec2 p = (uv - 0.5) * vec2(aspect, 1.0);
    float r = max(length(p), 0.001);
    float T = params.time;
    float eye = max(params.scale, 0.02);
    float lr = log(r / eye);
    float a = atan(p.y, p.x) + 1.9 * lr - 0.35 * T;
    vec2 dir = vec2(cos(a), sin(a));
    float radial = 2.2 * lr - 1.4 * T;
    float f = fbm(1.6 * dir + vec2(radial, 0.0) + 0.4 * params.bass * dir);
    float g = fbm(3.1 * dir + vec2(1.7 * radial, 4.3));
    float clouds = sstep(0.3, 0.85, 0.75 * f + 0.45 * g);
    float inside = sstep(0.9 * eye, 1.7 * eye, r);
    float z = (r - 1.25 * eye) / (0.35 * eye);
    float wall = exp(-(z * z));
    float outer = 1.0 - sstep(0.45, 1.0, r);
    float density = clouds * inside * outer + wall * (0.4 + 0.6 * f);
    vec3 low = vec3(0.30, 0.38, 0.62);
    vec3 high = vec3(0.85, 0.90, 1.0);
    vec3 tint = vec3(0.6, 0.45, 1.0);
    if (custom_colours()) {
        low = params.color_a.rgb;
        high = params.color_b.rgb;
        tint = params.color_c.rgb;
    }
    vec3 base = mix(low, high, f);
    vec3 flash = tint * params.beat * 0.35 * g;
    float light = 0.14 + 0.24 * params.level + 0.2 * params.mid;
    return base * base * density * light + flash * density;
}

void fs_ambience() {
    vec2 uv = v_uv;
    float aspect = params.resolution.x / max(params.resolution.y, 1.0);
    if (storm()) {
        out_color = vec4(hurricane(uv, aspect), 1.0);
        return;
    }
    float zoom = 1.0 - 0.12 * params.beat;
    vec2 p = (uv - 0.5) * vec2(aspect, 1.0) * params.scale * 2.0 * zoom;
    float T = params.time;
    vec2 q = vec2(fbm(p + vec2(0.0, 0.12 * T)), fbm(p + vec2(5.2, 1.3) - vec2(0.10 * T, 0.0)));
    float warp = 1.6 + 1.8 * params.bass + 0.8 * params.beat;
    vec2 r = vec2(fbm(p + warp * q + vec2(1.7, 9.2) + vec2(0.15 * T, 0.0)),
                  fbm(p + warp * q + vec2(8.3, 2.8) - vec2(0.0, 0.126 * T)));
    vec2 sparkle = 0.6 * params.treble * vec2(sin(1.3 * T), cos(1.1 * T));
    float f = fbm(p + warp * r + sparkle);
    vec3 col = palette(params.hue + 0.55 * f + 0.35 * length(q));
    float density = sstep(0.15, 0.9, 1.6 * f * f + 0.3 * length(r));
    float light = density * (0.3 + 0.55 * params.level + 0.5 * params.beat) * params.brightness;
    vec2 c = uv - 0.5;
    float vignette = clamp(1.0 - 1.6 * dot(c, c), 0.0, 1.0);
    out_color = vec4(col * col * light * vignette, 1.0);
}
#endif
