// The capture thread against a real PulseAudio daemon (PULSE_SERVER) with real players.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <regex>
#include <thread>

#include <spdlog/sinks/base_sink.h>

#include "audio/audio_capture.hpp"
#include "audio/capture/capture_thread.hpp"
#include "audio/capture/pulse/pulse_audio.hpp"
#include "audio/capture/sessions.hpp"
#include "capture/player.hpp"
#include "fakes/process_state.hpp"
#include "util/log.hpp"

using namespace std::chrono_literals;
using namespace zintu;
using namespace zintu::capture;
using namespace capture_test;

namespace {

struct RunningCapture {
    std::shared_ptr<AudioShared> shared = std::make_shared<AudioShared>();
    std::shared_ptr<StopFlag> stop = std::make_shared<StopFlag>(0);
    std::thread thread;
    explicit RunningCapture(AudioCfg cfg) {
        thread = std::thread([cfg, s = shared, f = stop] { capture_thread(cfg, s, f); });
    }
    ~RunningCapture() {
        stop->store(1);
        thread.join();
    }
    AudioStatus status() {
        AudioStatus st;
        shared->with_state([&](AudioShared::State& s) { st = s.status; });
        return st;
    }
    std::vector<AudioSession> sessions() {
        std::vector<AudioSession> out;
        shared->with_state([&](AudioShared::State& s) { out = s.sessions; });
        return out;
    }
};

AudioCfg cfg_of(AudioMode mode, std::string process = "Spotify.exe") {
    AudioCfg cfg;
    cfg.mode = mode;
    cfg.process = std::move(process);
    return cfg;
}

#define REQUIRE_PULSE() \
    if (!have_pulse()) GTEST_SKIP() << "PULSE_SERVER is not set"

TEST(PulseCapture, DeviceModeRecordsAPlayedToneAtItsFrequency) {
    REQUIRE_PULSE();
    TempDir dir;
    auto tone = tone_file(dir, 1000, 4);
    RunningCapture cap(cfg_of(AudioMode::Device));
    ASSERT_TRUE(eventually([&] { return cap.status() == AudioStatus(AudioStatus::Listening{"todo el sistema"}); }, 3s))
        << cap.status().text();
    auto player = play(tone);
    // Other tests may play on the same daemon meanwhile: compare with frequencies none of them uses.
    std::vector<float> block;
    EXPECT_TRUE(eventually([&] {
        block = newest_samples(*cap.shared, 4800);
        return rms(block) > 0.1 && tone_power(block, 1000) > 50 * tone_power(block, 870) &&
               tone_power(block, 1000) > 50 * tone_power(block, 1130);
    }, 3s)) << "rms " << rms(block);
}

// Collects the log lines of the test.
class LineSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    bool has_prefix(const std::string& prefix) {
        for (const auto& l : lines())
            if (l.starts_with(prefix)) return true;
        return false;
    }
    bool matches(const std::string& pattern) {
        const std::regex re(pattern);
        for (const auto& l : lines())
            if (std::regex_match(l, re)) return true;
        return false;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        lines_.emplace_back(msg.payload.data(), msg.payload.size());
    }
    void flush_() override {}

private:
    std::vector<std::string> lines_;
};

struct SinkGuard {
    std::shared_ptr<LineSink> sink = std::make_shared<LineSink>();
    SinkGuard() { zintu::log::add_sink(sink); }
    ~SinkGuard() { zintu::log::remove_sink(sink); }
};

// Opens, starts and reads one stream of the back end for `d`.
std::vector<float> record(CaptureStream& s, std::chrono::milliseconds d) {
    std::vector<float> mono;
    const auto end = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < end) {
        if (s.wait(100ms) != WaitResult::Signalled) continue;
        for (;;) {
            auto n = s.next_packet_size();
            if (!n || *n == 0) break;
            auto p = s.get_buffer();
            if (!p) break;
            for (uint32_t i = 0; i < p->frames; ++i)
                mono.push_back(p->silent || !p->data ? 0.0f : (p->data[2 * i] + p->data[2 * i + 1]) * 0.5f);
            (void)s.release_buffer(p->frames);
        }
    }
    return mono;
}

TEST(PulseCapture, TheApplicationStartsAndStopsTheRealThreadBody) {
    REQUIRE_PULSE();
    TempDir dir;
    auto tone = tone_file(dir, 600, 3);
    auto player = play(tone);
    std::shared_ptr<AudioShared> shared;
    {
        AudioCapture capture = spawn_capture_thread(cfg_of(AudioMode::Device), &capture::capture_thread);
        shared = capture.shared();
        EXPECT_TRUE(eventually([&] { return rms(newest_samples(*shared, 4800)) > 0.1; }, 3s));
    }  // stops and joins
    AudioStatus after;
    shared->with_state([&](AudioShared::State& s) { after = s.status; });
    EXPECT_EQ(after, AudioStatus(AudioStatus::Listening{"todo el sistema"}));
}

