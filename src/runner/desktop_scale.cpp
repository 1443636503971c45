// Kept apart: Xlib's macros (None, Bool, Status) clash with names elsewhere.
#include "runner/desktop_scale.hpp"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "util/log.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>

namespace zintu::runner {

namespace {

std::string_view trimmed(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// The raw Xft.dpi value of the database text, when it has one.
std::optional<std::string> xft_dpi_of(std::string_view resources) {
    // XrmInitialize must run before any other Xrm call; the local static runs it exactly once,
    // even across threads.
    static const bool initialized = (XrmInitialize(), true);
    (void)initialized;
    // The copy exists to get the null-terminated text that XrmGetStringDatabase needs.
    const std::string text(resources);
    XrmDatabase db = XrmGetStringDatabase(text.c_str());
    if (!db) return std::nullopt;
    char* type = nullptr;
    XrmValue value{};
    std::optional<std::string> out;
    // Looked up by full name "Xft.dpi" and class "Xft.Dpi". strnlen stops at value.size because
    // the stored value may or may not end in a terminator.
    if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr)
        out = std::string(value.addr, ::strnlen(value.addr, value.size));
    // value.addr points into the database, so the text is copied out before the database is
    // destroyed.
    XrmDestroyDatabase(db);
    return out;
}

}  // namespace

float scale_from_resources(std::optional<std::string_view> resources) {
    // No resource text, or no Xft.dpi in it, means no scaling.
    if (!resources) return 1.0f;
    const std::optional<std::string> raw = xft_dpi_of(*resources);
    if (!raw) return 1.0f;
    const std::string_view v = trimmed(*raw);
    double dpi = 0.0;
    // The parse has to consume the whole trimmed text: " 144 " is accepted once trimmed, but
    // "144x" fails on the end check and "abc" fails on ec.
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), dpi);
    if (ec != std::errc() || end != v.data() + v.size() || !std::isfinite(dpi) || dpi < kMinXftDpi ||
        dpi > kMaxXftDpi) {
        log::get("zintu::runner")->warn("Xft.dpi no válido ('{}'): se dibuja a escala 1", *raw);
        return 1.0f;
    }
    // 96 dpi is scale 1, so 144 gives 1.5 and 192 gives 2.
    return static_cast<float>(dpi / 96.0);
}

namespace detail {

namespace {

class X11DesktopScale final : public DesktopScale {
public:
    explicit X11DesktopScale(Display* d) : d_(d), root_(DefaultRootWindow(d)) {
        // Events are selected before the first read, so a change made between the read and the
        // selection cannot slip by.
        XSelectInput(d_, root_, PropertyChangeMask);
        factor_ = read();
    }
    ~X11DesktopScale() override { XCloseDisplay(d_); }

    float factor() const override { return factor_; }

    bool poll() override {
        bool changed = false;
        // Drains every queued event. Any number of RESOURCE_MANAGER changes lead to a single
        // re-read, and other property changes are ignored.
        while (XPending(d_) > 0) {
            XEvent e;
            XNextEvent(d_, &e);
            if (e.type == PropertyNotify && e.xproperty.atom == XA_RESOURCE_MANAGER) changed = true;
        }
        if (!changed) return false;
        const float next = read();
        // An unchanged factor returns false, even though the resources themselves changed.
        if (next == factor_) return false;
        factor_ = next;
        return true;
    }

private:
    // The property as it is now (Xlib's own copy is the one read when the connection opened).
    float read() {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::optional<std::string> text;
        // LONG_MAX / 4, counted in 32-bit units, asks for the whole property. A missing property,
        // or one that is not 8-bit STRING data, leaves text empty, which gives scale 1.
        if (XGetWindowProperty(d_, root_, XA_RESOURCE_MANAGER, 0, LONG_MAX / 4, False, XA_STRING, &type, &format,
                               &count, &after, &data) == Success &&
            data && type == XA_STRING && format == 8)
            text = std::string(reinterpret_cast<const char*>(data), count);
        // data is freed whenever Xlib returned it, even when the type or format checks failed.
        if (data) XFree(data);
        return scale_from_resources(text);
    }

    Display* d_;
    Window root_;
    float factor_ = 1.0f;
};

}  // namespace

std::unique_ptr<DesktopScale> DesktopScale::open() {
    Display* d = XOpenDisplay(nullptr);
    // Returns null when no X display can be opened, for example when DISPLAY is unset.
    if (!d) return nullptr;
    return std::make_unique<X11DesktopScale>(d);
}

}  // namespace detail
}  // namespace zintu::runner
