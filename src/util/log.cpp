#include "util/log.hpp"

#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>

#include <spdlog/cfg/env.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>

namespace zintu::log {
namespace {

std::mutex g_mutex;
std::shared_ptr<spdlog::sinks::dist_sink_mt> g_dist;

std::shared_ptr<spdlog::sinks::dist_sink_mt> dist_locked() {
    if (g_dist) return g_dist;
    g_dist = std::make_shared<spdlog::sinks::dist_sink_mt>();
    auto err = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
    const char* style = std::getenv("SPDLOG_STYLE");
    std::string s = style ? style : "";
    if (s == "always")
        err->set_color_mode(spdlog::color_mode::always);
    else if (s == "never")
        err->set_color_mode(spdlog::color_mode::never);
    else
        err->set_color_mode(spdlog::color_mode::automatic);
    g_dist->add_sink(err);
    g_dist->set_formatter(std::make_unique<spdlog::pattern_formatter>(
        "[%Y-%m-%dT%H:%M:%S.%eZ %^%l%$ %n] %v", spdlog::pattern_time_type::utc));
    return g_dist;
}

}  // namespace

void init() {
    std::lock_guard lock(g_mutex);
    dist_locked();
    spdlog::set_level(spdlog::level::info);
    spdlog::cfg::load_env_levels();
}

std::shared_ptr<spdlog::logger> get(std::string_view target) {
    std::string name(target);
    if (auto existing = spdlog::get(name)) return existing;
    std::lock_guard lock(g_mutex);
    if (auto existing = spdlog::get(name)) return existing;
    auto logger = std::make_shared<spdlog::logger>(name, dist_locked());
    spdlog::initialize_logger(logger);  // applies the levels read from the environment
    logger->flush_on(spdlog::level::trace);
    return logger;
}

void add_sink(std::shared_ptr<spdlog::sinks::sink> sink) {
    std::lock_guard lock(g_mutex);
    sink->set_pattern("%l %n: %v");
    dist_locked()->add_sink(std::move(sink));
}

void remove_sink(const std::shared_ptr<spdlog::sinks::sink>& sink) {
    std::lock_guard lock(g_mutex);
    dist_locked()->remove_sink(sink);
}

}  // namespace zintu::log