TEST(PulseCapture, ProcessTreeStreamHoldsOnlyItsOwnTree) {
    REQUIRE_PULSE();
    TempDir dir;
    auto a = tone_file(dir, 500, 5), b = tone_file(dir, 1500, 5);
    // A shell that stays the parent of its player: the tree is the shell and its
    // child, whose stream appears only after the capture has started.
    Player tree({"sh", "-c", "sleep 0.5; paplay '" + a.string() + "'; true"});
    Player other = play(b);
    StopFlag stop{0};
    PulseAudioSystem audio(stop);
    auto stream = audio.open_process_tree(static_cast<uint32_t>(tree.pid));
    ASSERT_TRUE(stream) << fmt::format("{:#}", stream.error());
    ASSERT_TRUE((*stream)->initialize());
    ASSERT_TRUE((*stream)->attach_wakeup());
    ASSERT_TRUE((*stream)->start());
    // The player may connect after the stream was opened: it is picked up when it appears.
    std::vector<float> got;
    ASSERT_TRUE(eventually([&] {
        auto more = record(**stream, 300ms);
        got.insert(got.end(), more.begin(), more.end());
        return got.size() > 9600 && rms(std::vector<float>(got.end() - 4800, got.end())) > 0.1;
    }, 4s));
    std::vector<float> block(got.end() - 4800, got.end());
    EXPECT_GT(tone_power(block, 500), 100 * tone_power(block, 1500));
    EXPECT_TRUE(audio.process_alive(static_cast<uint32_t>(tree.pid)));
    tree.stop();
    EXPECT_FALSE(audio.process_alive(static_cast<uint32_t>(tree.pid)));
}

TEST(PulseCapture, AppModeFollowsTheConfiguredPlayerFromTheWholeDevice) {
    REQUIRE_PULSE();
    SinkGuard logs;
    TempDir dir;
    auto tone = tone_file(dir, 800, 5);
    std::string name;
    auto exe = private_player(dir, name);
    RunningCapture cap(cfg_of(AudioMode::App, name + ".exe"));
    // Nothing plays yet: the whole device, said once per run.
    ASSERT_TRUE(eventually([&] { return cap.status() == AudioStatus(AudioStatus::Listening{"todo el sistema"}); }, 3s));
    EXPECT_TRUE(logs.sink->has_prefix("No encontré el proceso '" + name + ".exe'; usando el dispositivo de salida completo"));
    Player player({exe.string(), tone.string()});
    // The stored ".exe" name matches the Linux executable.
    ASSERT_TRUE(eventually([&] { return cap.status() == AudioStatus(AudioStatus::Listening{"Z" + name.substr(1)}); }, 4s))
        << cap.status().text();
    EXPECT_TRUE(logs.sink->has_prefix("El proceso '" + name + ".exe' ya está disponible; cambiando a captura por aplicación"));
    // Once the newest samples come from the player's tree, nothing else is in them.
    std::vector<float> block;
    EXPECT_TRUE(eventually([&] {
        block = newest_samples(*cap.shared, 4800);
        return rms(block) > 0.1 && tone_power(block, 800) > 50 * tone_power(block, 930);
    }, 3s)) << "rms " << rms(block);
    // The player ends: the process is gone, the capture waits and chooses again.
    player.stop();
    EXPECT_TRUE(eventually([&] {
        return logs.sink->has_prefix("La aplicación capturada ya no está en ejecución; reiniciando captura");
    }, 3s));
}

// paplay is a link to pacat: a player is named as ps shows it, by the link it was started through.
TEST(PulseCapture, AppModeFindsAPlayerByTheLinkItWasStartedThrough) {
    REQUIRE_PULSE();
    TempDir dir;
    auto tone = tone_file(dir, 700, 5);
    // pacat plays when its name holds "play".
    const std::string link = "zl" + std::to_string(getpid() % 10000000) + "play";
    std::filesystem::create_symlink("/usr/bin/pacat", dir.path() / link);
    RunningCapture cap(cfg_of(AudioMode::App, link));
    ASSERT_TRUE(eventually([&] { return cap.status() == AudioStatus(AudioStatus::Listening{"todo el sistema"}); }, 3s));
    Player player({(dir.path() / link).string(), tone.string()});
    ASSERT_TRUE(eventually([&] { return cap.status() == AudioStatus(AudioStatus::Listening{"Z" + link.substr(1)}); }, 4s))
        << cap.status().text();
    const auto sessions = cap.sessions();
    const auto it = std::find_if(sessions.begin(), sessions.end(),
                                 [&](const AudioSession& s) { return s.pid == static_cast<uint32_t>(player.pid); });
    ASSERT_NE(it, sessions.end());
    EXPECT_EQ(it->exe_name, "pacat");
    EXPECT_EQ(it->other_names, std::vector<std::string>{link});
}

