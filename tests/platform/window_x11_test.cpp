// The X11 own window and desktop against a private Xvfb without a window manager: what
// they read of other windows (owner, title, bounds with the border, helper windows,
// minimised, gone) and what they write on our own (style bits, opacity, stacking, theme,
// geometry).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/private_x_server.hpp"
#include "platform/desktop.hpp"
#include "platform/window.hpp"
// After our headers: Xlib defines macros such as None and Bool.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zintu::platform {
namespace {

class X11Fixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Xlib's XOpenDisplay(nullptr) connects to whatever DISPLAY names, so without it there is
        // nothing to connect to and the test is skipped rather than failed.
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display for this test run";
        if (!xvfb_.start()) GTEST_SKIP() << "Xvfb missing or failed";
        dpy_ = XOpenDisplay(nullptr);
        ASSERT_NE(dpy_, nullptr);
        root_ = DefaultRootWindow(dpy_);
    }
    void TearDown() override {
        // TearDown still runs after a skip or a failed assertion in SetUp, so the connection may
        // never have been opened.
        if (dpy_) XCloseDisplay(dpy_);
        xvfb_.stop();
    }

    // With only_if_exists set to False the server creates the atom if needed, so each name always
    // yields a usable atom.
    Atom atom(const char* name) { return XInternAtom(dpy_, name, False); }

    // The X border lies outside the w×h area; pid 0 leaves _NET_WM_PID unset; map=false leaves the
    // window unmapped. The XSync makes the server apply all of this before the code under test
    // reads it.
    Window make_window(int x, int y, unsigned w, unsigned h, unsigned border, unsigned long pid, bool map = true) {
        Window win = XCreateSimpleWindow(dpy_, root_, x, y, w, h, border, 0, 0);
        // Format 32 data is passed to Xlib as an array of long, so one unsigned long is one 32-bit
        // item.
        if (pid) XChangeProperty(dpy_, win, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                                 reinterpret_cast<const unsigned char*>(&pid), 1);
        if (map) XMapWindow(dpy_, win);
        XSync(dpy_, False);
        return win;
    }
    // The length is in bytes, not characters, so "ñ" counts as two; there is no XSync here, and
    // callers sync later.
    void set_utf8_title(Window w, const std::string& t) {
        XChangeProperty(dpy_, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(t.data()), static_cast<int>(t.size()));
    }
    void set_atom(Window w, const char* property, const char* value) {
        Atom a = atom(value);
        XChangeProperty(dpy_, w, atom(property), XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&a),
                        1);
    }
    // Reads up to 64 32-bit items of the given type. It returns an empty vector when the property
    // is absent, of another type, or not format 32.
    std::vector<unsigned long> cardinals(Window w, const char* property, Atom type) {
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<unsigned long> out;
        if (XGetWindowProperty(dpy_, w, atom(property), 0, 64, False, type, &actual, &format, &count, &after, &data) ==
                Success &&
            data && format == 32) {
            auto* v = reinterpret_cast<unsigned long*>(data);
            // Xlib hands format 32 items back as long. The mask keeps the low 32 bits, so
            // comparisons with 32-bit constants such as 0xFFFFFFFF hold.
            for (unsigned long i = 0; i < count; ++i) out.push_back(v[i] & 0xFFFFFFFFul);
        }
        if (data) XFree(data);
        return out;
    }

    zintu::testing::PrivateXServer xvfb_;
    Display* dpy_ = nullptr;
    Window root_ = 0;
};

// The pointer points into list and is valid only while list is alive and unchanged.
const TopLevelWindow* find(const std::vector<TopLevelWindow>& list, Window id) {
    auto it = std::find_if(list.begin(), list.end(), [id](const auto& w) { return w.id == id; });
    return it == list.end() ? nullptr : &*it;
}

