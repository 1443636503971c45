// "Aleatorio": the random mode's settings and which scenes take part.
#include <fmt/format.h>
#include <imgui.h>

#include "ui/layout.hpp"
#include "ui/tab_logic.hpp"
#include "ui/tab_sections.hpp"
#include "ui/widgets.hpp"

namespace zintu::ui {

// Every control but the last button writes straight into ctx.config.shuffle. The button does not
// switch scenes here: it only queues a NextScene action in ctx.actions.
void shuffle_section(TabBodyContext& ctx) {
    ShuffleCfg& s = ctx.config.shuffle;
    const Color a = ctx.accent;
    section_header("MODO ALEATORIO", a);
    toggle_switch(s.enabled, "Ir cambiando de escena solo", a);
    // Only the shown value is rounded; the stored seconds keep their fraction.
    slider_row("segundos por escena", s.interval_secs, 5.0f, 600.0f, a, format_integer);
    toggle_switch(s.wait_for_beat, "Cambiar en el golpe", a);
    slider_row("fundido (s)", s.fade_secs, 0.0f, 3.0f, a, format_two_decimals);
    add_space(6.0f);
    if (text_button("Siguiente escena ahora").clicked)
        ctx.actions.push_back(app::UiAction::plain(app::UiAction::Tag::NextScene));
    hint("Con «cambiar en el golpe» espera al próximo beat (hasta 4 s).");
}

// Both clicks are read while the 6-pixel spacing is pushed and are applied only after it is
// popped. Each selection helper gets both the all flag and the presets list.
void shuffle_scene_buttons(bool& all, std::vector<std::string>& presets) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6.0f, ImGui::GetStyle().ItemSpacing.y));
    const bool every = text_button("Todas").clicked;
    ImGui::SameLine();
    const bool none = text_button("Ninguna").clicked;
    ImGui::PopStyleVar();
    if (every) shuffle_select_all(all, presets);
    if (none) shuffle_select_none(all, presets);
}

void shuffle_scenes_section(TabBodyContext& ctx) {
    ShuffleCfg& s = ctx.config.shuffle;
    const Color a = ctx.accent;
    section_header("ESCENAS", a);
    shuffle_scene_buttons(s.all, s.presets);
    add_space(4.0f);
    toggle_switch(s.all, "Todas, también las que crees después", a);
    add_space(4.0f);
    const std::vector<PresetEntry>& entries = ctx.store.entries;
    // Each row has the fixed height kSwitchHeight, and the lambda receives a row index into
    // entries.
    clipped_rows(static_cast<int>(entries.size()), kSwitchHeight, [&](int i) {
        const PresetEntry& e = entries[static_cast<std::size_t>(i)];
        // ticked is a local copy that the toggle edits. Only a change is passed on to
        // shuffle_row_flipped, together with the whole entries list and this row's id.
        bool ticked = shuffle_row_ticked(s, e.preset.id);
        // Two entries may share a label: each row is scoped by its id.
        push_id_text(e.preset.id);
        const std::string label = fmt::format("{} · {}", e.preset.name, visual_mode_display_name(e.preset.params.preset));
        if (toggle_switch(ticked, label, a).changed) shuffle_row_flipped(s, entries, e.preset.id, ticked);
        // Pops the id pushed by push_id_text above, once per row.
        ImGui::PopID();
    });
}

}  // namespace zintu::ui
