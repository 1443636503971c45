/*
 * Copies the undoable part of Config and compares it field by field, keeps a bounded deque of
 * snapshots, and turns each panel pass into at most one pending step. coalesce compares the state
 * after a pass with the snapshot taken before it. The first pass that differs stores that snapshot
 * as pending, and the pending snapshot moves into the deque once no pointer button is held.
 * take_newest hands out the pending snapshot ahead of the deque, so an undo during a drag returns
 * to the state from before the drag. Float fields compare with two NaNs counted as equal, so an
 * unchanged NaN never reads as an edit.
 */
#include "app/undo.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zintu::app {

namespace {

// Equal values, or both not a number.
bool same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// preset and color_mode are compared outside the table; the loop skips the Mode and ColorMode
// kinds and compares every other field through its member pointer, with Float fields using the
// NaN-aware overload.
bool same(const VisualCfg& a, const VisualCfg& b) {
    if (a.preset != b.preset || a.color_mode != b.color_mode) return false;
    for (const VisualField& f : visual_fields()) {
        switch (f.kind) {
            case FieldKind::Float:
                if (!same(a.*f.f, b.*f.f)) return false;
                break;
            case FieldKind::Count:
                if (a.*f.count != b.*f.count) return false;
                break;
            case FieldKind::Flag:
                if (a.*f.flag != b.*f.flag) return false;
                break;
            case FieldKind::Color:
                if (a.*f.color != b.*f.color) return false;
                break;
            case FieldKind::Mode:
            case FieldKind::ColorMode: break;
        }
    }
    return true;
}

bool same(const AudioCfg& a, const AudioCfg& b) {
    // Floats go through the NaN-aware overload; the other members are compared with ==.
    return a.process == b.process && a.mode == b.mode && same(a.gain, b.gain) &&
           same(a.spectrum_smoothing, b.spectrum_smoothing) && same(a.beat_sensitivity, b.beat_sensitivity);
}

bool same(const ShuffleCfg& a, const ShuffleCfg& b) {
    return a.enabled == b.enabled && same(a.interval_secs, b.interval_secs) && a.wait_for_beat == b.wait_for_beat &&
           same(a.fade_secs, b.fade_secs) && a.all == b.all && a.presets == b.presets;
}

// Lets coalesce ignore the whole pass, so a pass that asks for an undo adds no step before
// handle_action takes the newest one.
bool contains_undo(std::span<const UiAction> actions) {
    return std::ranges::any_of(actions, [](const UiAction& a) { return a.tag == UiAction::Tag::Undo; });
}

}  // namespace

UndoSnapshot UndoSnapshot::capture(const Config& config) {
    UndoSnapshot s;
    s.active_preset = config.active_preset;
    s.audio = config.audio;
    s.shuffle = config.shuffle;
    s.visual = config.live_params;
    s.overlay_opacity = config.window.overlay_opacity;
    s.follow_spotify = config.window.follow_spotify;
    s.always_on_top = config.window.always_on_top;
    s.ui_auto_hide = config.window.ui_auto_hide;
    s.overlay_click_through = config.window.overlay_click_through;
    return s;
}

void UndoSnapshot::restore_into(Config& config) const {
    config.active_preset = active_preset;
    config.live_params = visual;
    config.audio = audio;
    config.shuffle = shuffle;
    config.window.overlay_opacity = overlay_opacity;
    config.window.follow_spotify = follow_spotify;
    config.window.always_on_top = always_on_top;
    config.window.ui_auto_hide = ui_auto_hide;
    config.window.overlay_click_through = overlay_click_through;
}

bool UndoSnapshot::operator==(const UndoSnapshot& o) const {
    return follow_spotify == o.follow_spotify && always_on_top == o.always_on_top &&
           ui_auto_hide == o.ui_auto_hide && overlay_click_through == o.overlay_click_through &&
           same(overlay_opacity, o.overlay_opacity) && active_preset == o.active_preset && same(visual, o.visual) &&
           same(audio, o.audio) && same(shuffle, o.shuffle);
}

void UndoHistory::push(UndoSnapshot snapshot) {
    // Only the newest step is checked for a duplicate, so A, B, A is kept as three steps. At 50
    // steps the oldest is dropped first, so the deque never grows past 50.
    if (!steps.empty() && steps.back() == snapshot) return;
    if (steps.size() >= kMaxSteps) steps.pop_front();
    steps.push_back(std::move(snapshot));
}

std::optional<UndoSnapshot> UndoHistory::take_newest() {
    std::optional<UndoSnapshot> out;
    // A pending edit is newer than every step in the deque, so it is handed out first and nothing
    // is taken from the deque on that call.
    if (pending) {
        out = std::move(pending);
        pending.reset();
    } else if (!steps.empty()) {
        out = std::move(steps.back());
        steps.pop_back();
    }
    return out;
}

void coalesce(UndoHistory& history, const UndoSnapshot& before, const Config& after,
              std::span<const UiAction> actions, bool pointer_button_down) {
    if (contains_undo(actions)) return;
    // An edit already pending keeps the state from before its first frame.
    if (!history.pending && !(UndoSnapshot::capture(after) == before)) history.pending = before;
    // Runs even on a pass that changed nothing: the release frame of a drag pushes the snapshot
    // held since the drag began, and push may still drop it as a duplicate of the newest step.
    if (!pointer_button_down && history.pending) {
        UndoSnapshot step = std::move(*history.pending);
        history.pending.reset();
        history.push(std::move(step));
    }
}

}  // namespace zintu::app
