#pragma once
// Collects the log lines ("level target: message") written while it lives.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "util/log.hpp"

namespace zintu::testing {

class LogCapture {
public:
    class Sink : public spdlog::sinks::base_sink<std::mutex> {
    public:
        std::vector<std::string> lines;
        std::function<void()> on_line;  // runs inside the logging call
        std::mutex& sink_mutex() { return mutex_; }

    protected:
        void sink_it_(const spdlog::details::log_msg& msg) override {
            spdlog::memory_buf_t buf;
            formatter_->format(msg, buf);
            std::string line(buf.data(), buf.size());
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            lines.push_back(std::move(line));
            if (on_line) on_line();
        }
        void flush_() override {}
    };

    LogCapture() : sink_(std::make_shared<Sink>()) {
        // A logger created later re-applies the default pattern to every sink,
        // so the targets these tests read are created first.
        for (const char* target : {"zintu::app", "zintu::audio::capture"}) log::get(target);
        log::add_sink(sink_);
    }
    ~LogCapture() { log::remove_sink(sink_); }

    std::vector<std::string> lines() {
        std::lock_guard lock(mutex());
        return sink_->lines;
    }
    void on_line(std::function<void()> f) {
        std::lock_guard lock(mutex());
        sink_->on_line = std::move(f);
    }

private:
    std::mutex& mutex() { return sink_->sink_mutex(); }
    std::shared_ptr<Sink> sink_;
};

}  // namespace zintu::testing
