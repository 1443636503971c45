// The window logic on a real X server (a private Xvfb, with no window manager, openbox,
// metacity or mutter), with the real runner window turned from a normal window into the strip
// or the overlay: docked beside another application's window, following it when it moves,
// falling back when it closes; the overlay's opacity and click-through.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/frame_io.hpp"
#include "app/window_state.hpp"
#include "fakes/private_x_server.hpp"
#include "runner/runner.hpp"

extern char** environ;

namespace zintu::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zintu::testing::WindowManager;

fs::path find_tool(const char* name) {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
        if (fs::exists(fs::path(dir) / name)) return fs::path(dir) / name;
    return {};
}

// A child process; killed and reaped on destruction.
struct Child {
    pid_t pid = -1;
    int out = -1;  // its standard output, when captured
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }
    void stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
            pid = -1;
        }
        if (out >= 0) close(out), out = -1;
    }
};

bool spawn(Child& c, std::vector<std::string> args, bool capture, int keep_fd = -1) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    int pipefd[2] = {-1, -1};
    if (capture) {
        if (pipe2(pipefd, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
    }
    int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    posix_spawn_file_actions_adddup2(&fa, devnull, 2);
    if (!capture) posix_spawn_file_actions_adddup2(&fa, devnull, 1);
    (void)keep_fd;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&c.pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(devnull);
    if (capture) {
        close(pipefd[1]);
        c.out = pipefd[0];
    }
    if (rc != 0) c.pid = -1;
    return rc == 0;
}

// Reads what a child printed so far (non-blocking).
std::string read_available(int fd) {
    std::string out;
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    char buf[512];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

std::string run_tool(const std::string& command) {
    std::string out;
    if (FILE* p = popen((command + " 2>/dev/null").c_str(), "r")) {
        char buf[512];
        while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        pclose(p);
    }
    return out;
}

long field(const std::string& text, const std::string& name) {
    std::smatch m;
    if (std::regex_search(text, m, std::regex(name + R"(:\s*(-?\d+))"))) return std::stol(m[1]);
    return -100000;
}

// The window's outer rectangle as xwininfo and xprop see it (frame extents added, unless
// `framed` is false: the program's undecorated window, whose extents metacity and mutter leave
// as they were while it had a title bar).
std::optional<RectI> outer_of(std::uint64_t id, bool framed = true) {
    const std::string hex = fmt::format("{:#x}", id);
    std::string info = run_tool("xwininfo -id " + hex);
    if (info.find("Absolute upper-left X") == std::string::npos) return std::nullopt;
    long x = field(info, "Absolute upper-left X"), y = field(info, "Absolute upper-left Y");
    long w = field(info, "Width"), h = field(info, "Height");
    long l = 0, r = 0, t = 0, b = 0;
    std::string ext = framed ? run_tool("xprop -id " + hex + " _NET_FRAME_EXTENTS") : "";
    std::sscanf(ext.c_str(), "_NET_FRAME_EXTENTS(CARDINAL) = %ld, %ld, %ld, %ld", &l, &r, &t, &b);
    return RectI{static_cast<int>(x - l), static_cast<int>(y - t), static_cast<int>(x + w + r),
                 static_cast<int>(y + h + b)};
}

template <class F>
bool wait_for(F&& ok, std::chrono::milliseconds limit = 6s) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (ok()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return ok();
}

// What the test thread and the runner's frames share.
struct Shared {
    std::atomic<std::uint64_t> own_id{0};
    std::atomic<bool> done{false};
    std::atomic<bool> visible{true};  // the user's wish, as the visibility hotkey sets it
    Config config;
};

class Probe final : public runner::Application {
public:
    Probe(Shared& shared) : shared_(shared), config_(shared.config) {
        flags_.click_through = config_.mode == WindowMode::Overlay && config_.window.overlay_click_through;
    }
    void logic(runner::Context& ctx, runner::Frame& frame) override {
        if (auto h = frame.native_handle()) shared_.own_id = h->x11_window;
        RunnerFrameIo io(ctx, frame);
        if (shared_.visible != flags_.visible) flags_.visible = shared_.visible, flags_.window_dirty = true;
        ws_->frame(io, config_, flags_, clock_.now());
        ctx.request_repaint_after(16ms);
        if (shared_.done) ctx.send_viewport_command(runner::cmd::Close{});
    }
    void ui(runner::Context&, runner::Frame&) override {}

private:
    Shared& shared_;
    Config config_;
    const Clock& clock_ = SystemClock::instance();
    std::unique_ptr<WindowState> ws_ = make_x11_window_state(clock_);
    WindowFlags flags_{.last_interaction = clock_.now()};
};

class WindowX11 : public ::testing::TestWithParam<std::optional<WindowManager>> {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display for this test run";
        if (!fs::exists("/usr/bin/Xvfb") || find_tool("xwininfo").empty() || find_tool("xdotool").empty() ||
            find_tool("xprop").empty())
            GTEST_SKIP() << "Xvfb, xwininfo, xprop or xdotool missing";
        helper = fs::canonical("/proc/self/exe").parent_path().parent_path() / "platform" / "zintu-follow-target";
        if (!fs::exists(helper)) GTEST_SKIP() << "helper program not built: " << helper;

        // A private server, so the window manager started here disturbs no other test.
        ASSERT_TRUE(xvfb.start("1920x1080x24")) << "Xvfb did not start";
        // Without a session bus the video start-up forks a bus launcher while this test's
        // script thread runs; such a child can hang before it execs. No bus is needed here.
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zintu-test-bus", 0);

        if (const auto wm = GetParam()) {
            const char* name = zintu::testing::window_manager_name(*wm);
            if (!fs::exists(zintu::testing::window_manager_program(*wm))) GTEST_SKIP() << name << " missing";
            if (*wm == WindowManager::Openbox)
                ASSERT_TRUE(xvfb.start_openbox(6s)) << "openbox did not take the display";
            else
                ASSERT_TRUE(xvfb.start_window_manager(*wm)) << name << " did not take the display";
        }
    }

    // Starts the other application and returns its window id.
    std::uint64_t start_helper() {
        EXPECT_TRUE(spawn(target, {helper.string()}, true));
        std::string out;
        wait_for([&] {
            out += read_available(target.out);
            return out.find('\n') != std::string::npos;
        });
        std::uint64_t id = 0;
        std::sscanf(out.c_str(), "window %lx", &id);
        helper_out = out;
        return id;
    }

    // Runs the runner on this thread with `script` on another; the script ends the run.
    void run(Shared& shared, std::function<void()> script) {
        std::thread t([&] {
            script();
            shared.done = true;
        });
        runner::RunnerOptions options;
        options.window.title = "Zintu";
        options.window.inner_size = runner::Vec2{640, 400};
        options.vsync = false;
        auto result = runner::run("Zintu", options, [&](runner::CreationContext&) {
            return std::make_unique<Probe>(shared);
        });
        if (!result) shared.done = true;
        t.join();
        ASSERT_TRUE(result) << fmt::format("{:#}", result.error());
    }

    zintu::testing::PrivateXServer xvfb;  // declared first: stopped after the clients
    Child target;
    fs::path helper;
    std::string helper_out;
};

TEST_P(WindowX11, DockedBesideTheTargetFollowsItAndFallsBack) {
    Shared shared;
    shared.config.mode = WindowMode::Docked;
    shared.config.window.target_process = "zintu-follow-target.exe";  // a stored Windows name still matches
    shared.config.window.dock_width = 420;
    shared.config.window.dock_gap = 0;
    run(shared, [&] {
        const std::uint64_t target_id = start_helper();
        ASSERT_NE(target_id, 0u);
        ASSERT_TRUE(wait_for([&] { return shared.own_id != 0; }));
        auto beside = [&](std::optional<RectI> t) {
            auto own = outer_of(shared.own_id, false);
            return t && own && own->left == t->right && own->top == t->top && own->width() == 420 &&
                   own->height() == t->height();
        };
        std::optional<RectI> t = outer_of(target_id);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->left, 100);
        EXPECT_TRUE(wait_for([&] { return beside(outer_of(target_id)); }))
            << rect_text(*outer_of(shared.own_id, false)) << " target " << rect_text(*t);

        // The target moves: the strip follows.
        run_tool(fmt::format("xdotool windowmove {:#x} 400 250", target_id));
        EXPECT_TRUE(wait_for([&] {
            auto moved = outer_of(target_id);
            return moved && moved->left != 100 && beside(moved);
        })) << rect_text(*outer_of(shared.own_id, false));

        // The target closes: back to the right edge of the screen, vertically centred.
        target.stop();
        EXPECT_TRUE(wait_for([&] { return outer_of(shared.own_id, false) == RectI{1500, 108, 1920, 972}; }))
            << rect_text(*outer_of(shared.own_id, false));
    });
}

