#pragma once
// What the toolkit is told of the keyboard and the pointer at the start of a frame. ImGui 1.86
// only sees whether a key or button is down at that moment, and the runner drains SDL's whole
// queue before the frame: a press released before the frame begins would be lost. Here a press
// stays down for the frame after it, and is released in the frame after that.
#include <array>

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

private:
    static constexpr std::size_t kKeys = 512;  // ImGui's KeysDown, SDL's scancodes
    static constexpr std::size_t kButtons = 5;  // ImGui's MouseDown
    std::array<bool, kKeys> key_down_{};
    std::array<bool, kKeys> key_pressed_{};  // pressed since the last frame began
    std::array<bool, kButtons> button_down_{};
    std::array<bool, kButtons> button_pressed_{};
    bool pointer_inside_ = false;
    Vec2 pointer_;
};

}  // namespace zintu::runner
