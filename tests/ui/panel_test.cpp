// The whole UI pass over a real App (temporary settings folder, fakes for the system) in a
// headless ImGui context: the settings button, dropped files, the bar, the pop-up, the card's
// footer and the actions that run after the pass.
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/app_fixture.hpp"
#include "preset/preset_file.hpp"
#include "ui/imgui_fixture.hpp"
#include "ui/layout.hpp"
#include "ui/panel.hpp"
#include "ui/style.hpp"
#include "util/fs.hpp"

namespace zintu::ui {
namespace {

using uitest::ImGuiHarness;

class PanelTest : public apptest::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        harness = std::make_unique<ImGuiHarness>(ImVec2(800.0f, 600.0f));
    }
    void TearDown() override {
        harness.reset();
        AppFixture::TearDown();
    }

    // One UI pass with the pointer at `at`, the primary button held or not.
    void pass(ImVec2 at, bool down, std::vector<std::string> dropped = {}) {
        harness->frame(at, down, [&] { panel.run(*app, screen, dropped, &io); }, false);
    }
    void click(ImVec2 at) {
        pass(at, false);
        pass(at, true);
        pass(at, false);
    }
    // Child windows are named after their parent and an id: matched by the start of the name.
    bool window_active(std::string_view name) {
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::string_view(w->Name).starts_with(name) && w->Active) return true;
        return false;
    }

    ImGuiWindow* active_window_named(std::string_view part) {
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::string_view(w->Name).find(part) != std::string_view::npos && w->Active) return w;
        return nullptr;
    }
    // Where a tab lies in the strip's content, from its left end.
    static std::pair<float, float> tab_span(app::DockTab tab, VisualMode live) {
        float x = 0.0f;
        for (std::uint8_t t : kStripOrder) {
            const float w = text_size(Family::Outfit, 12.0f, tab_label(t, live)).x + 20.0f;
            if (t == static_cast<std::uint8_t>(tab)) return {x, x + w};
            x += w;
        }
        return {0.0f, 0.0f};
    }
    static bool tab_in_view(const ImGuiWindow* strip, app::DockTab tab, VisualMode live) {
        const auto [left, right] = tab_span(tab, live);
        return left >= strip->Scroll.x - 0.5f && right <= strip->Scroll.x + strip->InnerRect.GetWidth() + 0.5f;
    }

    Rect screen = make_rect(0, 0, 800, 600);
    PanelPass panel;
    std::unique_ptr<ImGuiHarness> harness;
};

TEST_F(PanelTest, SettingsButtonOpensTheBarAsItWasLeft) {
    auto& a = make(true);
    a.card_open = false;
    pass({0, 0}, false);
    EXPECT_FALSE(a.window_flags.menu_open);
    // The accent dot is painted in the live mode's colour.
    EXPECT_TRUE(ImGuiHarness::any_vertex_coloured(to_imgui(mode_accent(a.config.live_params.preset), 1.0f)));
    click(centre_of(settings_button_rect(screen)));
    EXPECT_TRUE(a.window_flags.menu_open);
    EXPECT_FALSE(a.card_open);
    EXPECT_TRUE(window_active("##zintu_ui/##bar_"));
}

TEST_F(PanelTest, DroppedFilesAreImportedAndOpenTheCard) {
    auto& a = make(true);
    const auto file = write_preset_file("noche", "Noche %s ##", VisualMode::Scope);
    pass({0, 0}, false, {"", file.string()});
    EXPECT_TRUE(a.window_flags.menu_open);
    EXPECT_TRUE(a.card_open);
    EXPECT_EQ(a.presets->current().source, PresetSource::Market);
    EXPECT_EQ(a.presets->current().preset.name, "Noche %s ##");
    EXPECT_EQ(a.dock_tab, app::DockTab::Marketplace);
    ASSERT_TRUE(a.status_message.has_value());
    // The card slides in over the next frames, with its footer.
    for (int i = 0; i < 12; ++i) pass({0, 0}, false);
    EXPECT_TRUE(window_active("##zintu_ui/##card_"));
}

