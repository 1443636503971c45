#pragma once
// Everything of the panel that is arithmetic: rectangles of the settings button, the bar,
// the card and their parts, the quick sliders, the track, the animation, the formatters.
// Pure functions, so tests call them directly (and the whole-program test clicks where
// they say).
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "config/config.hpp"
#include "preset/visual_cfg.hpp"
#include "runner/paint_callback.hpp"
#include "util/clock.hpp"

namespace zintu::ui {

using runner::Rect;

inline Rect make_rect(float x0, float y0, float x1, float y1) { return {{x0, y0}, {x1, y1}}; }
inline ImVec2 centre_of(const Rect& r) { return {(r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f}; }
Rect shrink(const Rect& r, float by);
// A size that may reach ImGui's layout: never NaN, zero or negative.
float positive_or(float v, float fallback);

// Saturating conversions; NaN gives 0.
std::int64_t saturate_i64(double v);
int saturate_int(double v);

// Value formatters of the value boxes.
std::string format_two_decimals(double v);
std::string format_three_decimals(double v);
// Nearest integer, halves away from zero, saturating at the 64-bit limits; NaN gives 0.
std::string format_integer(double v);

// The screen in points: the window's inner size over the pixels-per-point factor when the
// window reports one, else the toolkit's rectangle snapped to 1/32.
Rect screen_rect_from(std::optional<std::pair<std::int32_t, std::int32_t>> inner_pixels, float ppp,
                      const Rect& toolkit);

// Whether the floating settings button shows. `since_interaction` below zero counts as zero.
bool settings_button_visible(bool menu_open, WindowMode mode, bool ui_auto_hide, std::chrono::nanoseconds since_interaction);
Rect settings_button_rect(const Rect& screen);

Rect bar_rect(const Rect& screen);
// The card over the bar at open fraction t (rises 10 px while it fades in).
Rect card_rect(const Rect& screen, const Rect& bar, float t);
// Linear animation step of a flag's value towards its target.
float animate_toward(float current, bool target, float dt, float duration);

// The card's parts, top to bottom. Parts without room have zero height.
struct CardLayout {
    Rect content;  // the card shrunk by 18 left and right, 10 top and bottom
    Rect strip;    // the tab strip
    float rule1_y = 0.0f;
    Rect body;
    float rule2_y = 0.0f;
    Rect footer;   // empty (zero height) when the card is too short for all of it
};
inline constexpr float kTabHeight = 30.0f;
// The footer's height in a card of ordinary size: what the body's 46 px leave after the rule
// and its spaces. Its 30-px buttons overhang it by half a pixel each side.
inline constexpr float kFooterRoom = 29.0f;
CardLayout card_layout(const Rect& card);

// Quick sliders in `available` width: count (0..4) and width.
struct QuickSliders {
    int count = 0;
    float width = 0.0f;
};
QuickSliders quick_slider_fit(float available);

// The bar's parts.
struct BarLayout {
    Rect content;        // bar shrunk by 12
    Rect mode_button;    // 40 x 40
    Rect scenes_toggle;  // 32 x 32
    Rect close, card_toggle, undo;
    Rect divider;        // 1 x 30
    QuickSliders sliders;
    std::vector<Rect> slider_slots;  // slider 1 first (next to the divider), w x 38 each
};
BarLayout bar_layout(const Rect& bar);

// A quick slider's header (w x 14) and track (w x 18) in its slot.
struct QuickSliderParts {
    Rect header, track;
};
QuickSliderParts quick_slider_parts(const Rect& slot);

// The track's ends (6 in from each side) and the arithmetic of a click and of the fill.
inline float track_left(const Rect& track) { return track.min.x + 6.0f; }
inline float track_right(const Rect& track) { return track.max.x - 6.0f; }
float track_value_at(float pointer_x, const Rect& track, float minimum, float maximum);
float track_fraction(float value, float minimum, float maximum);
// Whether the track stores a new value: not within 2^-23 of the old one (NaN is a change).
bool track_stores(float old_value, float new_value);
// The value box: out of range or NaN values clamp into the range (NaN to the minimum).
float clamp_into(float value, float minimum, float maximum);
float value_box_speed(float minimum, float maximum);

// The rows of an evenly spaced list (`pitch` apart, the first one's top at `top`) that meet the
// visible span [view_min, view_max): rows first..end-1. Without a usable span, all of them.
struct RowRange {
    int first = 0, end = 0;
};
RowRange visible_rows(int count, float pitch, float top, float view_min, float view_max);

// Footer buttons from the right with 6 px spacing, 30 high, vertically centred; `widths` from
// the right. The status line takes what is left of the last button (zero width when none).
struct FooterLayout {
    std::vector<Rect> buttons;
    Rect status;
};
FooterLayout footer_layout(const Rect& footer, std::span<const float> widths);

// Width of a text button with text `text_width` wide.
inline constexpr float kButtonPaddingX = 4.0f;
inline float text_button_width(float text_width) { return text_width + 2.0f * kButtonPaddingX; }
inline float accent_button_width(float text_width) { return std::max(84.0f, text_width + 2.0f * kButtonPaddingX); }

// One quick slider of a mode: label, the field it edits, its range.
struct QuickSliderSpec {
    std::string_view label;
    float VisualCfg::*field;
    float minimum, maximum;
};
const std::array<QuickSliderSpec, 4>& quick_slider_specs(VisualMode mode);

// The tabs in strip order and their labels.
inline constexpr std::array<std::uint8_t, 9> kStripOrder = {0, 1, 2, 3, 6, 4, 5, 7, 8};
std::string_view tab_label(std::uint8_t tab, VisualMode live_mode);

}  // namespace zintu::ui
