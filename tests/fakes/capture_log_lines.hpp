#pragma once
// Collects log lines (with the time of a test clock, when given) for the capture tests.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "util/clock.hpp"
#include "util/log.hpp"

namespace zintu::capture::fake {

struct LogLine {
    Instant at;
    spdlog::level::level_enum level;
    std::string logger;
    std::string text;
};

class LogLines final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit LogLines(const Clock* clock = nullptr) : clock_(clock) {}
    std::vector<LogLine> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (auto& l : lines()) out.push_back(l.text);
        return out;
    }
    int count(const std::string& text) {
        int n = 0;
        for (auto& l : lines()) n += l.text == text;
        return n;
    }
    // Lines that hold `part` anywhere.
    int count_containing(const std::string& part) {
        int n = 0;
        for (auto& l : lines()) n += l.text.find(part) != std::string::npos;
        return n;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        lines_.push_back({clock_ ? clock_->now() : Instant{}, msg.level,
                          std::string(msg.logger_name.data(), msg.logger_name.size()),
                          std::string(msg.payload.data(), msg.payload.size())});
    }
    void flush_() override {}

private:
    const Clock* clock_;
    std::vector<LogLine> lines_;
};

// Routes every logger to a LogLines for the life of the guard.
struct CapturedLog {
    std::shared_ptr<LogLines> sink;
    explicit CapturedLog(const Clock* clock = nullptr) : sink(std::make_shared<LogLines>(clock)) {
        log::add_sink(sink);
    }
    ~CapturedLog() { log::remove_sink(sink); }
};

}  // namespace zintu::capture::fake