TEST_F(X11Fixture, DesktopReadsOtherApplicationsWindows) {
    // Bounds are left, top, right, bottom with the 5 px border on both sides: right 50+400+10=460,
    // bottom 60+300+10=370.
    const Window player = make_window(50, 60, 400, 300, 5, 4242);
    set_utf8_title(player, "Reproductor ñ");
    const Window latin = make_window(500, 60, 300, 200, 0, 4243);
    // A Latin-1 title set through WM_NAME as STRING, 7 bytes. It is expected back as UTF-8
    // "Canción".
    XChangeProperty(dpy_, latin, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>("Canci\xf3n"), 7);
    // The helper has the same pid as the player; the UTILITY window type is what must mark it as a
    // tool.
    const Window helper = make_window(0, 0, 300, 300, 0, 4242);
    set_atom(helper, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_UTILITY");
    const Window hidden = make_window(0, 0, 300, 300, 0, 4242, false);
    // The window is never mapped, but WM_STATE says IconicState. It must read as minimised and
    // still visible, unlike the plain unmapped one above.
    const Window iconic = make_window(0, 0, 300, 300, 0, 4242, false);
    long state[2] = {IconicState, 0};
    XChangeProperty(dpy_, iconic, atom("WM_STATE"), atom("WM_STATE"), 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(state), 2);
    // Raising latin puts it above player in the stacking order that the list is expected to
    // follow.
    XRaiseWindow(dpy_, latin);
    XSync(dpy_, False);

    auto desk = open_x11_desktop();
    const auto list = desk->top_level_windows();
    const TopLevelWindow* p = find(list, player);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->pid, 4242u);
    EXPECT_EQ(p->title, "Reproductor ñ");
    EXPECT_TRUE(p->visible);
    EXPECT_FALSE(p->minimized);
    EXPECT_FALSE(p->tool);
    // The border belongs to the window on every side.
    ASSERT_TRUE(p->bounds);
    EXPECT_EQ(*p->bounds, (RectI{50, 60, 460, 370}));
    EXPECT_EQ(desk->window_bounds(player), (RectI{50, 60, 460, 370}));

    const TopLevelWindow* l = find(list, latin);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->title, "Canción");
    // Pointer differences give the indices in the list, so latin must come before player.
    EXPECT_LT(l - list.data(), p - list.data()) << "topmost first";
    ASSERT_TRUE(find(list, helper));
    EXPECT_TRUE(find(list, helper)->tool);
    ASSERT_TRUE(find(list, hidden));
    EXPECT_FALSE(find(list, hidden)->visible);
    ASSERT_TRUE(find(list, iconic));
    EXPECT_TRUE(find(list, iconic)->minimized);
    EXPECT_TRUE(find(list, iconic)->visible);
    EXPECT_TRUE(desk->window_minimized(iconic));
    EXPECT_FALSE(desk->window_minimized(player));

    // A window that is gone: no error reaches the program.
    XDestroyWindow(dpy_, player);
    XSync(dpy_, False);
    EXPECT_FALSE(desk->window_exists(player));
    EXPECT_FALSE(desk->window_bounds(player));
    EXPECT_FALSE(desk->window_minimized(player));
    EXPECT_TRUE(desk->window_exists(latin));
}

// No window manager runs here, so the test writes _NET_WORKAREA on the root itself. The expected
// screen is 1920×1080, leaving a 40 px reserved bottom edge.
TEST_F(X11Fixture, DesktopMonitorWithoutTheRunnerIsTheScreenLessReservedEdges) {
    // _NET_WORKAREA is x, y, width, height. The work rect is therefore right 1920, bottom 1040 in
    // the left/top/right/bottom form.
    unsigned long area[4] = {0, 0, 1920, 1040};
    XChangeProperty(dpy_, root_, atom("_NET_WORKAREA"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(area), 4);
    XSync(dpy_, False);
    auto monitors = open_x11_desktop()->monitors();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0], (Monitor{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}));
}

