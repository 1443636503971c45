/*
 * Lists the desktop's top-level windows over a private XCB connection, for titling sessions.
 * top_level_windows connects lazily and takes the window manager's client list or, failing that,
 * the root's children. It sends every attribute, geometry and property request for all windows
 * before reading any reply, then fills one TopWindow per window from whatever replies arrive.
 * Atoms are interned once per connection inside connect, and a connection found in error is
 * dropped and opened again on the next call.
 */
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/capture/window_list.hpp"
#include "util/utf8.hpp"

namespace zintu::capture {
namespace {

constexpr uint32_t kIconicState = 3;  // ICCCM WM_STATE of a minimised window

// XCB replies are allocated with malloc by the library, so they are released with free when the
// holder leaves scope.
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
Reply<T> reply(T* p) {
    return Reply<T>(p, &std::free);
}

class X11WindowList final : public WindowList {
public:
    ~X11WindowList() override {
        if (conn_) xcb_disconnect(conn_);
    }

    std::vector<TopWindow> top_level_windows() override {
        // Without a display the list is empty rather than an error.
        if (!connect()) return {};
        std::vector<xcb_window_t> ids = client_list();
        // Ask for everything at once, then collect: one round trip per kind of request.
        struct Pending {
            xcb_get_window_attributes_cookie_t attrs;
            xcb_get_geometry_cookie_t geometry;
            xcb_get_property_cookie_t pid, name, legacy_name, type, wm_state;
        };
        std::vector<Pending> pending;
        pending.reserve(ids.size());
        for (xcb_window_t w : ids) {
            // Every cookie is issued before any reply is awaited, so the replies for all windows
            // come back in a few round trips instead of one per request.
            pending.push_back({xcb_get_window_attributes(conn_, w), xcb_get_geometry(conn_, w),
                               xcb_get_property(conn_, 0, w, net_wm_pid_, XCB_ATOM_CARDINAL, 0, 1),
                               xcb_get_property(conn_, 0, w, net_wm_name_, utf8_string_, 0, 4096),
                               xcb_get_property(conn_, 0, w, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 4096),
                               xcb_get_property(conn_, 0, w, net_wm_window_type_, XCB_ATOM_ATOM, 0, 32),
                               xcb_get_property(conn_, 0, w, wm_state_, wm_state_, 0, 2)});
        }
        std::vector<TopWindow> out;
        out.reserve(ids.size());
        for (auto& p : pending) {
            TopWindow win;
            // A request that fails returns no reply here, and that field keeps its TopWindow
            // default.
            if (auto a = reply(xcb_get_window_attributes_reply(conn_, p.attrs, nullptr)))
                win.visible = a->map_state == XCB_MAP_STATE_VIEWABLE;
            if (auto g = reply(xcb_get_geometry_reply(conn_, p.geometry, nullptr))) {
                // The outer rectangle counts the border on both sides: 800 x 600 with border 1
                // gives 802 x 602 = 482804.
                const int64_t w = int64_t{g->width} + 2 * int64_t{g->border_width};
                const int64_t h = int64_t{g->height} + 2 * int64_t{g->border_width};
                win.area = w * h;
            }
            // The pid is read only from a 32-bit property with at least four bytes of value;
            // otherwise pid stays 0.
            if (auto r = reply(xcb_get_property_reply(conn_, p.pid, nullptr));
                r && r->format == 32 && xcb_get_property_value_length(r.get()) >= 4) {
                win.pid = *static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
            }
            // A minimised window is unmapped but still the program's window.
            if (auto r = reply(xcb_get_property_reply(conn_, p.wm_state, nullptr));
                r && r->format == 32 && xcb_get_property_value_length(r.get()) >= 4 &&
                *static_cast<const uint32_t*>(xcb_get_property_value(r.get())) == kIconicState) {
                win.visible = true;
            }
            auto text = [&](xcb_get_property_cookie_t c) {
                std::string s;
                if (auto r = reply(xcb_get_property_reply(conn_, c, nullptr)); r && r->format == 8) {
                    std::string_view raw(static_cast<const char*>(xcb_get_property_value(r.get())),
                                         static_cast<size_t>(xcb_get_property_value_length(r.get())));
                    // Titles are UTF-8 text from here on, whatever the client wrote.
                    s = r->type == XCB_ATOM_STRING ? utf8::from_latin1(raw) : utf8::repair(raw);
                }
                return s;
            };
            win.title = text(p.name);
            // The legacy reply is read even when the UTF-8 title exists, so every issued cookie
            // has its reply collected.
            std::string legacy = text(p.legacy_name);
            if (win.title.empty()) win.title = std::move(legacy);
            if (auto r = reply(xcb_get_property_reply(conn_, p.type, nullptr)); r && r->format == 32) {
                const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r.get()));
                // The value length is in bytes, so dividing by four gives the number of 32-bit
                // atoms; any utility or toolbar atom marks the window as a tool.
                const int n = xcb_get_property_value_length(r.get()) / 4;
                for (int i = 0; i < n; ++i)
                    if (atoms[i] == type_utility_ || atoms[i] == type_toolbar_) win.tool = true;
            }
            out.push_back(std::move(win));
        }
        return out;
    }

private:
    bool connect() {
        // A live connection is reused; one in error is closed and replaced below.
        if (conn_ && !xcb_connection_has_error(conn_)) return true;
        if (conn_) {
            xcb_disconnect(conn_);
            conn_ = nullptr;
        }
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) return false;
        int screen_no = 0;
        conn_ = xcb_connect(display, &screen_no);
        // xcb_connect returns a connection object even when it fails, so it is still disconnected
        // before being forgotten.
        if (xcb_connection_has_error(conn_)) {
            xcb_disconnect(conn_);
            conn_ = nullptr;
            return false;
        }
        auto it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
        // Steps the screen iterator to the screen number chosen by the display string, to find
        // that screen's root.
        for (int i = 0; i < screen_no && it.rem; ++i) xcb_screen_next(&it);
        root_ = it.data->root;
        // Atoms are interned here, once per new connection, one round trip each; a failed lookup
        // leaves XCB_ATOM_NONE.
        net_client_list_ = atom("_NET_CLIENT_LIST");
        net_wm_pid_ = atom("_NET_WM_PID");
        net_wm_name_ = atom("_NET_WM_NAME");
        utf8_string_ = atom("UTF8_STRING");
        net_wm_window_type_ = atom("_NET_WM_WINDOW_TYPE");
        type_utility_ = atom("_NET_WM_WINDOW_TYPE_UTILITY");
        type_toolbar_ = atom("_NET_WM_WINDOW_TYPE_TOOLBAR");
        wm_state_ = atom("WM_STATE");
        return true;
    }

    xcb_atom_t atom(const char* name) {
        auto r = reply(xcb_intern_atom_reply(
            conn_, xcb_intern_atom(conn_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
        return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    // The window manager's list when there is one, else the root's children.
    std::vector<xcb_window_t> client_list() {
        std::vector<xcb_window_t> ids;
        // The long length is counted in 32-bit units, so up to 65536 window ids are read.
        auto r = reply(xcb_get_property_reply(
            conn_, xcb_get_property(conn_, 0, root_, net_client_list_, XCB_ATOM_WINDOW, 0, 65536), nullptr));
        if (r && r->format == 32 && xcb_get_property_value_length(r.get()) > 0) {
            const auto* w = static_cast<const xcb_window_t*>(xcb_get_property_value(r.get()));
            ids.assign(w, w + xcb_get_property_value_length(r.get()) / 4);
            return ids;
        }
        // Without a usable client list, every direct child of the root is returned instead.
        auto tree = reply(xcb_query_tree_reply(conn_, xcb_query_tree(conn_, root_), nullptr));
        if (tree) {
            const auto* w = xcb_query_tree_children(tree.get());
            ids.assign(w, w + xcb_query_tree_children_length(tree.get()));
        }
        return ids;
    }

    // Null until the first successful connect; owned and closed by the destructor.
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t net_client_list_ = 0, net_wm_pid_ = 0, net_wm_name_ = 0, utf8_string_ = 0, net_wm_window_type_ = 0,
               type_utility_ = 0, type_toolbar_ = 0, wm_state_ = 0;
};

}  // namespace

std::unique_ptr<WindowList> make_x11_window_list() { return std::make_unique<X11WindowList>(); }

}  // namespace zintu::capture
