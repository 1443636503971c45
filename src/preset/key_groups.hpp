#pragma once
// Fixed lists of parameter keys: what every preset keeps, what each mode adds,
// and what each tab of the settings card resets.
#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "preset/visual_cfg.hpp"

namespace zintu {

using KeyList = std::span<const std::string_view>;

// Kept in every preset file whatever its mode.
extern const std::array<std::string_view, 31> COMMON_KEYS;
// The keys of each mode, indexed by the mode number.
extern const std::array<KeyList, kVisualModeCount> MODE_KEYS;
// Tabs "Luz", "Color", "Mosaico", "Audio".
extern const std::array<std::string_view, 9> LIGHT_KEYS;
extern const std::array<std::string_view, 16> COLOR_KEYS;
extern const std::array<std::string_view, 4> GRID_KEYS;
extern const std::array<std::string_view, 4> AUDIO_KEYS;

inline KeyList mode_keys(VisualMode mode) { return MODE_KEYS[visual_mode_index(mode)]; }

// The engine tab's group: the mode's keys that are not light keys, then "smoothing".
std::vector<std::string_view> engine_reset_keys(VisualMode mode);

}  // namespace zintu
