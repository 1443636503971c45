// The top-level window list over X11 (needs DISPLAY, e.g. Xvfb, without a window manager).
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstring>

#include "desktop/window_list.hpp"

using namespace zintu::desktop;

namespace {

struct TestWindow {
    xcb_connection_t* c;
    xcb_window_t id;
};

// Sends InternAtom with only_if_exists set to 0, so the server creates the atom when it is new,
// and blocks for the reply; xcb allocates the reply, which is why it is freed once the atom is
// copied out.
xcb_atom_t intern(xcb_connection_t* c, const char* name) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t a = r->atom;
    free(r);
    return a;
}

// Builds a borderless child of the first screen's root at (0, 0) and sets its UTF-8 _NET_WM_NAME,
// a single 32-bit _NET_WM_PID and, when asked, one _NET_WM_WINDOW_TYPE atom. It maps the window
// only when map is true. The requests are only queued, so callers need a round trip before they
// read the list.
xcb_window_t make_window(xcb_connection_t* c, uint16_t w, uint16_t h, const char* title, uint32_t pid, bool map,
                         const char* type = nullptr) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_window_t id = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, id, screen->root, 0, 0, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    // The length is strlen's byte count, so "ñ" counts as two bytes, matching the 8-bit format.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, intern(c, "_NET_WM_NAME"), intern(c, "UTF8_STRING"), 8,
                        static_cast<uint32_t>(std::strlen(title)), title);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, intern(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    if (type) {
        xcb_atom_t t = intern(c, type);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, intern(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &t);
    }
    if (map) xcb_map_window(c, id);
    return id;
}

// Returns the first window with that exact title, as a pointer into the vector. It stays valid
// only while the list lives, and its address order follows the list order.
const TopLevelWindow* find(const std::vector<TopLevelWindow>& list, const std::string& title) {
    for (const auto& w : list)
        if (w.title == title) return &w;
    return nullptr;
}

TEST(X11WindowList, ListsTopLevelWindowsWithPidTitleSizeAndFlags) {
    const char* display = std::getenv("DISPLAY");
    // Every X11 test here needs a reachable server, so it skips rather than fails when none is
    // configured.
    if (!display || !*display) GTEST_SKIP() << "DISPLAY is not set";
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const uint32_t pid = static_cast<uint32_t>(getpid());
    // The pid goes into every title so that windows left by other processes on a shared display
    // cannot be mistaken for these ones.
    const std::string tag = std::to_string(pid);
    make_window(c, 200, 100, ("Lista ñ " + tag).c_str(), pid, true);
    make_window(c, 50, 40, ("oculta " + tag).c_str(), pid, false);
    make_window(c, 30, 30, ("herramienta " + tag).c_str(), pid, true, "_NET_WM_WINDOW_TYPE_UTILITY");
    // The server answers GetInputFocus only after handling every earlier request on this
    // connection, so the windows exist before the list reads them.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // round trip: all requests done

    auto list = make_x11_window_list();
    auto windows = list->top_level_windows();
    const TopLevelWindow* shown = find(windows, "Lista ñ " + tag);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->pid, pid);
    ASSERT_TRUE(shown->bounds);
    // Only the area is compared here (200 × 100 = 20000); the exact edges are checked in the frame
    // test below.
    EXPECT_EQ(shown->bounds->width() * shown->bounds->height(), 200 * 100);
    EXPECT_TRUE(shown->visible);
    EXPECT_FALSE(shown->tool);
    const TopLevelWindow* hidden = find(windows, "oculta " + tag);
    ASSERT_TRUE(hidden);
    // Unmapped with no WM_STATE at all counts as not visible.
    EXPECT_FALSE(hidden->visible);
    const TopLevelWindow* tool = find(windows, "herramienta " + tag);
    ASSERT_TRUE(tool);
    EXPECT_TRUE(tool->tool);
    xcb_disconnect(c);
}

TEST(X11WindowList, MinimisedWindowsCountAndTitlesAlwaysComeAsUtf8) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "DISPLAY is not set";
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const uint32_t pid = static_cast<uint32_t>(getpid());
    const std::string tag = " " + std::to_string(pid);
    // Minimised: unmapped, with the window manager's WM_STATE saying Iconic.
    xcb_window_t iconic = make_window(c, 80, 60, ("minimizada" + tag).c_str(), pid, false);
    // In ICCCM, WM_STATE is two 32-bit words: the state, where 3 is IconicState, and an icon
    // window, where 0 means none. The property's type is the WM_STATE atom itself.
    const uint32_t state[2] = {3, 0};
    const xcb_atom_t wm_state = intern(c, "WM_STATE");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, iconic, wm_state, wm_state, 32, 2, state);
    // Withdrawn stays hidden.
    xcb_window_t withdrawn = make_window(c, 80, 60, ("retirada" + tag).c_str(), pid, false);
    // State 0 is WithdrawnState, so this window must stay hidden even though it carries WM_STATE.
    const uint32_t gone[2] = {0, 0};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, withdrawn, wm_state, wm_state, 32, 2, gone);
    // Only the old-style name, in Latin-1.
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_window_t latin = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, latin, screen->root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    // Under the ICCCM STRING type, the byte 0xE9 is Latin-1 "é". The lookup below expects it
    // converted to UTF-8.
    const std::string latin_title = "caf\xe9" + tag;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, latin, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(latin_title.size()), latin_title.data());
    // A UTF-8 title with a stray byte.
    make_window(c, 10, 10, ("roto\xff" + tag).c_str(), pid, true);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    auto windows = make_x11_window_list()->top_level_windows();
    const TopLevelWindow* min = find(windows, "minimizada" + tag);
    ASSERT_TRUE(min);
    EXPECT_TRUE(min->visible);
    const TopLevelWindow* off = find(windows, "retirada" + tag);
    ASSERT_TRUE(off);
    EXPECT_FALSE(off->visible);
    EXPECT_TRUE(find(windows, "caf\u00e9" + tag));
    EXPECT_TRUE(find(windows, "roto\uFFFD" + tag));
    xcb_disconnect(c);
}

