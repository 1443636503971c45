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
    using Kind = Queued::Kind;
    switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const auto key = static_cast<std::size_t>(e.key.keysym.scancode);
            if (key >= kKeys) break;
            const bool down = e.type == SDL_KEYDOWN;
            // Auto-repeat changes nothing: ImGui repeats held keys itself.
            if (key_down_queued_[key] == down) break;
            key_down_queued_[key] = down;
            Queued q;
            q.code = static_cast<std::uint16_t>(key);
            q.down = down;
            q.mods = static_cast<std::uint16_t>(e.key.keysym.mod & kMods);
            pending_.push_back(std::move(q));
            break;
        }
        case SDL_TEXTINPUT:
            if (e.text.text[0] != '\0') pending_.push_back({Kind::Text, 0, false, 0, {}, e.text.text});
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const int b = button_index(e.button.button);
            if (b < 0) break;
            const Vec2 at{static_cast<float>(e.button.x), static_cast<float>(e.button.y)};
            pending_.push_back({Kind::Button, static_cast<std::uint16_t>(b), e.type == SDL_MOUSEBUTTONDOWN, 0, at, {}});
            break;
        }
        case SDL_MOUSEMOTION:
            pointer_ = {static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)};
            pointer_inside_ = true;
            pending_.push_back({Kind::Motion, 0, false, 0, pointer_, {}});
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_ENTER) pointer_inside_ = true;
            if (e.window.event == SDL_WINDOWEVENT_LEAVE) pointer_inside_ = false;
            // The release may go to the window that took the focus.
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
                pending_.push_back({Kind::FocusLost, 0, false, 0, {}, {}});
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
    using Kind = Queued::Kind;
    // The back end's keys, modifiers and characters are those after all events; these replace them.
    io.InputQueueCharacters.resize(0);
    std::array<bool, kKeys> key_changed{};
    std::array<bool, kButtons> button_changed{};
    bool pressed = false;  // a key other than a modifier went down in this frame
    bool typed = false;
    bool clicked = false;  // a button changed in this frame
    // The first event fits any frame, so the queue always moves.
    while (!pending_.empty()) {
        const Queued& q = pending_.front();
        if (q.kind == Kind::Key) {
            const bool press = q.down && !is_modifier(q.code);
            if (key_changed[q.code]) break;
            if (press && (pressed || clicked)) break;
            if (q.mods != mods_ && (pressed || typed || clicked)) break;
            key_down_[q.code] = q.down;
            key_changed[q.code] = true;
            mods_ = q.mods;
            pressed = pressed || press;
        } else if (q.kind == Kind::Text) {
            if (pressed || clicked) break;
            io.AddInputCharactersUTF8(q.text.c_str());
            typed = true;
        } else if (q.kind == Kind::Motion) {
            if (pressed || typed || clicked) break;
            shown_pointer_ = q.pos;
        } else if (q.kind == Kind::Button) {
            if (button_changed[q.code] || pressed || typed) break;
            shown_pointer_ = q.pos;
            if (button_down_[q.code] != q.down) {
                button_down_[q.code] = q.down;
                button_changed[q.code] = true;
                clicked = true;
            }
        } else {  // the focus went elsewhere: no button stays held
            if (clicked) break;
            button_down_.fill(false);
        }
        pending_.pop_front();
    }
    for (std::size_t k = 0; k < kKeys; ++k) io.KeysDown[k] = key_down_[k];
    io.KeyCtrl = (mods_ & KMOD_CTRL) != 0;
    io.KeyShift = (mods_ & KMOD_SHIFT) != 0;
    io.KeyAlt = (mods_ & KMOD_ALT) != 0;
    io.KeySuper = (mods_ & KMOD_GUI) != 0;
    // Once everything is shown, a button held since an earlier frame is held only while SDL
    // says so, so a release lost to a broken grab ends the drag; a tap still shows for one frame.
    static constexpr Uint8 kSdlButton[kButtons] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE, SDL_BUTTON_X1,
                                                   SDL_BUTTON_X2};
    for (std::size_t b = 0; b < kButtons; ++b) {
        if (pending_.empty() && !button_changed[b])
            button_down_[b] = button_down_[b] && (sdl_buttons & SDL_BUTTON(kSdlButton[b])) != 0;
        io.MouseDown[b] = button_down_[b];
    }
    // While a button is held ImGui's SDL back end reads the global pointer, which SDL's X11
    // driver caches from raw input events; pointers moved by XTest (xdotool, remote desktops)
    // send none, so a drag would stand still. The window's own motion events are right in
    // every case. Once the pointer has left, nothing is hovered.
    if (pointer_inside_ || any_button_held())
        io.MousePos = ImVec2(shown_pointer_.x, shown_pointer_.y);
    else
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
}

}  // namespace zintu::runner
