#pragma once
// What the card's body holder hands to the body of the selected tab, and the bodies.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui_action.hpp"
#include "audio/audio_shared.hpp"
#include "config/config.hpp"
#include "preset/preset_store.hpp"
#include "ui/color.hpp"

namespace zintu::ui {

struct TabBodyContext {
    Config& config;
    PresetStore& store;
    std::vector<app::UiAction>& actions;
    std::string_view status_text;
    std::span<const AudioSession> sessions;
    Color accent;
    bool editable;
};

// The body of one tab; `wide` gives two columns.
void tab_body(TabBodyContext& ctx, app::DockTab tab, bool wide);

// The notice above the parameter tabs while an imported preset is active.
void readonly_notice(const std::string& preset_id, std::vector<app::UiAction>& actions);

// The body holder: spacing, the read-only notice and the (possibly disabled) body.
// `body_width` is the body's width measured outside its scrolled region, so a scroll bar
// appearing cannot switch the layout back and forth.
void tab_body_frame(PresetStore& presets, Config& config, std::vector<app::UiAction>& actions, Color accent,
                    std::string_view audio_status_text, std::span<const AudioSession> sessions, app::DockTab dock_tab,
                    float body_width);

}  // namespace zintu::ui
