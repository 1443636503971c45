/*
 * Defines the key lists declared in the header and two functions that use them. MODE_KEYS wraps
 * the mode arrays below as spans. mode_keys indexes it directly, so entry i must be the list of
 * the mode whose visual_mode_index is i. engine_reset_keys filters one mode's list against
 * LIGHT_KEYS. VisualCfg::reset_keys takes any list and copies those keys from the defaults of the
 * config's own mode. It round-trips through TOML tables so that each key is matched by name rather
 * than by struct field.
 */
#include "preset/key_groups.hpp"

#include <algorithm>

#include "preset/visual_toml.hpp"

namespace zintu {
namespace {

// Several keys, such as sensitivity and line_width, appear in more than one mode list. Each array
// size must equal its initialiser count, because missing slots become empty string_views.
constexpr std::array<std::string_view, 9> kWavyKeys = {
    "sensitivity", "glow", "line_width", "line_count", "line_spacing",
    "line_variation", "variation_speed", "camera_z", "wave_width",
};
constexpr std::array<std::string_view, 11> kRingKeys = {
    "sensitivity", "fx_glow", "line_width", "ring_radius", "ring_rotation", "ring_bands",
    "ring_trail", "ring_inner", "ring_amplitude", "ring_flow", "ring_steps",
};
constexpr std::array<std::string_view, 10> kAlchemyKeys = {
    "alchemy_trail", "alchemy_speed", "alchemy_complexity", "alchemy_kaleido", "alchemy_glow",
    "alchemy_size", "alchemy_particles", "alchemy_star", "alchemy_mode_time", "alchemy_motion",
};
constexpr std::array<std::string_view, 4> kAmbienceKeys = {
    "ambience_speed", "ambience_scale", "ambience_glow", "ambience_brightness",
};
constexpr std::array<std::string_view, 7> kScopeKeys = {
    "sensitivity", "fx_glow", "fx_trail", "line_width", "scope_height", "scope_expand", "scope_blur",
};
constexpr std::array<std::string_view, 7> kHurricaneKeys = {
    "fx_glow", "fx_trail", "hurricane_eye", "hurricane_sphere_size",
    "hurricane_sphere_speed", "hurricane_bolts", "hurricane_swirl",
};
constexpr std::array<std::string_view, 9> kNiagaraKeys = {
    "sensitivity", "fx_glow", "fx_trail", "niagara_speed", "niagara_emit",
    "niagara_squeeze", "niagara_steps", "niagara_line", "niagara_continuous",
};
constexpr std::array<std::string_view, 9> kWindmillKeys = {
    "sensitivity", "fx_glow", "fx_trail", "windmill_speed", "windmill_width",
    "windmill_edge_gap", "windmill_edge_lines", "windmill_blur", "windmill_amplitude",
};

}  // namespace

// preset_file's kept_keys starts every saved [params] from this list. Since "preset" is in it, a
// saved file always records its mode, which the reader uses to choose defaults.
const std::array<std::string_view, 31> COMMON_KEYS = {
    "preset", "exposure", "smoothing", "freq_influence", "gain", "spectrum_smoothing",
    "beat_sensitivity", "time_scale", "bloom_threshold", "bloom_radius", "color_mode",
    "color_a", "color_b", "color_c", "color_cycle", "scene_scale", "offset_x", "offset_y",
    "hue_shift", "saturation", "contrast", "tint", "tint_amount", "background", "vignette",
    "mirror_x", "mirror_y", "grid_tile", "grid_tile_rows", "grid_tile_overlap", "grid_tile_opacity",
};

// Each span points into a static array above, so it stays valid for the program's whole run.
const std::array<KeyList, kVisualModeCount> MODE_KEYS = {
    KeyList(kWavyKeys),  KeyList(kRingKeys),      KeyList(kAlchemyKeys), KeyList(kAmbienceKeys),
    KeyList(kScopeKeys), KeyList(kHurricaneKeys), KeyList(kNiagaraKeys), KeyList(kWindmillKeys),
};

// The list holds every mode's glow key so that engine_reset_keys can leave them out of the engine
// group.
const std::array<std::string_view, 9> LIGHT_KEYS = {
    "exposure", "glow", "alchemy_glow", "ambience_glow", "fx_glow",
    "bloom_threshold", "bloom_radius", "contrast", "vignette",
};

const std::array<std::string_view, 16> COLOR_KEYS = {
    "color_mode", "color_a", "color_b", "color_c", "color_cycle", "scene_scale",
    "offset_x", "offset_y", "hue_shift", "saturation", "tint", "tint_amount",
    "background", "mirror_x", "mirror_y", "time_scale",
};

const std::array<std::string_view, 4> GRID_KEYS = {
    "grid_tile", "grid_tile_rows", "grid_tile_overlap", "grid_tile_opacity",
};

const std::array<std::string_view, 4> AUDIO_KEYS = {
    "gain", "spectrum_smoothing", "beat_sensitivity", "freq_influence",
};

// Traced for the wavy mode: its nine keys minus "glow" leave eight, and "smoothing" then makes
// nine. No mode list contains "smoothing", so the unconditional push never duplicates it.
std::vector<std::string_view> engine_reset_keys(VisualMode mode) {
    std::vector<std::string_view> out;
    for (std::string_view k : mode_keys(mode))
        if (std::find(LIGHT_KEYS.begin(), LIGHT_KEYS.end(), k) == LIGHT_KEYS.end()) out.push_back(k);
    out.push_back("smoothing");
    return out;
}

void VisualCfg::reset_keys(std::span<const std::string_view> keys) {
    // Defaults come from the mode held in `preset`, not from the plain default record. So a ring
    // config resets ring_radius to the ring default.
    toml::table current = visual_cfg_to_table(*this);
    const toml::table defaults = visual_cfg_to_table(mode_defaults(preset));
    for (std::string_view k : keys) {
        const toml::node* d = defaults.get(k);
        // A key the defaults table lacks is skipped, so the current value stays.
        if (!d) continue;
        current.insert_or_assign(k, *d);
    }
    // Read back with the plain default record, as any table read does.
    if (auto back = read_visual_cfg_value(current)) *this = *back;
}

}  // namespace zintu
