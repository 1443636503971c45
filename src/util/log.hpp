#pragma once
// One stderr sink shared by a named logger per target ("zintu::app", ...).
// Level from SPDLOG_LEVEL (default info), colour from SPDLOG_STYLE
// ("always", "never", anything else automatic).
#include <memory>
#include <string_view>

#include <spdlog/spdlog.h>

namespace zintu::log {

// Reads the environment; safe to call more than once (later calls only re-read levels).
void init();

// The logger of one target, created on first use.
std::shared_ptr<spdlog::logger> get(std::string_view target);

// Routes every logger to an extra sink too (tests capture log lines with it).
void add_sink(std::shared_ptr<spdlog::sinks::sink> sink);
void remove_sink(const std::shared_ptr<spdlog::sinks::sink>& sink);

}  // namespace zintu::log
