/*
 * Builds the list of programs playing audio. It reads per-stream peaks from the audio system and
 * maps each stream's pid to a process through a cached process table. Processes are folded into
 * one entry per chain of same-named parents, keyed by the chain's top pid, then given a window
 * title looked up by lower-cased exe name and sorted loudest first. SessionCache carries the
 * table, the titles and their read times between calls. Table rereads happen at most every 2 s and
 * only when the table is empty, a pid is unknown or a root has died; title scans run every 1.5 s.
 */
#include "audio/capture/sessions.hpp"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <set>

#include "util/log.hpp"
#include "util/unicode.hpp"
#include "util/white_space.hpp"

namespace zintu::capture {
namespace {

constexpr auto kProcessReadInterval = std::chrono::seconds(2);
constexpr auto kTitleScanInterval = std::chrono::milliseconds(1500);

// Never having run counts as due. A clock that went backwards (now <= last) is never due, so the
// wait lasts until now passes last + interval.
bool due(const std::optional<Instant>& last, Instant now, std::chrono::nanoseconds interval) {
    return !last || (now > *last && now - *last >= interval);
}

void read_process_table(SessionCache& cache, SessionSources& from, Instant now) {
    // Stamped before the refresh so a failed read still waits out the interval instead of retrying
    // on every call. On failure the old table stays; on success it is replaced whole, so exited
    // processes drop out.
    cache.processes_read_at = now;
    if (auto r = from.processes.refresh(); !r) {
        log::get("zintu::audio::sessions")->debug("No pude leer la tabla de procesos: {:#}", r.error());
        return;
    }
    std::map<uint32_t, ProcessEntry> fresh;
    for (const auto& p : from.processes.processes()) fresh[p.pid] = ProcessEntry{p.exe_name, p.parent, p.other_names};
    cache.processes = std::move(fresh);
}

// The top of the chain of parents that carry the session process's name.
uint32_t tree_root(const SessionCache& cache, uint32_t pid) {
    // Precondition: pid is in the table, because .at throws otherwise; fold checks this first. The
    // walk stops at a missing or absent parent, a parent whose name differs (ASCII
    // case-insensitive), or a pid already visited, so a parent cycle ends. Example: 300 "x" whose
    // parent is 200 "X" whose parent is 100 "sh" gives 200.
    const std::string& name = cache.processes.at(pid).name;
    std::set<uint32_t> visited{pid};
    uint32_t current = pid;
    for (;;) {
        const auto& entry = cache.processes.at(current);
        if (!entry.parent) break;
        auto parent = cache.processes.find(*entry.parent);
        if (parent == cache.processes.end()) break;
        if (!unicode::ascii_iequals(parent->second.name, name)) break;
        if (!visited.insert(parent->first).second) break;
        current = parent->first;
    }
    return current;
}

// Skips pid 0, this program's own pid and pids missing from the table. Sessions with the same root
// merge into one entry whose peak is the largest non-NaN peak, starting from 0, so NaN or negative
// peaks leave it at 0. Name and other names come from the first merged session's process, not the
// root's. Entries keep first-appearance order.
std::vector<AudioSession> fold(const SessionCache& cache, const std::vector<SessionPeak>& peaks) {
    std::vector<AudioSession> list;
    for (const auto& sp : peaks) {
        if (sp.pid == 0 || sp.pid == cache.own_pid || !cache.processes.contains(sp.pid)) continue;
        const uint32_t root = tree_root(cache, sp.pid);
        auto it = std::find_if(list.begin(), list.end(), [&](const AudioSession& s) { return s.pid == root; });
        if (it == list.end()) {
            const ProcessEntry& process = cache.processes.at(sp.pid);
            list.push_back(AudioSession{process.name, {}, root, 0.0f, process.other_names});
            it = list.end() - 1;
        }
        if (!std::isnan(sp.peak)) it->peak = std::max(it->peak, sp.peak);
    }
    return list;
}

void scan_titles(SessionCache& cache, SessionSources& from, const std::vector<AudioSession>& list, Instant now) {
    // Titles are rebuilt on each scan, so names no longer in the list lose theirs. With nothing
    // wanted or no window list, the titles are cleared.
    cache.titles_read_at = now;
    std::set<std::string> wanted;
    for (const auto& s : list) wanted.insert(unicode::ascii_lower(s.exe_name));
    std::map<std::string, std::string> titles;
    if (wanted.empty() || !from.windows) {
        cache.titles = std::move(titles);
        return;
    }
    struct Best {
        int64_t area;
        std::string title;
    };
    // Memoises one exe-name lookup per window pid; pid 0 maps to no name, and windows without a
    // name are skipped.
    std::map<uint32_t, std::optional<std::string>> exe_by_pid;
    std::map<std::string, Best> best;
    for (auto& w : from.windows->top_level_windows()) {
        if (!w.visible || w.tool || w.title.empty()) continue;
        auto found = exe_by_pid.find(w.pid);
        if (found == exe_by_pid.end()) {
            std::optional<std::string> exe;
            if (w.pid != 0) exe = from.processes.exe_name(w.pid);
            found = exe_by_pid.emplace(w.pid, std::move(exe)).first;
        }
        if (!found->second) continue;
        std::string key = unicode::ascii_lower(*found->second);
        if (!wanted.contains(key)) continue;
        std::string title(trim_white_space(w.title));
        if (title.empty()) continue;
        // A window without bounds has area 0. The largest window per exe name wins, and on equal
        // area the first one seen stays, because the comparison is strict.
        const int64_t area = w.bounds ? w.bounds->width() * w.bounds->height() : 0;
        auto b = best.find(key);
        if (b == best.end()) best.emplace(std::move(key), Best{area, std::move(title)});
        else if (b->second.area < area) b->second = Best{area, std::move(title)};
    }
    for (auto& [key, b] : best) titles.emplace(key, std::move(b.title));
    cache.titles = std::move(titles);
}

}  // namespace

SessionCache SessionCache::create() {
    SessionCache cache;
    // Lets fold drop this program's own streams.
    cache.own_pid = static_cast<uint32_t>(::getpid());
    return cache;
}

bool audio_session_less(const AudioSession& a, const AudioSession& b) {
    // Same key as total_order_key in source choice: negative floats get their magnitude bits
    // flipped so they sort below positives. -0.0 therefore ranks just below +0.0, and a
    // positive-sign NaN ranks above every number.
    auto key = [](float f) {
        auto bits = std::bit_cast<int32_t>(f);
        return bits < 0 ? static_cast<int32_t>(bits ^ 0x7fffffff) : bits;
    };
    const int32_t ka = key(a.peak), kb = key(b.peak);
    if (ka != kb) return ka > kb;
    return unicode::ascii_lower(a.exe_name) < unicode::ascii_lower(b.exe_name);
}

std::vector<AudioSession> list_audio_sessions(SessionCache& cache, SessionSources& from) {
    // A failed read returns before the clock is read, so the cache stays untouched.
    auto read = from.audio.read_sessions();
    if (!read) {
        log::get("zintu::audio::sessions")->debug("No pude leer las sesiones de audio: {:#}", read.error());
        return {};
    }
    const std::vector<SessionPeak>& peaks = *read;
    const Instant now = from.clock.now();

    const bool unknown_pid = std::any_of(peaks.begin(), peaks.end(),
                                         [&](const SessionPeak& p) { return !cache.processes.contains(p.pid); });
    // Reread only when there are sessions and the table is empty or lacks one of their pids, at
    // the throttled pace.
    if (!peaks.empty() && (cache.processes.empty() || unknown_pid) &&
        due(cache.processes_read_at, now, kProcessReadInterval)) {
        read_process_table(cache, from, now);
    }

    std::vector<AudioSession> list = fold(cache, peaks);

    // A root that has exited means the table is stale (its tree changed or its
    // id was reused): read it again, or the capture would chase a dead process.
    const bool dead_root = std::any_of(list.begin(), list.end(),
                                       [&](const AudioSession& s) { return !from.processes.alive(s.pid); });
    // Shares the throttle with the reread above: if that one ran during this call,
    // processes_read_at equals now and this one is skipped.
    if (dead_root && due(cache.processes_read_at, now, kProcessReadInterval)) {
        read_process_table(cache, from, now);
        list = fold(cache, peaks);
    }

    // Titles are matched against the freshly folded list; between scans the cached titles are
    // reused.
    if (due(cache.titles_read_at, now, kTitleScanInterval)) scan_titles(cache, from, list, now);
    if (!cache.titles.empty()) {
        for (auto& s : list) {
            auto t = cache.titles.find(unicode::ascii_lower(s.exe_name));
            if (t != cache.titles.end()) s.title = t->second;
        }
    }
    // The comparator already breaks ties by name, so stability only matters for equal peaks and
    // names, which keep fold order.
    if (list.size() >= 2) std::stable_sort(list.begin(), list.end(), audio_session_less);
    return list;
}

}  // namespace zintu::capture
