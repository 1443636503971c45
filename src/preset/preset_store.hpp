#pragma once
// The preset library of the running program: the eight built-in presets (with
// their override files), the user's presets and the installed ones, the current
// preset and the delayed save of live edits.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "preset/preset.hpp"
#include "preset/visual_cfg.hpp"
#include "util/clock.hpp"
#include "util/error.hpp"

namespace zintu {

enum class PresetSource : std::uint8_t {
    Builtin = 0,  // folder "builtin", badge "DE FÁBRICA", caption "fábrica"
    User = 1,     // folder "user", badge "TUYO", caption "tuyo"
    Market = 2,   // folder "market", badge "IMPORTADO", caption "importado"; read-only
};
inline constexpr std::size_t kPresetSourceCount = 3;

std::string_view preset_source_folder(PresetSource s);
std::string_view preset_source_badge(PresetSource s);
std::string_view preset_source_caption(PresetSource s);
// Builtin and User entries take live edits; Market entries never do.
inline bool preset_source_editable(PresetSource s) { return s != PresetSource::Market; }

struct PresetEntry {
    Preset preset;
    PresetSource source = PresetSource::User;
    // The file this entry was read from or last written to; none for a built-in
    // entry and for a new preset whose first write failed. A file whose name is
    // not the id (an exchanged "noche.zintu.toml" dropped into a folder) is
    // deleted, and replaced after a write to the id's file, through this path;
    // while the id's file is another one (a second copy of the id, a broken file),
    // or another file in the folder holds the id too, writes go here instead, and
    // only this file is ever deleted.
    std::optional<std::filesystem::path> file;

    bool operator==(const PresetEntry&) const = default;
};

// `base` / folder of the source / "{stem}.toml": the stem is the mode key for a
// built-in entry and the id otherwise.
std::filesystem::path preset_file_path(const std::filesystem::path& base, const PresetEntry& entry);

// An unsaved edit of one entry, kept apart from the store so it can be written later.
struct PresetEdit {
    PresetEntry entry;           // with the edit
    std::filesystem::path path;  // where it goes
    bool name_taken = false;     // no file is free for it: the write fails
};

// Writes the edit: a built-in entry equal to its mode's defaults removes its override file;
// another entry's former file, when not `path`, is removed after the write. A failure is
// logged with the whole path and every cause; the status line's text for it is returned
// (none when written).
std::optional<std::string> write_preset_edit(const PresetEdit& edit);

// Names compared after full Unicode lower-casing, as UTF-8 bytes.
bool preset_name_less(std::string_view a, std::string_view b);

// The outcome of installing one file.
enum class ImportOutcome : std::uint8_t { New, Updated, AlreadyInstalled };
struct ImportResult {
    ImportOutcome outcome;
    std::string id;
};

// The parts of the settings record the store uses when it is built.
struct PresetStoreSettings {
    std::string& active_preset;               // read; set to the current entry's id
    VisualCfg& live_params;                   // set to the current entry's parameters
    std::optional<VisualCfg>& former_visual;  // the former "visual" table; taken (left empty)
    // Reaction values of the former settings layout (its audio table).
    float gain = 1.0f;
    float spectrum_smoothing = 0.8f;
    float beat_sensitivity = 0.5f;
    // The PRESET environment override, when set.
    std::optional<std::string> preset_override;
};

class PresetStore {
public:
    // Builds the store from the folder "presets" of the settings folder: the
    // built-in entries with their override files (migrating the former table into
    // missing ones), the user and installed folders; makes `active_preset` current
    // (the built-in WavyForm3 preset when no entry has it) and then applies the
    // PRESET override. Never fails: bad files are logged and skipped.
    static PresetStore load(std::filesystem::path base, PresetStoreSettings settings,
                            const Clock& clock = SystemClock::instance());

    // Re-reads the folder of User or Market entries (Builtin is ignored).
    void reload_source(PresetSource source);

    const PresetEntry& current() const { return entries[current_index]; }
    // For in-place edits of the texts; call mark_dirty afterwards.
    PresetEntry& current_mut() { return entries[current_index]; }
    std::optional<std::size_t> index_of(std::string_view id) const;

    // Writes the pending edit, makes the entry current and returns its parameters;
    // nothing changes when no entry has the id.
    std::optional<VisualCfg> select(std::string_view id);

