// The window logic frame by frame against in-memory window and desktop: viewport commands
// after a mode change, state calls only when something changed, the geometry pass timers,
// the followed window found, lost and hidden with, and the remembered normal window.
#include <chrono>
#include <cmath>
#include <limits>
#include <variant>

#include <gtest/gtest.h>

#include "app/window_state.hpp"
#include "fakes/capture_log_lines.hpp"
#include "fakes/fake_desktop.hpp"
#include "fakes/fake_window.hpp"

namespace zintu::app {
namespace {

using namespace std::chrono_literals;
using platform::fake::FakeDesktop;
using platform::fake::FakeDesktopHandle;
using platform::fake::FakeNativeWindow;
using platform::fake::FakeOwnWindow;
using platform::fake::FakeOwnWindowHandle;

std::string command_text(const runner::ViewportCommand& c) {
    using namespace runner::cmd;
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Close>) return "close";
            else if constexpr (std::is_same_v<T, Visible>) return fmt::format("visible {}", int{v.value});
            else if constexpr (std::is_same_v<T, Fullscreen>) return fmt::format("fullscreen {}", int{v.value});
            else if constexpr (std::is_same_v<T, Decorations>) return fmt::format("decorations {}", int{v.value});
            else if constexpr (std::is_same_v<T, Resizable>) return fmt::format("resizable {}", int{v.value});
            else if constexpr (std::is_same_v<T, Level>)
                return v.value == runner::WindowLevel::AlwaysOnTop ? "level top" : "level normal";
            else if constexpr (std::is_same_v<T, InnerSize>) return fmt::format("size {} {}", v.size.x, v.size.y);
            else return fmt::format("position {} {}", v.position.x, v.position.y);
        },
        c);
}

// The runner's side of one frame as the window logic sees it.
class TestFrame final : public FrameIo {
public:
    std::optional<runner::NativeHandle> handle;
    runner::NativeWindow* native = nullptr;
    float ppp = 1.0f;
    std::vector<runner::ViewportCommand> commands;

    bool pointer_moved() const override { return false; }
    bool click_completed() const override { return false; }
    bool key_pressed(runner::Key) const override { return false; }
    bool escape_down_global() const override { return false; }
    runner::Rect screen_rect() const override { return {}; }
    float pixels_per_point() const override { return ppp; }
    void send_viewport_command(runner::ViewportCommand c) override { commands.push_back(std::move(c)); }
    void request_repaint_after(std::chrono::nanoseconds) override {}
    runner::RenderState* render_state() const override { return nullptr; }
    std::optional<runner::NativeHandle> native_handle() const override { return handle; }
    runner::NativeWindow* native_window() const override { return native; }
};

// One program's window state: the App's flags, its settings and a frame to run.
struct Rig {
    ManualClock clock;
    FakeDesktop desk;
    FakeOwnWindow win;
    FakeNativeWindow native;
    WindowState ws{clock, std::make_unique<FakeDesktopHandle>(desk),
                   [this](const runner::NativeHandle&) -> Result<std::unique_ptr<platform::OwnWindow>> {
                       ++windows_made;
                       if (window_fails) return fail("ventana ajena");
                       return std::make_unique<FakeOwnWindowHandle>(win);
                   }};
    int windows_made = 0;
    bool window_fails = false;
    Config config;
    WindowFlags flags{.last_interaction = clock.now()};
    TestFrame io;
    std::optional<runner::NativeHandle>& handle = io.handle;

    Rig() { handle = runner::NativeHandle{nullptr, 0x2a00007}; }
    std::vector<std::string> commands;  // of the last frame

    // Advances the clock, then runs one frame.
    void frame(std::chrono::milliseconds after = 16ms) {
        clock.advance(after);
        io.commands.clear();
        io.native = &native;
        ws.frame(io, config, flags, clock.now());
        commands.clear();
        for (const auto& c : io.commands) commands.push_back(command_text(c));
    }
    bool set_mode(WindowMode m) { return ws.set_window_mode(m, config, flags); }
    // The visibility chord: the window wanted shown or hidden, then one frame.
    void want_visible(bool visible) {
        flags.visible = visible;
        flags.window_dirty = true;
        frame();
    }
    // Frames until `total` has passed; returns every viewport command sent meanwhile.
    std::vector<std::string> run_for(std::chrono::milliseconds total, std::chrono::milliseconds step = 16ms) {
        std::vector<std::string> all;
        for (auto t = 0ms; t < total; t += step) {
            frame(step);
            all.insert(all.end(), commands.begin(), commands.end());
        }
        return all;
    }
    // A player process with one 800 x 600 window at (100, 100).
    void add_player() {
        desk.processes = {{1, "init", std::nullopt}, {4242, "player", 1}};
        desk.add_window(77, 4242, "Player", {100, 100, 900, 700});
        config.window.target_process = "player";
    }
};

class WindowStateTest : public ::testing::Test {
protected:
    void SetUp() override { log::add_sink(logs); }
    void TearDown() override { log::remove_sink(logs); }
    std::shared_ptr<capture::fake::LogLines> logs = std::make_shared<capture::fake::LogLines>();
    Rig r;
};

