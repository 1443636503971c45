#pragma once
// The end of the program when its X server goes away, and the X errors it survives.
#include <cstdint>
#include <optional>

#include "runner/runner.hpp"

union SDL_Event;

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

// While alive, a protocol error on any of the program's Xlib connections is logged once per
// kind (error and request code) and survived: Xlib's default handler would print it and end
// the process. A window that vanished between two calls is no reason to stop. Errors about
// the program's own window once another client destroyed it are not logged: its end closes
// the program, which says so itself.
class XErrorWatch {
public:
    XErrorWatch();
    ~XErrorWatch();
    XErrorWatch(const XErrorWatch&) = delete;
    XErrorWatch& operator=(const XErrorWatch&) = delete;

    // The program's own window, whose destruction by another client is watched for from now
    // on (its DestroyNotify reaches the event queue as a system event).
    void watch_window(const std::optional<NativeHandle>& handle);
    // Looks at one event of the queue for the own window's destruction.
    void note(const SDL_Event& event);
    // Whether another client destroyed the own window.
    bool window_gone() const;
};

}  // namespace zintu::runner::detail
