// The runner's input step: SDL events of one frame as ImGui sees them at the next frame.
#include "runner/toolkit_input.hpp"

#include <cfloat>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

namespace zintu::runner {
namespace {

// Builds a bare key event with only its type and scancode set. The modifier field stays zero here,
// because frame() later stamps each key event with the running modifier state, so callers never
// pass modifiers themselves.
SDL_Event key(Uint32 type, SDL_Scancode code) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = code;
    return e;
}

// Shorthands for the key cases. Most tests write chords as down(Ctrl), down(A), up(A), up(Ctrl)
// and let frame() supply the modifier bits.
SDL_Event down(SDL_Scancode code) { return key(SDL_KEYDOWN, code); }
SDL_Event up(SDL_Scancode code) { return key(SDL_KEYUP, code); }

// Copies at most one byte less than SDL's text buffer. The value-initialised event leaves that
// last byte zero, so an overlong string is cut short but stays terminated.
SDL_Event text(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
    return e;
}

// SDL's modifier bit of a modifier key; 0 for other keys.
Uint16 modifier_bit(SDL_Scancode code) {
    // frame() ORs this into sdl_mods on a press and masks it out on a release. Returning 0 for
    // ordinary keys makes both operations no-ops, so only the eight modifier keys change the
    // mirrored state.
    switch (code) {
        case SDL_SCANCODE_LCTRL: return KMOD_LCTRL;
        case SDL_SCANCODE_RCTRL: return KMOD_RCTRL;
        case SDL_SCANCODE_LSHIFT: return KMOD_LSHIFT;
        case SDL_SCANCODE_RSHIFT: return KMOD_RSHIFT;
        case SDL_SCANCODE_LALT: return KMOD_LALT;
        case SDL_SCANCODE_RALT: return KMOD_RALT;
        case SDL_SCANCODE_LGUI: return KMOD_LGUI;
        case SDL_SCANCODE_RGUI: return KMOD_RGUI;
        default: return 0;
    }
}

// Only the button number feeds frame()'s mirrored button mask. The coordinates travel with the
// event to the back end and the input step.
SDL_Event button(Uint32 type, Uint8 which, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = which;
    e.button.x = x;
    e.button.y = y;
    return e;
}

// Only the absolute position is set; relative motion and the button state inside the event stay
// zero.
SDL_Event motion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

// Sets only the window sub-event, such as focus loss or the pointer leaving, with a zero window
// id.
SDL_Event window_event(Uint8 which) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = which;
    return e;
}

// SetUp gives each test a fresh context. Tests that loop over cases call start() again so that no
// held key, button or modifier leaks from one case into the next.
class ToolkitInputTest : public ::testing::Test {
protected:
    void SetUp() override { start(); }
    // ctx_ is the context made by the last start(), so only one context is ever alive.
    void TearDown() override { ImGui::DestroyContext(ctx_); }

