// The runner with a real window: under X (DISPLAY) or, without one, SDL's offscreen driver.
#include "runner/runner.hpp"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <epoxy/gl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fakes/capture_log_lines.hpp"
#include "fakes/private_x_server.hpp"
#include "gpu/cover_shader.hpp"
#include "runner/assets.hpp"

// After gtest and our headers: Xlib defines macros such as None and Bool.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace zintu;
using namespace zintu::runner;

namespace {

// Records what the runner asks of an application; `script` runs in logic() every frame.
struct Journal {
    std::vector<std::string> calls;
    int frames = 0;
    int exits = 0;
    bool had_render_state = false;
    std::optional<NativeHandle> handle;
    std::vector<PixelSize> sizes;
    std::vector<bool> visible;
    std::vector<bool> seen;  // visible and not minimised
    std::vector<std::string> paint_checks;
};

class Painter final : public PaintCallback {
public:
    explicit Painter(Journal& j) : j_(j) {}
    void prepare(gpu::Device&, gpu::Queue&, const ScreenDescriptor& screen, gpu::CommandEncoder&,
                 ResourceMap& resources) override {
        j_.calls.push_back("prepare");
        resources.emplace<int>(static_cast<int>(screen.size_in_pixels[0]));
    }
    void paint(const PaintInfo& info, gpu::RenderPass&, const ResourceMap& resources) override {
        j_.calls.push_back("paint");
        GLint vp[4];
        glGetIntegerv(GL_VIEWPORT, vp);
        PixelRect want = info.viewport_in_pixels();
        auto fb_h = static_cast<GLint>(info.screen_size_px[1]);
        if (vp[0] != want.x || vp[1] != fb_h - want.y - want.height || vp[2] != want.width || vp[3] != want.height)
            j_.paint_checks.push_back("viewport");
        if (!resources.get<int>() || *resources.get<int>() != static_cast<int>(info.screen_size_px[0]))
            j_.paint_checks.push_back("resources");
    }

private:
    Journal& j_;
};

class TestApp final : public Application {
public:
    using Script = std::function<void(TestApp&, Context&, Frame&)>;
    TestApp(Journal& j, Script script) : j(j), script(std::move(script)) {}
    void logic(Context& ctx, Frame& frame) override {
        j.calls.push_back("logic");
        ++j.frames;
        j.sizes.push_back(frame.window()->client_size());
        j.visible.push_back(frame.window()->is_visible());
        j.seen.push_back(frame.window()->is_visible() && !frame.window()->is_minimized());
        script(*this, ctx, frame);
    }
    void ui(Context& ctx, Frame&) override {
        j.calls.push_back("ui");
        if (paint) add_paint_callback(ImGui::GetBackgroundDrawList(), {{10, 20}, {110, 70}}, std::make_shared<Painter>(j));
        (void)ctx;
    }
    void on_exit() override {
        j.calls.push_back("exit");
        ++j.exits;
    }
    Journal& j;
    Script script;
    bool paint = false;
};

class RunnerTest : public ::testing::Test {
protected:
    // Xvfb resets itself when its last client leaves, refusing connections for a moment; one
    // connection held for the whole suite keeps the next window from meeting such a reset.
    static void SetUpTestSuite() {
        const char* d = std::getenv("DISPLAY");
        if (d && *d) keeper_ = XOpenDisplay(nullptr);
    }
    static void TearDownTestSuite() {
        if (keeper_) XCloseDisplay(keeper_);
        keeper_ = nullptr;
    }
    static inline Display* keeper_ = nullptr;

    void SetUp() override {
        const char* d = std::getenv("DISPLAY");
        if (!(d && *d) && !std::getenv("SDL_VIDEODRIVER")) {
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
            set_driver_ = true;
        }
    }
    void TearDown() override {
        if (set_driver_) unsetenv("SDL_VIDEODRIVER");
    }

    Result<void> run_app(RunnerOptions opts, TestApp::Script script, bool paint = false) {
        return run("Zintu test", std::move(opts), [&](CreationContext& cc) {
            j.had_render_state = cc.render_state != nullptr;
            j.handle = cc.native_handle;
            auto app = std::make_unique<TestApp>(j, script);
            app->paint = paint;
            return app;
        });
    }

    static RunnerOptions small_window() {
        RunnerOptions o;
        o.window.title = "Zintu test";
        o.window.inner_size = Vec2{320, 200};
        o.centered = true;
        o.vsync = false;
        return o;
    }

    Journal j;
    bool set_driver_ = false;
};

}  // namespace