    // Copies the live parameters (except the mode) into the current entry when it
    // is editable and they differ, and marks the store dirty.
    void apply_live_params(const VisualCfg& live);
    // Keeps the time of the first unsaved edit.
    void mark_dirty();
    // Writes the current entry's pending edit, if any; failures are logged and told to
    // on_edit_written.
    void flush_pending();
    // Told of every write of a pending edit: none when written, else the status line's text.
    std::function<void(const std::optional<std::string>& failure)> on_edit_written;
    // The current entry while it has an unsaved edit; no file-system look-up, cheap enough
    // for every frame.
    const PresetEntry* pending_entry() const;
    // How `edited`, a copy of an entry taken earlier (pending_entry), would be written now;
    // none when no entry has its id any more.
    std::optional<PresetEdit> edit_of(const PresetEntry& edited) const;
    // flush_pending once the first unsaved edit is at least one second old.
    void flush_if_due();

    // Gives the preset a fresh id from its name, normalises it, writes it to the
    // user folder and inserts it after the user presets. Returns the id; a preset that
    // could not be written is not added (the failure is logged and returned), so nothing
    // ever names a preset without a file.
    Result<std::string> add_user_preset(Preset preset);

    // Library operations.
    // A new user preset "Mi <mode>" with the mode's defaults; its id, or the write failure.
    Result<std::string> create_preset(VisualMode mode);
    // A user copy "<name> (copia)" of any entry: its id or the write failure; none when no
    // entry has the id.
    std::optional<Result<std::string>> duplicate_preset(std::string_view id);
    // Removes a user or installed entry and its file; false when there is no such
    // entry, it is built in, or its file cannot be deleted.
    bool delete_preset(std::string_view id);
    // Writes the entry to `path` (a built-in one with an empty id).
    Result<void> export_preset(std::size_t index, const std::filesystem::path& path);
    // Installs one preset file into the installed folder. `not_written`, when given, tells
    // a failure to write the installed file from one to read the given file.
    Result<ImportResult> import_preset_file(const std::filesystem::path& path, bool* not_written = nullptr);

    std::filesystem::path base;
    std::vector<PresetEntry> entries;
    // The entries whose source lies from `first` to `last`: one run, as the entries are kept
    // grouped by source (built-in, user, installed), found without a walk over the library.
    std::span<const PresetEntry> entries_of(PresetSource first, PresetSource last) const;
    std::optional<Instant> dirty_since;
    std::size_t current_index = 0;

private:
    explicit PresetStore(const Clock& clock) : clock_(&clock) {}

    // The file an entry is written to: its id's file when that is free for it and
    // no file the store ignored holds the id, else its own file; an error when it
    // has neither. So the entry's file stays the one a fresh read of the folder takes.
    Result<std::filesystem::path> write_path(std::size_t index) const;
    // Whether a file the store ignored as a repeated id holds `id` in the folder of
    // `source` or of one read before it: at the next read that file could take the
    // id from an entry written under the id's name.
    bool held_by_ignored_file(std::string_view id, PresetSource source) const;
    // Whether `path` may be written for entry `owner` (none: a new entry): it is
    // that entry's own file, or no other entry's and nothing on disk. A file the
    // store skipped when reading is never free.
    bool path_free_for(const std::filesystem::path& path, std::optional<std::size_t> owner) const;
    // The edit of entry `index` with the contents of `edited` (its file is the entry's).
    PresetEdit edit_at(std::size_t index, PresetEntry edited) const;
    // A fresh id from `name`, free in the store and whose file in the folder of
    // `source` is free.
    std::string fresh_id(std::string_view name, PresetSource source) const;
    // After a successful write of entry `index` to `written`: its former file, when
    // different, is removed and `written` becomes its file.
    void adopt_file(std::size_t index, const std::filesystem::path& written);

    const Clock* clock_;
    // Per source, the ids of the files its folder held that were ignored as repeated.
    std::array<std::unordered_set<std::string>, kPresetSourceCount> ignored_ids_;
};

// The id the PRESET override names: an id, else a name ignoring ASCII case, else a
// mode word ("onda", "huracan", "rayos", ...), else the built-in WavyForm3 preset.
std::string resolve_preset_override(const PresetStore& store, std::string_view value);

}  // namespace zintu
