// The session list: folding into process trees, the process-table and title
// refresh rules, titles and order.
#include <gtest/gtest.h>

#include "audio/capture/sessions.hpp"
#include "fakes/capture_log_lines.hpp"
#include "fakes/fake_audio_backend.hpp"
#include "fakes/fake_desktop_lists.hpp"

using namespace std::chrono_literals;
using namespace zintu;
using namespace zintu::capture;
using namespace zintu::capture::fake;
using namespace zintu::desktop::fake;
using zintu::desktop::TopLevelWindow;

namespace {

struct Lister {
    ManualClock clock;
    FakeAudioSystem audio{clock};
    FakeProcessTable procs;
    FakeWindowList windows;
    SessionCache cache;
    SessionSources from{audio, procs, &windows, clock};
    Lister() { cache.own_pid = 999; }
    std::vector<AudioSession> list(std::vector<SessionPeak> peaks) {
        audio.sessions_from(clock.now(), std::move(peaks));
        return list_audio_sessions(cache, from);
    }
};

AudioSession entry(std::string name, uint32_t pid, float peak, std::string title = "") {
    return AudioSession{std::move(name), std::move(title), pid, peak};
}

// A window whose outer rectangle covers `area` pixels.
TopLevelWindow window(uint32_t pid, std::string title, int32_t area, bool visible, bool tool) {
    return TopLevelWindow{0, pid, std::move(title), zintu::desktop::RectI{0, 0, area, 1}, visible, false, tool};
}

TEST(Sessions, SessionsFoldIntoTheTopOfTheirSameNamedParentChain) {
    Lister l;
    l.procs.list = {
        {1, "init", {}},
        {10, "Browser", 1}, {11, "browser", 10}, {12, "BROWSER", 11},  // one tree, names differ in case
        {20, "x", 1},       {21, "y", 20},       {22, "x", 21},        // x -> y -> x: the inner x is its own root
        {30, "loop", 31},   {31, "loop", 30},                          // parents in a cycle
        {40, "player", 1},  {41, "player", 1},                         // two separate trees
        {999, "zintu", 1},
    };
    auto got = l.list({{12, 0.2f}, {11, 0.7f}, {22, 0.1f}, {20, 0.05f}, {30, 0.3f}, {40, 0.4f}, {41, 0.4f},
                       {999, 1.0f}, {0, 1.0f}, {12, std::nanf("")}, {555, 0.9f}});
    const std::vector<AudioSession> want = {
        entry("BROWSER", 10, 0.7f),  // letter case of the first session read; the larger peak
        entry("player", 40, 0.4f), entry("player", 41, 0.4f),
        entry("loop", 31, 0.3f),     // 30 -> 31 -> 30 stops at the first id seen again
        entry("x", 22, 0.1f), entry("x", 20, 0.05f),
    };
    EXPECT_EQ(got, want);
}

// paplay is a link to pacat: the entry keeps the names ps shows, so it is found by them.
TEST(Sessions, AnEntryCarriesTheOtherNamesOfItsSessionProcess) {
    Lister l;
    l.procs.list = {{1, "init", {}}, {20, "pacat", 1, {"paplay"}}, {21, "pacat", 20, {"paplay"}}};
    auto got = l.list({{21, 0.5f}});
    EXPECT_EQ(got, (std::vector<AudioSession>{AudioSession{"pacat", "", 20, 0.5f, {"paplay"}}}));
    EXPECT_TRUE(got.front().named("PAPLAY.exe"));
}

TEST(Sessions, OrderIsLoudestFirstThenByLowerCasedName) {
    const std::vector<std::tuple<AudioSession, AudioSession, bool>> cases = {
        {entry("a", 1, 0.9f), entry("b", 2, 0.1f), true},
        {entry("a", 1, 0.1f), entry("b", 2, 0.9f), false},
        {entry("B", 1, 0.5f), entry("a", 2, 0.5f), false},
        {entry("a", 1, 0.5f), entry("B", 2, 0.5f), true},
        {entry("app", 1, 0.5f), entry("apple", 2, 0.5f), true},
        {entry("a", 1, 0.5f), entry("A", 2, 0.5f), false},
        {entry("a", 1, 0.0f), entry("b", 2, -0.0f), true},
        {entry("a", 1, std::nanf("")), entry("b", 2, 1.0f), true},
    };
    for (const auto& [a, b, less] : cases)
        EXPECT_EQ(audio_session_less(a, b), less) << a.exe_name << " " << a.peak << " / " << b.exe_name << " " << b.peak;
}

TEST(Sessions, TheProcessTableIsReadOnlyForUnknownSessionsAndAtMostEveryTwoSeconds) {
    Lister l;
    l.procs.list = {{10, "a", {}}};
    EXPECT_TRUE(l.list({}).empty());
    EXPECT_EQ(l.procs.refreshes, 0);  // no session, no read

    EXPECT_EQ(l.list({{10, 0.5f}}).size(), 1u);
    EXPECT_EQ(l.procs.refreshes, 1);
    l.clock.advance(10s);
    l.list({{10, 0.5f}});
    EXPECT_EQ(l.procs.refreshes, 1);  // every pid known: not read again however old

    // A process that started after the read is missing until the next read, 2 s after the last.
    l.procs.list.push_back({20, "b", {}});
    l.list({{10, 0.5f}, {20, 0.5f}});
    EXPECT_EQ(l.procs.refreshes, 2);
    l.procs.list.push_back({30, "c", {}});
    l.clock.advance(1900ms);
    EXPECT_EQ(l.list({{30, 0.5f}}).size(), 0u);
    EXPECT_EQ(l.procs.refreshes, 2);
    l.clock.advance(100ms);
    EXPECT_EQ(l.list({{30, 0.5f}}).size(), 1u);
    EXPECT_EQ(l.procs.refreshes, 3);
}

TEST(Sessions, ARootThatHasExitedMakesTheTableBeReadAgain) {
    Lister l;
    // The player's launcher of the same name was the root; it has exited since.
    l.procs.list = {{1, "init", {}}, {50, "player", 1}, {51, "player", 50}};
    EXPECT_EQ(l.list({{51, 0.5f}}), (std::vector{entry("player", 50, 0.5f)}));
    l.procs.list = {{1, "init", {}}, {51, "player", 1}};
    l.clock.advance(1s);
    EXPECT_EQ(l.list({{51, 0.5f}})[0].pid, 50u);  // not within 2 s of the last read
    l.clock.advance(1s);
    EXPECT_EQ(l.list({{51, 0.5f}}), (std::vector{entry("player", 51, 0.5f)}));
    EXPECT_EQ(l.procs.refreshes, 2);
}

TEST(Sessions, TitlesComeFromTheLargestVisibleWindowOfTheProgram) {
    Lister l;
    l.procs.list = {{1, "init", {}}, {10, "Player", 1}, {11, "player", 1}, {20, "editor", 1}, {30, "other", 1}};
    l.windows.windows = {
        window(10, "small", 100, true, false),
        window(11, "  big \t", 400, true, false),        // another process of the same program; trimmed
        window(10, "same size, later", 400, true, false),  // equal areas: the first one wins
        window(10, "hidden", 9000, false, false),
        window(10, "tool", 9000, true, true),
        window(10, " \u3000 ", 9000, true, false),        // blank after trimming
        window(77, "no such process", 9000, true, false),
        window(30, "not wanted", 9000, true, false),
        window(20, "Notes — editor", 50, true, false),
    };
    auto got = l.list({{10, 0.5f}, {20, 0.2f}});
    EXPECT_EQ(got, (std::vector{entry("Player", 10, 0.5f, "big"), entry("editor", 20, 0.2f, "Notes — editor")}));
    EXPECT_EQ(l.windows.scans, 1);

    // Between scans the previous titles serve; the next scan comes 1.5 s after the last.
    l.windows.windows[1].title = "renamed";
    l.clock.advance(1400ms);
    EXPECT_EQ(l.list({{10, 0.5f}})[0].title, "big");
    l.clock.advance(100ms);
    EXPECT_EQ(l.list({{10, 0.5f}})[0].title, "renamed");
    EXPECT_EQ(l.windows.scans, 2);

    // No entries: titles emptied without looking at the windows.
    l.clock.advance(2s);
    EXPECT_TRUE(l.list({}).empty());
    EXPECT_EQ(l.windows.scans, 2);
    EXPECT_TRUE(l.cache.titles.empty());
}

TEST(Sessions, AFailedReadGivesAnEmptyListAndADebugLine) {
    Lister l;
    CapturedLog log;
    log::get("zintu::audio::sessions")->set_level(spdlog::level::debug);
    l.procs.list = {{10, "a", {}}};
    l.audio.sessions_fail_from(l.clock.now(), Error("PulseAudio returned an error: Connection refused"));
    EXPECT_TRUE(list_audio_sessions(l.cache, l.from).empty());
    EXPECT_EQ(log.sink->count("No pude leer las sesiones de audio: PulseAudio returned an error: Connection refused"), 1);
    EXPECT_EQ(l.procs.refreshes, 0);
}

}  // namespace
