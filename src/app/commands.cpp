/*
 * The panel's commands and the saving of state. Most preset commands first write the live
 * parameters into the current entry (store_live_params), so an unsaved edit is not lost. They then
 * change the store and copy the new current entry back into config (load_active_preset or
 * select_preset). Saves pass through note_save, which puts failures on the status line and takes
 * them off again. hand_over copies the state under a mutex, and on_display_lost reads only that
 * copy, so a lost display never touches the live state amid a frame.
 */
#include <utility>

#include <fmt/format.h>

#include "app/app.hpp"
#include "config/store.hpp"
#include "preset/key_groups.hpp"
#include "preset/preset_library.hpp"
#include "util/fs.hpp"
#include "util/log.hpp"

namespace zintu::app {

// A new message replaces any earlier one, and its time stamp comes from the injected clock.
void App::set_status(std::string text) {
    log::get("zintu::app")->debug("Estado: {}", text);
    status_message.emplace(std::move(text), clock_->now());
}

namespace {

// The status line's text of a failed save (the log has it whole); none when it worked.
std::optional<std::string> save_config(const Config& config) {
    auto saved = config.save();
    if (saved) return std::nullopt;
    log::get("zintu::app")->warn("No se pudo guardar la config: {:#}", saved.error());
    return fs::failed_save_text(config_path(), saved.error());
}

}  // namespace

// save_notices_ decides whether to show or withdraw a message. A withdrawn text clears the status
// line only while that exact text is still on it, so a newer message is kept.
void App::note_save(SaveKind kind, const std::optional<std::string>& failure) {
    auto [show, withdrawn] = save_notices_.note(kind, failure);
    if (show) {
        set_status(std::move(*show));
    } else if (withdrawn && status_message && status_message->first == *withdrawn) {
        log::get("zintu::app")->debug("Estado retirado: {}", *withdrawn);
        status_message.reset();
    }
}

void App::save_settings() { note_save(SaveKind::Settings, save_config(config)); }

// The live parameters go into the current entry before the flush, so the flush writes the latest
// values; the settings are saved last.
void App::persist() {
    store_live_params();
    presets->flush_pending();
    save_settings();
}

// Runs twice a frame: compares and copies only, and copies only what changed.
void App::hand_over() {
    // Writing the live parameters back first makes the pending entry match what is on screen. The
    // lock keeps on_display_lost from reading a half-made copy.
    store_live_params();
    std::lock_guard lock(handed_over_mutex_);
    if (handed_over_.config != config) handed_over_.config = config;
    const PresetEntry* pending = presets->pending_entry();
    // With no pending edit the copy is dropped, so a later loss writes no stale edit.
    if (!pending)
        handed_over_.preset.reset();
    else if (handed_over_.preset != *pending)
        handed_over_.preset = *pending;
}

void App::on_display_lost() {
    std::lock_guard lock(handed_over_mutex_);
    if (handed_over_.preset)
        if (const auto edit = presets->edit_of(*handed_over_.preset)) write_preset_edit(*edit);
    // The failure text is dropped here; only the log gets it.
    save_config(handed_over_.config);
}

void App::store_live_params() { presets->apply_live_params(config.live_params); }

// Copies the current entry's id and parameters into config, so any live edits not already stored
// are replaced.
void App::load_active_preset() {
    const PresetEntry& e = presets->current();
    config.active_preset = e.preset.id;
    config.live_params = e.preset.params;
}

void App::select_preset(std::string_view id, bool undo_step) {
    // Pushed before the lookup, so an id no entry has still leaves a step.
    if (undo_step) undo.push(UndoSnapshot::capture(config));
    store_live_params();
    // select returns parameters only for a known id. Otherwise config is left as it was, though
    // the undo step and the write-back have already happened.
    if (auto params = presets->select(id)) {
        config.live_params = *params;
        config.active_preset = std::string(id);
    }
}

void App::import_preset_files(std::span<const std::filesystem::path> paths) {
    if (paths.empty()) return;
    const ImportSummary summary = zintu::import_preset_files(*presets, config.live_params, paths);
    // Only the last imported preset is selected, and the gallery tab shown. The summary's status
    // text is set even when nothing was imported.
    if (summary.last_id) {
        select_preset(*summary.last_id, true);
        dock_tab = DockTab::Marketplace;
    }
    set_status(import_status_text(summary));
}

namespace {

// What the status line says of a new preset that could not be written: the system's reason
// (the log has the path and every cause).
std::string new_preset_failure(const Error& error) {
    return fmt::format("No se pudo guardar el preset nuevo: {}", error.reason());
}

}  // namespace

void App::create_preset(VisualMode mode) {
    store_live_params();
    // The live parameters are stored first, so a failed creation leaves the current preset and its
    // edits as they were.
    const Result<std::string> id = presets->create_preset(mode);
    if (!id) {
        set_status(new_preset_failure(id.error()));
        return;
    }
    select_preset(*id, true);
    dock_tab = DockTab::MyPresets;
    set_status("Preset creado: ponle nombre en «Mis presets»");
}

void App::duplicate_preset(std::string_view id) {
    store_live_params();
    const std::optional<Result<std::string>> copy = presets->duplicate_preset(id);
    // No result ends the command quietly, with no status text.
    if (!copy) return;
    if (!*copy) {
        set_status(new_preset_failure(copy->error()));
        return;
    }
    select_preset(**copy, true);
    dock_tab = DockTab::MyPresets;
    set_status("Copia creada: ya puedes editarla");
}

void App::delete_preset(std::string_view id) {
    // The live parameters are not written back first: deleting the current preset drops them.
    const auto index = presets->index_of(id);
    // The name is read before the deletion, since the entry is gone afterwards.
    const std::string name = index ? presets->entries[*index].preset.name : std::string();
    if (!index || !presets->delete_preset(id)) {
        set_status("No se pudo borrar el preset");
        return;
    }
    // The deletion may change the store's current entry; config follows whichever entry that is.
    load_active_preset();
    set_status(fmt::format("«{}» borrado", name));
}

void App::reload_gallery() {
    store_live_params();
    presets->reload_source(PresetSource::Market);
    // A reload can change the current entry, so config is copied back from it.
    load_active_preset();
    set_status("Galería actualizada");
}

void App::reset_tab(DockTab tab) {
    // The undo step is pushed for every tab, including the preset tabs that reset nothing.
    undo.push(UndoSnapshot::capture(config));
    VisualCfg& live = config.live_params;
    switch (tab) {
        case DockTab::Engine: {
            // Which engine keys reset depends on the live preset's mode.
            const auto keys = engine_reset_keys(live.preset);
            live.reset_keys(keys);
            break;
        }
        case DockTab::Light: live.reset_keys(LIGHT_KEYS); break;
        case DockTab::Color: live.reset_keys(COLOR_KEYS); break;
        case DockTab::Grid: live.reset_keys(GRID_KEYS); break;
        case DockTab::MyPresets:
        case DockTab::Marketplace: break;
        case DockTab::Shuffle: config.shuffle.reset(); break;
        case DockTab::Window:
            config.window.reset_behaviour();
            window_flags.window_dirty = true;
            window_state->reset_topmost();
            break;
        case DockTab::Audio:
            config.audio.reset_source();
            live.reset_keys(AUDIO_KEYS);
            break;
    }
}

// A payload of the wrong type makes ResetTab, SetWindowMode and NewPreset do nothing.
void App::handle_action(UiAction action, FrameIo* io) {
    using Tag = UiAction::Tag;
    switch (action.tag) {
        case Tag::CloseMenu:
            window_flags.menu_open = false;
            card_open = false;
            persist();
            break;
        case Tag::Save: persist(); break;
        case Tag::ResetTab:
            if (const auto* tab = std::get_if<DockTab>(&action.payload)) reset_tab(*tab);
            break;
        case Tag::Hide:
            window_flags.menu_open = false;
            card_open = false;
            // Only a hotkey brings a hidden window back: without one the user would be locked out.
            if (!can_show_again()) {
                log::get("zintu::app")->warn(
                    "No se oculta la ventana: no hay ningún atajo registrado para volver a mostrarla");
                break;
            }
            window_flags.window_dirty = true;
            window_flags.visible = false;
            break;
        case Tag::Quit:
            persist();
            // With no io the state is saved but the window stays open.
            if (io) io->send_viewport_command(runner::cmd::Close{});
            break;
        case Tag::SetWindowMode:
            if (const auto* mode = std::get_if<WindowMode>(&action.payload)) set_window_mode(*mode);
            break;
        case Tag::FollowSpotifyChanged: window_flags.window_dirty = true; break;
        case Tag::AlwaysOnTopChanged:
            window_state->reset_topmost();
            break;
        case Tag::SelectPreset:
            select_preset(action.id(), true);
            // A manual choice restarts the random mode's interval and cancels a pending beat wait.
            // A fade already under way goes on.
            shuffle_elapsed = 0.0f;
            if (shuffle == ShuffleState::WaitingForBeat) shuffle = ShuffleState::Idle;
            break;
        case Tag::NewPreset:
            if (const auto* mode = std::get_if<VisualMode>(&action.payload)) create_preset(*mode);
            break;
        case Tag::DuplicatePreset: duplicate_preset(action.id()); break;
        case Tag::DeletePreset: delete_preset(action.id()); break;
        case Tag::ReloadGallery: reload_gallery(); break;
        case Tag::Undo: restore_undo(); break;
        case Tag::NextScene: next_scene(); break;
        case Tag::ExportPreset: export_preset(action.id()); break;
        case Tag::ImportPresets: import_presets_from_dialog(); break;
        case Tag::OpenGalleryFolder: open_gallery_folder(); break;
    }
}

}  // namespace zintu::app
