// The capture thread's CPU use while streaming, and the delay from a played
// click to its samples in the ring. Needs PULSE_SERVER (a daemon with a null sink).
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <pulse/simple.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include <dirent.h>

#include <fstream>
#include <sstream>

#include "audio/audio_capture.hpp"
#include "audio/capture/capture_thread.hpp"
#include "util/log.hpp"

using namespace std::chrono_literals;
using namespace zintu;
using Steady = std::chrono::steady_clock;

namespace {

bool have_pulse() {
    const char* s = std::getenv("PULSE_SERVER");
    return s && *s;
}

// The capture as the application starts it: the real body in the thread "zintu-audio".
struct Capture {
    AudioCapture capture;
    std::shared_ptr<AudioShared> shared;
    std::string task;  // /proc/self/task/TID of the capture thread
    explicit Capture(AudioMode mode) : capture(start(mode)), shared(capture.shared()) {
        for (int tries = 0; tries < 100 && task.empty(); ++tries) {
            if (DIR* d = opendir("/proc/self/task")) {
                while (dirent* e = readdir(d)) {
                    std::string dir = std::string("/proc/self/task/") + e->d_name;
                    std::string comm;
                    std::ifstream(dir + "/comm") >> comm;
                    if (comm == "zintu-audio") task = dir;
                }
                closedir(d);
            }
            if (task.empty()) std::this_thread::sleep_for(10ms);
        }
    }
    static AudioCapture start(AudioMode mode) {
        AudioCfg cfg;
        cfg.mode = mode;
        return spawn_capture_thread(cfg, &capture::capture_thread);
    }
    bool listening() {
        bool yes = false;
        shared->with_state([&](AudioShared::State& s) { yes = s.status.is_listening(); });
        return yes;
    }
    // Time on a CPU, from the scheduler's own account.
    double thread_cpu_seconds() {
        double ns = 0;
        std::ifstream(task + "/schedstat") >> ns;
        return ns * 1e-9;
    }
    double thread_wakeups() {
        std::ifstream in(task + "/status");
        std::string line;
        while (std::getline(in, line))
            if (line.starts_with("voluntary_ctxt_switches:")) return std::stod(line.substr(24));
        return 0;
    }
    // Largest |sample| among the newest n.
    float newest_peak(size_t n) {
        float peak = 0;
        shared->with_state([&](AudioShared::State& s) {
            n = std::min(n, s.ring.size());
            for (size_t i = s.ring.size() - n; i < s.ring.size(); ++i) peak = std::max(peak, std::fabs(s.ring.at(i)));
        });
        return peak;
    }
};

// A player on the default sink: low latency (10 ms) for the click, or the
// server's default buffering, as music players use.
struct Playback {
    pa_simple* s = nullptr;
    explicit Playback(bool low_latency) {
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
        pa_buffer_attr attr{static_cast<uint32_t>(-1), 48 * 8 * 10, static_cast<uint32_t>(-1), static_cast<uint32_t>(-1),
                            static_cast<uint32_t>(-1)};
        s = pa_simple_new(nullptr, "zintu-bench", PA_STREAM_PLAYBACK, nullptr, "bench", &spec, nullptr,
                          low_latency ? &attr : nullptr, nullptr);
    }
    ~Playback() {
        if (s) pa_simple_free(s);
    }
    void write(const std::vector<float>& frames) { pa_simple_write(s, frames.data(), frames.size() * 4, nullptr); }
    double latency_ms() { return pa_simple_get_latency(s, nullptr) / 1000.0; }
};

void BM_CaptureCpuWhileStreaming(benchmark::State& state) {
    if (!have_pulse()) {
        state.SkipWithError("PULSE_SERVER is not set");
        return;
    }
    Capture cap(AudioMode::Device);
    while (!cap.listening()) std::this_thread::sleep_for(10ms);
    Playback play(state.range(0) != 0);
    std::vector<float> tone(48 * 2 * 10);
    double phase = 0;
    for (auto _ : state) {
        const double cpu0 = cap.thread_cpu_seconds(), wakes0 = cap.thread_wakeups();
        const auto t0 = Steady::now();
        // 5 s of a 440 Hz tone written in 10 ms blocks.
        for (int block = 0; block < 500; ++block) {
            for (size_t i = 0; i < tone.size(); i += 2) {
                tone[i] = tone[i + 1] = 0.5f * static_cast<float>(std::sin(phase));
                phase += 2 * M_PI * 440 / 48000;
            }
            play.write(tone);
        }
        const double wall = std::chrono::duration<double>(Steady::now() - t0).count();
        const double cpu = cap.thread_cpu_seconds() - cpu0;
        state.SetIterationTime(wall);
        state.counters["cpu_percent_of_one_core"] = 100.0 * cpu / wall;
        state.counters["wakeups_per_s"] = (cap.thread_wakeups() - wakes0) / wall;
        state.counters["cpu_us_per_wakeup"] = 1e6 * cpu / std::max(1.0, cap.thread_wakeups() - wakes0);
    }
}
// Argument: 0 a player with default buffering, 1 a 10 ms low-latency player (the
// sink then renders in small blocks, and the monitor hands them on as they come).
BENCHMARK(BM_CaptureCpuWhileStreaming)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ClickToRingDelay(benchmark::State& state) {
    if (!have_pulse()) {
        state.SkipWithError("PULSE_SERVER is not set");
        return;
    }
    Capture cap(AudioMode::Device);
    while (!cap.listening()) std::this_thread::sleep_for(10ms);
    Playback play(true);
    const std::vector<float> silence(48 * 2 * 5, 0.0f);
    std::vector<float> click(48 * 2 * 5, 0.0f);
    for (size_t i = 0; i < 48 * 2; ++i) click[i] = 0.9f;
    std::vector<double> delays;
    double playback_latency = 0;
    for (auto _ : state) {
        // Quiet first, so the ring holds no older click.
        for (int i = 0; i < 40; ++i) play.write(silence);
        while (cap.newest_peak(4800) > 0.1f) play.write(silence);
        play.write(click);
        const auto written = Steady::now();
        playback_latency = play.latency_ms();
        std::atomic<bool> seen{false};
        // Keep the player fed while we watch the ring.
        std::thread feeder([&] {
            while (!seen) play.write(silence);
        });
        while (cap.newest_peak(2400) < 0.5f && Steady::now() - written < 1s) std::this_thread::sleep_for(200us);
        const double ms = std::chrono::duration<double, std::milli>(Steady::now() - written).count();
        seen = true;
        feeder.join();
        state.SetIterationTime(ms / 1000.0);
        delays.push_back(ms);
    }
    std::sort(delays.begin(), delays.end());
    state.counters["median_ms"] = delays[delays.size() / 2];
    state.counters["max_ms"] = delays.back();
    state.counters["player_buffer_ms"] = playback_latency;
}
BENCHMARK(BM_ClickToRingDelay)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
