/*
 * Computes window rectangles in 64-bit arithmetic from monitor lists and saturates the results
 * back to 32 bits with clamp32 and sat. primary_work_area and work_area_near choose a monitor's
 * work area. windowed_place, wanted_placement and snap_position use those areas to size and move
 * the normal, docked and overlay windows. find_target_window scans the desktop's process and
 * window lists for the window to follow. No state is kept between calls.
 */
#include "app/window_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "desktop/process_table.hpp"
#include "util/white_space.hpp"

namespace zintu::app {

namespace {

using platform::Monitor;
using std::int32_t;
using std::int64_t;

// Width and height of the intersection of two rectangles; negative where they miss.
struct Overlap {
    int64_t w, h;
};

// Subtracting in 64 bits keeps differences between extreme 32-bit edges from overflowing.
Overlap overlap_of(const RectI& a, const RectI& b) {
    return {std::min<int64_t>(a.right, b.right) - std::max<int64_t>(a.left, b.left),
            std::min<int64_t>(a.bottom, b.bottom) - std::max<int64_t>(a.top, b.top)};
}

int64_t overlap_area(const RectI& a, const RectI& b) {
    const Overlap o = overlap_of(a, b);
    // Edges that only touch give a width or height of 0 and so an area of 0.
    return (o.w > 0 && o.h > 0) ? o.w * o.h : 0;
}

// The top edge of a window `h` tall that follows `top` but stays inside the work area, its
// top edge first when it is taller than the area.
int64_t top_within(int64_t top, int64_t h, const RectI& work) {
    // Example with a work area from 0 to 1000 and h 300: top -50 gives 0, and top 900 gives 700.
    // With h 1200 the second bound becomes 0, so the result is 0 whatever the top.
    return std::min<int64_t>(std::max<int64_t>(top, work.top), std::max<int64_t>(work.top, work.bottom - h));
}

// Squared distance between two rectangles (0 when they touch or overlap).
int64_t distance2(const RectI& a, const RectI& b) {
    // Example: a.right 100 and b.left 150 give dx 50. When the rectangles overlap along an axis,
    // both differences are negative and the distance along that axis is 0.
    int64_t dx = std::max<int64_t>({0, int64_t{b.left} - a.right, int64_t{a.left} - b.right});
    int64_t dy = std::max<int64_t>({0, int64_t{b.top} - a.bottom, int64_t{a.top} - b.bottom});
    return dx * dx + dy * dy;
}

// Inverted rectangles count as empty instead of giving a negative or positive product.
int64_t area_of(const RectI& r) { return std::max<int64_t>(r.width(), 0) * std::max<int64_t>(r.height(), 0); }

}  // namespace

std::string rect_text(const RectI& r) {
    return fmt::format("RectI {{ left: {}, top: {}, right: {}, bottom: {} }}", r.left, r.top, r.right, r.bottom);
}

int32_t clamp32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

int32_t sat(double v) {
    if (std::isnan(v)) return 0;
    // Infinities fall into the two limit branches after rounding.
    double r = std::round(v);
    if (r <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (r >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(r);
}

RectI primary_work_area(const std::vector<Monitor>& monitors) {
    for (const Monitor& m : monitors)
        if (m.bounds.left <= 0 && 0 < m.bounds.right && m.bounds.top <= 0 && 0 < m.bounds.bottom) return m.work_area;
    // With no monitor holding (0, 0), the first monitor in the list is used.
    return monitors.empty() ? kFallbackWorkArea : monitors.front().work_area;
}

RectI work_area_near(const std::vector<Monitor>& monitors, const RectI& rect) {
    if (monitors.empty()) return kFallbackWorkArea;
    const Monitor* best = nullptr;
    int64_t best_area = 0;
    for (const Monitor& m : monitors) {
        int64_t a = overlap_area(m.bounds, rect);
        // Strict comparisons keep the earlier monitor on a tie, both for the largest overlap here
        // and for the smallest squared distance below, which is used only when no monitor
        // overlaps.
        if (a > best_area) best = &m, best_area = a;
    }
    if (best) return best->work_area;
    int64_t best_d = std::numeric_limits<int64_t>::max();
    for (const Monitor& m : monitors) {
        int64_t d = distance2(m.bounds, rect);
        if (d < best_d) best = &m, best_d = d;
    }
    return best->work_area;
}

bool rect_on_a_monitor(const RectI& rect, const std::vector<Monitor>& monitors) {
    if (monitors.empty()) return true;  // nothing known: trust the position
    // Enough of the window to grab it with the pointer.
    const int64_t need_w = std::clamp<int64_t>(rect.width(), 1, 32);
    const int64_t need_h = std::clamp<int64_t>(rect.height(), 1, 32);
    for (const Monitor& m : monitors) {
        const Overlap o = overlap_of(m.bounds, rect);
        if (o.w >= need_w && o.h >= need_h) return true;
    }
    return false;
}

WindowedPlace windowed_place(int64_t width, int64_t height, FrameSize frame, std::optional<Point> position,
                             std::optional<RectI> current, const std::vector<Monitor>& monitors) {
    WindowedPlace out;
    // The side limit applies before the monitor check, so it holds even with no monitor known.
    out.width = static_cast<int32_t>(std::clamp<int64_t>(width, 1, kMaxWindowSide));
    out.height = static_cast<int32_t>(std::clamp<int64_t>(height, 1, kMaxWindowSide));
    out.position = position;
    if (monitors.empty()) return out;  // nothing known: trust what was asked

    // A negative frame size counts as no frame.
    const int64_t frame_w = std::max<int32_t>(frame.width, 0), frame_h = std::max<int32_t>(frame.height, 0);
    const auto fit_into = [&](const RectI& work) {
        // Example: a work area 1920 wide with a 16-pixel frame cuts an asked width of 2500 to
        // 1904. The floor of 1 applies when the frame is wider than the area.
        out.width = static_cast<int32_t>(std::min<int64_t>(out.width, std::max<int64_t>(work.width() - frame_w, 1)));
        out.height =
            static_cast<int32_t>(std::min<int64_t>(out.height, std::max<int64_t>(work.height() - frame_h, 1)));
    };
    const auto at = [&](Point p) {
        // The outer rectangle whose top-left corner is p: inner size plus frame.
        return RectI{p.x, p.y, clamp32(p.x + out.width + frame_w), clamp32(p.y + out.height + frame_h)};
    };
    // The outer corner that keeps the whole window in the area (its top-left one first when
    // the window is larger than the area all the same).
    const auto inside = [&](Point p, const RectI& work) {
        // Example: a work area from 0 to 1920 with an outer width of 1000 moves x 1500 to 920. An
        // outer width of 2500 gives a bound of -580, which the max raises to 0.
        const int64_t x = std::max<int64_t>(std::min<int64_t>(p.x, work.right - (out.width + frame_w)), work.left);
        const int64_t y = std::max<int64_t>(std::min<int64_t>(p.y, work.bottom - (out.height + frame_h)), work.top);
        return Point{clamp32(x), clamp32(y)};
    };
    if (!position) {
        if (!current) {
            fit_into(primary_work_area(monitors));
            return out;
        }
        const RectI work = work_area_near(monitors, *current);
        fit_into(work);
        const Point now{current->left, current->top};
        const Point p = inside(now, work);
        // A position is reported only when the window must move; otherwise it stays none.
        if (p != now) out.position = p;
        return out;
    }

    // The asked size is kept because fitting to the nearby monitor may shrink it, and the
    // off-monitor case starts again from it for the primary area.
    const int32_t asked_w = out.width, asked_h = out.height;
    // The monitor is chosen with the unfitted size, but the visibility test below uses the fitted
    // one.
    const RectI work = work_area_near(monitors, at(*position));
    fit_into(work);
    if (rect_on_a_monitor(at(*position), monitors)) {
        out.position = inside(*position, work);
        return out;
    }
    const RectI primary = primary_work_area(monitors);
    out.width = asked_w;
    out.height = asked_h;
    fit_into(primary);
    // Example: a primary area from 0 to 1920 and an outer width of 1000 give a left edge of 460. A
    // frame larger than the area makes the offset negative.
    out.position = Point{clamp32(primary.left + (primary.width() - out.width - frame_w) / 2),
                         clamp32(primary.top + (primary.height() - out.height - frame_h) / 2)};
    out.centred = true;
    return out;
}

Placement wanted_placement(WindowMode mode, const WindowCfg& cfg, float pixels_per_point,
                           const std::optional<TargetWindow>& target, const std::vector<Monitor>& monitors) {
    // At least 0.5; a factor that is not a number counts as 0.5 too.
    const double ppp = pixels_per_point >= 0.5f ? pixels_per_point : 0.5f;
    const int32_t w = sat(static_cast<double>(cfg.dock_width) * ppp);
    if (!target) {
        RectI work = primary_work_area(monitors);
        // Without a target, the overlay covers the primary work area. The docked strip sits
        // against the area's right edge, 80% of its height but at least 240, centred vertically: a
        // height of 1040 gives 832 and a top 104 below the area's top.
        if (mode == WindowMode::Overlay) return {work, true};
        int64_t H = std::max<int64_t>(work.height(), 0);
        // The integer part of a 32-bit float product, saturating at the 32-bit limit.
        const double hf = static_cast<double>(static_cast<float>(H) * 0.8f);
        const int64_t h = std::max<int64_t>(
            hf >= 2147483647.0 ? int64_t{std::numeric_limits<int32_t>::max()} : static_cast<int64_t>(hf), 240);
        int64_t x = int64_t{work.right} - w;
        int64_t y = work.top + (H - h) / 2;
        return {{clamp32(x), clamp32(y), work.right, clamp32(y + h)}, true};
    }

    RectI work = work_area_near(monitors, target->bounds);
    // A minimised target with hide_when_spotify_minimized set gives an empty, hidden placement.
    if (target->minimized && cfg.hide_when_spotify_minimized) return {{}, false};

    // A minimised target has no place of its own: stand in for it with a window of three
    // quarters of the work area, centred.
    auto stand_in = [&] {
        // Example: a 1920×1040 area at the origin gives a 1440×780 rectangle spanning (240, 130)
        // to (1680, 910).
        int64_t W = std::max<int64_t>(work.width(), 0), Hw = std::max<int64_t>(work.height(), 0);
        int64_t q = (3 * W) / 4, r = (3 * Hw) / 4;
        return RectI{clamp32(work.left + (W - q) / 2), clamp32(work.top + (Hw - r) / 2),
                     clamp32(work.left + (W + q) / 2), clamp32(work.top + (Hw + r) / 2)};
    };

    if (mode == WindowMode::Overlay) {
        // A target found while minimised has empty bounds; covering nothing would lose the window.
        if (target->minimized && area_of(target->bounds) == 0) return {stand_in(), true};
        return {target->bounds, true};
    }

    RectI T = target->minimized ? stand_in() : target->bounds;
    const int32_t gap = sat(static_cast<double>(cfg.dock_gap) * ppp);
    const int64_t h = std::max<int64_t>(T.height(), 200);
    const int64_t room_right = int64_t{work.right} - (int64_t{T.right} + gap);
    const int64_t room_left = int64_t{T.left} - work.left - gap;
    bool right = true;
    switch (cfg.dock_side) {
        case DockSide::Right: right = true; break;
        case DockSide::Left: right = false; break;
        // Auto docks on the right when the strip fits there, or when it fits on neither side.
        // Example: room_right 100, room_left 500 and w 400 choose the left.
        case DockSide::Auto: right = room_right >= w || room_left < w; break;
    }
    int64_t x = 0;
    // When the chosen side lacks room, the strip is pushed against that side's work edge and may
    // cover the target; on the right it never starts left of the area.
    if (right) x = room_right >= w ? int64_t{T.right} + gap : std::max<int64_t>(work.left, int64_t{work.right} - w);
    else x = room_left >= w ? int64_t{T.left} - gap - w : work.left;
    // The strip follows the target's top, kept inside the work area.
    const int64_t y = top_within(T.top, h, work);
    return {{clamp32(x), clamp32(y), clamp32(x + w), clamp32(y + h)}, true};
}

Point snap_position(const RectI& own, const RectI& target, const RectI& work, int32_t gap) {
    const int64_t w = own.width(), h = own.height();
    int64_t x = int64_t{target.right} + gap;
    // Example: a work area from 0 to 1920, target.right 1700, gap 8 and width 400 give 2108, which
    // is past the edge, so the window goes to target.left - 408. If that is left of the area, it
    // is pushed against the right edge, or against the left edge when it is wider than the area.
    if (x + w > work.right) {
        x = int64_t{target.left} - (gap + w);
        if (x < work.left) x = std::max<int64_t>(work.left, work.right - w);
    }
    return {clamp32(x), clamp32(top_within(target.top, h, work))};
}

std::optional<TargetWindow> find_target_window(platform::Desktop& desktop, std::string_view target_process) {
    const std::string_view name = trim_white_space(target_process);
    auto procs = desktop.processes();
    // A failed process listing gives none, just like finding no matching process.
    if (!procs) return std::nullopt;
    std::vector<std::uint32_t> wanted;
    for (const auto& p : *procs)
        if (desktop::process_named(p, name)) wanted.push_back(p.pid);
    if (wanted.empty()) return std::nullopt;

    std::optional<TargetWindow> best;
    int64_t best_area = 0;
    for (const auto& win : desktop.top_level_windows()) {
        // Windows that are invisible, tool windows, owned by other processes or untitled are
        // skipped. A window that is not minimised also needs bounds of at least 200×150.
        if (!win.visible || win.tool) continue;
        if (std::find(wanted.begin(), wanted.end(), win.pid) == wanted.end()) continue;
        if (trim_white_space(win.title).empty()) continue;
        RectI bounds;
        if (!win.minimized) {
            if (!win.bounds) continue;
            bounds = *win.bounds;
            if (bounds.width() < 200 || bounds.height() < 150) continue;
        }
        // A minimised window scores 0: it is taken only as the first match, and it keeps the
        // default-constructed bounds. A later window with a positive area replaces it, and ties
        // keep the earlier window.
        int64_t area = win.minimized ? 0 : area_of(bounds);
        if (!best || area > best_area) {
            best = TargetWindow{win.title, win.id, bounds, win.minimized};
            best_area = area;
        }
    }
    return best;
}

}  // namespace zintu::app
