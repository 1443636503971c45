/*
 * Converts a parsed toml++ document into a Config. read_config_document walks the root keys and
 * hands each known section to read_section. read_section finds the member for each key in a Field
 * table and reads it through the read_into overload that matches the member's type. Enumerations
 * go through enum_from_item and enum_from_name over fixed name tables. A value of the wrong kind
 * stops the read with one message naming the value, what was expected and, when known, its line
 * and column.
 */
#include "config/read.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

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

// Names the offending value for the message: scalars with their value, e.g. an integer 3 gives "el
// entero 3"; dates, arrays and tables only by kind.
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
    // E.g. a string "x" where a number is wanted gives "tipo no válido: la cadena "x", se esperaba
    // un número" plus the location.
    return fail(fmt::format("tipo no válido: {}, se esperaba {}{}", describe(node), expected, where(node)));
}

bool is_date_time(const toml::node& node) {
    return node.is_date() || node.is_time() || node.is_date_time();
}

// ---- values

Result<float> read_float(const toml::node& node) {
    if (auto f = node.as_floating_point()) return narrow_to_f32(f->get());
    // Integers are accepted as numbers too, so dock_width = 420 reads as 420.0.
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
    // Anything but an array fails, and the first non-string item fails the whole list; no partial
    // list is returned.
    if (!arr) return type_error(node, "un array de cadenas");
    std::vector<std::string> out;
    out.reserve(arr->size());
    for (const toml::node& item : *arr) {
        auto s = read_string(item);
        if (!s) return propagate(s);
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

// The order of each table is the order of the names listed in an unknown-name error.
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
    // The accepted names are collected while searching, so a miss lists them all, e.g. "variante
    // desconocida `Left`, se esperaba una de `auto`, `left`, `right`"; matching is exact and
    // case-sensitive.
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
        // The name error carries no position of its own, so the node's location is appended here.
        if (!r) return fail(r.error().text() + where(node));
        return r;
    }
    if (auto t = node.as_table()) {
        // The table form is a single entry such as { docked = {} }; more or fewer entries fail
        // before the key is looked up.
        if (t->size() != 1)
            return fail(fmt::format("se esperaba una tabla de una sola entrada para el enum {}{}", enum_name,
                                    where(node)));
        auto entry = *t->begin();
        const toml::key& key = entry.first;
        const toml::node& value = entry.second;
        const bool empty_table = value.is_table() && value.as_table()->empty();
        const bool empty_array = value.is_array() && value.as_array()->empty();
        // These variants carry no data, so only an empty table or an empty array is accepted as
        // the entry's value.
        if (!empty_table && !empty_array)
            return fail(fmt::format("la variante `{}` del enum {} no admite un valor{}", key.str(), enum_name,
                                    where(value)));
        auto r = enum_from_name(key.str(), names);
        if (!r) return fail(r.error().text() + where(node));
        return r;
    }
    // Numbers, booleans, arrays and dates are reported as the wrong kind for the named enum.
    return type_error(node, fmt::format("el enum {}", enum_name));
}

// ---- sections

// Reads a node into a member of a settings record; what it accepts follows the member's type.
template <class T, class V>
Result<void> assign(T& out, Result<V> r) {
    // The member is written only on success, so a failed read leaves it unchanged and passes the
    // error on.
    if (!r) return propagate(r);
    out = std::move(*r);
    return {};
}

Result<void> read_into(float& out, const toml::node& v) { return assign(out, read_float(v)); }
// The optional becomes engaged whenever the key is present; an absent key leaves it empty.
Result<void> read_into(std::optional<float>& out, const toml::node& v) { return assign(out, read_float(v)); }
Result<void> read_into(bool& out, const toml::node& v) { return assign(out, read_bool(v)); }
Result<void> read_into(std::string& out, const toml::node& v) { return assign(out, read_string(v)); }
Result<void> read_into(std::vector<std::string>& out, const toml::node& v) {
    return assign(out, read_string_list(v));
}
// Enumerations inside sections use the item form, so both a name string and a one-entry table are
// accepted.
Result<void> read_into(DockSide& out, const toml::node& v) { return assign(out, dock_side_from_item(v)); }
Result<void> read_into(AudioMode& out, const toml::node& v) { return assign(out, audio_mode_from_item(v)); }

// A key of a section and the member it fills; a section's rows are in field order, which is
// also the order of its positional (array) form.
template <class Rec>
struct Field {
    std::string_view key;
    // One member-pointer alternative per kind of setting; a member of a new type needs both an
    // alternative here and a matching read_into overload.
    std::variant<float Rec::*, std::optional<float> Rec::*, bool Rec::*, std::string Rec::*,
                 std::vector<std::string> Rec::*, DockSide Rec::*, AudioMode Rec::*>
        member;

    Result<void> read(Rec& rec, const toml::node& v) const {
        // The visit picks the read_into overload from the member pointer's type; e.g.
        // &WindowCfg::dock_side reads through dock_side_from_item.
        return std::visit([&](auto m) { return read_into(rec.*m, v); }, member);
    }
};

