/*
 * Lists other clients' top-level X11 windows, topmost first, through an xcb connection that
 * X11WindowList opens on first use and reopens after it breaks. connect interns every atom the
 * class needs once per connection. Each top_level_windows call first asks whether an EWMH window
 * manager runs, which decides both the stacking source and how override-redirect windows are
 * treated. It then sends the attribute, geometry, coordinate and property requests for all windows
 * before reading any reply, and turns each window's replies into one TopLevelWindow. take frees
 * any error and wraps the reply so that std::free releases it.
 */
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "desktop/window_list.hpp"
#include "util/utf8.hpp"

namespace zintu::desktop {
namespace {

constexpr uint32_t kIconicState = 3;  // ICCCM WM_STATE of a minimised window

// The window types of helper windows: what is not an application's own window.
constexpr std::array kHelperTypes = {
    "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_TOOLBAR",      "_NET_WM_WINDOW_TYPE_MENU",
    "_NET_WM_WINDOW_TYPE_DOCK",    "_NET_WM_WINDOW_TYPE_DESKTOP",      "_NET_WM_WINDOW_TYPE_SPLASH",
    "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_COMBO",  "_NET_WM_WINDOW_TYPE_DND"};

// xcb hands replies over as malloc'd memory that the caller frees, hence std::free as the deleter.
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

using PropertyReply = Reply<xcb_get_property_reply_t>;

// The values of a 32-bit property of the type asked for; empty when absent or of another type.
std::vector<uint32_t> values32(const PropertyReply& r, xcb_atom_t type) {
    // The value length counts bytes at format 32, so dividing by 4 gives the count; 16 bytes of
    // _NET_FRAME_EXTENTS give 4 values.
    if (!r || r->type != type || r->format != 32) return {};
    const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
    return std::vector<uint32_t>(v, v + xcb_get_property_value_length(r.get()) / 4);
}

// An 8-bit text property as UTF-8, whatever the client wrote.
std::string text(const PropertyReply& r) {
    if (!r || r->format != 8) return {};
    std::string_view raw(static_cast<const char*>(xcb_get_property_value(r.get())),
                         static_cast<size_t>(xcb_get_property_value_length(r.get())));
    // A STRING property holds Latin-1 text and is converted; every other 8-bit type goes through
    // utf8::repair as UTF-8.
    return r->type == XCB_ATOM_STRING ? utf8::from_latin1(raw) : utf8::repair(raw);
}

class X11WindowList final : public WindowList {
public:
    ~X11WindowList() override {
        // conn_ stays null when no connection was ever made or the last one failed.
        if (conn_) xcb_disconnect(conn_);
    }