TEST_F(RunnerTest, HooksInOrderPaintCallbacksAndCloseCommand) {
    auto r = run_app(
        small_window(),
        [](TestApp& app, Context& ctx, Frame&) {
            if (app.j.frames == 3) ctx.send_viewport_command(cmd::Close{});
            ctx.request_repaint_after(std::chrono::milliseconds(1));
        },
        true);
    ASSERT_TRUE(r) << r.error().full();
    ASSERT_TRUE(j.had_render_state) << "no GL 4.3 device";
    EXPECT_EQ(j.frames, 3);
    EXPECT_EQ(j.exits, 1);
    // Per frame: logic, ui, then every prepare before ImGui renders, then paint inside it.
    std::vector<std::string> frame = {"logic", "ui", "prepare", "paint"};
    std::vector<std::string> want;
    for (int i = 0; i < 3; ++i) want.insert(want.end(), frame.begin(), frame.end());
    want.push_back("exit");
    EXPECT_EQ(j.calls, want);
    EXPECT_TRUE(j.paint_checks.empty()) << j.paint_checks.front();
    EXPECT_EQ(j.sizes.front(), (PixelSize{320, 200}));
}

TEST_F(RunnerTest, ViewportCommandsAndHiddenWindowKeepsRunning) {
    auto r = run_app(small_window(), [](TestApp& app, Context& ctx, Frame&) {
        switch (app.j.frames) {
            case 1: ctx.send_viewport_command(cmd::InnerSize{{400, 300}}); break;
            case 3: ctx.send_viewport_command(cmd::Visible{false}); break;
            case 8: ctx.send_viewport_command(cmd::Close{}); break;
            default: break;
        }
        ctx.request_repaint_after(std::chrono::milliseconds(2));
    });
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_EQ(j.frames, 8);  // frames go on while hidden
    EXPECT_EQ(j.exits, 1);
    EXPECT_EQ(j.sizes[2], (PixelSize{400, 300}));
    EXPECT_TRUE(j.visible[2]);
    EXPECT_FALSE(j.visible[5]);
}

// A terminal's Ctrl+C, a plain kill and the terminal closing all end the loop the way a close
// does: the exit hook runs. A program started with SIGHUP ignored (nohup) keeps running.
// While the loop runs SIGPIPE is ignored; both are given back as they were.
TEST_F(RunnerTest, SignalsCloseTheWindowNormally) {
    const auto handler_of = [](int sig) {
        struct sigaction now {};
        sigaction(sig, nullptr, &now);
        return now.sa_handler;
    };
    struct Case {
        int sig;
        void (*start_with)(int);  // the disposition the program starts with
        bool closes;
    } cases[] = {
        {SIGTERM, SIG_DFL, true},
        {SIGINT, SIG_DFL, true},
        {SIGHUP, SIG_DFL, true},
        {SIGHUP, SIG_IGN, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("signal {}, ignored at start: {}", c.sig, c.start_with == SIG_IGN));
        j = {};
        struct sigaction start {}, old_sig{}, old_pipe{};
        start.sa_handler = c.start_with;
        sigemptyset(&start.sa_mask);
        sigaction(c.sig, &start, &old_sig);
        start.sa_handler = SIG_DFL;
        sigaction(SIGPIPE, &start, &old_pipe);
        static int to_raise;
        static void (*pipe_while_running)(int);
        to_raise = c.sig;
        pipe_while_running = nullptr;
        auto r = run_app(small_window(), [](TestApp& app, Context& ctx, Frame&) {
            if (app.j.frames == 1) {
                struct sigaction now {};
                sigaction(SIGPIPE, nullptr, &now);
                pipe_while_running = now.sa_handler;
            }
            if (app.j.frames == 2) std::raise(to_raise);
            if (app.j.frames == 20) ctx.send_viewport_command(cmd::Close{});  // the signal did nothing
            ctx.request_repaint_after(std::chrono::milliseconds(1));
        });
        const auto sig_after = handler_of(c.sig), pipe_after = handler_of(SIGPIPE);
        sigaction(c.sig, &old_sig, nullptr);
        sigaction(SIGPIPE, &old_pipe, nullptr);
        ASSERT_TRUE(r) << r.error().full();
        if (c.closes)
            EXPECT_LE(j.frames, 3);
        else
            EXPECT_EQ(j.frames, 20);
        EXPECT_EQ(j.exits, 1);
        EXPECT_EQ(pipe_while_running, SIG_IGN);
        EXPECT_EQ(pipe_after, SIG_DFL);
        if (c.sig == SIGHUP) {
            EXPECT_EQ(sig_after, c.start_with);
        }
    }
}

TEST_F(RunnerTest, MinimumSizeIconAndNativeHandle) {
    RunnerOptions o = small_window();
    o.window.inner_size = Vec2{100, 90};
    o.window.min_inner_size = Vec2{320, 200};
    o.window.icon = *decode_icon_png(embedded_icon_png());
    auto r = run_app(o, [](TestApp& app, Context& ctx, Frame&) {
        if (app.j.frames == 1) ctx.send_viewport_command(cmd::InnerSize{{50, 50}});  // below the minimum
        if (app.j.frames == 2) ctx.send_viewport_command(cmd::Close{});
        ctx.request_repaint_after(std::chrono::milliseconds(1));
    });
    ASSERT_TRUE(r) << r.error().full();
    ASSERT_EQ(j.frames, 2);
    EXPECT_EQ(j.sizes[0], (PixelSize{320, 200}));
    EXPECT_EQ(j.sizes[1], (PixelSize{320, 200}));
    if (std::getenv("SDL_VIDEODRIVER") == nullptr || std::string(std::getenv("SDL_VIDEODRIVER")) == "x11") {
        EXPECT_TRUE(j.handle.has_value());
    }
}