TEST_F(PanelTest, FilesDroppedBeforeThePanelWasEverOpenedSlideTheCardIn) {
    make(true);
    pass({0, 0}, false, {write_preset_file("alba", "Alba", VisualMode::Niagara).string()});
    const Rect bar = bar_rect(screen);
    const float open_bottom = card_rect(screen, bar, 1.0f).max.y;
    // The first frame is one step of 0.18 s in: low and faint.
    ImGuiWindow* card = active_window_named("##zintu_ui/##card_");
    ASSERT_NE(card, nullptr);
    const float step = ImGui::GetIO().DeltaTime / 0.18f;
    EXPECT_NEAR(card->Pos.y + card->Size.y, card_rect(screen, bar, step).max.y, 0.5f);  // ImGui rounds
    EXPECT_GT(card->Pos.y + card->Size.y, open_bottom + 8.0f);
    for (int i = 0; i < 12; ++i) pass({0, 0}, false);
    EXPECT_FLOAT_EQ(card->Pos.y + card->Size.y, open_bottom);
}

TEST_F(PanelTest, ScenesPopupClosesOnAClickOutsideButNotInTheFrameThatOpenedIt) {
    auto& a = make(true);
    a.window_flags.menu_open = true;
    const BarLayout l = bar_layout(bar_rect(screen));
    pass({0, 0}, false);
    EXPECT_FALSE(window_active("##scenes_popup"));
    click(centre_of(l.scenes_toggle));
    EXPECT_TRUE(window_active("##scenes_popup"));
    pass({0, 0}, false);
    EXPECT_TRUE(window_active("##scenes_popup"));
    click({400.0f, 100.0f});  // over the scene, outside the pop-up
    pass({0, 0}, false);
    EXPECT_FALSE(window_active("##scenes_popup"));
    EXPECT_TRUE(a.window_flags.menu_open);

    // A chip of another mode selects its built-in preset and closes the pop-up.
    click(centre_of(l.mode_button));
    pass({0, 0}, false);
    ASSERT_TRUE(window_active("##scenes_popup"));
    ImGuiWindow* popup = ImGui::FindWindowByName("##scenes_popup");
    const ImVec2 chip2(popup->Pos.x + 10.0f + 46.0f + 20.0f, popup->Pos.y + 10.0f + 20.0f);
    click(chip2);
    pass({0, 0}, false);
    EXPECT_EQ(a.config.active_preset, "builtin-wave_ring");
    EXPECT_FALSE(window_active("##scenes_popup"));
}

TEST_F(PanelTest, ScenesPopupListLaysOutOnlyTheRowsInView) {
    auto& a = make(true);
    a.window_flags.menu_open = true;
    int added = 0;
    const auto add_users = [&](int n) {
        for (int i = 0; i < n; ++i, ++added) {
            PresetEntry e;
            e.preset.id = "u" + std::to_string(added);
            e.preset.name = "Escena " + std::to_string(added);
            e.preset.params = VisualCfg::mode_defaults(VisualMode::Alchemy);
            e.source = PresetSource::User;
            a.presets->entries.push_back(std::move(e));
        }
    };
    const auto vertices = [&] {
        pass({0, 0}, false);
        pass({0, 0}, false);
        int n = 0;
        const ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; l < data->CmdListsCount; ++l) n += data->CmdLists[l]->VtxBuffer.Size;
        return n;
    };
    add_users(100);
    click(centre_of(bar_layout(bar_rect(screen)).scenes_toggle));
    ASSERT_TRUE(window_active("##scenes_popup"));
    const int short_library = vertices();
    add_users(2900);
    EXPECT_EQ(vertices(), short_library);
    EXPECT_TRUE(window_active("##scenes_popup"));
}

