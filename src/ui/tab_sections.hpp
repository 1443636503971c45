#pragma once
// The sections of the tab bodies; `tab_body` arranges them in one or two columns.
#include "ui/color.hpp"
#include "ui/tabs.hpp"

namespace zintu::ui {

// An integer slider: the count is edited as a float and stored back rounded and clamped every
// frame it is drawn, so an out-of-range stored count comes into range.
void count_slider_row(std::string_view label, std::uint32_t& value, std::uint32_t minimum, std::uint32_t maximum,
                      Color accent);

// The scene tab of the live mode: its first and second section.
void engine_first_section(VisualCfg& v, Color accent);
void engine_second_section(VisualCfg& v, Color accent);
void wavy_form3_shape_section(VisualCfg& v, Color accent);
void wave_ring_shape_section(VisualCfg& v, Color accent);
void alchemy_shape_section(VisualCfg& v, Color accent);
void alchemy_motion_section(VisualCfg& v, Color accent);
void niagara_lines_section(VisualCfg& v, Color accent);

// "Luz".
void glow_section(VisualCfg& v, Color accent);
void output_section(VisualCfg& v, Color accent);
// The live mode's glow key.
float& glow_of(VisualCfg& v);

// "Color".
void color_mode_choice(VisualCfg& v, Color accent);
void preset_colors_section(VisualCfg& v, Color accent);
void framing_section(VisualCfg& v, Color accent);

// "Mosaico".
void grid_copies_section(VisualCfg& v, Color accent);
void grid_blend_section(VisualCfg& v, Color accent);

// "Mis presets".
void active_preset_editor(TabBodyContext& ctx);
void new_and_own_presets_section(TabBodyContext& ctx);

// "Marketplace".
void preset_gallery(TabBodyContext& ctx);

// "Aleatorio".
void shuffle_section(TabBodyContext& ctx);
void shuffle_scenes_section(TabBodyContext& ctx);
void shuffle_scene_buttons(bool& all, std::vector<std::string>& presets);

// "Ventana" and "Audio".
void window_behaviour_section(TabBodyContext& ctx);
void borderless_modes_section(TabBodyContext& ctx);
void window_mode_picker(WindowMode current, Color accent, std::vector<app::UiAction>& actions);
void audio_source_section(TabBodyContext& ctx);
void audio_reaction_section(TabBodyContext& ctx);

// A horizontal row that wraps onto a new line when the next item of width `w` does not fit;
// call `next(w)` before each item but the first.
class WrapRow {
public:
    explicit WrapRow(float spacing_x = 6.0f, float spacing_y = 6.0f);
    ~WrapRow();
    WrapRow(const WrapRow&) = delete;
    WrapRow& operator=(const WrapRow&) = delete;
    // Places the cursor for an item `width` wide.
    void item(float width);

private:
    float left_ = 0.0f;
    float right_ = 0.0f;
    bool first_ = true;
};

}  // namespace zintu::ui