TEST_F(RunnerTest, OuterPositionAndFullscreenOnX11) {
    const char* d = std::getenv("DISPLAY");
    if (!(d && *d) || set_driver_) GTEST_SKIP() << "needs DISPLAY";
    std::vector<PixelPos> positions;
    auto r = run_app(small_window(), [&](TestApp& app, Context& ctx, Frame& frame) {
        positions.push_back(frame.window()->outer_position());
        switch (app.j.frames) {
            case 1: ctx.send_viewport_command(cmd::OuterPosition{{40, 50}}); break;
            case 3: ctx.send_viewport_command(cmd::Fullscreen{true}); break;
            case 6: ctx.send_viewport_command(cmd::Fullscreen{false}); break;
            default: break;
        }
        // Leaving fullscreen takes a round trip with the X server.
        bool restored = app.j.frames > 6 && app.j.sizes.back() == PixelSize{320, 200};
        if (restored || app.j.frames == 100) ctx.send_viewport_command(cmd::Close{});
        ctx.request_repaint_after(std::chrono::milliseconds(5));
    });
    ASSERT_TRUE(r) << r.error().full();
    ASSERT_GE(j.frames, 7);
    EXPECT_EQ(positions[2], (PixelPos{40, 50}));
    EXPECT_GT(j.sizes[5].width, 320);  // fullscreen covers the screen
    EXPECT_EQ(j.sizes.back(), (PixelSize{320, 200}));
}

namespace {

// Draws linear 0.5 grey over its rectangle through a pipeline in the surface's format.
class GreyScene final : public PaintCallback {
public:
    explicit GreyScene(gpu::TextureFormat format) : format_(format) {}
    void prepare(gpu::Device& device, gpu::Queue&, const ScreenDescriptor&, gpu::CommandEncoder&,
                 ResourceMap&) override {
        if (pipeline_) return;
        auto layout = device.create_bind_group_layout({.label = "zintu test empty layout"});
        group_ = device.create_bind_group({.label = "zintu test empty group", .layout = layout});
        auto module = device.create_shader_module(
            {.label = "zintu test grey", .source = zintu::testing::cover_shader("vs_main", "fs_main", "vec4(0.5, 0.5, 0.5, 1.0)")});
        auto pl = device.create_pipeline_layout({.label = "zintu test layout", .bind_group_layouts = {layout}});
        gpu::RenderPipelineDescriptor d{.label = "zintu test grey pipeline", .layout = pl};
        d.vertex = {.module = module, .entry_point = "vs_main"};
        d.fragment = gpu::FragmentState{.module = module, .entry_point = "fs_main", .targets = {{.format = format_}}};
        pipeline_ = device.create_render_pipeline(d);
    }
    void paint(const PaintInfo&, gpu::RenderPass& pass, const ResourceMap&) override {
        pass.set_pipeline(pipeline_);
        pass.set_bind_group(0, group_);
        pass.draw(3);
    }

private:
    gpu::TextureFormat format_;
    gpu::RenderPipeline pipeline_;
    gpu::BindGroup group_;
};

struct Probe {
    int x, y;
    std::array<std::uint8_t, 4> rgba{};
};

// The scene pass, a panel rectangle in ImGui's own colour, and the cleared background, read
// back at the end of ImGui's drawing, before the swap.
class SrgbApp final : public Application {
public:
    SrgbApp(gpu::TextureFormat format, std::vector<Probe>& probes) : format_(format), probes_(probes) {}
    void logic(Context& ctx, Frame&) override {
        if (++frames_ == 3) ctx.send_viewport_command(cmd::Close{});
        ctx.request_repaint_after(std::chrono::milliseconds(1));
    }
    void ui(Context&, Frame&) override {
        add_paint_callback(ImGui::GetBackgroundDrawList(), {{10, 20}, {110, 70}}, scene_);
        ImGui::GetBackgroundDrawList()->AddRectFilled({150, 20}, {250, 70}, IM_COL32(128, 128, 128, 255));
        ImGui::GetForegroundDrawList()->AddCallback(&SrgbApp::read_back, this);
        ImGui::GetForegroundDrawList()->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
    }
    std::array<float, 4> clear_color() const override { return {0.5f, 0.5f, 0.5f, 1.0f}; }

private:
    static void read_back(const ImDrawList*, const ImDrawCmd* cmd) {
        auto* self = static_cast<SrgbApp*>(cmd->UserCallbackData);
        GLint vp[4];
        glGetIntegerv(GL_VIEWPORT, vp);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        for (Probe& p : self->probes_)
            glReadPixels(p.x, vp[3] - 1 - p.y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.rgba.data());
    }

