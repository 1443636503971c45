/*
 * Locates, reads and writes the settings file. load picks config.toml in the settings folder, or
 * the former folder's file when only that one can be stat'ed, and turns every failure into
 * defaults plus a log line. save renders the record with config_text. It then copies a present
 * file that does not read as settings to config.toml.bak and replaces config.toml. Paths are
 * rebuilt from the environment on each call.
 */
#include "config/store.hpp"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <system_error>

#include <fmt/format.h>

#include "config/read.hpp"
#include "util/float_text.hpp"
#include "util/fs.hpp"
#include "util/log.hpp"
#include "util/toml_write.hpp"
#include "util/unicode.hpp"

namespace zintu {
namespace {

constexpr std::string_view kFileName = "config.toml";
// Where an invalid settings file is kept before a save replaces it.
constexpr std::string_view kBackupName = "config.toml.bak";

// The folder that holds the settings folder and the former one.
std::filesystem::path base_dir() {
    // APPDATA wins whenever it is set, even if empty or relative; XDG_CONFIG_HOME is used only
    // when absolute, and HOME only when non-empty.
    if (const char* appdata = std::getenv("APPDATA")) return appdata;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME")) {
        std::filesystem::path p = xdg;
        if (p.is_absolute()) return p;
    }
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".config";
    // With none usable, the settings folder is relative to the working directory.
    return ".";
}

bool attributes_readable(const std::filesystem::path& p) {
    struct stat st {};
    // Only the success of stat is checked, so a folder named config.toml also counts as present.
    return ::stat(p.c_str(), &st) == 0;
}

// A file where a folder of the path should be (a file named "zintu") means the settings file
// does not exist, as a missing folder would.
bool through_non_folder(const std::filesystem::path& p) {
    struct stat st {};
    // errno is read only after stat has failed, so it holds stat's error; ENOTDIR means a path
    // component is not a folder.
    return ::stat(p.c_str(), &st) != 0 && errno == ENOTDIR;
}

std::string float_value(float v) { return float_text(v); }

std::string quoted(std::string_view name) { return toml_out::string_value(name); }

// Before a save replaces a settings file that does not read as settings, keep it as
// "config.toml.bak" so a single typo never wipes every setting.
Result<void> keep_invalid_file(const std::filesystem::path& path) {
    struct stat st {};
    // Nothing is kept when the path cannot be stat'ed or is a folder.
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return {};
    const std::filesystem::path bak = path.parent_path() / kBackupName;
    auto logger = log::get("zintu::config");

    auto bytes = fs::read_regular_file(path, kConfigFileLimit);
    if (bytes) {
        // A file that is valid UTF-8 and parses as settings is left alone for the save to
        // overwrite.
        if (unicode::valid_utf8(*bytes) && parse_config_text(*bytes, path.string())) return {};
        // The bytes replace any earlier backup, so only the most recent invalid file is kept.
        auto r = fs::replace_file(bak, *bytes);
        if (!r) return std::unexpected(Error(std::move(r.error().message)).context(fmt::format("escribiendo {}", bak.string())));
    } else {
        // A file that vanished after the stat needs no backup.
        if (bytes.error().kind == fs::ReadError::Kind::NotFound) return {};
        // Unreadable or not a regular file: move it aside untouched.
        std::error_code ec;
        std::filesystem::rename(path, bak, ec);
        if (ec) {
            return std::unexpected(
                Error(fs::errno_text(ec.value())).context(fmt::format("escribiendo {}", bak.string())));
        }
    }
    logger->warn("Copia de la configuración inválida guardada en {}", bak.string());
    return {};
}

}  // namespace

std::filesystem::path config_dir() { return base_dir() / "zintu"; }

std::filesystem::path config_path() { return config_dir() / kFileName; }

// True only for these two exact, case-sensitive names.
bool is_settings_file_name(std::string_view name) { return name == kFileName || name == kBackupName; }

// The former folder sits beside "zintu" under the same base folder.
std::filesystem::path legacy_config_path() { return base_dir() / "tormin-wave" / kFileName; }