    // A new toolkit context and input state, as at the program's start.
    void start() {
        // Destroying the current context leaves none current, so the new one becomes current and
        // the GetIO call below reaches it.
        if (ctx_) ImGui::DestroyContext(ctx_);
        ctx_ = ImGui::CreateContext();
        // The input step and both SDL mirrors start empty, as they would when the program starts.
        input = ToolkitInput{};
        sdl_buttons = 0;
        sdl_mods = 0;
        ImGuiIO& io = ImGui::GetIO();
        // A null ini file name keeps ImGui from reading or writing window settings between cases.
        io.IniFilename = nullptr;
        // Matches the 400 × 300 window that frame() opens, so the whole display is one window.
        io.DisplaySize = {400.0f, 300.0f};
        io.DeltaTime = 1.0f / 60.0f;
        // The key map ImGui's SDL back end installs.
        const std::pair<ImGuiKey_, SDL_Scancode> map[] = {
            {ImGuiKey_Tab, SDL_SCANCODE_TAB},         {ImGuiKey_LeftArrow, SDL_SCANCODE_LEFT},
            {ImGuiKey_RightArrow, SDL_SCANCODE_RIGHT}, {ImGuiKey_UpArrow, SDL_SCANCODE_UP},
            {ImGuiKey_DownArrow, SDL_SCANCODE_DOWN},   {ImGuiKey_PageUp, SDL_SCANCODE_PAGEUP},
            {ImGuiKey_PageDown, SDL_SCANCODE_PAGEDOWN}, {ImGuiKey_Home, SDL_SCANCODE_HOME},
            {ImGuiKey_End, SDL_SCANCODE_END},         {ImGuiKey_Insert, SDL_SCANCODE_INSERT},
            {ImGuiKey_Delete, SDL_SCANCODE_DELETE},   {ImGuiKey_Backspace, SDL_SCANCODE_BACKSPACE},
            {ImGuiKey_Space, SDL_SCANCODE_SPACE},     {ImGuiKey_Enter, SDL_SCANCODE_RETURN},
            {ImGuiKey_Escape, SDL_SCANCODE_ESCAPE},   {ImGuiKey_KeyPadEnter, SDL_SCANCODE_KP_ENTER},
            {ImGuiKey_A, SDL_SCANCODE_A},             {ImGuiKey_C, SDL_SCANCODE_C},
            {ImGuiKey_V, SDL_SCANCODE_V},             {ImGuiKey_X, SDL_SCANCODE_X},
            {ImGuiKey_Y, SDL_SCANCODE_Y},             {ImGuiKey_Z, SDL_SCANCODE_Z},
        };
        // With this map, io.KeysDown is indexed by SDL scancode. back_end writes it that way, and
        // ImGui's text editing and navigation read it through the map.
        for (const auto& [k, code] : map) io.KeyMap[k] = code;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // NewFrame needs a built font atlas. The pixels themselves are not used.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }

    // What ImGui's SDL back end does with an event: keys and characters straight into ImGui's
    // state, the modifiers from SDL's state, which by then holds all the events pumped.
    void back_end(const SDL_Event& e) {
        ImGuiIO& io = ImGui::GetIO();
        // Text goes straight into ImGui's character queue, whatever the input step does with the
        // same event.
        if (e.type == SDL_TEXTINPUT) io.AddInputCharactersUTF8(e.text.text);
        if (e.type != SDL_KEYDOWN && e.type != SDL_KEYUP) return;
        // Each key event overwrites the slot. A down and an up in the same batch therefore leave
        // the key up before ImGui ever sees it down; this is the lost tap that the input step has
        // to recover.
        io.KeysDown[e.key.keysym.scancode] = e.type == SDL_KEYDOWN;
        // The modifiers come from sdl_mods, which frame() has already advanced through the whole
        // batch. They show the state after the last event, not at the time of this key.
        io.KeyShift = (sdl_mods & KMOD_SHIFT) != 0;
        io.KeyCtrl = (sdl_mods & KMOD_CTRL) != 0;
        io.KeyAlt = (sdl_mods & KMOD_ALT) != 0;
        io.KeySuper = (sdl_mods & KMOD_GUI) != 0;
    }

    // The events that came in since the previous frame, then the frame. SDL's own button and
    // modifier state follows the same events, as after SDL_PumpEvents; each key event carries
    // the modifiers as they were after it.
    void frame(std::vector<SDL_Event> events, const std::function<void()>& body = [] {}) {
        // The first pass advances the SDL mirrors through every event before anything is
        // delivered, as SDL's state would stand after pumping the whole queue.
        for (SDL_Event& e : events) {
            if (e.type == SDL_KEYDOWN) sdl_mods |= modifier_bit(e.key.keysym.scancode);
            if (e.type == SDL_KEYUP) sdl_mods &= ~modifier_bit(e.key.keysym.scancode);
            // The stamp is taken after the update, so down(Ctrl) carries Ctrl and up(Ctrl) carries
            // none.
            if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) e.key.keysym.mod = sdl_mods;
            if (e.type == SDL_MOUSEBUTTONDOWN) sdl_buttons |= SDL_BUTTON(e.button.button);
            if (e.type == SDL_MOUSEBUTTONUP) sdl_buttons &= ~SDL_BUTTON(e.button.button);
        }
        // The second pass gives each event to the back end first and then to the input step, in
        // arrival order.
        for (const SDL_Event& e : events) {
            back_end(e);
            input.event(e);
        }
        // Runs after every event and before NewFrame reads io. The input step sees SDL's final
        // button mask and can set what ImGui gets this frame, over what back_end wrote.
        input.apply(ImGui::GetIO(), sdl_buttons);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({400, 300});
        // A full-display, undecorated window, so that body() can place items in screen
        // coordinates.
        ImGui::Begin("##w", nullptr, ImGuiWindowFlags_NoDecoration);
        body();
        ImGui::End();
        // Render closes the frame so the next NewFrame is valid, and it leaves IO and context
        // state for the assertions to read.
        ImGui::Render();
    }

