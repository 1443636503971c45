/*
 * Keeps the whole library in one vector grouped by source in the order built-in, user, installed,
 * with current_index pointing into it, and writes live edits after a delay. load builds one
 * built-in entry per mode from its override file, migrating the former settings table into missing
 * ones, then reads the user and installed folders through reload_source. reload_source rejects
 * empty, reserved and repeated ids and remembers the repeated ones per source in ignored_ids_.
 * apply_live_params and mark_dirty set dirty_since; flush_if_due and flush_pending turn the
 * pending entry into a PresetEdit with edit_at and write it with write_preset_edit. write_path,
 * path_free_for, held_by_ignored_file and fresh_id keep a write off another entry's file and keep
 * the written file the one the next read picks for the id.
 */
#include "preset/preset_store.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "preset/preset_file.hpp"
#include "util/fs.hpp"
#include "util/log.hpp"
#include "util/unicode.hpp"
#include "util/white_space.hpp"

namespace zintu {
namespace {

namespace stdfs = std::filesystem;

// Built-in ids carry this prefix; a user or installed file using it is rejected when read and
// given a fresh id on import.
constexpr std::string_view kBuiltinPrefix = "builtin-";
// Why an entry without a file of its own is not written over its id's file, when
// that is taken.
constexpr std::string_view kNameTaken = "ya hay otro archivo con ese nombre";

std::string builtin_id(VisualMode m) { return std::string(kBuiltinPrefix) + std::string(visual_mode_key(m)); }

struct Alias {
    std::string_view word;
    VisualMode mode;
};
// Words matched against the trimmed, ASCII-lower-cased override in resolve_preset_override;
// several words, Spanish and English, lead to one mode.
constexpr std::array<Alias, 20> kPresetAliases = {{
    {"wave", VisualMode::WavyForm3},   {"onda", VisualMode::WavyForm3},
    {"wavy", VisualMode::WavyForm3},   {"wavy_form3", VisualMode::WavyForm3},
    {"ring", VisualMode::WaveRing},    {"anillo", VisualMode::WaveRing},
    {"wave_ring", VisualMode::WaveRing}, {"alchemy", VisualMode::Alchemy},
    {"alquimia", VisualMode::Alchemy}, {"ambience", VisualMode::Ambience},
    {"ambiente", VisualMode::Ambience}, {"scope", VisualMode::Scope},
    {"trazo", VisualMode::Scope},      {"huracan", VisualMode::Hurricane},
    {"hurricane", VisualMode::Hurricane}, {"niagara", VisualMode::Niagara},
    {"rayos", VisualMode::Niagara},    {"lightning", VisualMode::Niagara},
    {"molino", VisualMode::Windmill},  {"windmill", VisualMode::Windmill},
}};

// Removes a file; one that does not exist counts as removed.
Result<void> remove_file(const stdfs::path& path) {
    std::error_code ec;
    stdfs::remove(path, ec);
    // A missing file counts as removed; any other error becomes the errno text.
    if (ec && ec != std::errc::no_such_file_or_directory) return fail(fs::errno_text(ec.value()));
    return {};
}

// The regular entries of a folder in byte order of their file names, so which of
// two files with one id wins does not depend on the file system.
std::vector<stdfs::path> list_folder(const stdfs::path& dir) {
    // Each file name taken out once, not once per comparison.
    std::vector<std::pair<std::string, stdfs::path>> named;
    std::error_code ec;
    stdfs::directory_iterator it(dir, ec);
    // A folder that is missing or cannot be opened lists as empty.
    if (ec) return {};
    for (const stdfs::directory_iterator end; it != end; it.increment(ec)) {
        // An error mid-listing stops the walk, keeping the names read so far.
        if (ec) break;
        named.emplace_back(it->path().filename().native(), it->path());
    }
    std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<stdfs::path> out;
    out.reserve(named.size());
    for (auto& n : named) out.push_back(std::move(n.second));
    return out;
}

// What names are sorted by: compared as bytes, two keys give preset_name_less.
std::string name_key(std::string_view name) { return unicode::to_lower(name); }

// The former "visual" table turned into one built-in mode's parameters; written
// to the override file when it differs from the mode defaults.
VisualCfg migrate_former(const VisualCfg& former, VisualMode m, const PresetStoreSettings& s,
                         const stdfs::path& path) {
    VisualCfg r = former;
    r.preset = m;
    const VisualCfg defaults = VisualCfg::mode_defaults(m);
    // The former table belonged to another mode: that mode's tile setting does not carry over, so
    // this mode's default is used.
    if (former.preset != m) r.grid_tile = defaults.grid_tile;
    // The reaction values come from the former audio table, not from the former visual table.
    r.gain = s.gain;
    r.spectrum_smoothing = s.spectrum_smoothing;
    r.beat_sensitivity = s.beat_sensitivity;
    r.sanitize();
    // An override file is written only when it differs from the defaults; a failed write is logged
    // and the migrated values are still used.
    if (!(r == defaults)) {
        if (auto w = save_preset(path, builtin_preset(m, r)); !w)
            log::get("zintu::preset")->warn("No se pudo migrar {}: {:#}", path.string(), w.error());
    }
    return r;
}

struct SourceTexts {
    std::string_view folder, badge, caption;
};

// One row per PresetSource, in its order.
constexpr std::array<SourceTexts, 3> kSourceTexts = {{
    {"builtin", "DE FÁBRICA", "fábrica"},
    {"user", "TUYO", "tuyo"},
    {"market", "IMPORTADO", "importado"},
}};

SourceTexts texts_of(PresetSource s) {
    const auto i = static_cast<std::size_t>(s);
    // A value outside the table falls back to the "user" folder with empty badge and caption.
    return i < kSourceTexts.size() ? kSourceTexts[i] : SourceTexts{"user", "", ""};
}

}  // namespace

std::string_view preset_source_folder(PresetSource s) { return texts_of(s).folder; }
std::string_view preset_source_badge(PresetSource s) { return texts_of(s).badge; }
std::string_view preset_source_caption(PresetSource s) { return texts_of(s).caption; }

stdfs::path preset_file_path(const stdfs::path& base, const PresetEntry& entry) {
    // A built-in entry's file is named by its mode key, so its override file does not depend on
    // the id.
    const std::string stem = entry.source == PresetSource::Builtin
                                 ? std::string(visual_mode_key(entry.preset.params.preset))
                                 : entry.preset.id;
    return base / preset_source_folder(entry.source) / fmt::format("{}.toml", stem);
}

bool preset_name_less(std::string_view a, std::string_view b) { return name_key(a) < name_key(b); }

PresetStore PresetStore::load(stdfs::path base, PresetStoreSettings settings, const Clock& clock) {
    PresetStore store(clock);
    store.base = std::move(base);
    const stdfs::path builtin_dir = store.base / "builtin";
    // The former table is moved out, leaving settings.former_visual empty for the caller.
    const std::optional<VisualCfg> former = std::exchange(settings.former_visual, std::nullopt);

    for (VisualMode m : kAllVisualModes) {
        const stdfs::path path = builtin_dir / fmt::format("{}.toml", visual_mode_key(m));
        bool missing = false;
        VisualCfg params;
        auto read = read_preset_file(path, &missing);
        if (read) {
            params = read->params;
            // Whatever mode the file names, the entry keeps the mode it is loaded for.
            params.preset = m;
        } else if (!missing) {
            log::get("zintu::preset")->warn("Preset inválido ({}): {:#}", path.string(), read.error());
            params = VisualCfg::mode_defaults(m);
        } else if (former) {
            params = migrate_former(*former, m, settings, path);
        } else {
            params = VisualCfg::mode_defaults(m);
        }
        store.entries.push_back(PresetEntry{builtin_preset(m, params), PresetSource::Builtin, std::nullopt});
    }
    // With no active preset recorded, the built-in preset of the former table's mode becomes
    // active.
    if (former && settings.active_preset.empty()) settings.active_preset = builtin_id(former->preset);

    // User before Market, so the installed entries are placed after the user ones.
    store.reload_source(PresetSource::User);
    store.reload_source(PresetSource::Market);

    // An unknown active id falls back to index 0, the first built-in entry.
    store.current_index = store.index_of(settings.active_preset).value_or(0);
    // Settings are given back the entry actually made current, not the id that was asked for.
    settings.active_preset = store.current().preset.id;
    settings.live_params = store.current().preset.params;

    if (settings.preset_override) {
        const std::string id = resolve_preset_override(store, *settings.preset_override);
        // When select finds no entry, the settings stay as set above.
        if (auto params = store.select(id)) {
            settings.live_params = *params;
            settings.active_preset = id;
        }
    }
    return store;
}

void PresetStore::reload_source(PresetSource source) {
    if (source == PresetSource::Builtin) return;
    // Written before the entries are erased, so a pending edit of an entry of this source is not
    // lost.
    flush_pending();
    // The current entry is found again by id after the reread; if it is gone, index 0 becomes
    // current.
    const std::string current_id = current().preset.id;
    std::erase_if(entries, [&](const PresetEntry& e) { return e.source == source; });
    std::unordered_set<std::string>& ignored = ignored_ids_[static_cast<std::size_t>(source)];
    ignored.clear();

    // The ids of the entries still in the store and of those accepted so far: one
    // look-up per file keeps a large folder from costing the square of its size.
    std::unordered_set<std::string> taken;
    // Seeded with the ids of the other sources, so an installed file repeating a user id is
    // ignored and recorded.
    for (const PresetEntry& e : entries) taken.insert(e.preset.id);
    const std::vector<stdfs::path> listed = list_folder(base / preset_source_folder(source));
    std::vector<PresetEntry> found;
    found.reserve(listed.size());
    for (const stdfs::path& path : listed) {
        if (!is_preset_file_name(path.filename().native())) continue;
        auto read = read_preset_file(path);
        if (!read) {
            log::get("zintu::preset")->warn("Preset inválido ({}): {:#}", path.string(), read.error());
            continue;
        }
        Preset p = std::move(*read);
        if (p.id.empty()) p.id = preset_id_from_file_name(path);
        // The folder is listed in byte order, so of two files with one id the first name keeps it;
        // empty or reserved ids are skipped without being recorded.
        const bool valid = !p.id.empty() && !p.id.starts_with(kBuiltinPrefix);
        if (!valid || !taken.insert(p.id).second) {
            log::get("zintu::preset")->warn("Preset con id repetido o inválido: {}", path.string());
            if (valid) ignored.insert(std::move(p.id));
            continue;
        }
        found.push_back(PresetEntry{std::move(p), source, path});
    }

    // The order of preset_name_less, with each name lower-cased once; the sort is
    // stable, so equal names keep their listing order.
    std::vector<std::pair<std::string, std::size_t>> order;
    order.reserve(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) order.emplace_back(name_key(found[i].preset.name), i);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<PresetEntry> sorted;
    sorted.reserve(found.size());
    for (const auto& o : order) sorted.push_back(std::move(found[o.second]));

    // User entries go before the first Market entry and Market entries at the end, keeping the
    // grouping entries_of relies on.
    auto at = entries.end();
    if (source == PresetSource::User)
        at = std::find_if(entries.begin(), entries.end(),
                          [](const PresetEntry& e) { return e.source == PresetSource::Market; });
    entries.insert(at, std::make_move_iterator(sorted.begin()), std::make_move_iterator(sorted.end()));
    current_index = index_of(current_id).value_or(0);
}

std::optional<std::size_t> PresetStore::index_of(std::string_view id) const {
    // Linear walk; the first entry with the id wins.
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].preset.id == id) return i;
    return std::nullopt;
}

