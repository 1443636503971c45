/*
 * Draws the app's whole UI each frame as one full-screen, borderless ImGui window. pass turns the
 * runner's frame into a screen rectangle and a FrameIo, then run paints a black background, the
 * scene callback, the floating settings button and the debug overlay; when the menu is open it
 * also draws the sliding settings card and the bottom bar. Widgets never act on the app directly
 * but append UiActions to one vector. After the window ends, presets are flushed, the undo step is
 * coalesced against a config snapshot taken before any control ran, and only then is each action
 * handed to the app in order. State that must outlive a frame (scenes pop-up open, shown tab,
 * strip width) sits in ImGui's state storage, keyed by the current ID stack.
 */
#include "ui/panel.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/frame_io.hpp"
#include "runner/paint_callback.hpp"
#include "ui/icons.hpp"
#include "ui/strokes.hpp"
#include "ui/style.hpp"
#include "ui/tabs.hpp"
#include "ui/widgets.hpp"

namespace zintu::ui {

using app::UiAction;
using Tag = app::UiAction::Tag;

namespace {

// Elapsed time, clamped to zero when `now` is not after `then`, so a clock that steps back never
// gives a negative duration.
std::chrono::nanoseconds since(Instant then, Instant now) {
    return now > then ? std::chrono::duration_cast<std::chrono::nanoseconds>(now - then) : std::chrono::nanoseconds(0);
}

// The overlay's yes/no fields use these words, while feature flags print as true/false through
// bool_text.
const char* yes_no(bool v) { return v ? "sí" : "no"; }
const char* bool_text(bool v) { return v ? "true" : "false"; }

// Puts a child window exactly over `r` in screen coordinates. Sizes go through positive_or with 1
// as the fallback, because ImGui reads a zero child size as "fill the available space".
void begin_child_at(const char* id, const Rect& r, ImGuiWindowFlags flags) {
    ImGui::SetCursorScreenPos(r.min);
    ImGui::BeginChild(id, {positive_or(r.width(), 1.0f), positive_or(r.height(), 1.0f)}, false, flags);
    sharp_edges();
}

// For children whose contents are laid out to fit: the card, the bar and the footer draw their own
// frames and never scroll.
constexpr ImGuiWindowFlags kPlainChild =
    ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;

}  // namespace

// The source label prefers synthetic audio, then the status's listening label, then "sin audio".
// That label and the status message are views into `app`, so the context must not outlive the app
// state it was built from.
PanelContext build_panel_context(const app::App& app, Instant now) {
    PanelContext p;
    if (app.audio.synthetic_audio)
        p.source_label = "audio sintético";
    else if (const std::string* label = app.audio.audio_status.listening_label())
        p.source_label = *label;
    else
        p.source_label = "sin audio";
    p.audio_status_text = app.audio.audio_status.text();
    p.sessions = app.audio.sessions;
    // A message is shown for 5 s after its stamp. Stamped at 3.0 s, it still shows at 7.9 s and is
    // gone at 8.0 s, leaving the footer its summary. A stamp in the future counts as 0 s and
    // shows.
    if (app.status_message && since(app.status_message->second, now) < std::chrono::seconds(5))
        p.status_line_text = app.status_message->first;
    p.fps = app.fps;
    p.can_undo = app.undo.can_undo();
    return p;
}

// Without a target the line reads "no encontrado". The size is clamped at 0, so inverted bounds
// print 0x0 rather than a negative number.
std::string debug_overlay_text(const DebugInfo& d) {
    std::string target = "no encontrado";
    if (d.target) {
        const std::int64_t w = std::max<std::int64_t>(0, d.target->bounds.width());
        const std::int64_t h = std::max<std::int64_t>(0, d.target->bounds.height());
        target = fmt::format("'{}' {}x{} min={}", d.target->title, w, h, bool_text(d.target->minimized));
    }
    const std::string handle = d.window_handle ? fmt::format("Some({})", *d.window_handle) : std::string("None");
    const AudioFeatures& f = d.features;
    return fmt::format(
        "Zintu · modo {}  (fps {:.0f})\naudio: {}\nobjetivo: {}\nrms {:.3f} · pico {:.3f} · bass {:.2f} · beat {} "
        "({:.2f}) · silent {}\nseguir Spotify {} · visible {} · ventana {}\n"
        "F11 pantalla completa · Esc salir · Ctrl+Alt+P ajustes · Ctrl+Alt+D debug · Ctrl+Alt+Q salir",
        app::window_mode_label(d.mode), d.fps, d.audio_status, target, f.level, f.peak, f.bass, bool_text(f.beat),
        f.pulse, bool_text(f.silent), yes_no(d.follow_spotify), yes_no(d.visible), handle);
}

// The fps is rounded to a whole number, e.g. 59.6 prints as "60 fps".
std::string status_summary(std::string_view name, std::string_view source_label, float fps) {
    return fmt::format("{} · {} · {:.0f} fps · F11", name, source_label, fps);
}

// ---- settings card ---------------------------------------------------------------------------

namespace {

// Scrolls the strip so that the chosen tab is in view whenever the choice changes (a click, an
// action) or the strip gets narrower; otherwise the user's own scrolling stands.
void bring_chosen_tab_into_view(ImGuiWindow* strip, std::uint8_t chosen, const ImRect& tab) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // Both keys hang off the strip window's ID stack, so each strip remembers its own last tab and
    // width. The default -1 makes the first frame count as a change.
    const ImGuiID tab_key = ImGui::GetID("##shown_tab"), width_key = ImGui::GetID("##shown_width");
    const float view = strip->InnerRect.GetWidth();
    // Only a narrower view counts: widening cannot push the chosen tab out of sight.
    const bool changed = storage->GetInt(tab_key, -1) != chosen || view < storage->GetFloat(width_key, 0.0f);
    // The first frame of the strip knows no content width yet, so a scroll would be cut to 0.
    if (changed && strip->ContentSize.x <= 0.0f) return;
    if (changed) {
        // `left` is in content coordinates. Example: tab at screen x 350, inner left 300, scroll
        // 40 gives left 90; width 60 gives right 150. With a view of 100, 150 > 140, so the scroll
        // becomes min(90, 50) = 50 and the tab's right edge meets the view's. A tab wider than the
        // view scrolls to its start instead.
        const float left = tab.Min.x - strip->InnerRect.Min.x + strip->Scroll.x;
        const float right = left + tab.GetWidth();
        // ImGui keeps the scroll offset in whole pixels, rounded down.
        if (left < strip->Scroll.x)
            ImGui::SetScrollX(std::floor(left));
        else if (right > strip->Scroll.x + view)
            ImGui::SetScrollX(std::floor(std::min(left, std::ceil(right - view))));
    }
    // Stored only once a scroll was possible. The early return leaves the old values, so the next
    // frame still counts as changed and tries again.
    storage->SetInt(tab_key, chosen);
    storage->SetFloat(width_key, view);
}

// Each tab is an invisible button 20 px wider than its label, with zero spacing so the tabs touch.
// A click writes `dock_tab` at once, so the underline below follows it in the same frame, while
// the label colour still shows the earlier choice. If `dock_tab` is not in kStripOrder, `chosen`
// stays empty: no underline and no scroll.
void tab_strip(VisualMode live, app::DockTab& dock_tab, Color accent) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
    ImGuiWindow* strip = ImGui::GetCurrentWindow();
    ImDrawList* list = ImGui::GetWindowDrawList();
    ImRect chosen;
    float underline_width = 0.0f;
    for (std::uint8_t tab : kStripOrder) {
        const std::string_view label = tab_label(tab, live);
        const ImVec2 size = text_size(Family::Outfit, 12.0f, label);
        // Every tab's button shares the id "##tab", so the tab value keeps their IDs apart.
        ImGui::PushID(tab);
        const bool clicked = ImGui::InvisibleButton("##tab", {size.x + 20.0f, kTabHeight});
        const bool hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        const bool selected = static_cast<std::uint8_t>(dock_tab) == tab;
        const ImVec2 c((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f - 2.0f);
        paint_text(list, Family::Outfit, 12.0f, c, 0.5f, 0.5f, selected ? kStrong : hovered ? kNormal : kDim, label);
        if (clicked) dock_tab = static_cast<app::DockTab>(tab);
        if (static_cast<std::uint8_t>(dock_tab) == tab) {
            chosen = ImRect(a, b);
            underline_width = size.x;
        }
        ImGui::SameLine();
    }
    // Ends the single row, so the strip's content width covers every tab and the horizontal scroll
    // bar can reach them.
    ImGui::NewLine();
    // The underline goes over the strip's scroll bar, which takes the bottom of the strip and
    // would otherwise hide it.
    if (chosen.GetWidth() > 0.0f) {
        const ImRect& inner = strip->InnerClipRect;
        // The clip is stretched down to the strip window's outer bottom, past the inner clip rect.
        list->PushClipRect(inner.Min, {inner.Max.x, std::max(inner.Max.y, strip->Rect().Max.y)}, false);
        const float cx = chosen.GetCenter().x;
        // The underline is the label's width, centred under the tab, in the bottom 2 px of its
        // button.
        list->AddRectFilled({cx - underline_width / 2, chosen.Max.y - 2}, {cx + underline_width / 2, chosen.Max.y},
                            paint_color(accent), 1.0f);
        list->PopClipRect();
        bring_chosen_tab_into_view(strip, static_cast<std::uint8_t>(dock_tab), chosen);
    }
    ImGui::PopStyleVar();
}

void status_line(const Rect& r, const PanelContext& panel, const PresetStore& presets) {
    // Written with negations so NaN sizes also bail out, as do rects under 1 px.
    if (!(r.width() >= 1.0f) || !(r.height() >= 1.0f)) return;
    const bool message = panel.status_line_text.has_value();
    std::string summary;
    if (!message) summary = status_summary(presets.current().preset.name, panel.source_label, panel.fps);
    const std::string_view text = message ? *panel.status_line_text : summary;
    ImFont* font = font_of(Family::Mono, 9.5f);
    ImDrawList* list = ImGui::GetWindowDrawList();
    // The measured size is reused: it centres the text vertically, and its width tells whether the
    // ellipsis cut anything.
    const ImVec2 size = font->CalcTextSizeA(9.5f, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    const float cy = (r.min.y + r.max.y) * 0.5f;
    const ImVec2 a(r.min.x, std::round(cy - size.y * 0.5f)), b(r.max.x, a.y + size.y);
    ImGui::PushFont(font);
    // A transient message is drawn in kNormal, the summary in the dimmer kCaption.
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(to_imgui(message ? kNormal : kCaption, 1.0f)));
    ImGui::RenderTextEllipsis(list, a, b, r.max.x, r.max.x, text.data(), text.data() + text.size(), &size);
    ImGui::PopStyleColor();
    ImGui::PopFont();
    // The full text appears as a tooltip only when it was cut short and the pointer is over the
    // line.
    if (size.x > r.width() && ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(r.min, r.max)) tooltip_text(text);
}

// The reset button is absent on the My Presets and Marketplace tabs. On the Window tab it is
// always enabled; elsewhere only if the current preset's source is editable.
void settings_footer(const Rect& footer, std::vector<UiAction>& actions, const PanelContext& panel,
                     app::DockTab dock_tab, VisualMode live, const PresetStore& presets, Color accent) {
    using app::DockTab;
    const bool with_reset = dock_tab != DockTab::MyPresets && dock_tab != DockTab::Marketplace;
    const bool reset_enabled = dock_tab == DockTab::Window || preset_source_editable(presets.current().source);
    const auto width = [](std::string_view t) { return text_button_width(text_size(Family::Proportional, 11.0f, t).x); };
    // Widths must follow the button order placed below (Salir, Ocultar, Deshacer, [Restablecer],
    // Guardar), since buttons are placed by index. On Marketplace count ends at 4 and Guardar
    // takes index 3.
    std::array<float, 5> widths = {width("Salir"), width("Ocultar"), width("Deshacer")};
    std::size_t count = 3;
    if (with_reset) widths[count++] = width("Restablecer");
    widths[count++] = accent_button_width(text_size(Family::Proportional, 11.0f, "Guardar").x);
    // footer_layout gets exactly `count` widths and also returns the leftover status rect.
    const FooterLayout l = footer_layout(footer, std::span<const float>(widths).first(count));

    const auto place = [&](std::size_t i) { ImGui::SetCursorScreenPos(l.buttons[i].min); };
    place(0);
    if (text_button("Salir").clicked) actions.push_back(UiAction::plain(Tag::Quit));
    place(1);
    if (text_button("Ocultar").clicked) actions.push_back(UiAction::plain(Tag::Hide));
    place(2);
    ImGui::BeginDisabled(!panel.can_undo);
    if (text_button("Deshacer").clicked) actions.push_back(UiAction::plain(Tag::Undo));
    if (ImGui::IsItemHovered()) tooltip_text("Deshacer el último cambio");
    ImGui::EndDisabled();
    std::size_t next = 3;
    if (with_reset) {
        place(next++);
        ImGui::BeginDisabled(!reset_enabled);
        // The action carries the current tab, so only that tab's settings of the preset are reset.
        if (text_button("Restablecer").clicked) actions.push_back(UiAction::reset_tab(dock_tab));
        if (ImGui::IsItemHovered())
            tooltip_text(fmt::format("Restablecer solo «{}» de este preset",
                                     tab_label(static_cast<std::uint8_t>(dock_tab), live)));
        ImGui::EndDisabled();
    }
    place(next);
    if (accent_button("Guardar", accent).clicked) actions.push_back(UiAction::plain(Tag::Save));
    // The status line gets whatever room the buttons leave.
    status_line(l.status, panel, presets);
}

}  // namespace

