#pragma once
// What the toolkit is told of the keyboard and the pointer at the start of a frame. ImGui 1.86
// only sees whether a key or button is down at that moment, and which modifiers are, and the
// runner drains SDL's whole queue before the frame: a press released before the frame began
// would be lost, and a quick Ctrl+V would come without its Ctrl.
//
// So keys, typed text, pointer motion and buttons go through one ordered queue, and each frame
// takes events from it only while ImGui still reads them as they happened: a key or button
// changes once a frame (a tap is down for a frame, released in the next), at most one key press
// a frame, shown with the modifiers down at that press, text before that press (ImGui reads a
// frame's characters before its keys), and keys, text and clicks not mixed in one frame. The rest
// waits for the next frame: a quick Ctrl+A, Ctrl+V takes four frames, typing a frame a key.
#include <array>
#include <cstdint>
#include <deque>
#include <string>

#include <SDL.h>
#include <imgui.h>

#include "runner/runner.hpp"

namespace zintu::runner {

class ToolkitInput {
public:
    // Every event of the queue, after ImGui's SDL back end has seen it.
    void event(const SDL_Event& e);
    // Once per frame, after the back end's NewFrame and before ImGui::NewFrame; `sdl_buttons`
    // is SDL_GetMouseState's mask.
    void apply(ImGuiIO& io, Uint32 sdl_buttons);
    // Events are still waiting for a frame: the next frame should not wait for input.
    bool input_pending() const { return !pending_.empty(); }

    // The pointer as of the latest event, whether or not ImGui has been shown it yet.
    bool pointer_inside() const { return pointer_inside_; }
    Vec2 pointer() const { return pointer_; }
    // As ImGui was last shown.
    bool any_button_held() const;

private:
    static constexpr std::size_t kKeys = 512;  // ImGui's KeysDown, SDL's scancodes
    static constexpr std::size_t kButtons = 5;  // ImGui's MouseDown
    struct Queued {
        enum class Kind : std::uint8_t { Key, Text, Motion, Button, FocusLost };
        Kind kind = Kind::Key;
        std::uint16_t code = 0;  // the scancode of a key, ImGui's index of a button
        bool down = false;
        std::uint16_t mods = 0;  // of a key: SDL's Ctrl/Shift/Alt/GUI bits after it
        Vec2 pos;                // of motion and buttons
        std::string text;
    };
    std::deque<Queued> pending_;
    std::array<bool, kKeys> key_down_{};         // as ImGui was last shown
    std::array<bool, kKeys> key_down_queued_{};  // as after the last queued event
    std::uint16_t mods_ = 0;                     // as ImGui was last shown
    std::array<bool, kButtons> button_down_{};   // as ImGui was last shown
    Vec2 shown_pointer_;
    bool pointer_inside_ = false;
    Vec2 pointer_;
};

}  // namespace zintu::runner
