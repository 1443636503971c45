#include "runner/toolkit_input.hpp"

#include <cfloat>

namespace zintu::runner {

namespace {

// ImGui's button index of an SDL button; -1 for buttons ImGui does not track.
int button_index(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT: return 0;
        case SDL_BUTTON_RIGHT: return 1;
        case SDL_BUTTON_MIDDLE: return 2;
        case SDL_BUTTON_X1: return 3;
        case SDL_BUTTON_X2: return 4;
        default: return -1;
    }
}

constexpr std::uint16_t kMods = KMOD_CTRL | KMOD_SHIFT | KMOD_ALT | KMOD_GUI;

bool is_modifier(std::size_t scancode) { return scancode >= SDL_SCANCODE_LCTRL && scancode <= SDL_SCANCODE_RGUI; }

}  // namespace

void ToolkitInput::event(const SDL_Event& e) {
    switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const auto key = static_cast<std::size_t>(e.key.keysym.scancode);
            if (key >= kKeys) break;
            const bool down = e.type == SDL_KEYDOWN;
            // Auto-repeat changes nothing: ImGui repeats held keys itself.
            if (key_down_queued_[key] == down) break;
            key_down_queued_[key] = down;
            pending_.push_back({static_cast<std::uint16_t>(key), down,
                                static_cast<std::uint16_t>(e.key.keysym.mod & kMods), {}});
            break;
        }
        case SDL_TEXTINPUT:
            if (e.text.text[0] != '\0') pending_.push_back({0, false, 0, e.text.text});
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const int b = button_index(e.button.button);
            if (b < 0) break;
            const bool down = e.type == SDL_MOUSEBUTTONDOWN;
            button_down_[static_cast<std::size_t>(b)] = down;
            if (down) button_pressed_[static_cast<std::size_t>(b)] = true;
            break;
        }
        case SDL_MOUSEMOTION:
            pointer_ = {static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)};
            pointer_inside_ = true;
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_ENTER) pointer_inside_ = true;
            if (e.window.event == SDL_WINDOWEVENT_LEAVE) pointer_inside_ = false;
            // The release may go to the window that took the focus.
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) button_down_.fill(false);
            break;
        default: break;
    }
}

bool ToolkitInput::any_button_held() const {
    for (bool b : button_down_)
        if (b) return true;
    return false;
}

void ToolkitInput::apply(ImGuiIO& io, Uint32 sdl_buttons) {
    // The back end's keys, modifiers and characters are those after all events; these replace them.
    io.InputQueueCharacters.resize(0);
    std::array<bool, kKeys> changed{};
    bool pressed = false;  // a key other than a modifier went down in this frame
    bool typed = false;
    while (!pending_.empty()) {
        const KeyInput& in = pending_.front();
        if (!in.text.empty()) {
            if (pressed) break;  // ImGui would read it before the key
            io.AddInputCharactersUTF8(in.text.c_str());
            typed = true;
        } else {
            const bool press = in.down && !is_modifier(in.scancode);
            if (changed[in.scancode]) break;  // a press is seen down for a frame, a release seen up
            if (in.mods != mods_ && (pressed || typed)) break;
            if (press && pressed) break;
            key_down_[in.scancode] = in.down;
            changed[in.scancode] = true;
            mods_ = in.mods;
            pressed = pressed || press;
        }
        pending_.pop_front();
    }
    for (std::size_t k = 0; k < kKeys; ++k) io.KeysDown[k] = key_down_[k];
    io.KeyCtrl = (mods_ & KMOD_CTRL) != 0;
    io.KeyShift = (mods_ & KMOD_SHIFT) != 0;
    io.KeyAlt = (mods_ & KMOD_ALT) != 0;
    io.KeySuper = (mods_ & KMOD_GUI) != 0;
    // A button held since an earlier frame is held only while SDL says so, so a release lost to
    // a broken grab ends the drag; a tap still shows for one frame.
    static constexpr Uint8 kSdlButton[kButtons] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE, SDL_BUTTON_X1,
                                                   SDL_BUTTON_X2};
    for (std::size_t b = 0; b < kButtons; ++b) {
        button_down_[b] = button_down_[b] && (sdl_buttons & SDL_BUTTON(kSdlButton[b])) != 0;
        io.MouseDown[b] = button_down_[b] || button_pressed_[b];
    }
    button_pressed_.fill(false);
    // While a button is held ImGui's SDL back end reads the global pointer, which SDL's X11
    // driver caches from raw input events; pointers moved by XTest (xdotool, remote desktops)
    // send none, so a drag would stand still. The window's own motion events are right in
    // every case. Once the pointer has left, nothing is hovered.
    if (pointer_inside_ || any_button_held())
        io.MousePos = ImVec2(pointer_.x, pointer_.y);
    else
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
}

}  // namespace zintu::runner
