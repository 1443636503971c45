#pragma once
// Which source a capture run records, and when to change it.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/audio_shared.hpp"
#include "desktop/process_table.hpp"
#include "config/config.hpp"
#include "util/clock.hpp"

namespace zintu::capture {

// Timers of the automatic mode, kept for the whole life of the capture thread.
struct AutoSwitchState {
    std::optional<Instant> silent_since;
    std::optional<std::pair<uint32_t, Instant>> candidate;
    // Application mode: when the captured tree was last compared with the process table.
    std::optional<Instant> tree_checked;
    bool operator==(const AutoSwitchState&) const = default;
};

// The answer of a review while streaming.
struct ReviewAnswer {
    enum class Kind { CarryOn, Restart, Switch } kind = Kind::CarryOn;
    CaptureSource next;  // meaningful for Switch only
    static ReviewAnswer carry_on() { return {}; }
    static ReviewAnswer restart() { return {Kind::Restart, {}}; }
    static ReviewAnswer switch_to(CaptureSource s) { return {Kind::Switch, std::move(s)}; }
    bool operator==(const ReviewAnswer&) const = default;
};

// Peak above which a session counts as playing.
inline constexpr float kAudiblePeak = 0.004f;
bool is_audible(const AudioSession& s);

// A fresh list of the running processes (for the application mode when its
// program has no session yet).
using ProcessSnapshot = std::function<Result<std::vector<desktop::ProcessInfo>>()>;

// The source for the next run. Clears the timers in the automatic mode.
CaptureSource choose_capture_source(const AudioCfg& cfg, std::span<const AudioSession> sessions,
                                    AutoSwitchState& timers, const ProcessSnapshot& snapshot);

// Called after each session poll while streaming. `snapshot` lets the application mode see
// whether the captured process tree has a session at all (read at most every 2 s, only when
// the configured program plays under a process other than the captured one).
ReviewAnswer review_capture_source(const AudioCfg& cfg, const CaptureSource& source,
                                   std::span<const AudioSession> sessions, AutoSwitchState& timers,
                                   Instant now, const ProcessSnapshot& snapshot = nullptr);

// Audio-effect and virtual-mixer programs (prefix match on the lower-cased name).
bool is_audio_effect_process(std::string_view exe_name);

// "spotify.exe" -> "Spotify": one ".exe" dropped, first character upper-cased.
std::string app_display_name(std::string_view exe_name);

// "todo el sistema" or the program's display name, wrapped as "auto · {}" in the automatic mode.
std::string source_label(AudioMode mode, const CaptureSource& source);

}  // namespace zintu::capture
