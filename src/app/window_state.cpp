#include "app/window_state.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "desktop/exe_name.hpp"
#include "util/log.hpp"

namespace zintu::app {

namespace {

using platform::Monitor;
using std::int32_t;
using std::int64_t;

constexpr auto kGeometryInterval = std::chrono::milliseconds(250);
constexpr auto kModeChangePause = std::chrono::milliseconds(350);
constexpr auto kSearchInterval = std::chrono::seconds(2);
constexpr double kCursorHideSecs = 2.5;

int32_t clamp32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// Time from `earlier` to `now`; a stamp in the future counts as no time at all.
std::chrono::nanoseconds since(Instant earlier, Instant now) {
    return now <= earlier ? std::chrono::nanoseconds::zero() : now - earlier;
}

bool is_blank(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

std::string_view trim(std::string_view s) {
    auto blank = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!s.empty() && blank(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && blank(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

int64_t overlap_area(const RectI& a, const RectI& b) {
    int64_t w = std::min<int64_t>(a.right, b.right) - std::max<int64_t>(a.left, b.left);
    int64_t h = std::min<int64_t>(a.bottom, b.bottom) - std::max<int64_t>(a.top, b.top);
    return (w > 0 && h > 0) ? w * h : 0;
}

// Squared distance between two rectangles (0 when they touch or overlap).
int64_t distance2(const RectI& a, const RectI& b) {
    int64_t dx = std::max<int64_t>({0, int64_t{b.left} - a.right, int64_t{a.left} - b.right});
    int64_t dy = std::max<int64_t>({0, int64_t{b.top} - a.bottom, int64_t{a.top} - b.bottom});
    return dx * dx + dy * dy;
}

int64_t area_of(const RectI& r) { return std::max<int64_t>(r.width(), 0) * std::max<int64_t>(r.height(), 0); }

}  // namespace

std::string_view window_mode_label(WindowMode mode) {
    switch (mode) {
        case WindowMode::Windowed: return "ventana";
        case WindowMode::Fullscreen: return "pantalla completa";
        case WindowMode::Docked: return "acoplado (avanzado)";
        case WindowMode::Overlay: return "flotante (avanzado)";
    }
    return "ventana";
}

std::string rect_text(const RectI& r) {
    return fmt::format("RectI {{ left: {}, top: {}, right: {}, bottom: {} }}", r.left, r.top, r.right, r.bottom);
}

int32_t sat(double v) {
    if (std::isnan(v)) return 0;
    double r = std::round(v);
    if (r <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (r >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(r);
}

RectI primary_work_area(const std::vector<Monitor>& monitors) {
    for (const Monitor& m : monitors)
        if (m.bounds.left <= 0 && 0 < m.bounds.right && m.bounds.top <= 0 && 0 < m.bounds.bottom) return m.work_area;
    return monitors.empty() ? kFallbackWorkArea : monitors.front().work_area;
}

RectI work_area_near(const std::vector<Monitor>& monitors, const RectI& rect) {
    if (monitors.empty()) return kFallbackWorkArea;
    const Monitor* best = nullptr;
    int64_t best_area = 0;
    for (const Monitor& m : monitors) {
        int64_t a = overlap_area(m.bounds, rect);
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
        int64_t w = std::min<int64_t>(m.bounds.right, rect.right) - std::max<int64_t>(m.bounds.left, rect.left);
        int64_t h = std::min<int64_t>(m.bounds.bottom, rect.bottom) - std::max<int64_t>(m.bounds.top, rect.top);
        if (w >= need_w && h >= need_h) return true;
    }
    return false;
}

Placement wanted_placement(WindowMode mode, const WindowCfg& cfg, float pixels_per_point,
                           const std::optional<TargetWindow>& target, const std::vector<Monitor>& monitors) {
    // At least 0.5; a factor that is not a number counts as 0.5 too.
    const double ppp = pixels_per_point >= 0.5f ? pixels_per_point : 0.5f;
    const int32_t w = sat(static_cast<double>(cfg.dock_width) * ppp);
    if (!target) {
        RectI work = primary_work_area(monitors);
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
    if (target->minimized && cfg.hide_when_spotify_minimized) return {{}, false};

    // A minimised target has no place of its own: stand in for it with a window of three
    // quarters of the work area, centred.
    auto stand_in = [&] {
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
        case DockSide::Auto: right = room_right >= w || room_left < w; break;
    }
    int64_t x = 0;
    if (right) x = room_right >= w ? int64_t{T.right} + gap : std::max<int64_t>(work.left, int64_t{work.right} - w);
    else x = room_left >= w ? int64_t{T.left} - gap - w : work.left;
    int64_t y = std::min<int64_t>(std::max<int64_t>(T.top, work.top), std::max<int64_t>(work.top, work.bottom - h));
    return {{clamp32(x), clamp32(y), clamp32(x + w), clamp32(y + h)}, true};
}

Point snap_position(const RectI& own, const RectI& target, const RectI& work, int32_t gap) {
    const int64_t w = own.width(), h = own.height();
    int64_t x = int64_t{target.right} + gap;
    if (x + w > work.right) {
        x = int64_t{target.left} - (gap + w);
        if (x < work.left) x = std::max<int64_t>(work.left, work.right - w);
    }
    int64_t y = std::min<int64_t>(std::max<int64_t>(target.top, work.top), std::max<int64_t>(work.top, work.bottom - h));
    return {clamp32(x), clamp32(y)};
}

std::optional<TargetWindow> find_target_window(platform::Desktop& desktop, std::string_view target_process) {
    const std::string_view name = trim(target_process);
    auto procs = desktop.processes();
    if (!procs) return std::nullopt;
    std::vector<std::uint32_t> wanted;
    for (const auto& p : *procs)
        if (desktop::exe_names_match(p.exe_name, name)) wanted.push_back(p.pid);
    if (wanted.empty()) return std::nullopt;

    std::optional<TargetWindow> best;
    int64_t best_area = 0;
    for (const auto& win : desktop.top_level_windows()) {
        if (!win.visible || win.tool) continue;
        if (std::find(wanted.begin(), wanted.end(), win.pid) == wanted.end()) continue;
        if (win.title.empty() || is_blank(win.title)) continue;
        RectI bounds;
        if (!win.minimized) {
            if (!win.bounds) continue;
            bounds = *win.bounds;
            if (bounds.width() < 200 || bounds.height() < 150) continue;
        }
        int64_t area = win.minimized ? 0 : area_of(bounds);
        if (!best || area > best_area) {
            best = TargetWindow{win.title, win.id, bounds, win.minimized};
            best_area = area;
        }
    }
    return best;
}

// ---- WindowState ---------------------------------------------------------------------------

WindowState::WindowState(const Clock& clock, std::unique_ptr<platform::Desktop> desktop, WindowFactory make_window)
    : clock_(clock), desktop_(std::move(desktop)), make_window_(std::move(make_window)) {
    // Start in the past so the first frame searches and checks at once.
    const Instant now = clock_.now();
    s_.last_target_search = now - kSearchInterval;
    s_.last_geometry_check = now - kGeometryInterval;
    s_.last_mode_change = now - kModeChangePause;
}

WindowState::~WindowState() = default;

bool WindowState::set_window_mode(WindowMode mode, Config& config, WindowFlags flags) {
    if (mode == config.mode) return false;
    config.mode = mode;
    flags.click_through = mode == WindowMode::Overlay && config.window.overlay_click_through;
    const Instant now = clock_.now();
    s_.applied_mode.reset();
    s_.last_mode_change = now;
    s_.placement_state = 2;
    s_.applied_cursor_hidden = Tri::Unset;
    s_.applied_dark_title = Tri::Unset;
    s_.fullscreen_focus_done = false;
    flags.window_dirty = true;
    flags.last_interaction = now;
    log::get("zintu::app")->info("Modo: {}", window_mode_label(mode));
    return true;
}

bool WindowState::attach(const FrameIo& io) {
    if (own_) return true;
    const auto handle = io.native_handle();
    if (!handle || handle->x11_window == 0 || !make_window_) return false;
    auto made = make_window_(*handle);
    if (!made) {
        if (!attach_failed_logged_)
            log::get("zintu::app")->warn("No se pudo usar la ventana nativa: {:#}", made.error());
        attach_failed_logged_ = true;
        return false;
    }
    own_ = std::move(*made);
    return true;
}

void WindowState::frame(FrameIo& io, Config& config, WindowFlags flags, Instant now) {
    const bool attached = attach(io);
    const auto handle = io.native_handle();
    if (!handle || handle->x11_window == 0) return;
    // The mode's commands go through the runner, so they need no window of our own: a window
    // we cannot drive still changes mode.
    if (s_.applied_mode != config.mode) apply_window_mode(io, config, flags, now);
    if (attached) sync_platform_window(io, config, flags, now);
}

void WindowState::apply_window_mode(FrameIo& io, Config& config, WindowFlags flags, Instant now) {
    using namespace runner;
    const WindowCfg& w = config.window;
    switch (config.mode) {
        case WindowMode::Windowed: {
            io.send_viewport_command(cmd::Fullscreen{false});
            io.send_viewport_command(cmd::Decorations{true});
            io.send_viewport_command(cmd::Resizable{true});
            io.send_viewport_command(
                cmd::Level{w.always_on_top ? WindowLevel::AlwaysOnTop : WindowLevel::Normal});
            const Vec2 size{std::fmax(w.windowed_width, 320.0f), std::fmax(w.windowed_height, 200.0f)};
            io.send_viewport_command(cmd::InnerSize{size});
            if (w.windowed_x && w.windowed_y) {
                Vec2 pos{*w.windowed_x, *w.windowed_y};
                // A position remembered on a monitor that is gone would open the window where
                // nobody can see it: centre it on the primary monitor instead.
                const double ppp = io.pixels_per_point() > 0.0f ? io.pixels_per_point() : 1.0f;
                const auto monitors = desktop_ ? desktop_->monitors() : std::vector<Monitor>{};
                const int32_t pw = sat(size.x * ppp), ph = sat(size.y * ppp);
                const int32_t px = sat(pos.x * ppp), py = sat(pos.y * ppp);
                RectI want{px, py, clamp32(int64_t{px} + pw), clamp32(int64_t{py} + ph)};
                if (!rect_on_a_monitor(want, monitors)) {
                    RectI work = primary_work_area(monitors);
                    pos = {static_cast<float>((work.left + (work.width() - pw) / 2) / ppp),
                           static_cast<float>((work.top + (work.height() - ph) / 2) / ppp)};
                    log::get("zintu::app")
                        ->info("La posición guardada ({}, {}) no está en ningún monitor; se centra la ventana",
                               *w.windowed_x, *w.windowed_y);
                }
                io.send_viewport_command(cmd::OuterPosition{pos});
            }
            break;
        }
        case WindowMode::Fullscreen:
            io.send_viewport_command(cmd::Decorations{true});
            io.send_viewport_command(cmd::Resizable{true});
            io.send_viewport_command(cmd::Fullscreen{true});
            io.send_viewport_command(cmd::Level{WindowLevel::AlwaysOnTop});
            break;
        case WindowMode::Docked:
        case WindowMode::Overlay:
            io.send_viewport_command(cmd::Fullscreen{false});
            io.send_viewport_command(cmd::Decorations{false});
            io.send_viewport_command(cmd::Resizable{false});
            io.send_viewport_command(cmd::Level{WindowLevel::AlwaysOnTop});
            break;
    }
    s_.applied_mode = config.mode;
    s_.last_mode_change = now;
    s_.placement_state = 2;
    flags.window_dirty = true;
}

void WindowState::request_foreground() {
    if (!own_) return;
    foreground_now_or_later();
}

void WindowState::foreground_now_or_later() {
    // Activating a window that is not mapped does nothing (or fails): wait until it is.
    if (s_.applied_visible && own_->is_shown()) {
        own_->set_foreground();
        s_.foreground_pending = false;
    } else {
        s_.foreground_pending = true;
    }
}

void WindowState::sync_platform_window(FrameIo& io, Config& config, WindowFlags flags, Instant now) {
    if (!own_) return;
    runner::NativeWindow* native = io.native_window();
    const WindowMode mode = config.mode;
    WindowCfg& cfg = config.window;

    if (s_.foreground_pending && s_.applied_visible && own_->is_shown()) {
        own_->set_foreground();
        s_.foreground_pending = false;
    }

    // The overlay's click-through follows its setting whenever the setting changes.
    if (s_.seen_overlay_click_through && *s_.seen_overlay_click_through != cfg.overlay_click_through &&
        mode == WindowMode::Overlay)
        flags.click_through = cfg.overlay_click_through;
    s_.seen_overlay_click_through = cfg.overlay_click_through;

    // 1. Cursor hiding.
    const bool idle = std::chrono::duration<double>(since(flags.last_interaction, now)).count() >= kCursorHideSecs;
    const bool hide = mode == WindowMode::Fullscreen && cfg.ui_auto_hide && flags.visible && !flags.menu_open && idle;
    if (tri(hide) != s_.applied_cursor_hidden) {
        if (native) native->set_cursor_visible(!hide);
        if (hide) foreground_now_or_later();
        s_.applied_cursor_hidden = tri(hide);
    }

    // 2. Foreground on entering fullscreen.
    if (mode == WindowMode::Fullscreen) {
        if (!s_.fullscreen_focus_done) {
            foreground_now_or_later();
            s_.fullscreen_focus_done = true;
        }
    } else {
        s_.fullscreen_focus_done = false;
    }

    // 3. Style bits, compared with what the window has now so a refused change is retried.
    const bool layered = mode == WindowMode::Overlay && flags.visible;
    const bool transparent = layered && flags.click_through && !flags.debug_overlay && !flags.menu_open;
    const std::uint32_t old_bits = own_->style_bits();
    std::uint32_t new_bits = old_bits & ~(platform::kStyleLayered | platform::kStyleClickThrough);
    if (layered) new_bits |= platform::kStyleLayered;
    if (transparent) new_bits |= platform::kStyleClickThrough;
    if (new_bits != old_bits) {
        own_->set_style_bits(new_bits);
        log::get("zintu::platform")
            ->debug("Estilos de ventana: 0x{:X} -> 0x{:X} (overlay={}, click={})", old_bits, new_bits, layered,
                    transparent);
    }

    // 4. Opacity, every frame while layered.
    if (layered) {
        float o = std::clamp(cfg.overlay_opacity, 0.0f, 1.0f);
        if (std::isnan(o)) o = 0.0f;
        own_->set_opacity(static_cast<std::uint8_t>(std::clamp(std::round(o * 255.0f), 0.0f, 255.0f)));
    }

    // 5. Title bar.
    const bool dark = mode == WindowMode::Windowed;
    if (s_.applied_dark_title != tri(dark)) {
        own_->set_dark_title(dark);
        s_.applied_dark_title = tri(dark);
    }

    // 6. Topmost; fullscreen leaves it to the window level and re-applies it afterwards.
    if (mode == WindowMode::Fullscreen) {
        s_.applied_topmost = Tri::Unset;
    } else {
        const bool top = mode == WindowMode::Docked || mode == WindowMode::Overlay || cfg.always_on_top;
        if (s_.applied_topmost != tri(top)) {
            own_->set_topmost(top);
            s_.applied_topmost = tri(top);
        }
    }

    // 7. Geometry pass.
    geometry_pass(io, config, flags, now);
}

void WindowState::check_target(Instant now) {
    TargetWindow& t = *s_.target;
    bool lost = false;
    if (!desktop_->window_exists(t.handle)) {
        lost = true;
    } else if (desktop_->window_minimized(t.handle)) {
        t.minimized = true;
    } else if (auto b = desktop_->window_bounds(t.handle)) {
        t.bounds = *b;
        t.minimized = false;
    } else {
        lost = true;
    }
    if (lost) {
        log::get("zintu::app")->info("La ventana de Spotify ya no existe");
        s_.target.reset();
        s_.last_target_search = now;
        s_.placement_state = 2;
    }
}

void WindowState::apply_visibility(FrameIo& io, bool shown) {
    if (shown == s_.applied_visible) return;
    io.send_viewport_command(runner::cmd::Visible{shown});
    s_.applied_visible = shown;
    if (shown) s_.placement_state = 2;
}

void WindowState::remember_geometry(runner::NativeWindow* native, WindowCfg& cfg, float ppp_f) {
    if (!native || native->is_minimized()) return;
    const double ppp = ppp_f > 0.0f ? ppp_f : 1.0;
    const auto size = native->client_size();
    const float w = static_cast<float>(size.width / ppp), h = static_cast<float>(size.height / ppp);
    if (w >= 200.0f && h >= 120.0f) {
        cfg.windowed_width = w;
        cfg.windowed_height = h;
    }
    const auto pos = native->outer_position();
    cfg.windowed_x = static_cast<float>(pos.x / ppp);
    cfg.windowed_y = static_cast<float>(pos.y / ppp);
}

void WindowState::snap_beside_target(const TargetWindow& target, const WindowCfg& cfg, float ppp) {
    if (own_->is_minimized()) return;
    auto own = own_->outer_rect();
    if (!own || own->width() <= 0 || own->height() <= 0) return;
    const RectI work = work_area_near(desktop_->monitors(), target.bounds);
    const int32_t gap = sat(static_cast<double>(ppp) * cfg.dock_gap);
    const Point p = snap_position(*own, target.bounds, work, gap);
    if (p.x == own->left && p.y == own->top) return;
    own_->move_to(p.x, p.y);
}

void WindowState::geometry_pass(FrameIo& io, Config& config, WindowFlags flags, Instant now) {
    runner::NativeWindow* native = io.native_window();
    if (!flags.window_dirty && since(s_.last_geometry_check, now) < kGeometryInterval) return;
    if (since(s_.last_mode_change, now) < kModeChangePause) return;
    s_.last_geometry_check = now;

    if (s_.target) check_target(now);
    if (!s_.target && since(s_.last_target_search, now) >= kSearchInterval) {
        s_.last_target_search = now;
        s_.target = find_target_window(*desktop_, config.window.target_process);
        if (s_.target) {
            log::get("zintu::app")
                ->info("Ventana objetivo encontrada: '{}' en {} (minimizado: {})", s_.target->title,
                       rect_text(s_.target->bounds), s_.target->minimized);
            s_.placement_state = 2;
        }
    }

    WindowCfg& cfg = config.window;
    const float ppp = io.pixels_per_point();
    switch (config.mode) {
        case WindowMode::Windowed:
            remember_geometry(native, cfg, ppp);
            apply_visibility(io, flags.visible);
            if (cfg.follow_spotify && s_.target && !s_.target->minimized) snap_beside_target(*s_.target, cfg, ppp);
            break;
        case WindowMode::Fullscreen:
            apply_visibility(io, flags.visible);
            break;
        case WindowMode::Docked:
        case WindowMode::Overlay: {
            const Placement p = wanted_placement(config.mode, cfg, ppp, s_.target, desktop_->monitors());
            apply_visibility(io, flags.visible && p.shown);
            if (flags.visible && p.shown &&
                (s_.placement_state == 2 || p.rect != s_.last_placement || flags.window_dirty)) {
                RectI r = p.rect;
                r.right = clamp32(std::max<int64_t>(r.right, r.left));
                r.bottom = clamp32(std::max<int64_t>(r.bottom, r.top));
                own_->set_outer_rect(r);
                s_.last_placement = p.rect;
                s_.placement_state = 1;
            }
            break;
        }
    }
    flags.window_dirty = false;
}

std::unique_ptr<WindowState> make_x11_window_state(const Clock& clock) {
    return std::make_unique<WindowState>(clock, platform::open_x11_desktop(), platform::open_x11_window);
}

}  // namespace zintu::app