std::optional<VisualCfg> PresetStore::select(std::string_view id) {
    const auto i = index_of(id);
    if (!i) return std::nullopt;
    // An unknown id returns before the flush, so nothing is written.
    flush_pending();
    current_index = *i;
    return entries[*i].preset.params;
}

void PresetStore::apply_live_params(const VisualCfg& live) {
    PresetEntry& e = entries[current_index];
    // Equal parameters do not mark the store dirty, so an unchanged frame starts no save.
    if (e.source == PresetSource::Market || e.preset.params == live) return;
    const VisualMode own = e.preset.params.preset;
    e.preset.params = live;
    // The entry keeps its own mode, which its built-in id and file name depend on.
    e.preset.params.preset = own;
    mark_dirty();
}

void PresetStore::mark_dirty() {
    // Only the first edit's time is kept, so repeated edits do not postpone the write.
    if (!dirty_since) dirty_since = clock_->now();
}

namespace {

// After a write to `written`: the file the entry came from, when another, goes. An entry read
// from a file not named after its id would otherwise come back twice at the next start.
void drop_former_file(const std::optional<stdfs::path>& former, const stdfs::path& written) {
    // Nothing is removed when there was no former file or it is the file just written.
    if (!former || *former == written) return;
    if (auto r = remove_file(*former); !r)
        log::get("zintu::preset")->warn("No se pudo borrar {}: {:#}", former->string(), r.error());
}

}  // namespace

