// A sound server that accepts the connection and then never answers must not
// hold the capture thread: every wait is bounded and reads the stop flag.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <thread>

#include "audio/capture/capture_thread.hpp"
#include "audio/capture/pulse/pulse_audio.hpp"
#include "capture/player.hpp"

using namespace std::chrono_literals;
using namespace zintu;
using namespace zintu::capture;

namespace {

// A listening socket nobody accepts on: connects succeed, replies never come.
struct SilentServer {
    capture_test::TempDir dir;
    int fd = -1;
    std::string saved;
    bool had = false;
    SilentServer() {
        const auto path = (dir.path() / "native").string();
        fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(listen(fd, 16), 0);
        if (const char* s = std::getenv("PULSE_SERVER")) {
            had = true;
            saved = s;
        }
        setenv("PULSE_SERVER", ("unix:" + path).c_str(), 1);
    }
    ~SilentServer() {
        close(fd);
        if (had) setenv("PULSE_SERVER", saved.c_str(), 1);
        else unsetenv("PULSE_SERVER");
    }
};

using Steady = std::chrono::steady_clock;

TEST(StuckServer, OpeningGivesUpAfterTheTimeoutOrAtTheStopFlag) {
    SilentServer server;
    StopFlag stop{0};
    PulseAudioSystem audio(stop, 300ms);
    auto t = Steady::now();
    auto opened = audio.open_process_tree(1234);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().full(), "PulseAudio returned an error: Timeout");
    EXPECT_LT(Steady::now() - t, 2s);

    auto device = audio.open_default_output();
    ASSERT_FALSE(device);
    EXPECT_EQ(device.error().full(), "enumerando dispositivos: PulseAudio returned an error: Timeout");

    // With the full 5 s bound, a stop request ends the wait early.
    PulseAudioSystem patient(stop);
    std::thread stopper([&] {
        std::this_thread::sleep_for(150ms);
        stop.store(1);
    });
    t = Steady::now();
    EXPECT_FALSE(patient.read_sessions());
    stopper.join();
    EXPECT_LT(Steady::now() - t, 2s);
}

TEST(StuckServer, TheCaptureThreadEndsPromptlyWhenAsked) {
    SilentServer server;
    AudioCfg cfg;
    cfg.mode = AudioMode::App;
    cfg.process = "player.exe";
    auto shared = std::make_shared<AudioShared>();
    auto stop = std::make_shared<StopFlag>(0);
    std::thread thread([&] { capture_thread(cfg, shared, stop); });
    std::this_thread::sleep_for(300ms);
    const auto t = Steady::now();
    stop->store(1);
    thread.join();
    EXPECT_LT(Steady::now() - t, 2s);  // well under the 5 s bound of one server round trip
}

}  // namespace
