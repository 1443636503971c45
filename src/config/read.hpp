#pragma once
// Turning a parsed settings document into a Config: missing keys take their
// defaults, unknown keys are skipped, a present value of the wrong kind fails the
// whole read.
#include <filesystem>
#include <string_view>

#include <toml++/toml.h>

#include "config/config.hpp"
#include "util/error.hpp"

namespace zintu {

// The root table of a parsed document; all of it or an error, never a partial record.
Result<Config> read_config_document(const toml::table& root);

// Parses TOML text and reads it; `source` names the file in parse errors.
Result<Config> parse_config_text(std::string_view text, std::string_view source = {});

// Stored names, exact and case-sensitive ("process" reads as AudioMode::Auto).
Result<WindowMode> window_mode_from_name(std::string_view text);
Result<DockSide> dock_side_from_name(std::string_view text);
Result<AudioMode> audio_mode_from_name(std::string_view text);

// An enumeration given as its name, or as a one-entry table whose key is the name
// and whose value is an empty table or an empty array.
Result<WindowMode> window_mode_from_item(const toml::node& value);
Result<DockSide> dock_side_from_item(const toml::node& value);
Result<AudioMode> audio_mode_from_item(const toml::node& value);

}  // namespace zintu
