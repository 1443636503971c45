/*
 * Runs the library commands on a PresetStore: creating, duplicating, deleting, exporting and
 * importing presets, plus the batch import loop and the status line it feeds. Most commands call
 * flush_pending before they copy, write or shift entries, so the current entry's unsaved edit
 * reaches its own file first. Imported files always become Market entries. A clash of ids gets a
 * fresh id from fresh_id, except where a newer version of an installed preset replaces it in
 * place. import_preset_files drives import_preset_file once per path and folds each result into an
 * ImportSummary, which import_status_text turns into one line.
 */
#include "preset/preset_library.hpp"

#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "preset/preset_file.hpp"
#include "util/env_utf8.hpp"
#include "util/fs.hpp"
#include "util/log.hpp"
#include "util/unicode.hpp"

namespace zintu {
namespace {

namespace stdfs = std::filesystem;

}  // namespace

std::string preset_author_from_env() {
    // USERNAME is tried before USER; an empty string comes back when neither gives a value.
    if (auto v = env_utf8("USERNAME")) return *v;
    if (auto v = env_utf8("USER")) return *v;
    return {};
}

Result<std::string> PresetStore::create_preset(VisualMode mode) {
    Preset p;
    // The mode's display name is lower-cased after "Mi "; add_user_preset then derives the id from
    // this name and replaces any id set here.
    p.name = fmt::format("Mi {}", unicode::to_lower(visual_mode_display_name(mode)));
    p.author = preset_author_from_env();
    p.version = 1;
    p.params = VisualCfg::mode_defaults(mode);
    return add_user_preset(std::move(p));
}

std::optional<Result<std::string>> PresetStore::duplicate_preset(std::string_view id) {
    const auto i = index_of(id);
    // An unknown id gives nullopt, which is kept apart from a write failure inside the Result.
    if (!i) return std::nullopt;
    flush_pending();
    Preset copy = entries[*i].preset;
    // The copy's name with " (copia)" appended goes through sanitize_text with 60, so a long name
    // is not just lengthened.
    copy.name = sanitize_text(fmt::format("{} (copia)", copy.name), 60);
    // Other authors are kept; only an empty author or "Zintu" becomes the local user.
    if (copy.author.empty() || copy.author == "Zintu") copy.author = preset_author_from_env();
    copy.version = 1;
    return add_user_preset(std::move(copy));
}

bool PresetStore::delete_preset(std::string_view id) {
    const auto found = index_of(id);
    if (!found || entries[*found].source == PresetSource::Builtin) return false;
    const std::size_t i = *found;
    const bool was_current = i == current_index;
    // When the current entry is the one deleted, its pending edit is not written; the dirty mark
    // is dropped only once the file is gone.
    if (!was_current) flush_pending();

    const PresetEntry& e = entries[i];
    // Only a file the entry was read from or wrote: one it never wrote may hold
    // another preset.
    if (e.file) {
        std::error_code ec;
        stdfs::remove(*e.file, ec);
        // A file that is already missing counts as deleted; any other error keeps the entry.
        if (ec && ec != std::errc::no_such_file_or_directory) {
            // The entry stays, and so does its unsaved edit.
            log::get("zintu::preset")->warn("No se pudo borrar {}: {:#}", e.file->string(),
                                            Error(fs::errno_text(ec.value())));
            return false;
        }
    }
    if (was_current) dirty_since.reset();

    // The mode is read before erase, because `e` refers into `entries` and erase invalidates it.
    const VisualMode mode = e.preset.params.preset;
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
    // The current entry was removed: the built-in preset of the same mode becomes current, else
    // the first entry.
    if (was_current)
        current_index = index_of(fmt::format("builtin-{}", visual_mode_key(mode))).value_or(0);
    else if (i < current_index)
        --current_index;
    return true;
}

Result<void> PresetStore::export_preset(std::size_t index, const stdfs::path& path) {
    flush_pending();
    // The range check comes after the flush, which never changes the number of entries.
    if (index >= entries.size()) return std::unexpected(make_missing_preset_error());
    Preset copy = entries[index].preset;
    // An exported built-in preset must not carry a "builtin-" id.
    if (entries[index].source == PresetSource::Builtin) copy.id.clear();
    return save_preset(path, copy);
}

Result<ImportResult> PresetStore::import_preset_file(const stdfs::path& path, bool* not_written) {
    // Reset first, so the flag only reports a failure of this call.
    if (not_written) *not_written = false;
    auto read = read_preset_file(path);
    if (!read) return propagate(read);
    Preset p = std::move(*read);
    // A file without an id takes one from its file name, which may still be empty.
    if (p.id.empty()) p.id = preset_id_from_file_name(path);

    const auto found = index_of(p.id);
    std::optional<std::size_t> update;
    if (found && entries[*found].source == PresetSource::Market) {
        // Same id already installed: a file whose version is not higher (installed 3, file 3)
        // writes nothing; version 4 replaces the entry in place.
        if (p.version <= entries[*found].preset.version)
            return ImportResult{ImportOutcome::AlreadyInstalled, p.id};
        update = found;
    } else if (found || p.id.empty() || p.id.starts_with("builtin-") ||
               held_by_ignored_file(p.id, PresetSource::Market)) {
        // A file the store ignored with this id would take it back at the next read.
        p.id = fresh_id(p.name, PresetSource::Market);
    }

    // No file yet; it is set only after the write succeeds.
    PresetEntry entry{std::move(p), PresetSource::Market, std::nullopt};
    stdfs::path target;
    if (update) {
        // An update goes where write_path says, the id's file or the entry's own file.
        auto w = write_path(*update);
        if (!w) {
            if (not_written) *not_written = true;
            return propagate(w);
        }
        target = std::move(*w);
    } else {
        // A new entry aims at "<id>.toml" in the market folder; if that is not free, a fresh id,
        // whose file fresh_id already checked, is used instead.
        target = preset_file_path(base, entry);
        // Never over another entry's file, nor over one the store skipped.
        if (!path_free_for(target, std::nullopt)) {
            entry.preset.id = fresh_id(entry.preset.name, PresetSource::Market);
            target = preset_file_path(base, entry);
        }
    }
    if (auto w = save_preset(target, entry.preset); !w) {
        if (not_written) *not_written = true;
        return propagate(w);
    }

    std::string id = entry.preset.id;
    if (update) {
        // The replaced entry may be current; its dirty mark would otherwise outlive the edit it
        // stood for.
        if (*update == current_index) dirty_since.reset();
        // The old file is carried over so adopt_file can remove it when the write went to another
        // path.
        entry.file = entries[*update].file;
        entries[*update] = std::move(entry);
        adopt_file(*update, target);
        return ImportResult{ImportOutcome::Updated, std::move(id)};
    }
    entry.file = target;
    entries.push_back(std::move(entry));
    return ImportResult{ImportOutcome::New, std::move(id)};
}

ImportSummary import_preset_files(PresetStore& store, const VisualCfg& live,
                                  std::span<const stdfs::path> paths) {
    ImportSummary s;
    if (paths.empty()) return s;
    // Live parameters are stored before any import, as imports may insert entries.
    store.apply_live_params(live);
    for (const stdfs::path& path : paths) {
        bool not_written = false;
        auto r = store.import_preset_file(path, &not_written);
        if (!r) {
            log::get("zintu::app")->warn("No se pudo importar {}: {:#}", path.string(), r.error());
            // A failure to read or parse the file counts as invalid; a failure to write the
            // installed copy does not.
            if (!not_written) {
                ++s.invalid;
            } else {
                // A good file the disk did not take is no invalid file.
                ++s.not_written;
                // Only the first write failure's reason is kept.
                if (!s.write_failure) s.write_failure = fmt::format("{:#}", r.error());
            }
            continue;
        }
        switch (r->outcome) {
            case ImportOutcome::New: ++s.new_count; break;
            case ImportOutcome::Updated: ++s.updated; break;
            case ImportOutcome::AlreadyInstalled: ++s.already_installed; break;
        }
        // AlreadyInstalled also sets last_id, so the caller can select a file that was already
        // there.
        s.last_id = std::move(r->id);
    }
    return s;
}

std::string import_status_text(const ImportSummary& s) {
    // With every count at zero no part is added, and the text is "Importación: " with nothing
    // after it.
    std::vector<std::string> parts;
    if (s.new_count > 0) parts.push_back(fmt::format("{} nuevo(s)", s.new_count));
    if (s.updated > 0) parts.push_back(fmt::format("{} actualizado(s)", s.updated));
    if (s.already_installed > 0) parts.push_back(fmt::format("{} ya instalado(s)", s.already_installed));
    if (s.invalid > 0) parts.push_back(fmt::format("{} inválido(s)", s.invalid));
    // Example: updated 1 and already installed 3 give "Importación: 1 actualizado(s) · 3 ya
    // instalado(s)"; a missing reason prints as empty.
    if (s.not_written > 0) parts.push_back(fmt::format("{} sin guardar: {}", s.not_written, s.write_failure.value_or("")));
    return fmt::format("Importación: {}", fmt::join(parts, " · "));
}

}  // namespace zintu