// In the array form, [500, 10] sets dock_width to 500 and dock_gap to 10, and every other member
// keeps its default.
constexpr Field<WindowCfg> kWindowFields[] = {
    {"dock_width", &WindowCfg::dock_width},
    {"dock_gap", &WindowCfg::dock_gap},
    {"dock_side", &WindowCfg::dock_side},
    {"always_on_top", &WindowCfg::always_on_top},
    {"overlay_click_through", &WindowCfg::overlay_click_through},
    {"hide_when_spotify_minimized", &WindowCfg::hide_when_spotify_minimized},
    {"overlay_opacity", &WindowCfg::overlay_opacity},
    {"target_process", &WindowCfg::target_process},
    {"follow_spotify", &WindowCfg::follow_spotify},
    {"windowed_width", &WindowCfg::windowed_width},
    {"windowed_height", &WindowCfg::windowed_height},
    {"windowed_x", &WindowCfg::windowed_x},
    {"windowed_y", &WindowCfg::windowed_y},
    {"ui_auto_hide", &WindowCfg::ui_auto_hide},
};

// The three former reaction values are read here, but config_text never writes them.
constexpr Field<AudioCfg> kAudioFields[] = {
    {"process", &AudioCfg::process},
    {"mode", &AudioCfg::mode},
    {"gain", &AudioCfg::gain},
    {"spectrum_smoothing", &AudioCfg::spectrum_smoothing},
    {"beat_sensitivity", &AudioCfg::beat_sensitivity},
};

constexpr Field<HotkeyCfg> kHotkeyFields[] = {
    {"toggle_visible", &HotkeyCfg::toggle_visible},
    {"cycle_mode", &HotkeyCfg::cycle_mode},
    {"toggle_click_through", &HotkeyCfg::toggle_click_through},
    {"toggle_debug", &HotkeyCfg::toggle_debug},
    {"toggle_menu", &HotkeyCfg::toggle_menu},
    {"quit", &HotkeyCfg::quit},
};

// presets is the sixth row, so an array-form section needs six items to reach it.
constexpr Field<ShuffleCfg> kShuffleFields[] = {
    {"enabled", &ShuffleCfg::enabled},
    {"interval_secs", &ShuffleCfg::interval_secs},
    {"wait_for_beat", &ShuffleCfg::wait_for_beat},
    {"fade_secs", &ShuffleCfg::fade_secs},
    {"all", &ShuffleCfg::all},
    {"presets", &ShuffleCfg::presets},
};

// A section as a table (by key), an array (by position) or a date-time (all defaults).
template <class Rec>
Result<Rec> read_section(const toml::node& node, std::span<const Field<Rec>> fields) {
    // Starts from the record's defaults, so any key or position not given keeps its default.
    Rec rec{};
    if (const toml::table* t = node.as_table()) {
        // std::map keeps the keys in byte order, so the first faulty key is the first met.
        for (const auto& [key, value] : *t) {
            const auto f = std::find_if(fields.begin(), fields.end(),
                                        [&](const Field<Rec>& f) { return f.key == key.str(); });
            // Unknown keys are skipped, so extra keys never fail the read.
            if (f == fields.end()) continue;
            if (auto r = f->read(rec, value); !r) return propagate(r);
        }
        return rec;
    }
    if (const toml::array* a = node.as_array()) {
        // Stops at the shorter of the two: extra array items are ignored and missing ones keep
        // their defaults.
        for (size_t i = 0; i < fields.size() && i < a->size(); ++i) {
            if (auto r = fields[i].read(rec, *a->get(i)); !r) return propagate(r);
        }
        return rec;
    }
    // A date or time in place of a section reads as all defaults rather than as an error.
    if (is_date_time(node)) return rec;
    // Any other kind fails with the record's expecting text, e.g. "se esperaba struct WindowCfg".
    return type_error(node, Rec::expecting);
}

}  // namespace

// The name forms take only a bare string and add no location to their errors.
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
        // A default-constructed Result<void> holds success, so unknown root keys fall through the
        // chain below without failing.
        Result<void> r;
        if (k == "mode") {
            // Each known root key replaces the whole matching part of cfg.
            r = assign(cfg.mode, window_mode_from_item(value));
        } else if (k == "window") {
            r = assign(cfg.window, read_section<WindowCfg>(value, kWindowFields));
        } else if (k == "active_preset") {
            r = assign(cfg.active_preset, read_string(value));
        } else if (k == "visual") {
            // visual becomes engaged only when the key is present; read_visual_cfg_table decides
            // what it accepts.
            r = assign(cfg.visual, read_visual_cfg_table(value));
        } else if (k == "audio") {
            r = assign(cfg.audio, read_section<AudioCfg>(value, kAudioFields));
        } else if (k == "hotkeys") {
            r = assign(cfg.hotkeys, read_section<HotkeyCfg>(value, kHotkeyFields));
        } else if (k == "shuffle") {
            r = assign(cfg.shuffle, read_section<ShuffleCfg>(value, kShuffleFields));
        }
        // The first failing key in the table's iteration order ends the read, and no partially
        // read Config is returned.
        if (!r) return propagate(r);
    }
    return cfg;
}

Result<Config> parse_config_text(std::string_view text, std::string_view source) {
    // When toml_key_depth_error gives a message, the read fails before toml::parse runs.
    if (auto deep = toml_key_depth_error(text)) return fail(std::move(*deep));
    toml::table doc;
    try {
        // Parse errors arrive as exceptions and are turned into a failed Result here.
        doc = toml::parse(text, source);
    } catch (const toml::parse_error& e) {
        const auto& pos = e.source().begin;
        // Without a position, only the description is given; otherwise line and column are added
        // in the same form as where().
        if (pos.line == 0) return fail(std::string(e.description()));
        return fail(fmt::format("{} en la línea {}, columna {}", e.description(), pos.line, pos.column));
    }
    return read_config_document(doc);
}

}  // namespace zintu