void settings_card(float t, bool card_open, const Rect& card, Color accent, Config& config, app::DockTab& dock_tab,
                   PresetStore& presets, std::vector<UiAction>& actions, const PanelContext& panel) {
    // `t` is the slide-in progress. It is clamped to [0, 1], and a non-finite value counts as
    // fully shown; it scales the whole card's alpha.
    const float alpha = std::isfinite(t) ? std::clamp(t, 0.0f, 1.0f) : 1.0f;
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * alpha);
    // While the card is closing it still draws but takes no input.
    ImGui::BeginDisabled(!card_open);
    ImDrawList* list = ImGui::GetWindowDrawList();
    // The frame goes on the parent window's list, under the three children drawn next.
    list->AddRectFilled(card.min, card.max, paint_color(Color{14, 16, 21, 246}), 16.0f);
    stroke_rect_inside(list, card, white_at(14), 16.0f);
    stroke_line(list, {card.min.x + 24.0f, card.min.y + 0.5f}, {card.max.x - 24.0f, card.min.y + 0.5f},
                at_alpha(accent, 120));

    const CardLayout l = card_layout(card);
    const VisualMode live = config.live_params.preset;
    {
        // The braces end DockStyle's life after the footer, before EndDisabled and PopStyleVar.
        DockStyle style(accent);
        begin_child_at("##tab_strip", l.strip,
                       ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_HorizontalScrollbar |
                           ImGuiWindowFlags_NoScrollWithMouse);
        tab_strip(live, dock_tab, accent);
        // The strip scrolls sideways only, with either wheel: its bar takes 4 px of the 30, and
        // ImGui's wheel would otherwise scroll the tabs up by that much.
        if (ImGui::IsWindowHovered()) {
            const ImGuiIO& io = ImGui::GetIO();
            // The horizontal wheel wins when present, else the vertical wheel scrolls sideways;
            // Ctrl+wheel is left alone. One notch with a 12 px font moves 60 px, and a positive
            // wheel scrolls left.
            const float wheel = io.MouseWheelH != 0.0f ? io.MouseWheelH : io.MouseWheel;
            if (wheel != 0.0f && !io.KeyCtrl)
                ImGui::SetScrollX(ImGui::GetScrollX() - wheel * ImGui::GetFontSize() * 5.0f);
        }
        ImGui::EndChild();
        stroke_line(list, {l.content.min.x, l.rule1_y}, {l.content.max.x, l.rule1_y}, white_at(12));

        begin_child_at("##tab_body", l.body, ImGuiWindowFlags_NoBackground);
        // The body gets its own child, so a long tab scrolls on its own, below the strip's first
        // rule.
        tab_body_frame(presets, config, actions, accent, panel.audio_status_text, panel.sessions, dock_tab,
                       l.body.width());
        ImGui::EndChild();
        stroke_line(list, {l.content.min.x, l.rule2_y}, {l.content.max.x, l.rule2_y}, white_at(12));

        // Too short a card has no room for the footer: the layout leaves it out (no height).
        if (l.footer.height() > 0.0f) {
            // The footer child reaches 2 px above and below the footer rect, while settings_footer
            // still lays out against `l.footer` itself.
            begin_child_at("##footer", make_rect(l.footer.min.x, l.footer.min.y - 2.0f, l.footer.max.x, l.footer.max.y + 2.0f),
                           kPlainChild);
            settings_footer(l.footer, actions, panel, dock_tab, live, presets, accent);
            ImGui::EndChild();
        }
    }
    ImGui::EndDisabled();
    ImGui::PopStyleVar();
}