TEST_F(PanelTest, FooterButtonsRunTheirActionsAfterThePass) {
    auto& a = make(true);
    a.window_flags.menu_open = true;
    a.card_open = true;
    for (int i = 0; i < 15; ++i) pass({0, 0}, false);
    const Rect card = card_rect(screen, bar_rect(screen), 1.0f);
    const CardLayout cl = card_layout(card);
    ASSERT_GE(cl.footer.height(), 29.0f);
    const FooterLayout fl = uitest::scene_tab_footer(cl.footer);

    // "Guardar" saves the settings.
    a.config.window.ui_auto_hide = false;
    click(centre_of(fl.buttons[4]));
    EXPECT_NE(apptest::read_file(config_file()).find("ui_auto_hide = false"), std::string::npos);

    // A tab click changes the tab at once.
    a.dock_tab = app::DockTab::Engine;
    const float engine_w = text_size(Family::Outfit, 12.0f, tab_label(0, a.config.live_params.preset)).x + 20.0f;
    click({cl.strip.min.x + engine_w + 5.0f, cl.strip.min.y + 15.0f});
    EXPECT_EQ(a.dock_tab, app::DockTab::Light);

    // "Ocultar" closes the panel and hides the window, after the pass that drew it.
    click(centre_of(fl.buttons[1]));
    EXPECT_FALSE(a.window_flags.menu_open);
    EXPECT_FALSE(a.card_open);
    EXPECT_FALSE(a.window_flags.visible);
}

TEST_F(PanelTest, ACardSlidingOutIsDisabledAndTheFooterFollowsTheTab) {
    auto& a = make(true);
    a.window_flags.menu_open = true;
    a.card_open = true;
    for (int i = 0; i < 15; ++i) pass({0, 0}, false);
    const CardLayout cl = card_layout(card_rect(screen, bar_rect(screen), 1.0f));
    const auto w = [](std::string_view t) { return text_button_width(text_size(Family::Proportional, 11.0f, t).x); };
    const float with_reset[] = {w("Salir"), w("Ocultar"), w("Deshacer"), w("Restablecer")};
    const Rect reset = footer_layout(cl.footer, with_reset).buttons[3];

    // "Restablecer" resets the tab, and is gone on "Mis presets".
    a.dock_tab = app::DockTab::Light;
    a.config.live_params.exposure = 2.5f;
    click(centre_of(reset));
    EXPECT_FLOAT_EQ(a.config.live_params.exposure, 1.0f);
    a.dock_tab = app::DockTab::MyPresets;
    a.config.live_params.exposure = 2.5f;
    click(centre_of(reset));
    EXPECT_FLOAT_EQ(a.config.live_params.exposure, 2.5f);

    // The card toggle closes the card; for the 0.18 s of its slide it takes no clicks.
    a.dock_tab = app::DockTab::Light;
    click(centre_of(bar_layout(bar_rect(screen)).card_toggle));
    EXPECT_FALSE(a.card_open);
    click(centre_of(reset));
    EXPECT_FLOAT_EQ(a.config.live_params.exposure, 2.5f);
    EXPECT_TRUE(window_active("##zintu_ui/##card_"));
    for (int i = 0; i < 12; ++i) pass({0, 0}, false);
    EXPECT_FALSE(window_active("##zintu_ui/##card_"));
}

TEST_F(PanelTest, AShortCardLeavesItsFooterOutRatherThanSqueezingIt) {
    auto& a = make(true);
    a.window_flags.menu_open = true;
    a.card_open = true;
    const auto footer_drawn = [&] {
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::string_view(w->Name).find("/##footer_") != std::string_view::npos && w->Active) return true;
        return false;
    };
    for (const float h : {230.0f, 252.0f, 253.0f, 300.0f}) {
        SCOPED_TRACE(h);
        screen = make_rect(0, 0, 400, h);
        for (int i = 0; i < 15; ++i) pass({0, 0}, false);
        EXPECT_EQ(footer_drawn(), h >= 253.0f);
    }
}

TEST_F(PanelTest, QuickSliderEditsTheLiveParameters) {
    auto& a = make(true);
    a.window_flags.menu_open = true;
    pass({0, 0}, false);
    const BarLayout l = bar_layout(bar_rect(screen));
    ASSERT_GT(l.sliders.count, 0);
    const QuickSliderSpec& spec = quick_slider_specs(a.config.live_params.preset)[0];
    const Rect track = quick_slider_parts(l.slider_slots[0]).track;
    // ImGui rounds the pointer to whole pixels.
    const float x = std::floor(track_left(track) + (track_right(track) - track_left(track)) * 0.25f);
    click({x, centre_of(track).y});
    EXPECT_FLOAT_EQ(a.config.live_params.*spec.field, track_value_at(x, track, spec.minimum, spec.maximum));
    EXPECT_NEAR(a.config.live_params.*spec.field, spec.minimum + (spec.maximum - spec.minimum) * 0.25f, 0.2f);
}

