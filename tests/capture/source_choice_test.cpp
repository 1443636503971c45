// Choosing the capture source, labels, and executable-name rules.
#include <gtest/gtest.h>

#include "audio/capture/source_choice.hpp"
#include "fakes/capture_log_lines.hpp"

using namespace std::chrono_literals;
using namespace zintu;
using namespace zintu::capture;

namespace {

// Builds an AudioCfg from just the two fields these tests vary; the process name defaults to
// "Spotify.exe", the name the automatic-mode cases treat as configured.
AudioCfg cfg_of(AudioMode mode, std::string process = "Spotify.exe") {
    AudioCfg c;
    c.mode = mode;
    c.process = std::move(process);
    return c;
}

// A session with an empty title; only name, pid and peak matter to source choice.
AudioSession s(std::string name, uint32_t pid, float peak) { return AudioSession{std::move(name), "", pid, peak}; }

CaptureSource proc(uint32_t pid, std::string name) { return CaptureSource{CaptureSource::Process{pid, std::move(name)}}; }

const CaptureSource kSystem{};

// The list is captured by copy, so every call of the snapshot returns the same table and never
// fails.
ProcessSnapshot snapshot_of(std::vector<desktop::ProcessInfo> list) {
    return [list] { return Result<std::vector<desktop::ProcessInfo>>(list); };
}

// Effect detection ignores letter case ("FxSound.EXE"), and "myfxsound" does not count as one.
// Display names drop a trailing ".exe" in any case and upper-case the first letter, with full case
// mapping, so "ßtream" becomes "SStream" and ".exe" alone becomes "".
TEST(SourceChoice, EffectProcessesAndDisplayNames) {
    for (const char* yes : {"Voicemeeter8x64.exe", "SteelSeriesSonar.exe", "peacemaker.exe", "sonarqube", "FxSound.EXE"})
        EXPECT_TRUE(is_audio_effect_process(yes)) << yes;
    for (const char* no : {"spotify.exe", "", ".exe", "myfxsound"}) EXPECT_FALSE(is_audio_effect_process(no)) << no;

    const std::pair<const char*, const char*> names[] = {
        {"spotify.exe", "Spotify"}, {"Chrome.EXE", "Chrome"},   {"foo.bar.exe", "Foo.bar"}, {"winamp", "Winamp"},
        {"a.exe.txt", "A.exe.txt"}, {".exe", ""},               {"élan.exe", "Élan"},        {"ßtream", "SStream"},
        {"", ""},                   {"pacat", "Pacat"},
    };
    for (auto [in, out] : names) EXPECT_EQ(app_display_name(in), out) << in;

    // Automatic mode prefixes "auto · " to the label; a process label uses the display name of the
    // executable, with or without ".exe".
    EXPECT_EQ(source_label(AudioMode::Auto, kSystem), "auto · todo el sistema");
    EXPECT_EQ(source_label(AudioMode::Device, kSystem), "todo el sistema");
    EXPECT_EQ(source_label(AudioMode::App, proc(1, "spotify.exe")), "Spotify");
    EXPECT_EQ(source_label(AudioMode::Auto, proc(1, "spotify")), "auto · Spotify");
}

TEST(SourceChoice, AutoPrefersRealPlayersThenTheConfiguredOneThenTheLouder) {
    struct Case {
        const char* what;
        std::string configured;
        std::vector<AudioSession> sessions;
        CaptureSource want;
    };
    const std::vector<Case> cases = {
        {"effect ranks below a player", "Spotify.exe", {s("FxSound.exe", 1, 0.9f), s("Spotify.exe", 2, 0.1f)},
         proc(2, "Spotify.exe")},
        {"also when the player is not configured", "other.exe", {s("FxSound.exe", 1, 0.9f), s("Spotify.exe", 2, 0.1f)},
         proc(2, "Spotify.exe")},
        {"configured wins among equals", "b.exe", {s("a.exe", 1, 0.5f), s("b.exe", 2, 0.5f), s("c.exe", 3, 0.5f)},
         proc(2, "b.exe")},
        {"configured matches a Linux name", "Spotify.exe", {s("spotify", 2, 0.3f), s("chrome", 3, 0.6f)},
         proc(2, "spotify")},
        {"louder wins", "x.exe", {s("a.exe", 1, 0.9f), s("b.exe", 2, 0.5f)}, proc(1, "a.exe")},
        {"full tie: later in the list wins", "x.exe", {s("a.exe", 1, 0.5f), s("b.exe", 2, 0.5f)}, proc(2, "b.exe")},
        {"0.004 is not audible: configured session", "b.exe", {s("a.exe", 1, 0.004f), s("b.exe", 2, 0.004f)},
         proc(2, "b.exe")},
        {"nothing audible, nothing configured", "x.exe", {s("a.exe", 1, 0.004f)}, kSystem},
        {"NaN is not audible", "x.exe", {s("a.exe", 1, std::nanf(""))}, kSystem},
        {"no sessions", "x.exe", {}, kSystem},
    };
    for (const auto& c : cases) {
        // The timers start with all three fields set, and each choice must leave them default, so
        // choosing a source also discards any pending switch.
        AutoSwitchState timers{Instant{} + 1s, std::pair{7u, Instant{}}, std::nullopt};
        EXPECT_EQ(choose_capture_source(cfg_of(AudioMode::Auto, c.configured), c.sessions, timers, nullptr), c.want)
            << c.what;
        EXPECT_EQ(timers, AutoSwitchState{}) << c.what;
    }
}

// In App mode the returned source carries the configured name, not the session's executable name
// ("player" gives "Player.exe").
TEST(SourceChoice, AppModeTakesTheSessionElseTheRootProcessElseTheDevice) {
    const auto cfg = cfg_of(AudioMode::App, "Player.exe");
    AutoSwitchState timers;
    // A session of the configured program: its pid, the configured name.
    EXPECT_EQ(choose_capture_source(cfg, std::vector{s("other", 1, 0.9f), s("player", 9, 0.0f)}, timers, nullptr),
              proc(9, "Player.exe"));
    // No session: the root of the running program's processes.
    auto snap = snapshot_of({{3, "init", {}}, {20, "player", 3}, {21, "player", 20}, {30, "player", 21}});
    // The walk climbs while the parent has the same name, ignoring case and ".exe": 30 → 21 → 20,
    // then stops because 3 is "init", so 20 is the root.
    EXPECT_EQ(choose_capture_source(cfg, {}, timers, snap), proc(20, "Player.exe"));
    // Every collected process has a collected parent (a cycle): the first one.
    auto cycle = snapshot_of({{20, "player", 21}, {21, "player", 20}});
    // With 20 and 21 each other's parent, no root exists, and the first matching process in the
    // table is taken.
    EXPECT_EQ(choose_capture_source(cfg, {}, timers, cycle), proc(20, "Player.exe"));
    // Not running, or no snapshot: the whole device.
    EXPECT_EQ(choose_capture_source(cfg, {}, timers, snapshot_of({{3, "init", {}}})), kSystem);
    // A snapshot that fails is treated like a program that is not running.
    ProcessSnapshot broken = [] { return Result<std::vector<desktop::ProcessInfo>>(fail("no /proc")); };
    EXPECT_EQ(choose_capture_source(cfg, {}, timers, broken), kSystem);
    // Device mode never looks.
    EXPECT_EQ(choose_capture_source(cfg_of(AudioMode::Device), std::vector{s("Spotify.exe", 1, 1.0f)}, timers, snap),
              kSystem);
}

// paplay is a link to pacat: the process table and the sessions give "pacat" as the executable,
// and the user names it "paplay", as ps shows it.
TEST(SourceChoice, AProgramStartedThroughALinkIsFoundByTheNameItWasStartedWith) {
    const auto cfg = cfg_of(AudioMode::App, "paplay");
    const AudioSession paplay{"pacat", "", 9, 0.2f, {"paplay"}};
    AutoSwitchState timers;
    // The session of pid 4 is a plain pacat and does not match; pid 9 matches through its other
    // name "paplay".
    EXPECT_EQ(choose_capture_source(cfg, std::vector{s("pacat", 4, 0.5f), paplay}, timers, nullptr), proc(9, "paplay"));
    // Pid 5 is pacat without the "paplay" name, so it is skipped; 21 climbs to 20, whose parent 3
    // has another name.
    auto snap = snapshot_of({{3, "init", {}}, {5, "pacat", 3}, {20, "pacat", 3, {"paplay"}}, {21, "pacat", 20, {"paplay"}}});
    EXPECT_EQ(choose_capture_source(cfg, {}, timers, snap), proc(20, "paplay"));
    // Other names are matched like executables: case and a ".exe" suffix are ignored, and the
    // configured spelling is kept.
    EXPECT_EQ(choose_capture_source(cfg_of(AudioMode::App, "PAPLAY.EXE"), {}, timers, snap), proc(20, "PAPLAY.EXE"));

    // Once it plays, the whole device gives way to it.
    fake::CapturedLog log;
    // App mode with the whole device captured asks for a restart once the program has a session.
    EXPECT_EQ(review_capture_source(cfg, kSystem, std::vector{paplay}, timers, Instant{}).kind,
              ReviewAnswer::Kind::Restart);
    // In automatic mode the configured program outranks a louder one.
    EXPECT_EQ(choose_capture_source(cfg_of(AudioMode::Auto, "paplay"), std::vector{s("chrome", 2, 0.9f), paplay},
                                    timers, nullptr),
              proc(9, "pacat"));
}

// One call of review_capture_source: its time in seconds after t0, the sessions seen then, and the
// expected answer.
struct Review {
    double at;                          // seconds
    std::vector<AudioSession> sessions;
    ReviewAnswer::Kind want;
};

// The same timers are passed to every review in order, so the sequence itself is what is tested;
// on Switch the proposed source is stored, when a place is given, for the caller to check.
void run_reviews(const AudioCfg& cfg, const CaptureSource& source, const std::vector<Review>& reviews,
                 AutoSwitchState& timers, CaptureSource* switched = nullptr) {
    const Instant t0{};
    for (const auto& r : reviews) {
        auto answer = review_capture_source(cfg, source, r.sessions, timers,
                                            t0 + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                     std::chrono::duration<double>(r.at)));
        EXPECT_EQ(answer.kind, r.want) << "review at " << r.at;
        if (answer.kind == ReviewAnswer::Kind::Switch && switched) *switched = answer.next;
    }
}