    std::vector<TopLevelWindow> top_level_windows() override {
        // With no usable display the list is simply empty, and the next call tries to connect
        // again.
        if (!connect()) return {};
        bool managed = false;
        // managed is set by stacking_order and decides below whether override-redirect windows
        // count as helpers.
        const std::vector<xcb_window_t> ids = stacking_order(managed);
        // Ask for everything at once, then collect: one round trip per kind of request.
        struct Pending {
            xcb_get_window_attributes_cookie_t attrs;
            xcb_get_geometry_cookie_t geometry;
            xcb_translate_coordinates_cookie_t origin;
            xcb_get_property_cookie_t pid, name, legacy_name, type, wm_state, net_state, extents;
        };
        std::vector<Pending> pending;
        pending.reserve(ids.size());
        for (xcb_window_t w : ids) {
            // Property lengths are in 32-bit units: one for the pid, 4096 (16 KiB) for each title,
            // two for WM_STATE, four for the frame extents.
            pending.push_back({xcb_get_window_attributes(conn_, w), xcb_get_geometry(conn_, w),
                               xcb_translate_coordinates(conn_, w, root_, 0, 0),
                               property(w, net_wm_pid_, XCB_ATOM_CARDINAL, 1),
                               property(w, net_wm_name_, utf8_string_, 4096),
                               property(w, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 4096),
                               property(w, net_wm_window_type_, XCB_ATOM_ATOM, 32),
                               property(w, wm_state_, wm_state_, 2),
                               property(w, net_wm_state_, XCB_ATOM_ATOM, 32),
                               property(w, net_frame_extents_, XCB_ATOM_CARDINAL, 4)});
        }
        std::vector<TopLevelWindow> out;
        out.reserve(ids.size());
        // pending[i] holds the cookies for ids[i], so the two vectors are walked by the same
        // index.
        for (size_t i = 0; i < ids.size(); ++i) {
            const Pending& p = pending[i];
            // Every reply is taken, also for a window that is skipped, so none stays queued.
            auto a = take(xcb_get_window_attributes_reply, p.attrs);
            auto g = take(xcb_get_geometry_reply, p.geometry);
            auto origin = take(xcb_translate_coordinates_reply, p.origin);
            auto pid = take(xcb_get_property_reply, p.pid), name = take(xcb_get_property_reply, p.name),
                 legacy = take(xcb_get_property_reply, p.legacy_name), type = take(xcb_get_property_reply, p.type),
                 wm_state = take(xcb_get_property_reply, p.wm_state),
                 net_state = take(xcb_get_property_reply, p.net_state),
                 extents = take(xcb_get_property_reply, p.extents);
            // Gone while we looked, or a window nobody sees.
            if (!a || !g || a->_class == XCB_WINDOW_CLASS_INPUT_ONLY) continue;

            TopLevelWindow win;
            win.id = ids[i];
            // A window without _NET_WM_PID keeps pid 0.
            if (auto v = values32(pid, XCB_ATOM_CARDINAL); !v.empty()) win.pid = v[0];
            win.title = text(name);
            // The older WM_NAME is used only when _NET_WM_NAME is absent, of another type or
            // empty.
            if (win.title.empty()) win.title = text(legacy);
            // Either an iconic WM_STATE or a _NET_WM_STATE_HIDDEN entry marks the window as
            // minimised.
            if (auto v = values32(wm_state, wm_state_); !v.empty() && v[0] == kIconicState) win.minimized = true;
            for (uint32_t s : values32(net_state, XCB_ATOM_ATOM))
                if (s == net_wm_state_hidden_) win.minimized = true;
            // A minimised window is unmapped but still the program's window.
            win.visible = a->map_state == XCB_MAP_STATE_VIEWABLE || win.minimized;
            // One helper type anywhere in the window's type list is enough to make it a tool
            // window.
            for (uint32_t t : values32(type, XCB_ATOM_ATOM))
                if (std::find(helper_types_.begin(), helper_types_.end(), t) != helper_types_.end()) win.tool = true;
            // Without a window manager, menus and tooltips are override-redirect windows of their own.
            if (!managed && a->override_redirect) win.tool = true;
            // When the window sits on another screen than the root, the coordinates mean nothing
            // here and bounds stays none.
            if (origin && origin->same_screen)
                win.bounds = outer_rect(*g, *origin, values32(extents, XCB_ATOM_CARDINAL));
            out.push_back(std::move(win));
        }
        return out;
    }

private:
    // The outer rectangle in root coordinates: the border counts on every side, and so does
    // the window manager's frame.
    static std::optional<RectI> outer_rect(const xcb_get_geometry_reply_t& g,
                                           const xcb_translate_coordinates_reply_t& origin,
                                           const std::vector<uint32_t>& extents) {
        // _NET_FRAME_EXTENTS comes as left, right, top, bottom; without all four the frame counts
        // as zero.
        int64_t left = 0, right = 0, top = 0, bottom = 0;
        if (extents.size() >= 4) {
            left = extents[0];
            right = extents[1];
            top = extents[2];
            bottom = extents[3];
        }
        // The translated origin is the window's inside corner, just inside its border, so the
        // border width is taken off on the left and top.
        const int64_t x = origin.dst_x, y = origin.dst_y, bw = g.border_width;
        // For an origin of (100,50), a 640 x 480 window, no border and extents 2,2,30,2, the
        // rectangle is 98,20 to 742,532.
        RectI r{static_cast<int32_t>(x - bw - left), static_cast<int32_t>(y - bw - top),
                static_cast<int32_t>(x + g.width + bw + right), static_cast<int32_t>(y + g.height + bw + bottom)};
        // An empty or inverted rectangle, as after wrapping in the 32-bit casts, gives no bounds.
        if (r.right <= r.left || r.bottom <= r.top) return std::nullopt;
        return r;
    }

    // A reply, or none on an error; the error is freed here, not left in the event queue.
    template <class R, class Cookie>
    Reply<R> take(R* (*fetch)(xcb_connection_t*, Cookie, xcb_generic_error_t**), Cookie cookie) {
        xcb_generic_error_t* error = nullptr;
        R* r = fetch(conn_, cookie, &error);
        // The error is freed here, and freeing a null pointer does nothing when no error came.
        std::free(error);
        // On an error r is null and the returned Reply is empty, which is how callers detect it.
        return Reply<R>(r, &std::free);
    }

    xcb_get_property_cookie_t property(xcb_window_t w, xcb_atom_t name, xcb_atom_t type, uint32_t longs) {
        // Offset 0 and delete false: the property is read from its start and left in place.
        return xcb_get_property(conn_, 0, w, name, type, 0, longs);
    }

