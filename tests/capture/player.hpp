#pragma once
// Test helpers for the capture tests that run against a real PulseAudio daemon:
// tone files made with sox, players started as child processes, and a reader
// of the shared ring.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_shared.hpp"
#include "fakes/temp_dir.hpp"

extern char** environ;

namespace capture_test {

inline bool have_pulse() {
    const char* s = std::getenv("PULSE_SERVER");
    return s && *s;
}

// Runs a program with an argument vector; returns its pid (or -1).
inline pid_t spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    // Its own process group, so a kill reaches its children too.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    if (posix_spawnp(&pid, argv[0], &fa, &attr, argv.data(), environ) != 0) pid = -1;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

inline int run(const std::vector<std::string>& args) {
    pid_t pid = spawn(args);
    if (pid < 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using zintu::test::TempDir;

// A stereo 48 kHz sine WAV file.
inline std::filesystem::path tone_file(const TempDir& dir, int hz, double seconds, double amplitude = 0.5) {
    auto path = dir.path() / ("tone" + std::to_string(hz) + ".wav");
    run({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", path.string(), "synth", std::to_string(seconds), "sine",
         std::to_string(hz), "vol", std::to_string(amplitude)});
    return path;
}

// A playing child process, killed and reaped when it goes out of scope.
struct Player {
    pid_t pid = -1;
    Player() = default;
    explicit Player(const std::vector<std::string>& args) : pid(spawn(args)) {}
    Player(Player&& o) noexcept : pid(o.pid) { o.pid = -1; }
    Player& operator=(Player&& o) noexcept {
        if (this != &o) {
            stop();
            pid = o.pid;
            o.pid = -1;
        }
        return *this;
    }
    ~Player() { stop(); }
    void stop() {
        if (pid > 0) {
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
};

inline Player play(const std::filesystem::path& file) { return Player({"paplay", file.string()}); }

// A copy of paplay under a name no other test uses (it plays because its name holds "play").
inline std::filesystem::path private_player(const TempDir& dir, std::string& exe_name) {
    exe_name = "zintuplay" + std::to_string(getpid());
    auto path = dir.path() / exe_name;
    std::filesystem::copy_file("/usr/bin/pacat", path);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// Polls `pred` every 20 ms until it holds or `limit` passes.
template <class Pred>
bool eventually(Pred&& pred, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pred();
}

// Copies the newest n samples of the ring.
inline std::vector<float> newest_samples(zintu::AudioShared& shared, size_t n) {
    std::vector<float> out;
    shared.with_state([&](zintu::AudioShared::State& s) {
        n = std::min(n, s.ring.size());
        out.resize(n);
        s.ring.copy_out(s.ring.size() - n, out);
    });
    return out;
}

// Power of one frequency in a block of 48 kHz samples (Goertzel).
inline double tone_power(const std::vector<float>& x, double hz) {
    const double w = 2.0 * M_PI * hz / 48000.0, c = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (float v : x) {
        const double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return (s1 * s1 + s2 * s2 - c * s1 * s2) / (x.size() * x.size() + 1.0);
}

inline double rms(const std::vector<float>& x) {
    double sum = 0;
    for (float v : x) sum += double{v} * v;
    return x.empty() ? 0.0 : std::sqrt(sum / x.size());
}

}  // namespace capture_test