TEST(X11WindowList, HelperWindowsAreToolsAndTheTopmostComesFirstWithItsFrame) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "DISPLAY is not set";
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const uint32_t pid = static_cast<uint32_t>(getpid());
    const std::string tag = " " + std::to_string(pid);
    // One rule for both users of the list: an application's own windows are the normal and
    // dialog ones; every helper type is a tool.
    const struct {
        const char* type;
        bool tool;
    } cases[] = {
        {"_NET_WM_WINDOW_TYPE_NORMAL", false},      {"_NET_WM_WINDOW_TYPE_DIALOG", false},
        {"_NET_WM_WINDOW_TYPE_UTILITY", true},      {"_NET_WM_WINDOW_TYPE_TOOLBAR", true},
        {"_NET_WM_WINDOW_TYPE_NOTIFICATION", true}, {"_NET_WM_WINDOW_TYPE_DOCK", true},
        {"_NET_WM_WINDOW_TYPE_SPLASH", true},       {"_NET_WM_WINDOW_TYPE_POPUP_MENU", true},
    };
    // Each window's title is its type atom's name plus the tag, so the loop below finds each case
    // by that same string.
    for (const auto& k : cases) make_window(c, 20, 20, (k.type + tag).c_str(), pid, true, k.type);
    // Without a window manager a menu or tooltip is an override-redirect window.
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t popup = xcb_generate_id(c);
    // The value list follows the CW mask; 1 turns override-redirect on.
    const uint32_t override_redirect = 1;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, popup, screen->root, 0, 0, 20, 20, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_OVERRIDE_REDIRECT, &override_redirect);
    const std::string popup_title = "emergente" + tag;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, popup, intern(c, "_NET_WM_NAME"), intern(c, "UTF8_STRING"), 8,
                        static_cast<uint32_t>(popup_title.size()), popup_title.data());
    xcb_map_window(c, popup);
    // Two windows, the later one on top; the lower one with a border and frame extents.
    const xcb_window_t lower = make_window(c, 100, 50, ("abajo" + tag).c_str(), pid, true);
    // Values are taken in the mask's bit order (X, Y, then border width), so the window moves to
    // (10, 20) with a 2-pixel border.
    const uint32_t place[] = {10, 20, 2};
    xcb_configure_window(c, lower, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_BORDER_WIDTH, place);
    const uint32_t extents[] = {1, 2, 3, 4};  // left, right, top, bottom
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, lower, intern(c, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 32, 4,
                        extents);
    // Mapped last with no window manager, so it is stacked above "abajo".
    make_window(c, 30, 30, ("arriba" + tag).c_str(), pid, true);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    const auto windows = make_x11_window_list()->top_level_windows();
    for (const auto& k : cases) {
        const TopLevelWindow* w = find(windows, k.type + tag);
        ASSERT_TRUE(w) << k.type;
        EXPECT_EQ(w->tool, k.tool) << k.type;
    }
    ASSERT_TRUE(find(windows, popup_title));
    EXPECT_TRUE(find(windows, popup_title)->tool);

    const TopLevelWindow* low = find(windows, "abajo" + tag);
    const TopLevelWindow* high = find(windows, "arriba" + tag);
    ASSERT_TRUE(low && high);
    // Both pointers point into the same vector, so the smaller address is the earlier element; the
    // window stacked on top must come first.
    EXPECT_LT(high, low) << "topmost first";
    EXPECT_EQ(low->id, lower);
    // The border counts on every side, the frame on its own sides.
    ASSERT_TRUE(low->bounds);
    // Traced: left = 10 − 1 = 9, top = 20 − 3 = 17, right = 10 + 100 + 2·2 + 2 = 116, bottom = 20
    // + 50 + 2·2 + 4 = 78. The border adds 2 on each side, and the frame adds its own left, right,
    // top and bottom amounts.
    EXPECT_EQ(*low->bounds, (RectI{10 - 1, 20 - 3, 10 + 100 + 2 * 2 + 2, 20 + 50 + 2 * 2 + 4}));
    xcb_disconnect(c);
}

TEST(X11WindowList, NoDisplayGivesNoWindows) {
    const char* saved = std::getenv("DISPLAY");
    // The value is copied before unsetenv, since changing the environment can invalidate the
    // pointer getenv returned.
    std::string keep = saved ? saved : "";
    unsetenv("DISPLAY");
    EXPECT_TRUE(make_x11_window_list()->top_level_windows().empty());
    // Both an unset DISPLAY and a display nobody serves must give an empty list rather than an
    // error.
    setenv("DISPLAY", ":65534", 1);  // nothing listens there
    EXPECT_TRUE(make_x11_window_list()->top_level_windows().empty());
    // Restores the environment the later tests in this process expect.
    if (saved) setenv("DISPLAY", keep.c_str(), 1);
    else unsetenv("DISPLAY");
}

}  // namespace
