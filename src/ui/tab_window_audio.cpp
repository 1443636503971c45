// "Ventana" (window behaviour and mode) and "Audio" (source, the applications playing sound,
// this preset's reaction to the audio).
#include <imgui.h>
#include <imgui_internal.h>

#include "audio/capture/source_choice.hpp"
#include "ui/layout.hpp"
#include "ui/strokes.hpp"
#include "ui/style.hpp"
#include "ui/tab_logic.hpp"
#include "ui/tab_sections.hpp"
#include "ui/widgets.hpp"

namespace zintu::ui {

using app::UiAction;
using Tag = app::UiAction::Tag;

namespace {

// Measures the label at the 11-point proportional font and turns that into the width of the kind
// of button that will be drawn. WrapRow can then decide whether to wrap before the button exists.
float button_width(std::string_view text, bool accent) {
    const float w = text_size(Family::Proportional, 11.0f, text).x;
    return accent ? accent_button_width(w) : text_button_width(w);
}

// One button of a choice row: accent when it is the current value. Returns whether clicked.
bool choice_button(WrapRow& row, std::string_view label, bool current, Color accent) {
    // The width must be reserved with row.item before the button is drawn. The same current flag
    // picks the button kind for both the width and the drawing, so the two agree.
    row.item(button_width(label, current));
    return (current ? accent_button(label, accent) : text_button(label)).clicked;
}

bool window_mode_option(WrapRow& row, std::string_view label, WindowMode value, WindowMode current, Color accent,
                        std::vector<UiAction>& actions) {
    const bool clicked = choice_button(row, label, value == current, accent);
    // The highlighted mode is already set; the mode changes when the action is handled.
    if (clicked && value != current) actions.push_back(UiAction::set_window_mode(value));
    return clicked;
}

void audio_source_option(WrapRow& row, std::string_view label, std::string_view hover, AudioMode value, AudioCfg& audio,
                         Color accent) {
    if (choice_button(row, label, audio.mode == value, accent)) audio.mode = value;
    // IsItemHovered refers to the last item drawn, which is the button just drawn by
    // choice_button, so this check has to follow it directly.
    if (ImGui::IsItemHovered()) tooltip_text(hover);
}

// One 30-pixel-high row spanning the available width: an InvisibleButton takes the input and
// reserves the space, then the background, level dot, app name and clipped title are painted over
// it through the window draw list. A click pins the capture to this session's executable in App
// mode.
void session_row(const AudioSession& s, AudioCfg& audio, Color accent) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // Clamped to 1 because ImGui rejects an InvisibleButton with a zero width, which a collapsed
    // region would otherwise give.
    const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const bool clicked = ImGui::InvisibleButton("##session", {w, 30.0f});
    const bool hovered = ImGui::IsItemHovered();
    const bool selected = audio_row_selected(audio, s);
    const ImVec2 a = p, b(p.x + w, p.y + 30.0f);
    // Vertical centre of the 30-pixel row; the dot, name and title are all centred on it.
    const float cy = p.y + 15.0f;
    ImDrawList* list = ImGui::GetWindowDrawList();
    if (selected || hovered) {
        list->AddRectFilled(a, b, paint_color(selected ? at_alpha(accent, 34) : white_at(8)), 8.0f);
        stroke_rect_inside(list, {a, b}, selected ? at_alpha(accent, 140) : white_at(26), 8.0f);
    }
    const ImVec2 dot(p.x + 12.0f, cy);
    // A lit dot is a 3.5 core with a ring of radius 6 at alpha 90. An unlit dot is only the core,
    // in the caption colour.
    if (level_dot_lit(s.peak)) {
        list->AddCircleFilled(dot, 3.5f, paint_color(accent));
        list->AddCircle(dot, 6.0f, paint_color(at_alpha(accent, 90)), 0, 1.0f);
    } else {
        list->AddCircleFilled(dot, 3.5f, paint_color(kCaption));
    }
    const std::string name = capture::app_display_name(s.exe_name);
    const float name_x = p.x + 24.0f;
    // The 0.5 vertical anchor centres the name on cy.
    paint_text(list, Family::Proportional, 11.5f, {name_x, cy}, 0.0f, 0.5f, selected ? kStrong : kNormal, name);
    if (!s.title.empty()) {
        // The title starts 8 pixels after the name and may run to 8 pixels before the row's right
        // edge. For example, with the right edge at 400 and left at 300, limit is 392 − 300 = 92.
        const float left = name_x + text_size(Family::Proportional, 11.5f, name).x + 8.0f;
        const float limit = std::max((b.x - 8.0f) - left, 0.0f);
        ImFont* font = font_of(Family::Mono, 9.5f);
        // Skipped when the name already fills the row or the 9.5-point mono font is not available.
        if (limit > 0.0f && font) {
            ImGui::PushFont(font);
            ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(paint_color(kCaption)));
            const char* begin = s.title.data();
            const char* end = begin + s.title.size();
            const ImVec2 size = ImGui::CalcTextSize(begin, end, false);
            const ImVec2 ta(left, cy - size.y * 0.5f), tb(left + limit, cy + size.y * 0.5f);
            // RenderTextEllipsis cuts the title at tb.x and ends it with an ellipsis when it is
            // wider than limit. The size measured above is passed in so it is not computed twice.
            ImGui::RenderTextEllipsis(list, ta, tb, tb.x, tb.x, begin, end, &size);
            ImGui::PopStyleColor();
            ImGui::PopFont();
        }
    }
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        tooltip_text("Escuchar solo esta app");
    }
    // The click is applied after painting, so this frame's highlight still shows the selection as
    // it was before the click.
    if (clicked) {
        audio.mode = AudioMode::App;
        audio.process = s.exe_name;
    }
}

}  // namespace

