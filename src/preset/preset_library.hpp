#pragma once
// The preset library commands the application core runs for the panel: the store
// operations are members of PresetStore; here the per-file import loop and the
// author of new presets.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "preset/preset_store.hpp"
#include "preset/visual_cfg.hpp"

namespace zintu {

// The author of new presets and of copies of built-in ones: USERNAME, else USER
// (each only when set and valid UTF-8), else empty.
std::string preset_author_from_env();

// Counts of one import run and the id of the last file that was installed,
// updated or already there.
struct ImportSummary {
    std::size_t new_count = 0;
    std::size_t updated = 0;
    std::size_t already_installed = 0;
    std::size_t invalid = 0;
    std::optional<std::string> last_id;
    // Good files whose installed copy could not be written, and the first one's reason.
    std::size_t not_written = 0;
    std::optional<std::string> write_failure;

    bool operator==(const ImportSummary&) const = default;
};

// Installs each file in order. An empty list does nothing at all; otherwise the
// live parameters are first written back into the current entry. A failed file
// logs "No se pudo importar {}: {:#}" (zintu::app) and counts as invalid, or as not
// written when only its installed copy could not be written. The caller then selects
// `last_id` (with an undo step) and shows import_status_text.
ImportSummary import_preset_files(PresetStore& store, const VisualCfg& live,
                                  std::span<const std::filesystem::path> paths);

// "Importación: 2 nuevo(s) · 1 inválido(s)": the counts above zero, in the order
// new, updated, already installed, invalid, not written; the last with the reason
// ("1 sin guardar: escribiendo …: No space left on device (os error 28)").
std::string import_status_text(const ImportSummary& summary);

}  // namespace zintu