TEST_F(WindowStateTest, NothingHappensWithoutANativeWindow) {
    r.handle.reset();
    r.frame();
    EXPECT_EQ(r.windows_made, 0);
    EXPECT_TRUE(r.commands.empty());
    EXPECT_TRUE(r.flags.window_dirty);
    r.handle = runner::NativeHandle{nullptr, 0x2a00007};
    r.frame();
    r.frame();
    EXPECT_EQ(r.windows_made, 1);
}

TEST_F(WindowStateTest, AWindowThatCannotBeDrivenStillChangesMode) {
    r.window_fails = true;
    r.frame();
    r.frame();
    EXPECT_EQ(logs->count("No se pudo usar la ventana nativa: ventana ajena"), 1);
    ASSERT_TRUE(r.set_mode(WindowMode::Fullscreen));
    r.frame();
    EXPECT_EQ(r.commands, (std::vector<std::string>{"decorations 1", "resizable 1", "fullscreen 1", "level top"}));
    r.run_for(1s);
    EXPECT_TRUE(r.win.calls.empty());
}

TEST_F(WindowStateTest, ModeCommandsAreSentOnceAfterEachChange) {
    struct Case {
        WindowMode mode;
        std::optional<float> x, y;
        float w, h;
        bool top;
        std::vector<std::string> want;
    } cases[] = {
        {WindowMode::Windowed, 40.0f, 30.0f, 1100, 650, false,
         {"fullscreen 0", "decorations 1", "resizable 1", "level normal", "size 1100 650", "position 40 30"}},
        {WindowMode::Windowed, 40.0f, std::nullopt, 100, std::numeric_limits<float>::quiet_NaN(), true,
         {"fullscreen 0", "decorations 1", "resizable 1", "level top", "size 320 200"}},
        {WindowMode::Fullscreen, 40.0f, 30.0f, 1100, 650, false,
         {"decorations 1", "resizable 1", "fullscreen 1", "level top"}},
        {WindowMode::Docked, 40.0f, 30.0f, 1100, 650, false,
         {"fullscreen 0", "decorations 0", "resizable 0", "level top"}},
        {WindowMode::Overlay, 40.0f, 30.0f, 1100, 650, false,
         {"fullscreen 0", "decorations 0", "resizable 0", "level top"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        Rig rig;
        rig.config.mode = c.mode;
        rig.config.window.windowed_x = c.x;
        rig.config.window.windowed_y = c.y;
        rig.config.window.windowed_width = c.w;
        rig.config.window.windowed_height = c.h;
        rig.config.window.always_on_top = c.top;
        rig.frame();
        // The geometry pass is held back right after the commands, so nothing else is sent.
        EXPECT_EQ(rig.commands, c.want);
        rig.frame();
        EXPECT_TRUE(rig.commands.empty());
    }
}

TEST_F(WindowStateTest, ChoosingAModeResetsTheAppliedState) {
    r.frame();
    r.run_for(500ms);
    EXPECT_FALSE(r.set_mode(WindowMode::Windowed));  // already the mode
    EXPECT_EQ(logs->count("Modo: ventana"), 0);

    r.flags.click_through = false;
    r.config.window.overlay_click_through = true;
    r.clock.advance(5s);
    ASSERT_TRUE(r.set_mode(WindowMode::Overlay));
    EXPECT_EQ(r.config.mode, WindowMode::Overlay);
    EXPECT_TRUE(r.flags.click_through);
    EXPECT_TRUE(r.flags.window_dirty);
    EXPECT_EQ(r.flags.last_interaction, r.clock.now());
    auto& s = r.ws.fields();
    EXPECT_FALSE(s.applied_mode);
    EXPECT_EQ(s.placement_state, PlacementState::Pending);
    EXPECT_EQ(s.applied_cursor_hidden, Tri::Unset);
    EXPECT_EQ(s.applied_dark_title, Tri::Unset);
    EXPECT_EQ(logs->count("Modo: flotante (avanzado)"), 1);

    ASSERT_TRUE(r.set_mode(WindowMode::Fullscreen));
    EXPECT_FALSE(r.flags.click_through);
    EXPECT_EQ(logs->count("Modo: pantalla completa"), 1);
}

TEST_F(WindowStateTest, StateCallsOnlyWhenTheWantedValueChanges) {
    r.frame();
    r.run_for(1s);
    EXPECT_EQ(r.win.calls, (std::vector<std::string>{"dark 1", "topmost 0"}));
    EXPECT_GE(r.win.style_reads, 60);  // read every frame, never written while unchanged

    // Docked: no title-bar theme, always on top; Windowed again: one call back each.
    r.win.clear();
    r.set_mode(WindowMode::Docked);
    r.run_for(1s);
    EXPECT_EQ(r.win.count("dark 0"), 1);
    EXPECT_EQ(r.win.count("topmost 1"), 1);
    r.win.clear();
    r.set_mode(WindowMode::Windowed);
    r.run_for(1s);
    EXPECT_EQ(r.win.count("dark 1"), 1);
    EXPECT_EQ(r.win.count("topmost 0"), 1);
    EXPECT_EQ(r.win.count("styles"), 0);

    // A settings change from outside forces the topmost call once more.
    r.win.clear();
    r.ws.reset_topmost();
    r.frame();
    r.frame();
    EXPECT_EQ(r.win.calls, (std::vector<std::string>{"topmost 0"}));

    // Fullscreen makes no topmost call, and leaving it sends it again.
    r.set_mode(WindowMode::Fullscreen);
    r.run_for(1s);
    EXPECT_EQ(r.ws.fields().applied_topmost, Tri::Unset);
    r.win.clear();
    r.set_mode(WindowMode::Windowed);
    r.frame();
    EXPECT_EQ(r.win.count("topmost 0"), 1);
}

TEST_F(WindowStateTest, OverlayStylesFollowPanelDebugAndVisibility) {
    spdlog::level::level_enum old = log::get("zintu::platform")->level();
    log::get("zintu::platform")->set_level(spdlog::level::debug);
    r.config.mode = WindowMode::Overlay;
    r.flags.click_through = true;
    r.frame();
    EXPECT_EQ(r.win.bits, platform::kStyleLayered | platform::kStyleClickThrough);
    EXPECT_EQ(logs->count("Estilos de ventana: 0x0 -> 0x80020 (overlay=true, click=true)"), 1);

    r.flags.menu_open = true;  // the panel needs the pointer
    r.frame();
    EXPECT_EQ(r.win.bits, platform::kStyleLayered);
    EXPECT_EQ(logs->count("Estilos de ventana: 0x80020 -> 0x80000 (overlay=true, click=false)"), 1);
    r.flags.menu_open = false;
    r.flags.debug_overlay = true;
    r.frame();
    EXPECT_EQ(r.win.bits, platform::kStyleLayered);
    r.flags.debug_overlay = false;
    r.frame();
    EXPECT_EQ(r.win.bits, platform::kStyleLayered | platform::kStyleClickThrough);
    r.flags.visible = false;
    r.frame();
    EXPECT_EQ(r.win.bits, 0u);

    // Leaving the overlay drops both bits; a refused change is tried again every frame.
    r.flags.visible = true;
    r.frame();
    r.win.clear();
    r.win.refuse_styles = true;
    r.set_mode(WindowMode::Windowed);
    r.frame();
    r.frame();
    EXPECT_EQ(r.win.count("styles 0x0"), 2);
    r.win.refuse_styles = false;
    r.frame();
    r.frame();
    EXPECT_EQ(r.win.count("styles 0x0"), 3);
    log::get("zintu::platform")->set_level(old);
}

TEST_F(WindowStateTest, NoClickThroughWithoutAHotkeyThatGetsTheUserBack) {
    r.config.mode = WindowMode::Overlay;
    r.config.window.overlay_click_through = true;
    r.flags.click_through = true;
    r.flags.way_back = false;
    r.frame();
    r.frame();
    // Layered with its opacity, but clicks still reach the window; the setting stays.
    EXPECT_EQ(r.win.bits, platform::kStyleLayered);
    EXPECT_TRUE(r.flags.click_through);
    EXPECT_TRUE(r.config.window.overlay_click_through);
    const std::string warning = "Ningún atajo registrado puede volver a mostrar el menú ni quitar el modo de ignorar "
                                "clics: la ventana flotante seguirá recibiendo clics";
    EXPECT_EQ(logs->count(warning), 1);
    r.flags.menu_open = true;
    r.frame();
    r.flags.menu_open = false;
    r.frame();
    EXPECT_EQ(logs->count(warning), 1);
    // With a way back the setting applies.
    r.flags.way_back = true;
    r.frame();
    EXPECT_EQ(r.win.bits, platform::kStyleLayered | platform::kStyleClickThrough);
}

TEST(HotkeyWayBack, MenuClickThroughModeCycleOrDebugCount) {
    using platform::HotkeyAction;
    const std::pair<platform::HotkeyTable, bool> cases[] = {
        {{}, false},
        {{{1, HotkeyAction::ToggleVisible}, {6, HotkeyAction::Quit}}, false},
        {{{5, HotkeyAction::ToggleMenu}}, true},
        {{{3, HotkeyAction::ToggleClickThrough}}, true},
        {{{2, HotkeyAction::CycleMode}}, true},
        {{{6, HotkeyAction::Quit}, {4, HotkeyAction::ToggleDebug}}, true},
    };
    for (const auto& [table, expected] : cases) EXPECT_EQ(hotkeys_give_way_back(table), expected) << table.size();
}

TEST_F(WindowStateTest, OverlayOpacityEveryFrameWhileLayered) {
    // Values that are no number count as the default 0.55: never an invisible window.
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const std::pair<float, int> cases[] = {{0.55f, 140}, {1.7f, 255}, {-1.0f, 0}, {0.0f, 0}, {1.0f, 255},
                                           {std::numeric_limits<float>::quiet_NaN(), 140}, {-kInf, 140},
                                           {kInf, 140}};
    for (auto [opacity, alpha] : cases) {
        SCOPED_TRACE(opacity);
        Rig rig;
        rig.config.mode = WindowMode::Overlay;
        rig.config.window.overlay_opacity = opacity;
        rig.frame();
        rig.frame();
        rig.frame();
        EXPECT_EQ(rig.win.count(fmt::format("opacity {}", alpha)), 3);
        rig.flags.visible = false;
        rig.frame();
        EXPECT_EQ(rig.win.count("opacity"), 3);
    }
}

TEST_F(WindowStateTest, ClickThroughFollowsTheOverlaySettingWhenItChanges) {
    r.config.mode = WindowMode::Overlay;
    r.config.window.overlay_click_through = true;
    r.flags.click_through = true;
    r.frame();
    EXPECT_TRUE(r.win.bits & platform::kStyleClickThrough);
    r.config.window.overlay_click_through = false;  // the panel's switch, a reset or an undo
    r.frame();
    EXPECT_FALSE(r.flags.click_through);
    EXPECT_FALSE(r.win.bits & platform::kStyleClickThrough);
    r.config.window.overlay_click_through = true;
    r.frame();
    EXPECT_TRUE(r.flags.click_through);

    // Outside the overlay the setting waits for the next mode change.
    r.set_mode(WindowMode::Windowed);
    r.frame();
    r.config.window.overlay_click_through = false;
    r.frame();
    EXPECT_FALSE(r.flags.click_through);
    r.config.window.overlay_click_through = true;
    r.frame();
    EXPECT_FALSE(r.flags.click_through);
    r.set_mode(WindowMode::Overlay);
    EXPECT_TRUE(r.flags.click_through);
}

TEST_F(WindowStateTest, CursorHidesAfterIdleFullscreen) {
    r.config.mode = WindowMode::Fullscreen;
    r.frame();
    EXPECT_EQ(r.win.count("foreground"), 1);  // entering fullscreen
    r.run_for(2000ms);
    EXPECT_TRUE(r.native.cursor_visible);
    r.run_for(600ms);
    EXPECT_FALSE(r.native.cursor_visible);
    EXPECT_EQ(r.win.count("foreground"), 2);
    const int calls = r.native.cursor_calls;
    r.run_for(1s);
    EXPECT_EQ(r.native.cursor_calls, calls);

    r.flags.last_interaction = r.clock.now() + 16ms;  // pointer moved in this frame
    r.frame();
    EXPECT_TRUE(r.native.cursor_visible);
    r.run_for(3s);
    EXPECT_FALSE(r.native.cursor_visible);
    r.flags.menu_open = true;
    r.frame();
    EXPECT_TRUE(r.native.cursor_visible);
    r.flags.menu_open = false;
    r.frame();
    EXPECT_FALSE(r.native.cursor_visible);

    // A newer interaction than the frame counts as recent; leaving fullscreen shows the cursor.
    r.flags.last_interaction = r.clock.now() + 10s;
    r.frame();
    EXPECT_TRUE(r.native.cursor_visible);
    r.flags.last_interaction = r.clock.now() - 10s;
    r.frame();
    EXPECT_FALSE(r.native.cursor_visible);
    r.set_mode(WindowMode::Windowed);
    r.frame();
    EXPECT_TRUE(r.native.cursor_visible);

    r.config.window.ui_auto_hide = false;
    r.set_mode(WindowMode::Fullscreen);
    r.run_for(5s);
    EXPECT_TRUE(r.native.cursor_visible);
}

TEST_F(WindowStateTest, GeometryPassTimers) {
    r.add_player();
    r.config.mode = WindowMode::Docked;
    r.frame();  // mode commands; the pass waits 350 ms
    EXPECT_EQ(r.desk.process_reads, 0);
    r.run_for(320ms);
    EXPECT_EQ(r.desk.process_reads, 0);
    EXPECT_EQ(r.win.count("rect"), 0);
    r.run_for(48ms);
    EXPECT_EQ(r.desk.process_reads, 1);
    EXPECT_EQ(r.win.calls.back(), "rect 900 100 1320 700");
    EXPECT_EQ(logs->count("Ventana objetivo encontrada: 'Player' en RectI { left: 100, top: 100, right: 900, "
                          "bottom: 700 } (minimizado: false)"),
              1);

    // With the target known, no more searches; the check runs every 250 ms.
    r.win.clear();
    const Instant checked = r.ws.fields().last_geometry_check;
    r.frame(std::chrono::duration_cast<std::chrono::milliseconds>(checked + 249ms - r.clock.now()));
    EXPECT_EQ(r.ws.fields().last_geometry_check, checked);
    r.frame(1ms);
    EXPECT_EQ(r.ws.fields().last_geometry_check, r.clock.now());
    r.run_for(3s);
    EXPECT_EQ(r.desk.process_reads, 1);
    EXPECT_TRUE(r.win.calls.empty());  // same rectangle: not placed again

    // The target moves: the strip follows at the next check.
    r.desk.find(77)->bounds = RectI{300, 200, 1100, 800};
    r.run_for(260ms);
    EXPECT_EQ(r.win.calls, (std::vector<std::string>{"rect 1100 200 1520 800"}));

    // A dirty state forces the pass and the placement in the next frame.
    r.win.clear();
    r.flags.window_dirty = true;
    r.frame();
    EXPECT_EQ(r.win.calls, (std::vector<std::string>{"rect 1100 200 1520 800"}));
    EXPECT_FALSE(r.flags.window_dirty);
}

TEST_F(WindowStateTest, SearchRunsEveryTwoSecondsInEveryMode) {
    r.desk.processes = {{4242, "player", 1}};
    r.config.window.target_process = "player";
    r.frame();
    r.run_for(400ms);
    EXPECT_EQ(r.desk.process_reads, 1);
    const Instant searched = r.ws.fields().last_target_search;
    r.run_for(1900ms);
    r.frame(std::chrono::duration_cast<std::chrono::milliseconds>(searched + 1999ms - r.clock.now()));
    EXPECT_EQ(r.desk.process_reads, 1);
    r.run_for(270ms);  // the next geometry pass after the 2 s
    EXPECT_EQ(r.desk.process_reads, 2);
    EXPECT_EQ(r.desk.enumerations, 2);
    EXPECT_GE(r.ws.fields().last_target_search - searched, 2s);
    EXPECT_FALSE(r.ws.fields().target);
    // The window shows up: found at the next search, without a mode change.
    r.desk.add_window(77, 4242, "Player", {100, 100, 900, 700});
    r.run_for(2100ms);
    ASSERT_TRUE(r.ws.fields().target);
    EXPECT_EQ(r.ws.fields().target->handle, 77u);
}

TEST_F(WindowStateTest, LostTargetFallsBackAndIsSearchedAgainLater) {
    r.add_player();
    r.config.mode = WindowMode::Docked;
    r.frame();
    r.run_for(400ms);
    ASSERT_TRUE(r.ws.fields().target);
    r.win.clear();
    r.desk.windows.clear();
    r.run_for(260ms);
    EXPECT_EQ(logs->count("La ventana de Spotify ya no existe"), 1);
    EXPECT_FALSE(r.ws.fields().target);
    // Back to the right edge of the primary work area.
    EXPECT_EQ(r.win.calls, (std::vector<std::string>{"rect 1500 104 1920 936"}));
    const int reads = r.desk.process_reads;
    r.run_for(1900ms);
    EXPECT_EQ(r.desk.process_reads, reads);
    r.run_for(200ms);
    EXPECT_EQ(r.desk.process_reads, reads + 1);

    // Bounds that become empty count as lost too.
    r.desk.add_window(78, 4242, "Player", {100, 100, 900, 700});
    r.run_for(2100ms);
    ASSERT_TRUE(r.ws.fields().target);
    r.desk.find(78)->bounds = RectI{100, 100, 100, 700};
    r.run_for(260ms);
    EXPECT_EQ(logs->count("La ventana de Spotify ya no existe"), 2);
}

TEST_F(WindowStateTest, HidesWithAMinimisedTarget) {
    r.add_player();
    r.config.mode = WindowMode::Overlay;
    r.frame();
    r.run_for(400ms);
    EXPECT_EQ(r.win.count("rect 100 100 900 700"), 1);

    r.desk.find(77)->minimized = true;
    auto sent = r.run_for(260ms);
    EXPECT_EQ(sent, (std::vector<std::string>{"visible 0"}));
    EXPECT_TRUE(r.ws.fields().target->minimized);
    EXPECT_EQ(r.ws.fields().target->bounds, (RectI{100, 100, 900, 700}));  // kept
    r.win.clear();
    sent = r.run_for(1s);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(r.win.count("rect"), 0);

    // Restored: shown and placed again within 250 ms.
    r.desk.find(77)->minimized = false;
    sent = r.run_for(260ms);
    EXPECT_EQ(sent, (std::vector<std::string>{"visible 1"}));
    EXPECT_EQ(r.win.count("rect 100 100 900 700"), 1);

    // With hiding off the window stays and the docked strip stands beside a stand-in.
    r.config.window.hide_when_spotify_minimized = false;
    r.set_mode(WindowMode::Docked);
    r.desk.find(77)->minimized = true;
    r.win.clear();
    sent = r.run_for(700ms);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "visible 0"), 0);
    EXPECT_EQ(r.win.count("rect 1500 130 1920 910"), 1);
}

