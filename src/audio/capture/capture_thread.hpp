#pragma once
// The body of the capture thread "zintu-audio": chooses a source, streams it
// into the shared ring, keeps the session list fresh, restarts and backs off.
#include <chrono>
#include <functional>
#include <memory>

#include "audio/audio_shared.hpp"
#include "audio/capture/backend.hpp"
#include "desktop/process_table.hpp"
#include "audio/capture/source_choice.hpp"
#include "desktop/window_list.hpp"
#include "config/config.hpp"
#include "util/clock.hpp"

namespace zintu::capture {

// Everything the state machine touches outside the shared record.
struct CaptureDeps {
    AudioSystem& audio;
    desktop::ProcessTable& processes;        // the session lister's table
    desktop::WindowList* windows = nullptr;  // null: sessions carry no titles
    const Clock& clock;
    // Sleeps at most the given time (the pauses call it in steps of 50 ms or less).
    std::function<void(std::chrono::nanoseconds)> sleep;
    // A fresh process list for the application mode's choice.
    ProcessSnapshot snapshot;
};

// Runs until the stop flag is seen. Never throws for capture failures: they
// become AudioStatus::Error and a retry.
void run_capture(const AudioCfg& cfg, AudioShared& shared, const StopFlag& stop, CaptureDeps& deps);

// The real thread body (PulseAudio, /proc, X11 titles); hand it to spawn_capture_thread.
void capture_thread(AudioCfg cfg, std::shared_ptr<AudioShared> shared, std::shared_ptr<StopFlag> stop);

}  // namespace zintu::capture