    gpu::TextureFormat format_;
    std::shared_ptr<GreyScene> scene_ = std::make_shared<GreyScene>(format_);
    std::vector<Probe>& probes_;
    int frames_ = 0;
};

}  // namespace

TEST_F(RunnerTest, SceneAndClearAreSrgbEncodedThePanelIsWrittenAsIs) {
    std::vector<Probe> probes = {{60, 45}, {200, 45}, {300, 150}};  // scene, panel, background
    std::optional<gpu::TextureFormat> format;
    auto r = run("Zintu test", small_window(), [&](CreationContext& cc) -> std::unique_ptr<Application> {
        if (!cc.render_state) return nullptr;
        format = cc.render_state->target_format();
        return std::make_unique<SrgbApp>(*format, probes);
    });
    ASSERT_TRUE(format) << "no GL 4.3 device";
    ASSERT_TRUE(r) << r.error().full();
    const char* d = std::getenv("DISPLAY");
    if (d && *d && !set_driver_) {
        // Mesa's GLX visuals include sRGB-capable ones: the window must get one.
        EXPECT_EQ(*format, gpu::TextureFormat::Rgba8UnormSrgb);
    }
    // Linear 0.5 is 188 once encoded; without an sRGB surface it stays 128.
    const int encoded = *format == gpu::TextureFormat::Rgba8UnormSrgb ? 188 : 128;
    auto near = [](int got, int want) { return std::abs(got - want) <= 1; };
    EXPECT_TRUE(near(probes[0].rgba[0], encoded)) << "scene " << int(probes[0].rgba[0]);
    EXPECT_EQ(probes[1].rgba[0], 128) << "the panel's colours are sRGB bytes already";
    EXPECT_TRUE(near(probes[2].rgba[0], encoded)) << "clear " << int(probes[2].rgba[0]);
    EXPECT_EQ(probes[0].rgba[3], 255);
}

namespace {

// Drawing that takes as long as the repaint delay, like a swap waiting for the display.
class SlowPaint final : public PaintCallback {
public:
    void prepare(gpu::Device&, gpu::Queue&, const ScreenDescriptor&, gpu::CommandEncoder&, ResourceMap&) override {}
    void paint(const PaintInfo&, gpu::RenderPass&, const ResourceMap&) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
};

}  // namespace

TEST_F(RunnerTest, RepaintDelayCountsFromTheRequestNotFromTheEndOfDrawing) {
    std::vector<std::chrono::steady_clock::time_point> starts;
    auto slow = std::make_shared<SlowPaint>();
    struct App final : Application {
        std::vector<std::chrono::steady_clock::time_point>& starts;
        std::shared_ptr<SlowPaint> slow;
        App(std::vector<std::chrono::steady_clock::time_point>& s, std::shared_ptr<SlowPaint> p)
            : starts(s), slow(std::move(p)) {}
        void logic(Context& ctx, Frame&) override {
            starts.push_back(std::chrono::steady_clock::now());
            if (starts.size() == 4) ctx.send_viewport_command(cmd::Close{});
            ctx.request_repaint_after(std::chrono::milliseconds(150));
        }
        void ui(Context&, Frame&) override {
            add_paint_callback(ImGui::GetBackgroundDrawList(), {{0, 0}, {50, 50}}, slow);
        }
    };
    auto r = run("Zintu test", small_window(), [&](CreationContext& cc) -> std::unique_ptr<Application> {
        if (!cc.render_state) return nullptr;
        return std::make_unique<App>(starts, slow);
    });
    ASSERT_TRUE(r) << r.error().full();
    ASSERT_EQ(starts.size(), 4u);
    // Drawing overlaps the delay: frames start about 150 ms apart, not 300 ms (an event may
    // bring a frame earlier, never later).
    auto shortest = std::chrono::milliseconds::max();
    for (std::size_t i = 1; i < starts.size(); ++i)
        shortest = std::min(shortest, std::chrono::duration_cast<std::chrono::milliseconds>(starts[i] - starts[i - 1]));
    EXPECT_LT(shortest.count(), 270);
}

TEST(RunnerStart, MissingDisplayIsAnError) {
    std::string old_display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    const char* old_driver_c = std::getenv("SDL_VIDEODRIVER");
    std::optional<std::string> old_driver = old_driver_c ? std::optional<std::string>(old_driver_c) : std::nullopt;
    unsetenv("SDL_VIDEODRIVER");
    setenv("DISPLAY", ":9876", 1);
    bool created = false;
    auto r = run("Zintu test", RunnerOptions{}, [&](CreationContext&) -> std::unique_ptr<Application> {
        created = true;
        return nullptr;
    });
    if (old_display.empty()) unsetenv("DISPLAY"); else setenv("DISPLAY", old_display.c_str(), 1);
    if (old_driver) setenv("SDL_VIDEODRIVER", old_driver->c_str(), 1);
    ASSERT_FALSE(r);
    EXPECT_FALSE(created);
    EXPECT_FALSE(r.error().text().empty());
}

