// Where the window goes: docked strip, overlay, the snap beside the followed window, the
// choice of the followed window, and the rounding of scaled sizes.
#include <limits>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "app/window_geometry.hpp"
#include "fakes/fake_desktop.hpp"

namespace zintu::app {
namespace {

using platform::Monitor;

// Each Monitor lists the whole monitor rectangle first and its work area second; here the work
// area stops 40 pixels above the bottom, leaving 1920 x 1040.
const std::vector<Monitor> kOneMonitor{{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}};
// A second monitor to the right, with a panel at its top.
const std::vector<Monitor> kTwoMonitors{{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}},
                                        {{1920, 0, 3200, 1024}, {1920, 30, 3200, 1024}}};

// Builds a followed window titled "Player" with handle 7; an empty rectangle with minimized set
// stands for a window first seen while already minimised.
TargetWindow target(RectI b, bool minimized = false) { return {"Player", 7, b, minimized}; }

// One row for wanted_placement: the mode, the dock settings, pixels per point, the optional
// followed window, the monitors and the expected Placement.
struct PlacementCase {
    const char* name;
    WindowMode mode;
    DockSide side;
    float width, gap, ppp;
    bool hide_when_minimized;
    std::optional<TargetWindow> t;
    std::vector<Monitor> monitors;
    Placement want;
};

// With no target the docked strip stands at the work area's right edge, at 80% of its height and
// centred: 1040 high gives 832 pixels from 104 to 936. It is never under 240 pixels, so a 250-high
// area yields 5 to 245.
TEST(WindowPlacement, DockedAndOverlayRectangles) {
    // Side choice, traced: a target ending at 900 with a gap of 10 puts the strip at 910 to 1330.
    // One ending at 1800 would need 2230, past 1920, so the strip goes left to 570 to 990. With no
    // room on the chosen side it is pressed against that side's edge of the work area.
    const PlacementCase cases[] = {
        {"docked without target: right edge, centred, 80% high", WindowMode::Docked, DockSide::Auto, 420, 0, 1, true,
         std::nullopt, kOneMonitor, {{1500, 104, 1920, 936}, true}},
        {"overlay without target covers the primary work area", WindowMode::Overlay, DockSide::Auto, 420, 0, 1, true,
         std::nullopt, kOneMonitor, {{0, 0, 1920, 1040}, true}},
        {"no monitor known: the fixed work area", WindowMode::Overlay, DockSide::Auto, 420, 0, 1, true, std::nullopt,
         {}, {{0, 0, 1920, 1040}, true}},
        {"docked without target, short work area: at least 240 high", WindowMode::Docked, DockSide::Auto, 420, 0, 1,
         true, std::nullopt, {{{0, 0, 800, 250}, {0, 0, 800, 250}}}, {{380, 5, 800, 245}, true}},
        {"target fills the work area: pressed against the right edge", WindowMode::Docked, DockSide::Auto, 420, 0, 1,
         true, target({0, 0, 1920, 1040}), kOneMonitor, {{1500, 0, 1920, 1040}, true}},
        {"left side without room: work area's left edge, over the target", WindowMode::Docked, DockSide::Left, 420, 0,
         1, true, target({100, 50, 900, 650}), kOneMonitor, {{0, 50, 420, 650}, true}},
        {"auto with room on the right, gap added", WindowMode::Docked, DockSide::Auto, 420, 10, 1, true,
         target({100, 100, 900, 700}), kOneMonitor, {{910, 100, 1330, 700}, true}},
        {"auto without room on the right goes left", WindowMode::Docked, DockSide::Auto, 420, 10, 1, true,
         target({1000, 100, 1800, 700}), kOneMonitor, {{570, 100, 990, 700}, true}},
        {"right side forced, no room: pressed to the right edge", WindowMode::Docked, DockSide::Right, 420, 0, 1,
         true, target({1000, 100, 1800, 700}), kOneMonitor, {{1500, 100, 1920, 700}, true}},
        {"docked without target, huge work area: the height saturates", WindowMode::Docked, DockSide::Auto, 420, 0,
         1, true, std::nullopt, {{{0, -2147483647, 1920, 2147483647}, {0, -2147483647, 1920, 2147483647}}},
         {{1500, -1073741824, 1920, 1073741823}, true}},
        {"pixels per point not a number count as 0.5", WindowMode::Docked, DockSide::Auto, 420, 0,
         std::numeric_limits<float>::quiet_NaN(), true, target({100, 100, 900, 700}), kOneMonitor,
         {{900, 100, 1110, 700}, true}},
        {"small pixels per point count as 0.5", WindowMode::Docked, DockSide::Auto, 420, 0, 0.25f, true,
         target({100, 100, 900, 700}), kOneMonitor, {{900, 100, 1110, 700}, true}},
        {"width and gap scale with pixels per point", WindowMode::Docked, DockSide::Auto, 420, 10, 2, true,
         target({100, 100, 900, 700}), kOneMonitor, {{920, 100, 1760, 700}, true}},
        {"short target: strip at least 200 high, kept inside the work area", WindowMode::Docked, DockSide::Auto, 420,
         0, 1, true, target({100, 950, 900, 1030}), kOneMonitor, {{900, 840, 1320, 1040}, true}},
        {"target above the work area: strip starts at its top", WindowMode::Docked, DockSide::Auto, 420, 0, 1, true,
         target({100, -40, 900, 700}), kOneMonitor, {{900, 0, 1320, 740}, true}},
        {"target on the second monitor uses that work area", WindowMode::Docked, DockSide::Auto, 420, 0, 1, true,
         target({2400, 10, 3100, 610}), kTwoMonitors, {{1980, 30, 2400, 630}, true}},
        {"minimised target with hiding on: hidden", WindowMode::Docked, DockSide::Auto, 420, 0, 1, true,
         target({100, 100, 900, 700}, true), kOneMonitor, {{}, false}},
        {"minimised target, docked: beside a centred stand-in", WindowMode::Docked, DockSide::Auto, 420, 0, 1, false,
         target({}, true), kOneMonitor, {{1500, 130, 1920, 910}, true}},
        {"overlay over a target found minimised: the stand-in, not an empty rectangle", WindowMode::Overlay,
         DockSide::Auto, 420, 0, 1, false, target({}, true), kOneMonitor, {{240, 130, 1680, 910}, true}},
        {"overlay over a target minimised after it was seen: its last place", WindowMode::Overlay, DockSide::Auto,
         420, 0, 1, false, target({100, 100, 900, 700}, true), kOneMonitor, {{100, 100, 900, 700}, true}},
        {"overlay follows the target's bounds", WindowMode::Overlay, DockSide::Auto, 420, 0, 1, true,
         target({300, 200, 1100, 800}), kOneMonitor, {{300, 200, 1100, 800}, true}},
    };
    // Vertically the strip copies the target's height, is at least 200 high, and is shifted rather
    // than cut into the work area. So 950 to 1030 grows to 200 and moves up to 840 to 1040, and
    // -40 to 700 moves down to 0 to 740. The second monitor's work area starts at 30, so a target
    // at 10 gives 30 to 630.
    for (const auto& c : cases) {
        // Tags every failure inside the loop with the row's name.
        SCOPED_TRACE(c.name);
        WindowCfg cfg;
        cfg.dock_width = c.width;
        cfg.dock_gap = c.gap;
        cfg.dock_side = c.side;
        cfg.hide_when_spotify_minimized = c.hide_when_minimized;
        // Pixels per point that are NaN or below 0.5 act as 0.5, so 420 becomes 210 (900 to 1110).
        // At 2 the width is 840 and the gap 20 (920 to 1760). The huge work area's 80% height
        // clamps to 2147483647 and is centred on 0.
        Placement got = wanted_placement(c.mode, cfg, c.ppp, c.t, c.monitors);
        EXPECT_EQ(got.shown, c.want.shown);
        // A hidden placement's rectangle is not compared, so the hidden row leaves it empty.
        if (c.want.shown) {
            EXPECT_EQ(got.rect, c.want.rect) << rect_text(got.rect);
        }
    }
}

// snap_position returns the top-left for a window of own's size. It goes right of t plus gap, else
// left of it, else against the work area's right edge, or its left edge when wider than the area.
// Vertically it takes t's top clamped into the area, or the area's top when taller.
TEST(WindowPlacement, SnapBesideTheTarget) {
    // With own 400 x 300: 900 + 8 gives 908. Then 1800 + 8 + 400 passes 1920, so 1200 - 8 - 400
    // gives 792. A top of 900 would end at 1200, so it is raised to 1040 - 300 = 740.
    const RectI work{0, 0, 1920, 1040};
    struct Case {
        const char* name;
        RectI own, t;
        std::int32_t gap;
        Point want;
    } cases[] = {
        {"right of the target", {0, 0, 400, 300}, {100, 100, 900, 700}, 8, {908, 100}},
        {"no room right: left of the target", {0, 0, 400, 300}, {1200, 100, 1800, 700}, 8, {792, 100}},
        {"no room on either side: against the right edge", {0, 0, 400, 300}, {200, 100, 1800, 700}, 0, {1520, 100}},
        {"wider than the work area: its left edge", {0, 0, 2400, 300}, {200, 100, 1800, 700}, 0, {0, 100}},
        {"kept above the work area's bottom", {0, 0, 400, 300}, {100, 900, 900, 1000}, 0, {900, 740}},
        {"kept below the work area's top", {0, 0, 400, 300}, {100, -50, 900, 600}, 0, {900, 0}},
        {"taller than the work area: its top", {0, 0, 400, 1200}, {100, 100, 900, 700}, 0, {900, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(snap_position(c.own, c.t, work, c.gap), c.want);
    }
}

// sat rounds half away from zero, maps NaN to 0, and clamps anything beyond the int32 range,
// infinity included, to the nearer limit.
TEST(WindowPlacement, SaturatingRound) {
    EXPECT_EQ(sat(2.5), 3);
    EXPECT_EQ(sat(-2.5), -3);
    EXPECT_EQ(sat(2.49), 2);
    EXPECT_EQ(sat(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(sat(1e20), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(sat(-1e20), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(sat(std::numeric_limits<double>::infinity()), std::numeric_limits<std::int32_t>::max());
}

TEST(WindowPlacement, MonitorChoice) {
    // The work area comes from the monitor holding the origin, wherever it stands in the list.
    EXPECT_EQ(primary_work_area(kTwoMonitors), (RectI{0, 0, 1920, 1040}));
    // The monitor holding (0, 0) wins over the first listed.
    std::vector<Monitor> swapped{kTwoMonitors[1], kTwoMonitors[0]};
    EXPECT_EQ(primary_work_area(swapped), (RectI{0, 0, 1920, 1040}));
    // With no monitor holding (0, 0), the work area of the single listed one is taken.
    std::vector<Monitor> far{{{2000, 0, 3000, 800}, {2000, 0, 3000, 780}}};
    EXPECT_EQ(primary_work_area(far), (RectI{2000, 0, 3000, 780}));
    // An empty list yields kFallbackWorkArea, the same 0, 0, 1920, 1040 the placement rows expect
    // when no monitor is known.
    EXPECT_EQ(primary_work_area({}), kFallbackWorkArea);

    // Largest overlap wins; outside every monitor the closest one.
    EXPECT_EQ(work_area_near(kTwoMonitors, {1800, 0, 2400, 500}), (RectI{1920, 30, 3200, 1024}));
    // Overlap traced: 1500 to 2000 covers 420 columns of the first monitor and 80 of the second,
    // so the first wins.
    EXPECT_EQ(work_area_near(kTwoMonitors, {1500, 0, 2000, 500}), (RectI{0, 0, 1920, 1040}));
    // Outside both monitors, the second is chosen, since its right edge at 3200 is nearest to
    // 4000.
    EXPECT_EQ(work_area_near(kTwoMonitors, {4000, 100, 4500, 500}), (RectI{1920, 30, 3200, 1024}));
    // An empty rectangle overlaps nothing, and the first monitor's work area comes back.
    EXPECT_EQ(work_area_near(kTwoMonitors, {}), (RectI{0, 0, 1920, 1040}));

    // Negative coordinates count when a monitor lies there.
    EXPECT_TRUE(rect_on_a_monitor({-1920, 0, -820, 650}, {{{-1920, 0, 0, 1080}, {-1920, 0, 0, 1080}}}));
    // Without the left monitor, the same rectangle lies off every monitor.
    EXPECT_FALSE(rect_on_a_monitor({-1920, 0, -820, 650}, kOneMonitor));
    EXPECT_FALSE(rect_on_a_monitor({1910, 1070, 3000, 1700}, kOneMonitor));  // a 10 px corner only
    // Hanging over the top-left edge still counts with a 600 by 640 overlap.
    EXPECT_TRUE(rect_on_a_monitor({-500, -10, 600, 640}, kOneMonitor));
    // With no monitors known, any rectangle counts as on one.
    EXPECT_TRUE(rect_on_a_monitor({-5000, 0, -4000, 600}, {}));
}

// windowed_place fits a normal window's inner size to its monitor's work area less the frame, and
// moves it in. When it lies off every monitor it is centred instead, and the final flag of
// WindowedPlace is set only in those centred rows.
TEST(WindowPlacement, NormalWindowFitsAndShowsOnTheDisplay) {
    const std::vector<Monitor> display{{{0, 0, 1600, 1000}, {0, 0, 1600, 1000}}};
    // The test run's display with a second monitor to its left.
    const std::vector<Monitor> with_left{{{0, 0, 1600, 1000}, {0, 0, 1600, 1000}},
                                         {{-1920, 0, 0, 1080}, {-1920, 0, 0, 1040}}};
    // A 2560 x 1600 screen with a panel 64 pixels tall at its top (a desktop scale of 2.5).
    const std::vector<Monitor> scaled{{{0, 0, 2560, 1600}, {0, 64, 2560, 1600}}};
    // Beyond the int32 range, yet fitted to 1600 x 1000 like any other oversized value.
    constexpr std::int64_t huge = 3'000'000'000;
    constexpr FrameSize none{};
    // A border of one pixel and a title bar of 28.
    constexpr FrameSize framed{2, 30};
    // w and h are the inner size in pixels. pos is a remembered top-left of the framed window, and
    // current the window's present outer rectangle, which the rows give when pos is absent.
    struct Case {
        const char* name;
        std::int64_t w, h;
        FrameSize frame;
        std::optional<Point> pos;
        std::optional<RectI> current;
        std::vector<Monitor> monitors;
        WindowedPlace want;
    } cases[] = {
        {"huge size off screen: fitted and centred", 20000, huge, none, Point{5000, 100}, std::nullopt, display,
         {1600, 1000, Point{0, 0}, true}},
        {"wide and tall off screen: fitted and centred", 3000, 1200, none, Point{5000, 100}, std::nullopt, display,
         {1600, 1000, Point{0, 0}, true}},
        {"small off screen: centred at its size", 320, 200, none, Point{5000, 100}, std::nullopt, display,
         {320, 200, Point{640, 400}, true}},
        {"small off screen: centred with its frame", 320, 200, framed, Point{5000, 100}, std::nullopt, display,
         {320, 200, Point{639, 385}, true}},
        {"reaching the display only before fitting: centred", 20000, huge, none, Point{-5000, 100}, std::nullopt,
         display, {1600, 1000, Point{0, 0}, true}},
        {"fits where it is: unchanged", 800, 600, none, Point{40, 30}, std::nullopt, display,
         {800, 600, Point{40, 30}, false}},
        {"fits where it is with its frame: unchanged", 800, 600, framed, Point{40, 30}, std::nullopt, display,
         {800, 600, Point{40, 30}, false}},
        {"partly off, reachable: moved into the work area", 800, 600, none, Point{1200, -20}, std::nullopt, display,
         {800, 600, Point{800, 0}, false}},
        {"its frame past the area's corner: moved in by the frame", 800, 600, framed, Point{800, 400},
         std::nullopt, display, {800, 600, Point{798, 370}, false}},
        {"too wide on its monitor: fitted from the area's left edge", 3000, 500, none, Point{100, 50},
         std::nullopt, display, {1600, 500, Point{0, 50}, false}},
        {"too large on the left monitor: its work area", 3000, 1200, none, Point{-1800, 10}, std::nullopt,
         with_left, {1920, 1040, Point{-1920, 0}, false}},
        {"too large with its frame: the area less the frame", 3000, 1200, framed, Point{-1800, 10}, std::nullopt,
         with_left, {1918, 1010, Point{-1920, 0}, false}},
        {"no position: fitted to the monitor it is on and moved into it", 3000, 1200, none, std::nullopt,
         RectI{-1900, 0, -1000, 600}, with_left, {1920, 1040, Point{-1920, 0}, false}},
        {"no position, inside its work area: stays", 800, 600, framed, std::nullopt, RectI{100, 100, 902, 730},
         display, {800, 600, std::nullopt, false}},
        {"no position, place unknown: the primary monitor", 3000, 1200, none, std::nullopt, std::nullopt,
         with_left, {1600, 1000, std::nullopt, false}},
        {"no position, place unknown, framed: the primary monitor less the frame", 3000, 1200, framed,
         std::nullopt, std::nullopt, with_left, {1598, 970, std::nullopt, false}},
        // 1100 x 650 points at 2.5 pixels each, opened by the runner at the display's usable
        // size with the manager's frame around it.
        {"scale 2.5, default size: the work area less the frame, under the panel", 2750, 1625, framed,
         std::nullopt, RectI{-1, 50, 2561, 1616}, scaled, {2558, 1506, Point{0, 64}, false}},
        {"scale 2.5, remembered at the screen's size: the same", 2560, 1600, framed, Point{0, 0}, std::nullopt,
         scaled, {2558, 1506, Point{0, 64}, false}},
        {"no monitor known: only the side limit", 20000, huge, none, Point{5000, 100}, std::nullopt, {},
         {kMaxWindowSide, kMaxWindowSide, Point{5000, 100}, false}},
    };
    // Frame traces: 320 x 200 framed is 322 x 230 outside, centred at (1600 - 322) / 2 = 639 and
    // (1000 - 230) / 2 = 385. At 800, 400 it would end at 1602 and 1030, so it moves to 798, 370.
    // At scale 2.5 the work area below the 64-pixel panel is 2560 x 1536, leaving 2558 x 1506
    // inside.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowedPlace got = windowed_place(c.w, c.h, c.frame, c.pos, c.current, c.monitors);
        // On failure prints the size and the position, or a dash when none was returned.
        EXPECT_EQ(got, c.want) << got.width << "x" << got.height << " at "
                               << (got.position ? fmt::format("{},{}", got.position->x, got.position->y) : "-");
    }
}

// ---- choosing the followed window -------------------------------------------------------------

class FindTarget : public ::testing::Test {
protected:
    // Filled with processes and windows by each test before find is called.
    platform::fake::FakeDesktop d;
    // Each call wraps the current fake in a new handle, so changes made to d between calls are
    // seen.
    std::optional<TargetWindow> find(std::string_view name) {
        platform::fake::FakeDesktopHandle h(d);
        return find_target_window(h, name);
    }
};

TEST_F(FindTarget, ProcessNamesMatchLikeTheAudioSource) {
    // Names match ignoring case, surrounding whitespace and a .exe suffix, so three processes
    // qualify. spotifyd does not, even though its 900 x 900 window is the largest.
    d.processes = {{10, "spotify", 1}, {11, "SPOTIFY.EXE", 1}, {12, "spotifyd", 1}, {13, "Spotify.exe", 1}};
    d.add_window(1, 12, "daemon", {0, 0, 900, 900});
    d.add_window(2, 10, "A", {0, 0, 800, 600});
    d.add_window(3, 11, "B", {0, 0, 800, 601});
    d.add_window(4, 13, "C", {0, 0, 800, 602});
    for (const char* name : {"  Spotify.exe \t", "spotify", "Spotify.Exe"}) {
        SCOPED_TRACE(name);
        auto t = find(name);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->handle, 4u);  // largest of the three matching processes
    }
    EXPECT_FALSE(find("vlc"));
}

// As for the audio source, a program started through a link (or under another first argument)
// is found by the name ps shows too.
TEST_F(FindTarget, ProcessesAreFoundByTheOtherNamesPsShows) {
    // The fourth field lists further names a process is known by; only the first process's extra
    // name matches the wanted one.
    d.processes = {{10, "electron", 1, {"Spotify"}}, {20, "electron", 1, {"discord"}}};
    d.add_window(1, 20, "Discord", {0, 0, 1000, 800});
    d.add_window(2, 10, "Spotify Premium", {0, 0, 900, 700});
    for (const char* name : {"Spotify.exe", "spotify"}) {
        auto t = find(name);
        ASSERT_TRUE(t) << name;
        EXPECT_EQ(t->handle, 2u) << name;
    }
    EXPECT_EQ(find("electron")->handle, 1u);  // the executable's own name still counts
    EXPECT_FALSE(find("slack"));
}

// A candidate needs the wanted process, visibility, no tool flag, a non-blank title and bounds. A
// window 150 wide or 149 high is rejected, and the largest remaining area wins.
TEST_F(FindTarget, LargestQualifyingWindowWins) {
    d.processes = {{10, "player", 1}, {20, "other", 1}};
    d.add_window(1, 10, "small", {0, 0, 800, 600});
    d.add_window(2, 10, "narrow", {0, 0, 150, 1000});     // too narrow
    d.add_window(3, 10, "low", {0, 0, 1000, 149});        // too low
    d.add_window(4, 10, "tool", {0, 0, 1500, 900}).tool = true;
    d.add_window(5, 10, "hidden", {0, 0, 1500, 900}).visible = false;
    d.add_window(6, 10, "  \t", {0, 0, 1500, 900});      // blank title
    d.add_window(7, 20, "foreign", {0, 0, 1900, 1000});   // another process
    d.add_window(8, 10, "no bounds", {0, 0, 1, 1}).bounds.reset();
    d.add_window(9, 10, "big", {0, 0, 1200, 700});
    // Same area as window 9 but listed later, so the earlier one keeps the place.
    d.add_window(10, 10, "same size later", {10, 10, 1210, 710});
    auto t = find("player");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->handle, 9u);
    EXPECT_EQ(t->title, "big");
    EXPECT_EQ(t->bounds, (RectI{0, 0, 1200, 700}));
    EXPECT_FALSE(t->minimized);
}

TEST_F(FindTarget, MinimisedWindowsHaveNoArea) {
    d.processes = {{10, "player", 1}};
    d.add_window(1, 10, " Player ", {100, 100, 900, 700}).minimized = true;
    auto t = find("player");
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->minimized);
    EXPECT_EQ(t->title, " Player ");  // kept as read
    // A minimised window is reported with empty bounds, whatever the desktop holds for it.
    EXPECT_EQ(t->bounds, RectI{});

    // A visible candidate after it takes over.
    d.add_window(2, 10, "visible", {0, 0, 300, 200});
    // A visible candidate wins over the minimised one, even at only 300 x 200.
    EXPECT_EQ(find("player")->handle, 2u);
}

TEST_F(FindTarget, UnreadableProcessListFindsNothing) {
    d.processes = {{10, "player", 1}};
    d.add_window(1, 10, "x", {0, 0, 800, 600});
    d.processes_fail = true;
    EXPECT_FALSE(find("player"));
    // With the process list unreadable, the search stops before enumerating any window.
    EXPECT_EQ(d.enumerations, 0);
}

}  // namespace
}  // namespace zintu::app