    ToolkitInput input;
    // Uses SDL_BUTTON bits, where button n is bit n − 1. Tests clear it by hand to act as if SDL's
    // state knew of a release that sent no event.
    Uint32 sdl_buttons = 0;
    // Holds KMOD bits for the modifier keys down after the last batch.
    Uint16 sdl_mods = 0;
    // Owned by the fixture and freed in start() and in TearDown.
    ImGuiContext* ctx_ = nullptr;
};

TEST_F(ToolkitInputTest, AKeyTappedBetweenTwoFramesIsSeenForOneFrame) {
    // A value box typed into: a short Enter tap, pressed and released before the next frame,
    // ends the edit.
    float value = 1.0f;
    // The box spans x 10 to 110 from y 10, so the pointer at (20, 15) is over it.
    const auto box = [&] {
        ImGui::SetCursorScreenPos({10, 10});
        ImGui::SetNextItemWidth(100);
        ImGui::DragFloat("##v", &value, 0.1f, 0.0f, 10.0f);
    };
    frame({motion(20, 15)}, box);
    // The box is hovered only in the frame after the pointer moved in, so the id is read after
    // this second frame.
    frame({}, box);
    // HoveredId is internal context state, hence imgui_internal.h.
    const ImGuiID id = ImGui::GetCurrentContext()->HoveredId;
    ASSERT_NE(id, 0u);
    // Ctrl+click puts it into text input.
    frame({key(SDL_KEYDOWN, SDL_SCANCODE_LCTRL), button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 20, 15)}, box);
    frame({button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 20, 15)}, box);
    // Ctrl is let go in a frame of its own, so the later Enter and typing carry no modifier.
    frame({key(SDL_KEYUP, SDL_SCANCODE_LCTRL)}, box);
    ASSERT_TRUE(ImGui::TempInputIsActive(id));
    // The typed 7 replaces the box's text, which is why the final value is 7.
    frame({text("7")}, box);
    ASSERT_TRUE(ImGui::TempInputIsActive(id));

    // Enter is pressed and released in one batch; back_end alone would leave it up.
    frame({key(SDL_KEYDOWN, SDL_SCANCODE_RETURN), key(SDL_KEYUP, SDL_SCANCODE_RETURN)}, box);
    // The key is still down in this frame, which only the input step can bring about after
    // back_end cleared it.
    EXPECT_TRUE(ImGui::GetIO().KeysDown[SDL_SCANCODE_RETURN]);
    frame({}, box);
    // The release arrives one frame later, and by then the box has committed the 7 and left edit
    // mode.
    EXPECT_FALSE(ImGui::GetIO().KeysDown[SDL_SCANCODE_RETURN]);
    EXPECT_FALSE(ImGui::TempInputIsActive(id));
    EXPECT_EQ(ImGui::GetCurrentContext()->ActiveId, 0u);
    EXPECT_FLOAT_EQ(value, 7.0f);
}

using Frames = std::vector<std::vector<SDL_Event>>;