namespace {

using namespace std::chrono_literals;

enum class Manager { Absent, Stale, Openbox };

// A private X server, so that the test decides whether a window manager runs (Stale: none,
// but the root still names the check window of one that is gone). DISPLAY points at it while
// it lives; `conn` is the test's connection for looking at windows as the server has them.
class PrivateDisplay {
public:
    PrivateDisplay(Manager manager, int width, int height) {
        if (!server_.start(std::to_string(width) + "x" + std::to_string(height) + "x24")) return;
        conn = XOpenDisplay(server_.display().c_str());
        if (!conn) return;
        if (manager == Manager::Stale) {
            const Window root = DefaultRootWindow(conn);
            const Atom check = XInternAtom(conn, "_NET_SUPPORTING_WM_CHECK", False);
            Window gone = XCreateSimpleWindow(conn, root, 0, 0, 1, 1, 0, 0, 0);
            XChangeProperty(conn, root, check, XA_WINDOW, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&gone), 1);
            XDestroyWindow(conn, gone);
            XSync(conn, False);
        }
        ready_ = manager != Manager::Openbox || server_.start_openbox();
    }
    ~PrivateDisplay() {
        if (conn) XCloseDisplay(conn);
    }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    bool ready() const { return ready_; }

    Display* conn = nullptr;

private:
    zintu::testing::PrivateXServer server_;
    bool ready_ = false;
};

// The place of a window's inside on the screen and its size, as the X server has them.
struct ServerGeometry {
    int x = -1, y = -1, w = -1, h = -1;
    bool operator==(const ServerGeometry&) const = default;
};

std::ostream& operator<<(std::ostream& os, const ServerGeometry& g) {
    return os << g.w << "x" << g.h << "+" << g.x << "+" << g.y;
}

ServerGeometry x_geometry(Display* conn, std::uint64_t window) {
    XWindowAttributes a;
    ServerGeometry g;
    if (!XGetWindowAttributes(conn, static_cast<Window>(window), &a)) return g;
    Window child = 0;
    XTranslateCoordinates(conn, static_cast<Window>(window), a.root, 0, 0, &g.x, &g.y, &child);
    g.w = a.width;
    g.h = a.height;
    return g;
}

struct FullscreenCase {
    const char* name;
    Manager manager;
    bool start_fullscreen;
};

}  // namespace

// Fullscreen covers the screen and ends in the windowed geometry, whether or not a window
// manager takes the request: measured by the X server, not by what SDL believes.
TEST_F(RunnerTest, FullscreenCoversTheScreenWithAndWithoutWindowManager) {
    const char* d = std::getenv("DISPLAY");
    if (!(d && *d) || set_driver_) GTEST_SKIP() << "needs DISPLAY";
    if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb missing";
    const FullscreenCase cases[] = {
        {"no window manager", Manager::Absent, false},
        {"no window manager, started fullscreen", Manager::Absent, true},
        {"a window manager that is gone", Manager::Stale, false},
        {"openbox", Manager::Openbox, false},
        {"openbox, started fullscreen", Manager::Openbox, true},
    };
    constexpr int kScreenW = 800, kScreenH = 600;
    const ServerGeometry screen{0, 0, kScreenW, kScreenH};
    // The small window, centred.
    const ServerGeometry centred{(kScreenW - 320) / 2, (kScreenH - 200) / 2, 320, 200};
    for (const FullscreenCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.manager == Manager::Openbox && !std::filesystem::exists("/usr/bin/openbox")) continue;
        PrivateDisplay server(c.manager, kScreenW, kScreenH);
        ASSERT_TRUE(server.ready()) << "private X server did not start";
        j = Journal{};

        RunnerOptions o = small_window();
        o.window.fullscreen = c.start_fullscreen;
        ServerGeometry before, full, after;
        PixelSize full_client;
        int phase = c.start_fullscreen ? 1 : 0;
        const auto started = std::chrono::steady_clock::now();
        auto phase_start = started;
        auto r = run_app(o, [&](TestApp& app, Context& ctx, Frame&) {
            ctx.request_repaint_after(5ms);
            if (!app.j.handle || std::chrono::steady_clock::now() - started > 15s) {
                ctx.send_viewport_command(cmd::Close{});
                return;
            }
            const ServerGeometry now = x_geometry(server.conn, app.j.handle->x11_window);
            const bool late = std::chrono::steady_clock::now() - phase_start > 3s;
            const auto next = [&] {
                ++phase;
                phase_start = std::chrono::steady_clock::now();
            };
            switch (phase) {
                case 0:  // windowed: wait until the window has stayed in one place for a while
                    if (now != before) {
                        before = now;
                        phase_start = std::chrono::steady_clock::now();
                    } else if (now.w > 0 && std::chrono::steady_clock::now() - phase_start > 150ms) {
                        ctx.send_viewport_command(cmd::Fullscreen{true});
                        next();
                    }
                    break;
                case 1:
                    if (now == screen || late) {
                        full = now;
                        full_client = app.j.sizes.back();
                        ctx.send_viewport_command(cmd::Fullscreen{false});
                        next();
                    }
                    break;
                default:
                    if ((now.w == 320 && now.h == 200 && now != full) || late) {
                        after = now;
                        ctx.send_viewport_command(cmd::Close{});
                    }
                    break;
            }
        });
        ASSERT_TRUE(r) << r.error().full();
        ASSERT_TRUE(j.handle.has_value());
        ASSERT_EQ(phase, 2) << "the window never settled";
        EXPECT_EQ(full, screen);
        EXPECT_EQ(full_client, (PixelSize{kScreenW, kScreenH})) << "the frames see the covering size";
        if (c.manager == Manager::Openbox) {
            // The manager's frame moves the inside; where a window that never was windowed
            // goes is the manager's choice.
            EXPECT_EQ(after.w, 320);
            EXPECT_EQ(after.h, 200);
            if (!c.start_fullscreen) {
                EXPECT_EQ(after, before);
            }
        } else {
            if (!c.start_fullscreen) {
                EXPECT_EQ(before, centred);
            }
            EXPECT_EQ(after, centred);
        }
    }
}