TEST_F(PanelTest, OneDragIsOneUndoStepAndTheUndoButtonRestoresIt) {
    auto& a = make(true);
    a.window_flags.menu_open = true;
    pass({0, 0}, false);
    EXPECT_FALSE(a.undo.can_undo());
    const BarLayout l = bar_layout(bar_rect(screen));
    const QuickSliderSpec& spec = quick_slider_specs(a.config.live_params.preset)[0];
    const float original = a.config.live_params.*spec.field;
    const Rect track = quick_slider_parts(l.slider_slots[0]).track;
    const float y = centre_of(track).y;
    pass({track_left(track) + 10.0f, y}, false);
    for (float x = track_left(track) + 10.0f; x < track_right(track); x += 20.0f) pass({x, y}, true);
    EXPECT_TRUE(a.undo.pending.has_value());
    EXPECT_TRUE(a.undo.steps.empty());
    pass({track_right(track), y}, false);
    ASSERT_EQ(a.undo.steps.size(), 1u);
    EXPECT_FLOAT_EQ(a.undo.steps.back().visual.*spec.field, original);
    EXPECT_NE(a.config.live_params.*spec.field, original);

    click(centre_of(l.undo));
    EXPECT_FLOAT_EQ(a.config.live_params.*spec.field, original);
    EXPECT_FALSE(a.undo.can_undo());
    // The restore itself is not recorded as a step.
    pass({0, 0}, false);
    EXPECT_FALSE(a.undo.can_undo());
}

TEST_F(PanelTest, CloseButtonClosesTheMenuAndTheCard) {
    auto& a = make(true);
    a.window_flags.menu_open = true;
    a.card_open = true;
    pass({0, 0}, false);
    click(centre_of(bar_layout(bar_rect(screen)).close));
    EXPECT_FALSE(a.window_flags.menu_open);
    EXPECT_FALSE(a.card_open);
}

TEST_F(PanelTest, TheBarLiesOverACardSlidingInBehindIt) {
    auto& a = make(true);
    a.window_flags.menu_open = true;
    a.card_open = false;
    pass({0, 0}, false);
    a.card_open = true;
    pass({0, 0}, false);  // the card's first frame: its bottom edge still under the bar's shadow
    const ImDrawData* data = ImGui::GetDrawData();
    ASSERT_NE(data, nullptr);
    int card_list = -1, bar_fill = -1;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (std::string_view(w->Name).starts_with("##zintu_ui/##card_") && w->Active)
            for (int i = 0; i < data->CmdListsCount; ++i)
                if (data->CmdLists[i] == w->DrawList) card_list = i;
    const ImU32 fill = to_imgui(Color{9, 11, 15, 242}, 1.0f);
    for (int i = 0; i < data->CmdListsCount && bar_fill < 0; ++i)
        for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer)
            if (v.col == fill) bar_fill = i;
    ASSERT_GE(card_list, 0);
    ASSERT_GE(bar_fill, 0);
    EXPECT_GT(bar_fill, card_list);
}

