/*
 * Tests the handover between a capture thread and the frame loop through a shared AudioShared
 * record. The capture side writes samples, sessions and status with append_packet,
 * publish_sessions and set_capture_status, each going through the record's lock in with_state. The
 * frame loop calls AudioCapture::drain, which moves the oldest samples into an AudioAnalyzer, pads
 * with silence when packets stop, and returns status and sessions. spawn_capture_thread runs a
 * body on a named thread with the config, the record and a stop flag, while start_audio and
 * sync_capture_source decide when a capture is started or replaced. Most tests use a body that
 * only waits, so the test writes the record itself.
 */
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio/analysis.hpp"
#include "audio/audio_capture.hpp"
#include "audio/audio_shared.hpp"
#include "log_capture.hpp"

namespace zintu {
namespace {

using namespace std::chrono_literals;
using testing::LogCapture;

// Values count up from `from`, so each sample's original position can be read back from its value.
std::vector<float> ramp(std::size_t n, float from = 0.0f) {
    std::vector<float> v(n);
    std::iota(v.begin(), v.end(), from);
    return v;
}

// Copies through at(i) so a whole history can be compared in one assertion.
std::vector<float> history_of(const AudioAnalyzer& a) {
    std::vector<float> out(a.history().size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = a.history().at(i);
    return out;
}

// A capture whose thread does nothing but wait for the stop flag, so the test
// drives the shared record itself.
AudioCapture idle_capture(AudioCfg cfg = {}) {
    // Loops on pause_unless_stopped until it reports a stop, which destroying the capture sets.
    return spawn_capture_thread(cfg, [](AudioCfg, std::shared_ptr<AudioShared>, std::shared_ptr<StopFlag> stop) {
        while (!pause_unless_stopped(*stop, 10s)) {
        }
    });
}

std::size_t ring_size(AudioShared& shared) {
    std::size_t n = 0;
    // The size is read while the record's lock is held.
    shared.with_state([&](AudioShared::State& s) { n = s.ring.size(); });
    return n;
}

TEST(AudioStatus, Texts) {
    // The default status is the preparing state; Listening prefixes its label and Error its
    // message.
    EXPECT_EQ(AudioStatus().text(), "preparando audio");
    EXPECT_EQ(AudioStatus(AudioStatus::Waiting{}).text(), "esperando audio");
    EXPECT_EQ(AudioStatus(AudioStatus::Listening{"todo el sistema"}).text(), "escuchando todo el sistema");
    EXPECT_EQ(AudioStatus(AudioStatus::Error{"abriendo: sin permiso"}).text(), "error: abriendo: sin permiso");
    EXPECT_EQ(AudioStatus(AudioStatus::Listening{"auto · Spotify"}).tag(), 2);
}

TEST(AudioShared, RingKeepsTheNewest96000Samples) {
    AudioShared shared;
    const Instant t0{std::chrono::seconds(5)};
    // A packet larger than the ring leaves only its last 96,000 samples.
    append_packet(shared, ramp(100000), t0);
    shared.with_state([&](AudioShared::State& s) {
        ASSERT_EQ(s.ring.size(), 96000u);
        EXPECT_EQ(s.ring.at(0), 4000.0f);
        EXPECT_EQ(s.ring.at(95999), 99999.0f);
        EXPECT_EQ(s.last_packet_at, t0);
    });
    // 95,000 + 2,000 drops the 1,000 oldest.
    AudioShared other;
    append_packet(other, ramp(95000), t0);
    // 95000 + 2000 = 97000 is 1000 over capacity, so the ring now starts at 1000 and the new
    // packet begins at index 94000.
    append_packet(other, ramp(2000, 1e6f), t0 + 1s);
    other.with_state([&](AudioShared::State& s) {
        ASSERT_EQ(s.ring.size(), 96000u);
        EXPECT_EQ(s.ring.at(0), 1000.0f);
        EXPECT_EQ(s.ring.at(93999), 94999.0f);
        EXPECT_EQ(s.ring.at(94000), 1e6f);
        EXPECT_EQ(s.last_packet_at, t0 + 1s);
    });
}

TEST(AudioShared, StatusChangesAreLoggedExceptBetweenListeningLabels) {
    LogCapture logs;
    AudioShared shared;
    // A second Listening that only changes the label is not logged, but two different Errors both
    // are.
    set_capture_status(shared, AudioStatus::Listening{"Spotify"});
    set_capture_status(shared, AudioStatus::Listening{"auto · Firefox"});
    set_capture_status(shared, AudioStatus::Error{"a"});
    set_capture_status(shared, AudioStatus::Error{"b"});
    set_capture_status(shared, AudioStatus::Waiting{});
    const std::vector<std::string> expected = {
        "info zintu::audio::capture: Audio: escuchando Spotify",
        "info zintu::audio::capture: Audio: error: a",
        "info zintu::audio::capture: Audio: error: b",
        "info zintu::audio::capture: Audio: esperando audio",
    };
    EXPECT_EQ(logs.lines(), expected);
    // The record holds the last status even though not every change was logged.
    shared.with_state([](AudioShared::State& s) { EXPECT_EQ(s.status, AudioStatus(AudioStatus::Waiting{})); });
}

TEST(AudioShared, StatusLineIsWrittenWithoutTheLockHeld) {
    // A slow log writer must not hold up the UI thread's drain: while the line
    // is being written, another thread can take the record.
    LogCapture logs;
    AudioShared shared;
    std::atomic<bool> free_while_logging{false};
    std::future<void> other;  // outlives the logging call, so a held lock cannot deadlock the test
    // The hook runs while the line is being written. It starts another thread that takes the lock
    // and waits up to 1 s for it, so the wait would time out if the lock were still held.
    logs.on_line([&] {
        other = std::async(std::launch::async, [&] { shared.with_state([](AudioShared::State&) {}); });
        free_while_logging = other.wait_for(1s) == std::future_status::ready;
    });
    set_capture_status(shared, AudioStatus::Waiting{});
    // The hook is cleared before waiting on the helper thread.
    logs.on_line(nullptr);
    other.wait();
    EXPECT_TRUE(free_while_logging);
}

TEST(AudioShared, BrokenRecordSkipsWritesAndStopsTheDrain) {
    auto capture = idle_capture();
    AudioShared& shared = *capture.shared();
    publish_sessions(shared, {{"Spotify.exe", "Song", 42, 0.5f}});
    // An exception thrown inside with_state propagates to the caller and marks the record broken.
    EXPECT_THROW(shared.with_state([](AudioShared::State&) { throw std::runtime_error("boom"); }),
                 std::runtime_error);
    ASSERT_TRUE(shared.broken());

    LogCapture logs;
    // Once the record is broken, each writer returns without changing it or logging.
    set_capture_status(shared, AudioStatus::Listening{"x"});
    publish_sessions(shared, {});
    append_packet(shared, ramp(10), Instant{});
    EXPECT_TRUE(logs.lines().empty());
    // with_state on a broken record returns false and never runs its callback.
    EXPECT_FALSE(shared.with_state([](AudioShared::State&) { FAIL() << "ran on a broken record"; }));

    AudioAnalyzer analyzer;
    try {
        // drain reports the broken record as FatalAudioError and pushes nothing into the analyser.
        capture.drain(analyzer, 0.016f, Instant{});
        FAIL() << "drain went on";
    } catch (const FatalAudioError& e) {
        EXPECT_STREQ(e.what(), "audio mutex envenenado");
    }
    EXPECT_EQ(analyzer.history().size(), 0u);
}

TEST(AudioCapture, DrainTakesAtMost16384OldestSamplesPerFrame) {
    auto capture = idle_capture();
    append_packet(*capture.shared(), ramp(40000), Instant{});
    publish_sessions(*capture.shared(), {{"Spotify.exe", "Song", 42, 0.5f}});
    set_capture_status(*capture.shared(), AudioStatus::Listening{"Spotify"});
    const Instant now = Instant{} + 1s;  // long after the packet: still no zeros while samples remain

    // 40000 = 16384 + 16384 + 7232: each drain takes at most 16384 of the oldest samples, in
    // order.
    const std::size_t expected[] = {16384, 16384, 7232};
    float next = 0.0f;
    for (std::size_t n : expected) {
        // A fresh analyser per frame makes its history exactly what that one drain took.
        AudioAnalyzer analyzer;
        const auto drained = capture.drain(analyzer, 0.016f, now);
        const auto got = history_of(analyzer);
        ASSERT_EQ(got.size(), n);
        EXPECT_EQ(got.front(), next);
        EXPECT_EQ(got.back(), next + static_cast<float>(n - 1));
        next += static_cast<float>(n);
        // Status and sessions come back on every frame that reads samples.
        EXPECT_EQ(drained.status, AudioStatus(AudioStatus::Listening{"Spotify"}));
        ASSERT_EQ(drained.sessions.size(), 1u);
        EXPECT_EQ(drained.sessions[0].pid, 42u);
    }
    EXPECT_EQ(ring_size(*capture.shared()), 0u);
}

TEST(AudioCapture, SilenceBeforeAnyPacket) {
    struct Case {
        float dt;
        std::size_t zeros;
    } cases[] = {{1.0f / 60.0f, 800}, {0.1f, 4096}, {0.001f, 48}, {0.085f, 4080}};
    auto capture = idle_capture();
    for (const auto& c : cases) {
        AudioAnalyzer analyzer;
        // An hour has passed, but no packet was ever seen.
        capture.drain(analyzer, c.dt, Instant{} + 1h);
        EXPECT_EQ(analyzer.history().size(), c.zeros) << c.dt;
        for (float x : history_of(analyzer)) ASSERT_EQ(x, 0.0f);
    }
}

TEST(AudioCapture, SilenceOnlyMoreThan150MillisecondsAfterTheLastPacket) {
    auto capture = idle_capture();
    const Instant packet = Instant{} + 10s;
    append_packet(*capture.shared(), ramp(10), packet);
    {
        AudioAnalyzer analyzer;
        // This drain empties the ring, so the later drains can only add silence.
        capture.drain(analyzer, 0.016f, packet);  // takes the 10 samples
    }
    struct Case {
        std::chrono::nanoseconds after;
        std::size_t zeros;
    } cases[] = {{0ms, 0}, {150ms, 0}, {150ms + 1ns, 768}, {151ms, 768}, {-5ms, 0}};
    for (const auto& c : cases) {
        AudioAnalyzer analyzer;
        capture.drain(analyzer, 0.016f, packet + c.after);
        EXPECT_EQ(analyzer.history().size(), c.zeros) << c.after.count() << " ns";
    }
}

TEST(AudioCapture, ThreadIsNamedAndGetsTheSettingsAndTheRecord) {
    AudioCfg cfg;
    cfg.process = "firefox";
    cfg.mode = AudioMode::App;
    std::promise<std::string> name;
    std::promise<AudioCfg> got_cfg;
    std::shared_ptr<AudioShared> seen;
    std::promise<void> done;
    auto capture = spawn_capture_thread(cfg, [&](AudioCfg c, std::shared_ptr<AudioShared> shared,
                                                 std::shared_ptr<StopFlag> stop) {
        char buf[32] = {};
        // Reads the name this thread was given when it was spawned.
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        name.set_value(buf);
        got_cfg.set_value(c);
        seen = shared;
        set_capture_status(*shared, AudioStatus::Listening{"Firefox"});
        done.set_value();
        while (!pause_unless_stopped(*stop, 10s)) {
        }
    });
    EXPECT_EQ(name.get_future().get(), "zintu-audio");
    EXPECT_EQ(got_cfg.get_future().get(), cfg);
    done.get_future().wait();
    // The body received the same record the capture exposes.
    EXPECT_EQ(seen, capture.shared());
    AudioAnalyzer analyzer;
    EXPECT_EQ(capture.drain(analyzer, 0.016f, Instant{}).status, AudioStatus(AudioStatus::Listening{"Firefox"}));
}

TEST(AudioCapture, FreshRecordStartsPreparingAndEmpty) {
    auto capture = idle_capture();
    capture.shared()->with_state([](AudioShared::State& s) {
        EXPECT_EQ(s.status, AudioStatus());
        EXPECT_TRUE(s.ring.empty());
        // The ring reserves 96000 slots up front, and last_packet_at starts empty.
        EXPECT_EQ(s.ring.capacity(), 96000u);
        EXPECT_TRUE(s.sessions.empty());
        EXPECT_FALSE(s.last_packet_at);
    });
    // The stop flag starts at 0.
    EXPECT_EQ(capture.stop_flag()->load(), 0);
}

TEST(AudioCapture, StopDuringAPauseEndsTheThreadQuickly) {
    std::promise<void> pausing;
    std::atomic<bool> ended{false};
    std::shared_ptr<StopFlag> flag;
    auto start = std::chrono::steady_clock::now();
    {
        auto capture = spawn_capture_thread(AudioCfg{}, [&](AudioCfg, std::shared_ptr<AudioShared>,
                                                            std::shared_ptr<StopFlag> stop) {
            pausing.set_value();
            pause_unless_stopped(*stop, 60s);  // a long back-off
            ended = true;
        });
        flag = capture.stop_flag();
        pausing.get_future().wait();
        std::this_thread::sleep_for(20ms);
        // Timing starts once the body is inside its 60 s pause, so took measures only the
        // destruction at the end of the block.
        start = std::chrono::steady_clock::now();
    }  // destruction sets the flag and joins
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(ended);
    // Destruction left the flag set to 1.
    EXPECT_EQ(flag->load(), 1);
    // One 50 ms look at the flag, with room for a loaded machine; far below the 60 s pause.
    EXPECT_LT(took, 5s);
}

TEST(AudioCapture, PauseWithoutStopSleepsItsLength) {
    StopFlag stop{0};
    const auto start = std::chrono::steady_clock::now();
    // Without a stop, the pause returns false after at least its full length; with the flag set it
    // returns true.
    EXPECT_FALSE(pause_unless_stopped(stop, 120ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 120ms);
    stop = 1;
    EXPECT_TRUE(pause_unless_stopped(stop, 60s));
}

TEST(AudioCapture, FailedThreadLeavesTheRecordAndIsJoinedQuietly) {
    std::promise<void> failing;
    auto capture = spawn_capture_thread(AudioCfg{}, [&](AudioCfg, std::shared_ptr<AudioShared> shared,
                                                        std::shared_ptr<StopFlag>) {
        set_capture_status(*shared, AudioStatus::Error{"sin dispositivo"});
        append_packet(*shared, std::vector<float>(100, 0.25f), Instant{} + 1s);
        failing.set_value();
        // The body throws after writing. The record keeps what was written, and destroying the
        // capture still joins the thread quietly.
        throw std::runtime_error("capture failed");
    });
    failing.get_future().wait();
    AudioAnalyzer analyzer;
    const auto drained = capture.drain(analyzer, 0.016f, Instant{} + 1s);
    EXPECT_EQ(drained.status, AudioStatus(AudioStatus::Error{"sin dispositivo"}));
    // A drain at the packet's own time takes its 100 samples.
    EXPECT_EQ(analyzer.history().size(), 100u);
    // Later frames get silence once the last packet is old.
    capture.drain(analyzer, 0.016f, Instant{} + 2s);
    // One second after the packet, more than 150 ms have passed, so the frame gets 768 zeros.
    EXPECT_EQ(analyzer.history().size(), 100u + 768u);
}

// Records every capture it starts.
struct SpawnLog {
    std::vector<AudioCfg> started;
    CaptureSpawner spawner() {
        // Each call records the config it was given and returns an idle capture, so tests can
        // count and inspect the starts.
        return [this](const AudioCfg& cfg) {
            started.push_back(cfg);
            return idle_capture(cfg);
        };
    }
};

TEST(CaptureSource, RestartsOnlyWhenModeOrProcessChange) {
    SpawnLog spawns;
    AudioCfg live;
    // The default config starts one capture whose running source is Auto with "Spotify.exe".
    AudioStart start = start_audio(false, live, spawns.spawner());
    ASSERT_TRUE(start.capture);
    ASSERT_EQ(spawns.started.size(), 1u);
    EXPECT_EQ(start.running_source, (RunningSource{AudioMode::Auto, "Spotify.exe"}));
    auto& capture = start.capture;
    AudioStatus status = AudioStatus::Listening{"Spotify"};

    // Changing gain, spectrum smoothing or beat sensitivity must not start a new capture.
    live.gain = 3.0f;
    live.spectrum_smoothing = 0.1f;
    live.beat_sensitivity = 0.9f;
    sync_capture_source(capture, start.running_source, live, status, spawns.spawner());
    EXPECT_EQ(spawns.started.size(), 1u);
    EXPECT_EQ(status, AudioStatus(AudioStatus::Listening{"Spotify"}));

    struct Step {
        AudioMode mode;
        const char* process;
        bool restart;
    } steps[] = {
        {AudioMode::Auto, "spotify.exe", true},  // byte comparison: case counts
        {AudioMode::Auto, "spotify.exe", false},
        {AudioMode::App, "spotify.exe", true},
        {AudioMode::App, "spotify.exe ", true},  // no trimming
        {AudioMode::Device, "spotify.exe ", true},
    };
    LogCapture logs;
    std::size_t expected_spawns = 1;
    // Each step changes only mode or process. Process names are compared byte for byte, so case
    // and a trailing space both count.
    for (const auto& s : steps) {
        live.mode = s.mode;
        live.process = s.process;
        // The weak pointer expires only when the old capture was destroyed and its record
        // released.
        std::weak_ptr<AudioShared> before = capture->shared();
        status = AudioStatus::Listening{"Spotify"};
        sync_capture_source(capture, start.running_source, live, status, spawns.spawner());
        // A restart joins the old thread and drops its record.
        EXPECT_EQ(before.expired(), s.restart) << s.process;
        if (s.restart) ++expected_spawns;
        // A restart resets the status to preparing; otherwise it is left as it was.
        EXPECT_EQ(status, s.restart ? AudioStatus() : AudioStatus(AudioStatus::Listening{"Spotify"}));
        ASSERT_EQ(spawns.started.size(), expected_spawns) << s.process;
        EXPECT_EQ(spawns.started.back(), live);
        EXPECT_EQ(start.running_source, (RunningSource{s.mode, s.process}));
    }
    const auto lines = logs.lines();
    // Four of the five steps restart, and each restart logs its mode and process.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "info zintu::app: Fuente de audio cambiada: Auto · spotify.exe");
    EXPECT_EQ(lines[3], "info zintu::app: Fuente de audio cambiada: Device · spotify.exe ");
}

TEST(CaptureSource, TheRestartFrameSeesPreparingNoSessionsAndSilence) {
    SpawnLog spawns;
    AudioCfg live;
    AudioStart start = start_audio(false, live, spawns.spawner());
    append_packet(*start.capture->shared(), std::vector<float>(500, 0.5f), Instant{} + 1s);
    publish_sessions(*start.capture->shared(), {{"Spotify.exe", "", 7, 0.2f}});
    set_capture_status(*start.capture->shared(), AudioStatus::Listening{"Spotify"});
    std::weak_ptr<AudioShared> old = start.capture->shared();

    AudioStatus status = AudioStatus::Listening{"Spotify"};
    live.process = "vlc";
    sync_capture_source(start.capture, start.running_source, live, status, spawns.spawner());
    EXPECT_TRUE(old.expired());  // the old thread was joined and the record released
    AudioAnalyzer analyzer;
    // The new record has no packet yet, so a 1/60 s frame gets 800 zeros instead of the old
    // record's 500 samples, with a preparing status and no sessions.
    const auto drained = start.capture->drain(analyzer, 1.0f / 60.0f, Instant{} + 1s);
    EXPECT_EQ(drained.status, AudioStatus());
    EXPECT_TRUE(drained.sessions.empty());
    const auto got = history_of(analyzer);
    EXPECT_EQ(got, std::vector<float>(800, 0.0f));
}

TEST(CaptureSource, SyntheticAudioStartsNoThread) {
    SpawnLog spawns;
    LogCapture logs;
    AudioCfg cfg;
    // Synthetic mode starts no capture and only logs the mode.
    AudioStart start = start_audio(true, cfg, spawns.spawner());
    EXPECT_FALSE(start.capture);
    EXPECT_TRUE(spawns.started.empty());
    EXPECT_EQ(logs.lines(), std::vector<std::string>{"info zintu::app: Modo de audio sintético activado (--fake)"});
    // Without a capture the sync does nothing.
    AudioStatus status = AudioStatus::Listening{"audio sintético (--fake)"};
    cfg.mode = AudioMode::Device;
    // With no capture, the sync spawns nothing even though the mode changed.
    sync_capture_source(start.capture, start.running_source, cfg, status, spawns.spawner());
    EXPECT_FALSE(start.capture);
    EXPECT_TRUE(spawns.started.empty());
}

}  // namespace
}  // namespace zintu
