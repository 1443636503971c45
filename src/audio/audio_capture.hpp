#pragma once
// The UI side of the capture: the handle of the running capture thread, the
// per-frame drain with its silence fill, the restart on a changed source and
// the start when the application is built.
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "audio/analysis.hpp"
#include "audio/audio_shared.hpp"
#include "config/config.hpp"
#include "util/clock.hpp"

namespace zintu {

// A failure that must stop the program ("audio mutex envenenado", or the
// capture thread could not be created). Its what() is the message to print.
class FatalAudioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One running capture thread. Destroying it sets the stop flag and joins.
class AudioCapture {
public:
    static constexpr std::size_t kMaxDrain = 16384;      // samples per frame
    static constexpr std::size_t kMaxSilence = 4096;     // zeros per frame
    static constexpr auto kSilenceAfter = std::chrono::milliseconds(150);

    struct Drained {
        AudioStatus status;
        std::vector<AudioSession> sessions;
    };

    AudioCapture(std::shared_ptr<AudioShared> shared, std::shared_ptr<StopFlag> stop, std::thread thread);
    ~AudioCapture();
    AudioCapture(AudioCapture&& other) noexcept = default;
    AudioCapture& operator=(AudioCapture&& other) noexcept;
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;

    // Takes the oldest samples (at most 16,384) into the analyser, or zeros when
    // no packet came for more than 150 ms, and returns copies of the status and
    // the sessions. Throws FatalAudioError on a broken shared record.
    Drained drain(AudioAnalyzer& analyzer, float dt, Instant now);

    const std::shared_ptr<AudioShared>& shared() const { return shared_; }
    const std::shared_ptr<StopFlag>& stop_flag() const { return stop_; }

private:
    void stop_and_join() noexcept;

    std::shared_ptr<AudioShared> shared_;
    std::shared_ptr<StopFlag> stop_;
    std::thread thread_;
    std::vector<float> scratch_;
};

// Starts the thread "zintu-audio" running `body` with a copy of `cfg`, a fresh
// shared record (Preparing, empty ring and sessions, no packet time) and a
// fresh stop flag. A failure escaping `body` ends the thread quietly.
// Throws FatalAudioError "no se pudo crear el hilo de audio: …" when the
// thread cannot be created.
AudioCapture spawn_capture_thread(const AudioCfg& cfg, CaptureThreadBody body);

// How the application starts a capture; tests hand in their own.
using CaptureSpawner = std::function<AudioCapture(const AudioCfg&)>;

// A spawner that runs `body` in every capture thread it starts.
CaptureSpawner capture_spawner(CaptureThreadBody body);

// The source the running capture was started with.
struct RunningSource {
    AudioMode mode = AudioMode::Auto;
    std::string process;
    bool operator==(const RunningSource&) const = default;
};

// Once per frame before the drain, with synthetic audio off: restarts the
// capture when `live`'s mode or process (compared byte for byte) differ from
// `running`, then resets `audio_status` to Preparing. No capture held: nothing.
void sync_capture_source(std::optional<AudioCapture>& capture, RunningSource& running, const AudioCfg& live,
                         AudioStatus& audio_status, const CaptureSpawner& spawn);

struct AudioStart {
    std::optional<AudioCapture> capture;  // none with synthetic audio
    RunningSource running_source;
};

// The audio start when the application is built: with synthetic audio no
// thread (and the line "Modo de audio sintético activado (--fake)"), else a
// capture of `cfg`.
AudioStart start_audio(bool synthetic, const AudioCfg& cfg, const CaptureSpawner& spawn);

}  // namespace zintu
