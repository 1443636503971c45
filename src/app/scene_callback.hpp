#pragma once
// The scene renderer as the runner sees it: the paint callback registered over the whole
// window every frame, and the installation of the WaveRenderer into the runner's resource
// map. It lives with the application because it joins the renderer to the runner, which
// sits above it.
#include <memory>

#include "render/wave_renderer.hpp"
#include "runner/paint_callback.hpp"
#include "runner/render_state.hpp"
#include "util/log.hpp"

namespace zintu::app {

using render::WaveRenderer;

// Stateless: finds the WaveRenderer by its type in the map the runner hands over.
class SceneCallback final : public runner::PaintCallback {
public:
    void prepare(gpu::Device& device, gpu::Queue& queue, const runner::ScreenDescriptor& screen,
                 gpu::CommandEncoder& encoder, runner::ResourceMap& resources) override {
        if (WaveRenderer* renderer = resources.get<WaveRenderer>()) {
            renderer->prepare(device, queue, screen.size_in_pixels[0], screen.size_in_pixels[1], encoder);
        }
    }

    void paint(const runner::PaintInfo&, gpu::RenderPass& pass, const runner::ResourceMap& resources) override {
        if (const WaveRenderer* renderer = resources.get<WaveRenderer>()) renderer->paint(pass);
    }

    bool paints_opaque(const runner::ResourceMap& resources) const override {
        const WaveRenderer* renderer = resources.get<WaveRenderer>();
        return renderer && renderer->paints_opaque();
    }
};

// Creates the WaveRenderer and stores it in the render state's resource map (replacing an
// older one). Without a render state nothing is created and one error line is logged.
// The composite targets the state's target format (an sRGB one encodes it on write).
inline void install_wave_renderer(runner::RenderState* state) {
    if (state == nullptr) {
        log::get("zintu::app")->error("El renderizador de la GPU no está disponible: se dibuja sin escena");
        return;
    }
    auto renderer = std::make_unique<WaveRenderer>(state->device(), state->adapter(), state->target_format());
    state->write_resources()->insert(std::move(renderer));
}

}  // namespace zintu::app
