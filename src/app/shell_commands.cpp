// Commands that go through the desktop: the export and import dialogs and the gallery folder.
#include <system_error>

#include <fmt/format.h>

#include "app/app.hpp"
#include "preset/preset_file.hpp"
#include "util/fs.hpp"
#include "util/log.hpp"

namespace zintu::app {

// The live parameters are stored before anything else, so the name suggested and the file written
// both come after that store. An unknown id, a missing shell or a cancelled dialog ends the
// command with no status and no log line.
void App::export_preset(std::string_view id) {
    store_live_params();
    const auto index = presets->index_of(id);
    if (!index) return;
    const std::string suggested = export_file_name(presets->entries[*index].preset);
    if (!shell_) return;
    const std::optional<std::filesystem::path> path =
        shell_->save_file({"Exportar preset", preset_file_filter(), suggested}, window_handle);
    if (!path) return;

    // The dialog is modal, but the library is looked up again after it all the same.
    const auto still = presets->index_of(id);
    // If the id vanished while the dialog was open, a missing-preset error takes the failure
    // branch, so it is logged and shown like any other export failure.
    Result<void> saved = still ? presets->export_preset(*still, *path) : std::unexpected(make_missing_preset_error());
    if (saved) {
        set_status(fmt::format("Exportado a {}", path->string()));
    } else {
        log::get("zintu::app")->warn("No se pudo exportar: {:#}", saved.error());
        set_status(fmt::format("No se pudo exportar: {:#}", saved.error()));
    }
}

void App::import_presets_from_dialog() {
    if (!shell_) return;
    // Whatever list the dialog returns goes to import_preset_files as it is.
    const std::vector<std::filesystem::path> paths =
        shell_->open_files({"Importar presets de Zintu", preset_file_filter()}, window_handle);
    import_preset_files(paths);
}

void App::open_gallery_folder() {
    const std::filesystem::path folder = presets->base / preset_source_folder(PresetSource::Market);
    auto log = log::get("zintu::app");
    // The gallery folder under the library base is created before anything else, even when no
    // shell is available; if creating it fails, the errno text is logged and nothing is opened.
    if (auto made = fs::create_folders(folder); !made) {
        log->warn("No se pudo abrir {}: {}", folder.string(), fs::errno_text(made.error()));
        return;
    }
    if (!shell_) return;
    // A failure to open the folder is only logged; the status line is not changed.
    if (auto opened = shell_->open_folder(folder); !opened)
        log->warn("No se pudo abrir {}: {}", folder.string(), opened.error());
}

}  // namespace zintu::app
