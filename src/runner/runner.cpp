#include "runner/runner.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <SDL.h>
#include <epoxy/gl.h>
#include <fmt/format.h>

#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include "gpu/gl/gl_backend.hpp"
#include "runner/desktop_scale.hpp"
#include "runner/display_loss.hpp"
#include "runner/font_scale.hpp"
#include "runner/frame_callbacks.hpp"
#include "runner/hangup.hpp"
#include "runner/toolkit_input.hpp"
#include "runner/viewable_watch.hpp"
#include "util/log.hpp"

namespace zintu::runner {

// ---- small pieces shared with tests through the header -------------------------------------

bool FrameInput::pressed(Key k) const {
    return std::any_of(key_presses.begin(), key_presses.end(), [k](const KeyEvent& p) { return p.key == k; });
}

bool FrameInput::any_click() const {
    return std::any_of(pointer_events.begin(), pointer_events.end(), [](const PointerEvent& e) { return e.click; });
}

void Context::request_repaint_after(std::chrono::nanoseconds delay) {
    if (delay < std::chrono::nanoseconds::zero()) delay = std::chrono::nanoseconds::zero();
    if (!repaint_after_ || delay < *repaint_after_) repaint_after_ = delay;
}

void Context::begin_frame(FrameInput next_input) {
    input = std::move(next_input);
    commands_.clear();
    repaint_after_.reset();
}

namespace detail {
std::optional<NativeHandle> native_handle_of(SDL_Window* window);
// On X11 with no window manager that takes fullscreen requests (false on other drivers).
bool x11_fullscreen_unmanaged(SDL_Window* window);
// Moves and resizes the X11 window itself, whatever SDL believes of its state.
void x11_place(SDL_Window* window, int x, int y, int w, int h, bool raise);
// Asks the X server for a new size of the resizable window, within SDL's limits; false when
// SDL must do it (no X11 window, fullscreen, a fixed size).
bool x11_resize(SDL_Window* window, int w, int h);
}

namespace {

// Window sizes and positions: non-finite values give `fallback`, the rest saturate.
int to_int(float v, int fallback) {
    if (!std::isfinite(v)) return fallback;
    double r = std::round(static_cast<double>(v));
    return static_cast<int>(std::clamp(r, -1'000'000.0, 1'000'000.0));
}

// SDL refuses to create a window larger than this on either side.
constexpr int kMaxWindowSide = 16384;

// A window size the window system can make: within SDL's limit and within the usable area of
// the display (when it can be asked), so a stored size never prevents the start.
void fit_window_size(int display, int& width, int& height) {
    width = std::clamp(width, 1, kMaxWindowSide);
    height = std::clamp(height, 1, kMaxWindowSide);
    SDL_Rect usable{};
    if (display >= 0 && SDL_GetDisplayUsableBounds(display, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        width = std::min(width, usable.w);
        height = std::min(height, usable.h);
    }
}

// The display that holds the point, else the first.
int display_at(int x, int y) {
    const int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; ++i) {
        SDL_Rect b{};
        if (SDL_GetDisplayBounds(i, &b) == 0 && x >= b.x && y >= b.y && x < b.x + b.w && y < b.y + b.h) return i;
    }
    return 0;
}

Key key_of(SDL_Keycode k) {
    switch (k) {
        case SDLK_ESCAPE: return Key::Escape;
        case SDLK_F11: return Key::F11;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return Key::Enter;
        case SDLK_TAB: return Key::Tab;
        case SDLK_SPACE: return Key::Space;
        case SDLK_BACKSPACE: return Key::Backspace;
        case SDLK_DELETE: return Key::Delete;
        default: return Key::Other;
    }
}

PointerButton button_of(Uint8 b) {
    switch (b) {
        case SDL_BUTTON_LEFT: return PointerButton::Primary;
        case SDL_BUTTON_RIGHT: return PointerButton::Secondary;
        case SDL_BUTTON_MIDDLE: return PointerButton::Middle;
        default: return PointerButton::Other;
    }
}

class SdlWindow final : public NativeWindow {
public:
    SdlWindow(SDL_Window* w, const detail::ViewableWatch* viewable) : window_(w), viewable_(viewable) {}
    void set_cursor_visible(bool visible) override { cursor_visible_ = visible; }
    bool is_minimized() const override { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) != 0; }
    // Shown by SDL's account, and viewable by the server's: SDL does not hear of a window
    // manager unmapping the frame around the window.
    bool is_visible() const override {
        Uint32 f = SDL_GetWindowFlags(window_);
        return (f & SDL_WINDOW_SHOWN) != 0 && (f & SDL_WINDOW_HIDDEN) == 0 && (!viewable_ || viewable_->viewable());
    }
    // The size the X server gave the window: SDL takes a size it asked for as the window's
    // at once, and keeps it when the window manager holds the window at the size it had (i3's
    // tiles, a maximised window), answering with that same size, which SDL ignores.
    PixelSize client_size() const override {
        if (viewable_)
            if (auto size = viewable_->size()) return *size;
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window_, &w, &h);
        return {w, h};
    }
    PixelPos outer_position() const override {
        int x = 0, y = 0, top = 0, left = 0;
        SDL_GetWindowPosition(window_, &x, &y);
        if (SDL_GetWindowBordersSize(window_, &top, &left, nullptr, nullptr) != 0) top = left = 0;
        return {x - left, y - top};
    }
    bool cursor_visible() const { return cursor_visible_; }

private:
    SDL_Window* window_;
    const detail::ViewableWatch* viewable_;
    bool cursor_visible_ = true;
};

