/*
 * FakeDesktop is plain data the test edits. FakeDesktopHandle implements Desktop by reading it
 * through a reference, so any change shows up on the next call. processes and top_level_windows
 * bump a counter on every call, letting tests check how often the costly reads happen. The
 * per-window queries go through find and bump nothing.
 */
#pragma once
// An in-memory desktop: scripted processes, top-level windows and monitors, with counters
// of the costly reads and a switch to make the process list fail.
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "platform/desktop.hpp"

namespace zintu::platform::fake {

struct FakeDesktop {
    std::vector<desktop::ProcessInfo> processes;
    bool processes_fail = false;
    std::vector<TopLevelWindow> windows;  // topmost first
    std::vector<Monitor> monitors{{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}};
    int process_reads = 0;
    int enumerations = 0;

    TopLevelWindow* find(WindowId id) {
        // When ids repeat, the first window with the id wins. The returned pointer is invalidated
        // by any later push_back to windows.
        auto it = std::find_if(windows.begin(), windows.end(), [id](const auto& w) { return w.id == id; });
        return it == windows.end() ? nullptr : &*it;
    }
    // A visible window of an 800 x 600 player at (100, 100).
    TopLevelWindow& add_window(WindowId id, std::uint32_t pid, std::string title, RectI bounds) {
        windows.push_back({id, pid, std::move(title), bounds, true, false, false});
        return windows.back();
    }
};

class FakeDesktopHandle final : public Desktop {
public:
    explicit FakeDesktopHandle(FakeDesktop& d) : d_(d) {}
    Result<std::vector<desktop::ProcessInfo>> processes() override {
        ++d_.process_reads;
        if (d_.processes_fail) return fail("no se pudo leer /proc");
        return d_.processes;
    }
    std::vector<TopLevelWindow> top_level_windows() override {
        ++d_.enumerations;
        return d_.windows;
    }
    bool window_exists(WindowId id) override { return d_.find(id) != nullptr; }
    bool window_minimized(WindowId id) override {
        auto* w = d_.find(id);
        return w && w->minimized;
    }
    std::optional<RectI> window_bounds(WindowId id) override {
        auto* w = d_.find(id);
        // A missing, empty or inverted rectangle reads as no bounds; a width of 0, for example,
        // gives nullopt.
        if (!w || !w->bounds || w->bounds->width() <= 0 || w->bounds->height() <= 0) return std::nullopt;
        return w->bounds;
    }
    std::vector<Monitor> monitors() override { return d_.monitors; }

private:
    FakeDesktop& d_;
};

}  // namespace zintu::platform::fake
