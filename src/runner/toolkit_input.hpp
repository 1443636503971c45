#pragma once
// What the toolkit is told of the keyboard and the pointer at the start of a frame. ImGui 1.86
// only sees whether a key or button is down at that moment, and the runner drains SDL's whole
// queue before the frame: a press released before the frame begins would be lost. Here a press
// stays down for the frame after it, and is released in the frame after that.
//
// Keys, modifiers and typed text go through an ordered queue instead of straight into ImGui:
// a frame shows one set of modifiers and reads its characters before its keys, so each frame
// takes events from the queue only while they still read the same as they happened (at most one
// key press, with the modifiers down at that press; no key changing twice; text before the
// press). The rest waits for the next frame; a quick Ctrl+A, Ctrl+V takes four frames.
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

    bool pointer_inside() const { return pointer_inside_; }
    Vec2 pointer() const { return pointer_; }
    bool any_button_held() const;
    // Key or text events are still waiting for a frame: the next frame should not wait for input.
    bool keys_pending() const { return !pending_.empty(); }

private:
    static constexpr std::size_t kKeys = 512;  // ImGui's KeysDown, SDL's scancodes
    static constexpr std::size_t kButtons = 5;  // ImGui's MouseDown
    struct KeyInput {
        std::uint16_t scancode = 0;  // with `down`; unused for text
        bool down = false;
        std::uint16_t mods = 0;      // SDL's Ctrl/Shift/Alt/GUI bits after the event
        std::string text;            // typed text; empty for a key
    };
    std::deque<KeyInput> pending_;
    std::array<bool, kKeys> key_down_{};         // as the toolkit was last shown
    std::array<bool, kKeys> key_down_queued_{};  // as after the last queued event
    std::uint16_t mods_ = 0;                     // as the toolkit was last shown
    std::array<bool, kButtons> button_down_{};
    std::array<bool, kButtons> button_pressed_{};
    bool pointer_inside_ = false;
    Vec2 pointer_;
};

}  // namespace zintu::runner