std::string config_text(const Config& cfg) {
    toml_out::Writer w;
    // mode and active_preset come before any table header, because TOML keys written after a
    // header belong to that table.
    w.pair("mode", quoted(window_mode_name(cfg.mode)));
    w.pair("active_preset", toml_out::string_value(cfg.active_preset));

    const WindowCfg& win = cfg.window;
    w.table("window");
    w.pair("dock_width", float_value(win.dock_width));
    w.pair("dock_gap", float_value(win.dock_gap));
    w.pair("dock_side", quoted(dock_side_name(win.dock_side)));
    w.pair("always_on_top", toml_out::bool_value(win.always_on_top));
    w.pair("overlay_click_through", toml_out::bool_value(win.overlay_click_through));
    w.pair("hide_when_spotify_minimized", toml_out::bool_value(win.hide_when_spotify_minimized));
    w.pair("overlay_opacity", float_value(win.overlay_opacity));
    w.pair("target_process", toml_out::string_value(win.target_process));
    w.pair("follow_spotify", toml_out::bool_value(win.follow_spotify));
    w.pair("windowed_width", float_value(win.windowed_width));
    w.pair("windowed_height", float_value(win.windowed_height));
    // Unset positions are left out, so reading the file back keeps them empty.
    if (win.windowed_x) w.pair("windowed_x", float_value(*win.windowed_x));
    if (win.windowed_y) w.pair("windowed_y", float_value(*win.windowed_y));
    w.pair("ui_auto_hide", toml_out::bool_value(win.ui_auto_hide));

    // Only process and mode are written, so the three former reaction values read back as their
    // defaults after a save.
    w.table("audio");
    w.pair("process", toml_out::string_value(cfg.audio.process));
    w.pair("mode", quoted(audio_mode_name(cfg.audio.mode)));

    const HotkeyCfg& h = cfg.hotkeys;
    w.table("hotkeys");
    w.pair("toggle_visible", toml_out::string_value(h.toggle_visible));
    w.pair("cycle_mode", toml_out::string_value(h.cycle_mode));
    w.pair("toggle_click_through", toml_out::string_value(h.toggle_click_through));
    w.pair("toggle_debug", toml_out::string_value(h.toggle_debug));
    w.pair("toggle_menu", toml_out::string_value(h.toggle_menu));
    w.pair("quit", toml_out::string_value(h.quit));

    const ShuffleCfg& s = cfg.shuffle;
    w.table("shuffle");
    w.pair("enabled", toml_out::bool_value(s.enabled));
    w.pair("interval_secs", float_value(s.interval_secs));
    w.pair("wait_for_beat", toml_out::bool_value(s.wait_for_beat));
    w.pair("fade_secs", float_value(s.fade_secs));
    w.pair("all", toml_out::bool_value(s.all));
    std::vector<std::string> items;
    items.reserve(s.presets.size());
    // Each preset id is quoted on its own, keeping order and repeats.
    for (const auto& id : s.presets) items.push_back(toml_out::string_value(id));
    w.pair("presets", toml_out::array_value(items));
    return w.take();
}

Config Config::load() {
    auto logger = log::get("zintu::config");
    std::filesystem::path path = config_path();
    // The former file is used only when the current one cannot be stat'ed and the former one can;
    // otherwise errors refer to the current path.
    if (!attributes_readable(path)) {
        std::filesystem::path legacy = legacy_config_path();
        if (attributes_readable(legacy)) path = std::move(legacy);
    }
    const std::string shown = path.string();

    auto text = fs::read_regular_file(path, kConfigFileLimit);
    if (!text) {
        // A missing file, or one behind a path component that is a file, is the ordinary first-run
        // case and is not logged; other read errors are.
        if (text.error().kind != fs::ReadError::Kind::NotFound && !through_non_folder(path))
            logger->warn("No se pudo leer {}: {}", shown, text.error().message);
        return Config{};
    }
    if (!unicode::valid_utf8(*text)) {
        logger->warn("No se pudo leer {}: {}", shown, "el contenido no es UTF-8 válido");
        return Config{};
    }
    // Any parse or type error discards the whole file, not only the bad key, and gives defaults.
    auto cfg = parse_config_text(*text, shown);
    if (!cfg) {
        logger->warn("Configuración inválida ({}): {}", shown, cfg.error().text());
        return Config{};
    }
    logger->info("Configuración cargada de {}", shown);
    return std::move(*cfg);
}

Result<void> Config::save() const {
    const std::filesystem::path path = config_path();
    const std::filesystem::path dir = path.parent_path();
    // The folder is created first, so a save also works when no settings folder exists yet.
    if (auto made = fs::create_folders(dir); !made)
        return std::unexpected(Error(fs::errno_text(made.error())).context(fmt::format("creando {}", dir.string())));

    const std::string text = config_text(*this);
    // A failed backup aborts the save before config.toml is touched, leaving the old file in
    // place.
    if (auto r = keep_invalid_file(path); !r) return r;
    // Through a temporary file and a rename: a crash or a full disk never leaves a
    // truncated settings file behind. A linked settings file (kept elsewhere) is replaced
    // at its real place, so the link stays.
    auto r = fs::replace_file(path, text);
    if (!r) return std::unexpected(Error(std::move(r.error().message)).context(fmt::format("escribiendo {}", path.string())));
    return {};
}

}  // namespace zintu
