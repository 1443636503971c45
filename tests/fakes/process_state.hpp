#pragma once
// A process's state letter and parent as /proc/PID/stat gives them.
#include <sys/types.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

namespace zintu::test {

struct ProcStat {
    char state = '?';  // 'R', 'S', 'Z' (ended, not reaped yet), ...
    long parent = 0;
};

// None when the process is gone or its line cannot be read.
inline std::optional<ProcStat> proc_stat(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The short name may hold spaces and ')': the fields come after the last ')'.
    const auto close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return std::nullopt;
    std::istringstream rest(text.substr(close + 2));
    ProcStat out;
    if (!(rest >> out.state >> out.parent)) return std::nullopt;
    return out;
}

inline bool is_zombie(pid_t pid) {
    const auto st = proc_stat(pid);
    return st && st->state == 'Z';
}

}  // namespace zintu::test