TEST_F(ToolkitInputTest, EveryKeyPressIsSeenWithTheModifiersDownWhenItHappened) {
    // However the events of a chord fall between frames, each press of K reaches the toolkit in
    // a frame of its own with the modifiers that were down at that moment.
    constexpr SDL_Scancode K = SDL_SCANCODE_K;
    // Pairs a modifier's scancode with the ImGui flag that KeyMods should show while that key is
    // held.
    struct Modifier {
        SDL_Scancode code;
        ImGuiKeyModFlags flag;
    };
    // frames builds the event batches for a given modifier key. presses maps that modifier's flag
    // to the KeyMods expected at each press of K, in order.
    struct Case {
        const char* name;
        std::function<Frames(SDL_Scancode)> frames;
        std::function<std::vector<ImGuiKeyModFlags>(ImGuiKeyModFlags)> presses;
    };
    // Most cases expect exactly one press of K, seen with the modifier.
    const auto once = [](ImGuiKeyModFlags m) { return std::vector<ImGuiKeyModFlags>{m}; };
    // For example, in "modifier pressed after the key" K goes down before the modifier, so the one
    // press expected carries no modifier at all.
    const Case cases[] = {
        {"down and up within one frame", [](SDL_Scancode m) { return Frames{{down(m), down(K), up(K), up(m)}}; },
         once},
        {"across two frames", [](SDL_Scancode m) { return Frames{{down(m), down(K)}, {up(K), up(m)}}; }, once},
        {"modifier released first, within one frame",
         [](SDL_Scancode m) { return Frames{{down(m), down(K), up(m), up(K)}}; }, once},
        {"modifier released first, across two frames",
         [](SDL_Scancode m) { return Frames{{down(m), down(K)}, {up(m), up(K)}}; }, once},
        {"modifier held from the frame before, the rest within one frame",
         [](SDL_Scancode m) { return Frames{{down(m)}, {down(K), up(K), up(m)}}; }, once},
        {"modifier pressed after the key, within one frame",
         [](SDL_Scancode m) { return Frames{{down(K), down(m), up(K), up(m)}}; },
         [](ImGuiKeyModFlags) { return std::vector<ImGuiKeyModFlags>{ImGuiKeyModFlags_None}; }},
        {"a chord then the plain key, within one frame",
         [](SDL_Scancode m) { return Frames{{down(m), down(K), up(K), up(m), down(K), up(K)}}; },
         [](ImGuiKeyModFlags m) { return std::vector<ImGuiKeyModFlags>{m, ImGuiKeyModFlags_None}; }},
        {"the plain key then a chord, within one frame",
         [](SDL_Scancode m) { return Frames{{down(K), up(K), down(m), down(K), up(K), up(m)}}; },
         [](ImGuiKeyModFlags m) { return std::vector<ImGuiKeyModFlags>{ImGuiKeyModFlags_None, m}; }},
        {"the same chord twice, modifier held, within one frame",
         [](SDL_Scancode m) { return Frames{{down(m), down(K), up(K), down(K), up(K), up(m)}}; },
         [](ImGuiKeyModFlags m) { return std::vector<ImGuiKeyModFlags>{m, m}; }},
    };
    // Both sides of each of the four modifiers. With the nine cases above this gives 72 runs, each
    // started fresh.
    const Modifier modifiers[] = {
        {SDL_SCANCODE_LCTRL, ImGuiKeyModFlags_Ctrl},   {SDL_SCANCODE_RCTRL, ImGuiKeyModFlags_Ctrl},
        {SDL_SCANCODE_LSHIFT, ImGuiKeyModFlags_Shift}, {SDL_SCANCODE_RSHIFT, ImGuiKeyModFlags_Shift},
        {SDL_SCANCODE_LALT, ImGuiKeyModFlags_Alt},     {SDL_SCANCODE_RALT, ImGuiKeyModFlags_Alt},
        {SDL_SCANCODE_LGUI, ImGuiKeyModFlags_Super},   {SDL_SCANCODE_RGUI, ImGuiKeyModFlags_Super},
    };
    for (const Case& c : cases) {
        for (const Modifier& m : modifiers) {
            SCOPED_TRACE(std::string(c.name) + ", " + SDL_GetScancodeName(m.code));
            start();
            std::vector<ImGuiKeyModFlags> seen;
            // Repeat is off, so a held K counts once. K is a scancode, which here indexes KeysDown
            // directly.
            const auto watch = [&] {
                if (ImGui::IsKeyPressed(K, false)) seen.push_back(ImGui::GetIO().KeyMods);
            };
            // The batches, then eight empty frames, so that presses the input step spreads over
            // later frames are still counted.
            for (const auto& events : c.frames(m.code)) frame(events, watch);
            for (int i = 0; i < 8; ++i) frame({}, watch);
            // The vectors must match exactly: a lost press, an extra press, a wrong order or a
            // wrong modifier all fail.
            EXPECT_EQ(seen, c.presses(m.flag));
            // Everything is released in the end.
            EXPECT_FALSE(ImGui::IsKeyDown(K));
            // The modifier's own scancode slot is read the same way as K's.
            EXPECT_FALSE(ImGui::IsKeyDown(m.code));
            EXPECT_EQ(ImGui::GetIO().KeyMods, ImGuiKeyModFlags_None);
            // Nothing is left queued for later frames.
            EXPECT_FALSE(input.input_pending());
        }
    }
}