// ---- bottom bar ------------------------------------------------------------------------------

void scenes_popup(float width, const std::string& active_id, std::vector<UiAction>& actions, bool& open,
                  bool& shuffle_enabled, Color accent, const PresetStore& presets) {
    // The built-in modes form a grid of four per row. Each is matched to the active preset by its
    // id "builtin-<key>". A click closes the pop-up, but only a mode that is not already active
    // emits SelectPreset.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6.0f, 6.0f));
    for (std::size_t i = 0; i < kAllVisualModes.size(); ++i) {
        const VisualMode m = kAllVisualModes[i];
        const std::string id = fmt::format("builtin-{}", visual_mode_key(m));
        const bool selected = active_id == id;
        ImGui::PushID(static_cast<int>(i));
        const Response r = mode_icon_button("##chip", m, selected, mode_accent(m));
        ImGui::PopID();
        if (r.hovered) tooltip_text(visual_mode_display_name(m));
        if (r.clicked) {
            open = false;
            if (!selected) actions.push_back(UiAction::with_id(Tag::SelectPreset, id));
        }
        // Only after i = 3, 7, … does the next chip start a new row.
        if (i % 4 != 3) ImGui::SameLine();
    }
    // The random mode.
    const float row_y = ImGui::GetCursorScreenPos().y;
    // Shuffle flips the caller's bool directly instead of emitting an action.
    const Response shuffle = icon_button("##shuffle", UiIcon::Shuffle, accent, shuffle_enabled);
    if (shuffle.hovered)
        tooltip_text(shuffle_enabled ? "Apagar el modo aleatorio"
                                     : "Ir cambiando de escena solo (elige cuáles en «Aleatorio»)");
    // The label and the Siguiente button follow the state from before this frame's click, so the
    // row changes look one frame later.
    const bool was_enabled = shuffle_enabled;
    if (shuffle.clicked) shuffle_enabled = !shuffle_enabled;
    ImGui::SameLine();
    const std::string_view label = was_enabled ? "Aleatorio: sí" : "Aleatorio";
    const ImVec2 label_size = text_size(Family::Proportional, 11.0f, label);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Reserves the label's width and a 32 px row; the label is then painted at the row's vertical
    // middle, row_y + 16.
    ImGui::Dummy({label_size.x, 32.0f});
    paint_text(ImGui::GetWindowDrawList(), Family::Proportional, 11.0f, {at.x, row_y + 16.0f}, 0.0f, 0.5f,
               was_enabled ? accent : kNormal, label);
    if (was_enabled) {
        ImGui::SameLine();
        ImGui::SetCursorScreenPos({ImGui::GetCursorScreenPos().x, row_y + 1.0f});
        const Response next = text_button("Siguiente");
        if (next.hovered) tooltip_text("Pasar ya a otra escena");
        if (next.clicked) actions.push_back(UiAction::plain(Tag::NextScene));
    }
    // The user's and the imported presets.
    const std::span<const PresetEntry> rows = presets.entries_of(PresetSource::User, PresetSource::Market);
    if (!rows.empty()) {
        add_space(4.0f);
        section_header("MIS PRESETS E IMPORTADOS", accent);
        const float n = static_cast<float>(rows.size());
        // Rows are 28 px with 6 px gaps: 3 rows give 96 px, and 7 rows would give 232, so they are
        // capped at 180 and scroll.
        const float h = std::min(180.0f, n * 28.0f + (n - 1.0f) * 6.0f);
        ImGui::BeginChild("##scene_list", {width, positive_or(h, 1.0f)}, false, ImGuiWindowFlags_NoBackground);
        sharp_edges();
        clipped_rows(static_cast<int>(rows.size()), kPresetRowHeight, [&](int i) {
            const PresetEntry& e = rows[static_cast<std::size_t>(i)];
            const bool selected = e.preset.id == active_id;
            if (preset_list_row(e, selected).clicked) {
                open = false;
                // As with the chips, choosing the active preset only closes the pop-up.
                if (!selected) actions.push_back(UiAction::with_id(Tag::SelectPreset, e.preset.id));
            }
        });
        ImGui::EndChild();
    }
    // A full-width, zero-height item, so the content spans `width` even with no preset list.
    ImGui::Dummy({width, 0.0f});
    ImGui::PopStyleVar();
}