TEST_F(WindowStateTest, UserHiddenWindowIsShownAndPlacedAgain) {
    r.config.mode = WindowMode::Docked;
    r.frame();
    r.run_for(400ms);
    r.want_visible(false);
    EXPECT_EQ(r.commands, (std::vector<std::string>{"visible 0"}));
    r.win.clear();
    r.want_visible(true);
    EXPECT_EQ(r.commands, (std::vector<std::string>{"visible 1"}));
    EXPECT_EQ(r.win.calls.back(), "rect 1500 104 1920 936");
}

// A strip that starts unmapped is shown, without taking the focus, by the pass that places it;
// a window the runner cannot hand over is shown where it is.
TEST_F(WindowStateTest, StripStartedHiddenIsShownWhenPlaced) {
    r.config.mode = WindowMode::Docked;
    r.native.visible = false;
    r.win.shown = false;
    r.frame();
    EXPECT_EQ(std::count(r.commands.begin(), r.commands.end(), "visible 1"), 0) << "not placed yet";
    const auto sent = r.run_for(400ms);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "visible 1"), 1);
    ASSERT_GE(r.win.count("rect "), 1);
    EXPECT_LT(std::find(r.win.calls.begin(), r.win.calls.end(), "focus on show 0"), r.win.calls.end());

    Rig stranger;
    stranger.window_fails = true;
    stranger.native.visible = false;
    stranger.config.mode = WindowMode::Docked;
    stranger.frame();
    EXPECT_EQ(std::count(stranger.commands.begin(), stranger.commands.end(), "visible 1"), 1);
}

