#pragma once
// The CPU half of the scene renderer: every frame it rebuilds the line geometry of the
// current visual mode, advances the scene state and stores the values the GPU passes read.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "audio/audio_features.hpp"
#include "preset/visual_cfg.hpp"
#include "render/fx_state.hpp"
#include "render/scene_alchemy.hpp"
#include "render/scene_hurricane.hpp"
#include "render/scene_math.hpp"
#include "render/uniforms.hpp"

namespace zintu::render {

inline constexpr std::uint32_t kMaxVertices = 120000;

// Which cloud pass runs this frame.
enum class AmbienceMode : std::uint8_t {
    Off = 0,      // no cloud pass
    Replace = 1,  // the clouds replace the scene (Ambience)
    Add = 2,      // the clouds are added after the feedback step (Hurricane)
};

struct AmbienceState {
    float bass = 0.0f;
    float mid = 0.0f;
    float treble = 0.0f;
    float level = 0.0f;
    double cloud_time = 0.0;
    float hue = 0.0f;
    float flash = 0.0f;
    double last_time = 0.0;
};

// The final composite's values as they start before the first frame.
FinalParams initial_final_values();

class SceneFrame {
public:
    SceneFrame();

    // One frame: width and height are the surface size in physical pixels, time the scene
    // time in seconds, fade the random mode's scene alpha (1 while no fade runs).
    void build(const AudioFeatures& features, const VisualCfg& cfg, float width, float height,
               double time, float pixels_per_point, float fade);

    // Smooths the audio values of the clouds and fills `ambience_params`. mode 0 is the
    // Ambience scene, 1 the hurricane's storm (eye_scale read only then).
    void update_ambience(const AudioFeatures& features, const VisualCfg& cfg, double time, float mode,
                         float eye_scale);

    std::vector<LineVertex> vertices;
    std::vector<float> scratch;
    FxState fx;
    AlchemyState alchemy;
    double alchemy_last_time = 0.0;
    AmbienceState ambience;
    AmbienceParams ambience_params{};
    FeedbackParams feedback_params{};  // values of the feedback pass
    std::uint32_t vertex_count = 0;
    float bloom_strength = 2.0f;
    FinalParams final_values = initial_final_values();
    float bloom_threshold = 0.2f;
    float bloom_radius = 0.3f;
    // Run the feedback pass this frame. The pass leaves the trails of six modes; its objects
    // keep the name of the Alchemy scene that first used it (alchemy_on, the renderer's
    // alchemy_pipeline_ and alchemy_buffer_, the "zintu alchemy …" labels).
    bool alchemy_on = false;
    bool needs_clear = true;  // clear both feedback textures before the next feedback pass
    bool vertices_dirty = false;
    AmbienceMode ambience_mode = AmbienceMode::Off;
    std::optional<VisualMode> last_mode;  // none before the first frame

private:
    // Per-point values of the wave scene that every line shares, kept between frames.
    std::vector<float> point_y_;
    std::vector<Rgba> point_colour_;

    void fx_prelude(const AudioFeatures& features, const VisualCfg& cfg, double time);
    void wavy_form3(const AudioFeatures& features, const VisualCfg& cfg, float w, float h, double time,
                    float ppp);
    // The common end of every frame: which passes run, the bloom strength and the final
    // composite's values.
    void tail(const VisualCfg& cfg, VisualMode mode, AmbienceMode ambience_mode, bool feedback,
              float bloom_key, float height, float ppp, float fade);
};

}  // namespace zintu::render