// Undoes the set-up steps that succeeded, in reverse order.
struct Session {
    bool sdl = false;
    SDL_Window* window = nullptr;
    SDL_GLContext gl = nullptr;
    bool imgui_sdl = false;
    bool imgui_gl = false;
    ImGuiContext* imgui = nullptr;
    ~Session() {
        if (imgui_gl) ImGui_ImplOpenGL3_Shutdown();
        if (imgui_sdl) ImGui_ImplSDL2_Shutdown();
        if (imgui) ImGui::DestroyContext(imgui);
        if (gl) SDL_GL_DeleteContext(gl);
        if (window) SDL_DestroyWindow(window);
        if (sdl) SDL_Quit();
    }
};

// The windowed geometry to return to after fullscreen: without a window manager nobody
// else remembers it.
struct WindowedGeometry {
    int x = 0, y = 0, w = 0, h = 0;
    bool saved = false;
};

// The window's size asked for: of the X server where it can be, so SDL goes on knowing the
// size the window really has (from the server's notices), which it bounds the pointer by.
void request_size(SDL_Window* w, int width, int height) {
    if (!detail::x11_resize(w, width, height)) SDL_SetWindowSize(w, width, height);
}

// Sizes and positions in points become physical pixels; `size` is the window's now.
void apply_command(SDL_Window* w, const ViewportCommand& command, float ppp, PixelSize size, bool& close,
                   WindowedGeometry& windowed) {
    std::visit(
        [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, cmd::Close>) {
                close = true;
            } else if constexpr (std::is_same_v<T, cmd::Visible>) {
                c.value ? SDL_ShowWindow(w) : SDL_HideWindow(w);
            } else if constexpr (std::is_same_v<T, cmd::Fullscreen>) {
                bool now = (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
                if (!c.value && !now) return;
                if (c.value && !now) {
                    SDL_GetWindowPosition(w, &windowed.x, &windowed.y);
                    windowed.w = size.width;
                    windowed.h = size.height;
                    windowed.saved = true;
                }
                // SDL asks the window manager; with none, the window would keep its size.
                const bool unmanaged = detail::x11_fullscreen_unmanaged(w);
                SDL_Rect bounds{};
                const bool cover = c.value && unmanaged &&
                                   SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(w), &bounds) == 0;
                SDL_SetWindowFullscreen(w, c.value ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
                if (cover) detail::x11_place(w, bounds.x, bounds.y, bounds.w, bounds.h, true);
                if (!c.value && windowed.saved) {
                    request_size(w, windowed.w, windowed.h);
                    SDL_SetWindowPosition(w, windowed.x, windowed.y);
                    if (unmanaged) detail::x11_place(w, windowed.x, windowed.y, windowed.w, windowed.h, false);
                }
            } else if constexpr (std::is_same_v<T, cmd::Decorations>) {
                SDL_SetWindowBordered(w, c.value ? SDL_TRUE : SDL_FALSE);
            } else if constexpr (std::is_same_v<T, cmd::Resizable>) {
                SDL_SetWindowResizable(w, c.value ? SDL_TRUE : SDL_FALSE);
            } else if constexpr (std::is_same_v<T, cmd::Level>) {
                SDL_SetWindowAlwaysOnTop(w, c.value == WindowLevel::AlwaysOnTop ? SDL_TRUE : SDL_FALSE);
            } else if constexpr (std::is_same_v<T, cmd::InnerSize>) {
                int width = to_int(c.size.x * ppp, 1), height = to_int(c.size.y * ppp, 1);
                fit_window_size(SDL_GetWindowDisplayIndex(w), width, height);
                request_size(w, width, height);
            } else if constexpr (std::is_same_v<T, cmd::OuterPosition>) {
                // SDL places the client area; the frame sits above and left of it.
                int top = 0, left = 0;
                if (SDL_GetWindowBordersSize(w, &top, &left, nullptr, nullptr) != 0) top = left = 0;
                SDL_SetWindowPosition(w, to_int(c.position.x * ppp, 0) + left, to_int(c.position.y * ppp, 0) + top);
            }
        },
        command);
}

