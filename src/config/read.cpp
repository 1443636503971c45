#include "config/read.hpp"

#include <array>
#include <span>
#include <string>

#include <fmt/format.h>

#include "preset/visual_toml.hpp"
#include "util/float_text.hpp"
#include "util/toml_depth.hpp"

namespace zintu {
namespace {

// " en la línea L, columna C" when the node came from parsed text.
std::string where(const toml::node& node) {
    const auto& src = node.source();
    if (src.begin.line == 0) return {};
    return fmt::format(" en la línea {}, columna {}", src.begin.line, src.begin.column);
}

std::string describe(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::string:
            return fmt::format("la cadena \"{}\"", node.as_string()->get());
        case toml::node_type::integer:
            return fmt::format("el entero {}", node.as_integer()->get());
        case toml::node_type::floating_point:
            return fmt::format("el número {}", float_text(node.as_floating_point()->get()));
        case toml::node_type::boolean:
            return fmt::format("el booleano {}", node.as_boolean()->get() ? "true" : "false");
        case toml::node_type::date:
        case toml::node_type::time:
        case toml::node_type::date_time:
            return "una fecha";
        case toml::node_type::array:
            return "un array";
        case toml::node_type::table:
            return "una tabla";
        case toml::node_type::none:
            break;
    }
    return "un valor";
}

std::unexpected<Error> type_error(const toml::node& node, std::string_view expected) {
    return fail(fmt::format("tipo no válido: {}, se esperaba {}{}", describe(node), expected, where(node)));
}

bool is_date_time(const toml::node& node) {
    return node.is_date() || node.is_time() || node.is_date_time();
}

// ---- values

Result<float> read_float(const toml::node& node) {
    if (auto f = node.as_floating_point()) return narrow_to_f32(f->get());
    if (auto i = node.as_integer()) return static_cast<float>(i->get());
    return type_error(node, "un número");
}

Result<bool> read_bool(const toml::node& node) {
    if (auto b = node.as_boolean()) return b->get();
    return type_error(node, "un booleano");
}

Result<std::string> read_string(const toml::node& node) {
    if (auto s = node.as_string()) return s->get();
    return type_error(node, "una cadena");
}

Result<std::vector<std::string>> read_string_list(const toml::node& node) {
    const toml::array* arr = node.as_array();
    if (!arr) return type_error(node, "un array de cadenas");
    std::vector<std::string> out;
    out.reserve(arr->size());
    for (const toml::node& item : *arr) {
        auto s = read_string(item);
        if (!s) return std::unexpected(std::move(s.error()));
        out.push_back(std::move(*s));
    }
    return out;
}

// ---- enumerations

template <class E>
struct EnumName {
    std::string_view name;
    E value;
};

constexpr std::array<EnumName<WindowMode>, 4> kWindowModeNames{{
    {"windowed", WindowMode::Windowed},
    {"fullscreen", WindowMode::Fullscreen},
    {"docked", WindowMode::Docked},
    {"overlay", WindowMode::Overlay},
}};
constexpr std::array<EnumName<DockSide>, 3> kDockSideNames{{
    {"auto", DockSide::Auto},
    {"left", DockSide::Left},
    {"right", DockSide::Right},
}};
constexpr std::array<EnumName<AudioMode>, 4> kAudioModeNames{{
    {"auto", AudioMode::Auto},
    {"process", AudioMode::Auto},  // former layout's name
    {"app", AudioMode::App},
    {"device", AudioMode::Device},
}};

template <class E, size_t N>
Result<E> enum_from_name(std::string_view text, const std::array<EnumName<E>, N>& names) {
    std::string accepted;
    for (const auto& n : names) {
        if (n.name == text) return n.value;
        if (!accepted.empty()) accepted += ", ";
        accepted += fmt::format("`{}`", n.name);
    }
    return fail(fmt::format("variante desconocida `{}`, se esperaba una de {}", text, accepted));
}

template <class E, size_t N>
Result<E> enum_from_item(const toml::node& node, std::string_view enum_name,
                         const std::array<EnumName<E>, N>& names) {
    if (auto s = node.as_string()) {
        auto r = enum_from_name(s->get(), names);
        if (!r) return fail(r.error().text() + where(node));
        return r;
    }
    if (auto t = node.as_table()) {
        if (t->size() != 1)
            return fail(fmt::format("se esperaba una tabla de una sola entrada para el enum {}{}", enum_name,
                                    where(node)));
        auto entry = *t->begin();
        const toml::key& key = entry.first;
        const toml::node& value = entry.second;
        const bool empty_table = value.is_table() && value.as_table()->empty();
        const bool empty_array = value.is_array() && value.as_array()->empty();
        if (!empty_table && !empty_array)
            return fail(fmt::format("la variante `{}` del enum {} no admite un valor{}", key.str(), enum_name,
                                    where(value)));
        auto r = enum_from_name(key.str(), names);
        if (!r) return fail(r.error().text() + where(node));
        return r;
    }
    return type_error(node, fmt::format("el enum {}", enum_name));
}

// ---- sections

// Stores the value of field number `index` (in field order) into the record.
template <class Rec>
using FieldSetter = Result<void> (*)(Rec&, size_t, const toml::node&);

template <class T, class Rec, class F>
Result<void> store(Result<T> r, Rec& rec, F&& assign) {
    if (!r) return std::unexpected(std::move(r.error()));
    assign(rec, std::move(*r));
    return {};
}

constexpr std::array<std::string_view, 14> kWindowKeys{
    "dock_width",      "dock_gap",         "dock_side",     "always_on_top",   "overlay_click_through",
    "hide_when_spotify_minimized",         "overlay_opacity", "target_process", "follow_spotify",
    "windowed_width",  "windowed_height",  "windowed_x",    "windowed_y",      "ui_auto_hide",
};

Result<void> set_window_field(WindowCfg& w, size_t i, const toml::node& v) {
    switch (i) {
        case 0: return store(read_float(v), w, [](auto& r, float x) { r.dock_width = x; });
        case 1: return store(read_float(v), w, [](auto& r, float x) { r.dock_gap = x; });
        case 2: return store(dock_side_from_item(v), w, [](auto& r, DockSide x) { r.dock_side = x; });
        case 3: return store(read_bool(v), w, [](auto& r, bool x) { r.always_on_top = x; });
        case 4: return store(read_bool(v), w, [](auto& r, bool x) { r.overlay_click_through = x; });
        case 5: return store(read_bool(v), w, [](auto& r, bool x) { r.hide_when_spotify_minimized = x; });
        case 6: return store(read_float(v), w, [](auto& r, float x) { r.overlay_opacity = x; });
        case 7: return store(read_string(v), w, [](auto& r, std::string x) { r.target_process = std::move(x); });
        case 8: return store(read_bool(v), w, [](auto& r, bool x) { r.follow_spotify = x; });
        case 9: return store(read_float(v), w, [](auto& r, float x) { r.windowed_width = x; });
        case 10: return store(read_float(v), w, [](auto& r, float x) { r.windowed_height = x; });
        case 11: return store(read_float(v), w, [](auto& r, float x) { r.windowed_x = x; });
        case 12: return store(read_float(v), w, [](auto& r, float x) { r.windowed_y = x; });
        case 13: return store(read_bool(v), w, [](auto& r, bool x) { r.ui_auto_hide = x; });
    }
    return {};
}

constexpr std::array<std::string_view, 5> kAudioKeys{
    "process", "mode", "gain", "spectrum_smoothing", "beat_sensitivity",
};

Result<void> set_audio_field(AudioCfg& a, size_t i, const toml::node& v) {
    switch (i) {
        case 0: return store(read_string(v), a, [](auto& r, std::string x) { r.process = std::move(x); });
        case 1: return store(audio_mode_from_item(v), a, [](auto& r, AudioMode x) { r.mode = x; });
        case 2: return store(read_float(v), a, [](auto& r, float x) { r.gain = x; });
        case 3: return store(read_float(v), a, [](auto& r, float x) { r.spectrum_smoothing = x; });
        case 4: return store(read_float(v), a, [](auto& r, float x) { r.beat_sensitivity = x; });
    }
    return {};
}

constexpr std::array<std::string_view, 6> kHotkeyKeys{
    "toggle_visible", "cycle_mode", "toggle_click_through", "toggle_debug", "toggle_menu", "quit",
};

Result<void> set_hotkey_field(HotkeyCfg& h, size_t i, const toml::node& v) {
    auto s = read_string(v);
    if (!s) return std::unexpected(std::move(s.error()));
    std::string* fields[] = {&h.toggle_visible, &h.cycle_mode,  &h.toggle_click_through,
                             &h.toggle_debug,   &h.toggle_menu, &h.quit};
    if (i < std::size(fields)) *fields[i] = std::move(*s);
    return {};
}

constexpr std::array<std::string_view, 6> kShuffleKeys{
    "enabled", "interval_secs", "wait_for_beat", "fade_secs", "all", "presets",
};

Result<void> set_shuffle_field(ShuffleCfg& s, size_t i, const toml::node& v) {
    switch (i) {
        case 0: return store(read_bool(v), s, [](auto& r, bool x) { r.enabled = x; });
        case 1: return store(read_float(v), s, [](auto& r, float x) { r.interval_secs = x; });
        case 2: return store(read_bool(v), s, [](auto& r, bool x) { r.wait_for_beat = x; });
        case 3: return store(read_float(v), s, [](auto& r, float x) { r.fade_secs = x; });
        case 4: return store(read_bool(v), s, [](auto& r, bool x) { r.all = x; });
        case 5:
            return store(read_string_list(v), s,
                         [](auto& r, std::vector<std::string> x) { r.presets = std::move(x); });
    }
    return {};
}

// A section as a table (by key), an array (by position) or a date-time (all defaults).
template <class Rec, size_t N>
Result<Rec> read_section(const toml::node& node, const std::array<std::string_view, N>& keys,
                         FieldSetter<Rec> set) {
    Rec rec{};
    if (const toml::table* t = node.as_table()) {
        // std::map keeps the keys in byte order, so the first faulty key is the first met.
        for (const auto& [key, value] : *t) {
            for (size_t i = 0; i < N; ++i) {
                if (keys[i] != key.str()) continue;
                if (auto r = set(rec, i, value); !r) return std::unexpected(std::move(r.error()));
                break;
            }
        }
        return rec;
    }
    if (const toml::array* a = node.as_array()) {
        for (size_t i = 0; i < N && i < a->size(); ++i) {
            if (auto r = set(rec, i, *a->get(i)); !r) return std::unexpected(std::move(r.error()));
        }
        return rec;
    }
    if (is_date_time(node)) return rec;
    return type_error(node, Rec::expecting);
}

}  // namespace