TEST_F(ToolkitInputTest, TextFieldShortcutsWorkHoweverShortTheChord) {
    // A single-line field holding "hola", cursor at the end, with "pegado" on the clipboard.
    constexpr SDL_Scancode Ctrl = SDL_SCANCODE_LCTRL, Shift = SDL_SCANCODE_LSHIFT;
    constexpr SDL_Scancode A = SDL_SCANCODE_A, C = SDL_SCANCODE_C, V = SDL_SCANCODE_V, X = SDL_SCANCODE_X,
                           Y = SDL_SCANCODE_Y, Z = SDL_SCANCODE_Z;
    // Each case holds its event batches, the field text expected afterwards and the clipboard text
    // expected afterwards.
    struct Case {
        const char* name;
        Frames frames;
        const char* field;
        const char* clipboard;
    };
    // Worked example, "select all, cut, then type": Ctrl+A selects "hola", Ctrl+X moves it to the
    // clipboard, and y replaces the empty selection, which gives field "y" and clipboard "hola".
    // Another one: Shift+Left from the end selects the final a, and z overwrites it, giving
    // "holz".
    const Case cases[] = {
        {"select all, then type, within one frame",
         {{down(Ctrl), down(A), up(A), up(Ctrl), down(X), text("x"), up(X)}}, "x", "pegado"},
        {"select all, then paste, within one frame",
         {{down(Ctrl), down(A), up(A), up(Ctrl), down(Ctrl), down(V), up(V), up(Ctrl)}}, "pegado", "pegado"},
        {"select all and paste with Ctrl held, within one frame",
         {{down(Ctrl), down(A), up(A), down(V), up(V), up(Ctrl)}}, "pegado", "pegado"},
        {"Ctrl down in the frame before, the rest within one frame",
         {{down(Ctrl)}, {down(A), up(A), down(V), up(V), up(Ctrl)}}, "pegado", "pegado"},
        {"select all and paste across frames", {{down(Ctrl), down(A)}, {up(A), down(V)}, {up(V), up(Ctrl)}}, "pegado",
         "pegado"},
        {"Ctrl released before the key, then type, within one frame",
         {{down(Ctrl), down(A), up(Ctrl), up(A), down(X), text("x"), up(X)}}, "x", "pegado"},
        {"select all, copy, go to the end and paste, within one frame",
         {{down(Ctrl), down(A), up(A), down(C), up(C), up(Ctrl), down(SDL_SCANCODE_END), up(SDL_SCANCODE_END),
           down(Ctrl), down(V), up(V), up(Ctrl)}},
         "holahola", "hola"},
        {"select all, cut, then type, within one frame",
         {{down(Ctrl), down(A), up(A), down(X), up(X), up(Ctrl), down(Y), text("y"), up(Y)}}, "y", "hola"},
        {"delete, then undo, within one frame",
         {{down(SDL_SCANCODE_BACKSPACE), up(SDL_SCANCODE_BACKSPACE), down(Ctrl), down(Z), up(Z), up(Ctrl)}}, "hola",
         "pegado"},
        {"Shift+Left selects, then type, within one frame",
         {{down(Shift), down(SDL_SCANCODE_LEFT), up(SDL_SCANCODE_LEFT), up(Shift), down(Z), text("z"), up(Z)}}, "holz",
         "pegado"},
        {"type, then select all and type, within one frame",
         {{down(X), text("x"), up(X), down(Ctrl), down(A), up(A), up(Ctrl), down(Y), text("y"), up(Y)}}, "y",
         "pegado"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        char buffer[64] = "hola";
        bool active = false;
        // Focus is requested in the first frame only; requesting it every frame would keep
        // re-activating the field.
        bool focus = true;
        const auto field = [&] {
            if (focus) ImGui::SetKeyboardFocusHere();
            focus = false;
            ImGui::InputText("##nombre", buffer, sizeof buffer);
            // Read after every frame, so the checks below see the field's state from the last
            // frame.
            active = ImGui::IsItemActive();
        };
        // Each case starts with "pegado" on the clipboard. Paste cases expect it in the field, and
        // cases that never copy or cut expect it unchanged.
        ImGui::SetClipboardText("pegado");
        frame({}, field);
        frame({}, field);  // keys are read from the frame after the one that activates the field
        // End pressed and released in separate frames, so the cursor reaches the end of "hola"
        // without depending on the input step.
        frame({down(SDL_SCANCODE_END)}, field);
        frame({up(SDL_SCANCODE_END)}, field);
        ASSERT_TRUE(active);
        for (const auto& events : c.frames) frame(events, field);
        // Sixteen quiet frames let any events the input step holds back reach the field.
        for (int i = 0; i < 16; ++i) frame({}, field);
        // None of the cases' keys should take the field out of edit mode.
        EXPECT_TRUE(active);
        EXPECT_STREQ(buffer, c.field);
        EXPECT_STREQ(ImGui::GetClipboardText(), c.clipboard);
    }
}

TEST_F(ToolkitInputTest, KeysTypedBeforeAClickStayInTheFieldTheyWereTypedIn) {
    // Two fields, the upper one drawn first: typing into the lower one, a click on the upper one
    // and more typing, all between two frames, each go where they went.
    char upper[16] = "", lower[16] = "";
    bool lower_active = false;
    // The upper field's top edge is at y 10 and the lower one's at y 60, both starting at x 10 and
    // 200 wide, so a click at y 15 hits the upper field and one at y 65 the lower.
    const auto fields = [&] {
        ImGui::SetCursorScreenPos({10, 10});
        ImGui::SetNextItemWidth(200);
        ImGui::InputText("##upper", upper, sizeof upper);
        ImGui::SetCursorScreenPos({10, 60});
        ImGui::SetNextItemWidth(200);
        ImGui::InputText("##lower", lower, sizeof lower);
        lower_active = ImGui::IsItemActive();
    };
    // A pointer move followed by a press and a release at the same point, all in one batch.
    const auto click_at = [](int x, int y) {
        return std::vector<SDL_Event>{motion(x, y), button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, x, y),
                                      button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, x, y)};
    };
    frame({motion(50, 65)}, fields);  // the window exists from the next frame on
    // Clicks the lower field.
    frame(click_at(50, 65), fields);
    // A few quiet frames, so the lower field is active before the typing starts.
    for (int i = 0; i < 3; ++i) frame({}, fields);
    ASSERT_TRUE(lower_active);
    // One batch: x and y typed into the lower field, then a click on the upper one, then z.
    std::vector<SDL_Event> events = {down(SDL_SCANCODE_X), text("x"), up(SDL_SCANCODE_X),
                                     down(SDL_SCANCODE_Y), text("y"), up(SDL_SCANCODE_Y)};
    for (const SDL_Event& e : click_at(50, 15)) events.push_back(e);
    for (const SDL_Event& e : {down(SDL_SCANCODE_Z), text("z"), up(SDL_SCANCODE_Z)}) events.push_back(e);
    // The expectations hold only if x and y reach ImGui in a frame before the click and z in a
    // frame after it.
    frame(events, fields);
    for (int i = 0; i < 16; ++i) frame({}, fields);
    EXPECT_STREQ(lower, "xy");
    EXPECT_STREQ(upper, "z");
}

