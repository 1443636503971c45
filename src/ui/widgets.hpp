#pragma once
// The panel's widget kit. Each widget is immediate-mode: called every frame inside the
// current ImGui window at the cursor, it edits the caller's value in place.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "app/ui_action.hpp"
#include "preset/preset_store.hpp"
#include "ui/color.hpp"
#include "ui/icons.hpp"
#include "ui/layout.hpp"

namespace zintu::ui {

struct Response {
    ImVec2 min, max;
    bool hovered = false;
    bool clicked = false;
    bool active = false;  // pressed or dragged
    bool changed = false;
};

using Formatter = std::string (*)(double);

// Pushes an id made from the bytes of `text` ("##" and "###" mean nothing here).
void push_id_text(std::string_view text);
// Vertical space of `h` after the previous item.
void add_space(float h);

// The toolkit's linear animation of a flag towards 1 (on) or 0 (off) over `duration` seconds,
// kept under `id`. The first call starts from `start` (the end value when none is given).
float animate_bool(ImGuiID id, bool value, float duration, std::optional<float> start = std::nullopt);

void slider_row(std::string_view label, float& value, float minimum, float maximum, Color accent, Formatter formatter);
// The value box of a slider row, `width` wide at the cursor; returns whether it changed the value.
bool slider_value_box(float& value, float minimum, float maximum, Formatter formatter, float width, Color accent);
Response slider_track(float& value, float minimum, float maximum, Color accent, float width);
inline constexpr float kSwitchHeight = 28.0f;
Response toggle_switch(bool& value, std::string_view label, Color accent);
Response text_button(std::string_view text);
Response accent_button(std::string_view text, Color accent);
Response icon_button(const char* id, UiIcon icon, Color accent, bool selected);
Response mode_icon_button(const char* id, VisualMode mode, bool selected, Color accent);
void section_header(std::string_view text, Color accent);
void hint(std::string_view text);
// A text field (one line with `placeholder`, or several lines of `size`): what is typed or pasted
// is taken as text_field_input says, and `max_chars` (0: no limit) cuts it beyond that many
// characters.
bool text_field(const char* id, const char* placeholder, std::string& text, bool multiline, ImVec2 size = {},
                std::size_t max_chars = 0);
// A caption over a single-line field; `max_chars` (0: no limit) cuts what is typed or
// pasted beyond that many characters.
bool labeled_text_edit(std::string_view caption, std::string& text, const char* placeholder,
                       std::size_t max_chars = 0);
void delete_button(std::string_view preset_id, std::vector<app::UiAction>& actions);
void color_field(std::string_view label, Rgb& colour);
inline constexpr float kPresetRowHeight = 28.0f;
Response preset_list_row(const PresetEntry& entry, bool selected);

// A list of `count` rows, each one item `height` high, with the region's vertical spacing
// between them: `row(i)` runs only for the rows in view, the others take their room without
// being laid out, so a long list costs what a screenful does and scrolls as if all were drawn.
// (ImGui's own list clipper takes every row for a table row, and these lists sit in a column.)
void clipped_rows(int count, float height, const std::function<void(int)>& row);

// The delete button's armed preset id (empty when none is armed), per context.
std::string& delete_arm_slot();

}  // namespace zintu::ui