const PresetEntry* PresetStore::pending_entry() const {
    if (!dirty_since) return nullptr;
    const PresetEntry& e = entries[current_index];
    // A Market entry never has a pending edit, even while dirty_since is set.
    return e.source == PresetSource::Market ? nullptr : &e;
}

std::span<const PresetEntry> PresetStore::entries_of(PresetSource first, PresetSource last) const {
    // partition_point needs the grouping by source; for example, (User, Market) spans from the
    // first user entry to the end.
    const auto begin = std::partition_point(entries.begin(), entries.end(),
                                            [&](const PresetEntry& e) { return e.source < first; });
    const auto end =
        std::partition_point(begin, entries.end(), [&](const PresetEntry& e) { return e.source <= last; });
    return {begin, end};
}

std::optional<PresetEdit> PresetStore::edit_of(const PresetEntry& edited) const {
    if (edited.source == PresetSource::Market) return std::nullopt;
    if (const auto index = index_of(edited.preset.id)) return edit_at(*index, edited);
    return std::nullopt;
}

PresetEdit PresetStore::edit_at(std::size_t index, PresetEntry edited) const {
    // The store's file: a write since the copy was taken may have moved the entry.
    edited.file = entries[index].file;
    stdfs::path id_path = preset_file_path(base, edited);
    // A built-in entry always writes its mode's override file.
    if (edited.source == PresetSource::Builtin) return PresetEdit{std::move(edited), std::move(id_path), false};
    if (auto target = write_path(index)) return PresetEdit{std::move(edited), std::move(*target), false};
    // Neither the id's file nor an own file is usable: the edit keeps the id's path but is marked
    // to fail.
    return PresetEdit{std::move(edited), std::move(id_path), true};
}

