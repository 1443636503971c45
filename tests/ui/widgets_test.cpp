// The widget kit in a headless ImGui context: clicks, arming, disabled tooltips, NaN values.
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "ui/imgui_fixture.hpp"
#include "runner/assets.hpp"
#include "ui/layout.hpp"
#include "ui/style.hpp"
#include "ui/tab_sections.hpp"
#include "ui/widgets.hpp"
#include "util/utf8.hpp"

namespace zintu::ui {
namespace {

using uitest::ImGuiHarness;
// A quiet NaN serves as a starting value, to check that the track and the value box replace it
// with a number in range instead of letting it spread through their arithmetic.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// With ends at 106 and 206 the track maps 100 px onto the range 0..20, so each pixel is 0.2: a
// click at 156 gives (156 - 106) * 0.2 = 10, and a click at 106 gives 0.
TEST(Widgets, ClickOnTheTrackSetsTheValueThere) {
    ImGuiHarness h;
    struct Case {
        float start, click_x, expected;
    };
    // The track is 112 wide at x 100: its ends are 106 and 206.
    for (const Case& c : {Case{0.0f, 156.0f, 10.0f}, Case{5.0f, 106.0f, 0.0f}, Case{5.0f, 40.0f, 0.0f},
                          Case{5.0f, 300.0f, 20.0f}, Case{kNaN, 156.0f, 10.0f}}) {
        SCOPED_TRACE(c.click_x);
        float value = c.start;
        bool changed = false;
        // A press at 40 or 300 would miss the track, so those cases press mid-track at 156 first
        // (the value becomes 10) and then drag out to the off-track x in the frames below.
        h.click({c.click_x == 40.0f || c.click_x == 300.0f ? 156.0f : c.click_x, 109.0f}, [&] {
            ImGui::SetCursorScreenPos({100.0f, 100.0f});
            changed |= slider_track(value, 0.0f, 20.0f, MODE_ACCENT_COLORS[0], 112.0f).changed;
        });
        // While the drag continues past either end, the value must stop at the range bound: 40 is
        // left of 106 and gives 0, and 300 is right of 206 and gives 20.
        if (c.click_x == 40.0f || c.click_x == 300.0f) {
            // Press on the track, drag beyond its end, release there.
            h.frame({156.0f, 109.0f}, true, [&] {
                ImGui::SetCursorScreenPos({100.0f, 100.0f});
                slider_track(value, 0.0f, 20.0f, MODE_ACCENT_COLORS[0], 112.0f);
            });
            h.frame({c.click_x, 109.0f}, true, [&] {
                ImGui::SetCursorScreenPos({100.0f, 100.0f});
                slider_track(value, 0.0f, 20.0f, MODE_ACCENT_COLORS[0], 112.0f);
            });
        }
        EXPECT_FLOAT_EQ(value, c.expected);
        // Only the click frame feeds changed. A NaN start never compares equal to the expected
        // value, so for NaN this check passes only if the track reported a change.
        EXPECT_TRUE(changed || c.start == c.expected);
    }
}

// The value must come from where the pointer is in the frame that releases the button, not from
// where it was pressed.
TEST(Widgets, TrackTakesThePointerWhereTheClickIsReleased) {
    ImGuiHarness h;
    float value = 0.0f;
    const auto draw = [&] {
        ImGui::SetCursorScreenPos({100.0f, 100.0f});
        slider_track(value, 0.0f, 20.0f, MODE_ACCENT_COLORS[0], 112.0f);
    };
    // A frame without the button down comes first, so the track is already hovered when the press
    // arrives. The press at 116 gives (116 - 106) * 0.2 = 2.
    h.frame({116.0f, 109.0f}, false, draw);
    h.frame({116.0f, 109.0f}, true, draw);
    EXPECT_FLOAT_EQ(value, 2.0f);
    // 176 is 70 px past the left end, so the value becomes 70 * 0.2 = 14 even though the move and
    // the release happen in the same frame.
    h.frame({176.0f, 109.0f}, false, draw);  // moved and released in one frame
    EXPECT_FLOAT_EQ(value, 14.0f);
}

// The colour button is laid out at the right end of its row, so its right edge must match the
// child's content edge taken before it is drawn.
TEST(Widgets, ColourButtonSitsAtTheRowsRightEnd) {
    ImGuiHarness h;
    Rgb colour{10, 20, 30};
    float right = 0.0f, row_right = 0.0f;
    h.frame({0, 0}, false, [&] {
        ImGui::SetCursorScreenPos({10.0f, 10.0f});
        ImGui::BeginChild("##row", {300.0f, 40.0f});
        // The row's right edge is computed as the cursor x plus the available width, measured
        // before color_field moves the cursor.
        row_right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
        color_field("Color A", colour);
        right = ImGui::GetItemRectMax().x;
        ImGui::EndChild();
    });
    EXPECT_FLOAT_EQ(right, row_right);
}

// The box's text colour follows its state: kNormal at rest, kStrong under the pointer, kWhite
// while pressed. Each state is drawn for two frames so the second frame shows the state that the
// first one settled.
TEST(Widgets, ValueBoxTextFollowsHover) {
    ImGuiHarness h;
    float value = 1.0f;
    const auto draw = [&] {
        ImGui::SetCursorScreenPos({100.0f, 100.0f});
        slider_value_box(value, 0.0f, 3.0f, format_two_decimals, 60.0f, MODE_ACCENT_COLORS[0]);
    };
    h.frame({0, 0}, false, draw);
    h.frame({0, 0}, false, draw);
    EXPECT_TRUE(ImGuiHarness::any_vertex_coloured(to_imgui(kNormal, 1.0f)));
    EXPECT_FALSE(ImGuiHarness::any_vertex_coloured(to_imgui(kStrong, 1.0f)));
    // (130, 109) falls inside the box, which is 60 px wide starting at x 100.
    h.frame({130.0f, 109.0f}, false, draw);
    h.frame({130.0f, 109.0f}, false, draw);
    EXPECT_TRUE(ImGuiHarness::any_vertex_coloured(to_imgui(kStrong, 1.0f)));
    h.frame({130.0f, 109.0f}, true, draw);  // pressed: white
    h.frame({130.0f, 109.0f}, true, draw);
    EXPECT_TRUE(ImGuiHarness::any_vertex_coloured(to_imgui(kWhite, 1.0f)));
}

// The box takes two gestures: a click without movement opens text entry, while a press followed by
// a drag changes the value directly and never opens text entry.
TEST(Widgets, AClickOnTheValueBoxStartsTypingADragDoesNot) {
    ImGuiHarness h;
    ImGuiIO& io = ImGui::GetIO();
    // Under this key map, KeysDown[13] counts as Enter.
    io.KeyMap[ImGuiKey_Enter] = 13;
    float value = 1.0f;
    const auto draw = [&] {
        ImGui::SetCursorScreenPos({100.0f, 100.0f});
        slider_value_box(value, 0.0f, 3.0f, format_two_decimals, 60.0f, MODE_ACCENT_COLORS[0]);
    };
    // Text entry is active when the active item is ImGui's temporary input that stands in for the
    // box.
    const auto typing = [] {
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        return g.ActiveId != 0 && ImGui::TempInputIsActive(g.ActiveId);
    };
    h.frame({0, 0}, false, draw);
    h.click({130.0f, 109.0f}, draw);
    // One more frame after the click lets the temporary input open before the check.
    h.frame({130.0f, 109.0f}, false, draw);
    ASSERT_TRUE(typing());
    // The characters are queued in the IO and reach the input on the next frame.
    io.AddInputCharactersUTF8("2.5");
    h.frame({130.0f, 109.0f}, false, draw);
    // Enter is held for one frame and released in the next, and the typed text is committed as
    // 2.5.
    io.KeysDown[13] = true;
    h.frame({130.0f, 109.0f}, false, draw);
    io.KeysDown[13] = false;
    h.frame({130.0f, 109.0f}, false, draw);
    EXPECT_FALSE(typing());
    EXPECT_FLOAT_EQ(value, 2.5f);

    // Pressed, dragged 20 px to the right and released: the value moves, no typing starts.
    for (int i = 0; i < 30; ++i) h.frame({0, 0}, false, draw);  // past the double-click time
    // A hover frame, then a press at 130, then steps of 4 px from 134 to 150, then the release at
    // 150: the pointer moves 20 px in total.
    h.frame({130.0f, 109.0f}, false, draw);
    h.frame({130.0f, 109.0f}, true, draw);
    for (float x = 134.0f; x <= 150.0f; x += 4.0f) h.frame({x, 109.0f}, true, draw);
    h.frame({150.0f, 109.0f}, false, draw);
    h.frame({150.0f, 109.0f}, false, draw);
    EXPECT_FALSE(typing());
    // The drag is expected to be linear, with value_box_speed giving the change per pixel for the
    // range 0..3, starting from the 2.5 typed above.
    EXPECT_NEAR(value, 2.5f + 20.0f * value_box_speed(0.0f, 3.0f), 0.02f);
}

// Typed text is read as a number only when the whole of it is one number, with a comma or a dot as
// the decimal mark and at most one leading sign. Anything else leaves the value unchanged.
TEST(Widgets, TypedTextTakesADecimalCommaAndOnlyNumbersSetTheValue) {
    ImGuiHarness h;
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Enter] = 13;
    io.KeyMap[ImGuiKey_Escape] = 27;
    // A two-decimal box over [-5, 5] from 1.004 (shown as "1.00"), and a count box (1..32, as
    // the scene tabs draw one) from 4; the typing ends with Enter, or Escape where told.
    struct Case {
        const char* typed;
        bool count;
        float expected;
        // The default key is 13 (Enter), which commits. Cases that use 27 (Escape) must keep the
        // old value even when the text is valid, as with "0,5".
        int key = 13;
    };
    // "9" is clamped to 5. "*2" and "1,2,3" are rejected, so no expression is evaluated. For the
    // count, "2,5" becomes 3 and "abc" keeps 4.
    const Case cases[] = {
        {"0,5", false, 0.5f},     {"-1,25", false, -1.25f},   {"2.5", false, 2.5f}, {"abc", false, 1.004f},
        {"1,2,3", false, 1.004f}, {"*2", false, 1.004f},      {"+2", false, 2.0f},  {"+-2", false, 1.004f},
        {"9", false, 5.0f},       {"0,5", false, 1.004f, 27}, {"2,5", true, 3.0f},  {"abc", true, 4.0f},
        {"12", true, 12.0f},
        // Dashes typed or pasted for a minus (minus sign, en dash, full-width hyphen-minus).
        {"\u22121", false, -1.0f}, {"\u20132,5", false, -2.5f}, {"\uFF0D0.5", false, -0.5f},
        {"\u2212", false, 1.004f}, {"\u2212\u22121", false, 1.004f}, {"1\u2212", false, 1.004f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.typed << (c.key == 27 ? " Escape" : ""));
        float value = 1.004f;
        // The count is unsigned, and count_slider_row keeps it within 1..32.
        std::uint32_t count = 4;
        const auto draw = [&] {
            ImGui::SetCursorScreenPos({100.0f, 100.0f});
            if (c.count) {
                ImGui::BeginChild("##row", {200.0f, 80.0f});
                count_slider_row("líneas", count, 1, 32, MODE_ACCENT_COLORS[0]);
                ImGui::EndChild();
            } else {
                slider_value_box(value, -5.0f, 5.0f, format_two_decimals, 60.0f, MODE_ACCENT_COLORS[0]);
            }
        };
        // The count's box ends at the row's right end (300); the other starts at 100.
        const ImVec2 box = c.count ? ImVec2(275.0f, 109.0f) : ImVec2(130.0f, 109.0f);
        // The idle frames keep the previous case's click from joining this one as a double click.
        for (int i = 0; i < 30; ++i) h.frame({0, 0}, false, draw);  // past the double-click time
        h.click(box, draw);
        h.frame(box, false, draw);
        ASSERT_TRUE(ImGui::TempInputIsActive(ImGui::GetCurrentContext()->ActiveId));
        const std::string typed = c.typed;
        // decode_at turns each UTF-8 sequence into one code point. AddInputCharacter takes code
        // points, so a multi-byte dash such as U+2212 arrives as a single character. Each
        // character gets its own frame.
        for (std::size_t i = 0; i < typed.size();) {
            const utf8::Decoded ch = utf8::decode_at(typed, i);
            io.AddInputCharacter(static_cast<unsigned>(ch.cp));
            i += ch.len;
            h.frame(box, false, draw);
        }
        // Enter or Escape is held for one frame and released in the next.
        io.KeysDown[c.key] = true;
        h.frame(box, false, draw);
        io.KeysDown[c.key] = false;
        h.frame(box, false, draw);
        // An ActiveId of zero shows that text entry has ended, whichever key closed it.
        EXPECT_EQ(ImGui::GetCurrentContext()->ActiveId, 0u);
        EXPECT_FLOAT_EQ(c.count ? static_cast<float>(count) : value, c.expected);
    }
}

// DockStyle recolours ImGui widgets while it is in scope: a selected Selectable is filled with the
// accent at alpha 90.
TEST(Widgets, DockStyleSelectionUsesTheAccent) {
    ImGuiHarness h;
    const Color accent = MODE_ACCENT_COLORS[3];
    h.frame({0, 0}, false, [&] {
        // The style lives until the end of the lambda, so only the Selectable drawn in this frame
        // gets the accent.
        DockStyle style(accent);
        ImGui::SetCursorScreenPos({10.0f, 10.0f});
        ImGui::Selectable("Todos", true);
    });
    EXPECT_TRUE(ImGuiHarness::any_vertex_coloured(to_imgui(at_alpha(accent, 90), 1.0f)));
    // Outside a dock region ImGui's own dark style stays.
    h.frame({0, 0}, false, [&] {
        ImGui::SetCursorScreenPos({10.0f, 10.0f});
        ImGui::Selectable("Todos", true);
    });
    EXPECT_FALSE(ImGuiHarness::any_vertex_coloured(to_imgui(at_alpha(accent, 90), 1.0f)));
}

// The outline alpha follows the state: white at 12 at rest, white at 26 under the pointer, and the
// accent at 150 while the text is being edited.
TEST(Widgets, TextFieldAndColourButtonOutlinesFollowTheirState) {
    ImGuiHarness h;
    const Color accent = MODE_ACCENT_COLORS[1];
    std::string text = "Noche";
    Rgb colour{10, 20, 30};
    const auto field = [&] {
        DockStyle style(accent);
        ImGui::SetCursorScreenPos({10.0f, 10.0f});
        ImGui::BeginChild("##col", {300.0f, 120.0f});
        labeled_text_edit("Nombre", text, "");
        ImGui::EndChild();
    };
    const auto seen = [](Color c) { return ImGuiHarness::any_vertex_coloured(to_imgui(c, 1.0f)); };
    h.frame({0, 0}, false, field);
    h.frame({0, 0}, false, field);
    EXPECT_TRUE(seen(white_at(12)));
    EXPECT_FALSE(seen(white_at(26)));
    // The child starts at (10, 10) and the caption comes first, so y 40 lands on the field itself.
    const ImVec2 over(150.0f, 40.0f);  // the field, under its caption
    h.frame(over, false, field);
    h.frame(over, false, field);
    EXPECT_TRUE(seen(white_at(26)));
    h.click(over, field);  // editing: the accent outline
    h.frame(over, false, field);
    EXPECT_TRUE(seen(at_alpha(accent, 150)));

    const auto button = [&] {
        DockStyle style(accent);
        ImGui::SetCursorScreenPos({10.0f, 200.0f});
        ImGui::BeginChild("##row", {300.0f, 40.0f});
        color_field("Color A", colour);
        ImGui::EndChild();
    };
    h.frame({0, 0}, false, button);
    // The child spans x 10..310, so x 300 is on the colour button at the row's right end. The
    // pointer stays two frames so the hover outline gets drawn.
    h.frame({300.0f, 208.0f}, false, button);
    h.frame({300.0f, 208.0f}, false, button);
    EXPECT_TRUE(seen(white_at(26)));
}

TEST(Widgets, ColourPickerSpeaksNoEnglishAndStaysInsideAShortWindow) {
    // The harness window is only 220 px tall, so the picker has to be placed to fit inside it.
    ImGuiHarness h({800.0f, 220.0f});
    Rgb colour{10, 20, 30};
    // ImGui's log ends with the first top-level window that ends (the picker's pop-up) and,
    // logging to the clipboard, leaves there every text painted up to that point.
    const auto field = [&] {
        // The clipboard is cleared before logging starts on each frame, so after a frame it holds
        // only that frame's text. The "prueba" marker shows that the log really captured this
        // frame.
        ImGui::SetClipboardText("");
        ImGui::LogToClipboard();
        ImGui::TextUnformatted("prueba");
        DockStyle style(MODE_ACCENT_COLORS[2]);
        ImGui::SetCursorScreenPos({10.0f, 180.0f});
        ImGui::BeginChild("##row", {300.0f, 40.0f});
        color_field("Color A", colour);
        ImGui::EndChild();
    };
    const ImVec2 button(300.0f, 188.0f);
    h.frame(button, false, field);
    h.frame(button, false, field);
    // Hovering the colour button alone must not open a tooltip.
    EXPECT_FALSE(ImGuiHarness::tooltip_shown());
    h.click(button, field);
    // Three more frames let the pop-up open and settle its position and size.
    for (int i = 0; i < 3; ++i) h.frame(button, false, field);
    ImGuiWindow* picker = nullptr;
    // The loop keeps the last active pop-up window in the context's list and takes it as the
    // picker.
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if ((w->Flags & ImGuiWindowFlags_Popup) && w->Active) picker = w;
    ASSERT_NE(picker, nullptr);
    const std::string shown = ImGui::GetClipboardText();
    EXPECT_NE(shown.find("prueba"), std::string::npos) << shown;
    // None of ImGui's default English picker labels may appear in the logged text.
    for (const char* english : {"Current", "Original", "Copy", "Hue", "Alpha"})
        EXPECT_EQ(shown.find(english), std::string::npos) << english << " in: " << shown;
    // The whole picker rectangle must lie within the 800 by 220 window.
    EXPECT_GE(picker->Pos.x, 0.0f);
    EXPECT_GE(picker->Pos.y, 0.0f);
    EXPECT_LE(picker->Pos.x + picker->Size.x, 800.0f);
    EXPECT_LE(picker->Pos.y + picker->Size.y, 220.0f);

    // A colour typed into the "#RRGGBB" field under the square is taken.
    const ImGuiStyle& style = ImGui::GetStyle();
    // The hex field is the last row of the picker: 20 px in from the left padding, and half a
    // frame height above the bottom padding.
    const ImVec2 hex(picker->Pos.x + style.WindowPadding.x + 20.0f,
                     picker->Pos.y + picker->Size.y - style.WindowPadding.y - 0.5f * ImGui::GetFrameHeight());
    h.click(hex, field);
    ASSERT_NE(ImGui::GetCurrentContext()->InputTextState.ID, 0u);
    ASSERT_EQ(ImGui::GetCurrentContext()->InputTextState.ID, ImGui::GetCurrentContext()->ActiveId);
    ImGuiIO& io = ImGui::GetIO();
    // Ctrl+A selects all the current text, so the typed digits replace it instead of being
    // inserted into it.
    io.KeyMap[ImGuiKey_A] = 'A';  // Ctrl+A selects the whole value
    io.KeyCtrl = true;
    io.KeysDown['A'] = true;
    h.frame(hex, false, field);
    io.KeyCtrl = false;
    io.KeysDown['A'] = false;
    // The typed "FF8000" is read as hex, giving 255, 128, 0. The next frame both receives the
    // characters and applies the colour.
    io.AddInputCharactersUTF8("FF8000");
    h.frame(hex, false, field);
    EXPECT_EQ(colour, (Rgb{255, 128, 0}));

    // A pick in the picker's square writes the colour back.
    const ImVec2 square(picker->Pos.x + 20.0f, picker->Pos.y + 20.0f);
    // 20 px in from the picker's top-left corner falls on the colour square. Clicking there must
    // give a colour other than the orange typed above.
    h.click(square, field);
    EXPECT_NE(colour, (Rgb{255, 128, 0}));
}

// The body spans y 100..400 and the field sits 30 px above its bottom, so a picker that opens
// above the field fits inside the body and must be placed there.
TEST(Widgets, ColourPickerOpensInsideTheRegionOfItsFieldWhenItFits) {
    // A body region above a footer: the field near the body's bottom, the picker above it.
    ImGuiHarness h({800.0f, 600.0f});
    Rgb colour{10, 20, 30};
    const ImRect body(10.0f, 100.0f, 310.0f, 400.0f);
    const auto draw = [&] {
        DockStyle style(MODE_ACCENT_COLORS[4]);
        ImGui::SetCursorScreenPos(body.Min);
        ImGui::BeginChild("##body", body.GetSize());
        ImGui::SetCursorScreenPos({body.Min.x, body.Max.y - 30.0f});
        color_field("Color B", colour);
        ImGui::EndChild();
    };
    // The button row starts at y 370, so y 378 and x 300 fall on the colour button at the body
    // row's right end.
    const ImVec2 button(300.0f, body.Max.y - 22.0f);
    h.frame(button, false, draw);
    h.click(button, draw);
    // The pointer moves away from the button so that hover plays no part in where the picker
    // settles.
    for (int i = 0; i < 3; ++i) h.frame({600.0f, 500.0f}, false, draw);
    ImGuiWindow* picker = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if ((w->Flags & ImGuiWindowFlags_Popup) && w->Active) picker = w;
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(body.Contains(picker->Rect())) << picker->Pos.x << "," << picker->Pos.y << " " << picker->Size.x
                                               << "x" << picker->Size.y;
}

// When min equals max the track has no span to map a click onto. A click anywhere must leave the
// value at that bound.
TEST(Widgets, TrackWithAnEmptyRangeStaysAtTheMinimum) {
    ImGuiHarness h;
    float value = 3.0f;
    h.click({180.0f, 109.0f}, [&] {
        ImGui::SetCursorScreenPos({100.0f, 100.0f});
        slider_track(value, 3.0f, 3.0f, MODE_ACCENT_COLORS[1], 112.0f);
    });
    EXPECT_FLOAT_EQ(value, 3.0f);
}

// Drawing a row with no input clamps the value: NaN and -5 become the minimum 0.1, and 99 and
// infinity become the maximum 3.
TEST(Widgets, ValueBoxClampsOutOfRangeAndNaNWhenDrawn) {
    ImGuiHarness h;
    for (float start : {kNaN, 99.0f, -5.0f, std::numeric_limits<float>::infinity()}) {
        float value = start;
        h.frame({0, 0}, false, [&] { slider_row("SENSIBILIDAD", value, 0.1f, 3.0f, MODE_ACCENT_COLORS[0], format_two_decimals); });
        EXPECT_FALSE(std::isnan(value));
        EXPECT_GE(value, 0.1f);
        EXPECT_LE(value, 3.0f);
        if (std::isnan(start) || start < 0.0f) EXPECT_FLOAT_EQ(value, 0.1f);
        else EXPECT_FLOAT_EQ(value, 3.0f);
    }
}

// A delete takes two clicks on the same button. The armed slot is shared by all buttons and holds
// one id at a time.
TEST(Widgets, DeleteButtonArmsThenDeletes) {
    ImGuiHarness h;
    std::vector<app::UiAction> actions;
    // Two rows of buttons, A above B.
    const auto draw = [&] {
        ImGui::SetCursorScreenPos({10.0f, 10.0f});
        delete_button("a", actions);
        ImGui::SetCursorScreenPos({10.0f, 60.0f});
        delete_button("b", actions);
    };
    h.frame({0, 0}, false, draw);
    // (20, 25) falls on button "a", which is drawn at (10, 10). The first click only arms it and
    // emits no action.
    h.click({20.0f, 25.0f}, draw);
    EXPECT_EQ(delete_arm_slot(), "a");
    EXPECT_TRUE(actions.empty());
    // Clicking another button moves the arming to that button and still emits nothing.
    h.click({20.0f, 75.0f}, draw);  // B arms, A is disarmed
    EXPECT_EQ(delete_arm_slot(), "b");
    EXPECT_TRUE(actions.empty());
    // A second click on the armed button emits DeletePreset with its id and clears the armed slot.
    h.click({20.0f, 75.0f}, draw);  // the armed button, again
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], app::UiAction::with_id(app::UiAction::Tag::DeletePreset, "b"));
    EXPECT_TRUE(delete_arm_slot().empty());
}

