// "Marketplace": the local gallery of imported presets, and the notice shown above the
// parameter tabs while one of them is active.
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "ui/icons.hpp"
#include "ui/layout.hpp"
#include "ui/strokes.hpp"
#include "ui/style.hpp"
#include "ui/tab_logic.hpp"
#include "ui/tab_sections.hpp"
#include "ui/ui_memory.hpp"
#include "ui/widgets.hpp"

namespace zintu::ui {

using app::UiAction;
using Tag = app::UiAction::Tag;

namespace {

// The label is measured in the proportional family at 11, the font DockStyle pushes, so a WrapRow
// can reserve the button's width before it is drawn.
float button_width(std::string_view text) { return text_button_width(text_size(Family::Proportional, 11.0f, text).x); }
float accent_width(std::string_view text) { return accent_button_width(text_size(Family::Proportional, 11.0f, text).x); }

std::string_view filter_label(int filter) {
    const auto mode = visual_mode_from_index(static_cast<std::size_t>(filter));
    return filter == kAllModesFilter || !mode ? std::string_view("Todos") : visual_mode_display_name(*mode);
}

// For example, mode name "M", author "A", version 2 and tags {x, y} give "M · por A · v2 · #x #y".
// The author part appears only when an author is set.
std::string card_subtitle(const Preset& p) {
    std::string s(visual_mode_display_name(p.params.preset));
    if (!p.author.empty()) s = fmt::format("{} · por {}", s, p.author);
    s = fmt::format("{} · v{}", s, p.version);
    if (!p.tags.empty()) {
        std::string tags;
        for (std::size_t i = 0; i < p.tags.size(); ++i) {
            if (i) tags += " #";
            tags += p.tags[i];
        }
        s = fmt::format("{} · #{}", s, tags);
    }
    return s;
}

void plain_label(std::string_view text, Family family, float size, Color colour) {
    ImGui::PushFont(font_of(family, size));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec4(colour));
    // A wrap position of 0 wraps at the right edge of the content region; inside a card that edge
    // is narrowed, so descriptions wrap within the card.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void gallery_card(const PresetEntry& entry, bool in_use, Color accent, std::vector<UiAction>& actions) {
    const Preset& p = entry.preset;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 40.0f);
    // The id scope keeps each card's buttons distinct; it is popped at the card's end.
    push_id_text(p.id);

    // The contents go in front, the frame (whose height they decide) behind them.
    list->ChannelsSplit(2);
    list->ChannelsSetCurrent(1);
    const float saved_content = window->ContentRegionRect.Max.x, saved_work = window->WorkRect.Max.x;
    // Both right edges are narrowed to end 10 points before the card's right side, so wrapped text
    // stays inside. They are restored before the frame is drawn.
    window->ContentRegionRect.Max.x = window->WorkRect.Max.x = top.x + width - 10.0f;
    // Lines of the card start 10 in from its left edge, which is where the gallery's lines start.
    ImGui::SetCursorScreenPos({top.x, top.y + 10.0f});
    ImGui::Indent(10.0f);

    const ImVec2 icon = ImGui::GetCursorScreenPos();
    ImGui::Dummy({28.0f, 28.0f});
    // The 20-point icon sits 4 points inside its 28-point square.
    paint_mode_icon(list, {icon.x + 4, icon.y + 4}, {icon.x + 24, icon.y + 24}, p.params.preset,
                    mode_accent(p.params.preset));
    ImGui::SameLine(0.0f, 8.0f);
    ImGui::BeginGroup();
    plain_label(p.name, Family::Outfit, 12.5f, kStrong);
    hint(card_subtitle(p));
    ImGui::EndGroup();
    if (!p.description.empty()) plain_label(p.description, Family::Proportional, 11.0f, kNormal);

    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6.0f, ImGui::GetStyle().ItemSpacing.y));
    // The preset in use shows a disabled "En uso" button that sends nothing; any other preset
    // offers "Usar", which sends SelectPreset.
    if (in_use) {
        ImGui::BeginDisabled();
        accent_button("En uso", accent);
        ImGui::EndDisabled();
    } else if (accent_button("Usar", accent).clicked) {
        actions.push_back(UiAction::with_id(Tag::SelectPreset, p.id));
    }
    ImGui::SameLine();
    if (text_button("Duplicar para editar").clicked) actions.push_back(UiAction::with_id(Tag::DuplicatePreset, p.id));
    ImGui::SameLine();
    delete_button(p.id, actions);
    ImGui::PopStyleVar();
    // The delete button is the last item, so its bottom plus 10 points of padding closes the card.
    const float bottom = ImGui::GetItemRectMax().y + 10.0f;

    ImGui::Unindent(10.0f);
    window->ContentRegionRect.Max.x = saved_content;
    window->WorkRect.Max.x = saved_work;
    list->ChannelsSetCurrent(0);
    const ImVec2 a = top, b(top.x + width, bottom);
    list->AddRectFilled(a, b, paint_color(in_use ? at_alpha(accent, 22) : white_at(6)), 10.0f);
    // Drawn inside the rectangle, the outline follows the fill's 10-point corners without spilling
    // past them.
    stroke_rect_inside(list, {a, b}, in_use ? at_alpha(accent, 120) : white_at(12), 10.0f);
    list->ChannelsMerge();
    ImGui::SetCursorScreenPos(top);
    // A single item covering the whole card, bottom padding included, makes the next content start
    // below the frame.
    ImGui::Dummy({width, bottom - top.y});
    ImGui::PopID();
}

}  // namespace

