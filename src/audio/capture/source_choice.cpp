/*
 * Chooses which source the capture follows and re-checks that choice over time.
 * choose_capture_source makes the first pick by mode. Device gives a default-constructed source.
 * App gives a session with the configured name, or else the top of that program's process tree
 * from a snapshot. Auto gives the best audible session. review_capture_source is then called
 * repeatedly with the same AutoSwitchState and the current time, and answers carry on, restart or
 * switch. The timers hold when the current source fell silent, which candidate awaits confirmation
 * and when the tree was last checked. Ranking puts effect processes last, the configured program
 * first, then louder peaks.
 */
#include "audio/capture/source_choice.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include <fmt/format.h>

#include "desktop/exe_name.hpp"
#include "util/log.hpp"
#include "util/unicode.hpp"

namespace zintu::capture {
namespace {

// Silence must last 1.2 s before another source is considered; a candidate must stay best for 350
// ms before a switch; the process-tree check runs at most every 2 s.
constexpr auto kSilenceWait = std::chrono::milliseconds(1200);
constexpr auto kConfirmWait = std::chrono::milliseconds(350);
constexpr auto kTreeCheckInterval = std::chrono::seconds(2);

// IEEE 754 totalOrder as a signed integer key.
int32_t total_order_key(float f) {
    // Example: -0.0f has bits 0x80000000; XOR gives 0xFFFFFFFF, which is -1 as int32, just below
    // +0.0's key of 0. More negative floats get smaller keys.
    auto bits = std::bit_cast<int32_t>(f);
    return bits < 0 ? static_cast<int32_t>(bits ^ 0x7fffffff) : bits;
}

// True when a ranks strictly below b.
bool ranks_below(const AudioSession& a, const AudioSession& b, std::string_view configured) {
    // Criteria in order: an effect process ranks below any other; then a session with the
    // configured name ranks above one without; then the lower total-order peak ranks below.
    const bool a_fx = is_audio_effect_process(a.exe_name), b_fx = is_audio_effect_process(b.exe_name);
    if (a_fx != b_fx) return a_fx;
    const bool a_cfg = a.named(configured);
    const bool b_cfg = b.named(configured);
    if (a_cfg != b_cfg) return b_cfg;
    return total_order_key(a.peak) < total_order_key(b.peak);
}

// The best of the given sessions; on a full tie the later one wins.
const AudioSession* best_of(std::span<const AudioSession* const> list, std::string_view configured) {
    const AudioSession* best = nullptr;
    for (const AudioSession* s : list) {
        // Because an equal session is not below the current best, a later tie replaces it.
        if (!best || !ranks_below(*s, *best, configured)) best = s;
    }
    return best;
}

std::chrono::nanoseconds elapsed(Instant since, Instant now) {
    // Clamped to zero if the clock went backwards.
    return now > since ? now - since : std::chrono::nanoseconds(0);
}

CaptureSource process_source(uint32_t pid, std::string name) {
    return CaptureSource{CaptureSource::Process{pid, std::move(name)}};
}

const AudioSession* first_configured(std::span<const AudioSession> sessions, std::string_view configured) {
    for (const auto& s : sessions)
        if (s.named(configured)) return &s;
    return nullptr;
}

// Whether `pid` is `root` or below it; a cycle of parents ends the walk.
bool in_tree(uint32_t pid, uint32_t root, std::span<const desktop::ProcessInfo> procs) {
    // At most procs.size()+1 steps, so a parent cycle cannot loop forever; each step is a linear
    // search for the pid.
    for (std::size_t steps = 0; steps <= procs.size(); ++steps) {
        if (pid == root) return true;
        const auto it = std::find_if(procs.begin(), procs.end(), [&](const desktop::ProcessInfo& p) { return p.pid == pid; });
        if (it == procs.end() || !it->parent) return false;
        pid = *it->parent;
    }
    return false;
}

// Application mode: a session of the configured program outside the captured tree while the
// tree itself plays nothing (a second instance or a leftover was taken as the root).
const AudioSession* configured_elsewhere(const AudioCfg& cfg, const CaptureSource::Process& current,
                                         std::span<const AudioSession> sessions, AutoSwitchState& timers,
                                         Instant now, const ProcessSnapshot& snapshot) {
    const auto own = [&](const AudioSession& s) { return s.pid == current.pid; };
    // Only an exact match with the captured pid counts here; descendants are checked later against
    // the snapshot.
    if (std::any_of(sessions.begin(), sessions.end(), own)) return nullptr;
    const auto elsewhere = [&](const AudioSession& s) { return s.named(cfg.process); };
    if (std::none_of(sessions.begin(), sessions.end(), elsewhere) || !snapshot) return nullptr;
    if (timers.tree_checked && elapsed(*timers.tree_checked, now) < kTreeCheckInterval) return nullptr;
    // Stamped before the snapshot so a failed snapshot also waits out the interval.
    timers.tree_checked = now;
    const auto procs = snapshot();
    if (!procs) return nullptr;  // nothing known: keep what runs
    const AudioSession* found = nullptr;
    for (const auto& s : sessions) {
        // Any session inside the captured tree means the tree is still playing, so nothing is
        // returned; otherwise the first configured-name session is returned.
        if (in_tree(s.pid, current.pid, *procs)) return nullptr;
        if (!found && elsewhere(s)) found = &s;
    }
    return found;
}

ReviewAnswer propose(const AudioCfg& cfg, const CaptureSource& source, std::span<const AudioSession> sessions,
                     AutoSwitchState& timers, Instant now) {
    // Candidates are audible sessions other than the current process. With none, the pending
    // candidate is cleared.
    const auto* current = source.process();
    std::vector<const AudioSession*> candidates;
    for (const auto& s : sessions)
        if (is_audible(s) && !(current && s.pid == current->pid)) candidates.push_back(&s);
    if (candidates.empty()) {
        timers.candidate.reset();
        return ReviewAnswer::carry_on();
    }
    const AudioSession* best = best_of(candidates, cfg.process);
    // A different best restarts the confirmation clock. Example: best pid 42 first seen at 0 s,
    // still carry on at 0.2 s, switch at 0.4 s. The switch clears all timers.
    if (!timers.candidate || timers.candidate->first != best->pid) {
        timers.candidate = std::pair{best->pid, now};
        return ReviewAnswer::carry_on();
    }
    if (elapsed(timers.candidate->second, now) >= kConfirmWait) {
        log::get("zintu::audio::capture")->info("Modo automático: ahora suena {}", best->exe_name);
        timers = {};
        return ReviewAnswer::switch_to(process_source(best->pid, best->exe_name));
    }
    return ReviewAnswer::carry_on();
}

}  // namespace

// Strictly above the threshold; NaN is never audible.
bool is_audible(const AudioSession& s) { return s.peak > kAudiblePeak; }

CaptureSource choose_capture_source(const AudioCfg& cfg, std::span<const AudioSession> sessions,
                                    AutoSwitchState& timers, const ProcessSnapshot& snapshot) {
    switch (cfg.mode) {
        case AudioMode::Device:
            return {};
        // The label uses the configured name here, while Auto uses the session's exe name.
        case AudioMode::App: {
            if (const auto* s = first_configured(sessions, cfg.process)) return process_source(s->pid, cfg.process);
            // With no snapshot function the result is a failure, so App mode falls back to a
            // default source.
            auto procs = snapshot ? snapshot() : fail("sin lista de procesos");
            if (!procs) return {};
            std::vector<const desktop::ProcessInfo*> found;
            for (const auto& p : *procs)
                if (desktop::process_named(p, cfg.process)) found.push_back(&p);
            if (found.empty()) return {};
            auto is_found = [&](uint32_t pid) {
                return std::any_of(found.begin(), found.end(),
                                   [&](const desktop::ProcessInfo* p) { return p->pid == pid; });
            };
            // The root is the first match whose parent is absent or not itself a match. Example:
            // 10 "app" with parent 1, and 11 "app" with parent 10, gives 10. If every match has a
            // matching parent, the first match is used.
            const desktop::ProcessInfo* root = found.front();
            for (const desktop::ProcessInfo* p : found) {
                if (!p->parent || !is_found(*p->parent)) {
                    root = p;
                    break;
                }
            }
            return process_source(root->pid, cfg.process);
        }
        case AudioMode::Auto:
        default: {
            // Timers are reset so the reviews that follow start fresh.
            timers = {};
            std::vector<const AudioSession*> audible;
            for (const auto& s : sessions)
                if (is_audible(s)) audible.push_back(&s);
            if (!audible.empty()) {
                const AudioSession* best = best_of(audible, cfg.process);
                return process_source(best->pid, best->exe_name);
            }
            // With nothing audible, a silent configured session is still preferred over the
            // device.
            if (const auto* s = first_configured(sessions, cfg.process)) return process_source(s->pid, s->exe_name);
            return {};
        }
    }
}

ReviewAnswer review_capture_source(const AudioCfg& cfg, const CaptureSource& source,
                                   std::span<const AudioSession> sessions, AutoSwitchState& timers,
                                   Instant now, const ProcessSnapshot& snapshot) {
    switch (cfg.mode) {
        case AudioMode::Device:
            return ReviewAnswer::carry_on();
        case AudioMode::App:
            // The configured program appeared after a fall back to the whole system; restart so
            // the choice is made again.
            if (source.is_system() && first_configured(sessions, cfg.process)) {
                log::get("zintu::audio::capture")
                    ->info("El proceso '{}' ya está disponible; cambiando a captura por aplicación", cfg.process);
                return ReviewAnswer::restart();
            }
            if (const auto* current = source.process()) {
                if (const auto* other = configured_elsewhere(cfg, *current, sessions, timers, now, snapshot)) {
                    log::get("zintu::audio::capture")
                        ->info("El proceso capturado ({}) no reproduce audio y '{}' suena en el proceso {}; "
                               "eligiendo de nuevo",
                               current->pid, other->exe_name, other->pid);
                    return ReviewAnswer::restart();
                }
            }
            return ReviewAnswer::carry_on();
        case AudioMode::Auto:
        default:
            break;
    }
    const auto* current = source.process();
    // Without a process source there is no silence wait: proposals start at once.
    if (!current) return propose(cfg, source, sessions, timers, now);

    const AudioSession* found = nullptr;
    for (const auto& s : sessions)
        if (s.pid == current->pid) {
            found = &s;
            break;
        }
    // A captured effect process gives way as soon as any non-effect session is audible, skipping
    // the silence wait.
    if (found && is_audio_effect_process(found->exe_name) &&
        std::any_of(sessions.begin(), sessions.end(),
                    [](const AudioSession& s) { return is_audible(s) && !is_audio_effect_process(s.exe_name); })) {
        return propose(cfg, source, sessions, timers, now);
    }
    if (found && is_audible(*found)) {
        timers = {};
        return ReviewAnswer::carry_on();
    }
    // Silence is timed from the first silent review. silent_since persists through proposals until
    // a switch or an audible review clears it.
    if (!timers.silent_since) timers.silent_since = now;
    if (elapsed(*timers.silent_since, now) < kSilenceWait) return ReviewAnswer::carry_on();
    return propose(cfg, source, sessions, timers, now);
}

bool is_audio_effect_process(std::string_view exe_name) {
    // Case-insensitive prefix match on the stem, so any name starting with one of these strings
    // counts, whatever follows.
    static constexpr std::array<std::string_view, 10> kPrefixes = {
        "fxsound", "voicemeeter", "audiorelay", "steelseriessonar", "sonar",
        "nahimic", "boom3d",      "dfx",        "equalizerapo",     "peace"};
    const std::string lower = unicode::ascii_lower(desktop::strip_exe_suffix(exe_name));
    return std::any_of(kPrefixes.begin(), kPrefixes.end(),
                       [&](std::string_view p) { return lower.starts_with(p); });
}

std::string app_display_name(std::string_view exe_name) {
    const std::string_view stem = desktop::strip_exe_suffix(exe_name);
    if (stem.empty()) return {};
    // Length of the first UTF-8 sequence (a stray byte counts alone).
    size_t len = 1;
    const auto lead = static_cast<unsigned char>(stem[0]);
    if (lead >= 0xF0) len = 4;
    else if (lead >= 0xE0) len = 3;
    else if (lead >= 0xC0) len = 2;
    len = std::min(len, stem.size());
    std::string first(stem.substr(0, len));
    if (!unicode::valid_utf8(first)) return std::string(stem);
    return unicode::to_upper(first) + std::string(stem.substr(len));
}

std::string source_label(AudioMode mode, const CaptureSource& source) {
    std::string base = source.process() ? app_display_name(source.process()->exe_name) : "todo el sistema";
    // Auto mode prefixes "auto · ", so a Process source named "player" shows as "auto · Player".
    if (mode == AudioMode::Auto) return fmt::format("auto · {}", base);
    return base;
}

}  // namespace zintu::capture
