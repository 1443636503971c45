#pragma once
// The TOML table form of VisualCfg: one entry per key, floats widened to 64 bits,
// counts as integers, colours as [r, g, b], enumerations by their stored names.
#include <span>
#include <string>
#include <string_view>

#include <toml++/toml.h>

#include "preset/visual_cfg.hpp"
#include "util/error.hpp"
#include "util/toml_write.hpp"

namespace zintu {

// The 84 entries (toml++ tables keep their keys sorted).
toml::table visual_cfg_to_table(const VisualCfg& cfg);

// Reads a record from a table (or a positional array). Missing keys come from
// `defaults`, unknown keys are skipped, a wrong value fails the whole read with
// an error naming the key. Nothing is sanitised.
Result<VisualCfg> read_visual_cfg_value(const toml::node& value, const VisualCfg& defaults = VisualCfg());

// The same for an item of a parsed document (the settings file's former "visual"
// table): errors carry the line and column; a date-time reads as `defaults`, and
// surplus array elements (colours, positional form) are ignored.
Result<VisualCfg> read_visual_cfg_table(const toml::node& item, const VisualCfg& defaults = VisualCfg());

// A mode from its stored name, including the former names ("bars" .. "lightning").
Result<VisualMode> visual_mode_from_name(std::string_view name);
Result<ColorMode> color_mode_from_name(std::string_view name);
// A mode from a string or a one-entry table { name = {} }.
Result<VisualMode> visual_mode_from_value(const toml::node& value);

// The file text of one field's value: "0.949999988079071", "2", "true",
// "\"scope\"", a colour as a multi-line array of three integers.
std::string visual_field_text(const VisualCfg& cfg, std::size_t field);

// Writes "key = value" for each known key of `keys` (once each, unknown names
// skipped), in ascending byte order of the key.
void write_visual_cfg_pairs(toml_out::Writer& out, const VisualCfg& cfg,
                            std::span<const std::string_view> keys);

}  // namespace zintu