// A player that ended but that its parent has not reaped yet is a zombie, not a running
// program: the capture falls back to the whole device at once, says so once, and hears the
// program that still plays.
TEST(PulseCapture, AnEndedPlayerNobodyReapedIsNotTakenForARunningOne) {
    REQUIRE_PULSE();
    SinkGuard logs;
    TempDir dir;
    auto short_tone = tone_file(dir, 1250, 1.5);
    auto other_tone = tone_file(dir, 1870, 30);
    std::string name;
    auto exe = private_player(dir, name);
    Player other = play(other_tone);
    // This test is the player's parent and reaps it only at its end.
    Player player({exe.string(), short_tone.string()});
    RunningCapture cap(cfg_of(AudioMode::App, name));
    ASSERT_TRUE(eventually([&] { return cap.status() == AudioStatus(AudioStatus::Listening{"Z" + name.substr(1)}); }, 4s))
        << cap.status().text();
    const auto zombie = [&] { return zintu::test::is_zombie(player.pid); };
    ASSERT_TRUE(eventually(zombie, 10s));
    const std::string not_found = "No encontré el proceso '" + name + "'; usando el dispositivo de salida completo";
    EXPECT_TRUE(eventually([&] {
        return cap.status() == AudioStatus(AudioStatus::Listening{"todo el sistema"}) && logs.sink->has_prefix(not_found);
    }, 3s)) << cap.status().text();
    std::vector<float> block;
    EXPECT_TRUE(eventually([&] {
        block = newest_samples(*cap.shared, 4800);
        return rms(block) > 0.1 && tone_power(block, 1870) > 50 * tone_power(block, 1730);
    }, 3s)) << "rms " << rms(block);
    // And it stays there while the zombie lingers: no restart after restart (they came every
    // 0.8 s, the liveness check's period, so three would have come by now).
    std::this_thread::sleep_for(2500ms);
    ASSERT_TRUE(zombie());
    const auto lines = logs.sink->lines();
    EXPECT_LE(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.starts_with("La aplicación capturada ya no está en ejecución");
                            }),
              1);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(not_found); }),
              1);
    EXPECT_EQ(cap.status(), AudioStatus(AudioStatus::Listening{"todo el sistema"}));
}

TEST(PulseCapture, SessionListShowsThePlayerWithItsPidAndPeak) {
    REQUIRE_PULSE();
    TempDir dir;
    auto tone = tone_file(dir, 440, 5, 0.8);
    auto player = play(tone);
    StopFlag stop{0};
    PulseAudioSystem audio(stop);
    desktop::ProcProcessTable processes;
    SessionCache cache = SessionCache::create();
    SessionSources from{audio, processes, nullptr, SystemClock::instance()};
    std::vector<AudioSession> list;
    ASSERT_TRUE(eventually([&] {
        list = list_audio_sessions(cache, from);
        return std::any_of(list.begin(), list.end(), [&](const AudioSession& s) {
            return s.pid == static_cast<uint32_t>(player.pid) && s.peak > 0.3f;
        });
    }, 4s));
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const AudioSession& s) { return s.pid == static_cast<uint32_t>(player.pid); });
    EXPECT_EQ(it->exe_name, "pacat");
    EXPECT_LE(it->peak, 1.0f);
}

// A daemon of this test's own, on its own socket, so it can be killed.
struct PrivateDaemon {
    TempDir dir;
    std::string server;
    Player proc;
    std::string saved_server;
    PrivateDaemon() {
        saved_server = std::getenv("PULSE_SERVER");
        server = "unix:" + (dir.path() / "native").string();
        setenv("PULSE_SERVER", server.c_str(), 1);
        start();
    }
    ~PrivateDaemon() {
        proc.stop();
        setenv("PULSE_SERVER", saved_server.c_str(), 1);
    }
    void start() {
        const auto run = dir.path() / "run";
        std::filesystem::create_directories(run);
        // No session bus: the test run's daemon holds PulseAudio's name on any bus they could share
        // (one started on demand for the X display, or the user's), and this one would not start.
        proc = Player({"env", "-u", "DISPLAY", "-u", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR=" + run.string(),
                       "PULSE_STATE_PATH=" + dir.path().string(), "pulseaudio",
                       "--daemonize=no", "-n", "--exit-idle-time=-1", "--system=false",
                       "--load=module-native-protocol-unix socket=" + (dir.path() / "native").string() + " auth-anonymous=1",
                       "--load=module-null-sink sink_name=private_sink rate=48000 channels=2 format=float32le"});
        eventually([&] { return run_quiet({"pactl", "info"}) == 0; }, 5s);
    }
    static int run_quiet(const std::vector<std::string>& args) { return capture_test::run(args); }
    void kill_now() { proc.stop(); }
};