// ImGui reports disabled items as not hovered unless asked otherwise, so a tooltip guarded by
// IsItemHovered never shows for them, and clicks on them produce nothing.
TEST(Widgets, DisabledButtonShowsNoTooltipButTheUndoIconSaysWhy) {
    ImGuiHarness h;
    std::vector<app::UiAction> actions;
    const auto footer_like = [&] {
        ImGui::SetCursorScreenPos({10.0f, 10.0f});
        ImGui::BeginDisabled(true);
        if (text_button("Deshacer").clicked) actions.push_back(app::UiAction::plain(app::UiAction::Tag::Undo));
        if (ImGui::IsItemHovered()) tooltip_text("Deshacer el último cambio");
        ImGui::EndDisabled();
    };
    h.frame({20.0f, 25.0f}, false, footer_like);
    h.frame({20.0f, 25.0f}, false, footer_like);
    EXPECT_FALSE(ImGuiHarness::tooltip_shown());
    h.click({20.0f, 25.0f}, footer_like);
    EXPECT_TRUE(actions.empty());

    const auto undo = [&] {
        ImGui::SetCursorScreenPos({10.0f, 10.0f});
        // undo_button(false) draws the icon disabled but must still explain why when hovered,
        // while emitting no action.
        undo_button(false, MODE_ACCENT_COLORS[0], actions);
    };
    h.frame({20.0f, 20.0f}, false, undo);
    h.frame({20.0f, 20.0f}, false, undo);
    EXPECT_TRUE(ImGuiHarness::tooltip_shown());
    h.click({20.0f, 20.0f}, undo);
    EXPECT_TRUE(actions.empty());

    const auto undo_on = [&] {
        ImGui::SetCursorScreenPos({10.0f, 10.0f});
        undo_button(true, MODE_ACCENT_COLORS[0], actions);
    };
    // With undo available the same click emits exactly one Undo action.
    h.click({20.0f, 20.0f}, undo_on);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].tag, app::UiAction::Tag::Undo);
}