namespace {

// Draws one slider per slot the layout offers, up to the number of specs for the live mode. Each
// spec names a float member of VisualCfg, so a drag writes straight into the live config. All
// sliders are disabled when the preset is not editable.
void quick_controls_row(const BarLayout& l, bool editable, VisualCfg& live, Color accent) {
    ImGui::BeginDisabled(!editable);
    const auto& specs = quick_slider_specs(live.preset);
    ImDrawList* list = ImGui::GetWindowDrawList();
    for (std::size_t i = 0; i < l.slider_slots.size() && i < specs.size(); ++i) {
        const QuickSliderSpec& spec = specs[i];
        const QuickSliderParts parts = quick_slider_parts(l.slider_slots[i]);
        float& value = live.*spec.field;
        const float cy = (parts.header.min.y + parts.header.max.y) * 0.5f;
        paint_text(list, Family::Outfit, 9.5f, {parts.header.min.x + 6.0f, cy}, 0.0f, 0.5f, kDim, spec.label);
        // The current value is right-aligned in the header with two decimals, opposite the spec's
        // label.
        paint_text(list, Family::Mono, 10.0f, {parts.header.max.x - 6.0f, cy}, 1.0f, 0.5f, kStrong,
                   format_two_decimals(value));
        ImGui::SetCursorScreenPos(parts.track.min);
        // Slider ids repeat across slots, so the slot index separates them.
        ImGui::PushID(static_cast<int>(i));
        slider_track(value, spec.minimum, spec.maximum, accent, parts.track.width());
        ImGui::PopID();
    }
    ImGui::EndDisabled();
}

}  // namespace