TEST(PulseCapture, ADaemonThatDiesGivesAnErrorAndCaptureResumesOnANewOne) {
    REQUIRE_PULSE();
    SinkGuard logs;
    PrivateDaemon daemon;
    TempDir dir;
    auto tone = tone_file(dir, 1000, 6);
    RunningCapture cap(cfg_of(AudioMode::Device));
    ASSERT_TRUE(eventually([&] { return cap.status().is_listening(); }, 3s)) << cap.status().text();
    daemon.kill_now();
    ASSERT_TRUE(eventually([&] { return std::holds_alternative<AudioStatus::Error>(cap.status().value()); }, 2s));
    // Which step notices the loss depends on the timing: a loaded machine may be restarting the
    // stream at that moment.
    const std::string stages = "(inicializando captura loopback|iniciando stream|consultando paquete|leyendo paquete de audio)";
    EXPECT_TRUE(std::regex_match(cap.status().text(),
                                 std::regex("error: " + stages + ": PulseAudio returned an error: Connection terminated")))
        << cap.status().text();
    EXPECT_TRUE(logs.sink->matches("Captura interrumpida: " + stages + ": PulseAudio returned an error: .*"));
    // The retries find no server until a new one is up.
    EXPECT_TRUE(eventually([&] {
        return cap.status().text() == "error: enumerando dispositivos: PulseAudio returned an error: Connection refused";
    }, 3s)) << cap.status().text();
    daemon.start();
    ASSERT_TRUE(eventually([&] { return cap.status().is_listening(); }, 6s)) << cap.status().text();
    auto player = play(tone);
    EXPECT_TRUE(eventually([&] { return rms(newest_samples(*cap.shared, 4800)) > 0.1; }, 3s));
}

TEST(PulseCapture, AStreamGivenUpBeforeTheServerAnsweredLeavesNothingBehind) {
    REQUIRE_PULSE();
    PrivateDaemon daemon;
    StopFlag stop{0};
    PulseAudioSystem audio(stop);
    ASSERT_TRUE(audio.read_sessions());  // connected
    for (int i = 0; i < 3; ++i) {
        auto stream = audio.open_default_output();
        ASSERT_TRUE(stream) << fmt::format("{:#}", stream.error());
        // A stop request makes the set-up give up while the server is still creating the stream.
        stop.store(1);
        EXPECT_FALSE((*stream)->initialize());
        stop.store(0);
    }
    // Let the server's answers arrive on the same connection.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(audio.read_sessions());
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(PrivateDaemon::run_quiet({"sh", "-c", "test $(pactl list short source-outputs | wc -l) -eq 0"}), 0);
}

TEST(PulseCapture, AProcessTreeStreamFollowsItsInputToAnotherSink) {
    REQUIRE_PULSE();
    PrivateDaemon daemon;
    ASSERT_EQ(PrivateDaemon::run_quiet({"pactl", "load-module", "module-null-sink", "sink_name=second_sink"}), 0);
    TempDir dir;
    // Long enough to outlast the generous waits of a loaded machine; each wait ends as soon as
    // the sound arrives.
    auto tone = tone_file(dir, 700, 40);
    auto player = play(tone);
    StopFlag stop{0};
    PulseAudioSystem audio(stop);
    // Wait for the player's stream, then capture its tree.
    desktop::ProcProcessTable processes;
    SessionCache cache = SessionCache::create();
    SessionSources from{audio, processes, nullptr, SystemClock::instance()};
    ASSERT_TRUE(eventually([&] { return !list_audio_sessions(cache, from).empty(); }, 15s));
    auto stream = audio.open_process_tree(static_cast<uint32_t>(player.pid));
    ASSERT_TRUE(stream);
    ASSERT_TRUE((*stream)->initialize());
    ASSERT_TRUE((*stream)->attach_wakeup());
    ASSERT_TRUE((*stream)->start());
    auto sounding = [&] {
        auto got = record(**stream, 300ms);
        return got.size() >= 4800 && rms(std::vector<float>(got.end() - 4800, got.end())) > 0.1;
    };
    ASSERT_TRUE(eventually(sounding, 15s));
    // The only stream on this daemon is the player's.
    ASSERT_EQ(PrivateDaemon::run_quiet({"sh", "-c",
                                        "pactl list short sink-inputs | cut -f1 | xargs -I{} pactl move-sink-input {} "
                                        "second_sink && pactl list short sink-inputs | grep -q .; test $? -eq 0"}),
              0);
    // Drain what came before the move, then the tone must go on arriving.
    (void)record(**stream, 200ms);
    EXPECT_TRUE(eventually(sounding, 15s));
}

}  // namespace
