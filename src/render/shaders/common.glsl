// Helpers shared by the scene's modules; a module takes them with #include "common.glsl".

// smoothstep, also for a > b (where GLSL leaves smoothstep undefined).
float sstep(float a, float b, float x) {
    float t = clamp((x - a) / (b - a), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// Rec. 709 luma of a linear colour.
float luminance(vec3 c) {
    return dot(c, vec3(0.2126, 0.7152, 0.0722));
}

// Integer hashing keeps noise free of blocky artefacts at large coordinates.
float hash(vec2 cell) {
    uvec2 v = uvec2(ivec2(cell));
    v = v * 1664525u + 1013904223u;
    v.x += v.y * 1664525u;
    v.y += v.x * 1664525u;
    v = v ^ (v >> 16u);
    v.x += v.y * 1664525u;
    v.y += v.x * 1664525u;
    v = v ^ (v >> 16u);
    return float(v.x) * 2.3283064365386963e-10;
}
