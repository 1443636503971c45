#pragma once
// A private Xvfb for one test: nothing else on the shared test display (focus changes,
// typed keys, window managers) can disturb it. By default the test process's DISPLAY points
// at it until the server is stopped; a test that only hands the display to child processes
// can leave DISPLAY alone. It can run one of several real window managers (openbox,
// metacity, mutter as an X11 compositing manager, i3, xfwm4). Tests that include it link xcb.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <xcb/xcb.h>

extern char** environ;

namespace zintu::testing {

enum class WindowManager { Openbox, Metacity, Mutter, I3, Xfwm4 };

inline const char* window_manager_name(WindowManager wm) {
    switch (wm) {
        case WindowManager::Openbox: return "openbox";
        case WindowManager::Metacity: return "metacity";
        case WindowManager::Mutter: return "mutter";
        case WindowManager::I3: return "i3";
        case WindowManager::Xfwm4: return "xfwm4";
    }
    return "?";
}

// The program a window manager needs installed.
inline std::filesystem::path window_manager_program(WindowManager wm) {
    switch (wm) {
        case WindowManager::Openbox: return "/usr/bin/openbox";
        case WindowManager::Metacity: return "/usr/bin/metacity";
        case WindowManager::Mutter: return "/usr/bin/mutter";
        case WindowManager::I3: return "/usr/bin/i3";
        case WindowManager::Xfwm4: return "/usr/bin/xfwm4";
    }
    return {};
}

class PrivateXServer {
public:
    PrivateXServer() = default;
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;
    ~PrivateXServer() { stop(); }

    // Starts the server (and, unless told not to, points DISPLAY at it); false when Xvfb is
    // missing or fails.
    bool start(const std::string& size = "1920x1080x24", bool point_display = true) {
        stop();
        const std::filesystem::path xvfb = "/usr/bin/Xvfb";
        if (!std::filesystem::exists(xvfb)) return false;
        // A display number of our own choosing (Xvfb's -displayfd races when several servers
        // start at once); a number another server holds makes this one exit, and we try again.
        unsigned seed = static_cast<unsigned>(getpid()) * 7919u +
                        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
        for (int attempt = 0; attempt < 20; ++attempt) {
            seed = seed * 1103515245u + 12345u;
            const int number = 200 + static_cast<int>((seed >> 8) % 3000);
            const std::string name = ":" + std::to_string(number);
            if (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock") ||
                std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)))
                continue;
            pid_ = spawn_quiet({xvfb.string(), name, "-screen", "0", size, "-nolisten", "tcp", "-noreset"}, environ,
                               true);
            if (pid_ <= 0) return false;
            display_ = name;
            // Wait until it answers, or until it gives up the number.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
            bool answered = false;
            while (std::chrono::steady_clock::now() < end) {
                int status = 0;
                if (waitpid(pid_, &status, WNOHANG) == pid_) {
                    pid_ = -1;
                    break;
                }
                if (names_window_manager()) {
                    answered = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (answered) break;
            stop();
            display_.clear();
        }
        if (display_.empty()) return false;
        if (point_display) {
            pointed_ = true;
            if (const char* old = std::getenv("DISPLAY")) saved_display_ = old;
            setenv("DISPLAY", display_.c_str(), 1);
        }
        return true;
    }

    // Starts openbox on this server and waits, at most `limit`, until it manages windows;
    // false when openbox is missing, fails or is not ready in time.
    bool start_openbox(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return start_window_manager(WindowManager::Openbox, limit);
    }

