#pragma once
// What the capture thread and the UI thread share: one record behind one
// mutex, plus a stop flag. No queue carries audio.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "audio/float_ring.hpp"
#include "config/config.hpp"
#include "util/clock.hpp"

namespace zintu {

// Mono 32-bit float samples at this rate everywhere in the audio code.
inline constexpr std::uint32_t kSampleRate = 48000;

// The capture status shown to the user.
class AudioStatus {
public:
    struct Preparing {
        bool operator==(const Preparing&) const = default;
    };
    struct Waiting {
        bool operator==(const Waiting&) const = default;
    };
    struct Listening {
        std::string label;  // "todo el sistema", an application name, "auto · …"
        bool operator==(const Listening&) const = default;
    };
    struct Error {
        std::string text;  // the error chain, outermost first
        bool operator==(const Error&) const = default;
    };
    using Value = std::variant<Preparing, Waiting, Listening, Error>;

    AudioStatus() = default;  // Preparing
    AudioStatus(Preparing v) : value_(v) {}
    AudioStatus(Waiting v) : value_(v) {}
    AudioStatus(Listening v) : value_(std::move(v)) {}
    AudioStatus(Error v) : value_(std::move(v)) {}

    // 0 Preparing, 1 Waiting, 2 Listening, 3 Error.
    std::uint8_t tag() const { return static_cast<std::uint8_t>(value_.index()); }
    bool is_listening() const { return std::holds_alternative<Listening>(value_); }
    // The label while listening, else null.
    const std::string* listening_label() const {
        const auto* l = std::get_if<Listening>(&value_);
        return l ? &l->label : nullptr;
    }
    const Value& value() const { return value_; }

    // "preparando audio", "esperando audio", "escuchando {}", "error: {}".
    std::string text() const;

    bool operator==(const AudioStatus&) const = default;

private:
    Value value_{Preparing{}};
};

// One application playing audio.
struct AudioSession {
    std::string exe_name;
    std::string title;  // empty when none is known
    std::uint32_t pid = 0;
    float peak = 0.0f;
    // The session process's other names (desktop::ProcessInfo::other_names).
    std::vector<std::string> other_names{};
    bool operator==(const AudioSession&) const = default;

    // Whether the user's `name` names this application (desktop::program_named).
    bool named(std::string_view name) const;
};

// What one capture run records.
struct CaptureSource {
    struct System {
        bool operator==(const System&) const = default;
    };
    struct Process {
        std::uint32_t pid = 0;
        std::string exe_name;
        bool operator==(const Process&) const = default;
    };
    std::variant<System, Process> value{System{}};

    bool is_system() const { return std::holds_alternative<System>(value); }
    const Process* process() const { return std::get_if<Process>(&value); }
    bool operator==(const CaptureSource&) const = default;
};

// The record shared by the capture thread and the UI thread. Every access goes
// through with_state(), which locks the one mutex. An exception escaping the
// callback while the lock is held marks the record broken for good; a broken
// record runs no more callbacks.
class AudioShared {
public:
    static constexpr std::size_t kRingCapacity = 96000;  // 2 s

    struct State {
        AudioStatus status;  // Preparing at creation
        FloatRing ring{kRingCapacity};
        std::vector<AudioSession> sessions;
        std::optional<Instant> last_packet_at;
    };

    AudioShared() = default;
    AudioShared(const AudioShared&) = delete;
    AudioShared& operator=(const AudioShared&) = delete;

    // Runs f(State&) under the mutex. Returns false without running it when
    // the record is broken. Rethrows (after marking the record broken) what f throws.
    template <class F>
    bool with_state(F&& f) {
        std::lock_guard lock(mutex_);
        if (broken_) return false;
        try {
            std::forward<F>(f)(state_);
        } catch (...) {
            broken_ = true;
            throw;
        }
        return true;
    }

    bool broken() const {
        std::lock_guard lock(mutex_);
        return broken_;
    }

private:
    mutable std::mutex mutex_;
    bool broken_ = false;
    State state_;
};

// Writer operations of the capture thread; each skips its write on a broken record.
// Stores the status; logs "Audio: {}" unless both old and new are Listening.
void set_capture_status(AudioShared& shared, AudioStatus status);
// Replaces the session list with a copy of `sessions`.
void publish_sessions(AudioShared& shared, const std::vector<AudioSession>& sessions);
// Appends one packet of mono samples (the ring keeps the newest 96,000) and
// stamps the time of the last packet with `now`.
void append_packet(AudioShared& shared, std::span<const float> samples, Instant now);

// The stop flag: 0 while running, 1 asks the capture thread to end.
using StopFlag = std::atomic<std::uint8_t>;

inline bool stop_requested(const StopFlag& stop) {
    return stop.load(std::memory_order_relaxed) != 0;
}

// Sleeps up to `total`, looking at the flag every 50 ms at most.
// Returns true as soon as a stop was seen (then it sleeps no longer).
bool pause_unless_stopped(const StopFlag& stop, std::chrono::milliseconds total);

// The body of the capture thread "zintu-audio". It gets a copy of the settings
// (it reads `process` and `mode`), the shared record and the stop flag.
using CaptureThreadBody =
    std::function<void(AudioCfg cfg, std::shared_ptr<AudioShared> shared, std::shared_ptr<StopFlag> stop)>;

}  // namespace zintu
