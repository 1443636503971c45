#pragma once
// Shared by the preset file, store and library tests: file helpers and a capture of log
// lines (the temporary folder is the one of fakes/).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include "fakes/temp_dir.hpp"
#include "preset/preset_store.hpp"
#include "util/clock.hpp"
#include "fakes/files.hpp"
#include "util/log.hpp"

namespace zintu::test {

namespace stdfs = std::filesystem;

// Collects "level target: message" lines of every logger.
class LogCapture {
public:
    LogCapture() : sink_(std::make_shared<Sink>()) { log::add_sink(sink_); }
    ~LogCapture() { log::remove_sink(sink_); }
    std::vector<std::string> lines() const {
        std::lock_guard lock(sink_->m);
        return sink_->lines;
    }
    void clear() {
        std::lock_guard lock(sink_->m);
        sink_->lines.clear();
    }

private:
    struct Sink : spdlog::sinks::base_sink<std::mutex> {
        mutable std::mutex m;
        std::vector<std::string> lines;
        void sink_it_(const spdlog::details::log_msg& msg) override {
            // Built here: the logger set-up may replace the sink's pattern.
            const auto level = spdlog::level::to_string_view(msg.level);
            std::string line = fmt::format("{} {}: {}", std::string_view(level.data(), level.size()),
                                           std::string_view(msg.logger_name.data(), msg.logger_name.size()),
                                           std::string_view(msg.payload.data(), msg.payload.size()));
            std::lock_guard lock(m);
            lines.push_back(std::move(line));
        }
        void flush_() override {}
    };
    std::shared_ptr<Sink> sink_;
};

// Sets or clears an environment variable for one test.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvVar() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The settings fields the store reads and writes, owned by a test.
struct FakeSettings {
    std::string active_preset;
    VisualCfg live_params;
    std::optional<VisualCfg> visual;
    float gain = 1.0f;
    float spectrum_smoothing = 0.8f;
    float beat_sensitivity = 0.5f;
    std::optional<std::string> preset_override;

    PresetStore load(const stdfs::path& base, const Clock& clock) {
        return PresetStore::load(base,
                                 PresetStoreSettings{active_preset, live_params, visual, gain, spectrum_smoothing,
                                                     beat_sensitivity, preset_override},
                                 clock);
    }
};

// A small preset file text.
inline std::string preset_text(const std::string& id, const std::string& name, const std::string& mode = "wavy_form3",
                               unsigned version = 1) {
    std::string t;
    if (!id.empty()) t += "id = \"" + id + "\"\n";
    t += "name = \"" + name + "\"\nversion = " + std::to_string(version) + "\n\n[params]\npreset = \"" + mode + "\"\n";
    return t;
}

inline std::vector<std::string> ids_of(const PresetStore& s) {
    std::vector<std::string> out;
    for (const auto& e : s.entries) out.push_back(e.preset.id);
    return out;
}

}  // namespace zintu::test