TEST_F(ToolkitInputTest, ButtonsTappedBetweenTwoFramesIncludingTheSideButtons) {
    // Pairs an SDL button with the ImGui mouse button index it should drive.
    struct Case {
        Uint8 sdl;
        int imgui;
    };
    // The side buttons X1 and X2 map to ImGui indexes 3 and 4. The cases share one context, and
    // each leaves its button up for the next.
    for (const Case c : {Case{SDL_BUTTON_LEFT, 0}, Case{SDL_BUTTON_RIGHT, 1}, Case{SDL_BUTTON_MIDDLE, 2},
                         Case{SDL_BUTTON_X1, 3}, Case{SDL_BUTTON_X2, 4}}) {
        SCOPED_TRACE(c.imgui);
        // Held over several frames.
        frame({motion(50, 50), button(SDL_MOUSEBUTTONDOWN, c.sdl, 50, 50)});
        frame({});
        EXPECT_TRUE(ImGui::IsMouseDown(c.imgui));
        // A release event clears the SDL mask in frame(), and ImGui sees the button up in the same
        // frame.
        frame({button(SDL_MOUSEBUTTONUP, c.sdl, 50, 50)});
        EXPECT_FALSE(ImGui::IsMouseDown(c.imgui));
        // Pressed and released between two frames: down for one frame, then a release.
        frame({button(SDL_MOUSEBUTTONDOWN, c.sdl, 50, 50), button(SDL_MOUSEBUTTONUP, c.sdl, 50, 50)});
        EXPECT_TRUE(ImGui::IsMouseClicked(c.imgui));
        frame({});
        // The release that belonged to the tap is reported one frame later.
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
        // SDL's state reports the button up, though no release event arrived.
        if (c.sdl_knows) sdl_buttons = 0;
        // The window-move event gives the first case a batch that carries no button event at all.
        frame({window_event(c.focus_lost ? SDL_WINDOWEVENT_FOCUS_LOST : SDL_WINDOWEVENT_MOVED)});
        EXPECT_TRUE(ImGui::IsMouseReleased(0));
        frame({});
        EXPECT_FALSE(ImGui::IsMouseDown(0));
        EXPECT_FALSE(input.any_button_held());
        // Resets the mirror and gives the focus back, so the next case starts from a plain state.
        sdl_buttons = 0;
        frame({window_event(SDL_WINDOWEVENT_FOCUS_GAINED)});
    }
    // A tap that came with the focus change is still seen for one frame.
    frame({button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 50, 50), window_event(SDL_WINDOWEVENT_FOCUS_LOST)});
    EXPECT_TRUE(ImGui::IsMouseClicked(0));
    frame({});
    // After the focus loss the button counts as up, even though the mask still shows it down.
    EXPECT_FALSE(ImGui::IsMouseDown(0));
}