// A window manager that put the strip elsewhere than asked (i3 at the first map) is asked
// again, a few times at most: one that never obeys is not fought every pass.
TEST_F(WindowStateTest, PlaceChangedByTheWindowManagerIsAskedForAgainAFewTimes) {
    r.config.mode = WindowMode::Docked;
    r.frame();
    r.run_for(400ms);
    ASSERT_EQ(r.win.count("rect "), 1);
    const RectI asked = *r.win.rect;
    r.win.rect = RectI{asked.left + 2, asked.top + 18, asked.right + 2, asked.bottom + 18};
    r.run_for(300ms);
    EXPECT_EQ(r.win.count("rect "), 2);
    EXPECT_EQ(r.win.rect, asked);
    r.run_for(2s);
    EXPECT_EQ(r.win.count("rect "), 2) << "standing where asked";
    for (int pass = 0; pass < 10; ++pass) {
        r.win.rect = RectI{asked.left, asked.top + 18, asked.right, asked.bottom + 18};
        r.run_for(300ms);
    }
    EXPECT_EQ(r.win.count("rect "), 1 + 3) << "the first placement and three more";
}

// Shown again, the window asks for its stacking once more (a window manager forgets it for a
// hidden window); the strip and the overlay are shown without taking the focus.
TEST_F(WindowStateTest, ShownAgainAsksForOnTopAndTakesTheFocusAsTheModeWants) {
    struct Case {
        WindowMode mode;
        bool always_on_top;
        const char* topmost;
        const char* focus;
    };
    const Case cases[] = {
        {WindowMode::Docked, false, "topmost 1", "focus on show 0"},
        {WindowMode::Overlay, false, "topmost 1", "focus on show 0"},
        {WindowMode::Windowed, true, "topmost 1", "focus on show 1"},
        {WindowMode::Windowed, false, "topmost 0", "focus on show 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(window_mode_label(c.mode));
        Rig rig;
        rig.config.mode = c.mode;
        rig.config.window.always_on_top = c.always_on_top;
        rig.run_for(400ms);
        rig.want_visible(false);
        rig.win.shown = false;
        rig.run_for(500ms);
        EXPECT_EQ(rig.win.count("topmost"), 1);
        EXPECT_EQ(rig.win.count("focus on show"), 0);

        rig.win.clear();
        rig.want_visible(true);
        EXPECT_EQ(rig.commands, (std::vector<std::string>{"visible 1"}));
        EXPECT_EQ(rig.win.count("focus on show"), 1);
        EXPECT_EQ(rig.win.count(c.focus), 1);
        rig.win.shown = true;
        rig.run_for(500ms);
        EXPECT_EQ(rig.win.count("topmost"), 1);
        EXPECT_EQ(rig.win.count(c.topmost), 1);
        EXPECT_EQ(rig.win.count("foreground"), 0);
    }
}

// A window manager that maps the window without the focus marks it as demanding attention (a
// taskbar entry blinks): the mark is taken away in every mode, at the start and each time the
// window is shown again, while one put on it long after it was shown is left alone.
TEST_F(WindowStateTest, ShownWindowLosesTheDemandsAttentionMark) {
    for (const WindowMode mode :
         {WindowMode::Windowed, WindowMode::Fullscreen, WindowMode::Docked, WindowMode::Overlay}) {
        SCOPED_TRACE(window_mode_label(mode));
        Rig rig;
        rig.config.mode = mode;
        rig.win.attention = true;  // put on at the first map
        rig.run_for(1s);
        EXPECT_EQ(rig.win.count("attention 0"), 1);
        rig.run_for(3s);
        rig.win.attention = true;  // long after the window was shown
        rig.run_for(1s);
        EXPECT_TRUE(rig.win.attention);

        rig.want_visible(false);
        rig.win.shown = false;
        rig.run_for(500ms);
        EXPECT_TRUE(rig.win.attention) << "left alone while hidden";
        rig.win.clear();
        rig.want_visible(true);
        rig.win.shown = true;
        rig.run_for(1s);
        EXPECT_EQ(rig.win.count("attention 0"), 1);
        // Put on again a moment later: taken away again.
        rig.win.attention = true;
        rig.run_for(1s);
        EXPECT_EQ(rig.win.count("attention 0"), 2);
        EXPECT_FALSE(rig.win.attention);
    }
}

TEST_F(WindowStateTest, ForegroundWaitsUntilTheWindowIsShown) {
    r.frame();
    r.run_for(400ms);
    r.want_visible(false);
    r.win.shown = false;  // the runner hid it
    r.win.clear();

    // The panel hotkey: wanted visible again and brought to the front.
    r.flags.visible = true;
    r.flags.window_dirty = true;
    r.ws.request_foreground();
    EXPECT_EQ(r.win.count("foreground"), 0);
    r.frame();
    EXPECT_EQ(r.commands, (std::vector<std::string>{"visible 1"}));
    EXPECT_EQ(r.win.count("foreground"), 0);  // the show command runs after this frame
    r.win.shown = true;
    r.frame();
    EXPECT_EQ(r.win.count("foreground"), 1);
    r.run_for(500ms);
    EXPECT_EQ(r.win.count("foreground"), 1);

    // On screen already: at once.
    r.ws.request_foreground();
    EXPECT_EQ(r.win.count("foreground"), 2);
}

TEST_F(WindowStateTest, RemembersTheNormalWindow) {
    r.native.size = {1280, 720};
    r.native.pos = {-1900, 25};
    r.frame();
    r.run_for(400ms);
    EXPECT_EQ(r.config.window.windowed_width, 1280.0f);
    EXPECT_EQ(r.config.window.windowed_height, 720.0f);
    EXPECT_EQ(r.config.window.windowed_x, -1900.0f);
    EXPECT_EQ(r.config.window.windowed_y, 25.0f);

    // Too small: the position is kept, the size not.
    r.native.size = {150, 100};
    r.native.pos = {10, 20};
    r.run_for(300ms);
    EXPECT_EQ(r.config.window.windowed_width, 1280.0f);
    EXPECT_EQ(r.config.window.windowed_x, 10.0f);

    // In logical points, and not while minimised.
    r.native.size = {2000, 1000};
    r.native.pos = {100, 50};
    r.io.ppp = 2.0f;
    r.native.minimized = true;
    r.run_for(300ms);
    EXPECT_EQ(r.config.window.windowed_x, 10.0f);
    r.native.minimized = false;
    r.run_for(300ms);
    EXPECT_EQ(r.config.window.windowed_width, 1000.0f);
    EXPECT_EQ(r.config.window.windowed_height, 500.0f);
    EXPECT_EQ(r.config.window.windowed_x, 50.0f);
    EXPECT_EQ(r.config.window.windowed_y, 25.0f);
}

TEST_F(WindowStateTest, RememberedPositionOffEveryMonitorIsCentred) {
    r.config.window.windowed_x = -1920.0f;  // a monitor that is gone
    r.config.window.windowed_y = 0.0f;
    r.config.window.windowed_width = 1000.0f;
    r.config.window.windowed_height = 600.0f;
    r.frame();
    EXPECT_EQ(r.commands.back(), "position 460 220");

    Rig there;
    there.desk.monitors.push_back({{-1920, 0, 0, 1080}, {-1920, 0, 0, 1080}});
    there.config.window.windowed_x = -1920.0f;
    there.config.window.windowed_y = 0.0f;
    there.frame();
    EXPECT_EQ(there.commands.back(), "position -1920 0");
}

// The window is centred at the size it gets, not the one asked for, and what it was given is
// remembered before any geometry pass, so an early exit saves where it really was.
TEST_F(WindowStateTest, HugeRememberedWindowOffScreenIsFittedCentredAndRemembered) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        float w, h, x, y;
        std::vector<std::string> want;
        float saved_w, saved_h, saved_x, saved_y;
    } cases[] = {
        {20000.0f, 3e9f, 5000.0f, 100.0f, {"size 1600 1000", "position 0 0"}, 1600.0f, 1000.0f, 0.0f, 0.0f},
        {3000.0f, 1200.0f, 5000.0f, 100.0f, {"size 1600 1000", "position 0 0"}, 1600.0f, 1000.0f, 0.0f, 0.0f},
        {800.0f, 600.0f, 40.0f, 30.0f, {"size 800 600", "position 40 30"}, 800.0f, 600.0f, 40.0f, 30.0f},
        // Non-finite in every field: an infinite size is the largest that fits, NaN and -inf the
        // floor; a coordinate that is not a place means no position: the window stays where
        // the runner centred it (100, 100 in this rig), moved only as far as its work area
        // needs, and that place is remembered.
        {kInf, 500.0f, kNaN, 100.0f, {"size 1600 500", "position 0 100"}, 1600.0f, 500.0f, 0.0f, 100.0f},
        {kInf, 500.0f, 100.0f, kInf, {"size 1600 500", "position 0 100"}, 1600.0f, 500.0f, 0.0f, 100.0f},
        {kNaN, kInf, 100.0f, 50.0f, {"size 320 1000", "position 100 0"}, 320.0f, 1000.0f, 100.0f, 0.0f},
        {-kInf, kNaN, -kInf, kNaN, {"size 320 200"}, 320.0f, 200.0f, 100.0f, 100.0f},
        {kInf, kInf, kNaN, kNaN, {"size 1600 1000", "position 0 0"}, 1600.0f, 1000.0f, 0.0f, 0.0f},
    };
    const auto same = [](float a, std::optional<float> b) { return b && a == *b; };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} x {} at {}, {}", c.w, c.h, c.x, c.y));
        Rig rig;
        rig.desk.monitors = {{{0, 0, 1600, 1000}, {0, 0, 1600, 1000}}};
        rig.config.window.windowed_width = c.w;
        rig.config.window.windowed_height = c.h;
        rig.config.window.windowed_x = c.x;
        rig.config.window.windowed_y = c.y;
        rig.frame();
        std::vector<std::string> geometry;
        for (const auto& cmd : rig.commands)
            if (cmd.starts_with("size ") || cmd.starts_with("position ")) geometry.push_back(cmd);
        EXPECT_EQ(geometry, c.want);
        EXPECT_TRUE(same(c.saved_w, rig.config.window.windowed_width)) << rig.config.window.windowed_width;
        EXPECT_TRUE(same(c.saved_h, rig.config.window.windowed_height)) << rig.config.window.windowed_height;
        EXPECT_TRUE(same(c.saved_x, rig.config.window.windowed_x)) << *rig.config.window.windowed_x;
        EXPECT_TRUE(same(c.saved_y, rig.config.window.windowed_y)) << *rig.config.window.windowed_y;
    }
    // Where the window is cannot be read: no place is remembered rather than one that is none.
    Rig rig;
    rig.desk.monitors = {{{0, 0, 1600, 1000}, {0, 0, 1600, 1000}}};
    rig.win.rect.reset();
    rig.config.window.windowed_x = kNaN;
    rig.config.window.windowed_y = 100.0f;
    rig.frame();
    EXPECT_EQ(rig.config.window.windowed_x, std::nullopt);
    EXPECT_EQ(rig.config.window.windowed_y, std::nullopt);
}

