// The capture state machine against the in-memory audio system, on a fake clock.
#include <gtest/gtest.h>

#include "audio/capture/capture_thread.hpp"
#include "fakes/capture_log_lines.hpp"
#include "fakes/fake_audio_backend.hpp"
#include "fakes/fake_desktop_lists.hpp"

using namespace std::chrono_literals;
using namespace zintu;
using namespace zintu::capture;
using namespace zintu::capture::fake;
using namespace zintu::desktop;
using namespace zintu::desktop::fake;

namespace {

// Wires the fakes into `CaptureDeps` on one manual clock. Members are built in declaration order,
// so the clock must come before the audio system and log that take it, and `t0` is read once the
// clock exists.
struct Harness {
    ManualClock clock;
    FakeAudioSystem audio{clock};
    FakeProcessTable procs;
    StopFlag stop{0};
    AudioShared shared;
    std::vector<ProcessInfo> snapshot;
    CapturedLog log{&clock};
    const Instant t0 = clock.now();
    // The sleep callback forwards its duration to `audio.advance` instead of sleeping, and the
    // process snapshot callback returns `snapshot` as it stands at each call.
    CaptureDeps deps{audio, procs, nullptr, clock, [this](std::chrono::nanoseconds d) { audio.advance(d); },
                     [this]() -> Result<std::vector<ProcessInfo>> { return snapshot; }};

    Instant at(std::chrono::nanoseconds d) const { return t0 + d; }

    // Runs the machine until the clock reaches t0 + `stop_after`; returns when it ended.
    Instant run(const AudioCfg& cfg, std::chrono::nanoseconds stop_after) {
        // The hook raises the stop flag once fake time reaches the deadline; `run_capture` returns
        // only after noticing it, so the time returned shows how late that was.
        audio.on_time = [this, when = at(stop_after)](Instant now) {
            if (now >= when) stop.store(1);
        };
        run_capture(cfg, shared, stop, deps);
        return clock.now();
    }
    AudioStatus status() {
        AudioStatus s;
        shared.with_state([&](AudioShared::State& st) { s = st.status; });
        return s;
    }
    std::vector<float> ring() {
        std::vector<float> out;
        shared.with_state([&](AudioShared::State& st) {
            out.resize(st.ring.size());
            // Index 0 is the oldest sample, so this copies the whole ring oldest first.
            st.ring.copy_out(0, out);
        });
        return out;
    }
    std::vector<std::string> texts() { return log.sink->texts(); }
    std::vector<double> seconds(const std::vector<Instant>& ts) const {
        std::vector<double> out;
        for (auto t : ts) out.push_back(std::chrono::duration<double>(t - t0).count());
        return out;
    }
};

AudioCfg cfg_of(AudioMode mode, std::string process = "Spotify.exe") {
    AudioCfg c;
    c.mode = mode;
    c.process = std::move(process);
    return c;
}

void expect_times(const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    // Times are compared in seconds with a 1 µs tolerance.
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-6) << "index " << i;
}

TEST(CaptureThread, FailedRunsBackOffDoublingUpToThreeSecondsAndStopWithinFiftyMilliseconds) {
    Harness h;
    h.audio.fail(Step::Initialize, Error("PulseAudio returned an error: Access denied"));
    const Instant ended = h.run(cfg_of(AudioMode::Device), 9010ms);
    // Gaps of 0.8, 1.6, then 3.0 and 3.0 s: the pause doubles from 0.8 s and is capped at 3 s
    // instead of reaching 3.2.
    expect_times(h.seconds(h.audio.times_of("open_default")), {0.0, 0.8, 2.4, 5.4, 8.4});
    // The stop came 10 ms into a 3 s pause: it is seen at the next 50 ms step.
    EXPECT_LE(ended - h.at(9010ms), 50ms);
    EXPECT_EQ(h.status().text(), "error: inicializando captura loopback: PulseAudio returned an error: Access denied");
    // Five runs fit before 9.01 s, and each failure is logged once.
    EXPECT_EQ(h.log.sink->count("Captura interrumpida: inicializando captura loopback: PulseAudio returned an error: "
                                "Access denied"),
              5);
    EXPECT_EQ(h.log.sink->count("Fuente de audio: todo el sistema"), 5);
    // No Listening: the status goes straight to Error, and an Error after an Error is logged again.
    EXPECT_EQ(h.log.sink->count("Audio: escuchando todo el sistema"), 0);
    EXPECT_EQ(h.log.sink->count("Audio: error: inicializando captura loopback: PulseAudio returned an error: Access "
                                "denied"),
              5);
}