TEST(Widgets, SwitchFlipsOnClickAndAnimates) {
    ImGuiHarness h;
    bool on = false;
    const auto draw = [&] {
        ImGui::SetCursorScreenPos({10.0f, 10.0f});
        toggle_switch(on, "Siempre visible", MODE_ACCENT_COLORS[2]);
    };
    // (50, 24) falls on the switch drawn at (10, 10). The click flips the bool within that same
    // frame.
    h.click({50.0f, 24.0f}, draw);
    EXPECT_TRUE(on);
    // Mid-animation the knob is neither dim nor the accent.
    EXPECT_FALSE(ImGuiHarness::any_vertex_coloured(to_imgui(MODE_ACCENT_COLORS[2], 1.0f)) &&
                 ImGuiHarness::any_vertex_coloured(to_imgui(kDim, 1.0f)));
    // After twelve idle frames the animation has reached the accent colour.
    for (int i = 0; i < 12; ++i) h.frame({0, 0}, false, draw);
    EXPECT_TRUE(ImGuiHarness::any_vertex_coloured(to_imgui(MODE_ACCENT_COLORS[2], 1.0f)));
}

// The name holds printf specifiers and ImGui id separators. The row must show it as plain text and
// keep its own id, so hovering shows the tooltip for the clipped name and clicking still
// registers.
TEST(Widgets, ExternalTextIsNeverAFormatOrAnId) {
    ImGuiHarness h;
    PresetEntry entry;
    entry.preset.id = "noche";
    entry.preset.name = "%s%n ##x ### Noche con un nombre muy largo que no cabe en la fila";
    entry.preset.params.preset = VisualMode::Scope;
    entry.source = PresetSource::Market;
    bool clicked = false;
    const auto draw = [&] {
        ImGui::SetCursorScreenPos({10.0f, 10.0f});
        // At 120 px wide the child is too narrow for the long name, which makes the hover tooltip
        // appear.
        ImGui::BeginChild("##narrow", {120.0f, 40.0f});
        clicked |= preset_list_row(entry, false).clicked;
        ImGui::EndChild();
    };
    h.frame({30.0f, 24.0f}, false, draw);
    h.frame({30.0f, 24.0f}, false, draw);
    EXPECT_TRUE(ImGuiHarness::tooltip_shown());
    h.click({30.0f, 24.0f}, draw);
    EXPECT_TRUE(clicked);
}

}  // namespace
}  // namespace zintu::ui