void readonly_notice(const std::string& preset_id, std::vector<UiAction>& actions) {
    constexpr std::string_view text = "Preset importado: es de solo lectura.";
    const float text_w = text_size(Family::Mono, 9.0f, text).x;
    WrapRow row;
    row.item(text_w);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The line is 30 points tall; the text is anchored at its vertical middle (15, vy 0.5).
    ImGui::Dummy({text_w, 30.0f});
    paint_text(ImGui::GetWindowDrawList(), Family::Mono, 9.0f, {at.x, at.y + 15.0f}, 0.0f, 0.5f, kCaption, text);
    row.item(button_width("Duplicar para editar"));
    if (text_button("Duplicar para editar").clicked)
        actions.push_back(UiAction::with_id(Tag::DuplicatePreset, preset_id));
}

void preset_gallery(TabBodyContext& ctx) {
    const ImGuiID search_id = ImHashStr("zintu gallery search");
    const ImGuiID filter_id = ImHashStr("zintu gallery mode filter");
    // The search text lives in remembered storage keyed by a hashed name, so it persists between
    // frames. It starts empty the first time, and text_field edits it in place.
    std::string* kept = remembered_text(search_id);
    std::string& search = kept ? *kept : remember_text(search_id, {});
    // The filter is read here and written back after the combo, which may change it this frame.
    int filter = remembered_int(filter_id, kAllModesFilter);

    {
        WrapRow row;
        row.item(accent_width("Importar…"));
        if (accent_button("Importar…", ctx.accent).clicked) ctx.actions.push_back(UiAction::plain(Tag::ImportPresets));
        if (ImGui::IsItemHovered()) tooltip_text("Instalar archivos .zintu.toml");
        row.item(button_width("Abrir carpeta"));
        if (text_button("Abrir carpeta").clicked) ctx.actions.push_back(UiAction::plain(Tag::OpenGalleryFolder));
        row.item(button_width("Recargar"));
        if (text_button("Recargar").clicked) ctx.actions.push_back(UiAction::plain(Tag::ReloadGallery));
        if (ImGui::IsItemHovered()) tooltip_text("Volver a leer la carpeta de la galería");
    }
    hint("Comparte tus presets con «Exportar…» en Mis presets. También puedes arrastrar archivos a la ventana.");
    add_space(6.0f);

    // The field leaves 130 points for the 110-point combo and spacing, and is never narrower than
    // 80.
    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 130.0f, 80.0f));
    text_field("##gallery_search", "Buscar por nombre, autor o etiqueta", search, false);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(110.0f);
    const std::string preview(filter_label(filter));
    // Room for all nine entries: the toolkit's regular height shows eight.
    if (ImGui::BeginCombo("##gallery_mode", preview.c_str(), ImGuiComboFlags_HeightLarge)) {
        sharp_edges();
        if (ImGui::Selectable("Todos", filter == kAllModesFilter)) filter = kAllModesFilter;
        for (VisualMode m : kAllVisualModes) {
            const int value = static_cast<int>(visual_mode_index(m));
            const std::string name(visual_mode_display_name(m));
            if (ImGui::Selectable(name.c_str(), filter == value)) filter = value;
        }
        ImGui::EndCombo();
    }
    remember_int(filter_id, filter);
    add_space(6.0f);

    const std::string needle = gallery_needle(search);
    const std::string& current = ctx.store.current().preset.id;
    bool present = false, matched = false;
    // `present` records whether any imported entry exists before filtering, so an empty gallery
    // and a search with no results get different hints.
    for (const PresetEntry& e : ctx.store.entries) {
        if (e.source != PresetSource::Market) continue;
        present = true;
        if (!gallery_matches(e, needle, filter)) continue;
        matched = true;
        // The card counts as in use when its id equals the current preset's id.
        gallery_card(e, e.preset.id == current, ctx.accent, ctx.actions);
        add_space(6.0f);
    }
    if (!present)
        hint("La galería está vacía. Importa un archivo .zintu.toml que te hayan pasado.");
    else if (!matched)
        hint("Ningún preset coincide con la búsqueda.");
}

}  // namespace zintu::ui