void dock_title_row(const Rect& bar, Color accent, VisualCfg& live, bool& shuffle_enabled, PresetStore& presets,
                    std::vector<UiAction>& actions, bool& card_open, const PanelContext& panel, bool editable) {
    DockStyle style(accent);
    const BarLayout l = bar_layout(bar);
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID popup_key = ImGui::GetID("##scenes_popup_open");
    // The pop-up's open state persists across frames in state storage, keyed under the bar's ID
    // stack.
    bool popup_open = storage->GetBool(popup_key, false);

    std::string title = presets.current().preset.name;
    if (shuffle_enabled) title += " · aleatorio";

    ImGui::SetCursorScreenPos(l.mode_button.min);
    const Response mode = mode_icon_button("##mode", live.preset, true, accent);
    if (mode.hovered) tooltip_text(title);
    ImGui::SetCursorScreenPos(l.scenes_toggle.min);
    const Response toggle = icon_button("##scenes", popup_open ? UiIcon::Collapse : UiIcon::Expand, accent, popup_open);
    if (toggle.hovered) tooltip_text(popup_open ? "Ocultar escenas" : "Escenas");
    // The mode icon and the scenes toggle both open and close the pop-up.
    const bool flipped = mode.clicked || toggle.clicked;
    if (flipped) popup_open = !popup_open;

    if (popup_open) {
        // A pivot of (0, 1) anchors the pop-up's bottom-left corner 10 px left of and 12 px above
        // the mode button, so it grows upward. Height 0 lets it fit its content; the 240 width is
        // 220 of content plus 10 px padding on each side.
        ImGui::SetNextWindowPos({l.mode_button.min.x - 10.0f, l.mode_button.min.y - 12.0f}, ImGuiCond_Always,
                                {0.0f, 1.0f});
        ImGui::SetNextWindowSize({220.0f + 20.0f, 0.0f}, ImGuiCond_Always);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10.0f, 10.0f));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 14.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
        ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imgui_vec4(Color{14, 17, 21, 248}));
        ImGui::PushStyleColor(ImGuiCol_Border, to_imgui_vec4(white_at(16)));
        ImGui::Begin("##scenes_popup", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
        sharp_edges();
        ImGui::PopStyleColor(2);
        // The padding, rounding, border and colours only shape the window itself, so they are
        // popped straight after Begin, before its content.
        ImGui::PopStyleVar(3);
        const ImVec2 popup_pos = ImGui::GetWindowPos(), popup_size = ImGui::GetWindowSize();
        const Rect popup = make_rect(popup_pos.x, popup_pos.y, popup_pos.x + popup_size.x, popup_pos.y + popup_size.y);
        const std::string active_id = presets.current().preset.id;
        scenes_popup(220.0f, active_id, actions, popup_open, shuffle_enabled, accent, presets);
        ImGui::End();
        const ImGuiIO& io = ImGui::GetIO();
        bool clicked = false;
        // Any press of the first three buttons this frame. Outside the pop-up it closes it, except
        // on the frame the toggle flipped, whose own click lies outside and would otherwise close
        // the pop-up it just opened.
        for (int b = 0; b < 3; ++b) clicked = clicked || io.MouseClicked[b];
        const bool inside = io.MousePos.x >= popup.min.x && io.MousePos.x < popup.max.x &&
                            io.MousePos.y >= popup.min.y && io.MousePos.y < popup.max.y;
        if (!flipped && clicked && !inside) popup_open = false;
    }
    // Written back every frame, including closes made inside scenes_popup by picking a scene.
    storage->SetBool(popup_key, popup_open);

    // The header row, right to left.
    ImGui::SetCursorScreenPos(l.close.min);
    const Response close = icon_button("##close", UiIcon::Close, accent, false);
    if (close.hovered) tooltip_text("Cerrar");
    // Closing the menu goes through an action; the card toggle below flips `card_open` directly.
    if (close.clicked) actions.push_back(UiAction::plain(Tag::CloseMenu));
    ImGui::SetCursorScreenPos(l.card_toggle.min);
    const Response card = icon_button("##card", card_open ? UiIcon::Collapse : UiIcon::Expand, accent, card_open);
    if (card.hovered) tooltip_text(card_open ? "Ocultar ajustes" : "Más ajustes");
    if (card.clicked) card_open = !card_open;
    ImGui::SetCursorScreenPos(l.undo.min);
    // undo_button appends its own action.
    undo_button(panel.can_undo, accent, actions);
    const float dx = (l.divider.min.x + l.divider.max.x) * 0.5f;
    stroke_line(ImGui::GetWindowDrawList(), {dx, l.divider.min.y}, {dx, l.divider.max.y}, white_at(12));
    // Sliders are drawn only when the layout found room for some.
    if (l.sliders.count > 0) quick_controls_row(l, editable, live, accent);
}

