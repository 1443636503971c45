#pragma once
// A private Xvfb for one test: nothing else on the shared test display (focus changes,
// typed keys, window managers) can disturb it. The test process's DISPLAY points at it
// until the server is stopped.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace zintu::testing {

class PrivateXServer {
public:
    PrivateXServer() = default;
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;
    ~PrivateXServer() { stop(); }

    // Starts the server and points DISPLAY at it; false when Xvfb is missing or fails.
    bool start(const std::string& size = "1920x1080x24") {
        const std::filesystem::path xvfb = "/usr/bin/Xvfb";
        if (!std::filesystem::exists(xvfb)) return false;
        int fds[2];
        if (pipe(fds) != 0) return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        posix_spawn_file_actions_adddup2(&fa, devnull, 2);
        std::vector<std::string> args{xvfb.string(), "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                      size, "-nolisten", "tcp", "-noreset"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const bool spawned = posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&fa);
        close(devnull);
        close(fds[1]);
        if (!spawned) {
            pid_ = -1;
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
        if (const char* old = std::getenv("DISPLAY")) saved_display_ = old;
        display_ = ":" + std::string(buf, static_cast<size_t>(n - (buf[n - 1] == '\n')));
        setenv("DISPLAY", display_.c_str(), 1);
        return true;
    }

    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
            if (saved_display_.empty())
                unsetenv("DISPLAY");
            else
                setenv("DISPLAY", saved_display_.c_str(), 1);
        }
    }

    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_, saved_display_;
};

}  // namespace zintu::testing