TEST_F(X11Fixture, OwnWindowStylesStackingThemeAndGeometry) {
    const Window w = make_window(10, 20, 640, 400, 2, 0);
    // The window is wrapped by its X id alone. The result tests as true on success and
    // dereferences to a pointer to the OwnWindow.
    auto made = open_x11_window(runner::NativeHandle{nullptr, w});
    ASSERT_TRUE(made);
    OwnWindow& own = **made;
    EXPECT_EQ(own.style_bits(), 0u);
    EXPECT_TRUE(own.is_shown());
    EXPECT_FALSE(own.is_minimized());

    const std::uint32_t both = kStyleLayered | kStyleClickThrough;
    // The list steps through every pair of values, including back to both after 0, so each
    // transition is set and read back.
    for (std::uint32_t bits : {both, kStyleLayered, kStyleClickThrough, 0u, both}) {
        SCOPED_TRACE(bits);
        // 0x100 is passed along, but style_bits must report only the layered and click-through
        // bits.
        EXPECT_TRUE(own.set_style_bits(bits | 0x100));  // other bits are not ours to keep
        EXPECT_EQ(own.style_bits(), bits);
    }
    EXPECT_TRUE(own.set_opacity(140));
    // The 0–255 opacity is repeated into all four bytes: 140 is 0x8C, giving 0x8C8C8C8C; 255 gives
    // 0xFFFFFFFF.
    EXPECT_EQ(cardinals(w, "_NET_WM_WINDOW_OPACITY", XA_CARDINAL), std::vector<unsigned long>{0x8C8C8C8Cul});
    EXPECT_TRUE(own.set_opacity(255));
    EXPECT_EQ(cardinals(w, "_NET_WM_WINDOW_OPACITY", XA_CARDINAL), std::vector<unsigned long>{0xFFFFFFFFul});
    EXPECT_TRUE(own.set_style_bits(0));
    // Clearing the layered bit removes the opacity property entirely.
    EXPECT_TRUE(cardinals(w, "_NET_WM_WINDOW_OPACITY", XA_CARDINAL).empty());
    // Layered again: the opacity asked for before is written again, not taken as already there.
    EXPECT_TRUE(own.set_opacity(140));
    EXPECT_TRUE(own.set_style_bits(0));
    // Layered is turned back on after opacity 140 was last asked for, so the next identical
    // request must still write the property.
    EXPECT_TRUE(own.set_style_bits(kStyleLayered));
    EXPECT_TRUE(own.set_opacity(140));
    EXPECT_EQ(cardinals(w, "_NET_WM_WINDOW_OPACITY", XA_CARDINAL), std::vector<unsigned long>{0x8C8C8C8Cul});

    // Without a window manager the state property is kept right for one that comes later.
    EXPECT_TRUE(own.set_topmost(true));
    // _NET_WM_STATE holds exactly one atom, ABOVE, and clearing topmost leaves an empty list.
    EXPECT_EQ(cardinals(w, "_NET_WM_STATE", XA_ATOM), std::vector<unsigned long>{atom("_NET_WM_STATE_ABOVE")});
    EXPECT_TRUE(own.set_topmost(false));
    EXPECT_TRUE(cardinals(w, "_NET_WM_STATE", XA_ATOM).empty());
    EXPECT_TRUE(own.set_dark_title(true));
    EXPECT_TRUE(own.set_dark_title(false));
    EXPECT_TRUE(own.set_foreground());

    EXPECT_EQ(own.outer_rect(), (RectI{10, 20, 654, 424}));  // with the 2 px border
    // set_outer_rect takes the rect including the border, as outer_rect reports it.
    EXPECT_TRUE(own.set_outer_rect({1500, 104, 1920, 936}));
    EXPECT_EQ(own.outer_rect(), (RectI{1500, 104, 1920, 936}));
    EXPECT_TRUE(own.move_to(100, 50));
    // move_to keeps the 420×832 size: 100+420=520, 50+832=882.
    EXPECT_EQ(own.outer_rect(), (RectI{100, 50, 520, 882}));

    // The window goes away under us: calls fail, nothing ends the program.
    XDestroyWindow(dpy_, w);
    XSync(dpy_, False);
    EXPECT_FALSE(own.set_topmost(true));
    EXPECT_FALSE(own.outer_rect());
    EXPECT_FALSE(own.is_shown());
    // A destroyed window reports no style bits.
    EXPECT_EQ(own.style_bits(), 0u);
}

}  // namespace
}  // namespace zintu::platform
