// "Mis presets": the editor of the active preset, new presets per mode and the user's list.
#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "ui/layout.hpp"
#include "ui/style.hpp"
#include "ui/tab_logic.hpp"
#include "ui/tab_sections.hpp"
#include "ui/ui_memory.hpp"
#include "ui/widgets.hpp"

namespace zintu::ui {

using app::UiAction;
using Tag = app::UiAction::Tag;

namespace {

void label(std::string_view text, Family family, float size, Color colour, bool wrap) {
    ImGui::PushFont(font_of(family, size));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec4(colour));
    if (wrap) ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (wrap) ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

float button_width(std::string_view text) { return text_button_width(text_size(Family::Proportional, 11.0f, text).x); }

std::string joined_tags(const std::vector<std::string>& tags) {
    std::string out;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (i) out += ", ";
        out += tags[i];
    }
    return out;
}

// The texts of a user preset; returns whether any changed in this frame.
bool user_preset_fields(Preset& p) {
    bool changed = false;
    changed |= labeled_text_edit("nombre", p.name, "Nombre del preset", kNameChars);
    changed |= labeled_text_edit("autor", p.author, "Tu nombre", kAuthorChars);

    // What is typed in the tags field stays as typed (spaces, a trailing comma) from frame to
    // frame; the preset keeps the tags parsed from it, cut as a read would cut them.
    const ImGuiID tags_id = ImHashData(p.id.data(), p.id.size(), ImHashStr("zintu tags text"));
    std::string* kept = remembered_text(tags_id);
    std::string& tags_text = kept ? *kept : remember_text(tags_id, joined_tags(p.tags));
    if (labeled_text_edit("etiquetas", tags_text, "chill, neón, techno")) {
        p.tags = stored_tags(tags_text);
        changed = true;
    }

    label("descripción", Family::Proportional, 11.0f, kNormal, false);
    const float h = ImGui::GetTextLineHeight() * 2.0f + ImGui::GetStyle().FramePadding.y * 2.0f;
    changed |= text_field("##descripcion", nullptr, p.description, true,
                          {std::max(ImGui::GetContentRegionAvail().x, 1.0f), h}, kDescriptionChars);
    return changed;
}

}  // namespace

void active_preset_editor(TabBodyContext& ctx) {
    PresetEntry& entry = ctx.store.current_mut();
    Preset& p = entry.preset;
    section_header(fmt::format("PRESET ACTIVO · {}", preset_source_badge(entry.source)), ctx.accent);
    // Every field lives in a scope of its preset: a field still active when the current preset
    // changes (random mode, undo, the scenes pop-up) cannot write its text into the new one.
    push_id_text(p.id);
    if (entry.source == PresetSource::User) {
        if (user_preset_fields(p)) ctx.store.mark_dirty();
    } else {
        label(p.name, Family::Outfit, 14.0f, kStrong, true);
        if (!p.author.empty()) hint(fmt::format("por {} · v{}", p.author, p.version));
        if (!p.description.empty()) label(p.description, Family::Proportional, 11.0f, kNormal, true);
        hint("Duplica este preset para ponerle nombre y guardarlo como tuyo.");
    }
    ImGui::PopID();
    add_space(8.0f);

    const std::string id = p.id;
    WrapRow row;
    row.item(button_width("Duplicar"));
    if (text_button("Duplicar").clicked) ctx.actions.push_back(UiAction::with_id(Tag::DuplicatePreset, id));
    row.item(button_width("Exportar…"));
    if (text_button("Exportar…").clicked) ctx.actions.push_back(UiAction::with_id(Tag::ExportPreset, id));
    if (ImGui::IsItemHovered()) tooltip_text("Guardar como archivo .zintu.toml para compartirlo");
    if (entry.source != PresetSource::Builtin) {
        const bool armed = delete_arm_slot() == id;
        row.item(button_width(armed ? "¿Borrar? Clic otra vez" : "Borrar"));
        delete_button(id, ctx.actions);
    }
}

void new_and_own_presets_section(TabBodyContext& ctx) {
    section_header("NUEVO PRESET", ctx.accent);
    hint("Elige el motor; empieza con sus valores de fábrica.");
    add_space(4.0f);
    {
        WrapRow row;
        for (VisualMode m : kAllVisualModes) {
            row.item(40.0f);
            ImGui::PushID(static_cast<int>(visual_mode_index(m)));
            const Response r = mode_icon_button("##new_preset", m, false, mode_accent(m));
            ImGui::PopID();
            if (r.hovered) tooltip_text(fmt::format("Nuevo preset de {}", visual_mode_display_name(m)));
            if (r.clicked) ctx.actions.push_back(UiAction::new_preset(m));
        }
    }
    add_space(10.0f);
    section_header("MIS PRESETS", ctx.accent);
    const std::string& current = ctx.store.current().preset.id;
    const std::span<const PresetEntry> own = ctx.store.entries_of(PresetSource::User, PresetSource::User);
    clipped_rows(static_cast<int>(own.size()), kPresetRowHeight, [&](int i) {
        const PresetEntry& e = own[static_cast<std::size_t>(i)];
        const bool selected = e.preset.id == current;
        if (preset_list_row(e, selected).clicked && !selected)
            ctx.actions.push_back(UiAction::with_id(Tag::SelectPreset, e.preset.id));
    });
    if (own.empty()) hint("Todavía no creaste ninguno.");
}

}  // namespace zintu::ui