Result<WindowMode> window_mode_from_name(std::string_view text) { return enum_from_name(text, kWindowModeNames); }
Result<DockSide> dock_side_from_name(std::string_view text) { return enum_from_name(text, kDockSideNames); }
Result<AudioMode> audio_mode_from_name(std::string_view text) { return enum_from_name(text, kAudioModeNames); }

Result<WindowMode> window_mode_from_item(const toml::node& value) {
    return enum_from_item(value, "WindowMode", kWindowModeNames);
}
Result<DockSide> dock_side_from_item(const toml::node& value) {
    return enum_from_item(value, "DockSide", kDockSideNames);
}
Result<AudioMode> audio_mode_from_item(const toml::node& value) {
    return enum_from_item(value, "AudioMode", kAudioModeNames);
}

Result<Config> read_config_document(const toml::table& root) {
    Config cfg;
    for (const auto& [key, value] : root) {
        const std::string_view k = key.str();
        Result<void> r;
        if (k == "mode") {
            r = store(window_mode_from_item(value), cfg, [](auto& c, WindowMode m) { c.mode = m; });
        } else if (k == "window") {
            r = store(read_section(value, kWindowKeys, &set_window_field), cfg,
                      [](auto& c, WindowCfg w) { c.window = std::move(w); });
        } else if (k == "active_preset") {
            r = store(read_string(value), cfg, [](auto& c, std::string s) { c.active_preset = std::move(s); });
        } else if (k == "visual") {
            r = store(read_visual_cfg_table(value), cfg, [](auto& c, VisualCfg v) { c.visual = std::move(v); });
        } else if (k == "audio") {
            r = store(read_section(value, kAudioKeys, &set_audio_field), cfg,
                      [](auto& c, AudioCfg a) { c.audio = std::move(a); });
        } else if (k == "hotkeys") {
            r = store(read_section(value, kHotkeyKeys, &set_hotkey_field), cfg,
                      [](auto& c, HotkeyCfg h) { c.hotkeys = std::move(h); });
        } else if (k == "shuffle") {
            r = store(read_section(value, kShuffleKeys, &set_shuffle_field), cfg,
                      [](auto& c, ShuffleCfg s) { c.shuffle = std::move(s); });
        }
        if (!r) return std::unexpected(std::move(r.error()));
    }
    return cfg;
}

Result<Config> parse_config_text(std::string_view text, std::string_view source) {
    if (auto deep = toml_key_depth_error(text)) return fail(std::move(*deep));
    toml::table doc;
    try {
        doc = toml::parse(text, source);
    } catch (const toml::parse_error& e) {
        const auto& pos = e.source().begin;
        if (pos.line == 0) return fail(std::string(e.description()));
        return fail(fmt::format("{} en la línea {}, columna {}", e.description(), pos.line, pos.column));
    }
    return read_config_document(doc);
}

}  // namespace zintu
