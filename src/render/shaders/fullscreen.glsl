// Full-screen triangle shared by the post-processing modules, with the fragment stage's
// texture coordinate and colour output. Offscreen targets are top-row-first, so their
// clip-space y is flipped; ZINTU_ONSCREEN (the final composite onto the window's
// framebuffer) keeps it.
#ifdef ZINTU_VERTEX
layout(location = 0) out vec2 v_uv;

void vs_fullscreen() {
    vec2 p;
    if (gl_VertexID == 0) p = vec2(-1.0, -1.0);
    else if (gl_VertexID == 1) p = vec2(3.0, -1.0);
    else p = vec2(-1.0, 3.0);
    v_uv = vec2((p.x + 1.0) * 0.5, 1.0 - (p.y + 1.0) * 0.5);
#ifdef ZINTU_ONSCREEN
    gl_Position = vec4(p, 0.0, 1.0);
#else
    gl_Position = vec4(p.x, -p.y, 0.0, 1.0);
#endif
}
#endif

#ifdef ZINTU_FRAGMENT
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;
#endif
