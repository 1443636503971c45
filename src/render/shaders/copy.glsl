// Copies a texture's colour with alpha 1 (drawn additively to add the bloom).
#ifdef ZINTU_VERTEX
layout(location = 0) out vec2 v_uv;

void vs_fullscreen() {
    vec2 p;
    if (gl_VertexID == 0) p = vec2(-1.0, -1.0);
    else if (gl_VertexID == 1) p = vec2(3.0, -1.0);
    else p = vec2(-1.0, 3.0);
    v_uv = vec2((p.x + 1.0) * 0.5, 1.0 - (p.y + 1.0) * 0.5);
    // Offscreen target: textures are top-row-first.
    gl_Position = vec4(p.x, -p.y, 0.0, 1.0);
}
#endif

#ifdef ZINTU_FRAGMENT
layout(binding = 0) uniform sampler2D source;

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;

void fs_copy() {
    out_color = vec4(texture(source, v_uv).rgb, 1.0);
}
#endif
