#include "ui/tabs.hpp"

#include <imgui.h>

#include "ui/widgets.hpp"

namespace zintu::ui {

void tab_body(TabBodyContext&, app::DockTab, bool) {
    // The tab bodies come with their own controls; until then a tab shows nothing.
}

void readonly_notice(const std::string&, std::vector<app::UiAction>&) {
    // Filled in with the preset gallery.
}

void tab_body_frame(PresetStore& presets, Config& config, std::vector<app::UiAction>& actions, Color accent,
                    std::string_view audio_status_text, std::span<const AudioSession> sessions, app::DockTab dock_tab) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f, 4.0f));
    const bool wide = ImGui::GetContentRegionAvail().x >= 520.0f;
    const bool editable = preset_source_editable(presets.current().source);
    using app::DockTab;
    const bool parameter_tab = dock_tab == DockTab::Engine || dock_tab == DockTab::Light ||
                               dock_tab == DockTab::Color || dock_tab == DockTab::Grid;
    const bool notice = parameter_tab && !editable;
    if (notice) {
        ImGui::BeginGroup();
        readonly_notice(presets.current().preset.id, actions);
        ImGui::EndGroup();
        add_space(6.0f);
    }
    TabBodyContext ctx{config, presets, actions, audio_status_text, sessions, accent, editable};
    ImGui::BeginDisabled(notice);
    ImGui::BeginGroup();
    tab_body(ctx, dock_tab, wide);
    ImGui::EndGroup();
    ImGui::EndDisabled();
    ImGui::PopStyleVar();
}

}  // namespace zintu::ui
