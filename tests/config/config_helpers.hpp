#pragma once
// Shared by the settings tests: a temporary settings base folder reached through
// APPDATA, environment variables set for one test, and captured log lines.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>
#include <unistd.h>

#include "fakes/env_guard.hpp"
#include "fakes/files.hpp"
#include "fakes/temp_dir.hpp"
#include "util/log.hpp"

namespace zintu::test {

struct LogLine {
    std::string target;
    spdlog::level::level_enum level;
    std::string text;
};

class CaptureSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<LogLine> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        lines_.push_back({std::string(msg.logger_name.data(), msg.logger_name.size()), msg.level,
                          std::string(msg.payload.data(), msg.payload.size())});
    }
    void flush_() override {}

private:
    std::vector<LogLine> lines_;
};

// Captures every log line for one scope.
class LogCapture {
public:
    LogCapture() : sink_(std::make_shared<CaptureSink>()) { log::add_sink(sink_); }
    ~LogCapture() { log::remove_sink(sink_); }
    std::vector<LogLine> lines() { return sink_->lines(); }

private:
    std::shared_ptr<CaptureSink> sink_;
};

}  // namespace zintu::test
