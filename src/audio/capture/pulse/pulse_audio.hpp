#pragma once
// The audio system on PulseAudio (also served by PipeWire): loopback of the
// default output's monitor, per-process capture through monitor streams of
// the process tree's sink inputs, and the sink inputs as sessions with peaks.
// Everything runs on the calling thread's own pa_mainloop; every wait is
// bounded and reads the stop flag.
#include <chrono>
#include <memory>

#include "audio/audio_shared.hpp"
#include "audio/capture/backend.hpp"

namespace zintu::capture {

class PulseAudioSystem final : public AudioSystem {
public:
    // `stop` is read by every wait; `op_timeout` bounds each server round trip.
    explicit PulseAudioSystem(const StopFlag& stop, std::chrono::milliseconds op_timeout = std::chrono::seconds(5));
    ~PulseAudioSystem() override;
    PulseAudioSystem(const PulseAudioSystem&) = delete;
    PulseAudioSystem& operator=(const PulseAudioSystem&) = delete;

    Result<std::unique_ptr<CaptureStream>> open_default_output() override;
    Result<std::unique_ptr<CaptureStream>> open_process_tree(uint32_t pid) override;
    bool process_alive(uint32_t pid) override;
    Result<std::vector<SessionPeak>> read_sessions() override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace zintu::capture
