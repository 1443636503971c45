/*
 * Picks and lays out the body of the selected dock tab. tab_body_frame works out once per call
 * whether the body is wide and whether the active preset's source is editable. It shows the
 * read-only notice above the Engine, Light, Color and Grid tabs for a non-editable preset, packs
 * everything into a TabBodyContext and calls tab_body. tab_body switches on the tab and hands
 * two_sections a pair of lambdas, which it draws either stacked or as the two cells of a table.
 * Marketplace draws a single section instead.
 */
#include "ui/tabs.hpp"

#include <imgui.h>

#include "ui/tab_logic.hpp"
#include "ui/tab_sections.hpp"
#include "ui/widgets.hpp"

namespace zintu::ui {

namespace {

// Narrow: the two lambdas run one after the other, with 6 pixels between them. Wide: they run only
// if BeginTable succeeds, while both style vars are popped either way.
template <class First, class Second>
void two_sections(bool wide, First&& first, Second&& second) {
    if (!wide) {
        first();
        add_space(6.0f);
        second();
        return;
    }
    // Two equal columns 28 apart; the columns keep the 28 as their horizontal item spacing.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(28.0f, ImGui::GetStyle().ItemSpacing.y));
    // NoPadOuterX drops this padding at the table's outer edges, so only the gap between the
    // columns is padded.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14.0f, 0.0f));
    if (ImGui::BeginTable("##columns", 2, ImGuiTableFlags_NoPadOuterX)) {
        ImGui::TableSetupColumn("##left", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn("##right", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        first();
        ImGui::TableSetColumnIndex(1);
        second();
        ImGui::EndTable();
    }
    ImGui::PopStyleVar(2);
}

}  // namespace

void tab_body(TabBodyContext& ctx, app::DockTab tab, bool wide) {
    using app::DockTab;
    VisualCfg& v = ctx.config.live_params;
    const Color a = ctx.accent;
    switch (tab) {
        case DockTab::Engine:
            two_sections(wide, [&] { engine_first_section(v, a); }, [&] { engine_second_section(v, a); });
            break;
        case DockTab::Light:
            two_sections(wide, [&] { glow_section(v, a); }, [&] { output_section(v, a); });
            break;
        case DockTab::Color:
            two_sections(wide, [&] { preset_colors_section(v, a); }, [&] { framing_section(v, a); });
            break;
        case DockTab::Grid:
            two_sections(wide, [&] { grid_copies_section(v, a); }, [&] { grid_blend_section(v, a); });
            break;
        case DockTab::MyPresets:
            two_sections(wide, [&] { active_preset_editor(ctx); }, [&] { new_and_own_presets_section(ctx); });
            break;
        case DockTab::Marketplace:
            preset_gallery(ctx);
            break;
        case DockTab::Shuffle:
            two_sections(wide, [&] { shuffle_section(ctx); }, [&] { shuffle_scenes_section(ctx); });
            break;
        case DockTab::Window:
            two_sections(wide, [&] { window_behaviour_section(ctx); }, [&] { borderless_modes_section(ctx); });
            break;
        case DockTab::Audio:
            two_sections(wide, [&] { audio_source_section(ctx); }, [&] { audio_reaction_section(ctx); });
            break;
    }
}

void tab_body_frame(PresetStore& presets, Config& config, std::vector<app::UiAction>& actions, Color accent,
                    std::string_view audio_status_text, std::span<const AudioSession> sessions, app::DockTab dock_tab,
                    float body_width) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f, 4.0f));
    const bool wide = body_is_wide(body_width);
    const bool editable = preset_source_editable(presets.current().source);
    using app::DockTab;
    // Only these four tabs are disabled for a non-editable preset and preceded by the notice.
    // Audio instead greys out its own reaction sliders through ctx.editable.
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
    // The notice is drawn before and outside this disabled block, so the notice's own controls
    // stay clickable.
    ImGui::BeginDisabled(notice);
    ImGui::BeginGroup();
    tab_body(ctx, dock_tab, wide);
    ImGui::EndGroup();
    ImGui::EndDisabled();
    ImGui::PopStyleVar();
}

}  // namespace zintu::ui
