#pragma once
// An App built against a temporary settings folder, a manual clock, a fake hotkey service,
// a capture spawner whose threads only wait for their stop flag, and the window logic over
// an in-memory desktop and window.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/app.hpp"
#include "config/store.hpp"
#include "preset/preset_file.hpp"
#include "fakes/app_frame.hpp"
#include "fakes/files.hpp"
#include "fakes/capture_log_lines.hpp"
#include "fakes/env_guard.hpp"
#include "fakes/fake_desktop.hpp"
#include "fakes/fake_hotkeys.hpp"
#include "fakes/fake_window.hpp"
#include "fakes/temp_dir.hpp"

namespace zintu::apptest {

using CapturedLog = capture::fake::CapturedLog;
using app::AppServices;

using test::EnvGuard;

using test::read_file;

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("APPDATA", dir.string());
        for (const char* name : {"FAKE", "TARGET", "AUDIO_PROCESS", "AUDIO_MODE", "MODE", "PRESET"}) {
            env.unset(std::string("ZINTU_") + name);
            env.unset(std::string("TORMIN_") + name);
        }
    }
    void TearDown() override {
        app.reset();
    }

    app::AppServices services() {
        AppServices s;
        s.clock = &clock;
        s.hotkey_service = fakes::fake_hotkey_factory(keys);
        s.spawn_capture = [this](const AudioCfg& cfg) {
            spawned.push_back(cfg);
            return spawn_capture_thread(cfg, [](AudioCfg, std::shared_ptr<AudioShared>,
                                                std::shared_ptr<StopFlag> stop) {
                while (!pause_unless_stopped(*stop, std::chrono::milliseconds(20))) {
                }
            });
        };
        s.window_state = [this](const Clock& c) {
            return std::make_unique<app::WindowState>(
                c, std::make_unique<platform::fake::FakeDesktopHandle>(desk),
                [this](const runner::NativeHandle&) -> Result<std::unique_ptr<platform::OwnWindow>> {
                    return std::make_unique<platform::fake::FakeOwnWindowHandle>(own);
                });
        };
        return s;
    }

    // What the window logic remembers.
    app::WindowStateFields& window_fields() { return app->window_state->fields(); }

    app::App& make(bool synthetic, Config config = Config{}, bool debug = false) {
        app = std::make_unique<app::App>(runner::CreationContext{}, synthetic, debug, std::move(config), services());
        return *app;
    }

    // One frame, `step` after the previous one.
    void frame(std::chrono::nanoseconds step = std::chrono::milliseconds(16)) {
        clock.advance(step);
        app->tick(io);
        io.clear_input();
    }

    std::filesystem::path config_file() const { return dir / "zintu" / "config.toml"; }
    std::filesystem::path user_folder() const { return dir / "zintu" / "presets" / "user"; }

    // A preset file with the defaults of `mode`, written in the test folder as "ID.zintu.toml"
    // (as one to drop on the window or import).
    std::filesystem::path write_preset_file(const std::string& id, const std::string& name, VisualMode mode) const {
        Preset p;
        p.id = id;
        p.name = name;
        p.params = VisualCfg::mode_defaults(mode);
        const auto file = dir / (id + ".zintu.toml");
        std::ofstream(file) << preset_file_text(p);
        return file;
    }

    test::TempDir temp;
    const std::filesystem::path dir = temp.path();
    EnvGuard env;
    ManualClock clock;
    std::shared_ptr<fakes::FakeHotkeyState> keys = std::make_shared<fakes::FakeHotkeyState>();
    std::vector<AudioCfg> spawned;
    // The desktop and the program's window as the window logic sees them.
    platform::fake::FakeDesktop desk;
    platform::fake::FakeOwnWindow own;
    fakes::FakeFrame io;
    std::unique_ptr<app::App> app;
};

}  // namespace zintu::apptest
