#pragma once
// Where the analyser's samples come from: the synthetic signal with --fake, else the capture
// thread, restarted when the configured source changes. The one owner of the capture, so
// the capture thread's boundary with the UI thread is this object.
#include <cstdint>
#include <optional>
#include <vector>

#include "audio/analysis.hpp"
#include "audio/audio_capture.hpp"
#include "audio/audio_shared.hpp"
#include "audio/synthetic.hpp"
#include "config/config.hpp"
#include "util/clock.hpp"

namespace zintu::app {

class AudioInput {
public:
    AudioInput(bool synthetic, CaptureSpawner spawn) : synthetic_audio(synthetic), spawn_capture_(std::move(spawn)) {}
    ~AudioInput() { stop(); }
    AudioInput(const AudioInput&) = delete;
    AudioInput& operator=(const AudioInput&) = delete;

    // Starts the capture of `cfg`; with synthetic audio only remembers the source and logs
    // that the signal is synthetic.
    void start(const AudioCfg& cfg);
    // Stops and joins the capture thread.
    void stop() { capture.reset(); }

    // One frame of samples into the analyser: the synthetic signal, or, after restarting the
    // capture when `live` names another source, what the capture took (silence when it is
    // quiet too long). Updates the status and the sessions. Throws FatalAudioError on a
    // broken shared record.
    void feed(AudioAnalyzer& analyzer, const AudioCfg& live, float dt, Instant now);

    bool synthetic_audio = false;
    double synth_time = 0.0;
    std::uint32_t synth_seed = kSynthSeed;
    std::optional<AudioCapture> capture;
    // The source the running capture was started with.
    RunningSource capture_source;
    AudioStatus audio_status;
    std::vector<AudioSession> sessions;

private:
    CaptureSpawner spawn_capture_;
};

}  // namespace zintu::app
