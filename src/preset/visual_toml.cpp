/*
 * Converts VisualCfg to and from TOML nodes and text, driven by the field table from
 * visual_fields. Reading accepts either a table keyed by field name or an array in field order. It
 * starts from a defaults record the caller passes and stops at the first bad value, turning the
 * internal Fault (a message plus its node) into an Error through to_error. A Flavor picks between
 * the strict value path and the document path, which adds line and column to errors, ignores
 * surplus array elements and reads a date-time as the defaults. Writing produces either a
 * toml::table of all 84 fields or sorted key/value text pairs for chosen keys. Values are stored
 * as parsed; no range repair happens here.
 */
#include "preset/visual_toml.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "util/float_text.hpp"

namespace zintu {
namespace {

// Expected-type text used when the record node is neither a table nor an array.
constexpr std::string_view kExpectStruct = "struct VisualCfg";

// Pairs an accepted name with the mode it reads as. Several names can map to one mode, but only
// visual_mode_key's keys are written back.
struct ModeName {
    std::string_view name;
    VisualMode mode;
};

// The order of this list is the order the unknown-variant error names them in.
constexpr std::array<ModeName, 14> kModeNames = {{
    {"bars", VisualMode::WavyForm3},
    {"battery", VisualMode::WavyForm3},
    {"musical_colors", VisualMode::WavyForm3},
    {"ocean_mist", VisualMode::WavyForm3},
    {"radial", VisualMode::WavyForm3},
    {"wavy_form3", VisualMode::WavyForm3},
    {"wave_ring", VisualMode::WaveRing},
    {"alchemy", VisualMode::Alchemy},
    {"ambience", VisualMode::Ambience},
    {"scope", VisualMode::Scope},
    {"hurricane", VisualMode::Hurricane},
    {"lightning", VisualMode::Niagara},
    {"niagara", VisualMode::Niagara},
    {"windmill", VisualMode::Windmill},
}};

// Listed in this order so the unknown-variant error names the colour modes as original, then
// custom.
constexpr std::array<std::string_view, 2> kColorModeNames = {"original", "custom"};

// Builds, for example, "unknown variant `x`, expected one of `original`, `custom`". The if
// constexpr takes .name from ModeName entries and uses plain string views as they are.
std::string unknown_variant(std::string_view got, auto const& names) {
    std::string list;
    for (const auto& n : names) {
        if (!list.empty()) list += ", ";
        if constexpr (std::is_same_v<std::decay_t<decltype(n)>, ModeName>)
            list += fmt::format("`{}`", n.name);
        else
            list += fmt::format("`{}`", n);
    }
    return fmt::format("unknown variant `{}`, expected one of {}", got, list);
}

// "string \"x\"", "integer `3`", "float `2.0`", ... for error texts.
std::string describe(const toml::node& n) {
    // Covers each toml++ node type. A node of type none falls through to "nothing".
    switch (n.type()) {
        case toml::node_type::string: return fmt::format("string \"{}\"", n.as_string()->get());
        case toml::node_type::integer: return fmt::format("integer `{}`", n.as_integer()->get());
        case toml::node_type::floating_point:
            return fmt::format("floating point `{}`", float_text(n.as_floating_point()->get()));
        case toml::node_type::boolean: return fmt::format("boolean `{}`", n.as_boolean()->get());
        case toml::node_type::table: return "table";
        case toml::node_type::array: return "array";
        case toml::node_type::date: return "date";
        case toml::node_type::time: return "time";
        case toml::node_type::date_time: return "datetime";
        case toml::node_type::none: break;
    }
    return "nothing";
}

std::string invalid_type(const toml::node& n, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe(n), expected);
}

std::string invalid_value(std::int64_t v, std::string_view expected) {
    return fmt::format("invalid value: integer `{}`, expected {}", v, expected);
}

std::string invalid_length(std::size_t n, std::string_view expected) {
    return fmt::format("invalid length {}, expected {}", n, expected);
}

// Used only by the document flavor, where a date, time or date-time record reads as the defaults.
bool is_date_time(const toml::node& n) {
    return n.is_date() || n.is_time() || n.is_date_time();
}

// A failure message and the node it is about.
struct Fault {
    std::string message;
    // The node whose source position to_error appends when the flavor asks for positions.
    const toml::node* at;
};

template <class E>
using Parsed = std::expected<E, Fault>;

// The first matching name wins. On failure the Fault points at the node given by the caller, which
// for the table form is the enclosing table.
Parsed<VisualMode> mode_by_name(std::string_view s, const toml::node& at) {
    for (const auto& m : kModeNames)
        if (m.name == s) return m.mode;
    return std::unexpected(Fault{unknown_variant(s, kModeNames), &at});
}

Parsed<ColorMode> color_mode_by_name(std::string_view s, const toml::node& at) {
    if (s == "original") return ColorMode::Original;
    if (s == "custom") return ColorMode::Custom;
    return std::unexpected(Fault{unknown_variant(s, kColorModeNames), &at});
}

// A string, or a table of one entry { name = {} } / { name = [] }.
template <class E, class ByName>
Parsed<E> enum_from_node(const toml::node& n, ByName by_name, std::string_view what) {
    // Accepts the plain string form, such as preset = "alchemy".
    if (auto s = n.as_string()) return by_name(s->get(), n);
    if (auto t = n.as_table()) {
        // Accepts only the one-entry table form, such as preset = { alchemy = {} }; an empty table
        // or one with two entries fails here.
        if (t->size() != 1)
            return std::unexpected(Fault{
                fmt::format("invalid value: a table of {} entries, expected {} as a table of one entry",
                            t->size(), what),
                &n});
        const auto entry = *t->begin();
        const toml::key& key = entry.first;
        const toml::node& value = entry.second;
        auto e = by_name(key.str(), n);
        // An unknown name fails before the value is checked.
        if (!e) return e;
        const bool empty = (value.is_table() && value.as_table()->empty()) ||
                           (value.is_array() && value.as_array()->empty());
        // The entry's value must be an empty table or an empty array. For example, { scope = 1 }
        // gives "invalid type: integer `1`, expected an empty table for a unit variant".
        if (!empty)
            return std::unexpected(
                Fault{fmt::format("invalid type: {}, expected an empty table for a unit variant", describe(value)),
                      &value});
        return e;
    }
    return std::unexpected(Fault{invalid_type(n, what), &n});
}

// The two reading paths differ only in these three points.
struct Flavor {
    bool positions;        // errors carry line and column rather than only the key
    bool lenient_arrays;   // surplus elements are ignored
    bool date_is_default;  // a date-time for the whole record reads as the defaults
};

// The strict flavor for single values: no positions, no surplus elements and no date fallback.
constexpr Flavor kValueFlavor{false, false, false};
// The lenient flavor for whole documents.
constexpr Flavor kDocFlavor{true, true, true};

Parsed<float> read_float(const toml::node& n) {
    // The double is passed to narrow_to_f32 from the float_text utility.
    if (auto d = n.as_floating_point()) return narrow_to_f32(d->get());
    // Integers are accepted as well, so glow = 3 reads as 3.0f.
    if (auto i = n.as_integer()) return static_cast<float>(i->get());
    return std::unexpected(Fault{invalid_type(n, "f32"), &n});
}

Parsed<std::uint32_t> read_count(const toml::node& n) {
    if (auto i = n.as_integer()) {
        const std::int64_t v = i->get();
        // Only the uint32 range is checked here. For example, -1 gives "invalid value: integer
        // `-1`, expected u32", while 5000 for ring_steps is stored as read.
        if (v < 0 || v > std::int64_t{std::numeric_limits<std::uint32_t>::max()})
            return std::unexpected(Fault{invalid_value(v, "u32"), &n});
        return static_cast<std::uint32_t>(v);
    }
    return std::unexpected(Fault{invalid_type(n, "u32"), &n});
}

Parsed<Rgb> read_rgb(const toml::node& n, const Flavor& fl) {
    const auto* arr = n.as_array();
    if (!arr) return std::unexpected(Fault{invalid_type(n, "an array of 3 integers"), &n});
    std::array<std::uint8_t, 3> c{};
    for (std::size_t i = 0; i < 3; ++i) {
        // Each of the first three slots is checked before the overall length, so [1, 2] fails with
        // "invalid length 2" only after 1 and 2 have passed.
        if (i >= arr->size())
            return std::unexpected(Fault{invalid_length(arr->size(), "an array of 3 integers"), &n});
        const toml::node& e = *arr->get(i);
        const auto* iv = e.as_integer();
        if (!iv) return std::unexpected(Fault{invalid_type(e, "u8"), &e});
        // An element outside 0..255 fails with a Fault pointing at that element rather than at the
        // array.
        if (iv->get() < 0 || iv->get() > 255) return std::unexpected(Fault{invalid_value(iv->get(), "u8"), &e});
        c[i] = static_cast<std::uint8_t>(iv->get());
    }
    // A fourth element or more, as in [1, 2, 3, 4], is an error in the strict flavor and ignored
    // in the document flavor.
    if (arr->size() > 3 && !fl.lenient_arrays)
        return std::unexpected(Fault{invalid_length(arr->size(), "an array of 3 integers"), &n});
    return Rgb{c[0], c[1], c[2]};
}

// Writes one field into cfg and returns a Fault only on failure. Earlier fields stay written, but
// read_record then returns the error and drops cfg.
std::optional<Fault> read_field(VisualCfg& cfg, const VisualField& f, const toml::node& n, const Flavor& fl) {
    switch (f.kind) {
        case FieldKind::Mode: {
            auto m = enum_from_node<VisualMode>(n, mode_by_name, "enum VisualMode");
            if (!m) return m.error();
            cfg.preset = *m;
            return std::nullopt;
        }
        case FieldKind::ColorMode: {
            auto m = enum_from_node<ColorMode>(n, color_mode_by_name, "enum ColorMode");
            if (!m) return m.error();
            cfg.color_mode = *m;
            return std::nullopt;
        }
        case FieldKind::Float: {
            auto v = read_float(n);
            if (!v) return v.error();
            cfg.*f.f = *v;
            return std::nullopt;
        }
        case FieldKind::Count: {
            auto v = read_count(n);
            if (!v) return v.error();
            cfg.*f.count = *v;
            return std::nullopt;
        }
        case FieldKind::Flag: {
            const auto* b = n.as_boolean();
            // Only a real TOML boolean is accepted; 1 or "true" fail with "expected a boolean".
            if (!b) return Fault{invalid_type(n, "a boolean"), &n};
            cfg.*f.flag = b->get();
            return std::nullopt;
        }
        case FieldKind::Color: {
            auto v = read_rgb(n, fl);
            if (!v) return v.error();
            cfg.*f.color = *v;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

Error to_error(const Fault& fault, std::string_view key, const Flavor& fl) {
    std::string text = fault.message;
    if (!key.empty()) text += fmt::format(" for key `{}`", key);
    if (fl.positions && fault.at) {
        const auto& pos = fault.at->source().begin;
        if (pos.line > 0) text += fmt::format(" at line {} column {}", pos.line, pos.column);
    }
    return Error(std::move(text));
}

Result<VisualCfg> read_record(const toml::node& v, const VisualCfg& defaults, const Flavor& fl) {
    // Starts from the caller's defaults, so any field the node leaves out keeps its default value.
    VisualCfg cfg = defaults;
    const auto& fields = visual_fields();
    if (const auto* t = v.as_table()) {
        for (const auto& [key, value] : *t) {
            auto idx = visual_cfg_field_from_key(key.str());
            // Keys that match no field are skipped silently rather than rejected.
            if (!idx) continue;
            if (auto fault = read_field(cfg, fields[*idx], value, fl))
                return std::unexpected(to_error(*fault, key.str(), fl));
        }
        return cfg;
    }
    if (const auto* arr = v.as_array()) {
        // Positional form: element i fills field i, with element 0 being the preset. A shorter
        // array leaves the later fields at their defaults.
        const std::size_t n = std::min(arr->size(), kVisualFieldCount);
        for (std::size_t i = 0; i < n; ++i) {
            if (auto fault = read_field(cfg, fields[i], *arr->get(i), fl))
                return std::unexpected(to_error(*fault, fields[i].key, fl));
        }
        // Checked only after all 84 fields are read, so a bad field value is reported before a
        // surplus length.
        if (arr->size() > kVisualFieldCount && !fl.lenient_arrays)
            return std::unexpected(to_error(
                Fault{invalid_length(arr->size(), "struct VisualCfg with 84 elements"), &v}, {}, fl));
        return cfg;
    }
    // Returns the defaults untouched, without a Fault.
    if (fl.date_is_default && is_date_time(v)) return defaults;
    return std::unexpected(to_error(Fault{invalid_type(v, kExpectStruct), &v}, {}, fl));
}

}  // namespace

toml::table visual_cfg_to_table(const VisualCfg& cfg) {
    toml::table t;
    for (const auto& f : visual_fields()) {
        switch (f.kind) {
            case FieldKind::Mode: t.insert_or_assign(f.key, std::string(visual_mode_key(cfg.preset))); break;
            case FieldKind::ColorMode: t.insert_or_assign(f.key, std::string(color_mode_key(cfg.color_mode))); break;
            case FieldKind::Float: {
                double d = static_cast<double>(cfg.*f.f);
                // Clears the sign bit of a NaN so that every NaN is stored the same way.
                if (std::isnan(d)) d = std::copysign(d, 1.0);
                t.insert_or_assign(f.key, d);
                break;
            }
            // Widened to int64 because TOML integers are signed 64-bit, and every uint32 fits.
            case FieldKind::Count: t.insert_or_assign(f.key, static_cast<std::int64_t>(cfg.*f.count)); break;
            case FieldKind::Flag: t.insert_or_assign(f.key, cfg.*f.flag); break;
            case FieldKind::Color: {
                const Rgb c = cfg.*f.color;
                t.insert_or_assign(f.key, toml::array{std::int64_t{c.r}, std::int64_t{c.g}, std::int64_t{c.b}});
                break;
            }
        }
    }
    return t;
}

Result<VisualCfg> read_visual_cfg_value(const toml::node& value, const VisualCfg& defaults) {
    // Strict reading for a record given as a single value.
    return read_record(value, defaults, kValueFlavor);
}

Result<VisualCfg> read_visual_cfg_table(const toml::node& item, const VisualCfg& defaults) {
    // Lenient reading for a record taken from a document, with positions in errors.
    return read_record(item, defaults, kDocFlavor);
}

// The same lookup as mode_by_name, for a bare name that has no node to point at.
Result<VisualMode> visual_mode_from_name(std::string_view name) {
    for (const auto& m : kModeNames)
        if (m.name == name) return m.mode;
    return fail(unknown_variant(name, kModeNames));
}

Result<ColorMode> color_mode_from_name(std::string_view name) {
    if (name == "original") return ColorMode::Original;
    if (name == "custom") return ColorMode::Custom;
    return fail(unknown_variant(name, kColorModeNames));
}

Result<VisualMode> visual_mode_from_value(const toml::node& value) {
    auto m = enum_from_node<VisualMode>(value, mode_by_name, "enum VisualMode");
    // Keeps only the message; the node position is dropped.
    if (!m) return fail(m.error().message);
    return *m;
}

std::string visual_field_text(const VisualCfg& cfg, std::size_t field) {
    // An index of 84 or more yields an empty string.
    if (field >= kVisualFieldCount) return {};
    const VisualField& f = visual_fields()[field];
    switch (f.kind) {
        case FieldKind::Mode: return toml_out::string_value(visual_mode_key(cfg.preset));
        case FieldKind::ColorMode: return toml_out::string_value(color_mode_key(cfg.color_mode));
        // Widened exactly, then the shortest 64-bit text; a NaN of either sign is "nan".
        case FieldKind::Float: return float_text(static_cast<double>(cfg.*f.f));
        case FieldKind::Count: return std::to_string(cfg.*f.count);
        case FieldKind::Flag: return toml_out::bool_value(cfg.*f.flag);
        case FieldKind::Color: {
            const Rgb c = cfg.*f.color;
            return toml_out::array_value({std::to_string(c.r), std::to_string(c.g), std::to_string(c.b)});
        }
    }
    return {};
}

// Writes the chosen fields in key order. Unknown keys are dropped, and a key named twice is
// written once, because the sort makes the duplicates adjacent for std::unique. For example,
// {"glow", "gain", "glow"} writes gain, then glow.
void write_visual_cfg_pairs(toml_out::Writer& out, const VisualCfg& cfg, std::span<const std::string_view> keys) {
    std::vector<std::size_t> fields;
    for (std::string_view k : keys)
        if (auto i = visual_cfg_field_from_key(k)) fields.push_back(*i);
    const auto& all = visual_fields();
    std::sort(fields.begin(), fields.end(), [&](std::size_t a, std::size_t b) { return all[a].key < all[b].key; });
    fields.erase(std::unique(fields.begin(), fields.end()), fields.end());
    for (std::size_t i : fields) out.pair(all[i].key, visual_field_text(cfg, i));
}

}  // namespace zintu
