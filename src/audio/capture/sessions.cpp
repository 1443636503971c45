#include "audio/capture/sessions.hpp"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <set>

#include "util/log.hpp"
#include "util/unicode.hpp"

namespace zintu::capture {
namespace {

constexpr auto kProcessReadInterval = std::chrono::seconds(2);
constexpr auto kTitleScanInterval = std::chrono::milliseconds(1500);

bool due(const std::optional<Instant>& last, Instant now, std::chrono::nanoseconds interval) {
    return !last || (now > *last && now - *last >= interval);
}

void read_process_table(SessionCache& cache, SessionSources& from, Instant now) {
    cache.processes_read_at = now;
    if (auto r = from.processes.refresh(); !r) {
        log::get("zintu::audio::sessions")->debug("No pude leer la tabla de procesos: {:#}", r.error());
        return;
    }
    std::map<uint32_t, ProcessEntry> fresh;
    for (const auto& p : from.processes.processes()) fresh[p.pid] = ProcessEntry{p.exe_name, p.parent};
    cache.processes = std::move(fresh);
}

// The top of the chain of parents that carry the session process's name.
uint32_t tree_root(const SessionCache& cache, uint32_t pid) {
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

std::vector<AudioSession> fold(const SessionCache& cache, const std::vector<SessionPeak>& peaks) {
    std::vector<AudioSession> list;
    for (const auto& sp : peaks) {
        if (sp.pid == 0 || sp.pid == cache.own_pid || !cache.processes.contains(sp.pid)) continue;
        const uint32_t root = tree_root(cache, sp.pid);
        auto it = std::find_if(list.begin(), list.end(), [&](const AudioSession& s) { return s.pid == root; });
        if (it == list.end()) {
            list.push_back(AudioSession{cache.processes.at(sp.pid).name, {}, root, 0.0f});
            it = list.end() - 1;
        }
        if (!std::isnan(sp.peak)) it->peak = std::max(it->peak, sp.peak);
    }
    return list;
}

void scan_titles(SessionCache& cache, SessionSources& from, const std::vector<AudioSession>& list, Instant now) {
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
        std::string title = trim_white_space(w.title);
        if (title.empty()) continue;
        auto b = best.find(key);
        if (b == best.end()) best.emplace(std::move(key), Best{w.area, std::move(title)});
        else if (b->second.area < w.area) b->second = Best{w.area, std::move(title)};
    }
    for (auto& [key, b] : best) titles.emplace(key, std::move(b.title));
    cache.titles = std::move(titles);
}

// Decodes the code point at s[i] (advancing i); invalid bytes decode as themselves.
char32_t decode_at(std::string_view s, size_t& i) {
    const auto c = static_cast<unsigned char>(s[i]);
    int len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (i + static_cast<size_t>(len) > s.size()) len = 1;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += static_cast<size_t>(len);
    return cp;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

}  // namespace

SessionCache SessionCache::create() {
    SessionCache cache;
    cache.own_pid = static_cast<uint32_t>(::getpid());
    return cache;
}

std::string trim_white_space(std::string_view s) {
    size_t start = 0, end = s.size();
    // Leading.
    for (size_t i = 0; i < s.size();) {
        size_t at = i;
        if (!is_white_space(decode_at(s, i))) {
            start = at;
            break;
        }
        start = i;
    }
    // Trailing: walk forward, remembering where the last non-space ended.
    size_t last_end = start;
    for (size_t i = start; i < s.size();) {
        if (!is_white_space(decode_at(s, i))) last_end = i;
    }
    end = last_end;
    return std::string(s.substr(start, end - start));
}

bool audio_session_less(const AudioSession& a, const AudioSession& b) {
    auto key = [](float f) {
        auto bits = std::bit_cast<int32_t>(f);
        return bits < 0 ? static_cast<int32_t>(bits ^ 0x7fffffff) : bits;
    };
    const int32_t ka = key(a.peak), kb = key(b.peak);
    if (ka != kb) return ka > kb;
    return unicode::ascii_lower(a.exe_name) < unicode::ascii_lower(b.exe_name);
}

std::vector<AudioSession> list_audio_sessions(SessionCache& cache, SessionSources& from) {
    auto read = from.audio.read_sessions();
    if (!read) {
        log::get("zintu::audio::sessions")->debug("No pude leer las sesiones de audio: {:#}", read.error());
        return {};
    }
    const std::vector<SessionPeak>& peaks = *read;
    const Instant now = from.clock.now();

    const bool unknown_pid = std::any_of(peaks.begin(), peaks.end(),
                                         [&](const SessionPeak& p) { return !cache.processes.contains(p.pid); });
    if (!peaks.empty() && (cache.processes.empty() || unknown_pid) &&
        due(cache.processes_read_at, now, kProcessReadInterval)) {
        read_process_table(cache, from, now);
    }

    std::vector<AudioSession> list = fold(cache, peaks);

    // A root that has exited means the table is stale (its tree changed or its
    // id was reused): read it again, or the capture would chase a dead process.
    const bool dead_root = std::any_of(list.begin(), list.end(),
                                       [&](const AudioSession& s) { return !from.processes.alive(s.pid); });
    if (dead_root && due(cache.processes_read_at, now, kProcessReadInterval)) {
        read_process_table(cache, from, now);
        list = fold(cache, peaks);
    }

    if (due(cache.titles_read_at, now, kTitleScanInterval)) scan_titles(cache, from, list, now);
    if (!cache.titles.empty()) {
        for (auto& s : list) {
            auto t = cache.titles.find(unicode::ascii_lower(s.exe_name));
            if (t != cache.titles.end()) s.title = t->second;
        }
    }
    if (list.size() >= 2) std::stable_sort(list.begin(), list.end(), audio_session_less);
    return list;
}

}  // namespace zintu::capture