namespace {

// Per frame, whether a paint callback was prepared or painted in it; a frame's calls run from
// its "logic" to the next.
std::vector<bool> drawn_frames(const std::vector<std::string>& calls) {
    std::vector<bool> out;
    for (const auto& c : calls) {
        if (c == "logic")
            out.push_back(false);
        else if ((c == "prepare" || c == "paint") && !out.empty())
            out.back() = true;
    }
    return out;
}

// Out of sight: hidden by the program, minimised, or still mapped inside a frame that is not
// (as a window manager hides a window on a workspace that is not shown).
enum class Unseen { Hidden, Minimised, InUnmappedFrame };

struct UnseenCase {
    const char* name;
    Manager manager;
    Unseen how;
};

}  // namespace

// A window nobody can see draws nothing (no paint callback is prepared or painted, nothing is
// swapped) while its hooks keep running every frame; seen again, it draws again at once.
TEST_F(RunnerTest, NothingIsDrawnWhileHiddenMinimisedOrNotViewable) {
    const char* d = std::getenv("DISPLAY");
    if (!(d && *d) || set_driver_) GTEST_SKIP() << "needs DISPLAY";
    if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb missing";
    const UnseenCase cases[] = {
        {"hidden by the program", Manager::Absent, Unseen::Hidden},
        {"minimised through the window manager", Manager::Openbox, Unseen::Minimised},
        {"mapped inside an unmapped frame", Manager::Absent, Unseen::InUnmappedFrame},
    };
    constexpr int kUnseenFrames = 12;
    for (const UnseenCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.manager == Manager::Openbox && !std::filesystem::exists("/usr/bin/openbox")) continue;
        PrivateDisplay server(c.manager, 800, 600);
        ASSERT_TRUE(server.ready()) << "private X server did not start";
        j = Journal{};
        int phase = 0, unseen = 0, seen_again = 0;
        Window frame = 0;
        const auto started = std::chrono::steady_clock::now();
        auto r = run_app(
            small_window(),
            [&](TestApp& app, Context& ctx, Frame&) {
                ctx.request_repaint_after(5ms);
                const bool seen = app.j.seen.back();
                if (!app.j.handle || std::chrono::steady_clock::now() - started > 20s) {
                    ctx.send_viewport_command(cmd::Close{});
                    return;
                }
                const auto window = static_cast<Window>(app.j.handle->x11_window);
                switch (phase) {
                    case 0:  // a few frames on screen, then out of sight
                        if (seen && app.j.frames >= 3) {
                            if (c.how == Unseen::Hidden) {
                                ctx.send_viewport_command(cmd::Visible{false});
                            } else if (c.how == Unseen::Minimised) {
                                XIconifyWindow(server.conn, window, DefaultScreen(server.conn));
                            } else {
                                // The window stays mapped; reparenting maps it again by itself.
                                frame = XCreateSimpleWindow(server.conn, DefaultRootWindow(server.conn), 0, 0, 400,
                                                            300, 0, 0, 0);
                                XReparentWindow(server.conn, window, frame, 0, 0);
                            }
                            XFlush(server.conn);
                            phase = 1;
                        }
                        break;
                    case 1:
                        if (!seen && ++unseen == kUnseenFrames) {
                            if (c.how == Unseen::Hidden) ctx.send_viewport_command(cmd::Visible{true});
                            else XMapWindow(server.conn, c.how == Unseen::Minimised ? window : frame);
                            XFlush(server.conn);
                            phase = 2;
                        }
                        break;
                    default:
                        if (seen && ++seen_again == 3) ctx.send_viewport_command(cmd::Close{});
                        break;
                }
            },
            true);
        ASSERT_TRUE(r) << r.error().full();
        ASSERT_TRUE(j.had_render_state) << "no GL 4.3 device";
        ASSERT_EQ(seen_again, 3) << "the window did not go out of sight and come back (phase " << phase << ")";
        const std::vector<bool> drawn = drawn_frames(j.calls);
        ASSERT_EQ(drawn.size(), j.seen.size());
        int unseen_frames = 0;
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_EQ(drawn[i], j.seen[i]) << "frame " << i + 1 << (j.seen[i] ? " seen" : " unseen");
            unseen_frames += !j.seen[i];
        }
        EXPECT_GE(unseen_frames, kUnseenFrames) << "the hooks go on while nobody sees the window";
        EXPECT_TRUE(drawn.back()) << "drawn again once seen";
        EXPECT_EQ(j.exits, 1);
    }
}

