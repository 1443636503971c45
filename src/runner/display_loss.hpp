#pragma once
// The end of the program when its X server goes away.
#include "runner/runner.hpp"

namespace zintu::runner::detail {

// While alive, a broken connection to the X server (any of the program's) hands `app` its
// on_display_lost, logs it and ends the process with status 1; Xlib would only print its
// message and exit.
class DisplayLossWatch {
public:
    explicit DisplayLossWatch(Application& app);
    ~DisplayLossWatch();
    DisplayLossWatch(const DisplayLossWatch&) = delete;
    DisplayLossWatch& operator=(const DisplayLossWatch&) = delete;
};

}  // namespace zintu::runner::detail