// Whether the window's framebuffer encodes to sRGB on write when GL_FRAMEBUFFER_SRGB is on.
bool default_framebuffer_is_srgb() {
    GLint encoding = GL_LINEAR;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING,
                                          &encoding);
    // A driver that cannot answer leaves an error behind; it must not surface later.
    while (glGetError() != GL_NO_ERROR) {
    }
    return encoding == GL_SRGB;
}

// The window's smallest inner size, given in points.
void set_minimum_size(SDL_Window* w, const std::optional<Vec2>& min_points, float ppp) {
    if (!min_points) return;
    SDL_SetWindowMinimumSize(w, std::max(1, to_int(min_points->x * ppp, 1)), std::max(1, to_int(min_points->y * ppp, 1)));
}

// A length in points whose product with `ppp` (as ImGui's OpenGL back end computes it) is
// `pixels` again, so ImGui's picture covers the surface exactly.
float points_covering(int pixels, float ppp) {
    float v = static_cast<float>(pixels) / ppp;
    while (static_cast<int>(v * ppp) < pixels) v = std::nextafter(v, std::numeric_limits<float>::infinity());
    return v;
}

// Waits for an event or the repaint deadline, whichever comes first; a hangup ends the wait
// too (within one slice), so an application that asks for no repaint still closes.
void wait_for_next_frame(std::optional<std::chrono::steady_clock::time_point> deadline,
                         const detail::HangupWatch& hangup) {
    for (;;) {
        int timeout = 500;
        if (deadline) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            timeout = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 500));
        }
        if (SDL_WaitEventTimeout(nullptr, timeout)) return;
        if (deadline && std::chrono::steady_clock::now() >= *deadline) return;
        if (hangup.received()) return;
    }
}

// Draws the frame ImGui rendered, the registered paint callbacks' passes first, and shows it.
void draw_frame(SDL_Window* window, PixelSize size, RenderState* render_state, const Application& app,
                float pixels_per_point, bool srgb_surface) {
    const int fb_w = size.width, fb_h = size.height;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, fb_w, fb_h);
    glDisable(GL_SCISSOR_TEST);
    ScreenDescriptor screen;
    screen.size_in_pixels[0] = static_cast<std::uint32_t>(std::max(fb_w, 0));
    screen.size_in_pixels[1] = static_cast<std::uint32_t>(std::max(fb_h, 0));
    screen.pixels_per_point = pixels_per_point;
    detail::PaintTarget target;
    bool covered = false;
    if (render_state) {
        detail::prepare_frame_callbacks(*render_state, screen);
        target = {render_state, screen, render_state->device().surface_view(render_state->target_format())};
        // An opaque picture over the whole window hides the clear and what lies under it.
        covered = detail::cover_under_opaque_callback(*render_state, screen, ImGui::GetDrawData());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, fb_w, fb_h);
        glDisable(GL_SCISSOR_TEST);
    }
    if (!covered) {
        // The clear colour is linear: encoded like the scene when the surface is sRGB.
        auto clear = app.clear_color();
        if (srgb_surface) glEnable(GL_FRAMEBUFFER_SRGB);
        glClearColor(clear[0], clear[1], clear[2], clear[3]);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_FRAMEBUFFER_SRGB);
    }
    detail::set_paint_target(&target);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    detail::set_paint_target(nullptr);
    SDL_GL_SwapWindow(window);
}

}  // namespace

