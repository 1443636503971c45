// The X11 hotkey service against a real X server. Chords are unusual ones so that other
// programs on the same display are not disturbed.
#include "platform/x11/hotkey_x11.hpp"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/private_x_server.hpp"
// After gtest: Xlib defines macros such as None and Bool.
#include <X11/Xlib.h>

using namespace zintu;
using namespace zintu::platform;

namespace {

bool have_display() { return std::getenv("DISPLAY") && *std::getenv("DISPLAY"); }

bool have_xdotool() { return std::system("command -v xdotool >/dev/null 2>&1") == 0; }

// Waits (briefly) for the next event of the service.
std::optional<HotkeyEvent> next_event(HotkeyService& s) {
    for (int i = 0; i < 200; ++i) {
        if (auto e = s.try_next_event()) return e;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

// Xvfb resets itself when its last client leaves and refuses connections for a moment; a
// connection held for the whole program keeps every test clear of such a reset.
class KeepDisplay : public ::testing::Environment {
public:
    void SetUp() override {
        if (have_display()) keeper_ = XOpenDisplay(nullptr);
    }
    void TearDown() override {
        if (keeper_) XCloseDisplay(keeper_);
    }

private:
    Display* keeper_ = nullptr;
};
const auto* const g_keep_display = ::testing::AddGlobalTestEnvironment(new KeepDisplay);

}  // namespace

TEST(X11Hotkeys, NoDisplayIsAnError) {
    auto s = x11::open_hotkey_service(":987654");
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().text().find(":987654"), std::string::npos);
}

TEST(X11Hotkeys, PressAndReleaseReachTheQueueAlsoWithNumLock) {
    if (!have_display() || !have_xdotool()) GTEST_SKIP() << "needs DISPLAY and xdotool";
    // Typed keys and the lock state are global to a display: use one nobody else touches.
    zintu::testing::PrivateXServer server;
    if (!server.start("640x480x24")) GTEST_SKIP() << "Xvfb missing or failed";
    auto s = x11::open_hotkey_service();
    ASSERT_TRUE(s) << s.error().text();
    auto chord = parse_hotkey("ctrl+alt+shift+f9");
    ASSERT_TRUE((*s)->register_hotkey(*chord));
    EXPECT_FALSE((*s)->try_next_event());

    ASSERT_EQ(std::system("xdotool key ctrl+alt+shift+F9"), 0);
    auto e = next_event(**s);
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, (HotkeyEvent{chord->id, HotkeyState::Pressed}));
    e = next_event(**s);
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, (HotkeyEvent{chord->id, HotkeyState::Released}));

    // NumLock on must not hide the chord.
    ASSERT_EQ(std::system("xdotool key Num_Lock"), 0);
    ASSERT_EQ(std::system("xdotool key ctrl+alt+shift+F9"), 0);
    std::system("xdotool key Num_Lock");
    e = next_event(**s);
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, (HotkeyEvent{chord->id, HotkeyState::Pressed}));
}

TEST(X11Hotkeys, ChordHeldByAnotherClientIsTaken) {
    if (!have_display()) GTEST_SKIP() << "needs DISPLAY";
    zintu::testing::PrivateXServer server;
    if (!server.start("640x480x24")) GTEST_SKIP() << "Xvfb missing or failed";
    Display* other = XOpenDisplay(nullptr);
    ASSERT_TRUE(other);
    KeyCode code = XKeysymToKeycode(other, XStringToKeysym("F10"));
    XGrabKey(other, code, ControlMask | Mod4Mask | ShiftMask, DefaultRootWindow(other), False, GrabModeAsync,
             GrabModeAsync);
    XSync(other, False);

    auto s = x11::open_hotkey_service();
    ASSERT_TRUE(s) << s.error().text();
    auto r = (*s)->register_hotkey(*parse_hotkey("ctrl+super+shift+f10"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "el atajo ya lo usa otro programa");
    // A free chord still registers on the same service, and twice is refused.
    auto free_chord = *parse_hotkey("ctrl+super+shift+f11");
    EXPECT_TRUE((*s)->register_hotkey(free_chord));
    EXPECT_FALSE((*s)->register_hotkey(free_chord));

    // Once the other client lets go, the chord can be had, and closing gives it back.
    XCloseDisplay(other);
    EXPECT_TRUE((*s)->register_hotkey(*parse_hotkey("ctrl+super+shift+f10")));
    s->reset();
    auto again = x11::open_hotkey_service();
    ASSERT_TRUE(again);
    EXPECT_TRUE((*again)->register_hotkey(*parse_hotkey("ctrl+super+shift+f10")));
}
