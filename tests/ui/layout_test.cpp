// The panel's arithmetic: colours, rectangles, quick-slider fit, track, formatters, icons.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "ui/color.hpp"
#include "ui/icons.hpp"
#include "ui/layout.hpp"

namespace zintu::ui {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Compares all four coordinates, each within EXPECT_FLOAT_EQ's few-ulp tolerance.
void expect_rect(const Rect& a, const Rect& b) {
    EXPECT_FLOAT_EQ(a.min.x, b.min.x);
    EXPECT_FLOAT_EQ(a.min.y, b.min.y);
    EXPECT_FLOAT_EQ(a.max.x, b.max.x);
    EXPECT_FLOAT_EQ(a.max.y, b.max.y);
}

TEST(Color, PremultipliedFormRoundsHalvesUp) {
    // white_at gives premultiplied white, so every channel equals the alpha.
    EXPECT_EQ(white_at(26), (Color{26, 26, 26, 26}));
    // 0x60 × 70 / 255 = 26.35 → 26; 0xE2 × 70 / 255 = 62.04 → 62; 0xFF → 70.
    EXPECT_EQ(at_alpha(rgb(0x60E2FF), 70), (Color{26, 62, 70, 70}));
    // 255 × 128 / 255 = 128 exactly; 1 × 128 / 255 = 0.502 → 1.
    EXPECT_EQ(at_alpha(Color{255, 1, 0, 255}, 128), (Color{128, 1, 0, 128}));
}

TEST(Color, LerpEndsAreExactForEveryAccent) {
    // Runs for every mode accent in the table.
    for (Color accent : MODE_ACCENT_COLORS) {
        SCOPED_TRACE(testing::Message() << int(accent.r) << "," << int(accent.g) << "," << int(accent.b));
        // The ends of the blend must come out exactly, with no rounding drift, at both the weaker
        // and the stronger alpha.
        EXPECT_EQ(lerp_color(kField, at_alpha(accent, 70), 0.0f), kField);
        EXPECT_EQ(lerp_color(kField, at_alpha(accent, 70), 1.0f), at_alpha(accent, 70));
        EXPECT_EQ(lerp_color(white_at(26), at_alpha(accent, 170), 0.0f), white_at(26));
        EXPECT_EQ(lerp_color(white_at(26), at_alpha(accent, 170), 1.0f), at_alpha(accent, 170));
        EXPECT_EQ(lerp_color(kDim, accent, 1.0f), accent);
        // Outside [0, 1] and NaN act as the near end.
        EXPECT_EQ(lerp_color(kField, at_alpha(accent, 70), -3.0f), kField);
        EXPECT_EQ(lerp_color(kField, at_alpha(accent, 70), 7.0f), at_alpha(accent, 70));
        EXPECT_EQ(lerp_color(kField, at_alpha(accent, 70), kNaN), kField);
    }
    EXPECT_EQ(lerp_color(Color{}, Color{}, 0.5f), (Color{0, 0, 0, 0}));
    // Each channel is 255 × 0.5 = 127.5, which rounds up to 128.
    EXPECT_EQ(lerp_color(kBlack, kWhite, 0.5f), (Color{128, 128, 128, 255}));
}

TEST(Color, PaintColourIsStraightAlphaScaledByOpacity) {
    // Converts back to straight alpha: premultiplied white at alpha 26 returns to 255 per channel
    // with alpha 26.
    EXPECT_EQ(to_imgui(white_at(26), 1.0f), IM_COL32(255, 255, 255, 26));
    // 255 × 0.5 = 127.5 becomes an alpha of 128.
    EXPECT_EQ(to_imgui(rgb(0x60E2FF), 0.5f), IM_COL32(0x60, 0xE2, 0xFF, 128));
    // A NaN or negative opacity yields the all-zero colour.
    EXPECT_EQ(to_imgui(rgb(0x60E2FF), kNaN), 0u);
    EXPECT_EQ(to_imgui(rgb(0x60E2FF), -1.0f), 0u);
}

TEST(Formatters, DecimalsAndIntegers) {
    // A null string means that format is not checked for that value.
    struct Case {
        double v;
        const char* two;
        const char* three;
        const char* integer;
    };
    // Halves round away from zero: 2.5 gives 3 and −2.5 gives −3. ±1e300 saturates to the 64-bit
    // limits, and NaN gives "0".
    const Case cases[] = {
        {0.5, "0.50", "0.500", "1"},  {2.5, "2.50", "2.500", "3"},   {-2.5, "-2.50", "-2.500", "-3"},
        {0.0, "0.00", "0.000", "0"},  {1e300, nullptr, nullptr, "9223372036854775807"},
        {-1e300, nullptr, nullptr, "-9223372036854775808"},
        {std::nan(""), nullptr, nullptr, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        if (c.two) {
            EXPECT_EQ(format_two_decimals(c.v), c.two);
        }
        if (c.three) {
            EXPECT_EQ(format_three_decimals(c.v), c.three);
        }
        EXPECT_EQ(format_integer(c.v), c.integer);
    }
    // The same saturation, clamped to int's range; NaN maps to 0.
    EXPECT_EQ(saturate_int(1e20), std::numeric_limits<int>::max());
    EXPECT_EQ(saturate_int(-1e20), std::numeric_limits<int>::min());
    EXPECT_EQ(saturate_int(kNaN), 0);
}

TEST(Layout, BarWidthClampsAndCentres) {
    struct Case {
        float screen_w, bar_w;
    };
    // The expected widths follow the screen width less 32, kept within 240 to 760. For example,
    // 500 gives 468, 271 gives 239 raised to 240, and 2000 gives 1968 cut to 760.
    for (const Case& c : {Case{100, 240}, Case{271, 240}, Case{272, 240}, Case{500, 468}, Case{792, 760},
                          Case{2000, 760}}) {
        SCOPED_TRACE(c.screen_w);
        const float w = std::isnan(c.screen_w) ? 400.0f : c.screen_w;
        const Rect bar = bar_rect(make_rect(0, 0, std::isnan(c.screen_w) ? kNaN : w, 600));
        EXPECT_FLOAT_EQ(bar.width(), c.bar_w);
        if (!std::isnan(c.screen_w)) {
            // Centred: the two edges sum to the screen width.
            EXPECT_FLOAT_EQ(bar.min.x + bar.max.x, w);
        }
        // On a 600-high screen the bar ends 16 above the bottom and is 64 high.
        EXPECT_FLOAT_EQ(bar.max.y, 584.0f);
        EXPECT_FLOAT_EQ(bar.height(), 64.0f);
    }
}

TEST(Layout, CardHeightAndSlide) {
    struct Case {
        float screen_h, card_h;
    };
    // The expected heights follow the screen height less 104, kept within 120 to 380. For example,
    // 300 gives 196, and 224 gives exactly 120.
    for (const Case& c : {Case{100, 120}, Case{224, 120}, Case{300, 196}, Case{484, 380}, Case{1000, 380}}) {
        SCOPED_TRACE(c.screen_h);
        const Rect screen = make_rect(0, 0, 800, c.screen_h);
        const Rect bar = bar_rect(screen);
        const Rect open = card_rect(screen, bar, 1.0f);
        EXPECT_FLOAT_EQ(open.height(), c.card_h);
        // The open card ends 8 above the bar and matches its horizontal extent.
        EXPECT_FLOAT_EQ(open.max.y, bar.min.y - 8.0f);
        EXPECT_FLOAT_EQ(open.min.x, bar.min.x);
        EXPECT_FLOAT_EQ(open.max.x, bar.max.x);
        // A closed card, whether its progress is 0 or NaN, ends 2 below the bar's top edge.
        EXPECT_FLOAT_EQ(card_rect(screen, bar, 0.0f).max.y, bar.min.y + 2.0f);
        EXPECT_FLOAT_EQ(card_rect(screen, bar, kNaN).max.y, bar.min.y + 2.0f);
    }
}

TEST(Layout, CardPartsNeverGoNegative) {
    // The smallest card (120 high) has no room for the footer; the body keeps 40.
    const CardLayout small = card_layout(make_rect(0, 0, 240, 120));
    EXPECT_FLOAT_EQ(small.body.height(), 40.0f);
    EXPECT_GE(small.footer.height(), 0.0f);
    EXPECT_LT(small.footer.height(), 30.0f);
    const CardLayout big = card_layout(make_rect(0, 0, 760, 380));
    // 36 px of horizontal padding in all.
    EXPECT_FLOAT_EQ(big.content.width(), 760.0f - 36.0f);
    // The footer ends 10 above the card's bottom edge at 380.
    EXPECT_FLOAT_EQ(big.footer.max.y, 370.0f);
    EXPECT_GE(big.footer.height(), 29.0f);
    // The body starts at 10 + 30 + 13 = 53.
    EXPECT_FLOAT_EQ(big.body.min.y, 10.0f + 30.0f + 13.0f);
    const CardLayout nan = card_layout(make_rect(0, kNaN, 240, 120));
    // Written as not greater than zero, so a NaN height also passes.
    EXPECT_FALSE(nan.footer.height() > 0.0f);
}

TEST(Layout, FooterIsWholeOrAbsentAtEveryHeight) {
    // The footer's 30-px buttons need its full 29 px (46 − rule − spaces): below that, in
    // windows shorter than 253, it is left out instead of being clipped to a strip.
    struct Case {
        float screen_h;
        bool footer;
    };
    // The boundary is probed with fractional heights on both sides: 252.97 still has no footer,
    // while 253 and 253.25 have one.
    for (const Case& c : {Case{120, false}, Case{230, false}, Case{240, false}, Case{252, false},
                          Case{252.5f, false}, Case{252.97f, false}, Case{253, true}, Case{253.25f, true},
                          Case{260, true}, Case{600, true}}) {
        SCOPED_TRACE(c.screen_h);
        const Rect screen = make_rect(0, 0, 400, c.screen_h);
        const CardLayout l = card_layout(card_rect(screen, bar_rect(screen), 1.0f));
        if (c.footer) {
            EXPECT_GE(l.footer.height(), 29.0f);
            // A footer that is present sits flush with the content's bottom edge.
            EXPECT_FLOAT_EQ(l.footer.max.y, l.content.max.y);
        } else {
            EXPECT_EQ(l.footer.height(), 0.0f);
        }
        // Every height keeps at least 40 for the body.
        EXPECT_GE(l.body.height(), 40.0f);
    }
}

TEST(Layout, VisibleRowsOfAnEvenList) {
    struct Case {
        int count;
        float pitch, top, view_min, view_max;
        int first, end;
    };
    for (const Case& c : {
             // The range is half-open. For example, with pitch 32 a view from 640 to 1280 starts
             // at row 640 / 32 = 20, and row 40 begins exactly at 1280, so end is 41.
             Case{100, 32, 0, 0, 600, 0, 19},         // 18.75 rows fit: 19 are touched
             Case{100, 32, 0, 640, 1280, 20, 41},     // scrolled: a row starting at the bottom edge counts
             Case{100, 32, 0, 650, 1280, 20, 41},     // row 20 still shows its lower part
             Case{100, 32, 700, 0, 600, 0, 0},        // the list starts below the view
             Case{100, 32, -10000, 0, 600, 100, 100}, // and ends above it
             Case{10, 32, 0, 0, 600, 0, 10},
             Case{0, 32, 0, 0, 600, 0, 0},
             Case{5, 0, 0, 0, 600, 0, 5},             // no pitch or no view: every row
             Case{5, 32, 0, kNaN, 600, 0, 5},
             Case{5, 32, kInf, 0, 600, 0, 5},
         }) {
        SCOPED_TRACE(testing::Message() << c.count << " " << c.top << " " << c.view_min);
        // Returns the half-open range [first, end) of rows that meet the view.
        const RowRange r = visible_rows(c.count, c.pitch, c.top, c.view_min, c.view_max);
        EXPECT_EQ(r.first, c.first);
        EXPECT_EQ(r.end, c.end);
    }
}

TEST(Layout, QuickSliderFit) {
    struct Case {
        float available;
        int n;
    };
    // U = available − 12; n = floor((U + 18) / 138) capped at 4.
    for (const Case& c : {Case{150, 1}, Case{132, 1}, Case{131.9f, 0}, Case{294, 2}, Case{-50, 0}, Case{kNaN, 0},
                          Case{kInf, 4}, Case{5000, 4}}) {
        SCOPED_TRACE(c.available);
        const QuickSliders s = quick_slider_fit(c.available);
        EXPECT_EQ(s.count, c.n);
        // Width bounds are checked only when sliders fit and the space is finite.
        if (s.count > 0 && std::isfinite(c.available)) {
            EXPECT_LE(s.width, 170.0f);
            EXPECT_GE(s.width, 120.0f);
        }
    }
    // For one slider, 150 − 12 = 138 is all given to it.
    EXPECT_FLOAT_EQ(quick_slider_fit(150).width, 138.0f);
}

TEST(Layout, BarPartsRightToLeft) {
    // The bar is 760 wide and 64 high.
    const Rect bar = make_rect(100, 500, 860, 564);
    const BarLayout l = bar_layout(bar);
    // The close button ends 12 in from the right edge, and each earlier button ends 36 further
    // left.
    EXPECT_FLOAT_EQ(l.close.max.x, 848.0f);
    EXPECT_FLOAT_EQ(l.card_toggle.max.x, 848.0f - 36.0f);
    EXPECT_FLOAT_EQ(l.undo.max.x, 848.0f - 72.0f);
    EXPECT_FLOAT_EQ(l.mode_button.min.x, 112.0f);
    EXPECT_FLOAT_EQ(l.mode_button.height(), 40.0f);
    // Vertically centred: (500 + 564) / 2 = 532.
    EXPECT_FLOAT_EQ(centre_of(l.close).y, 532.0f);
    ASSERT_EQ(static_cast<int>(l.slider_slots.size()), l.sliders.count);
    ASSERT_GT(l.sliders.count, 0);
    // Slider 1 sits next to the divider; the others further left, none over the scenes toggle.
    EXPECT_LT(l.slider_slots[0].max.x, l.divider.min.x);
    for (std::size_t i = 1; i < l.slider_slots.size(); ++i)
        EXPECT_FLOAT_EQ(l.slider_slots[i].max.x, l.slider_slots[i - 1].min.x - 18.0f);
    EXPECT_GT(l.slider_slots.back().min.x, l.scenes_toggle.max.x);
    // The narrowest bar has no room for sliders.
    EXPECT_EQ(bar_layout(make_rect(0, 0, 240, 64)).sliders.count, 0);
}

TEST(Layout, TrackClickAndFill) {
    const Rect track = make_rect(100, 0, 212, 18);  // ends at 106 and 206
    // The track's usable ends are 106 and 206, so 156 is halfway and maps to 10 out of 0 to 20.
    EXPECT_FLOAT_EQ(track_value_at(106, track, 0, 20), 0.0f);
    EXPECT_FLOAT_EQ(track_value_at(156, track, 0, 20), 10.0f);
    // Points past either end clamp, and NaN gives the minimum.
    EXPECT_FLOAT_EQ(track_value_at(50, track, 0, 20), 0.0f);
    EXPECT_FLOAT_EQ(track_value_at(500, track, 0, 20), 20.0f);
    EXPECT_FLOAT_EQ(track_value_at(kNaN, track, 0, 20), 0.0f);
    // An empty range returns its single value, and its fraction is 0.
    EXPECT_FLOAT_EQ(track_value_at(156, track, 3, 3), 3.0f);
    EXPECT_FLOAT_EQ(track_fraction(3, 3, 3), 0.0f);
    EXPECT_FLOAT_EQ(track_fraction(kNaN, 0, 1), 0.0f);
    EXPECT_FLOAT_EQ(track_fraction(7, 0, 1), 1.0f);
    // Stores when the old value is NaN. At 0.5, a change of 2e-7 is stored while 1e-7 is not.
    EXPECT_TRUE(track_stores(kNaN, 0.5f));
    EXPECT_TRUE(track_stores(0.5f, 0.5f + 2e-7f));
    EXPECT_FALSE(track_stores(0.5f, 0.5f + 1e-7f));
    // NaN and −∞ clamp to the lower bound.
    EXPECT_FLOAT_EQ(clamp_into(kNaN, 0.1f, 3.0f), 0.1f);
    EXPECT_FLOAT_EQ(clamp_into(9.0f, 0.1f, 3.0f), 3.0f);
    EXPECT_FLOAT_EQ(clamp_into(-kInf, 0.1f, 3.0f), 0.1f);
    // Both follow span / 256: 0.256 / 256 = 0.001 and 20 / 256 = 0.078125.
    EXPECT_FLOAT_EQ(value_box_speed(0.0f, 0.256f), 0.001f);
    EXPECT_FLOAT_EQ(value_box_speed(0.0f, 20.0f), 20.0f / 256.0f);
}

TEST(Layout, SettingsButtonVisibility) {
    using std::chrono::milliseconds;
    // In Fullscreen with the third argument true, the button shows below 2500 ms and hides at
    // 2500. Docked and Overlay hide it here.
    EXPECT_TRUE(settings_button_visible(false, WindowMode::Windowed, true, milliseconds(100000)));
    EXPECT_FALSE(settings_button_visible(true, WindowMode::Windowed, true, milliseconds(0)));
    EXPECT_TRUE(settings_button_visible(false, WindowMode::Fullscreen, true, milliseconds(2499)));
    EXPECT_FALSE(settings_button_visible(false, WindowMode::Fullscreen, true, milliseconds(2500)));
    EXPECT_TRUE(settings_button_visible(false, WindowMode::Fullscreen, false, milliseconds(100000)));
    EXPECT_FALSE(settings_button_visible(false, WindowMode::Docked, false, milliseconds(0)));
    EXPECT_FALSE(settings_button_visible(false, WindowMode::Overlay, false, milliseconds(0)));
    const Rect r = settings_button_rect(make_rect(0, 0, 320, 200));
    // On a 320 × 200 screen the button is 52 × 28, centred (134 + 186 = 320), with its bottom 16
    // above the screen's bottom edge.
    expect_rect(r, make_rect(134, 156, 186, 184));
}

TEST(Layout, ScreenRectFromWindowOrToolkit) {
    // A 640 × 400 window at scale 2 gives a 320 × 200 screen rect.
    expect_rect(screen_rect_from(std::make_pair(640, 400), 2.0f, make_rect(0, 0, 1, 1)), make_rect(0, 0, 320, 200));
    // With a zero window width, the result comes from the toolkit's rect instead.
    expect_rect(screen_rect_from(std::make_pair(0, 400), 2.0f, make_rect(0.01f, 0, 100.02f, 50)),
                make_rect(0, 0, 100.03125f, 50));
}

TEST(Layout, AnimationMovesLinearlyAndTurnsBack) {
    float t = 0.0f;
    // The step is elapsed / duration: 0.06 / 0.12 = 0.5.
    t = animate_toward(t, true, 0.06f, 0.12f);
    EXPECT_FLOAT_EQ(t, 0.5f);
    // Reversing subtracts 0.03 / 0.12 = 0.25 from 0.5.
    t = animate_toward(t, false, 0.03f, 0.12f);  // flipped back: from where it was
    EXPECT_FLOAT_EQ(t, 0.25f);
    // A large step clamps at 1, and a NaN start goes straight to the target end.
    EXPECT_FLOAT_EQ(animate_toward(t, true, 10.0f, 0.12f), 1.0f);
    EXPECT_FLOAT_EQ(animate_toward(kNaN, true, 0.01f, 0.12f), 1.0f);
}

TEST(Layout, FooterFromTheRight) {
    const float widths[] = {40, 50, 60};
    // Widths are placed from the right edge with 6 px gaps: 260–300, 204–254 and 138–198, and the
    // status line ends 6 short of the last button, at 132.
    const FooterLayout l = footer_layout(make_rect(0, 0, 300, 30), widths);
    ASSERT_EQ(l.buttons.size(), 3u);
    expect_rect(l.buttons[0], make_rect(260, 0, 300, 30));
    expect_rect(l.buttons[1], make_rect(204, 0, 254, 30));
    expect_rect(l.buttons[2], make_rect(138, 0, 198, 30));
    EXPECT_FLOAT_EQ(l.status.max.x, 132.0f);
    // No room left: the status line gets no width at all, never a negative one.
    const FooterLayout tight = footer_layout(make_rect(0, 0, 100, 30), widths);
    EXPECT_FLOAT_EQ(tight.status.width(), 0.0f);
}

TEST(Layout, QuickSliderTable) {
    // Every mode's table has the same labels in slots 1 and 3, and every range has minimum below
    // maximum.
    for (VisualMode m : kAllVisualModes) {
        const auto& specs = quick_slider_specs(m);
        EXPECT_EQ(specs[1].label, "BRILLO");
        EXPECT_EQ(specs[3].label, "EXPOSICIÓN");
        for (const auto& s : specs) EXPECT_LT(s.minimum, s.maximum);
    }
    EXPECT_EQ(quick_slider_specs(VisualMode::Windmill)[0].minimum, -5.0f);
    EXPECT_EQ(quick_slider_specs(VisualMode::WavyForm3)[1].field, &VisualCfg::glow);
    EXPECT_EQ(quick_slider_specs(VisualMode::Hurricane)[2].field, &VisualCfg::hurricane_sphere_size);
    EXPECT_EQ(tab_label(0, VisualMode::Hurricane), "Huracán");
    EXPECT_EQ(tab_label(5, VisualMode::Hurricane), "Marketplace");
}

// ---- icons --------------------------------------------------------------------------------

void expect_point(ImVec2 p, float x, float y) {
    // Icon points are compared within 1e-4.
    EXPECT_NEAR(p.x, x, 1e-4f);
    EXPECT_NEAR(p.y, y, 1e-4f);
}

TEST(Icons, InterfaceIconEndPoints) {
    // All interface icons are centred on (100, 50).
    const ImVec2 c(100, 50);
    const auto undo = icon_shapes(c, UiIcon::Undo, kNormal);
    ASSERT_EQ(undo.size(), 3u);
    ASSERT_EQ(undo[0].points.size(), 17u);
    expect_point(undo[0].points.front(), 95.0f, 51.0f);
    expect_point(undo[0].points.back(), 100.5f, 56.5f);
    expect_point(undo[1].points[1], 92.5f, 48.0f);
    expect_point(undo[2].points[1], 98.0f, 49.0f);

    const auto expand = icon_shapes(c, UiIcon::Expand, kNormal);
    const auto collapse = icon_shapes(c, UiIcon::Collapse, kNormal);
    ASSERT_EQ(expand.size(), 2u);
    // Expand and Collapse mirror each other across the centre line: equal x and negated y offsets.
    for (std::size_t s = 0; s < 2; ++s)
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_FLOAT_EQ(expand[s].points[i].x, collapse[s].points[i].x);
            EXPECT_FLOAT_EQ(expand[s].points[i].y - c.y, -(collapse[s].points[i].y - c.y));
        }
    const auto settings = icon_shapes(c, UiIcon::Settings, kNormal);
    ASSERT_EQ(settings.size(), 10u);
    // The same 7.6 offset appears to the right of the centre (107.6) and above it (42.4).
    expect_point(settings[1].points[0], 107.6f, 50.0f);
    expect_point(settings[7].points[0], 100.0f, 42.4f);
    EXPECT_FLOAT_EQ(settings[9].radius, 1.6f);
    const auto close = icon_shapes(c, UiIcon::Close, kNormal);
    expect_point(close[1].points[0], 104.5f, 45.5f);
    EXPECT_EQ(icon_shapes(c, UiIcon::Shuffle, kNormal).size(), 6u);
}

TEST(Icons, ModeIconsUseTheSmallerSideForRadii) {
    // m is the smaller side of the 40 × 20 box, and the centre is (20, 10).
    const ImVec2 a(0, 0), b(40, 20);  // m = 20
    const auto ring = mode_icon_shapes(a, b, VisualMode::WaveRing, kNormal);
    ASSERT_EQ(ring[0].points.size(), 49u);
    // The ring is closed: its last point repeats the first.
    expect_point(ring[0].points.back(), ring[0].points.front().x, ring[0].points.front().y);
    for (const ImVec2& p : ring[0].points) EXPECT_LE(std::hypot(p.x - 20, p.y - 10), 0.36f * 20 * 1.18f + 1e-3f);
    const auto hurricane = mode_icon_shapes(a, b, VisualMode::Hurricane, kNormal);
    // The hurricane stays within m / 2 = 10 of the centre.
    for (const ImVec2& p : hurricane[0].points) EXPECT_LE(std::hypot(p.x - 20, p.y - 10), 10.0f + 1e-3f);
    // The wave stretches with the width.
    const auto wave = mode_icon_shapes(a, b, VisualMode::WavyForm3, kNormal);
    // The wave runs the full width at mid-height, y 10.
    expect_point(wave[0].points.front(), 0.0f, 10.0f);
    expect_point(wave[0].points.back(), 40.0f, 10.0f);
    EXPECT_EQ(wave[1].color, at_alpha(kNormal, 110));
    const auto niagara = mode_icon_shapes(a, b, VisualMode::Niagara, kNormal);
    ASSERT_EQ(niagara.size(), 4u);
    expect_point(niagara[2].points[3], 20 - 0.42f * 40 - 2.5f, 20.0f);
    const auto windmill = mode_icon_shapes(a, b, VisualMode::Windmill, kNormal);
    ASSERT_EQ(windmill.size(), 3u);
    // The windmill's radius is m / 2 = 10.
    EXPECT_FLOAT_EQ(windmill[0].radius, 10.0f);
    EXPECT_NEAR(windmill[1].points[1].y - windmill[1].points[0].y, -0.12f * 10 + 1.2f, 1e-5f);
    // NaN height: the width decides.
    const auto nan = mode_icon_shapes(a, {40, kNaN}, VisualMode::Ambience, kNormal);
    // With a NaN height the width sets the size: 0.28 × 40 = 11.2.
    EXPECT_FLOAT_EQ(nan[0].radius, 0.28f * 40);
}

}  // namespace
}  // namespace zintu::ui
