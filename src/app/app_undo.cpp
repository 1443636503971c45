#include "app/app.hpp"

namespace zintu::app {

void App::sync_active_preset() {
    if (presets->current().preset.id == config.active_preset) return;
    if (presets->index_of(config.active_preset)) {
        // The live parameters stay: whoever changed the id set them too.
        presets->select(config.active_preset);
    } else {
        load_active_preset();
    }
}

void App::restore_undo() {
    std::optional<UndoSnapshot> step = undo.take_newest();
    if (!step) return;
    step->restore_into(config);
    window_flags.window_dirty = true;
    window_state->reset_topmost();
    // At once rather than on the next frame: a write-back of the live parameters before then
    // (a later action, a hotkey, the exit hook) would land in the previous preset's file.
    sync_active_preset();
}

}  // namespace zintu::app
