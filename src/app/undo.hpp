#pragma once
// The panel's undo history: copies of the undoable settings taken before a change. One drag
// of a slider, one toggle, one reset or one preset choice is one step; there is no redo.
//
// How the panel uses it, once per UI pass while the panel is open:
//   const UndoSnapshot before = UndoSnapshot::capture(app.config);
//   ... the bar and the card edit app.config and collect `actions` ...
//   coalesce(app.undo, before, app.config, actions, pointer_button_down);
//   ... then each action goes to App::handle_action ...
// and `app.undo.can_undo()` enables the undo buttons.
#include <cstddef>
#include <deque>
#include <optional>
#include <span>
#include <string>

#include "app/ui_action.hpp"
#include "config/config.hpp"
#include "preset/visual_cfg.hpp"

namespace zintu::app {

struct UndoSnapshot {
    std::string active_preset;
    AudioCfg audio;
    ShuffleCfg shuffle;
    VisualCfg visual;  // the live parameters
    float overlay_opacity = 0.55f;
    bool follow_spotify = false;
    bool always_on_top = false;
    bool ui_auto_hide = true;
    bool overlay_click_through = true;

    static UndoSnapshot capture(const Config& config);
    // Writes the snapshot's fields back into the settings; nothing else is touched.
    void restore_into(Config& config) const;

    // Same values field by field. Floats compare as values where two NaNs are the same value
    // (a NaN read from a hand-edited settings file would otherwise make every pass look like
    // an edit); the settings records' own equality is left as it is.
    bool operator==(const UndoSnapshot& other) const;
};

class UndoHistory {
public:
    static constexpr std::size_t kMaxSteps = 50;

    // Adds a step unless it has the same values as the newest one; the oldest goes beyond 50.
    void push(UndoSnapshot snapshot);

    // The undo buttons are enabled when this holds: a pending edit or at least one step.
    bool can_undo() const { return pending.has_value() || !steps.empty(); }

    // What an undo restores, taken out of the history: the pending edit first, else the
    // newest step; none when the history is empty.
    std::optional<UndoSnapshot> take_newest();

    std::deque<UndoSnapshot> steps;  // oldest first
    // The state from before an edit still going on (a slider being dragged).
    std::optional<UndoSnapshot> pending;
};

// Turns one panel pass's edits into undo steps. `before` was captured before the controls ran,
// `after` is the settings as they stand after them, `actions` what the pass collected (not yet
// handled) and `pointer_button_down` whether any of the toolkit's five tracked pointer buttons
// (ImGuiIO::MouseDown[0..4]) is held down in this frame. An Undo among the actions skips the
// pass. A changed pass makes `before` the pending step unless one is pending already (a drag
// keeps the state from before its first frame); the pending step is pushed once no button is
// held down. Only for passes with the panel open.
void coalesce(UndoHistory& history, const UndoSnapshot& before, const Config& after,
              std::span<const UiAction> actions, bool pointer_button_down);

}  // namespace zintu::app
