#pragma once
// A closed terminal must not cost the session's settings.
#include <csignal>

namespace zintu::runner::detail {

// While alive, SIGHUP (the terminal that started the program went away) only raises a flag,
// so the frame loop can end as a window close does and the exit hook saves; a program started
// with SIGHUP ignored (nohup) keeps ignoring it. SIGPIPE is ignored likewise: the log may go
// to a pipe whose reader went with the terminal, and writing the last lines must not kill
// the program before it saves. Both are put back as they were on destruction.
class HangupWatch {
public:
    HangupWatch();
    ~HangupWatch();
    HangupWatch(const HangupWatch&) = delete;
    HangupWatch& operator=(const HangupWatch&) = delete;

    // Whether a SIGHUP came since the watch started.
    bool received() const;

private:
    struct sigaction old_hup_{};
    struct sigaction old_pipe_{};
    bool hup_taken_ = false;
    bool pipe_taken_ = false;
};

}  // namespace zintu::runner::detail
