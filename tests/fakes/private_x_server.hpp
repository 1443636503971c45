#pragma once
// A private Xvfb for one test: nothing else on the shared test display (focus changes,
// typed keys, window managers) can disturb it. By default the test process's DISPLAY points
// at it until the server is stopped; a test that only hands the display to child processes
// can leave DISPLAY alone.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace zintu::testing {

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
        int fds[2];
        if (pipe(fds) != 0) return false;
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        std::vector<std::string> args{xvfb.string(), "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                      size, "-nolisten", "tcp", "-noreset"};
        pid_ = spawn_quiet(args, environ, false);
        close(fds[1]);
        if (pid_ <= 0) {
            close(fds[0]);
            return false;
        }
        char buf[32] = {};
        ssize_t n = read(fds[0], buf, sizeof buf - 1);
        close(fds[0]);
        if (n <= 0) {
            stop();
            return false;
        }
        display_ = ":" + std::string(buf, static_cast<size_t>(n - (buf[n - 1] == '\n')));
        // The number comes before the server takes clients on a loaded machine: wait until
        // it answers.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!names_window_manager()) {
            if (std::chrono::steady_clock::now() >= end) {
                stop();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (point_display) {
            pointed_ = true;
            if (const char* old = std::getenv("DISPLAY")) saved_display_ = old;
            setenv("DISPLAY", display_.c_str(), 1);
        }
        return true;
    }

    // Starts openbox on this server and waits, at most `limit`, until the root window names
    // its check window; false when openbox is missing, fails or is not ready in time.
    bool start_openbox(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        if (pid_ <= 0 || wm_ > 0) return false;
        const std::filesystem::path openbox = "/usr/bin/openbox";
        if (!std::filesystem::exists(openbox)) return false;
        // Only DISPLAY: nothing else of the caller's session (bus, home settings) reaches it.
        std::string env_display = "DISPLAY=" + display_;
        std::vector<char*> envp{env_display.data(), nullptr};
        wm_ = spawn_quiet({openbox.string(), "--sm-disable"}, envp.data(), true);
        if (wm_ <= 0) return false;
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (names_window_manager()) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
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
        if (FILE* f = popen(("DISPLAY=" + display_ + " " + command + " 2>/dev/null").c_str(), "r")) {
            char buf[512];
            while (size_t n = fread(buf, 1, sizeof buf, f)) out.append(buf, n);
            pclose(f);
        }
        return out;
    }

    // Stops the window manager, then the server, and gives DISPLAY back.
    void stop() {
        for (pid_t* pid : {&wm_, &pid_}) {
            if (*pid <= 0) continue;
            kill(*pid, SIGTERM);
            int status = 0;
            waitpid(*pid, &status, 0);
            *pid = -1;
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

    // The display name (":N"); empty before a successful start.
    const std::string& display() const { return display_; }

private:
    static pid_t spawn_quiet(std::vector<std::string> args, char** envp, bool quiet_stdout) {
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        if (quiet_stdout) posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        return pid;
    }

    pid_t pid_ = -1;
    pid_t wm_ = -1;
    std::string display_;
    bool pointed_ = false;
    std::optional<std::string> saved_display_;
};

}  // namespace zintu::testing
