#include "ui/widgets.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>

#include <fmt/format.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "ui/strokes.hpp"
#include "ui/style.hpp"
#include "ui/tab_logic.hpp"
#include "util/float_text.hpp"
#include "util/white_space.hpp"

namespace zintu::ui {

// Text fields hold every character a preset file can (emoji among them) only with ImGui's
// 32-bit characters.
static_assert(sizeof(ImWchar) == 4, "Dear ImGui must be built with IMGUI_USE_WCHAR32");

namespace {

Response item_response(bool clicked) {
    Response r;
    r.min = ImGui::GetItemRectMin();
    r.max = ImGui::GetItemRectMax();
    r.hovered = ImGui::IsItemHovered();
    r.active = ImGui::IsItemActive();
    r.clicked = clicked;
    return r;
}

// ImGui pastes a format's text as it is when it holds no conversion; "%" must be doubled.
std::string as_literal_format(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

// A row as wide as the space left and `height` high at the cursor; returns its rectangle.
Rect row_at_cursor(float height) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    return make_rect(p.x, p.y, p.x + w, p.y + height);
}

// ImGui keeps one outline colour for every state of its own frames (text field, colour
// button): it is chosen from the state of the item about to be drawn, hover as of the
// previous frame.
void push_state_outline(ImGuiID id) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    const Color c = g.ActiveId == id                 ? at_alpha(dock_accent(), 150)
                    : g.HoveredIdPreviousFrame == id ? white_at(26)
                                                     : white_at(12);
    ImGui::PushStyleColor(ImGuiCol_Border, to_imgui_vec4(c));
}

// The dashes keyboards and copied text give for a minus: the minus sign, the figure and en
// dashes and their kin, the small and full-width hyphen-minus.
bool is_minus_sign(char32_t c) {
    return c == 0x2212 || (c >= 0x2010 && c <= 0x2015) || c == 0xFE58 || c == 0xFE63 || c == 0xFF0D;
}

// What a value box takes as typed: the toolkit's own scientific set (digits, the point, signs,
// an exponent, "*" and "/"), with a comma (the Spanish decimal separator) turned into the
// point as it is typed or pasted.
int value_box_char_filter(ImGuiInputTextCallbackData* data) {
    ImWchar& c = data->EventChar;
    if (c == ',') c = '.';
    if (is_minus_sign(c)) c = '-';
    const bool kept = (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == '*' || c == '/' ||
                      c == 'e' || c == 'E';
    return kept ? 0 : 1;
}

// The number a value box's text says: the whole text (blanks around it aside), a comma counting
// as the decimal point and a leading "+" as a sign ("+2" is 2); none when it is anything else,
// such as "1.2.3", "-" or the toolkit's own arithmetic on the old value ("*2", "/4").
std::optional<double> typed_number(std::string_view text) {
    std::string s(trim_white_space(text));
    std::replace(s.begin(), s.end(), ',', '.');
    std::string_view digits = s;
    // One sign at most: "+-2" is no number.
    if (digits.starts_with('+') && !digits.substr(1).starts_with('-')) digits.remove_prefix(1);
    double v = 0.0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// The value box while it is being typed into (the toolkit's number field opened it): its own
// text field in the field's place. The value follows the text as it is typed; while the text
// is no number, or is again the text typing started from (Escape brings it back), the value
// is the one typing started from.
bool value_box_typing(ImGuiID id, float& value, float minimum, float maximum, Formatter formatter, float started_from) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 at = window->DC.CursorPos;
    const ImRect bb(at, {at.x + ImGui::CalcItemWidth(), at.y + ImGui::GetFrameHeight()});
    ImGui::ItemSize(bb, ImGui::GetStyle().FramePadding.y);
    if (!ImGui::ItemAdd(bb, id, &bb, ImGuiItemFlags_Inputable)) return false;
    // The field keeps its own text while typing; this one is what Escape compares with.
    const std::string shown(trim_white_space(formatter(value)));
    char buf[64] = {};
    shown.copy(buf, sizeof buf - 1);
    // As the toolkit's own temporary field does, merged into the item added above; that one
    // takes no character filter.
    window->DC.CursorPos = bb.Min;
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_CallbackCharFilter;
    flags |= ImGuiInputTextFlags_NoMarkEdited | ImGuiInputTextFlags_MergedItem;
    if (!ImGui::InputTextEx("##value", nullptr, buf, sizeof buf, bb.GetSize(), flags, value_box_char_filter))
        return false;
    const ImGuiInputTextState& state = ImGui::GetCurrentContext()->InputTextState;
    const bool as_started =
        state.ID == id && !state.InitialTextA.empty() && std::strcmp(buf, state.InitialTextA.Data) == 0;
    const std::optional<double> typed = typed_number(buf);
    const float stored = clamp_into(typed && !as_started ? narrow_to_f32(*typed) : started_from, minimum, maximum);
    if (stored == value) return false;
    value = stored;
    ImGui::MarkItemEdited(id);
    return true;
}

}  // namespace

void push_id_text(std::string_view text) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiID seed = window->IDStack.back();
    ImGui::PushOverrideID(ImHashData(text.data(), text.size(), seed));
}