// Spotify is the current source and silent from 0.4 s. Reviews up to 1.6 s carry on, and the one
// at 2.0 s switches, so the switch comes after more than 1.2 s and at most 1.6 s of silence.
TEST(SourceChoice, AutoSwitchesAfterSilenceAndASecondSighting) {
    fake::CapturedLog log;
    const auto cfg = cfg_of(AudioMode::Auto);
    const auto spotify = proc(1, "Spotify.exe");
    const std::vector<AudioSession> quiet = {s("Spotify.exe", 1, 0.0f), s("Chrome.exe", 2, 0.5f)};
    using K = ReviewAnswer::Kind;
    AutoSwitchState timers;
    CaptureSource next;
    run_reviews(cfg, spotify,
                {{0.4, quiet, K::CarryOn}, {0.8, quiet, K::CarryOn}, {1.2, quiet, K::CarryOn},
                 {1.6, quiet, K::CarryOn}, {2.0, quiet, K::Switch}},
                timers, &next);
    EXPECT_EQ(next, proc(2, "Chrome.exe"));
    // A switch clears the timers, so the next source starts with no pending silence or candidate.
    EXPECT_EQ(timers, AutoSwitchState{});
    EXPECT_EQ(log.sink->count("Modo automático: ahora suena Chrome.exe"), 1);

    // Audible again before the switch: both timers cleared.
    AutoSwitchState again;
    const std::vector<AudioSession> back = {s("Spotify.exe", 1, 0.3f), s("Chrome.exe", 2, 0.5f)};
    // Spotify is audible again at 2.0 s, so no switch happens even though its silence would have
    // been long enough.
    run_reviews(cfg, spotify, {{0.4, quiet, K::CarryOn}, {1.6, quiet, K::CarryOn}, {2.0, back, K::CarryOn}}, again);
    EXPECT_EQ(again, AutoSwitchState{});

    // A vanished source counts as silent too.
    AutoSwitchState gone;
    const std::vector<AudioSession> only_chrome = {s("Chrome.exe", 2, 0.5f)};
    run_reviews(cfg, spotify,
                {{0.4, only_chrome, K::CarryOn}, {1.6, only_chrome, K::CarryOn}, {2.0, only_chrome, K::Switch}}, gone);

    // Proposals of different programs restart the confirmation.
    AutoSwitchState flip;
    // From the whole device there is no silence wait: "a" is proposed at 0.4 s, "b" replaces it at
    // 0.8 s, and only the second sighting of "b" at 1.2 s switches.
    run_reviews(cfg, kSystem,
                {{0.4, {s("a", 5, 0.5f)}, K::CarryOn},
                 {0.8, {s("a", 5, 0.1f), s("b", 6, 0.5f)}, K::CarryOn},
                 {1.2, {s("a", 5, 0.1f), s("b", 6, 0.5f)}, K::Switch}},
                flip);
}

