#pragma once
// What the capture thread needs of the platform's audio system. The capture
// state machine is written against these two interfaces only.
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "util/error.hpp"

namespace zintu::capture {

// One audio session (a playing stream) of some process, with its current peak.
struct SessionPeak {
    uint32_t pid = 0;
    float peak = 0.0f;
    bool operator==(const SessionPeak&) const = default;
};

// One packet handed out by CaptureStream::get_buffer: interleaved stereo float frames.
struct CapturePacket {
    const float* data = nullptr;  // 2 * frames floats; may be null when silent
    uint32_t frames = 0;
    bool silent = false;  // the contents are to be read as zeros
};

enum class WaitResult { Signalled, TimedOut, Failed };

// One open capture stream, float32 stereo at 48 kHz. The steps follow the order
// the capture thread calls them in; errors carry the platform's text only (the
// caller adds the context of the step).
class CaptureStream {
public:
    virtual ~CaptureStream() = default;
    virtual Result<void> initialize() = 0;
    // Attaches the wake-up that wait() sleeps on.
    virtual Result<void> attach_wakeup() = 0;
    virtual Result<void> start() = 0;
    // Best effort; a failure is ignored by the caller.
    virtual void stop() = 0;
    // Sleeps until a packet may be ready, at most `timeout`.
    virtual WaitResult wait(std::chrono::milliseconds timeout) = 0;
    // Frames in the next packet, 0 when none is ready.
    virtual Result<uint32_t> next_packet_size() = 0;
    virtual Result<CapturePacket> get_buffer() = 0;
    virtual Result<void> release_buffer(uint32_t frames) = 0;
};

class AudioSystem {
public:
    virtual ~AudioSystem() = default;
    // The default output's loopback. Errors come with the context of the failing
    // step: "enumerando dispositivos", "dispositivo de salida por defecto" or
    // "abriendo cliente de audio".
    virtual Result<std::unique_ptr<CaptureStream>> open_default_output() = 0;
    // The loopback of one process and its descendants. Errors carry the
    // platform's text only.
    virtual Result<std::unique_ptr<CaptureStream>> open_process_tree(uint32_t pid) = 0;
    virtual bool process_alive(uint32_t pid) = 0;
    // Every session on the active outputs, in reading order.
    virtual Result<std::vector<SessionPeak>> read_sessions() = 0;
};

}  // namespace zintu::capture