void add_space(float h) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + h); }

float animate_bool(ImGuiID id, bool value, float duration, std::optional<float> start) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // Absent (first call): -1.
    const float stored = storage->GetFloat(id, -1.0f);
    const float current = stored >= 0.0f ? stored : start ? *start : value ? 1.0f : 0.0f;
    const float next = animate_toward(current, value, ImGui::GetIO().DeltaTime, duration);
    storage->SetFloat(id, next);
    return next;
}

bool slider_value_box(float& value, float minimum, float maximum, Formatter formatter, float width, Color accent) {
    bool changed = false;
    const float clamped = clamp_into(value, minimum, maximum);
    if (!(clamped == value)) {
        value = clamped;
        changed = true;
    }
    ImGui::PushFont(font_of(Family::Mono, 10.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4.0f, 4.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    ImGui::SetNextItemWidth(std::max(width, 50.0f));
    // The text follows the region's widget states; the field's own hover is known only once it is
    // drawn, so the previous frame's answer is taken (as ImGui does for its own hover delays).
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImGuiID id = ImGui::GetID("##value");
    const Color text = g.ActiveId == id ? kWhite : g.HoveredIdPreviousFrame == id ? kStrong : kNormal;
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec4(text));
    // The value typing started from, for text that says no number.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID started_key = ImGui::GetID("##typed_from");
    if (ImGui::TempInputIsActive(id)) {
        changed |= value_box_typing(id, value, minimum, maximum, formatter, storage->GetFloat(started_key, value));
    } else {
        const float before = value;
        const std::string format = as_literal_format(formatter(value));
        if (ImGui::DragFloat("##value", &value, value_box_speed(minimum, maximum), minimum, maximum, format.c_str(),
                             ImGuiSliderFlags_AlwaysClamp)) {
            value = clamp_into(value, minimum, maximum);
            changed = true;
        }
        // A click or Tab just opened the field for typing; the frames after this one type through
        // value_box_typing.
        if (ImGui::TempInputIsActive(id)) storage->SetFloat(started_key, before);
    }
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    ImGui::PopFont();
    const bool lit = ImGui::IsItemHovered() || ImGui::IsItemActive() || ImGui::IsItemFocused();
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    stroke_rect_inside(ImGui::GetWindowDrawList(), {a, b}, lit ? at_alpha(accent, 140) : white_at(12), 6.0f);
    return changed;
}

void slider_row(std::string_view label, float& value, float minimum, float maximum, Color accent, Formatter formatter) {
    push_id_text(label);
    const Rect row = row_at_cursor(18.0f);
    ImDrawList* list = ImGui::GetWindowDrawList();
    paint_text(list, Family::Proportional, 11.0f, {row.min.x, (row.min.y + row.max.y) * 0.5f}, 0.0f, 0.5f, kNormal,
               label);
    const std::string text = formatter(clamp_into(value, minimum, maximum));
    const float box_w = std::max(50.0f, text_size(Family::Mono, 10.0f, text).x + 8.0f);
    ImGui::SetCursorScreenPos({row.max.x - box_w, row.min.y});
    slider_value_box(value, minimum, maximum, formatter, box_w, accent);
    ImGui::SetCursorScreenPos({row.min.x, row.max.y + ImGui::GetStyle().ItemSpacing.y});
    slider_track(value, minimum, maximum, accent, row.width());
    add_space(8.0f);
    ImGui::PopID();
}

Response slider_track(float& value, float minimum, float maximum, Color accent, float width) {
    const float w = std::isnan(width) ? 40.0f : std::max(width, 40.0f);
    const bool clicked = ImGui::InvisibleButton("##track", {w, 18.0f});
    Response r = item_response(clicked);
    const Rect rect{r.min, r.max};
    const ImGuiIO& io = ImGui::GetIO();
    // The release of a click counts too: the pointer may have moved since the last held frame.
    if ((r.active || r.clicked) && ImGui::IsMousePosValid(&io.MousePos)) {
        const float next = track_value_at(io.MousePos.x, rect, minimum, maximum);
        if (track_stores(value, next)) {
            value = next;
            r.changed = true;
        }
    }
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float left = track_left(rect), right = track_right(rect);
    const float cy = (rect.min.y + rect.max.y) * 0.5f;
    list->AddRectFilled({left, cy - 2}, {right, cy + 2}, paint_color(kField), 2.0f);
    stroke_rect_outside(list, make_rect(left, cy - 2, right, cy + 2), white_at(12), 2.0f);
    const float knob = left + (right - left) * track_fraction(value, minimum, maximum);
    if (knob > left) list->AddRectFilled({left, cy - 2}, {knob, cy + 2}, paint_color(accent), 2.0f);
    const bool lit = r.hovered || r.active;
    if (lit) list->AddCircleFilled({knob, cy}, 10.0f, paint_color(at_alpha(accent, 34)));
    list->AddCircleFilled({knob, cy}, 6.0f, paint_color(kStrong));
    list->AddCircle({knob, cy}, 6.0f, paint_color(lit ? accent : kDarkText), 0, 1.5f);
    if (lit) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return r;
}

Response toggle_switch(bool& value, std::string_view label, Color accent) {
    push_id_text(label);
    const Rect row = row_at_cursor(kSwitchHeight);
    Response r = item_response(ImGui::InvisibleButton("##switch", {row.width(), kSwitchHeight}));
    if (r.clicked) {
        value = !value;
        r.changed = true;
    }
    const float t = animate_bool(ImGui::GetID("##anim"), value, 0.12f);
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float cy = (row.min.y + row.max.y) * 0.5f;
    if (r.hovered) list->AddRectFilled({row.min.x - 4, row.min.y}, {row.max.x + 4, row.max.y}, paint_color(white_at(6)), 6.0f);
    paint_text(list, Family::Proportional, 11.0f, {row.min.x, cy}, 0.0f, 0.5f, value ? kStrong : kNormal, label);
    const ImVec2 a(row.max.x - 31.0f, cy - 8.0f), b(row.max.x - 1.0f, cy + 8.0f);
    list->AddRectFilled(a, b, paint_color(lerp_color(kField, at_alpha(accent, 70), t)), 8.0f);
    stroke_rect_inside(list, {a, b}, lerp_color(white_at(26), at_alpha(accent, 170), t), 8.0f);
    const float kx = (b.x - 8.0f) * t + (a.x + 8.0f) * (1.0f - t);
    list->AddCircleFilled({kx, cy}, 5.0f, paint_color(lerp_color(kDim, accent, t)));
    ImGui::PopID();
    return r;
}

namespace {

Response framed_button(std::string_view text, float width, Color fill_idle, Color fill_hover, Color fill_active,
                       Color outline, Color text_colour) {
    push_id_text(text);
    Response r = item_response(ImGui::InvisibleButton("##button", {positive_or(width, 1.0f), 30.0f}));
    ImDrawList* list = ImGui::GetWindowDrawList();
    const Color fill = r.active ? fill_active : r.hovered ? fill_hover : fill_idle;
    list->AddRectFilled(r.min, r.max, paint_color(fill), 8.0f);
    stroke_rect_inside(list, {r.min, r.max}, outline, 8.0f);
    paint_text(list, Family::Proportional, 11.0f, centre_of({r.min, r.max}), 0.5f, 0.5f, text_colour, text);
    ImGui::PopID();
    return r;
}

}  // namespace

Response text_button(std::string_view text) {
    const ImGuiStyle& s = ImGui::GetStyle();
    const auto fill = [&](ImGuiCol c) {
        const ImVec4 v = s.Colors[c];
        // Style colours are straight; turn them back into the panel's premultiplied form.
        const Color straight{static_cast<std::uint8_t>(v.x * 255 + 0.5f), static_cast<std::uint8_t>(v.y * 255 + 0.5f),
                             static_cast<std::uint8_t>(v.z * 255 + 0.5f), 255};
        return at_alpha(straight, static_cast<std::uint8_t>(std::clamp(v.w, 0.0f, 1.0f) * 255 + 0.5f));
    };
    return framed_button(text, text_button_width(text_size(Family::Proportional, 11.0f, text).x),
                         fill(ImGuiCol_Button), fill(ImGuiCol_ButtonHovered), fill(ImGuiCol_ButtonActive), white_at(16),
                         kNormal);
}

Response accent_button(std::string_view text, Color accent) {
    return framed_button(text, accent_button_width(text_size(Family::Proportional, 11.0f, text).x), accent, accent,
                         accent, Color{}, kDarkText);
}

Response icon_button(const char* id, UiIcon icon, Color accent, bool selected) {
    Response r = item_response(ImGui::InvisibleButton(id, {32.0f, 32.0f}));
    ImDrawList* list = ImGui::GetWindowDrawList();
    if (r.hovered)
        list->AddRectFilled(r.min, r.max, paint_color(white_at(14)), 10.0f);
    else if (selected)
        list->AddRectFilled(r.min, r.max, paint_color(at_alpha(accent, 26)), 10.0f);
    paint_icon(list, centre_of({r.min, r.max}), icon, selected ? accent : r.hovered ? kStrong : kNormal);
    return r;
}

Response mode_icon_button(const char* id, VisualMode mode, bool selected, Color accent) {
    Response r = item_response(ImGui::InvisibleButton(id, {40.0f, 40.0f}));
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->PushClipRect({r.min.x - 1, r.min.y - 1}, {r.max.x + 1, r.max.y + 1}, true);
    if (selected)
        list->AddRectFilled(r.min, r.max, paint_color(at_alpha(accent, 26)), 12.0f);
    else if (r.hovered)
        list->AddRectFilled(r.min, r.max, paint_color(white_at(8)), 12.0f);
    const Color outline = selected ? at_alpha(accent, 150) : r.hovered ? white_at(26) : white_at(12);
    stroke_rect_inside(list, {r.min, r.max}, outline, 12.0f);
    const ImVec2 c = centre_of({r.min, r.max});
    paint_mode_icon(list, {c.x - 10, c.y - 10}, {c.x + 10, c.y + 10}, mode,
                    selected ? accent : r.hovered ? kNormal : kDim);
    list->PopClipRect();
    return r;
}

void section_header(std::string_view text, Color accent) {
    const Rect row = row_at_cursor(18.0f);
    ImGui::Dummy({row.width(), 18.0f});
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float cy = (row.min.y + row.max.y) * 0.5f;
    list->AddRectFilled({row.min.x, cy - 4}, {row.min.x + 2, cy + 4}, paint_color(accent), 1.0f);
    paint_text(list, Family::Outfit, 9.5f, {row.min.x + 8, cy}, 0.0f, 0.5f, kCaption, text);
    add_space(2.0f);
}

void hint(std::string_view text) {
    ImGui::PushFont(font_of(Family::Mono, 9.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec4(kCaption));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

namespace {

// Keeps the buffer at most `max_chars` characters, dropping the excess just before the cursor
// (the text that was just typed or pasted).
void cut_to_chars(ImGuiInputTextCallbackData* data, std::size_t max_chars) {
    const std::string_view buf(data->Buf, static_cast<std::size_t>(data->BufTextLen));
    const std::size_t total = utf8_char_count(buf);
    if (total <= max_chars) return;
    const std::size_t excess = total - max_chars;
    const std::size_t cursor = std::min(static_cast<std::size_t>(std::max(data->CursorPos, 0)), buf.size());
    const std::size_t before = utf8_char_count(buf.substr(0, cursor));
    if (before >= excess) {
        const std::size_t from = utf8_prefix_bytes(buf, before - excess);
        data->DeleteChars(static_cast<int>(from), static_cast<int>(cursor - from));
    } else {
        const std::size_t keep = utf8_prefix_bytes(buf, max_chars);
        data->DeleteChars(static_cast<int>(keep), static_cast<int>(buf.size() - keep));
    }
}

// While ImGui runs a text field, the clipboard it pastes from gives the text the field takes
// (text_field_input): ImGui itself would drop line breaks and tabs, gluing words, and decode a
// broken byte together with the character after it.
class CleanPaste {
public:
    explicit CleanPaste(bool multiline)
        : io_(ImGui::GetIO()), get_(io_.GetClipboardTextFn), data_(io_.ClipboardUserData), multiline_(multiline) {
        if (!get_) return;
        io_.GetClipboardTextFn = &CleanPaste::text;
        io_.ClipboardUserData = this;
    }
    ~CleanPaste() {
        if (!get_) return;
        io_.GetClipboardTextFn = get_;
        io_.ClipboardUserData = data_;
    }
    CleanPaste(const CleanPaste&) = delete;
    CleanPaste& operator=(const CleanPaste&) = delete;

private:
    static const char* text(void* self) {
        auto& me = *static_cast<CleanPaste*>(self);
        const char* raw = me.get_(me.data_);
        if (!raw) return nullptr;
        me.text_ = text_field_input(raw, me.multiline_);
        return me.text_.c_str();
    }
    ImGuiIO& io_;
    const char* (*get_)(void*);
    void* data_;
    bool multiline_;
    std::string text_;
};

struct FieldRules {
    bool multiline;
    std::size_t max_chars;
};

int text_field_callback(ImGuiInputTextCallbackData* data) {
    const FieldRules& rules = *static_cast<const FieldRules*>(data->UserData);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackCharFilter)
        return text_field_drops(data->EventChar, rules.multiline) ? 1 : 0;
    if (data->EventFlag == ImGuiInputTextFlags_CallbackEdit && rules.max_chars > 0) cut_to_chars(data, rules.max_chars);
    return 0;
}

}  // namespace

bool text_field(const char* id, const char* placeholder, std::string& text, bool multiline, ImVec2 size,
                std::size_t max_chars) {
    FieldRules rules{multiline, max_chars};
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackCharFilter;
    if (max_chars > 0) flags |= ImGuiInputTextFlags_CallbackEdit;
    bool changed = false;
    {
        CleanPaste paste(multiline);
        changed = multiline ? ImGui::InputTextMultiline(id, &text, size, flags, text_field_callback, &rules)
                            : ImGui::InputTextWithHint(id, placeholder, &text, flags, text_field_callback, &rules);
    }
    // A text the field was handed with a control character (or a broken sequence) is
    // written back without it.
    if (changed) {
        std::string clean = text_field_input(text, multiline);
        if (clean != text) text = std::move(clean);
    }
    return changed;
}

bool labeled_text_edit(std::string_view caption, std::string& text, const char* placeholder, std::size_t max_chars) {
    push_id_text(caption);
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec4(kNormal));
    ImGui::TextUnformatted(caption.data(), caption.data() + caption.size());
    ImGui::PopStyleColor();
    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x, 1.0f));
    push_state_outline(ImGui::GetID("##text"));
    const bool changed = text_field("##text", placeholder, text, false, {}, max_chars);
    ImGui::PopStyleColor();
    add_space(4.0f);
    ImGui::PopID();
    return changed;
}

