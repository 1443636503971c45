#pragma once
// Per-pass GPU timing for finding where a frame goes. Off unless ZINTU_GPU_TIMING is set:
// "finish" waits for the GPU around every pass and reads the wall clock (exact on software
// rasterisers, which run a pass only when flushed); any other non-empty value other than "0"
// brackets every pass with a GL_TIME_ELAPSED query. Every two seconds the mean time of each
// pass over the frames since the last report is logged under zintu::gpu, one line per pass.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <epoxy/gl.h>

namespace zintu::gpu::gl {

class PassTimer {
public:
    enum class Mode { Off, Query, Finish };

    // Reads the environment once.
    PassTimer();
    ~PassTimer();
    PassTimer(const PassTimer&) = delete;
    PassTimer& operator=(const PassTimer&) = delete;

    bool enabled() const { return mode_ != Mode::Off; }

    // Around one command of a submit; the key names it (label, and its number when a
    // submit repeats a label).
    void begin(const std::string& key);
    void end();
    // After each submit: collects finished queries and logs when a report is due.
    void after_submit();

private:
    struct Entry {
        std::string key;
        double total_ms = 0.0;
        std::uint64_t count = 0;
    };
    struct Pending {
        std::size_t entry;
        GLuint query;
    };
    std::size_t entry_for(const std::string& key);
    void collect(bool wait);
    void report();

    Mode mode_ = Mode::Off;
    std::vector<Entry> entries_;  // first-seen order, which is the frame's order
    std::vector<Pending> pending_;
    std::vector<GLuint> free_queries_;
    std::size_t current_ = 0;
    std::chrono::steady_clock::time_point started_{};
    std::chrono::steady_clock::time_point last_report_ = std::chrono::steady_clock::now();
};

}  // namespace zintu::gpu::gl