    bool connect() {
        // A working connection is reused; one that has failed is closed and replaced below.
        if (conn_ && !xcb_connection_has_error(conn_)) return true;
        if (conn_) {
            xcb_disconnect(conn_);
            conn_ = nullptr;
        }
        const char* display = std::getenv("DISPLAY");
        // An unset or empty DISPLAY gives no connection attempt at all.
        if (!display || !*display) return false;
        int screen_no = 0;
        // xcb_connect returns a connection object even when it fails, so the error test and
        // xcb_disconnect below are both needed.
        conn_ = xcb_connect(display, &screen_no);
        if (xcb_connection_has_error(conn_)) {
            xcb_disconnect(conn_);
            conn_ = nullptr;
            return false;
        }
        auto it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
        // Steps to the screen named in the display string, so that root_ is that screen's root
        // window.
        for (int i = 0; i < screen_no && it.rem; ++i) xcb_screen_next(&it);
        root_ = it.data->root;

        std::vector<const char*> names = {"_NET_CLIENT_LIST_STACKING", "_NET_SUPPORTING_WM_CHECK",
                                          "_NET_WM_PID",               "_NET_WM_NAME",
                                          "UTF8_STRING",               "_NET_WM_WINDOW_TYPE",
                                          "WM_STATE",                  "_NET_WM_STATE",
                                          "_NET_WM_STATE_HIDDEN",      "_NET_FRAME_EXTENTS"};
        // The helper types go after the ten fixed names, which is why the indices assigned below
        // must keep this order.
        names.insert(names.end(), kHelperTypes.begin(), kHelperTypes.end());
        std::vector<xcb_intern_atom_cookie_t> cookies;
        // Every intern request is sent before any reply is awaited, which costs one round trip for
        // all the atoms.
        for (const char* n : names)
            cookies.push_back(xcb_intern_atom(conn_, 0, static_cast<uint16_t>(std::strlen(n)), n));
        std::vector<xcb_atom_t> atoms;
        for (auto c : cookies) {
            auto r = take(xcb_intern_atom_reply, c);
            // An atom that could not be interned becomes NONE, which no property reply will carry
            // as its type.
            atoms.push_back(r ? r->atom : xcb_atom_t{XCB_ATOM_NONE});
        }
        net_client_list_stacking_ = atoms[0];
        net_supporting_wm_check_ = atoms[1];
        net_wm_pid_ = atoms[2];
        net_wm_name_ = atoms[3];
        utf8_string_ = atoms[4];
        net_wm_window_type_ = atoms[5];
        wm_state_ = atoms[6];
        net_wm_state_ = atoms[7];
        net_wm_state_hidden_ = atoms[8];
        net_frame_extents_ = atoms[9];
        // Everything from index 10 on is the helper types, in the order of kHelperTypes.
        helper_types_.assign(atoms.begin() + 10, atoms.end());
        return true;
    }

    // Whether an EWMH window manager runs: a manager that died leaves the check property
    // behind on the root, but its own window is gone then.
    bool wm_running() {
        auto check = [&](xcb_window_t w) {
            // The check property must be of type WINDOW; any other type or an error gives 0.
            auto r = take(xcb_get_property_reply, property(w, net_supporting_wm_check_, XCB_ATOM_WINDOW, 1));
            auto v = values32(r, XCB_ATOM_WINDOW);
            return v.empty() ? xcb_window_t{0} : xcb_window_t{v[0]};
        };
        const xcb_window_t wm = check(root_);
        // If the root names window W and W's own property also names W, a manager runs; when W is
        // gone its read fails and the check gives 0.
        return wm != 0 && check(wm) == wm;
    }

    // Topmost first: the window manager's stacking list when one runs, else the root's children.
    std::vector<xcb_window_t> stacking_order(bool& managed) {
        std::vector<xcb_window_t> ids;  // bottom first
        managed = false;
        if (wm_running()) {
            // Up to 65536 window ids are read from the manager's stacking list in one reply.
            auto r = take(xcb_get_property_reply,
                          property(root_, net_client_list_stacking_, XCB_ATOM_WINDOW, 65536));
            // A stacking list of the right type counts as managed even when it is empty; otherwise
            // the root's children are used instead.
            if (r && r->type == XCB_ATOM_WINDOW && r->format == 32) {
                auto v = values32(r, XCB_ATOM_WINDOW);
                ids.assign(v.begin(), v.end());
                managed = true;
            }
        }
        if (!managed) {
            // The query tree lists the root's children in stacking order from the bottom up, the
            // same order as the manager's list.
            if (auto tree = take(xcb_query_tree_reply, xcb_query_tree(conn_, root_))) {
                const auto* w = xcb_query_tree_children(tree.get());
                ids.assign(w, w + xcb_query_tree_children_length(tree.get()));
            }
        }
        // Both sources are bottom first, so one reversal gives the topmost-first order the
        // interface promises.
        std::reverse(ids.begin(), ids.end());
        return ids;
    }

    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t net_client_list_stacking_ = 0, net_supporting_wm_check_ = 0, net_wm_pid_ = 0, net_wm_name_ = 0,
               utf8_string_ = 0, net_wm_window_type_ = 0, wm_state_ = 0, net_wm_state_ = 0, net_wm_state_hidden_ = 0,
               net_frame_extents_ = 0;
    // Filled by connect with the atoms of kHelperTypes, in the same order.
    std::vector<xcb_atom_t> helper_types_;
};

}  // namespace

// No connection is made here; the first top_level_windows call makes it.
std::unique_ptr<WindowList> make_x11_window_list() { return std::make_unique<X11WindowList>(); }

}  // namespace zintu::desktop