TEST_P(WindowX11, OverlayIsTranslucentAndLetsClicksThrough) {
    Shared shared;
    shared.config.mode = WindowMode::Overlay;
    shared.config.window.target_process = "zintu-follow-target";
    shared.config.window.overlay_opacity = 0.55f;
    shared.config.window.overlay_click_through = true;
    run(shared, [&] {
        const std::uint64_t target_id = start_helper();
        ASSERT_NE(target_id, 0u);
        ASSERT_TRUE(wait_for([&] { return shared.own_id != 0; }));
        const std::string own = fmt::format("{:#x}", shared.own_id.load());
        EXPECT_TRUE(wait_for([&] { return outer_of(shared.own_id, false) == outer_of(target_id); }))
            << rect_text(*outer_of(shared.own_id, false));
        EXPECT_TRUE(wait_for([&] {
            return run_tool("xprop -id " + own + " _NET_WM_WINDOW_OPACITY").find("= 2358021260") != std::string::npos;
        }));  // 140 of 255 in each byte
        EXPECT_NE(run_tool("xprop -id " + own + " _NET_WM_STATE").find("_NET_WM_STATE_ABOVE"), std::string::npos)
            << "always on top";

        // Our window covers the target, yet the click lands on the target.
        std::this_thread::sleep_for(300ms);
        run_tool("xdotool mousemove 500 400 click 1");
        std::string out;
        EXPECT_TRUE(wait_for([&] {
            out += read_available(target.out);
            return out.find("press 500 400") != std::string::npos;
        })) << out;

        // Hidden and shown again (a window manager frames it anew): clicks still pass.
        auto map_state = [&] { return run_tool("xwininfo -id " + own); };
        shared.visible = false;
        EXPECT_TRUE(wait_for([&] { return map_state().find("IsUnMapped") != std::string::npos; }));
        shared.visible = true;
        EXPECT_TRUE(wait_for([&] {
            return map_state().find("IsViewable") != std::string::npos &&
                   outer_of(shared.own_id, false) == outer_of(target_id);
        }));
        std::this_thread::sleep_for(500ms);
        run_tool("xdotool mousemove 600 450 click 1");
        EXPECT_TRUE(wait_for([&] {
            out += read_available(target.out);
            return out.find("press 600 450") != std::string::npos;
        })) << out;
    });
}

INSTANTIATE_TEST_SUITE_P(, WindowX11,
                         ::testing::Values(std::nullopt, WindowManager::Openbox, WindowManager::Metacity,
                                           WindowManager::Mutter),
                         [](const auto& info) {
                             if (!info.param) return std::string("NoWindowManager");
                             std::string name = zintu::testing::window_manager_name(*info.param);
                             name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
                             return name;
                         });

}  // namespace
}  // namespace zintu::app
