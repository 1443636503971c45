// Scene geometry: LineVertex in physical pixels, y down; colour passed through unclamped.
#ifdef ZINTU_VERTEX
layout(std140, binding = 0) uniform Globals {
    vec2 resolution;
    vec2 _pad;
} globals;

layout(location = 0) in vec2 position;
layout(location = 1) in vec4 color;
layout(location = 0) out vec4 v_color;

void vs_line() {
    float x = position.x / globals.resolution.x * 2.0 - 1.0;
    float y = 1.0 - position.y / globals.resolution.y * 2.0;
    // Offscreen target: textures are top-row-first.
    gl_Position = vec4(x, -y, 0.0, 1.0);
    v_color = color;
}
#endif

#ifdef ZINTU_FRAGMENT
layout(location = 0) in vec4 v_color;
layout(location = 0) out vec4 out_color;

void fs_line() {
    out_color = v_color;
}
#endif
