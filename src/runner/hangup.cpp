#include "runner/hangup.hpp"

namespace zintu::runner::detail {
namespace {

volatile std::sig_atomic_t hangup_received = 0;

extern "C" void on_hangup(int) { hangup_received = 1; }

// Installs `handler` for `sig` only where the signal still has its default action.
bool take_if_default(int sig, void (*handler)(int), struct sigaction& old) {
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) return false;
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    return sigaction(sig, &sa, nullptr) == 0;
}

}  // namespace

HangupWatch::HangupWatch() {
    hangup_received = 0;
    hup_taken_ = take_if_default(SIGHUP, on_hangup, old_hup_);
    pipe_taken_ = take_if_default(SIGPIPE, SIG_IGN, old_pipe_);
}

HangupWatch::~HangupWatch() {
    if (hup_taken_) sigaction(SIGHUP, &old_hup_, nullptr);
    if (pipe_taken_) sigaction(SIGPIPE, &old_pipe_, nullptr);
}

bool HangupWatch::received() const { return hangup_received != 0; }

}  // namespace zintu::runner::detail
