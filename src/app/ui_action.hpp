#pragma once
// Commands from the control panel to the application core, collected during one UI pass
// and handled in order at its end.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "config/config.hpp"
#include "preset/visual_cfg.hpp"

namespace zintu::app {

// The tabs of the settings card.
enum class DockTab : std::uint8_t {
    Engine = 0,
    Light = 1,
    Color = 2,
    Grid = 3,
    MyPresets = 4,
    Marketplace = 5,
    Shuffle = 6,
    Window = 7,
    Audio = 8,
};

struct UiAction {
    enum class Tag : std::uint8_t {
        CloseMenu = 0,
        Save = 1,
        ResetTab = 2,            // DockTab
        Undo = 3,
        Hide = 4,
        Quit = 5,
        SetWindowMode = 6,       // WindowMode
        FollowSpotifyChanged = 7,
        AlwaysOnTopChanged = 8,
        SelectPreset = 9,        // preset id
        NewPreset = 10,          // VisualMode
        DuplicatePreset = 11,    // preset id
        DeletePreset = 12,       // preset id
        ExportPreset = 13,       // preset id
        ImportPresets = 14,
        OpenGalleryFolder = 15,
        ReloadGallery = 16,
        NextScene = 17,
    };
    using Payload = std::variant<std::monostate, DockTab, WindowMode, VisualMode, std::string>;

    Tag tag = Tag::CloseMenu;
    Payload payload;

    static UiAction plain(Tag t) { return {t, std::monostate{}}; }
    static UiAction reset_tab(DockTab tab) { return {Tag::ResetTab, tab}; }
    static UiAction set_window_mode(WindowMode m) { return {Tag::SetWindowMode, m}; }
    static UiAction new_preset(VisualMode m) { return {Tag::NewPreset, m}; }
    static UiAction with_id(Tag t, std::string id) { return {t, std::move(id)}; }

    // The preset id of SelectPreset, DuplicatePreset, DeletePreset and ExportPreset; empty otherwise.
    std::string_view id() const {
        const auto* s = std::get_if<std::string>(&payload);
        return s ? std::string_view(*s) : std::string_view();
    }

    bool operator==(const UiAction&) const = default;
};

}  // namespace zintu::app
