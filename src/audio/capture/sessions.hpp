#pragma once
// The list of programs playing audio: sessions folded into process trees,
// with a window title and the loudest peak, ordered loudest first.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_shared.hpp"
#include "audio/capture/backend.hpp"
#include "desktop/process_table.hpp"
#include "desktop/window_list.hpp"
#include "util/clock.hpp"

namespace zintu::capture {

struct ProcessEntry {
    std::string name;
    std::optional<uint32_t> parent;
    std::vector<std::string> other_names{};
};

// The lister's memory between calls; lives as long as the capture thread.
struct SessionCache {
    std::optional<Instant> processes_read_at;
    std::optional<Instant> titles_read_at;
    std::map<uint32_t, ProcessEntry> processes;
    std::map<std::string, std::string> titles;  // lower-cased exe name -> title
    uint32_t own_pid = 0;

    // An empty cache that knows this program's own process id.
    static SessionCache create();
};

// Where the lister reads from.
struct SessionSources {
    AudioSystem& audio;
    desktop::ProcessTable& processes;
    desktop::WindowList* windows = nullptr;  // null: no titles
    const Clock& clock;
};

// Never fails: a failed read is logged at debug level and gives an empty list.
std::vector<AudioSession> list_audio_sessions(SessionCache& cache, SessionSources& from);

// Loudest first (IEEE total order), then by ASCII-lower-cased name.
bool audio_session_less(const AudioSession& a, const AudioSession& b);

}  // namespace zintu::capture
