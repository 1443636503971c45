#pragma once
// The OpenGL 4.3 core back end. Every call must be made on the thread whose GL context was
// current at creation, with that context current; release every object (and the context's
// Device/Queue) before the context is destroyed.
//
// Mapping: binding N = uniform/storage buffer point N or texture unit N (the group's sampler
// on each texture unit of the group), Rgba16Float = GL_RGBA16F, multisample resolve with
// glBlitFramebuffer at the end of the pass, texture copies with glCopyImageSubData, blend
// with glBlendFuncSeparate/glBlendEquationSeparate, labels with glObjectLabel, GL errors
// reported through glDebugMessageCallback to the device's error handler.
//
// A submit changes GL state (program, VAO, textures and samplers of the units it uses, blend,
// ...). It restores the draw/read framebuffer bindings, viewport, scissor box and enable,
// the active texture unit (GL_TEXTURE0), sampler bindings and GL_FRAMEBUFFER_SRGB; callers
// drawing afterwards (ImGui) re-set the rest themselves.
#include <vector>

#include "gpu/gpu.hpp"
#include "util/error.hpp"

namespace zintu::gpu::gl {

struct Options {
    // Route GL debug output (errors to the error handler, the rest to the debug log).
    bool debug_output = true;
};

// Device and queue over the GL context current on this thread. Fails when none is current or
// it is older than 4.3 core.
Result<GpuContext> create_from_current_context(const Options& options = {});

// Reads mip 0 of a single-sampled texture as RGBA floats, top row first (4 x w x h values).
Result<std::vector<float>> read_texture_rgba(const Texture& texture);

// Reads a rectangle of the currently bound draw framebuffer (x, y from its top-left corner,
// in pixels) as RGBA floats, top row first. `framebuffer_height` is that framebuffer's height.
Result<std::vector<float>> read_framebuffer_rgba(int x, int y, int width, int height, int framebuffer_height);

}  // namespace zintu::gpu::gl
