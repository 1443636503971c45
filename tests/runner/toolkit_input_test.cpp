// The runner's input step: SDL events of one frame as ImGui sees them at the next frame.
#include "runner/toolkit_input.hpp"

#include <cfloat>
#include <functional>

#include <gtest/gtest.h>
#include <imgui_internal.h>

namespace zintu::runner {
namespace {

SDL_Event key(Uint32 type, SDL_Scancode code) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = code;
    return e;
}

SDL_Event button(Uint32 type, Uint8 which, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = which;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event motion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

SDL_Event window_event(Uint8 which) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = which;
    return e;
}

class ToolkitInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = {400.0f, 300.0f};
        io.DeltaTime = 1.0f / 60.0f;
        // The key map ImGui's SDL back end installs.
        io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
        io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    void TearDown() override { ImGui::DestroyContext(ctx_); }

    // The events that came in since the previous frame, then the frame. SDL's own button state
    // follows the same events, as after SDL_PumpEvents.
    void frame(std::initializer_list<SDL_Event> events, const std::function<void()>& body = [] {}) {
        for (const SDL_Event& e : events) {
            input.event(e);
            if (e.type == SDL_MOUSEBUTTONDOWN) sdl_buttons |= SDL_BUTTON(e.button.button);
            if (e.type == SDL_MOUSEBUTTONUP) sdl_buttons &= ~SDL_BUTTON(e.button.button);
        }
        input.apply(ImGui::GetIO(), sdl_buttons);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({400, 300});
        ImGui::Begin("##w", nullptr, ImGuiWindowFlags_NoDecoration);
        body();
        ImGui::End();
        ImGui::Render();
    }

    ToolkitInput input;
    Uint32 sdl_buttons = 0;
    ImGuiContext* ctx_ = nullptr;
};

TEST_F(ToolkitInputTest, AKeyTappedBetweenTwoFramesIsSeenForOneFrame) {
    // A value box typed into: a short Enter tap, pressed and released before the next frame,
    // ends the edit.
    float value = 1.0f;
    const auto box = [&] {
        ImGui::SetCursorScreenPos({10, 10});
        ImGui::SetNextItemWidth(100);
        ImGui::DragFloat("##v", &value, 0.1f, 0.0f, 10.0f);
    };
    frame({motion(20, 15)}, box);
    frame({}, box);
    const ImGuiID id = ImGui::GetCurrentContext()->HoveredId;
    ASSERT_NE(id, 0u);
    // Ctrl+click puts it into text input.
    frame({key(SDL_KEYDOWN, SDL_SCANCODE_LCTRL), button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 20, 15)}, box);
    frame({button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 20, 15)}, box);
    ImGui::GetIO().KeyCtrl = false;  // what the back end answers once Ctrl is up
    frame({key(SDL_KEYUP, SDL_SCANCODE_LCTRL)}, box);
    ASSERT_TRUE(ImGui::TempInputIsActive(id));
    ImGui::GetIO().AddInputCharactersUTF8("7");  // what the back end does with SDL_TEXTINPUT
    frame({}, box);
    ASSERT_TRUE(ImGui::TempInputIsActive(id));

    frame({key(SDL_KEYDOWN, SDL_SCANCODE_RETURN), key(SDL_KEYUP, SDL_SCANCODE_RETURN)}, box);
    EXPECT_TRUE(ImGui::GetIO().KeysDown[SDL_SCANCODE_RETURN]);
    frame({}, box);
    EXPECT_FALSE(ImGui::GetIO().KeysDown[SDL_SCANCODE_RETURN]);
    EXPECT_FALSE(ImGui::TempInputIsActive(id));
    EXPECT_EQ(ImGui::GetCurrentContext()->ActiveId, 0u);
    EXPECT_FLOAT_EQ(value, 7.0f);
}