// A protocol error on any Xlib connection of the program (a window gone between two calls) is
// logged once per kind and the frames go on; Xlib's own handler would end the process.
TEST_F(RunnerTest, ProtocolErrorsAreLoggedOncePerKindAndSurvived) {
    const char* d = std::getenv("DISPLAY");
    if (!(d && *d) || set_driver_) GTEST_SKIP() << "needs DISPLAY";
    // A window of another client that is gone, and a connection of the program's own besides
    // the runner's (as the hotkeys have).
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const Window gone = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(other, gone);
    XSync(other, False);
    Display* second = XOpenDisplay(nullptr);
    ASSERT_NE(second, nullptr);

    zintu::capture::fake::CapturedLog log;
    auto r = run_app(small_window(), [&](TestApp& app, Context& ctx, Frame& frame) {
        ctx.request_repaint_after(1ms);
        auto* dpy = frame.native_handle() ? static_cast<Display*>(frame.native_handle()->x11_display) : nullptr;
        if (!dpy) {
            ctx.send_viewport_command(cmd::Close{});
            return;
        }
        Window root = 0;
        int x = 0, y = 0;
        unsigned w = 0, h = 0, border = 0, depth = 0;
        switch (app.j.frames) {
            case 2:  // twice the same kind
                XMapWindow(dpy, gone);
                XMapWindow(dpy, gone);
                XSync(dpy, False);
                break;
            case 3:  // another kind, through a call that waits for its answer
                XGetGeometry(dpy, gone, &root, &x, &y, &w, &h, &border, &depth);
                break;
            case 4:  // the other connection: a new kind, then the first kind again
                XUnmapWindow(second, gone);
                XMapWindow(second, gone);
                XSync(second, False);
                break;
            case 6: ctx.send_viewport_command(cmd::Close{}); break;
            default: break;
        }
    });
    XCloseDisplay(second);
    XCloseDisplay(other);
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_EQ(j.frames, 6);
    EXPECT_EQ(j.exits, 1);
    EXPECT_EQ(log.sink->count_containing("Error del servidor X ignorado"), 3);
    EXPECT_EQ(log.sink->count_containing("X_MapWindow"), 1);
    EXPECT_EQ(log.sink->count_containing("X_GetGeometry"), 1);
    EXPECT_EQ(log.sink->count_containing("X_UnmapWindow"), 1);
}

// Another client destroying the window ends the run as a close does: the exit hook runs, one
// line says why, and the errors the gone window leaves behind are not logged.
TEST_F(RunnerTest, AnotherClientDestroyingTheWindowEndsTheRunAsAClose) {
    const char* d = std::getenv("DISPLAY");
    if (!(d && *d) || set_driver_) GTEST_SKIP() << "needs DISPLAY";
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    zintu::capture::fake::CapturedLog log;
    auto r = run_app(
        small_window(),
        [&](TestApp& app, Context& ctx, Frame&) {
            ctx.request_repaint_after(1ms);
            if (!app.j.handle || app.j.frames > 200) {
                ctx.send_viewport_command(cmd::Close{});
                return;
            }
            if (app.j.frames == 3) {
                XDestroyWindow(other, static_cast<Window>(app.j.handle->x11_window));
                XSync(other, False);
            }
        },
        true);
    XCloseDisplay(other);
    ASSERT_TRUE(r) << r.error().full();
    ASSERT_TRUE(j.handle.has_value());
    EXPECT_LT(j.frames, 200) << "the run went on without its window";
    EXPECT_EQ(j.exits, 1);
    EXPECT_EQ(log.sink->count_containing("Otro programa destruyó la ventana"), 1);
    EXPECT_EQ(log.sink->count_containing("Error del servidor X ignorado"), 0);
}

