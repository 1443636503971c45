// Copies a texture's colour with alpha 1 (drawn additively to add the bloom).
#include "fullscreen.glsl"

#ifdef ZINTU_FRAGMENT
layout(binding = 0) uniform sampler2D source;

void fs_copy() {
    out_color = vec4(texture(source, v_uv).rgb, 1.0);
}
#endif