// Both here switch on the second review, 0.4 s apart, although the current source is still loud.
TEST(SourceChoice, AutoLeavesAnEffectProcessAndTheWholeDeviceWithoutWaitingForSilence) {
    const auto cfg = cfg_of(AudioMode::Auto);
    using K = ReviewAnswer::Kind;
    const std::vector<AudioSession> both = {s("FxSound.exe", 1, 0.9f), s("Spotify.exe", 2, 0.4f)};
    AutoSwitchState timers;
    CaptureSource next;
    run_reviews(cfg, proc(1, "FxSound.exe"), {{0.4, both, K::CarryOn}, {0.8, both, K::Switch}}, timers, &next);
    EXPECT_EQ(next, proc(2, "Spotify.exe"));

    AutoSwitchState device;
    run_reviews(cfg, kSystem, {{0.4, both, K::CarryOn}, {0.8, both, K::Switch}}, device, &next);
    EXPECT_EQ(next, proc(2, "Spotify.exe"));
    // Nothing audible: no candidate.
    AutoSwitchState idle{std::nullopt, std::pair{2u, Instant{}}, std::nullopt};
    run_reviews(cfg, kSystem, {{0.4, {s("Spotify.exe", 2, 0.0f)}, K::CarryOn}}, idle);
    EXPECT_EQ(idle, AutoSwitchState{});
}