// ---- the pass --------------------------------------------------------------------------------

void PanelPass::setup_look() { setup_ui_look(); }

void PanelPass::pass(app::App& app, runner::Context& ctx, runner::Frame& frame) {
    std::optional<std::pair<std::int32_t, std::int32_t>> inner;
    // A frame without a native window leaves `inner` empty, and screen_rect_from works from the
    // scale and the context's screen rect.
    if (runner::NativeWindow* w = frame.window()) {
        const runner::PixelSize s = w->client_size();
        inner = std::make_pair(s.width, s.height);
    }
    const Rect screen = screen_rect_from(inner, ctx.pixels_per_point, ctx.screen_rect);
    // The frame IO lives until run returns, so every action handled at its end can use it.
    app::RunnerFrameIo io(ctx, frame);
    run(app, screen, ctx.input.dropped_files, &io);
}

void PanelPass::run(app::App& app, const Rect& screen, std::span<const std::string> dropped, app::FrameIo* io) {
    ImGui::SetNextWindowPos(screen.min);
    ImGui::SetNextWindowSize({positive_or(screen.width(), 1.0f), positive_or(screen.height(), 1.0f)});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    // The root window spans the screen with no padding, border or background, and never comes to
    // front, so the card and bar children inside it carry all the interaction.
    ImGui::Begin("##zintu_ui", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoNav |
                     ImGuiWindowFlags_NoFocusOnAppearing);
    sharp_edges();
    ImGui::PopStyleVar(2);
    ImDrawList* list = ImGui::GetWindowDrawList();

    // Background and scene under everything else.
    list->AddRectFilled(screen.min, screen.max, IM_COL32(0, 0, 0, 255));
    // The scene is painted after the black fill, so it covers it.
    if (app.scene_callback()) runner::add_paint_callback(list, screen, app.scene_callback());

    const Instant now = app.clock().now();
    const bool show_button =
        settings_button_visible(app.window_flags.menu_open, app.config.mode, app.config.window.ui_auto_hide,
                                since(app.window_flags.last_interaction, now));

    // Empty dropped paths are skipped. Any real file opens both the menu and the card and stamps
    // the interaction time.
    std::vector<std::filesystem::path> paths;
    for (const std::string& p : dropped)
        if (!p.empty()) paths.emplace_back(p);
    if (!paths.empty()) {
        app.import_preset_files(paths);
        app.window_flags.menu_open = true;
        app.card_open = true;
        app.window_flags.last_interaction = now;
    }

    const Color accent = mode_accent(app.config.live_params.preset);
    if (show_button) {
        const Rect r = settings_button_rect(screen);
        ImGui::SetCursorScreenPos(r.min);
        const bool clicked = ImGui::InvisibleButton("##settings_button", {r.width(), r.height()});
        const bool hovered = ImGui::IsItemHovered();
        const ImVec2 c = centre_of(r);
        list->AddRectFilled(r.min, r.max, paint_color(Color{9, 11, 14, 225}), 14.0f);
        stroke_rect_inside(list, r, white_at(hovered ? 26 : 12), 14.0f);
        paint_icon(list, {c.x - 5.0f, c.y}, UiIcon::Settings, hovered ? kStrong : kNormal);
        list->AddCircleFilled({c.x + 12.0f, c.y}, 2.5f, paint_color(accent));
        if (hovered) tooltip_text("Ajustes");
        // The button opens the menu but leaves the card as it was.
        if (clicked) {
            app.window_flags.menu_open = true;
            app.window_flags.last_interaction = now;
        }
    }

    // The overlay draws whether or not the menu is open, in the root window's list.
    if (app.window_flags.debug_overlay) {
        DebugInfo info;
        info.mode = app.config.mode;
        info.fps = app.fps;
        info.audio_status = app.audio.audio_status.text();
        info.target = app.window_state->fields().target;
        info.features = app.features;
        info.follow_spotify = app.config.window.follow_spotify;
        info.visible = app.window_flags.visible;
        info.window_handle = app.window_handle;
        const std::string text = debug_overlay_text(info);
        ImFont* font = font_of(Family::Monospace, 12.5f);
        const ImVec2 size = font->CalcTextSizeA(12.5f, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
        const ImVec2 a(screen.min.x + 14.0f, screen.min.y + 14.0f);
        // The backing box is the text size plus 10 px padding on each side.
        list->AddRectFilled(a, {a.x + size.x + 20.0f, a.y + size.y + 20.0f}, IM_COL32(0, 0, 0, 185), 8.0f);
        list->AddText(font, 12.5f, {a.x + 10.0f, a.y + 10.0f}, IM_COL32(255, 255, 255, 255), text.data(),
                      text.data() + text.size());
    }

    // With the menu closed nothing below runs: no snapshot, no preset flush, no actions.
    if (!app.window_flags.menu_open) {
        ImGui::End();
        return;
    }

    const PanelContext panel = build_panel_context(app, now);
    // Taken before any control of the pass runs.
    const app::UndoSnapshot before = app::UndoSnapshot::capture(app.config);
    std::vector<UiAction> actions;
    const bool editable = preset_source_editable(app.presets->current().source);
    // The card was never shown before: it slides in from closed.
    const float t = animate_bool(ImGui::GetID("##card_anim"), app.card_open, 0.18f, 0.0f);
    const Rect bar = bar_rect(screen);
    // A card under 0.1% of its slide is skipped entirely, drawing nothing and taking no input.
    if (t > 0.001f) {
        // card_rect takes `t`, so the card's position follows the animation.
        const Rect card = card_rect(screen, bar, t);
        begin_child_at("##card", card, kPlainChild);
        settings_card(t, app.card_open, card, accent, app.config, app.dock_tab, *app.presets, actions, panel);
        ImGui::EndChild();
    }
    // The bar child is the bar shrunk by 12 px.
    begin_child_at("##bar", shrink(bar, 12.0f), kPlainChild);
    // The chrome goes into the bar's own list: a child's list is drawn after its parent's and
    // after the card's, so the bar and its shadow lie over a card that slides in behind them.
    ImDrawList* bar_list = ImGui::GetWindowDrawList();
    // The clip is widened to the screen so the shadow, 6 px beyond each side, 3 above and 9 below,
    // is not cut by the shrunken child.
    bar_list->PushClipRect(screen.min, screen.max, false);
    bar_list->AddRectFilled({bar.min.x - 6.0f, bar.min.y - 3.0f}, {bar.max.x + 6.0f, bar.max.y + 9.0f},
                            paint_color(Color{0, 0, 0, 70}), 24.0f);
    bar_list->AddRectFilled(bar.min, bar.max, paint_color(Color{9, 11, 15, 242}), 18.0f);
    stroke_rect_inside(bar_list, bar, white_at(14), 18.0f);
    bar_list->PopClipRect();
    dock_title_row(bar, accent, app.config.live_params, app.config.shuffle.enabled, *app.presets, actions,
                   app.card_open, panel, editable);
    ImGui::EndChild();
    ImGui::End();

    // Runs only while the menu is open, after this frame's edits.
    app.presets->flush_if_due();
    // One drag is one step: the edit is pushed once no pointer button is held.
    const ImGuiIO& imgui_io = ImGui::GetIO();
    bool button_down = false;
    // Checks all five ImGui mouse buttons.
    for (int b = 0; b < 5; ++b) button_down = button_down || imgui_io.MouseDown[b];
    app::coalesce(app.undo, before, app.config, actions, button_down);
    // Actions run in the order appended (card first, then bar) and only after coalesce has seen
    // the config the widgets left.
    for (UiAction& action : actions) app.handle_action(std::move(action), io);
}

// Each call returns a new PanelPass as the app's UI layer.
std::unique_ptr<app::UiLayer> make_panel() { return std::make_unique<PanelPass>(); }

}  // namespace zintu::ui