void window_behaviour_section(TabBodyContext& ctx) {
    WindowCfg& w = ctx.config.window;
    const Color a = ctx.accent;
    section_header("COMPORTAMIENTO", a);
    // Only these two toggles queue an action, and only when they change; ui_auto_hide is just
    // written into the config.
    if (toggle_switch(w.follow_spotify, "Seguir a Spotify", a).changed)
        ctx.actions.push_back(UiAction::plain(Tag::FollowSpotifyChanged));
    if (toggle_switch(w.always_on_top, "Siempre visible", a).changed)
        ctx.actions.push_back(UiAction::plain(Tag::AlwaysOnTopChanged));
    toggle_switch(w.ui_auto_hide, "Ocultar controles en pantalla completa", a);
}

void window_mode_picker(WindowMode current, Color accent, std::vector<UiAction>& actions) {
    WrapRow row;
    window_mode_option(row, "Ventana", WindowMode::Windowed, current, accent, actions);
    window_mode_option(row, "Acoplar", WindowMode::Docked, current, accent, actions);
    window_mode_option(row, "Flotante", WindowMode::Overlay, current, accent, actions);
}

void borderless_modes_section(TabBodyContext& ctx) {
    WindowCfg& w = ctx.config.window;
    const Color a = ctx.accent;
    section_header("MODOS SIN BORDES", a);
    // The picker only reads ctx.config.mode. A new mode reaches the config through the action it
    // queues.
    window_mode_picker(ctx.config.mode, a, ctx.actions);
    add_space(8.0f);
    slider_row("opacidad flotante", w.overlay_opacity, 0.15f, 1.0f, a, format_two_decimals);
    toggle_switch(w.overlay_click_through, "Ignorar clics en modo flotante", a);
}

void audio_source_section(TabBodyContext& ctx) {
    AudioCfg& audio = ctx.config.audio;
    const Color a = ctx.accent;
    section_header("FUENTE", a);
    {
        WrapRow row;
        audio_source_option(row, "Automático", "Elige sola la app que está sonando", AudioMode::Auto, audio, a);
        audio_source_option(row, "Todo el sistema", "Mezcla todo lo que suena en el PC", AudioMode::Device, audio, a);
    }
    add_space(4.0f);
    ImGui::PushFont(font_of(Family::Mono, 10.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec4(kNormal));
    ImGui::TextUnformatted(ctx.status_text.data(), ctx.status_text.data() + ctx.status_text.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    add_space(8.0f);
    section_header("APPS CON AUDIO", a);
    if (ctx.sessions.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec4(kCaption));
        ImGui::TextUnformatted("No suena nada");
        ImGui::PopStyleColor();
        return;
    }
    for (std::size_t i = 0; i < ctx.sessions.size(); ++i) {
        // Indexed ids keep the identically named "##session" buttons apart, even when two sessions
        // share an executable name.
        ImGui::PushID(static_cast<int>(i));
        session_row(ctx.sessions[i], audio, a);
        ImGui::PopID();
    }
}

void audio_reaction_section(TabBodyContext& ctx) {
    VisualCfg& v = ctx.config.live_params;
    const Color a = ctx.accent;
    section_header("REACCIÓN DE ESTE PRESET", a);
    // The reaction sliders are greyed out while the active preset is not editable; the hint after
    // EndDisabled stays normal.
    ImGui::BeginDisabled(!ctx.editable);
    slider_row("ganancia", v.gain, 0.0f, 5.0f, a, format_two_decimals);
    slider_row("suavizado del espectro", v.spectrum_smoothing, 0.0f, 1.0f, a, format_two_decimals);
    slider_row("sensibilidad a golpes", v.beat_sensitivity, 0.0f, 1.0f, a, format_two_decimals);
    slider_row("peso de frecuencias", v.freq_influence, 0.0f, 1.0f, a, format_two_decimals);
    ImGui::EndDisabled();
    hint("Cada preset guarda su propia reacción al audio.");
}

}  // namespace zintu::ui
