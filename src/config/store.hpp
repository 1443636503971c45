#pragma once
// Where the settings live and the exact text a save writes.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "config/config.hpp"

namespace zintu {

// The settings folder: APPDATA when set, else $XDG_CONFIG_HOME when absolute, else
// $HOME/.config, else "."; then "zintu". Computed afresh at every call.
std::filesystem::path config_dir();
// A settings file is a few KiB; anything past this is not read (and is kept aside at the
// next save, as any invalid file is).
inline constexpr std::size_t kConfigFileLimit = std::size_t{1} << 20;

// "config.toml" in the settings folder.
std::filesystem::path config_path();
// The files a save writes in the settings folder: "config.toml" and "config.toml.bak".
bool is_settings_file_name(std::string_view name);
// "config.toml" of the former folder "tormin-wave" beside the settings folder; only read.
std::filesystem::path legacy_config_path();

// The whole settings file text in its fixed layout (never live_params, visual, or
// the former reaction values).
std::string config_text(const Config& cfg);

}  // namespace zintu
