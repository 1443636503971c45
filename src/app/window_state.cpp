#include "app/window_state.hpp"

#include <algorithm>
#include <cmath>

#include "app/window_options.hpp"
#include "util/log.hpp"

namespace zintu::app {

namespace {

using platform::Monitor;
using std::int32_t;
using std::int64_t;

constexpr auto kGeometryInterval = std::chrono::milliseconds(250);
constexpr auto kModeChangePause = std::chrono::milliseconds(350);
constexpr auto kSearchInterval = std::chrono::seconds(2);
// How often one wanted rectangle is asked for again while the window stands elsewhere.
constexpr int kPlacementRetries = 3;
constexpr double kCursorHideSecs = 2.5;
// How long after the window is shown a window manager's demands-attention mark is taken away.
constexpr auto kAttentionWatch = std::chrono::seconds(3);

// Time from `earlier` to `now`; a stamp in the future counts as no time at all.
std::chrono::nanoseconds since(Instant earlier, Instant now) {
    return now <= earlier ? std::chrono::nanoseconds::zero() : now - earlier;
}

}  // namespace

bool hotkeys_give_way_back(const platform::HotkeyTable& hotkeys) {
    using platform::HotkeyAction;
    return std::ranges::any_of(hotkeys, [](const auto& entry) {
        const HotkeyAction a = entry.second;
        return a == HotkeyAction::ToggleMenu || a == HotkeyAction::ToggleClickThrough || a == HotkeyAction::CycleMode ||
               a == HotkeyAction::ToggleDebug;
    });
}

std::string_view window_mode_label(WindowMode mode) {
    switch (mode) {
        case WindowMode::Windowed: return "ventana";
        case WindowMode::Fullscreen: return "pantalla completa";
        case WindowMode::Docked: return "acoplado (avanzado)";
        case WindowMode::Overlay: return "flotante (avanzado)";
    }
    return "ventana";
}

WindowState::WindowState(const Clock& clock, std::unique_ptr<platform::Desktop> desktop, WindowFactory make_window)
    : clock_(clock), desktop_(std::move(desktop)), make_window_(std::move(make_window)) {
    // Start in the past so the first frame searches and checks at once.
    const Instant now = clock_.now();
    s_.last_target_search = now - kSearchInterval;
    s_.last_geometry_check = now - kGeometryInterval;
    s_.last_mode_change = now - kModeChangePause;
    s_.attention_watch_end = now + kAttentionWatch;
}

WindowState::~WindowState() = default;

bool WindowState::set_window_mode(WindowMode mode, Config& config, WindowFlags& flags) {
    if (mode == config.mode) return false;
    config.mode = mode;
    flags.click_through = mode == WindowMode::Overlay && config.window.overlay_click_through;
    const Instant now = clock_.now();
    s_.applied_mode.reset();
    s_.last_mode_change = now;
    s_.placement_state = PlacementState::Pending;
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
    // The strip and the overlay start unmapped: the geometry pass shows them once placed.
    if (const runner::NativeWindow* native = io.native_window()) s_.applied_visible = native->is_visible();
    return true;
}

void WindowState::frame(FrameIo& io, Config& config, WindowFlags& flags, Instant now) {
    const bool attached = attach(io);
    const auto handle = io.native_handle();
    if (!handle || handle->x11_window == 0) return;
    // The mode's commands go through the runner, so they need no window of our own: a window
    // we cannot drive still changes mode.
    if (s_.applied_mode != config.mode) apply_window_mode(io, config, flags, now);
    if (attached) {
        sync_platform_window(io, config, flags, now);
    } else if (const runner::NativeWindow* native = io.native_window();
               native && flags.visible && !native->is_visible()) {
        // Nobody would place a window that started unmapped: show it where it is.
        io.send_viewport_command(runner::cmd::Visible{true});
    }
}

void WindowState::apply_window_mode(FrameIo& io, Config& config, WindowFlags& flags, Instant now) {
    using namespace runner;
    const WindowCfg& w = config.window;
    switch (config.mode) {
        case WindowMode::Windowed:
            io.send_viewport_command(cmd::Fullscreen{false});
            io.send_viewport_command(cmd::Decorations{true});
            io.send_viewport_command(cmd::Resizable{true});
            io.send_viewport_command(
                cmd::Level{w.always_on_top ? WindowLevel::AlwaysOnTop : WindowLevel::Normal});
            windowed_geometry(io, config.window);
            s_.work_area_check_pending = true;
            break;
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
    s_.placement_state = PlacementState::Pending;
    flags.window_dirty = true;
}

void WindowState::windowed_geometry(FrameIo& io, WindowCfg& w) {
    using namespace runner;
    const double ppp = io.pixels_per_point() > 0.0f ? io.pixels_per_point() : 1.0f;
    const Vec2 asked{window_size_axis(w.windowed_width, kMinWindowWidth),
                     window_size_axis(w.windowed_height, kMinWindowHeight)};
    const std::optional<Vec2> asked_pos = window_position(w);
    const int32_t asked_w = sat(asked.x * ppp), asked_h = sat(asked.y * ppp);
    std::optional<Point> asked_px;
    if (asked_pos) asked_px = Point{sat(asked_pos->x * ppp), sat(asked_pos->y * ppp)};

    const auto monitors = desktop_ ? desktop_->monitors() : std::vector<Monitor>{};
    const std::optional<RectI> current = own_ ? own_->outer_rect() : std::nullopt;
    // The frame as last measured while windowed; coming from fullscreen or a borderless mode
    // the window has none now, and the check after the mode change measures it.
    const FrameSize frame =
        s_.windowed_frame.value_or(measure_frame(io.native_window(), current).value_or(FrameSize{}));
    // A size larger than the work area is cut to it, frame included, and the window is kept
    // inside it; a position remembered on a monitor that is gone gives way to the centre of
    // the primary one, so the window always shows.
    const WindowedPlace place = windowed_place(asked_w, asked_h, frame, asked_px, current, monitors);
    send_windowed_place(io, place);
    const auto points = [ppp](int32_t px) { return static_cast<float>(px / ppp); };
    if (place.centred)
        log::get("zintu::app")
            ->info("La posición guardada ({}, {}) no está en ningún monitor; se centra la ventana", *w.windowed_x,
                   *w.windowed_y);

    // What the window was given is what it is: remembered at once, so an exit before the next
    // geometry pass saves it too.
    if (place.width != asked_w || place.height != asked_h || !std::isfinite(w.windowed_width) ||
        !std::isfinite(w.windowed_height)) {
        w.windowed_width = points(place.width);
        w.windowed_height = points(place.height);
    }
    if (place.position && place.position != asked_px) {
        w.windowed_x = points(place.position->x);
        w.windowed_y = points(place.position->y);
    } else if ((w.windowed_x && !std::isfinite(*w.windowed_x)) || (w.windowed_y && !std::isfinite(*w.windowed_y))) {
        // A stored coordinate that is no place (NaN, an infinity): the window stays where it
        // was opened, centred, and that is its place from now on.
        if (current) {
            w.windowed_x = points(current->left);
            w.windowed_y = points(current->top);
        } else {
            w.windowed_x.reset();
            w.windowed_y.reset();
        }
    }
}

void WindowState::send_windowed_place(FrameIo& io, const WindowedPlace& place) {
    const double ppp = io.pixels_per_point() > 0.0f ? io.pixels_per_point() : 1.0f;
    const auto points = [ppp](int32_t px) { return static_cast<float>(px / ppp); };
    io.send_viewport_command(runner::cmd::InnerSize{{points(place.width), points(place.height)}});
    if (place.position)
        io.send_viewport_command(
            runner::cmd::OuterPosition{{points(place.position->x), points(place.position->y)}});
}

std::optional<FrameSize> WindowState::measure_frame(runner::NativeWindow* native,
                                                    const std::optional<RectI>& outer) const {
    if (!native || !outer || native->is_minimized()) return std::nullopt;
    const runner::PixelSize inner = native->client_size();
    const int64_t w = outer->width() - inner.width, h = outer->height() - inner.height;
    // A size read while the window changes can disagree with the other: no frame is negative
    // or half the window.
    if (inner.width <= 0 || inner.height <= 0 || w < 0 || h < 0 || 2 * w >= outer->width() ||
        2 * h >= outer->height())
        return std::nullopt;
    return FrameSize{static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

void WindowState::keep_in_work_area(FrameIo& io, WindowCfg& w) {
    runner::NativeWindow* native = io.native_window();
    if (!native || !desktop_ || own_->is_minimized()) return;
    const std::optional<RectI> current = own_->outer_rect();
    const std::optional<FrameSize> frame = measure_frame(native, current);
    if (!frame) return;
    s_.windowed_frame = frame;
    const runner::PixelSize inner = native->client_size();
    const Point corner{current->left, current->top};
    WindowedPlace place = windowed_place(inner.width, inner.height, *frame, corner, current, desktop_->monitors());
    if (place.position == corner) place.position.reset();
    if (place.width == inner.width && place.height == inner.height && !place.position) return;
    send_windowed_place(io, place);
    const double ppp = io.pixels_per_point() > 0.0f ? io.pixels_per_point() : 1.0f;
    w.windowed_width = static_cast<float>(place.width / ppp);
    w.windowed_height = static_cast<float>(place.height / ppp);
    if (place.position) {
        w.windowed_x = static_cast<float>(place.position->x / ppp);
        w.windowed_y = static_cast<float>(place.position->y / ppp);
    }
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

void WindowState::sync_platform_window(FrameIo& io, Config& config, WindowFlags& flags, Instant now) {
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

    // Cursor hiding.
    const bool idle = std::chrono::duration<double>(since(flags.last_interaction, now)).count() >= kCursorHideSecs;
    const bool hide = mode == WindowMode::Fullscreen && cfg.ui_auto_hide && flags.visible && !flags.menu_open && idle;
    if (tri(hide) != s_.applied_cursor_hidden) {
        if (native) native->set_cursor_visible(!hide);
        if (hide) foreground_now_or_later();
        s_.applied_cursor_hidden = tri(hide);
    }

    // Foreground on entering fullscreen.
    if (mode == WindowMode::Fullscreen) {
        if (!s_.fullscreen_focus_done) {
            foreground_now_or_later();
            s_.fullscreen_focus_done = true;
        }
    } else {
        s_.fullscreen_focus_done = false;
    }

    // Style bits, compared with what the window has now so a refused change is retried.
    const bool layered = mode == WindowMode::Overlay && flags.visible;
    const bool wants_transparent = layered && flags.click_through && !flags.debug_overlay && !flags.menu_open;
    const bool transparent = wants_transparent && flags.way_back;
    if (wants_transparent && !flags.way_back && !s_.no_way_back_warned) {
        log::get("zintu::app")
            ->warn("Ningún atajo registrado puede volver a mostrar el menú ni quitar el modo de ignorar clics: "
                   "la ventana flotante seguirá recibiendo clics");
        s_.no_way_back_warned = true;
    }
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

    // Opacity, every frame while layered.
    if (layered) {
        // A value that is no number (a hand-edited file) would make the window invisible and
        // click-through: it counts as the default instead.
        float o = cfg.overlay_opacity;
        if (!std::isfinite(o)) {
            o = WindowCfg{}.overlay_opacity;
            if (!odd_opacity_logged_) {
                log::get("zintu::app")->warn("La opacidad flotante guardada ({}) no es válida; se usa {}",
                                             cfg.overlay_opacity, o);
                odd_opacity_logged_ = true;
            }
        }
        o = std::clamp(o, 0.0f, 1.0f);
        own_->set_opacity(static_cast<std::uint8_t>(std::clamp(std::round(o * 255.0f), 0.0f, 255.0f)));
    }

    // Title bar.
    const bool dark = mode == WindowMode::Windowed;
    if (s_.applied_dark_title != tri(dark)) {
        own_->set_dark_title(dark);
        s_.applied_dark_title = tri(dark);
    }

    // Topmost; fullscreen leaves it to the window level and re-applies it afterwards.
    if (mode == WindowMode::Fullscreen) {
        s_.applied_topmost = Tri::Unset;
    } else {
        const bool top = mode == WindowMode::Docked || mode == WindowMode::Overlay || cfg.always_on_top;
        if (s_.applied_topmost != tri(top)) {
            own_->set_topmost(top);
            s_.applied_topmost = tri(top);
        }
    }

    // Geometry pass.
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
        s_.placement_state = PlacementState::Pending;
    }
}

void WindowState::apply_visibility(FrameIo& io, WindowMode mode, bool shown) {
    if (shown == s_.applied_visible) return;
    // The strip and the overlay come back beside or over the window the user works in: they
    // must not take its keyboard focus.
    if (shown) own_->set_focus_on_show(mode == WindowMode::Windowed || mode == WindowMode::Fullscreen);
    io.send_viewport_command(runner::cmd::Visible{shown});
    s_.applied_visible = shown;
    if (shown) {
        s_.placement_state = PlacementState::Pending;
        // A window manager forgets the stacking state of a window that was hidden.
        s_.applied_topmost = Tri::Unset;
    }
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

void WindowState::geometry_pass(FrameIo& io, Config& config, WindowFlags& flags, Instant now) {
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
            s_.placement_state = PlacementState::Pending;
        }
    }

    WindowCfg& cfg = config.window;
    const float ppp = io.pixels_per_point();
    const bool was_visible = s_.applied_visible;
    switch (config.mode) {
        case WindowMode::Windowed:
            remember_geometry(native, cfg, ppp);
            if (s_.work_area_check_pending && s_.applied_visible) {
                s_.work_area_check_pending = false;
                keep_in_work_area(io, cfg);
            }
            apply_visibility(io, config.mode, flags.visible);
            if (cfg.follow_spotify && s_.target && !s_.target->minimized) snap_beside_target(*s_.target, cfg, ppp);
            break;
        case WindowMode::Fullscreen:
            apply_visibility(io, config.mode, flags.visible);
            break;
        case WindowMode::Docked:
        case WindowMode::Overlay: {
            const Placement p = wanted_placement(config.mode, cfg, ppp, s_.target, desktop_->monitors());
            apply_visibility(io, config.mode, flags.visible && p.shown);
            if (!flags.visible || !p.shown) break;
            RectI r = p.rect;
            r.right = clamp32(std::max<int64_t>(r.right, r.left));
            r.bottom = clamp32(std::max<int64_t>(r.bottom, r.top));
            bool place =
                s_.placement_state == PlacementState::Pending || p.rect != s_.last_placement || flags.window_dirty;
            if (place) {
                s_.placement_retries = 0;
            } else if (s_.placement_retries < kPlacementRetries) {
                // A window manager may put a window elsewhere than asked when it maps it (i3
                // makes room for a title bar it then does not draw): asked again, it obeys.
                const auto now_at = own_->outer_rect();
                if (now_at && *now_at != r) {
                    place = true;
                    ++s_.placement_retries;
                }
            }
            if (place) {
                own_->set_outer_rect(r);
                s_.last_placement = p.rect;
                s_.placement_state = PlacementState::Applied;
            }
            break;
        }
    }
    // Shown by the user's wish, the window needs no one's attention: a manager that maps it
    // without the focus marks it so, and a taskbar entry would blink on.
    if (!was_visible && s_.applied_visible) s_.attention_watch_end = now + kAttentionWatch;
    if (s_.applied_visible && now < s_.attention_watch_end) own_->clear_attention();
    flags.window_dirty = false;
}

std::unique_ptr<WindowState> make_x11_window_state(const Clock& clock) {
    return std::make_unique<WindowState>(clock, platform::open_x11_desktop(), platform::open_x11_window);
}

}  // namespace zintu::app