void clipped_rows(int count, float height, const std::function<void(int)>& row) {
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const float pitch = height + spacing;
    const ImRect& view = ImGui::GetCurrentWindow()->ClipRect;
    const RowRange shown = visible_rows(count, pitch, ImGui::GetCursorScreenPos().y, view.Min.y, view.Max.y);
    // One item as tall as the skipped rows leaves the cursor and the content size where they would.
    const auto skip = [&](int rows) {
        if (rows > 0) ImGui::Dummy({0.0f, static_cast<float>(rows) * pitch - spacing});
    };
    skip(shown.first);
    for (int i = shown.first; i < shown.end; ++i) row(i);
    skip(count - shown.end);
}

std::string& delete_arm_slot() {
    static std::map<ImGuiContext*, std::string> slots;
    return slots[ImGui::GetCurrentContext()];
}

void delete_button(std::string_view preset_id, std::vector<app::UiAction>& actions) {
    std::string& slot = delete_arm_slot();
    const bool armed = !slot.empty() && slot == preset_id;
    push_id_text(preset_id);
    const Response r = text_button(armed ? "¿Borrar? Clic otra vez" : "Borrar");
    ImGui::PopID();
    if (!r.clicked) return;
    if (armed) {
        slot.clear();
        actions.push_back(app::UiAction::with_id(app::UiAction::Tag::DeletePreset, std::string(preset_id)));
    } else {
        slot = std::string(preset_id);
    }
}

