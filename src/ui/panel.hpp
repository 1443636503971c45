#pragma once
// The per-frame UI pass: background and scene, the floating settings button, the debug
// overlay, the settings card and the bottom bar, dropped files and the panel's actions.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "app/ui_layer.hpp"
#include "ui/color.hpp"
#include "ui/layout.hpp"

namespace zintu::ui {

// What the pass computes once for the bar, the card, the footer and the Audio tab.
// Views into the app, valid for the pass that builds it.
struct PanelContext {
    std::string_view source_label;
    std::string audio_status_text;
    std::span<const AudioSession> sessions;
    std::optional<std::string_view> status_line_text;
    float fps = 0.0f;
    bool can_undo = false;
};

PanelContext build_panel_context(const app::App& app, Instant now);

// The debug overlay's six lines.
struct DebugInfo {
    WindowMode mode = WindowMode::Windowed;
    float fps = 0.0f;
    std::string audio_status;
    std::optional<app::TargetWindow> target;
    AudioFeatures features;
    bool follow_spotify = false;
    bool visible = true;
    std::optional<std::uint64_t> window_handle;
};
std::string debug_overlay_text(const DebugInfo& info);

// The status line's summary when no message is shown.
std::string status_summary(std::string_view preset_name, std::string_view source_label, float fps);

// The card: frame, tab strip, body and footer.
void settings_card(float t, bool card_open, const Rect& card, Color accent, Config& config, app::DockTab& dock_tab,
                   PresetStore& presets, std::vector<app::UiAction>& actions, const PanelContext& panel);
// The bar's content over its rectangle.
void dock_title_row(const Rect& bar, Color accent, VisualCfg& live_params, bool& shuffle_enabled, PresetStore& presets,
                    std::vector<app::UiAction>& actions, bool& card_open, const PanelContext& panel, bool editable);
// The scenes pop-up's content, `width` wide.
void scenes_popup(float width, const std::string& active_id, std::vector<app::UiAction>& actions, bool& open,
                  bool& shuffle_enabled, Color accent, const PresetStore& presets);

// The control panel for App.
class PanelPass final : public app::UiLayer {
public:
    void setup_look() override;
    void pass(app::App& app, runner::Context& ctx, runner::Frame& frame) override;
    // The same, with the frame's inputs spelled out (tests drive it through this).
    void run(app::App& app, const Rect& screen, std::span<const std::string> dropped, app::FrameIo* io);
};

std::unique_ptr<app::UiLayer> make_panel();

}  // namespace zintu::ui
