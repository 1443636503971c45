/*
 * Computes the panel's geometry and small numeric rules as pure functions. The screen rectangle
 * feeds bar_rect; the bar feeds card_rect and bar_layout, which fits the quick sliders; the card
 * feeds card_layout, whose footer feeds footer_layout. Beside these sit the slider track
 * arithmetic, saturating formatters, the animation step and each mode's quick-slider table.
 */
#include "ui/layout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace zintu::ui {

// No guard: shrinking by more than half a side leaves min beyond max.
Rect shrink(const Rect& r, float by) { return make_rect(r.min.x + by, r.min.y + by, r.max.x - by, r.max.y - by); }

float positive_or(float v, float fallback) { return v > 0.0f && std::isfinite(v) ? v : fallback; }

std::int64_t saturate_i64(double v) {
    if (std::isnan(v)) return 0;
    // 2^63 is exact in double; anything at or above it saturates.
    if (v >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

int saturate_int(double v) {
    if (std::isnan(v)) return 0;
    // Between the bounds the cast truncates toward zero: −1.9 gives −1.
    if (v >= 2147483647.0) return std::numeric_limits<int>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

std::string format_two_decimals(double v) { return fmt::format("{:.2f}", v); }
std::string format_three_decimals(double v) { return fmt::format("{:.3f}", v); }
// std::round takes halves away from zero first: 2.5 prints 3, −2.5 prints −3.
std::string format_integer(double v) { return fmt::format("{}", saturate_i64(std::round(v))); }

Rect screen_rect_from(std::optional<std::pair<std::int32_t, std::int32_t>> inner, float ppp, const Rect& toolkit) {
    // Divided in double; e.g. 1920×1080 pixels at 1.5 pixels per point gives a 1280×720 screen.
    if (inner && inner->first > 0 && inner->second > 0 && ppp > 0.0f && std::isfinite(ppp)) {
        const double p = ppp;
        return make_rect(0.0f, 0.0f, static_cast<float>(inner->first / p), static_cast<float>(inner->second / p));
    }
    // E.g. 100.01 becomes round(3200.32)/32 = 100.
    const auto snap = [](float v) { return std::round(v * 32.0f) / 32.0f; };
    return make_rect(snap(toolkit.min.x), snap(toolkit.min.y), snap(toolkit.max.x), snap(toolkit.max.y));
}

bool settings_button_visible(bool menu_open, WindowMode mode, bool ui_auto_hide,
                             std::chrono::nanoseconds since_interaction) {
    if (menu_open) return false;
    switch (mode) {
        case WindowMode::Windowed: return true;
        case WindowMode::Fullscreen:
            // A negative since_interaction compares below 2.5 s too, so the button shows.
            return !ui_auto_hide || since_interaction < std::chrono::milliseconds(2500);
        default: return false;
    }
}

Rect settings_button_rect(const Rect& screen) {
    const float cx = (screen.min.x + screen.max.x) * 0.5f;
    const float cy = screen.max.y - 30.0f;
    return make_rect(cx - 26.0f, cy - 14.0f, cx + 26.0f, cy + 14.0f);
}

Rect bar_rect(const Rect& screen) {
    const float sw = screen.width();
    // The screen minus 16 a side, clamped to 240..760; a NaN width gives 240, and a 200-wide
    // screen still gets 240.
    const float w = std::min(760.0f, std::max(240.0f, std::isnan(sw) ? 0.0f : sw - 32.0f));
    const float cx = (screen.min.x + screen.max.x) * 0.5f;
    const float bottom = screen.max.y - 16.0f;
    return make_rect(cx - w * 0.5f, bottom - 64.0f, cx + w * 0.5f, bottom);
}

Rect card_rect(const Rect& screen, const Rect& bar, float t) {
    const float room = bar.min.y - screen.min.y - 24.0f;
    // Room above the bar less a 24 margin, clamped to 120..380; a 720-high screen has its bar top
    // at 640, room 616, height 380.
    const float h = std::max(120.0f, std::min(380.0f, std::isnan(room) ? 0.0f : room));
    if (std::isnan(t)) t = 0.0f;
    // t is not clamped here; at 0.5 the bottom sits 5 px below its open place.
    const float bottom = bar.min.y - 8.0f + (1.0f - t) * 10.0f;
    return make_rect(bar.min.x, bottom - h, bar.max.x, bottom);
}

float animate_toward(float current, bool target, float dt, float duration) {
    const float goal = target ? 1.0f : 0.0f;
    if (std::isnan(current)) return goal;
    // A non-positive or NaN duration jumps to the goal, unless dt is negative or NaN, which leaves
    // the value unchanged. E.g. 0.2 towards true, dt 0.016, duration 0.16 gives 0.3.
    if (!(duration > 0.0f) || !(dt >= 0.0f)) return dt >= 0.0f ? goal : current;
    const float step = dt / duration;
    return target ? std::min(1.0f, current + step) : std::max(0.0f, current - step);
}

CardLayout card_layout(const Rect& card) {
    CardLayout l;
    l.content = make_rect(card.min.x + 18.0f, card.min.y + 10.0f, card.max.x - 18.0f, card.max.y - 10.0f);
    const float x0 = l.content.min.x, x1 = l.content.max.x;
    float y = l.content.min.y;
    l.strip = make_rect(x0, y, x1, y + kTabHeight);
    y += kTabHeight;
    l.rule1_y = y + 0.5f;
    y += 1.0f + 12.0f;
    const float avail = l.content.max.y - y;
    // 46 is the 4 + 1 + 12 below the body plus kFooterRoom. E.g. a 380 card: content 360, body
    // from 43 and 271 high, footer from 331 with room 29; a 120 card clamps the body to 40 and its
    // footer has zero height.
    const float body_h = std::max(std::isnan(avail) ? 0.0f : avail - 46.0f, 40.0f);
    l.body = make_rect(x0, y, x1, y + body_h);
    y += body_h + 4.0f;
    l.rule2_y = y + 0.5f;
    y += 1.0f + 12.0f;
    // The footer is whole or absent: its buttons clipped to a strip would be worse than none.
    const float room = l.content.max.y - y;
    l.footer = make_rect(x0, y, x1, room >= kFooterRoom ? y + room : y);
    return l;
}

QuickSliders quick_slider_fit(float available) {
    const float u = available - 12.0f;
    // Each slider needs 120 plus an 18 gap, one gap fewer than sliders, hence +18 and /138. E.g.
    // 400 available: u 388, q 2.94, two sliders of (388 − 18)/2 = 185, capped to 170.
    const float q = (u + 18.0f) / 138.0f;
    const int whole = (std::isnan(q) || q < 0.0f) ? 0 : static_cast<int>(std::min(q, 4.0f));
    QuickSliders s;
    s.count = std::min(4, whole);
    if (s.count > 0) s.width = std::min(170.0f, (u - 18.0f * static_cast<float>(s.count - 1)) / static_cast<float>(s.count));
    return s;
}

BarLayout bar_layout(const Rect& bar) {
    BarLayout l;
    l.content = shrink(bar, 12.0f);
    const float cy = (l.content.min.y + l.content.max.y) * 0.5f;
    const float left = l.content.min.x, right = l.content.max.x;
    const auto square = [&](float x0, float size) { return make_rect(x0, cy - size / 2, x0 + size, cy + size / 2); };
    l.mode_button = square(left, 40.0f);
    l.scenes_toggle = square(left + 46.0f, 32.0f);
    // The header row runs from the right edge leftwards, 4 px between items.
    const float row_left = l.scenes_toggle.max.x + 6.0f;
    float x = right;
    l.close = square(x - 32.0f, 32.0f);
    x -= 32.0f + 4.0f;
    l.card_toggle = square(x - 32.0f, 32.0f);
    x -= 32.0f + 4.0f;
    l.undo = square(x - 32.0f, 32.0f);
    x -= 32.0f + 4.0f + 8.0f;
    l.divider = make_rect(x - 1.0f, cy - 15.0f, x, cy + 15.0f);
    x -= 1.0f + 4.0f + 12.0f;
    // After the 8-px space and 1-px divider, x has moved 16 further left. E.g. a 760 bar: content
    // 736, row_left 84 in, x 603 in, 519 available, three sliders 157 wide.
    l.sliders = quick_slider_fit(x - row_left);
    for (int i = 0; i < l.sliders.count; ++i) {
        l.slider_slots.push_back(make_rect(x - l.sliders.width, cy - 19.0f, x, cy + 19.0f));
        x -= l.sliders.width + 18.0f;
    }
    return l;
}

QuickSliderParts quick_slider_parts(const Rect& slot) {
    QuickSliderParts p;
    p.header = make_rect(slot.min.x, slot.min.y, slot.max.x, slot.min.y + 14.0f);
    // 3 px between header and track, and 3 spare below in a 38-px slot.
    p.track = make_rect(slot.min.x, slot.min.y + 17.0f, slot.max.x, slot.min.y + 35.0f);
    return p;
}

float track_value_at(float pointer_x, const Rect& track, float minimum, float maximum) {
    const float left = track_left(track), right = track_right(track);
    // The 1-px floor keeps narrow tracks from dividing by zero. E.g. ends 6 and 106, pointer 56: t
    // 0.5, so 10 on a 0..20 range.
    float t = (pointer_x - left) / std::max(right - left, 1.0f);
    t = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
    return minimum + (maximum - minimum) * t;
}

float track_fraction(float value, float minimum, float maximum) {
    // 1.1920929e-7 is 2^-23; flooring the range with it keeps equal or reversed bounds from
    // dividing by zero.
    const float f = (value - minimum) / std::max(maximum - minimum, 1.1920929e-7f);
    return std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f);
}

// Negating <= makes a NaN difference count as a change.
bool track_stores(float old_value, float new_value) { return !(std::fabs(new_value - old_value) <= 1.1920929e-7f); }

float clamp_into(float value, float minimum, float maximum) {
    if (std::isnan(value)) return minimum;
    return std::clamp(value, minimum, maximum);
}

float value_box_speed(float minimum, float maximum) {
    // E.g. 0..20 gives 0.078125; a reversed range gives 0.001.
    const float s = (maximum - minimum) / 256.0f;
    return s > 0.001f ? s : 0.001f;
}

RowRange visible_rows(int count, float pitch, float top, float view_min, float view_max) {
    count = std::max(count, 0);
    // a and b are the view edges in rows; a zero, negative or NaN pitch, or a non-finite edge,
    // returns all rows. E.g. pitch 20, top 100, view 130..190: a 1.5, b 4.5, rows 1 to 4.
    const float a = (view_min - top) / pitch, b = (view_max - top) / pitch;
    if (!(pitch > 0.0f) || !std::isfinite(a) || !std::isfinite(b)) return {0, count};
    const auto clamp_row = [&](float r) { return static_cast<int>(std::clamp(r, 0.0f, static_cast<float>(count))); };
    const int first = clamp_row(std::floor(a));
    return {first, std::max(first, clamp_row(std::floor(b) + 1.0f))};
}

FooterLayout footer_layout(const Rect& footer, std::span<const float> widths) {
    FooterLayout l;
    const float cy = (footer.min.y + footer.max.y) * 0.5f;
    float x = footer.max.x;
    l.buttons.reserve(widths.size());
    for (float w : widths) {
        l.buttons.push_back(make_rect(x - w, cy - 15.0f, x, cy + 15.0f));
        x -= w + 6.0f;
    }
    // x ends 6 left of the last button; with no widths the status spans the footer, and the max
    // stops it going negative when buttons overrun.
    l.status = make_rect(footer.min.x, footer.min.y, std::max(footer.min.x, x), footer.max.y);
    return l;
}

const std::array<QuickSliderSpec, 4>& quick_slider_specs(VisualMode mode) {
    using V = VisualCfg;
    static const QuickSliderSpec exposure{"EXPOSICIÓN", &V::exposure, 0.1f, 3.0f};
    // Built once on first call. One row per mode in visual_mode_index order, exposure fourth; rows
    // share members such as fx_glow and fx_trail, so one mode's slider moves another's value.
    // Out-of-range indexes get row 0.
    static const std::array<std::array<QuickSliderSpec, 4>, kVisualModeCount> table = {{
        {{{"SENSIBILIDAD", &V::sensitivity, 0.0f, 20.0f}, {"BRILLO", &V::glow, 0.0f, 6.0f},
          {"SUAVIZADO", &V::smoothing, 0.0f, 1.0f}, exposure}},
        {{{"ESTELA", &V::ring_trail, 0.5f, 0.995f}, {"BRILLO", &V::fx_glow, 0.0f, 6.0f},
          {"RADIO", &V::ring_radius, 0.05f, 1.5f}, exposure}},
        {{{"ESTELA", &V::alchemy_trail, 0.5f, 0.995f}, {"BRILLO", &V::alchemy_glow, 0.0f, 6.0f},
          {"VELOCIDAD", &V::alchemy_speed, 0.0f, 4.0f}, exposure}},
        {{{"VELOCIDAD", &V::ambience_speed, 0.0f, 4.0f}, {"BRILLO", &V::ambience_glow, 0.0f, 6.0f},
          {"ESCALA", &V::ambience_scale, 0.2f, 6.0f}, exposure}},
        {{{"ESTELA", &V::fx_trail, 0.5f, 0.995f}, {"BRILLO", &V::fx_glow, 0.0f, 6.0f},
          {"SENSIBILIDAD", &V::sensitivity, 0.0f, 20.0f}, exposure}},
        {{{"ESTELA", &V::fx_trail, 0.5f, 0.995f}, {"BRILLO", &V::fx_glow, 0.0f, 6.0f},
          {"ESFERAS", &V::hurricane_sphere_size, 0.0f, 4.0f}, exposure}},
        {{{"VELOCIDAD", &V::niagara_speed, 0.0f, 5.0f}, {"BRILLO", &V::fx_glow, 0.0f, 6.0f},
          {"ESTELA", &V::fx_trail, 0.5f, 0.995f}, exposure}},
        {{{"GIRO", &V::windmill_speed, -5.0f, 5.0f}, {"BRILLO", &V::fx_glow, 0.0f, 6.0f},
          {"ANCHO", &V::windmill_width, 0.005f, 0.5f}, exposure}},
    }};
    const auto i = visual_mode_index(mode);
    return table[i < table.size() ? i : 0];
}

std::string_view tab_label(std::uint8_t tab, VisualMode live_mode) {
    switch (tab) {
        // Cases are tab ids, not strip positions; tab 0 names the live mode and unknown ids give
        // an empty view.
        case 0: return visual_mode_display_name(live_mode);
        case 1: return "Luz";
        case 2: return "Color";
        case 3: return "Mosaico";
        case 4: return "Mis presets";
        case 5: return "Marketplace";
        case 6: return "Aleatorio";
        case 7: return "Ventana";
        case 8: return "Audio";
        default: return "";
    }
}

}  // namespace zintu::ui
