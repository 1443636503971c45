/*
 * Routes every named logger through one shared fan-out sink, built on first need under g_mutex
 * with a coloured stderr sink in it. init sets the levels, get makes one logger per name on that
 * sink, and add_sink and remove_sink attach or detach extra sinks. Each extra sink is wrapped so
 * later pattern changes leave its layout alone. The wrappers are kept in g_extra so that removal
 * can find one from the caller's unwrapped sink.
 */
#include "util/log.hpp"

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>
#include <unistd.h>

#include <spdlog/cfg/env.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>

namespace zintu::log {
namespace {

// UTC time with milliseconds and a literal Z (the formatters run in UTC), the level in colour,
// then the logger name and the message.
constexpr const char* kPattern = "[%Y-%m-%dT%H:%M:%S.%eZ %^%l%$ %n] %v";

std::mutex g_mutex;
std::shared_ptr<spdlog::sinks::dist_sink_mt> g_dist;

// Keeps its own line layout: new loggers push the program's pattern down to every sink.
class FixedPatternSink final : public spdlog::sinks::sink {
public:
    explicit FixedPatternSink(std::shared_ptr<spdlog::sinks::sink> inner) : inner_(std::move(inner)) {}
    void log(const spdlog::details::log_msg& msg) override { inner_->log(msg); }
    void flush() override { inner_->flush(); }
    void set_pattern(const std::string&) override {}
    void set_formatter(std::unique_ptr<spdlog::formatter>) override {}
    const std::shared_ptr<spdlog::sinks::sink>& inner() const { return inner_; }

private:
    std::shared_ptr<spdlog::sinks::sink> inner_;
};
std::vector<std::shared_ptr<FixedPatternSink>> g_extra;

// The caller holds g_mutex; the shared sink is built once, honouring SPDLOG_STYLE.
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
    g_dist->set_formatter(std::make_unique<spdlog::pattern_formatter>(kPattern, spdlog::pattern_time_type::utc));
    // Loggers created later take the registry's formatter: make it ours.
    spdlog::set_formatter(std::make_unique<spdlog::pattern_formatter>(kPattern, spdlog::pattern_time_type::utc));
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
    // The lock-free first lookup serves existing loggers; the second, under the lock, catches a
    // logger another thread made in between.
    if (auto existing = spdlog::get(name)) return existing;
    std::lock_guard lock(g_mutex);
    if (auto existing = spdlog::get(name)) return existing;
    auto logger = std::make_shared<spdlog::logger>(name, dist_locked());
    spdlog::initialize_logger(logger);  // applies the levels read from the environment
    // Flushing at trace level flushes after every message, so lines reach stderr and extra sinks
    // at once.
    logger->flush_on(spdlog::level::trace);
    return logger;
}

void add_sink(std::shared_ptr<spdlog::sinks::sink> sink) {
    std::lock_guard lock(g_mutex);
    // Set before wrapping, because the wrapper ignores every later pattern change, so this layout
    // without a time stays.
    sink->set_pattern("%l %n: %v");
    auto fixed = std::make_shared<FixedPatternSink>(std::move(sink));
    g_extra.push_back(fixed);
    dist_locked()->add_sink(fixed);
}

void remove_sink(const std::shared_ptr<spdlog::sinks::sink>& sink) {
    std::lock_guard lock(g_mutex);
    for (auto it = g_extra.begin(); it != g_extra.end(); ++it) {
        if ((*it)->inner() == sink) {
            dist_locked()->remove_sink(*it);
            g_extra.erase(it);
            return;
        }
    }
}

}  // namespace zintu::log