std::optional<std::string> write_preset_edit(const PresetEdit& edit) {
    const PresetEntry& e = edit.entry;
    Result<void> done;
    if (e.source == PresetSource::Builtin) {
        // An override equal to the defaults is no override: the file goes.
        done = e.preset.params == VisualCfg::mode_defaults(e.preset.params.preset) ? remove_file(edit.path)
                                                                                   : save_preset(edit.path, e.preset);
    } else if (edit.name_taken) {
        // Nothing is written; the failure text explains that the name is taken.
        done = fail(std::string(kNameTaken));
    } else {
        done = save_preset(edit.path, e.preset);
        // The former file is removed only after a successful write.
        if (done) drop_former_file(e.file, edit.path);
    }
    if (done) return std::nullopt;
    log::get("zintu::preset")->warn("No se pudo guardar el preset {}: {:#}", edit.path.string(), done.error());
    return fs::failed_save_text(edit.path, done.error());
}

void PresetStore::flush_pending() {
    const PresetEntry* pending = pending_entry();
    // Cleared before writing, so a failed write is not retried until the next edit marks the store
    // dirty.
    dirty_since.reset();
    if (!pending) return;
    const PresetEdit edit = edit_at(current_index, *pending);
    const std::optional<std::string> failure = write_preset_edit(edit);
    // A built-in entry keeps no file; the others now own the path just written.
    if (!failure && edit.entry.source != PresetSource::Builtin) entries[current_index].file = edit.path;
    if (on_edit_written) on_edit_written(failure);
}

void PresetStore::flush_if_due() {
    if (!dirty_since) return;
    const Instant now = clock_->now();
    // A clock that moved back before the first edit delays the write instead of firing it; dirty
    // at t, a call at t + 0.5 s waits and one at t + 1 s writes.
    if (now >= *dirty_since && now - *dirty_since >= std::chrono::seconds(1)) flush_pending();
}