// At a desktop scale of 2.5 the default size is larger than a 2560 x 1600 screen: the window is
// cut to its work area with the manager's frame around it, and checked once more when the
// manager has framed it, so it never reaches past the area.
TEST_F(WindowStateTest, NormalWindowKeepsWithinItsWorkAreaFrameIncluded) {
    const auto geometry = [](const std::vector<std::string>& commands) {
        std::vector<std::string> out;
        for (const auto& c : commands)
            if (c.starts_with("size ") || c.starts_with("position ")) out.push_back(c);
        return out;
    };
    struct Case {
        const char* name;
        RectI outer_at_start;  // what the first frame sees around the runner's 2560 x 1560
        std::vector<std::string> first;
        RectI outer_then;  // after the runner and the manager did what was asked
        runner::PixelSize inner_then;
        std::vector<std::string> checked;
    } cases[] = {
        // Opened at the usable size, centred, inside a frame of 2 x 30 known at once.
        {"framed at once", {-1, -9, 2561, 1581}, {"size 1023.2 612", "position 0 0"}, {0, 0, 2560, 1560},
         {2558, 1530}, {}},
        // Not framed yet: the size fits the area, and the check after the mode change cuts
        // it by the frame the manager has put around it by then.
        {"framed later", {0, 0, 2560, 1560}, {"size 1024 624"}, {0, 0, 2562, 1590}, {2560, 1560},
         {"size 1023.2 612"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.desk.monitors = {{{0, 0, 2560, 1600}, {0, 0, 2560, 1560}}};
        rig.io.ppp = 2.5f;
        rig.native.size = {2560, 1560};
        rig.win.rect = c.outer_at_start;
        rig.frame();
        EXPECT_EQ(geometry(rig.commands), c.first);
        rig.win.rect = c.outer_then;
        rig.native.size = c.inner_then;
        EXPECT_EQ(geometry(rig.run_for(400ms)), c.checked);
        EXPECT_EQ(rig.config.window.windowed_height, 612.0f);
        // Once only: the user may make it larger afterwards.
        rig.win.rect = RectI{0, 0, 2562, 1700};
        rig.native.size = {2560, 1670};
        EXPECT_EQ(geometry(rig.run_for(1s)), std::vector<std::string>{});
    }
}

TEST_F(WindowStateTest, NormalWindowSnapsBesideTheTarget) {
    r.add_player();
    r.config.window.follow_spotify = true;
    r.win.rect = RectI{0, 0, 400, 300};
    r.frame();
    r.run_for(400ms);
    EXPECT_EQ(r.win.calls.back(), "move 900 100");
    r.win.clear();
    r.run_for(1s);
    EXPECT_TRUE(r.win.calls.empty());  // already there

    // Dragged away: moved back at the next pass; minimised: left alone.
    r.win.rect = RectI{500, 500, 900, 800};
    r.run_for(260ms);
    EXPECT_EQ(r.win.calls, (std::vector<std::string>{"move 900 100"}));
    r.win.clear();
    r.win.rect = RectI{500, 500, 900, 800};
    r.win.minimized = true;
    r.run_for(500ms);
    EXPECT_TRUE(r.win.calls.empty());
    r.win.minimized = false;

    // Follow off, or the target minimised: no snap.
    r.config.window.follow_spotify = false;
    r.run_for(500ms);
    EXPECT_TRUE(r.win.calls.empty());
    r.config.window.follow_spotify = true;
    r.desk.find(77)->minimized = true;
    r.run_for(500ms);
    EXPECT_TRUE(r.win.calls.empty());
}

}  // namespace
}  // namespace zintu::app