// At the desktop's scale the application works in points: the window's sizes and position are
// given in points and made in pixels, the toolkit's screen and pointer are in points, fonts are
// baked at the physical size; a new scale takes effect while the window stays.
TEST_F(RunnerTest, PointsAtTheDesktopScale) {
    const char* d = std::getenv("DISPLAY");
    if (!(d && *d) || set_driver_) GTEST_SKIP() << "needs DISPLAY";
    if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb missing";
    PrivateDisplay server(Manager::Absent, 1280, 800);
    ASSERT_TRUE(server.ready()) << "private X server did not start";
    const auto set_dpi = [&](const char* dpi) {
        const std::string text = std::string("Xft.dpi:\t") + dpi + "\n";
        XChangeProperty(server.conn, DefaultRootWindow(server.conn), XA_RESOURCE_MANAGER, XA_STRING, 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<int>(text.size()));
        XSync(server.conn, False);
    };
    set_dpi("192");

    struct Seen {
        float ppp = 0.0f;
        Rect screen;
        ImVec2 display, framebuffer_scale, mouse;
        float font_size = 0.0f, global_scale = 0.0f;
        std::optional<Vec2> pointer;
        PixelSize client;
    };
    std::vector<Seen> seen;
    RunnerOptions o = small_window();
    o.centered = false;
    o.window.position = Vec2{10, 20};
    o.window.min_inner_size = Vec2{100, 50};
    int phase = 0;
    ServerGeometry at;
    const auto started = std::chrono::steady_clock::now();
    auto r = run_app(o, [&](TestApp& app, Context& ctx, Frame& frame) {
        ctx.request_repaint_after(5ms);
        const ImGuiIO& io = ImGui::GetIO();
        seen.push_back({ctx.pixels_per_point, ctx.screen_rect, io.DisplaySize, io.DisplayFramebufferScale,
                        io.MousePos, ImGui::GetFont()->FontSize, io.FontGlobalScale, ctx.input.pointer_pos,
                        frame.window()->client_size()});
        if (!app.j.handle || std::chrono::steady_clock::now() - started > 15s) {
            ctx.send_viewport_command(cmd::Close{});
            return;
        }
        const Window w = static_cast<Window>(app.j.handle->x11_window);
        switch (phase) {
            case 0:
                // The pointer at pixel (100, 60) of the window.
                XWarpPointer(server.conn, 0, w, 0, 0, 0, 0, 100, 60);
                XSync(server.conn, False);
                ++phase;
                break;
            case 1:
                if (ctx.input.pointer_pos == Vec2{50, 30}) {
                    ctx.send_viewport_command(cmd::InnerSize{{200, 150}});
                    ++phase;
                }
                break;
            case 2:
                if (frame.window()->client_size() == PixelSize{400, 300}) {
                    at = x_geometry(server.conn, w);
                    set_dpi("144");
                    ++phase;
                }
                break;
            default:
                if (ctx.pixels_per_point == 1.5f) ctx.send_viewport_command(cmd::Close{});
                break;
        }
    });
    ASSERT_TRUE(r) << r.error().full();
    ASSERT_FALSE(seen.empty());

    const Seen& first = seen.front();
    EXPECT_EQ(first.ppp, 2.0f);
    EXPECT_EQ(first.client, (PixelSize{640, 400}));
    EXPECT_EQ(first.screen.max.x, 320.0f);
    EXPECT_EQ(first.screen.max.y, 200.0f);
    EXPECT_EQ(first.display.x, 320.0f);
    EXPECT_EQ(first.framebuffer_scale.x, 2.0f);
    EXPECT_EQ(first.font_size, 26.0f) << "ImGui's 13 px font baked at 2x";
    EXPECT_EQ(first.global_scale, 0.5f);
    ASSERT_EQ(phase, 3) << "stopped early";
    EXPECT_EQ(at.w, 400);
    EXPECT_EQ(at.h, 300);
    EXPECT_EQ(at.x, 20) << "placed at (10, 20) points";
    EXPECT_EQ(at.y, 40);

    // Moved to pixel (100, 60): point (50, 30) for the application and for ImGui.
    const auto pointed = std::find_if(seen.begin(), seen.end(), [](const Seen& s) { return s.pointer == Vec2{50, 30}; });
    ASSERT_NE(pointed, seen.end());
    EXPECT_EQ(pointed->mouse.x, 50.0f);
    EXPECT_EQ(pointed->mouse.y, 30.0f);

    // The new scale: the window keeps its pixels, the toolkit sees them as more points.
    const Seen& last = seen.back();
    EXPECT_EQ(last.ppp, 1.5f);
    EXPECT_EQ(last.client, (PixelSize{400, 300}));
    EXPECT_NEAR(last.screen.max.x, 400.0f / 1.5f, 1e-3f);
    EXPECT_NEAR(last.display.x, 400.0f / 1.5f, 1e-3f);
    EXPECT_EQ(last.framebuffer_scale.x, 1.5f);
    EXPECT_EQ(last.font_size, 19.5f);
    EXPECT_NEAR(last.global_scale, 1.0f / 1.5f, 1e-6f);
}