TEST_F(PanelTest, StatusLineUsesAllTheRoomLeftOfGuardar) {
    auto& a = make(true);
    a.window_flags.menu_open = true;
    a.card_open = true;
    for (int i = 0; i < 15; ++i) pass({0, 0}, false);
    const CardLayout cl = card_layout(card_rect(screen, bar_rect(screen), 1.0f));
    const Rect status = uitest::scene_tab_footer(cl.footer).status;
    // A message just narrower than the room (6 px from "Guardar") fits: no ellipsis, no tooltip.
    std::string text = "x";
    while (text_size(Family::Mono, 9.5f, text + "x").x <= status.width()) text += "x";
    ASSERT_GT(text_size(Family::Mono, 9.5f, text).x, status.width() - 6.0f);
    a.status_message = std::make_pair(text, a.clock().now());
    const ImVec2 at(status.min.x + 20.0f, centre_of(status).y);
    pass(at, false);
    pass(at, false);
    EXPECT_FALSE(ImGuiHarness::tooltip_shown());
    // One character more does not fit: cut, with the full text as a tooltip.
    a.status_message = std::make_pair(text + "xx", a.clock().now());
    pass(at, false);
    pass(at, false);
    EXPECT_TRUE(ImGuiHarness::tooltip_shown());
}

// A failed save is read whole at the window's default size: the file's name and the system's
// reason fit the room left of the footer's buttons, without an ellipsis.
TEST_F(PanelTest, AFailedSaveFitsTheStatusLineAtTheDefaultWindowSize) {
    auto& a = make(true);
    screen = make_rect(0, 0, 1100, 650);
    a.window_flags.menu_open = true;
    a.card_open = true;
    for (int i = 0; i < 15; ++i) pass({0, 0}, false);
    const CardLayout cl = card_layout(card_rect(screen, bar_rect(screen), 1.0f));
    const Rect status = uitest::scene_tab_footer(cl.footer).status;
    const std::filesystem::path folder = "/home/usuario-con-un-nombre-largo/.config/zintu/presets/user";
    for (int err : {EROFS, ENOSPC, EACCES, EDQUOT, EIO}) {
        for (const std::filesystem::path& file : {folder / "mi-onda-copia-efd2de.toml", folder.parent_path().parent_path() / "config.toml"}) {
            const Error e = Error(fs::errno_text(err)).context("escribiendo " + (file.string() + ".tmp"));
            const std::string text = fs::failed_save_text(file, e);
            SCOPED_TRACE(text);
            EXPECT_NE(text.find(fs::errno_text(err)), std::string::npos);
            EXPECT_LE(text_size(Family::Mono, 9.5f, text).x, status.width());
            a.status_message = std::make_pair(text, a.clock().now());
            const ImVec2 at(status.min.x + 20.0f, centre_of(status).y);
            pass(at, false);
            pass(at, false);
            EXPECT_FALSE(ImGuiHarness::tooltip_shown()) << "nothing cut";
        }
    }
}

TEST_F(PanelTest, ANarrowCardScrollsItsTabsSideways) {
    auto& a = make(true);
    a.window_flags.menu_open = true;
    a.card_open = true;
    screen = make_rect(0, 0, 380, 600);
    for (int i = 0; i < 3; ++i) pass({0, 0}, false);
    ImGuiWindow* strip = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (std::string_view(w->Name).find("##tab_strip") != std::string_view::npos && w->Active) strip = w;
    ASSERT_NE(strip, nullptr);
    EXPECT_GT(strip->ScrollMax.x, 0.0f);
    EXPECT_FALSE(strip->ScrollbarY);
    // Only sideways: the wheel never moves the tabs up, a sideways wheel moves them along.
    const ImVec2 over(strip->Pos.x + 40.0f, strip->Pos.y + 10.0f);
    for (int i = 0; i < 3; ++i) {
        ImGui::GetIO().MouseWheel = -1.0f;
        pass(over, false);
    }
    pass(over, false);
    EXPECT_FLOAT_EQ(strip->Scroll.y, 0.0f);
    const float scrolled = strip->Scroll.x;
    EXPECT_GT(scrolled, 0.0f);
    // The sideways wheel the other way brings the first tabs back.
    ImGui::GetIO().MouseWheelH = 1.0f;
    pass(over, false);
    pass(over, false);
    EXPECT_FLOAT_EQ(strip->Scroll.y, 0.0f);
    EXPECT_LT(strip->Scroll.x, scrolled);
}