TEST(SourceChoice, AppModeRestartsOnceItsProgramHasASession) {
    fake::CapturedLog log;
    const auto cfg = cfg_of(AudioMode::App, "Spotify.exe");
    AutoSwitchState timers;
    EXPECT_EQ(review_capture_source(cfg, kSystem, std::vector{s("chrome", 2, 0.5f)}, timers, Instant{}).kind,
              ReviewAnswer::Kind::CarryOn);
    // A session with peak 0.0 is enough for a restart: App mode looks for the program's presence,
    // not its loudness.
    EXPECT_EQ(review_capture_source(cfg, kSystem, std::vector{s("spotify", 3, 0.0f)}, timers, Instant{}).kind,
              ReviewAnswer::Kind::Restart);
    EXPECT_EQ(log.sink->count("El proceso 'Spotify.exe' ya está disponible; cambiando a captura por aplicación"), 1);
    // Once the program itself is captured, an empty session list does not lead back to the whole
    // device.
    EXPECT_EQ(review_capture_source(cfg, proc(3, "Spotify.exe"), {}, timers, Instant{}).kind,
              ReviewAnswer::Kind::CarryOn);
    EXPECT_EQ(review_capture_source(cfg_of(AudioMode::Device), kSystem, std::vector{s("a", 1, 1.0f)}, timers, Instant{})
                  .kind,
              ReviewAnswer::Kind::CarryOn);
}

