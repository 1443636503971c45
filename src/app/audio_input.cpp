/*
 * Starts the capture once, or only notes the source with synthetic audio, then once per frame
 * fills the analyser from the synthetic signal or drains the running capture, taking over its
 * status and sessions.
 */
#include "app/audio_input.hpp"

#include <utility>

namespace zintu::app {

void AudioInput::start(const AudioCfg& cfg) {
    AudioStart started = start_audio(synthetic_audio, cfg, spawn_capture_);
    capture = std::move(started.capture);
    capture_source = std::move(started.running_source);
}

void AudioInput::feed(AudioAnalyzer& analyzer, const AudioCfg& live, float dt, Instant now) {
    if (synthetic_audio) {
        fill_synthetic_audio(synth_time, synth_seed, analyzer, audio_status, dt);
        return;
    }
    if (!capture) return;
    sync_capture_source(capture, capture_source, live, audio_status, spawn_capture_);
    AudioCapture::Drained drained = capture->drain(analyzer, dt, now);
    audio_status = std::move(drained.status);
    sessions = std::move(drained.sessions);
}

}  // namespace zintu::app
