#include "runner/hangup.hpp"

#include <atomic>

namespace zintu::runner::detail {
namespace {

// Lock-free, so safe in a signal handler, and the signal may land on any thread (the capture
// thread, the audio library's) while the frame loop reads it.
std::atomic<bool> hangup_received{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void on_hangup(int) { hangup_received.store(true); }

// Installs `handler` for `sig` only where the signal still has its default action.
bool take_if_default(int sig, void (*handler)(int), struct sigaction& old) {
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) return false;
    struct sigaction sa {};
    sa.sa_handler = handler;
    // The frame loop looks at the flag every frame: no call needs to be cut short for it.
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    return sigaction(sig, &sa, nullptr) == 0;
}

}  // namespace

HangupWatch::HangupWatch() {
    hangup_received.store(false);
    hup_taken_ = take_if_default(SIGHUP, on_hangup, old_hup_);
    pipe_taken_ = take_if_default(SIGPIPE, SIG_IGN, old_pipe_);
}

HangupWatch::~HangupWatch() {
    if (hup_taken_) sigaction(SIGHUP, &old_hup_, nullptr);
    if (pipe_taken_) sigaction(SIGPIPE, &old_pipe_, nullptr);
}

bool HangupWatch::received() const { return hangup_received.load(); }

}  // namespace zintu::runner::detail