// A process of the configured name that plays nothing (a second instance, a leftover) was
// once kept as the root for ever while the real player, started later, played unheard.
TEST(SourceChoice, AppModeChoosesAgainWhenItsTreeIsSilentAndTheProgramPlaysElsewhere) {
    using K = ReviewAnswer::Kind;
    fake::CapturedLog log;
    const auto cfg = cfg_of(AudioMode::App, "Player.exe");
    const std::vector<desktop::ProcessInfo> procs = {
        {1, "init", {}}, {20, "player", 1}, {21, "helper", 20}, {40, "player", 1}, {41, "player", 40}};
    int reads = 0;
    ProcessSnapshot snap = [&] {
        ++reads;
        return Result<std::vector<desktop::ProcessInfo>>(procs);
    };
    const Instant t0{};
    struct Case {
        const char* what;
        std::vector<AudioSession> sessions;
        K want;
        int reads;  // process table reads
    };
    // Counts show when the process table is read: a session of the root, or no session of the
    // program, settles it without a read; a session only under another pid needs the table to see
    // whether it belongs to the root's tree (21 is a child of 20, 41 is not).
    const Case cases[] = {
        {"the root itself plays", {s("player", 20, 0.0f), s("player", 40, 0.5f)}, K::CarryOn, 0},
        {"nobody of that name plays", {s("other", 99, 0.5f)}, K::CarryOn, 0},
        {"a child of the root plays", {s("helper", 21, 0.0f), s("player", 41, 0.5f)}, K::CarryOn, 1},
        {"only another instance plays", {s("player", 41, 0.0f)}, K::Restart, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh timers for each case so that each may read the table despite the 2 s limit.
        AutoSwitchState timers;
        reads = 0;
        EXPECT_EQ(review_capture_source(cfg, proc(20, "Player.exe"), c.sessions, timers, t0, snap).kind, c.want);
        EXPECT_EQ(reads, c.reads);
    }
    EXPECT_EQ(log.sink->count("El proceso capturado (20) no reproduce audio y 'player' suena en el proceso 41; "
                              "eligiendo de nuevo"),
              1);

    // The table is read at most every 2 s; without one nothing changes.
    AutoSwitchState timers;
    const std::vector<AudioSession> helper_plays = {s("helper", 21, 0.0f), s("player", 41, 0.5f)};
    reads = 0;
    // Reads happen at 0.0 s and 2.0 s only, giving 2; 1.9 s is within 2 s of the first read.
    for (double at : {0.0, 0.4, 1.9, 2.0, 2.4}) {
        const auto now = t0 + std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(at));
        EXPECT_EQ(review_capture_source(cfg, proc(20, "Player.exe"), helper_plays, timers, now, snap).kind, K::CarryOn);
    }
    EXPECT_EQ(reads, 2);
    AutoSwitchState fresh;
    // Without a snapshot the tree cannot be checked, and the capture is left as it is.
    EXPECT_EQ(review_capture_source(cfg, proc(20, "Player.exe"), std::vector{s("player", 41, 0.0f)}, fresh, t0).kind, K::CarryOn);
    ProcessSnapshot broken = [] { return Result<std::vector<desktop::ProcessInfo>>(fail("no /proc")); };
    // A failing snapshot leaves the capture unchanged as well.
    EXPECT_EQ(review_capture_source(cfg, proc(20, "Player.exe"), std::vector{s("player", 41, 0.0f)}, fresh, t0, broken).kind,
              K::CarryOn);
}

}  // namespace