TEST(CaptureThread, ARunThatFailsAfterFiveSecondsRetriesAfterFourHundredMilliseconds) {
    Harness h;
    h.audio.schedule({h.at(10s), {0.1f, 0.1f}});
    // From 10 s on, packet-size queries fail, ending the first run after 10 s of streaming.
    h.audio.fail(Step::NextPacketSize, Error("broken pipe"), std::nullopt, h.at(10s));
    h.run(cfg_of(AudioMode::Device), 11300ms);
    // 10 s streaming, then 0.4 s; the next run fails at once, so 0.8 s.
    expect_times(h.seconds(h.audio.times_of("open_default")), {0.0, 10.4, 11.2});
    EXPECT_EQ(h.status().text(), "error: consultando paquete: broken pipe");
    // A failed run releases its stream without stopping it.
    EXPECT_TRUE(h.audio.times_of("stop").empty());
}

struct ChainCase {
    AudioMode mode;
    Step step;
    Error error;
    std::string status;
    bool listened;  // Listening was set before the failure
};

TEST(CaptureThread, EachFailingStepGivesItsErrorChain) {
    const Error e("PulseAudio returned an error: Timeout");
    // The first two cases fail with an error that already carries context, and the status shows
    // that context unchanged; AttachWakeup's error gets no prefix, and ReleaseBuffer's shares
    // GetBuffer's.
    const std::vector<ChainCase> cases = {
        {AudioMode::Device, Step::OpenDefault, Error(e).context("enumerando dispositivos"),
         "enumerando dispositivos: PulseAudio returned an error: Timeout", false},
        {AudioMode::Device, Step::OpenDefault, Error(e).context("dispositivo de salida por defecto"),
         "dispositivo de salida por defecto: PulseAudio returned an error: Timeout", false},
        {AudioMode::App, Step::OpenProcess, e, "creando captura por aplicación: PulseAudio returned an error: Timeout",
         false},
        {AudioMode::Device, Step::Initialize, e, "inicializando captura loopback: PulseAudio returned an error: Timeout",
         false},
        {AudioMode::Device, Step::AttachWakeup, e, "PulseAudio returned an error: Timeout", true},
        {AudioMode::Device, Step::Start, e, "iniciando stream: PulseAudio returned an error: Timeout", true},
        {AudioMode::Device, Step::NextPacketSize, e, "consultando paquete: PulseAudio returned an error: Timeout", true},
        {AudioMode::Device, Step::GetBuffer, e, "leyendo paquete de audio: PulseAudio returned an error: Timeout", true},
        {AudioMode::Device, Step::ReleaseBuffer, e, "leyendo paquete de audio: PulseAudio returned an error: Timeout",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        Harness h;
        // Pid 77 has a session and a process entry named "player", so App mode finds it; the
        // packet at 100 ms lets the run reach the streaming steps.
        h.audio.sessions_from(h.t0, {{77, 0.5f}});
        h.procs.list = {{77, "player", 1}};
        h.audio.schedule({h.at(100ms), {0.2f, 0.2f}});
        h.audio.fail(c.step, c.error, 1);
        h.run(cfg_of(c.mode, "player.exe"), 300ms);
        EXPECT_EQ(h.status().text(), "error: " + c.status);
        EXPECT_EQ(h.log.sink->count("Captura interrumpida: " + c.status), 1);
        // The App label is the configured name with a capital first letter.
        const std::string label = c.mode == AudioMode::App ? "Player.exe" : "todo el sistema";
        EXPECT_EQ(h.log.sink->count("Audio: escuchando " + label), c.listened ? 1 : 0);
    }
}

TEST(CaptureThread, PacketsAreMixedToMonoWithSilentPacketsAsZeros) {
    Harness h;
    // Interleaved stereo frames average to mono: (0.5, −0.5) gives 0, (1, 1) gives 1, (0.25, 0.75)
    // gives 0.5.
    h.audio.schedule({h.at(100ms), {0.5f, -0.5f, 1.0f, 1.0f, 0.25f, 0.75f}});
    // A silent packet adds one zero per frame whatever its data holds, and still counts as the
    // last packet received.
    h.audio.schedule({h.at(200ms), {0.9f, 0.9f, 0.9f, 0.9f}, true});
    h.run(cfg_of(AudioMode::Device), 500ms);
    EXPECT_EQ(h.ring(), (std::vector<float>{0.0f, 1.0f, 0.5f, 0.0f, 0.0f}));
    std::optional<Instant> last;
    h.shared.with_state([&](AudioShared::State& s) { last = s.last_packet_at; });
    EXPECT_EQ(last, h.at(200ms));
    EXPECT_EQ(h.status(), AudioStatus(AudioStatus::Listening{"todo el sistema"}));
    EXPECT_EQ(h.log.sink->count("Stream de captura iniciado"), 1);
}

TEST(CaptureThread, APacketLargerThanAnnouncedFailsTheRun) {
    Harness h;
    ScheduledPacket p(h.at(100ms), {0.1f, 0.1f, 0.2f, 0.2f});
    // The stream announces 2 frames, but the buffer reports 3.
    p.reported_frames = 3;
    h.audio.schedule(p);
    h.run(cfg_of(AudioMode::Device), 300ms);
    EXPECT_EQ(h.status().text(), "error: leyendo paquete de audio: paquete de 3 tramas, se esperaban como mucho 2");
    // Nothing from the oversized packet reaches the ring.
    EXPECT_TRUE(h.ring().empty());
}

TEST(CaptureThread, StopWhileStreamingEndsAtTheNextWakeUpAfterStoppingTheStream) {
    Harness h;
    const Instant ended = h.run(cfg_of(AudioMode::Device), 500ms);
    // Waits time out every 0.4 s, so the stop is seen at most 0.4 s late.
    EXPECT_LE(ended - h.at(500ms), 400ms);
    EXPECT_EQ(h.audio.times_of("stop").size(), 1u);
    EXPECT_EQ(h.audio.times_of("open_default").size(), 1u);
    // Ending leaves the status as it was.
    EXPECT_EQ(h.status(), AudioStatus(AudioStatus::Listening{"todo el sistema"}));
}

TEST(CaptureThread, AppModeOnTheWholeDeviceRestartsAfterFifteenSilentSeconds) {
    Harness h;
    h.run(cfg_of(AudioMode::App, "player.exe"), 16s);
    // Waits time out every 0.4 s; 15.2 s is the first time-out past 15 s.
    expect_times(h.seconds(h.audio.times_of("open_default")), {0.0, 15.6});
    // The silence restart stops the stream at 15.2 s and reopens 0.4 s later; the 16.0 s stop is
    // the final one.
    expect_times(h.seconds(h.audio.times_of("stop")), {15.2, 16.0});
    // Once for each of the two runs.
    EXPECT_EQ(h.log.sink->count("No encontré el proceso 'player.exe'; usando el dispositivo de salida completo"), 2);
    EXPECT_EQ(h.log.sink->count("Audio: esperando audio"), 1);

    // The whole device in the other modes stays open however long nothing plays.
    Harness device;
    device.run(cfg_of(AudioMode::Device), 20s);
    EXPECT_EQ(device.audio.times_of("open_default").size(), 1u);
    // `stop` is called once, by the final stop.
    EXPECT_TRUE(device.audio.times_of("stop").size() == 1u);  // only the final stop
}

TEST(CaptureThread, AStreamOlderThanAnHourRestartsAfterAWakeUpWithPackets) {
    Harness h;
    // This packet comes before the hour and causes no restart; the one at 3600.3 s is the first
    // wake-up with packets past the hour.
    h.audio.schedule({h.at(3599900ms), {0.1f, 0.1f}});
    h.audio.schedule({h.at(3600300ms), {0.1f, 0.1f}});
    h.run(cfg_of(AudioMode::Device), 3601s);
    expect_times(h.seconds(h.audio.times_of("open_default")), {0.0, 3600.7});
    // Reopened 0.4 s after the restart stop; the stop requested at 3601 s is seen at the next
    // wake-up, 3601.1 s.
    expect_times(h.seconds(h.audio.times_of("stop")), {3600.3, 3601.1});
    // One mono sample for each of the two one-frame packets.
    EXPECT_EQ(h.ring().size(), 2u);
    EXPECT_EQ(h.log.sink->count("Audio: esperando audio"), 1);
}

TEST(CaptureThread, ACapturedProcessThatEndsLeadsToWaitingAndANewChoice) {
    Harness h;
    h.procs.list = {{42, "player", 1}};
    h.audio.sessions_from(h.t0, {{42, 0.5f}});
    // From 1 s no sessions remain and process 42 is dead.
    h.audio.sessions_from(h.at(1s), {});
    h.audio.process_ends_at(42, h.at(1s));
    h.run(cfg_of(AudioMode::Auto), 1700ms);
    expect_times(h.seconds(h.audio.times_of("open_process 42")), {0.0});
    expect_times(h.seconds(h.audio.times_of("open_default")), {1.6});
    const auto texts = h.texts();
    // The full log in order: each run logs its source, its Listening status and the stream start;
    // the ended process adds the restart notice and the waiting status.
    const std::vector<std::string> want = {
        "Fuente de audio: auto · Player",
        "Audio: escuchando auto · Player",
        "Stream de captura iniciado",
        "La aplicación capturada ya no está en ejecución; reiniciando captura",
        "Audio: esperando audio",
        "Fuente de audio: auto · todo el sistema",
        "Audio: escuchando auto · todo el sistema",
        "Stream de captura iniciado",
    };
    EXPECT_EQ(texts, want);
    EXPECT_EQ(h.status(), AudioStatus(AudioStatus::Listening{"auto · todo el sistema"}));
}

TEST(CaptureThread, AnAutomaticSwitchGoesStraightToTheNewSource) {
    Harness h;
    h.procs.list = {{10, "alpha", 1}, {20, "beta", 1}};
    h.audio.sessions_from(h.t0, {{10, 0.5f}});
    h.audio.sessions_from(h.at(1s), {{10, 0.0f}, {20, 0.5f}});
    h.run(cfg_of(AudioMode::Auto), 3s);
    // Silent from the review at 1.2 s; 1.2 s later (2.4 s) beta is proposed, the next review switches.
    expect_times(h.seconds(h.audio.times_of("open_process 10")), {0.0});
    expect_times(h.seconds(h.audio.times_of("open_process 20")), {2.8});
    // The log uses the process name as listed, while the status capitalizes it.
    EXPECT_EQ(h.log.sink->count("Modo automático: ahora suena beta"), 1);
    // The switch skips the waiting status.
    EXPECT_EQ(h.log.sink->count("Audio: esperando audio"), 0);
    EXPECT_EQ(h.status(), AudioStatus(AudioStatus::Listening{"auto · Beta"}));
}

TEST(CaptureThread, SessionsArePublishedBeforeEachRunAndEveryPollWhileStreaming) {
    Harness h;
    h.procs.list = {{5, "player", 1}};
    // The session appears only at 1 s, after the run began, so this check passes only if sessions
    // are also published while streaming.
    h.audio.sessions_from(h.at(1s), {{5, 0.25f}});
    h.run(cfg_of(AudioMode::Device), 1300ms);
    std::vector<AudioSession> published;
    h.shared.with_state([&](AudioShared::State& s) { published = s.sessions; });
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].pid, 5u);
    // The peak is passed through unchanged.
    EXPECT_EQ(published[0].peak, 0.25f);
}

}  // namespace
