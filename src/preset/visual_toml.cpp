#include "preset/visual_toml.hpp"

namespace zintu {

toml::table visual_cfg_to_table(const VisualCfg&) { return {}; }
Result<VisualCfg> read_visual_cfg_value(const toml::node&, const VisualCfg& d) { return d; }
Result<VisualCfg> read_visual_cfg_table(const toml::node&, const VisualCfg& d) { return d; }
Result<VisualMode> visual_mode_from_name(std::string_view) { return fail("todo"); }
Result<ColorMode> color_mode_from_name(std::string_view) { return fail("todo"); }
Result<VisualMode> visual_mode_from_value(const toml::node&) { return fail("todo"); }
std::string visual_field_text(const VisualCfg&, std::size_t) { return {}; }
void write_visual_cfg_pairs(toml_out::Writer&, const VisualCfg&, std::span<const std::string_view>) {}

}  // namespace zintu
