// Entry: logger, synthetic-audio flag, settings, window options, then the GUI runner.
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/window_options.hpp"
#include "audio/audio_capture.hpp"
#include "config/config.hpp"
#include "config/env.hpp"
#include "runner/assets.hpp"
#include "runner/runner.hpp"
#include "ui/panel.hpp"
#include "util/log.hpp"

namespace {

// Exact, case-sensitive match against every entry, argv[0] included; null entries are skipped.
bool has_argument(int argc, char** argv, const char* wanted) {
    for (int i = 0; i < argc; ++i)
        if (argv[i] && std::strcmp(argv[i], wanted) == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zintu;
    log::init();

    const bool synthetic = synthetic_audio_requested(argc, argv);
    // Checked on its own, separately from the synthetic-audio flag, and passed together with it
    // into the App.
    const bool debug = has_argument(argc, argv, "--debug");

    Config config = Config::load();

    std::optional<runner::IconData> icon;
    // A missing or undecodable icon only logs a warning: icon stays empty and the window opens
    // without one.
    if (auto decoded = runner::decode_icon_png(runner::embedded_icon_png())) {
        icon = std::move(*decoded);
    } else {
        log::get("zintu")->warn("no se pudo cargar el icono de la ventana: {}", decoded.error());
    }
    // The window opens in the mode the program starts in, the override's when there is one.
    Config opening = config;
    // Only the copy takes the override, so the settings handed to the app below keep the mode that
    // was loaded.
    if (auto mode = env_window_mode()) opening.mode = *mode;
    runner::RunnerOptions options = app::runner_options(opening, std::move(icon));

    // mutable because the body moves the captured settings into the App. The services are built at
    // each call, with the panel as the UI layer.
    auto create_app = [config = std::move(config), synthetic, debug](
                          runner::CreationContext& creation) mutable -> std::unique_ptr<runner::Application> {
        app::AppServices services = app::system_services();
        services.ui_layer = [] { return ui::make_panel(); };
        return std::make_unique<app::App>(creation, synthetic, debug, std::move(config), std::move(services));
    };

    Result<void> result;
    // Only FatalAudioError is caught here; any other exception propagates out of main. Exit codes
    // are 101 for it, 1 for an error result and 0 otherwise.
    try {
        result = runner::run("Zintu", std::move(options), std::move(create_app));
    } catch (const FatalAudioError& e) {
        // A broken invariant of the capture hand-over: stop with its message.
        std::fprintf(stderr, "%s\n", e.what());
        return 101;
    }
    if (!result) {
        std::fputs(fmt::format("Error: {:#}\n", result.error()).c_str(), stderr);
        return 1;
    }
    return 0;
}
