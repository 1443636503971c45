// Resolves the multisampled line pass into the scene: the mean of each pixel's four samples,
// over the rectangles the lines can reach (whole pixels, y down, one per instance); the pass
// clears the rest.
#ifdef ZINTU_VERTEX
layout(std140, binding = 1) uniform ResolveParams {
    vec2 resolution;  // the surface in pixels
    vec2 _pad;
} params;

layout(location = 0) in vec4 rect;  // x0, y0, x1, y1 in pixels

void vs_resolve() {
    // Two triangles over the rectangle; textures are top-row-first, so clip y is flipped.
    const int corner[6] = int[6](0, 1, 2, 2, 1, 3);
    int c = corner[gl_VertexID];
    vec2 p = vec2((c & 1) != 0 ? rect.z : rect.x, (c & 2) != 0 ? rect.w : rect.y);
    gl_Position = vec4(p.x / params.resolution.x * 2.0 - 1.0, p.y / params.resolution.y * 2.0 - 1.0, 0.0, 1.0);
}
#endif

#ifdef ZINTU_FRAGMENT
layout(binding = 0) uniform sampler2DMS source;
layout(location = 0) out vec4 out_color;

void fs_resolve() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 sum = texelFetch(source, p, 0) + texelFetch(source, p, 1) + texelFetch(source, p, 2) + texelFetch(source, p, 3);
    out_color = sum * 0.25;
}
#endif