TEST_F(ToolkitInputTest, ButtonsTappedBetweenTwoFramesIncludingTheSideButtons) {
    struct Case {
        Uint8 sdl;
        int imgui;
    };
    for (const Case c : {Case{SDL_BUTTON_LEFT, 0}, Case{SDL_BUTTON_RIGHT, 1}, Case{SDL_BUTTON_MIDDLE, 2},
                         Case{SDL_BUTTON_X1, 3}, Case{SDL_BUTTON_X2, 4}}) {
        SCOPED_TRACE(c.imgui);
        // Held over several frames.
        frame({motion(50, 50), button(SDL_MOUSEBUTTONDOWN, c.sdl, 50, 50)});
        frame({});
        EXPECT_TRUE(ImGui::IsMouseDown(c.imgui));
        frame({button(SDL_MOUSEBUTTONUP, c.sdl, 50, 50)});
        EXPECT_FALSE(ImGui::IsMouseDown(c.imgui));
        // Pressed and released between two frames: down for one frame, then a release.
        frame({button(SDL_MOUSEBUTTONDOWN, c.sdl, 50, 50), button(SDL_MOUSEBUTTONUP, c.sdl, 50, 50)});
        EXPECT_TRUE(ImGui::IsMouseClicked(c.imgui));
        frame({});
        EXPECT_TRUE(ImGui::IsMouseReleased(c.imgui));
        frame({});
        EXPECT_FALSE(ImGui::IsMouseDown(c.imgui));
    }
}

TEST_F(ToolkitInputTest, AButtonWhoseReleaseWasLostIsNotHeldForever) {
    // The release went to another window (a broken grab, a focus change): SDL's state says the
    // button is up, or the window lost the focus; either ends the drag.
    struct Case {
        const char* name;
        bool sdl_knows;
        bool focus_lost;
    };
    for (const Case c : {Case{"SDL's state", true, false}, Case{"focus lost", false, true}}) {
        SCOPED_TRACE(c.name);
        frame({motion(50, 50), button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 50, 50)});
        frame({});
        ASSERT_TRUE(ImGui::IsMouseDown(0));
        ASSERT_TRUE(input.any_button_held());
        if (c.sdl_knows) sdl_buttons = 0;
        frame({window_event(c.focus_lost ? SDL_WINDOWEVENT_FOCUS_LOST : SDL_WINDOWEVENT_MOVED)});
        EXPECT_TRUE(ImGui::IsMouseReleased(0));
        frame({});
        EXPECT_FALSE(ImGui::IsMouseDown(0));
        EXPECT_FALSE(input.any_button_held());
        sdl_buttons = 0;
        frame({window_event(SDL_WINDOWEVENT_FOCUS_GAINED)});
    }
    // A tap that came with the focus change is still seen for one frame.
    frame({button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 50, 50), window_event(SDL_WINDOWEVENT_FOCUS_LOST)});
    EXPECT_TRUE(ImGui::IsMouseClicked(0));
    frame({});
    EXPECT_FALSE(ImGui::IsMouseDown(0));
}

TEST_F(ToolkitInputTest, ThePointerLeavingTheWindowEndsTheHover) {
    const auto button_at = [] {
        ImGui::SetCursorScreenPos({10, 10});
        ImGui::Button("b", {60, 30});
    };
    frame({motion(30, 20)}, button_at);
    frame({}, button_at);
    EXPECT_NE(ImGui::GetCurrentContext()->HoveredId, 0u);
    EXPECT_TRUE(input.pointer_inside());

    frame({window_event(SDL_WINDOWEVENT_LEAVE)}, button_at);
    EXPECT_FALSE(ImGui::IsMousePosValid());
    EXPECT_EQ(ImGui::GetCurrentContext()->HoveredId, 0u);
    EXPECT_FALSE(input.pointer_inside());

    // A drag that leaves the window keeps its last position until the button is released.
    frame({window_event(SDL_WINDOWEVENT_ENTER), motion(30, 20), button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 30, 20)},
          button_at);
    frame({motion(5, 5), window_event(SDL_WINDOWEVENT_LEAVE)}, button_at);
    EXPECT_EQ(ImGui::GetIO().MousePos.x, 5.0f);
    frame({button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 5, 5)}, button_at);
    frame({}, button_at);
    EXPECT_FALSE(ImGui::IsMousePosValid());
}

}  // namespace
}  // namespace zintu::runner
