#pragma once
// Time always comes through a Clock so tests can move it.
#include <chrono>

namespace zintu {

using Instant = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

class Clock {
public:
    virtual ~Clock() = default;
    virtual Instant now() const = 0;
    virtual WallTime wall_now() const = 0;
};

class SystemClock final : public Clock {
public:
    Instant now() const override { return std::chrono::steady_clock::now(); }
    WallTime wall_now() const override { return std::chrono::system_clock::now(); }
    // A shared instance for code that has no clock handed to it.
    static const SystemClock& instance() {
        static const SystemClock clock;
        return clock;
    }
};

// A clock that moves only when told to.
class ManualClock final : public Clock {
public:
    Instant now() const override { return now_; }
    WallTime wall_now() const override { return wall_; }
    void advance(std::chrono::nanoseconds d) {
        now_ += d;
        wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
    }
    void set_wall(WallTime t) { wall_ = t; }

private:
    Instant now_{std::chrono::hours(1)};
    WallTime wall_{std::chrono::seconds(1'700'000'000)};
};

// Seconds from a to b; a clock that went backwards gives 0.
inline double seconds_between(Instant a, Instant b) {
    return b <= a ? 0.0 : std::chrono::duration<double>(b - a).count();
}

}  // namespace zintu