void color_field(std::string_view label, Rgb& colour) {
    push_id_text(label);
    const Rect row = row_at_cursor(18.0f);
    paint_text(ImGui::GetWindowDrawList(), Family::Proportional, 11.0f, {row.min.x, (row.min.y + row.max.y) * 0.5f},
               0.0f, 0.5f, kNormal, label);
    float c[3] = {colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f};
    const float size = ImGui::GetFrameHeight();
    ImGui::SetCursorScreenPos({row.max.x - size, row.min.y});
    // The toolkit's own colour editor brings English words (the picker's "Current" and
    // "Original", its menus and tooltips) and places its picker under the button even past the
    // window's bottom: the button and the picker are used bare, and placed here. The picker
    // keeps one field to type a colour in, "#RRGGBB", which draws its value only.
    constexpr ImGuiColorEditFlags bare = ImGuiColorEditFlags_NoAlpha | ImGuiColorEditFlags_NoTooltip |
                                         ImGuiColorEditFlags_NoOptions | ImGuiColorEditFlags_NoDragDrop |
                                         ImGuiColorEditFlags_NoLabel | ImGuiColorEditFlags_NoSidePreview |
                                         ImGuiColorEditFlags_NoSmallPreview;
    ImGui::PushID("##colour");
    push_state_outline(ImGui::GetID("##ColorButton"));
    if (ImGui::ColorButton("##ColorButton", ImVec4(c[0], c[1], c[2], 1.0f), bare, {size, size}))
        ImGui::OpenPopup("##picker");
    ImGui::PopStyleColor();
    const ImRect button(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    const ImGuiID popup_id = ImGui::GetID("##picker");
    if (ImGui::IsPopupOpen(popup_id, 0)) {
        // Above or below the button, inside the region the field is drawn in (the card's body,
        // so the footer stays free) when it fits there, else inside the window. The size is
        // the picker's of the previous frame (its first frame is not shown).
        ImVec2 picker_size(0.0f, 0.0f);
        if (const ImGuiWindow* w = ImGui::FindWindowByName(fmt::format("##Popup_{:08x}", popup_id).c_str()))
            picker_size = w->Size;
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        const ImVec2 pad = ImGui::GetStyle().DisplaySafeAreaPadding;
        const ImRect window(viewport->Pos.x + pad.x, viewport->Pos.y + pad.y, viewport->Pos.x + viewport->Size.x - pad.x,
                            viewport->Pos.y + viewport->Size.y - pad.y);
        const ImRect region = ImGui::GetCurrentWindow()->InnerClipRect;
        const bool fits = picker_size.x <= region.GetWidth() && picker_size.y <= region.GetHeight();
        ImGuiDir last = ImGuiDir_None;
        ImGui::SetNextWindowPos(ImGui::FindBestWindowPosForPopupEx(button.GetBL(), picker_size, &last,
                                                                   fits ? region : window, button,
                                                                   ImGuiPopupPositionPolicy_ComboBox));
    }
    if (ImGui::BeginPopup("##picker")) {
        sharp_edges();
        // Small enough for a short window, with the hex field's row under the square.
        const ImGuiStyle& style = ImGui::GetStyle();
        const float room = ImGui::GetIO().DisplaySize.y - 2.0f * (style.WindowPadding.y + style.DisplaySafeAreaPadding.y) -
                           size - style.ItemSpacing.y;
        ImGui::SetNextItemWidth(std::clamp(room + size + style.ItemInnerSpacing.x, 4.0f * size, 200.0f));
        if (ImGui::ColorPicker3("##picker", c, bare | ImGuiColorEditFlags_DisplayHex)) {
            const auto byte = [](float v) { return static_cast<std::uint8_t>(std::clamp(std::round(v * 255.0f), 0.0f, 255.0f)); };
            colour = {byte(c[0]), byte(c[1]), byte(c[2])};
        }
        ImGui::EndPopup();
    }
    ImGui::PopID();
    ImGui::PopID();
}

Response preset_list_row(const PresetEntry& entry, bool selected) {
    const Color accent = mode_accent(entry.preset.params.preset);
    push_id_text(entry.preset.id);
    const Rect row = row_at_cursor(kPresetRowHeight);
    Response r = item_response(ImGui::InvisibleButton("##row", {row.width(), kPresetRowHeight}));
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->PushClipRect(row.min, row.max, true);
    const float cy = (row.min.y + row.max.y) * 0.5f;
    if (r.hovered || selected)
        list->AddRectFilled(row.min, row.max, paint_color(selected ? at_alpha(accent, 30) : white_at(8)), 8.0f);
    paint_mode_icon(list, {row.min.x + 7, cy - 7}, {row.min.x + 21, cy + 7}, entry.preset.params.preset,
                    selected ? accent : kDim);
    const std::string_view caption = preset_source_caption(entry.source);
    const float caption_w = text_size(Family::Mono, 9.0f, caption).x;
    paint_text(list, Family::Mono, 9.0f, {row.max.x - 8, cy}, 1.0f, 0.5f, kCaption, caption);
    const std::string& name = entry.preset.name;
    const float name_w = std::max(row.width() - 46.0f - caption_w, 10.0f);
    ImFont* font = font_of(Family::Proportional, 11.5f);
    if (font && !name.empty()) {
        ImGui::PushFont(font);
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(to_imgui(selected ? kStrong : kNormal, 1.0f)));
        const float h = ImGui::GetFontSize();
        const ImVec2 a(row.min.x + 28.0f, cy - h * 0.5f), b(row.min.x + 28.0f + name_w, cy + h * 0.5f);
        ImGui::RenderTextEllipsis(list, a, b, b.x, b.x, name.data(), name.data() + name.size(), nullptr);
        ImGui::PopStyleColor();
        ImGui::PopFont();
    }
    list->PopClipRect();
    if (r.hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        tooltip_text(fmt::format("{} · {}", name, visual_mode_display_name(entry.preset.params.preset)));
    }
    ImGui::PopID();
    return r;
}

}  // namespace zintu::ui