TEST_F(ToolkitInputTest, ThePointerLeavingTheWindowEndsTheHover) {
    // The button spans (10, 10) to (70, 40), so (30, 20) is over it and (5, 5) is outside it.
    const auto button_at = [] {
        ImGui::SetCursorScreenPos({10, 10});
        ImGui::Button("b", {60, 30});
    };
    frame({motion(30, 20)}, button_at);
    // The pointer is over the button by this second frame.
    frame({}, button_at);
    EXPECT_NE(ImGui::GetCurrentContext()->HoveredId, 0u);
    EXPECT_TRUE(input.pointer_inside());

    // Leaving the window makes the pointer position invalid, which ends the hover.
    frame({window_event(SDL_WINDOWEVENT_LEAVE)}, button_at);
    EXPECT_FALSE(ImGui::IsMousePosValid());
    EXPECT_EQ(ImGui::GetCurrentContext()->HoveredId, 0u);
    EXPECT_FALSE(input.pointer_inside());

    // A drag that leaves the window keeps its last position until the button is released.
    frame({window_event(SDL_WINDOWEVENT_ENTER), motion(30, 20), button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 30, 20)},
          button_at);
    // The pointer leaves with the button still down. Its position stays at the last motion, (5,
    // 5), instead of becoming invalid.
    frame({motion(5, 5), window_event(SDL_WINDOWEVENT_LEAVE)}, button_at);
    EXPECT_EQ(ImGui::GetIO().MousePos.x, 5.0f);
    frame({button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 5, 5)}, button_at);
    // The release came with the pointer already gone, so once the drag ends the position becomes
    // invalid.
    frame({}, button_at);
    EXPECT_FALSE(ImGui::IsMousePosValid());
}

}  // namespace
}  // namespace zintu::runner