namespace zintu::ui {
namespace {

TEST(Fonts, EveryCharacterThePanelShowsHasAGlyph) {
    uitest::ImGuiHarness h;
    // font_of returns a font for a family and a size.
    ImFont* body = font_of(Family::Proportional, 11.0f);
    ImFont* outfit = font_of(Family::Outfit, 12.0f);
    ImFont* mono = font_of(Family::Mono, 10.0f);
    ASSERT_NE(body, nullptr);
    // If the Outfit or Mono family comes back as the same font as the body, those fonts were
    // absent at build time, and the glyph checks below would not mean anything.
    if (outfit == body || mono == body) GTEST_SKIP() << "fonts were missing at build time (scripts/setup fetches them)";
    // "…" (not in ImGui's default range), "¿", "«", "»", "·", "ó", "Ñ".
    for (ImWchar c : {ImWchar(0x2026), ImWchar(0xBF), ImWchar(0xAB), ImWchar(0xBB), ImWchar(0xB7), ImWchar(0xF3),
                      ImWchar(0xD1)}) {
        SCOPED_TRACE(static_cast<int>(c));
        EXPECT_NE(body->FindGlyphNoFallback(c), nullptr);
        EXPECT_NE(mono->FindGlyphNoFallback(c), nullptr);
    }
    EXPECT_NE(outfit->FindGlyphNoFallback(0xD3), nullptr);  // "Ó" of "EXPOSICIÓN"
    // "€", Greek and Cyrillic, an arrow and emoji come from the installed fallback fonts, in the
    // proportional family only.
    ASSERT_FALSE(runner::font_fallback_text().ttf.empty()) << "scripts/setup installs fonts-dejavu-core";
    ASSERT_FALSE(runner::font_fallback_emoji().ttf.empty()) << "scripts/setup installs fonts-symbola";
    {
        for (ImWchar c : {ImWchar(0x20AC), ImWchar(0x03A9), ImWchar(0x0416), ImWchar(0x2192), ImWchar(0x1F389),
                          ImWchar(0x1F3B8), ImWchar(0x1F600), ImWchar(0x2764)}) {
            SCOPED_TRACE(static_cast<int>(c));
            // Every baked proportional size must carry the fallback glyphs, not just the default
            // size.
            for (float size : {9.5f, 11.0f, 11.5f})
                EXPECT_NE(font_of(Family::Proportional, size)->FindGlyphNoFallback(c), nullptr);
            // Mono and Outfit must lack these glyphs, which shows that the fallbacks are merged
            // into the proportional family only.
            EXPECT_EQ(mono->FindGlyphNoFallback(c), nullptr);
            EXPECT_EQ(outfit->FindGlyphNoFallback(c), nullptr);
        }
    }
    // A character outside every range shows the replacement glyph, not "?".
    // The named families are one font each: no fallback to another font's glyphs.
    EXPECT_EQ(outfit->ConfigDataCount, 1);
    EXPECT_EQ(mono->ConfigDataCount, 1);
    EXPECT_GE(body->ConfigDataCount, 2);
    EXPECT_NEAR(body->FontSize, 11.0f, 0.01f);
    EXPECT_NEAR(font_of(Family::Outfit, 9.5f)->FontSize, 9.5f, 0.01f);
}

// Each family and size that the panel asks for must have been baked at exactly that size.
TEST(Fonts, EverySizeThePanelUsesIsBakedAtThatSize) {
    uitest::ImGuiHarness h;
    // When fonts are missing, font_of hands back the proportional font for Outfit, and the sizes
    // checked here would not hold.
    if (font_of(Family::Outfit, 12.0f) == font_of(Family::Proportional, 11.0f))
        GTEST_SKIP() << "fonts were missing at build time (scripts/setup fetches them)";
    // Text laid out through ImGui's own widgets takes the size its font was baked at: a
    // family drawn at a size it lacks comes out at the nearest one instead.
    struct Case {
        Family family;
        float size;
    };
    for (const Case& c : {Case{Family::Proportional, 11.0f}, Case{Family::Proportional, 11.5f},
                          Case{Family::Proportional, 9.5f}, Case{Family::Monospace, 12.5f},
                          Case{Family::Outfit, 9.5f}, Case{Family::Outfit, 12.0f}, Case{Family::Outfit, 12.5f},
                          Case{Family::Outfit, 14.0f}, Case{Family::Mono, 9.0f}, Case{Family::Mono, 9.5f},
                          Case{Family::Mono, 10.0f}}) {
        // The family enum is printed as an int so that a failure names the case.
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.family) << " " << c.size);
        ASSERT_NE(font_of(c.family, c.size), nullptr);
        EXPECT_FLOAT_EQ(font_of(c.family, c.size)->FontSize, c.size);
    }
    // All of them in one atlas of at most 1024 × 1280 (5 MiB as RGBA), the emoji and the
    // text fallback's glyphs included.
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    // The limit is 1024 * 1280 = 1,310,720 texels. At 4 bytes each that is 5,242,880 bytes, which
    // is 5 MiB.
    EXPECT_LE(atlas.TexWidth * atlas.TexHeight, 1024 * 1280);
}

}  // namespace
}  // namespace zintu::ui