Result<std::string> PresetStore::add_user_preset(Preset preset) {
    // Any id the preset carried is replaced, so a copy never shares its source's id.
    preset.id = fresh_id(preset.name, PresetSource::User);
    preset.normalize();
    const auto first_market = std::find_if(entries.begin(), entries.end(),
                                           [](const PresetEntry& e) { return e.source == PresetSource::Market; });
    // The index of the first installed entry, or the end when there is none: new user presets go
    // after the user ones.
    const std::size_t position = static_cast<std::size_t>(first_market - entries.begin());
    PresetEntry entry{std::move(preset), PresetSource::User, std::nullopt};
    const stdfs::path path = preset_file_path(base, entry);
    auto written = save_preset(path, entry.preset);
    // The pending edit is written whether or not the new preset was.
    flush_pending();
    if (!written) {
        log::get("zintu::preset")->warn("No se pudo guardar el preset nuevo: {:#}", written.error());
        // The name was free: whatever a write cut short after its rename left there is ours.
        std::error_code ec;
        stdfs::remove(path, ec);
        return propagate(written);
    }
    entry.file = path;
    std::string id = entry.preset.id;
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(position), std::move(entry));
    // The insertion at or before the current entry moves it one place down the vector.
    if (current_index >= position) ++current_index;
    return id;
}

bool PresetStore::path_free_for(const stdfs::path& path, std::optional<std::size_t> owner) const {
    // An entry's own file is always free for it.
    if (owner && entries[*owner].file == path) return true;
    for (const PresetEntry& e : entries)
        if (e.file == path) return false;
    std::error_code ec;
    // Nothing on disk may be there; symlink_status makes a dangling link count as taken.
    return !stdfs::exists(stdfs::symlink_status(path, ec));
}

bool PresetStore::held_by_ignored_file(std::string_view id, PresetSource source) const {
    const std::string key(id);
    // Sources up to and including `source`: a Market id is checked against the built-in, user and
    // installed ignored sets, a User id against the first two.
    for (std::size_t s = 0; s <= static_cast<std::size_t>(source) && s < ignored_ids_.size(); ++s)
        if (ignored_ids_[s].contains(key)) return true;
    return false;
}

Result<stdfs::path> PresetStore::write_path(std::size_t index) const {
    const PresetEntry& e = entries[index];
    stdfs::path id_path = preset_file_path(base, e);
    // Its own file already wins over every other file with the id; the id's file might not.
    if (path_free_for(id_path, index) && (e.file == id_path || !held_by_ignored_file(e.preset.id, e.source)))
        return id_path;
    if (e.file) return *e.file;
    return fail(std::string(kNameTaken));
}

std::string PresetStore::fresh_id(std::string_view name, PresetSource source) const {
    const stdfs::path folder = base / preset_source_folder(source);
    return new_preset_id(
        [&](std::string_view id) {
            // A candidate is refused when an entry has it, an ignored file holds it, or its file
            // in the source folder is not free.
            return index_of(id).has_value() || held_by_ignored_file(id, source) ||
                   !path_free_for(folder / fmt::format("{}.toml", id), std::nullopt);
        },
        name, *clock_);
}

void PresetStore::adopt_file(std::size_t index, const stdfs::path& written) {
    PresetEntry& e = entries[index];
    // Removes the former file only when it differs from `written`.
    drop_former_file(e.file, written);
    e.file = written;
}

std::string resolve_preset_override(const PresetStore& store, std::string_view value) {
    const std::string_view v = trim_white_space(value);
    // Order: exact id on the trimmed value, then an entry name in store order (built-in first),
    // then a mode word, then the fallback.
    if (store.index_of(v)) return std::string(v);
    for (const PresetEntry& e : store.entries)
        if (unicode::ascii_iequals(e.preset.name, v)) return e.preset.id;
    const std::string w = unicode::ascii_lower(v);
    for (const Alias& a : kPresetAliases)
        if (a.word == w) return builtin_id(a.mode);
    return builtin_id(VisualMode::WavyForm3);
}

}  // namespace zintu
