/*
 * Implements the capture thread's writes to the shared record, each through
 * AudioShared::with_state so it runs under the one mutex and is skipped once the record is broken.
 * pause_unless_stopped gives that thread a sleep that a stop request cuts short.
 */
#include "audio/audio_shared.hpp"

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "desktop/exe_name.hpp"
#include "util/log.hpp"

namespace zintu {

bool AudioSession::named(std::string_view name) const {
    return desktop::program_named(exe_name, other_names, name);
}

std::string AudioStatus::text() const {
    struct Visitor {
        std::string operator()(const Preparing&) const { return "preparando audio"; }
        std::string operator()(const Waiting&) const { return "esperando audio"; }
        std::string operator()(const Listening& l) const { return fmt::format("escuchando {}", l.label); }
        std::string operator()(const Error& e) const { return fmt::format("error: {}", e.text); }
    };
    return std::visit(Visitor{}, value_);
}

void set_capture_status(AudioShared& shared, AudioStatus status) {
    // Decide under the lock, log after it: a blocked stderr must never hold
    // the mutex the UI thread drains every frame.
    std::optional<std::string> line;
    shared.with_state([&](AudioShared::State& s) {
        // Consecutive Listening statuses (for example a new label) are stored silently; any change
        // to or from another kind gives one log line.
        if (!(s.status.is_listening() && status.is_listening())) line = status.text();
        s.status = std::move(status);
    });
    if (line) log::get("zintu::audio::capture")->info("Audio: {}", *line);
}

void publish_sessions(AudioShared& shared, const std::vector<AudioSession>& sessions) {
    shared.with_state([&](AudioShared::State& s) { s.sessions = sessions; });
}

void append_packet(AudioShared& shared, std::span<const float> samples, Instant now) {
    shared.with_state([&](AudioShared::State& s) {
        s.ring.push_back(samples);
        s.last_packet_at = now;
    });
}

bool pause_unless_stopped(const StopFlag& stop, std::chrono::milliseconds total) {
    using namespace std::chrono;
    constexpr milliseconds step{50};
    const auto end = steady_clock::now() + total;
    while (!stop_requested(stop)) {
        const auto left = end - steady_clock::now();
        if (left <= steady_clock::duration::zero()) return false;
        // Sleeps at most 50 ms at a time. With a 120 ms total it sleeps 50, 50 and 20 ms, then
        // returns false unless the flag was set meanwhile.
        std::this_thread::sleep_for(std::min<steady_clock::duration>(left, step));
    }
    return true;
}

}  // namespace zintu