TEST_F(PanelTest, ANarrowCardOpensWithTheChosenTabInViewAndItsUnderlineOverTheScrollBar) {
    auto& a = make(true);
    a.window_flags.menu_open = true;
    a.card_open = true;
    a.dock_tab = app::DockTab::Audio;  // the last tab of the strip
    screen = make_rect(0, 0, 420, 600);
    for (int i = 0; i < 15; ++i) pass({0, 0}, false);
    ImGuiWindow* strip = active_window_named("##tab_strip");
    ASSERT_NE(strip, nullptr);
    ASSERT_GT(strip->ScrollMax.x, 0.0f);
    ASSERT_TRUE(strip->ScrollbarX);
    const VisualMode live = a.config.live_params.preset;
    EXPECT_TRUE(tab_in_view(strip, app::DockTab::Audio, live)) << strip->Scroll.x;

    // The accent underline lies in the strip's bottom 2 px, where the scroll bar is (ImGui paints
    // the bar into the card's list, which is drawn first): it must not be clipped away.
    const ImU32 accent = to_imgui(mode_accent(live), 1.0f);
    const ImU32 grab = ImGui::GetColorU32(ImGuiCol_ScrollbarGrab);
    const float bottom = strip->Rect().Max.y;
    const ImDrawData* data = ImGui::GetDrawData();
    long order = 0, underline_at = -1, grab_at = -1;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        for (const ImDrawCmd& cmd : list->CmdBuffer)
            for (unsigned i = cmd.IdxOffset; i < cmd.IdxOffset + cmd.ElemCount; ++i, ++order) {
                const ImDrawVert& v = list->VtxBuffer[list->IdxBuffer[static_cast<int>(i)]];
                if (v.col == grab && v.pos.y > bottom - 4.5f) grab_at = order;
                if (list == strip->DrawList && v.col == accent && v.pos.y >= bottom - 2.01f && underline_at < 0) {
                    underline_at = order;
                    EXPECT_GE(cmd.ClipRect.w, bottom);
                    EXPECT_LE(cmd.ClipRect.y, bottom - 2.0f);
                    EXPECT_GT(cmd.ClipRect.z, v.pos.x);
                    EXPECT_LT(cmd.ClipRect.x, v.pos.x);
                }
            }
    }
    ASSERT_GE(underline_at, 0);
    ASSERT_GE(grab_at, 0);
    EXPECT_GT(underline_at, grab_at);
}

TEST_F(PanelTest, TheWheelScrollsTheStripAndAChosenTabComesIntoView) {
    auto& a = make(true);
    a.window_flags.menu_open = true;
    a.card_open = true;
    a.dock_tab = app::DockTab::Audio;
    const VisualMode live = a.config.live_params.preset;
    for (int i = 0; i < 15; ++i) pass({0, 0}, false);
    ImGuiWindow* strip = active_window_named("##tab_strip");
    ASSERT_NE(strip, nullptr);
    ASSERT_EQ(strip->ScrollMax.x, 0.0f);  // wide: every tab fits

    // The window narrows: the chosen tab stays in view.
    screen = make_rect(0, 0, 420, 600);
    for (int i = 0; i < 3; ++i) pass({0, 0}, false);
    ASSERT_GT(strip->ScrollMax.x, 0.0f);
    EXPECT_TRUE(tab_in_view(strip, app::DockTab::Audio, live)) << strip->Scroll.x;

    // An action chooses the first tab.
    a.dock_tab = app::DockTab::Engine;
    for (int i = 0; i < 2; ++i) pass({0, 0}, false);
    EXPECT_FLOAT_EQ(strip->Scroll.x, 0.0f);

    // The plain wheel scrolls sideways, and the strip stays where the user put it.
    const ImVec2 over(strip->Pos.x + 40.0f, strip->Pos.y + 10.0f);
    ImGui::GetIO().MouseWheel = -1.0f;
    pass(over, false);
    pass(over, false);
    const float scrolled = strip->Scroll.x;
    EXPECT_GT(scrolled, 0.0f);
    EXPECT_FLOAT_EQ(strip->Scroll.y, 0.0f);
    for (int i = 0; i < 3; ++i) pass(over, false);
    EXPECT_FLOAT_EQ(strip->Scroll.x, scrolled);
    ImGui::GetIO().MouseWheel = 1.0f;
    pass(over, false);
    pass(over, false);
    EXPECT_FLOAT_EQ(strip->Scroll.x, 0.0f);

    // A click on the tab cut by the strip's right edge brings it wholly into view.
    const float view = strip->InnerRect.GetWidth();
    std::optional<app::DockTab> cut;
    for (std::uint8_t t : kStripOrder) {
        const auto [left, right] = tab_span(static_cast<app::DockTab>(t), live);
        if (left < view - 5.0f && right > view) cut = static_cast<app::DockTab>(t);
    }
    ASSERT_TRUE(cut.has_value());
    click({strip->InnerRect.Min.x + tab_span(*cut, live).first + 3.0f, strip->Pos.y + 10.0f});
    EXPECT_EQ(a.dock_tab, *cut);
    pass({0, 0}, false);
    EXPECT_GT(strip->Scroll.x, 0.0f);
    EXPECT_TRUE(tab_in_view(strip, *cut, live)) << strip->Scroll.x;
}

