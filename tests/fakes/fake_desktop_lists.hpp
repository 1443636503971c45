#pragma once
// The process table and the window list held in memory: scripted processes (some listed
// but no longer running), a failing refresh, and counters of the reads.
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop/process_table.hpp"
#include "desktop/window_list.hpp"

namespace zintu::desktop::fake {

// A process table held in memory.
class FakeProcessTable final : public ProcessTable {
public:
    std::vector<ProcessInfo> list;
    std::set<uint32_t> dead;  // listed but no longer running
    std::optional<Error> refresh_error;
    int refreshes = 0;

    Result<void> refresh() override {
        ++refreshes;
        if (refresh_error) return std::unexpected(*refresh_error);
        shown_ = list;
        return {};
    }
    const std::vector<ProcessInfo>& processes() const override { return shown_; }
    bool alive(uint32_t pid) const override {
        return !dead.contains(pid) &&
               std::any_of(list.begin(), list.end(), [&](const ProcessInfo& p) { return p.pid == pid; });
    }
    std::optional<std::string> exe_name(uint32_t pid) const override {
        for (const auto& p : list)
            if (p.pid == pid && !dead.contains(pid)) return p.exe_name;
        return std::nullopt;
    }

private:
    std::vector<ProcessInfo> shown_;
};

// A fixed list of top-level windows.
class FakeWindowList final : public WindowList {
public:
    std::vector<TopLevelWindow> windows;
    int scans = 0;
    std::vector<TopLevelWindow> top_level_windows() override {
        ++scans;
        return windows;
    }
};

}  // namespace zintu::desktop::fake
