// System-wide hotkeys, F11 and Escape as the per-frame logic dispatches them.
#include <chrono>
#include <variant>

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "platform/hotkey.hpp"

namespace zintu::apptest {
namespace {

using namespace std::chrono_literals;

// The registration id that the fake service queues for a chord.
std::uint32_t id_of(std::string_view chord) { return platform::parse_hotkey(chord)->id; }

struct HotkeyTest : AppFixture {
    void press(std::string_view chord) { keys->press(id_of(chord)); }
    // True once any Close command was issued.
    bool closed() const {
        for (const auto& c : io.commands)
            if (std::holds_alternative<runner::cmd::Close>(c)) return true;
        return false;
    }
    // The values of the fullscreen commands, in the order they were sent.
    std::vector<bool> fullscreen_commands() const {
        std::vector<bool> out;
        for (const auto& c : io.commands)
            if (const auto* f = std::get_if<runner::cmd::Fullscreen>(&c)) out.push_back(f->value);
        return out;
    }
};

TEST_F(HotkeyTest, RegistersTheSixChordsAndRunsPressesInArrivalOrder) {
    CapturedLog log;
    auto& a = make(true);
    ASSERT_EQ(a.hotkeys.size(), 6u);
    // Index 1 of the registration list is the cycle chord.
    EXPECT_EQ(a.hotkeys[1].second, platform::HotkeyAction::CycleMode);
    EXPECT_EQ(log.sink->count("Hotkey registrada: ctrl+alt+q -> Quit"), 1);

    // Two cycle presses between frames both act: windowed -> fullscreen -> windowed.
    press("ctrl+alt+shift+m");
    // A release between presses must not cancel the second press.
    keys->release(id_of("ctrl+alt+shift+m"));
    keys->press(987654);  // not ours
    press("ctrl+alt+shift+m");
    press("ctrl+alt+d");
    // One frame drains the whole queue.
    frame();
    EXPECT_TRUE(keys->queue.empty());
    // Two cycles from windowed end in windowed.
    EXPECT_EQ(a.config.mode, WindowMode::Windowed);
    EXPECT_TRUE(a.window_flags.debug_overlay);
    const auto texts = log.sink->texts();
    const auto first = std::find(texts.begin(), texts.end(), "Modo: pantalla completa");
    ASSERT_NE(first, texts.end());
    // The fullscreen line comes first and the windowed line after it, so the presses ran in
    // arrival order.
    EXPECT_NE(std::find(first, texts.end(), "Modo: ventana"), texts.end());
    // The final mode is saved.
    EXPECT_NE(read_file(config_file()).find("mode = \"windowed\""), std::string::npos);
}

TEST_F(HotkeyTest, VisibilityMenuAndDebugFlags) {
    CapturedLog log;
    auto& a = make(true);
    press("ctrl+alt+v");
    frame();
    EXPECT_FALSE(a.window_flags.visible);
    EXPECT_EQ(log.sink->count("Ventana oculta"), 1);

    // The menu chord opens the panel and shows the window again.
    a.window_flags.window_dirty = false;
    // Cleared so the menu chord is seen setting them again.
    io.moved = false;
    press("ctrl+alt+p");
    frame();
    EXPECT_TRUE(a.window_flags.menu_open);
    EXPECT_TRUE(a.window_flags.visible);
    EXPECT_TRUE(a.window_flags.window_dirty);
    // Opening the menu counts as an interaction at the current time.
    EXPECT_EQ(a.window_flags.last_interaction, clock.now());
    press("ctrl+alt+p");
    frame();
    EXPECT_FALSE(a.window_flags.menu_open);
    EXPECT_TRUE(a.window_flags.visible);

    press("ctrl+alt+v");
    frame();
    EXPECT_FALSE(a.window_flags.visible);
    press("ctrl+alt+v");
    frame();
    EXPECT_TRUE(a.window_flags.visible);
    EXPECT_EQ(log.sink->count("Ventana visible"), 1);
}

TEST_F(HotkeyTest, ClickThroughOnlyInOverlayAndSaved) {
    CapturedLog log;
    auto& a = make(true);
    std::filesystem::remove(config_file());
    press("ctrl+alt+t");
    frame();
    // Outside overlay mode the chord changes nothing.
    EXPECT_FALSE(a.window_flags.click_through);
    EXPECT_FALSE(std::filesystem::exists(config_file())) << "nothing is saved outside overlay mode";
    EXPECT_EQ(log.sink->count("Click-through activado") + log.sink->count("Click-through desactivado"), 0);

    env.set("ZINTU_MODE", "overlay");
    app.reset();
    // A fresh key state, so the new App registers its chords from scratch.
    keys = std::make_shared<fakes::FakeHotkeyState>();
    auto& b = make(true);
    // Overlay mode starts with click-through on.
    EXPECT_TRUE(b.window_flags.click_through);
    press("ctrl+alt+t");
    frame();
    EXPECT_FALSE(b.window_flags.click_through);
    EXPECT_FALSE(b.config.window.overlay_click_through);
    EXPECT_EQ(log.sink->count("Click-through desactivado"), 1);
    EXPECT_NE(read_file(config_file()).find("overlay_click_through = false"), std::string::npos);
}

TEST_F(HotkeyTest, QuitSavesClosesAndLetsTheFrameGoOn) {
    auto& a = make(true);
    // An unsaved change that quitting must write out.
    a.config.live_params.glow += 0.5f;
    std::filesystem::remove(config_file());
    press("ctrl+alt+q");
    // Both presses are handled in the same frame; the one after quit still acts.
    press("ctrl+alt+d");
    frame();
    EXPECT_TRUE(closed());
    EXPECT_TRUE(a.window_flags.debug_overlay);
    EXPECT_TRUE(std::filesystem::exists(config_file()));
    // The built-in preset files are written alongside the settings.
    EXPECT_TRUE(std::filesystem::exists(dir / "zintu" / "presets" / "builtin" / "wavy_form3.toml"));
    // The frame is still painted after the close is issued.
    EXPECT_EQ(io.repaints.size(), 1u);
}

TEST_F(HotkeyTest, ChordProblemsAreLoggedAndTheRestWorks) {
    CapturedLog log;
    Config cfg;
    // The menu chord repeats the debug chord, the visibility chord does not parse, and the
    // click-through chord is taken, leaving 3 of the 6.
    cfg.hotkeys.toggle_menu = cfg.hotkeys.toggle_debug;  // used twice
    cfg.hotkeys.toggle_visible = "ctrl+alt+nokey";
    keys->take("ctrl+alt+t");
    auto& a = make(true, cfg);
    EXPECT_EQ(a.hotkeys.size(), 3u);
    EXPECT_TRUE(a.window_flags.way_back);  // the debug chord
    EXPECT_EQ(log.sink->count("No se pudo registrar 'ctrl+alt+t': el atajo ya lo usa otro programa"), 1);
    press("ctrl+alt+d");
    frame();
    EXPECT_TRUE(a.window_flags.debug_overlay);
    // The shared chord works as debug only; the menu stays shut.
    EXPECT_FALSE(a.window_flags.menu_open);

    // Without a service nothing is read, and F11 still works.
    app.reset();
    AppServices s = services();
    // The service cannot be created, so no hotkeys are registered.
    s.hotkey_service = []() -> Result<std::unique_ptr<platform::HotkeyService>> { return fail("sin X11"); };
    app = std::make_unique<app::App>(runner::CreationContext{}, true, false, Config{}, s);
    EXPECT_EQ(log.sink->count("No se pudieron registrar hotkeys globales: sin X11"), 1);
    EXPECT_FALSE(app->window_flags.way_back);
    // Read count before the frame, to show that nothing polls the keys.
    const int reads = keys->reads;
    io.keys.insert(runner::Key::F11);
    frame();
    EXPECT_EQ(keys->reads, reads);
    EXPECT_EQ(app->config.mode, WindowMode::Fullscreen);
}

TEST_F(HotkeyTest, HideNeedsAHotkeyThatShowsTheWindowAgain) {
    using app::UiAction;
    const std::string warning = "No se oculta la ventana: no hay ningún atajo registrado para volver a mostrarla";
    struct Case {
        const char* what;
        std::vector<std::string> taken;
        bool service;
        bool hides;
    };
    // Hiding needs the menu chord or the visibility chord to be registered; with neither, the
    // window stays shown and a warning is logged.
    const std::vector<Case> cases{
        {"both registered", {}, true, true},
        {"only the menu chord", {"ctrl+alt+v"}, true, true},
        {"only the show chord", {"ctrl+alt+p"}, true, true},
        {"both taken by another program", {"ctrl+alt+v", "ctrl+alt+p"}, true, false},
        {"no hotkey service", {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CapturedLog log;
        app.reset();
        keys = std::make_shared<fakes::FakeHotkeyState>();
        for (const auto& chord : c.taken) keys->take(chord);
        AppServices s = services();
        if (!c.service)
            s.hotkey_service = []() -> Result<std::unique_ptr<platform::HotkeyService>> { return fail("sin X11"); };
        app = std::make_unique<app::App>(runner::CreationContext{}, true, false, Config{}, s);
        // Menu and card close in every case, whether or not the window hides.
        app->window_flags.menu_open = app->card_open = true;
        app->handle_action(UiAction::plain(UiAction::Tag::Hide), &io);
        EXPECT_FALSE(app->window_flags.menu_open);
        EXPECT_FALSE(app->card_open);
        EXPECT_EQ(app->window_flags.visible, !c.hides);
        EXPECT_EQ(log.sink->count(warning), c.hides ? 0 : 1);
    }
}

TEST_F(HotkeyTest, F11TogglesFullscreenAndTheWindowFollowsOnceItsHandleIsKnown) {
    CapturedLog log;
    auto& a = make(true);
    // Without a native handle no window command is sent.
    frame();
    EXPECT_TRUE(io.commands.empty()) << "no window state before the native handle";

    io.handle = runner::NativeHandle{nullptr, 0x3a00007};
    frame();
    EXPECT_EQ(log.sink->count("HWND de la ventana: 0x3a00007"), 1);
    // The first frame with a handle applies the windowed mode.
    EXPECT_EQ(fullscreen_commands(), std::vector<bool>{false});  // the first frame applies the mode
    io.clear_output();

    io.keys.insert(runner::Key::F11);
    // Two F11 events in one frame toggle once.
    io.keys.insert(runner::Key::F11);  // an auto-repeat in the same frame acts once
    frame();
    EXPECT_EQ(a.config.mode, WindowMode::Fullscreen);
    EXPECT_EQ(window_fields().applied_mode, WindowMode::Fullscreen);
    EXPECT_EQ(fullscreen_commands(), std::vector<bool>{true});
    EXPECT_NE(read_file(config_file()).find("mode = \"fullscreen\""), std::string::npos);
    io.clear_output();
    // An unchanged mode sends no new command.
    frame();
    EXPECT_TRUE(fullscreen_commands().empty());

    // From docked, F11 goes to fullscreen as well.
    a.set_window_mode(WindowMode::Docked);
    frame();
    io.keys.insert(runner::Key::F11);
    frame();
    EXPECT_EQ(a.config.mode, WindowMode::Fullscreen);
    // The handle is logged only once.
    EXPECT_EQ(log.sink->count("HWND de la ventana: 0x3a00007"), 1);

    // Choosing the current mode again changes nothing and logs nothing.
    const auto lines = log.sink->texts().size();
    a.set_window_mode(WindowMode::Fullscreen);
    EXPECT_EQ(log.sink->texts().size(), lines);
}

TEST_F(HotkeyTest, EscapeClosesCardThenPanelThenFullscreen) {
    auto& a = make(true);
    a.set_window_mode(WindowMode::Fullscreen);
    a.window_flags.menu_open = a.card_open = true;
    std::filesystem::remove(config_file());

    // Held for two frames, then released: only the first frame acts.
    const auto press_escape = [&] {
        io.escape_held = true;
        frame();
        frame();  // held: no second action
        io.escape_held = false;
        frame();
    };
    press_escape();
    // The first press closes the card only.
    EXPECT_TRUE(a.window_flags.menu_open);
    EXPECT_FALSE(a.card_open);
    // Closing the card saves nothing.
    EXPECT_FALSE(std::filesystem::exists(config_file()));
    press_escape();
    EXPECT_FALSE(a.window_flags.menu_open);
    EXPECT_TRUE(std::filesystem::exists(config_file())) << "closing the panel saves";
    EXPECT_EQ(a.config.mode, WindowMode::Fullscreen);
    press_escape();
    // The third press leaves fullscreen.
    EXPECT_EQ(a.config.mode, WindowMode::Windowed);

    // A tap between two frames reaches the focused window as a key event only.
    a.set_window_mode(WindowMode::Fullscreen);
    // No held state, only the key event: it still counts.
    io.keys.insert(runner::Key::Escape);
    frame();
    EXPECT_EQ(a.config.mode, WindowMode::Windowed);
    // Seen held in one frame and its key event pumped in the next: one press.
    a.set_window_mode(WindowMode::Fullscreen);
    a.window_flags.menu_open = true;
    io.escape_held = true;
    frame();
    EXPECT_FALSE(a.window_flags.menu_open);
    io.escape_held = false;
    io.keys.insert(runner::Key::Escape);
    frame();
    // The key event in the frame after the held frame is the same press, so fullscreen stays.
    EXPECT_EQ(a.config.mode, WindowMode::Fullscreen);

    a.set_window_mode(WindowMode::Windowed);
    // Outside fullscreen only the window's own key events count, and with the panel
    // closed Escape does nothing.
    io.escape_held = true;
    frame();
    // Outside fullscreen the held state is ignored.
    EXPECT_FALSE(a.esc_down);
    io.keys.insert(runner::Key::Escape);
    frame();
    // With the panel closed, Escape changes nothing.
    EXPECT_EQ(a.config.mode, WindowMode::Windowed);
    a.window_flags.menu_open = true;
    io.keys.insert(runner::Key::Escape);
    frame();
    EXPECT_FALSE(a.window_flags.menu_open);
}

}  // namespace
}  // namespace zintu::apptest