    // Starts a window manager on this server and waits, at most `limit`, until it manages
    // windows; false when it is missing, fails or is not ready in time. It gets DISPLAY, PATH
    // and a home, runtime folder and settings of its own, nothing else of the caller's session;
    // metacity, mutter and xfwm4 get a session bus of their own (none is started on the fly
    // then). `rules` are the manager's own: lines added to i3's configuration, or <application>
    // entries added to openbox's; the others take none.
    bool start_window_manager(WindowManager wm, std::chrono::milliseconds limit = std::chrono::seconds(30),
                              const std::string& rules = "") {
        if (pid_ <= 0 || wm_ > 0) return false;
        const std::filesystem::path program = window_manager_program(wm);
        if (!std::filesystem::exists(program)) return false;
        std::vector<std::string> args;
        std::vector<std::string> env{"DISPLAY=" + display_};
        if (wm == WindowManager::Openbox) {
            args = {program.string(), "--sm-disable"};
            if (!rules.empty()) {
                // The system's configuration with the rules among its applications.
                std::ifstream in("/etc/xdg/openbox/rc.xml");
                std::string config(std::istreambuf_iterator<char>(in), {});
                const auto end = config.rfind("</applications>");
                if (end == std::string::npos || !make_wm_home()) return false;
                config.insert(end, rules + "\n");
                const std::filesystem::path file = wm_home_ / "rc.xml";
                std::ofstream(file) << config;
                args.insert(args.end(), {"--config-file", file.string()});
            }
        } else {
            if (!make_wm_home()) return false;
            env.push_back(std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
            env.push_back("HOME=" + wm_home_.string());
            env.push_back("XDG_RUNTIME_DIR=" + wm_home_.string());
            env.push_back("XDG_CONFIG_HOME=" + (wm_home_ / "config").string());
            // GNOME's settings stay in memory: nothing is read from or written to a dconf store.
            env.push_back("GSETTINGS_BACKEND=memory");
            env.push_back("NO_AT_BRIDGE=1");
            switch (wm) {
                case WindowManager::Metacity:
                    args = {"/usr/bin/dbus-run-session", "--", program.string(), "--replace"};
                    break;
                case WindowManager::Mutter:
                    args = {"/usr/bin/dbus-run-session", "--", program.string(), "--x11", "--replace"};
                    break;
                case WindowManager::Xfwm4:
                    // Its settings daemon starts on that bus, with nothing stored.
                    args = {"/usr/bin/dbus-run-session", "--", program.string(), "--replace"};
                    break;
                case WindowManager::I3: {
                    // No bar, no first-start wizard; a valid file shows no nagbar.
                    const std::filesystem::path config = wm_home_ / "i3.conf";
                    std::ofstream(config) << "# i3 config file (v4)\nfont pango:monospace 8\n" << rules << "\n";
                    args = {program.string(), "-c", config.string()};
                    break;
                }
                case WindowManager::Openbox: break;
            }
            if (!std::filesystem::exists(args[0])) return false;
        }
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        // A process group of its own: a session bus and the manager under it stop together.
        wm_ = spawn_quiet(std::move(args), envp.data(), true, true,
                          wm_home_.empty() ? std::string("/dev/null") : (wm_home_ / "wm.log").string());
        if (wm_ <= 0) return false;
        return wait_until_managed(std::chrono::steady_clock::now() + limit);
    }

    // Starts a client program (the first argument a full path) on this server, with only
    // DISPLAY and PATH of the caller's environment; it is stopped before the server. False when
    // it could not be started.
    bool start_client(std::vector<std::string> args) {
        if (pid_ <= 0) return false;
        std::string env_display = "DISPLAY=" + display_;
        std::string env_path = std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
        std::vector<char*> envp{env_display.data(), env_path.data(), nullptr};
        const pid_t pid = spawn_quiet(std::move(args), envp.data(), true);
        if (pid <= 0) return false;
        clients_.push_back(pid);
        return true;
    }

    // Whether the root window's _NET_SUPPORTING_WM_CHECK names a window; nullopt when the
    // server does not answer.
    std::optional<bool> names_window_manager() const {
        const std::string check = run("xprop -root _NET_SUPPORTING_WM_CHECK");
        if (!check.starts_with("_NET_SUPPORTING_WM_CHECK")) return std::nullopt;
        return check.find("window id") != std::string::npos;
    }

    // The output of a shell command run with DISPLAY naming this server (stderr dropped).
    std::string run(const std::string& command) const {
        std::string out;
        // In UTF-8 whatever locale the test runs in (a new user's often has none): xdotool
        // types nothing at all of a text it cannot decode, such as "−1" in the C locale.
        if (FILE* f = popen(("LC_ALL=C.UTF-8 DISPLAY=" + display_ + " " + command + " 2>/dev/null").c_str(), "r")) {
            char buf[512];
            while (size_t n = fread(buf, 1, sizeof buf, f)) out.append(buf, n);
            pclose(f);
        }
        return out;
    }

    // Stops the clients, the window manager, then the server, and gives DISPLAY back.
    void stop() {
        for (pid_t& pid : clients_) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        clients_.clear();
        if (wm_ > 0) {
            kill(-wm_, SIGTERM);
            waitpid(wm_, nullptr, 0);
            // What the group left behind (a session bus) must not outlive the server.
            kill(-wm_, SIGKILL);
            wm_ = -1;
        }
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (!wm_home_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(wm_home_, ec);
            wm_home_.clear();
        }
        if (pointed_) {
            pointed_ = false;
            if (saved_display_)
                setenv("DISPLAY", saved_display_->c_str(), 1);
            else
                unsetenv("DISPLAY");
            saved_display_.reset();
        }
    }

    // What the window manager wrote to its error output so far (openbox's is dropped unless it
    // was given rules).
    std::string window_manager_log() const {
        if (wm_home_.empty()) return {};
        std::ifstream in(wm_home_ / "wm.log");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The display name (":N"); empty before a successful start.
    const std::string& display() const { return display_; }

private:
    bool make_wm_home() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zintu-wm-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) return false;
        wm_home_ = tmpl;
        return true;
    }

    // A window manager names its check window well before it handles map requests: a window mapped in
    // those first tens of milliseconds is never mapped at all, and a client waiting for it
    // (SDL does) hangs. So a probe window of ours must get the manager's frame first; its map
    // request is sent again while none comes, in case the first one was lost.
    bool wait_until_managed(std::chrono::steady_clock::time_point end) const {
        xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return false;
        }
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const xcb_window_t probe = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        bool framed = false;
        auto next_map = std::chrono::steady_clock::now();
        while (!framed && std::chrono::steady_clock::now() < end) {
            if (std::chrono::steady_clock::now() >= next_map) {
                xcb_map_window(c, probe);
                xcb_flush(c);
                next_map = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, probe), nullptr)) {
                framed = tree->parent != root;
                free(tree);
            }
        }
        xcb_disconnect(c);  // the probe goes with the connection
        return framed;
    }

    static pid_t spawn_quiet(std::vector<std::string> args, char** envp, bool quiet_stdout, bool own_group = false,
                             const std::string& stderr_file = "/dev/null") {
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        if (own_group) {
            posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
            posix_spawnattr_setpgroup(&attr, 0);
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 2, stderr_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (quiet_stdout) posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), envp) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        posix_spawnattr_destroy(&attr);
        return pid;
    }

    pid_t pid_ = -1;
    pid_t wm_ = -1;
    std::vector<pid_t> clients_;
    std::filesystem::path wm_home_;
    std::string display_;
    bool pointed_ = false;
    std::optional<std::string> saved_display_;
};

}  // namespace zintu::testing