TEST_F(PanelTest, EveryGlyphOfTheDebugOverlayCoversAPixel) {
    auto& a = make(true);
    a.window_flags.debug_overlay = true;
    a.config.mode = WindowMode::Docked;  // no settings button: the overlay alone
    pass({0, 0}, false);
    // Glyphs are quads of four white vertices; one narrower than a pixel that holds no pixel
    // centre is not drawn at all (the colon of "audio:" was lost that way). Rasterisers place
    // vertices on a 1/256 px grid; a centre on the left or top edge is drawn, one on the right
    // or bottom edge is not.
    const auto covers_a_centre = [](float lo, float hi) {
        const auto snap = [](float v) { return std::round(v * 256.0f) / 256.0f; };
        return std::ceil(snap(lo) - 0.5f) + 0.5f < snap(hi);
    };
    const ImU32 white = IM_COL32(255, 255, 255, 255);
    int glyphs = 0;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImVector<ImDrawVert>& v = data->CmdLists[l]->VtxBuffer;
        for (int i = 0; i + 3 < v.Size; ++i) {
            if (v[i].col != white || v[i + 1].col != white || v[i + 2].col != white || v[i + 3].col != white) continue;
            ++glyphs;
            EXPECT_TRUE(covers_a_centre(v[i].pos.x, v[i + 2].pos.x) && covers_a_centre(v[i].pos.y, v[i + 2].pos.y))
                << "glyph " << glyphs << " at " << v[i].pos.x << "," << v[i].pos.y << " to " << v[i + 2].pos.x << ","
                << v[i + 2].pos.y;
            i += 3;
        }
    }
    EXPECT_GT(glyphs, 200);
}

TEST_F(PanelTest, DebugOverlayText) {
    DebugInfo d;
    d.mode = WindowMode::Docked;
    d.fps = 59.6f;
    d.audio_status = "escuchando todo el sistema";
    d.features = AudioFeatures::initial();
    d.target = app::TargetWindow{"Spotify Premium", 7, app::RectI{10, 20, 5, 420}, false};
    const std::string text = debug_overlay_text(d);
    EXPECT_NE(text.find("Zintu · modo acoplado (avanzado)  (fps 60)\n"), std::string::npos);
    EXPECT_NE(text.find("objetivo: 'Spotify Premium' 0x400 min=false\n"), std::string::npos);
    EXPECT_NE(text.find("rms 0.000 · pico 0.000 · bass 0.00 · beat false (0.00) · silent true\n"), std::string::npos);
    EXPECT_NE(text.find("seguir Spotify no · visible sí · ventana None\n"), std::string::npos);
    d.window_handle = 4194310;
    d.target.reset();
    const std::string later = debug_overlay_text(d);
    EXPECT_NE(later.find("ventana Some(4194310)"), std::string::npos);
    EXPECT_NE(later.find("objetivo: no encontrado"), std::string::npos);
    EXPECT_EQ(status_summary("Onda", "audio sintético", 59.5f), "Onda · audio sintético · 60 fps · F11");
}

}  // namespace
}  // namespace zintu::ui