Result<void> run(std::string_view app_name, RunnerOptions options, AppCreator creator) {
    auto log = log::get("zintu::runner");
    // Before SDL's connection opens, and until after it closes: no protocol error on any of
    // the program's connections ends it.
    detail::XErrorWatch x_errors;
    // Without an explicit driver SDL could fall back to an invisible one; a missing X display
    // must be an error instead.
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (!driver || !*driver) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    std::string name(app_name);
    SDL_SetHint(SDL_HINT_APP_NAME, name.c_str());

    Session s;
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        return fail(fmt::format("no se pudo iniciar el vídeo de SDL: {}", SDL_GetError()));
    s.sdl = true;

    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    // The scene's last pass writes through sRGB encoding, which needs a framebuffer that can.
    SDL_GL_SetAttribute(SDL_GL_FRAMEBUFFER_SRGB_CAPABLE, 1);

    const WindowOptions& wo = options.window;
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (wo.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (!wo.decorations) flags |= SDL_WINDOW_BORDERLESS;
    if (wo.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (!wo.taskbar) flags |= SDL_WINDOW_SKIP_TASKBAR;
    if (wo.always_on_top) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    if (!wo.visible) flags |= SDL_WINDOW_HIDDEN;
    // The desktop's scale: the window's sizes are given in points.
    std::unique_ptr<detail::DesktopScale> desktop_scale;
    if (const char* current = SDL_GetCurrentVideoDriver(); current && std::string_view(current) == "x11")
        desktop_scale = detail::DesktopScale::open();
    float ppp = desktop_scale ? desktop_scale->factor() : 1.0f;
    if (ppp != 1.0f) log->info("Escala del escritorio: {} píxeles por punto", ppp);
    int x = SDL_WINDOWPOS_UNDEFINED, y = SDL_WINDOWPOS_UNDEFINED;
    if (wo.position) {
        x = to_int(wo.position->x * ppp, 0);
        y = to_int(wo.position->y * ppp, 0);
    } else if (options.centered) {
        x = y = SDL_WINDOWPOS_CENTERED;
    }
    Vec2 size = wo.inner_size.value_or(Vec2{800.0f, 600.0f});
    int width = to_int(size.x * ppp, 800), height = to_int(size.y * ppp, 600);
    fit_window_size(wo.position ? display_at(x, y) : 0, width, height);
    s.window = SDL_CreateWindow(wo.title.c_str(), x, y, width, height, flags);
    if (!s.window) {
        // No sRGB-capable visual: a plain one still shows everything, the scene a little dark.
        SDL_GL_SetAttribute(SDL_GL_FRAMEBUFFER_SRGB_CAPABLE, 0);
        s.window = SDL_CreateWindow(wo.title.c_str(), x, y, width, height, flags);
    }
    if (!s.window) return fail(fmt::format("no se pudo crear la ventana: {}", SDL_GetError()));
    WindowedGeometry windowed;
    if (wo.fullscreen && detail::x11_fullscreen_unmanaged(s.window)) {
        // Nobody else knows the windowed geometry to come back to, nor covers the display.
        SDL_Rect bounds{};
        if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(s.window), &bounds) == 0) {
            windowed = {x, y, width, height, true};
            if (!wo.position) {
                windowed.x = bounds.x + (bounds.w - width) / 2;
                windowed.y = bounds.y + (bounds.h - height) / 2;
            }
            detail::x11_place(s.window, bounds.x, bounds.y, bounds.w, bounds.h, true);
        }
    }
    set_minimum_size(s.window, wo.min_inner_size, ppp);
    if (wo.icon && wo.icon->width > 0 && wo.icon->height > 0 &&
        wo.icon->rgba.size() == std::size_t{wo.icon->width} * wo.icon->height * 4) {
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<std::uint8_t*>(wo.icon->rgba.data()), static_cast<int>(wo.icon->width),
            static_cast<int>(wo.icon->height), 32, static_cast<int>(wo.icon->width * 4), SDL_PIXELFORMAT_RGBA32);
        if (surface) {
            SDL_SetWindowIcon(s.window, surface);
            SDL_FreeSurface(surface);
        }
    }

    s.gl = SDL_GL_CreateContext(s.window);
    if (!s.gl) return fail(fmt::format("no se pudo crear el contexto OpenGL 4.3: {}", SDL_GetError()));
    SDL_GL_MakeCurrent(s.window, s.gl);
    SDL_GL_SetSwapInterval(options.vsync ? 1 : 0);

    IMGUI_CHECKVERSION();
    s.imgui = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // no state files of the toolkit's own
    io.LogFilename = nullptr;
    ImGui::StyleColorsDark();
    if (!ImGui_ImplSDL2_InitForOpenGL(s.window, s.gl)) return fail("no se pudo iniciar ImGui para SDL2");
    s.imgui_sdl = true;
    if (!ImGui_ImplOpenGL3_Init("#version 430 core")) return fail("no se pudo iniciar ImGui para OpenGL");
    s.imgui_gl = true;

    // The surface is sRGB when the framebuffer can encode: passes onto it in that format switch
    // the encoding on for themselves only, so ImGui's panel is written as is.
    const bool srgb_surface = default_framebuffer_is_srgb();
    glDisable(GL_FRAMEBUFFER_SRGB);
    std::unique_ptr<RenderState> render_state;
    if (auto gpu = gpu::gl::create_from_current_context()) {
        if (!srgb_surface) log->warn("la ventana no admite sRGB: la escena se verá más oscura");
        render_state = std::make_unique<RenderState>(
            std::move(*gpu), srgb_surface ? gpu::TextureFormat::Rgba8UnormSrgb : gpu::TextureFormat::Rgba8Unorm);
    } else {
        log->warn("sin estado de GPU: {:#}", gpu.error());
    }

    std::optional<NativeHandle> handle = detail::native_handle_of(s.window);
    x_errors.watch_window(handle);

    std::unique_ptr<detail::ViewableWatch> viewable;
    if (handle) viewable = detail::ViewableWatch::open(*handle);
    SdlWindow native(s.window, viewable.get());
    CreationContext cc{render_state.get(), s.imgui, handle};
    std::unique_ptr<Application> app = creator(cc);
    if (!app) return fail("la aplicación no se pudo crear");

    std::optional<detail::DisplayLossWatch> watch(std::in_place, *app);
    detail::HangupWatch hangup;
    Context ctx(s.imgui);
    struct Press {
        bool down = false;
        Vec2 pos;
    };
    Press presses[4];
    bool focused = (SDL_GetWindowFlags(s.window) & SDL_WINDOW_INPUT_FOCUS) != 0;
    ToolkitInput toolkit_input;
    detail::FontScale font_scale;
    bool font_texture = false;  // ImGui's OpenGL back end made its font texture
    bool close = false;
    bool drawing = true;
    std::uint64_t drawn_frames = 0, unseen_frames = 0;
    PixelSize drawn_size;

    while (!close) {
        // Input since the previous frame.
        FrameInput in;
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            ImGui_ImplSDL2_ProcessEvent(&e);
            toolkit_input.event(e);
            x_errors.note(e);
            switch (e.type) {
                case SDL_QUIT: close = true; break;
                case SDL_WINDOWEVENT:
                    if (e.window.event == SDL_WINDOWEVENT_CLOSE) close = true;
                    if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) focused = true;
                    if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) focused = false;
                    break;
                case SDL_KEYDOWN:
                    in.key_presses.push_back({key_of(e.key.keysym.sym), e.key.keysym.sym, e.key.repeat != 0});
                    break;
                case SDL_MOUSEMOTION:
                    in.pointer_delta.x += static_cast<float>(e.motion.xrel) / ppp;
                    in.pointer_delta.y += static_cast<float>(e.motion.yrel) / ppp;
                    break;
                case SDL_MOUSEBUTTONDOWN:
                case SDL_MOUSEBUTTONUP: {
                    PointerEvent pe;
                    pe.button = button_of(e.button.button);
                    pe.pressed = e.type == SDL_MOUSEBUTTONDOWN;
                    pe.pos = {static_cast<float>(e.button.x) / ppp, static_cast<float>(e.button.y) / ppp};
                    Press& p = presses[static_cast<int>(pe.button)];
                    if (pe.pressed) {
                        p = {true, pe.pos};
                    } else {
                        // A click: pressed here and released without dragging away.
                        pe.click = p.down && std::hypot(pe.pos.x - p.pos.x, pe.pos.y - p.pos.y) < 6.0f;
                        p.down = false;
                    }
                    in.pointer_events.push_back(pe);
                    break;
                }
                case SDL_DROPFILE:
                    if (e.drop.file) {
                        in.dropped_files.emplace_back(e.drop.file);
                        SDL_free(e.drop.file);
                    }
                    break;
                default: break;
            }
        }
        if (hangup.received() && !close) {
            log->info("Se cerró la terminal (SIGHUP): se guarda la configuración y se cierra el programa");
            close = true;
        }
        if (close || x_errors.window_gone()) break;
        if (viewable) viewable->poll();
        // The frame is laid out and drawn at the window's size as the frame starts.
        const PixelSize size = native.client_size();
        if (size != drawn_size) {
            log->debug("Tamaño de dibujo: {}x{} píxeles", size.width, size.height);
            drawn_size = size;
        }
        in.focused = focused;
        if (toolkit_input.pointer_inside())
            in.pointer_pos = Vec2{toolkit_input.pointer().x / ppp, toolkit_input.pointer().y / ppp};

        // A new desktop scale takes effect from this frame on: fonts baked again, the
        // smallest window size kept in points.
        if (desktop_scale && desktop_scale->poll()) {
            ppp = desktop_scale->factor();
            log->info("Escala del escritorio: {} píxeles por punto", ppp);
            set_minimum_size(s.window, wo.min_inner_size, ppp);
        }
        if (font_scale.update(io, ppp) && font_texture) {
            ImGui_ImplOpenGL3_DestroyFontsTexture();
            ImGui_ImplOpenGL3_CreateFontsTexture();
        }
        ImGui_ImplOpenGL3_NewFrame();
        font_texture = true;
        ImGui_ImplSDL2_NewFrame();
        toolkit_input.apply(io, SDL_GetMouseState(nullptr, nullptr));
        // ImGui works in points; its OpenGL back end draws them at `ppp` pixels each. SDL's
        // X11 window and pointer are in physical pixels.
        if (io.DisplaySize.x > 0.0f && io.DisplaySize.y > 0.0f)
            io.DisplaySize = ImVec2(points_covering(size.width, ppp), points_covering(size.height, ppp));
        io.DisplayFramebufferScale = ImVec2(ppp, ppp);
        if (io.MousePos.x != -FLT_MAX) io.MousePos = ImVec2(io.MousePos.x / ppp, io.MousePos.y / ppp);
        ImGui::NewFrame();

        ctx.begin_frame(std::move(in));
        ctx.pixels_per_point = ppp;
        ctx.screen_rect = Rect{{0.0f, 0.0f}, {io.DisplaySize.x, io.DisplaySize.y}};
        Frame frame(render_state.get(), handle, &native);
        app->logic(ctx, frame);
        app->ui(ctx, frame);
        // A repaint delay counts from the request, not from the end of drawing and the swap
        // (which waits for the display): 16 ms must give about 60 frames a second.
        std::optional<std::chrono::steady_clock::time_point> deadline;
        if (auto delay = ctx.repaint_after()) deadline = std::chrono::steady_clock::now() + *delay;
        if (!native.cursor_visible()) ImGui::SetMouseCursor(ImGuiMouseCursor_None);
        // Nobody sees a hidden or minimised window, nor one the window manager keeps out of
        // sight (another workspace, an unmapped frame): the hooks above ran, and nothing is
        // drawn (no scene passes, no toolkit paint, no swap) until it is seen again. Nor is a
        // window that is gone.
        const bool seen = native.is_visible() && !native.is_minimized() && !x_errors.window_gone();
        if (seen && !drawing)
            log->debug("La ventana se ve de nuevo: se dibuja tras {} fotogramas sin dibujar", unseen_frames);
        if (!seen && drawing)
            log->debug("La ventana no se ve: se deja de dibujar tras {} fotogramas dibujados", drawn_frames);
        drawing = seen;
        if (seen) {
            ImGui::Render();
            draw_frame(s.window, size, render_state.get(), *app, ctx.pixels_per_point, srgb_surface);
            ++drawn_frames;
            unseen_frames = 0;
        } else {
            ImGui::EndFrame();
            ++unseen_frames;
        }
        detail::clear_frame_callbacks();
        if (x_errors.window_gone()) break;

        for (const auto& c : ctx.viewport_commands()) apply_command(s.window, c, ppp, size, close, windowed);
        if (close) break;
        if (toolkit_input.input_pending()) deadline = std::chrono::steady_clock::now();
        wait_for_next_frame(deadline, hangup);
    }

    // Another client destroyed the window: the program ends as when it is closed.
    if (x_errors.window_gone())
        log->warn("Otro programa destruyó la ventana: se guarda la configuración y se cierra el programa");
    app->on_exit();
    watch.reset();
    app.reset();
    detail::clear_frame_callbacks();
    render_state.reset();
    return {};
}

}  // namespace zintu::runner
