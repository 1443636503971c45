/*
 * Holds the single table of 84 field descriptors, and every per-field operation in this file walks
 * it. Each entry pairs a key with a member pointer, a default and a range. mode_defaults fills
 * members from the table, then overrides the mode, the colour mode, grid_tile and the palette.
 * sanitize walks the table again to clamp or wrap the numeric members, and operator== compares
 * member by member through the same pointers. Mode and colour mode have no member pointer, so
 * every loop handles them outside the table. The table's order is the field numbering used for key
 * lookup and for positional arrays.
 */
#include "preset/visual_cfg.hpp"

#include <algorithm>
#include <cmath>

namespace zintu {
namespace {

// Builds a float descriptor with the Clamp rule: sanitize keeps the member within [lo, hi] and
// replaces a non-finite value with def.
constexpr VisualField flt(std::string_view key, float VisualCfg::*m, double def, double lo, double hi) {
    VisualField f{key, FieldKind::Float, FieldRule::Clamp};
    f.f = m;
    f.def = def;
    f.lo = lo;
    f.hi = hi;
    return f;
}

// Builds a float descriptor with the Wrap rule. def, lo and hi stay 0, so the default is 0 and
// sanitize reduces the value modulo 1 instead of clamping it.
constexpr VisualField wrap(std::string_view key, float VisualCfg::*m) {
    VisualField f{key, FieldKind::Float, FieldRule::Wrap};
    f.f = m;
    return f;
}

// Builds a count descriptor. The default and the bounds are stored as doubles in the shared slots,
// and sanitize casts the bounds to uint32 when it clamps.
constexpr VisualField cnt(std::string_view key, std::uint32_t VisualCfg::*m, double def, double lo, double hi) {
    VisualField f{key, FieldKind::Count, FieldRule::Clamp};
    f.count = m;
    f.def = def;
    f.lo = lo;
    f.hi = hi;
    return f;
}

// Builds a flag descriptor. The bool default is kept as 1 or 0 in the numeric def slot and read
// back with def != 0; sanitize never changes flags.
constexpr VisualField flg(std::string_view key, bool VisualCfg::*m, bool def) {
    VisualField f{key, FieldKind::Flag, FieldRule::Keep};
    f.flag = m;
    f.def = def ? 1 : 0;
    return f;
}

// Builds a colour descriptor. The default goes in def_color because def holds only numbers.
constexpr VisualField col(std::string_view key, Rgb VisualCfg::*m, Rgb def) {
    VisualField f{key, FieldKind::Color, FieldRule::Keep};
    f.color = m;
    f.def_color = def;
    return f;
}

// Counts clamp to [lo, hi]: "0 becomes 1, at most N" is [1, N]; alchemy_particles is [0, 60].
const std::array<VisualField, kVisualFieldCount> kFields = {{
    {"preset", FieldKind::Mode, FieldRule::Keep},
    flt("sensitivity", &VisualCfg::sensitivity, 1.5, 0.0, 20.0),
    flt("freq_influence", &VisualCfg::freq_influence, 1.0, 0.0, 1.0),
    flt("glow", &VisualCfg::glow, 2.0, 0.0, 6.0),
    flt("exposure", &VisualCfg::exposure, 1.0, 0.1, 3.0),
    flt("smoothing", &VisualCfg::smoothing, 0.95, 0.0, 1.0),
    flt("line_width", &VisualCfg::line_width, 1.0, 0.2, 10.0),
    cnt("line_count", &VisualCfg::line_count, 2, 1, 32),
    flt("line_spacing", &VisualCfg::line_spacing, 0.002, 0.0, 1.0),
    flt("line_variation", &VisualCfg::line_variation, 0.0, 0.0, 10.0),
    flt("variation_speed", &VisualCfg::variation_speed, 0.15, 0.0, 5.0),
    flt("camera_z", &VisualCfg::camera_z, 1.564709, 0.3, 10.0),
    flt("wave_width", &VisualCfg::wave_width, 1.5, 0.2, 4.0),
    flg("grid_tile", &VisualCfg::grid_tile, true),
    cnt("grid_tile_rows", &VisualCfg::grid_tile_rows, 3, 1, 12),
    flt("grid_tile_overlap", &VisualCfg::grid_tile_overlap, 0.34, 0.0, 1.0),
    flt("grid_tile_opacity", &VisualCfg::grid_tile_opacity, 0.1, 0.0, 1.0),
    flt("ring_radius", &VisualCfg::ring_radius, 0.32, 0.05, 1.5),
    flt("ring_rotation", &VisualCfg::ring_rotation, 0.02, -1.0, 1.0),
    cnt("ring_bands", &VisualCfg::ring_bands, 5, 1, 16),
    flt("ring_trail", &VisualCfg::ring_trail, 0.88, 0.5, 0.995),
    flt("ring_inner", &VisualCfg::ring_inner, 0.28, 0.0, 0.95),
    flt("ring_amplitude", &VisualCfg::ring_amplitude, 0.05, 0.0, 0.3),
    flt("ring_flow", &VisualCfg::ring_flow, 1.0, 0.0, 3.0),
    cnt("ring_steps", &VisualCfg::ring_steps, 256, 24, 1024),
    flt("alchemy_trail", &VisualCfg::alchemy_trail, 0.95, 0.5, 0.995),
    flt("alchemy_speed", &VisualCfg::alchemy_speed, 1.0, 0.0, 4.0),
    cnt("alchemy_complexity", &VisualCfg::alchemy_complexity, 3, 1, 12),
    flg("alchemy_kaleido", &VisualCfg::alchemy_kaleido, true),
    flt("alchemy_glow", &VisualCfg::alchemy_glow, 0.6, 0.0, 6.0),
    flt("alchemy_size", &VisualCfg::alchemy_size, 1.0, 0.2, 3.0),
    cnt("alchemy_particles", &VisualCfg::alchemy_particles, 9, 0, 60),
    flg("alchemy_star", &VisualCfg::alchemy_star, true),
    flt("alchemy_mode_time", &VisualCfg::alchemy_mode_time, 12.0, 3.0, 120.0),
    flt("alchemy_motion", &VisualCfg::alchemy_motion, 1.0, 0.0, 3.0),
    flt("ambience_speed", &VisualCfg::ambience_speed, 0.6, 0.0, 4.0),
    flt("ambience_scale", &VisualCfg::ambience_scale, 1.4, 0.2, 6.0),
    flt("ambience_glow", &VisualCfg::ambience_glow, 0.8, 0.0, 6.0),
    flt("ambience_brightness", &VisualCfg::ambience_brightness, 1.0, 0.0, 3.0),
    flt("fx_trail", &VisualCfg::fx_trail, 0.93, 0.5, 0.995),
    flt("fx_glow", &VisualCfg::fx_glow, 0.9, 0.0, 6.0),
    flt("scope_height", &VisualCfg::scope_height, 0.32, 0.0, 1.0),
    flt("scope_expand", &VisualCfg::scope_expand, 1.006, 0.97, 1.04),
    flt("scope_blur", &VisualCfg::scope_blur, 0.8, 0.0, 3.0),
    flt("hurricane_eye", &VisualCfg::hurricane_eye, 0.11, 0.02, 0.4),
    flt("hurricane_sphere_size", &VisualCfg::hurricane_sphere_size, 1.0, 0.0, 4.0),
    flt("hurricane_sphere_speed", &VisualCfg::hurricane_sphere_speed, 1.0, 0.0, 4.0),
    flt("hurricane_bolts", &VisualCfg::hurricane_bolts, 1.0, 0.0, 4.0),
    flt("hurricane_swirl", &VisualCfg::hurricane_swirl, 1.0, 0.0, 4.0),
    flt("niagara_speed", &VisualCfg::niagara_speed, 1.0, 0.0, 5.0),
    flt("niagara_emit", &VisualCfg::niagara_emit, 0.406, 0.02, 0.5),
    flt("niagara_squeeze", &VisualCfg::niagara_squeeze, 0.93, 0.8, 0.995),
    cnt("niagara_steps", &VisualCfg::niagara_steps, 9, 2, 48),
    flt("niagara_line", &VisualCfg::niagara_line, 5.0, 0.5, 20.0),
    flg("niagara_continuous", &VisualCfg::niagara_continuous, false),
    flt("windmill_speed", &VisualCfg::windmill_speed, 1.0, -5.0, 5.0),
    flt("windmill_width", &VisualCfg::windmill_width, 0.095, 0.005, 0.5),
    flt("windmill_edge_gap", &VisualCfg::windmill_edge_gap, 0.012, 0.0, 0.1),
    cnt("windmill_edge_lines", &VisualCfg::windmill_edge_lines, 2, 1, 4),
    flt("windmill_blur", &VisualCfg::windmill_blur, 2.2, 0.0, 5.0),
    flt("windmill_amplitude", &VisualCfg::windmill_amplitude, 0.05, 0.0, 0.3),
    flt("gain", &VisualCfg::gain, 1.0, 0.0, 5.0),
    flt("spectrum_smoothing", &VisualCfg::spectrum_smoothing, 0.8, 0.0, 1.0),
    flt("beat_sensitivity", &VisualCfg::beat_sensitivity, 0.5, 0.0, 1.0),
    flt("time_scale", &VisualCfg::time_scale, 1.0, 0.0, 4.0),
    flt("bloom_threshold", &VisualCfg::bloom_threshold, 0.2, 0.0, 1.0),
    flt("bloom_radius", &VisualCfg::bloom_radius, 0.3, 0.0, 1.0),
    {"color_mode", FieldKind::ColorMode, FieldRule::Keep},
    col("color_a", &VisualCfg::color_a, {0x05,0x9e,0xf5}),
    col("color_b", &VisualCfg::color_b, {0x6b,0xff,0x4d}),
    col("color_c", &VisualCfg::color_c, {0xff,0x42,0x75}),
    flt("color_cycle", &VisualCfg::color_cycle, 1.0, 0.0, 4.0),
    flt("scene_scale", &VisualCfg::scene_scale, 1.0, 0.25, 3.0),
    flt("offset_x", &VisualCfg::offset_x, 0.0, -0.5, 0.5),
    flt("offset_y", &VisualCfg::offset_y, 0.0, -0.5, 0.5),
    wrap("hue_shift", &VisualCfg::hue_shift),
    flt("saturation", &VisualCfg::saturation, 1.0, 0.0, 2.0),
    flt("contrast", &VisualCfg::contrast, 1.0, 0.25, 2.0),
    col("tint", &VisualCfg::tint, {0xff,0xff,0xff}),
    flt("tint_amount", &VisualCfg::tint_amount, 0.0, 0.0, 1.0),
    col("background", &VisualCfg::background, {0,0,0}),
    flt("vignette", &VisualCfg::vignette, 0.0, 0.0, 1.0),
    flg("mirror_x", &VisualCfg::mirror_x, false),
    flg("mirror_y", &VisualCfg::mirror_y, false),
}};

// The three colours given to color_a, color_b and color_c for one mode.
struct Palette {
    Rgb a, b, c;
};

constexpr std::array<Palette, kVisualModeCount> kPalettes = {{
    {{0x05, 0x9e, 0xf5}, {0x6b, 0xff, 0x4d}, {0xff, 0x42, 0x75}},  // WavyForm3
    {{0xe6, 0x28, 0xb4}, {0x78, 0x3c, 0xff}, {0x28, 0xdc, 0xff}},  // WaveRing
    {{0xff, 0x40, 0xa6}, {0xff, 0x9e, 0x2e}, {0x26, 0xd9, 0xff}},  // Alchemy
    {{0x28, 0x14, 0x78}, {0xc8, 0x3c, 0xc8}, {0xff, 0xc8, 0x78}},  // Ambience
    {{0xff, 0x40, 0xa6}, {0xff, 0x9e, 0x2e}, {0x26, 0xd9, 0xff}},  // Scope
    {{0x8c, 0xd9, 0xff}, {0xd9, 0xa6, 0xff}, {0xe6, 0xeb, 0xff}},  // Hurricane
    {{0x03, 0x21, 0x21}, {0xe6, 0x5a, 0x5a}, {0xff, 0xf5, 0xf5}},  // Niagara
    {{0x47, 0x47, 0x19}, {0x9c, 0xa1, 0x61}, {0xf3, 0xf6, 0xde}},  // Windmill
}};

// Stored keys indexed by mode number; the TOML writer emits these.
constexpr std::array<std::string_view, kVisualModeCount> kModeKeys = {
    "wavy_form3", "wave_ring", "alchemy", "ambience", "scope", "hurricane", "niagara", "windmill",
};

// Display names, indexed the same way as the keys.
constexpr std::array<std::string_view, kVisualModeCount> kModeNames = {
    "Onda", "Anillo", "Alquimia", "Ambiente", "Trazo", "Huracán", "Niagara", "Molino",
};

}  // namespace

// A mode value of 8 or more, such as one cast from a larger byte, yields an empty view instead of
// an index past the array.
std::string_view visual_mode_key(VisualMode m) {
    auto i = visual_mode_index(m);
    return i < kVisualModeCount ? kModeKeys[i] : std::string_view{};
}

std::string_view visual_mode_display_name(VisualMode m) {
    auto i = visual_mode_index(m);
    return i < kVisualModeCount ? kModeNames[i] : std::string_view{};
}

// Any value other than Custom maps to "original".
std::string_view color_mode_key(ColorMode m) { return m == ColorMode::Custom ? "custom" : "original"; }

// Exposes the whole table, so callers index fields by the same numbers that
// visual_cfg_field_from_key returns.
std::span<const VisualField, kVisualFieldCount> visual_fields() { return kFields; }

std::optional<std::size_t> visual_cfg_field_from_key(std::string_view key) {
    // Keys run from 4 characters ("gain", "glow") to 22 ("hurricane_sphere_speed"), so any other
    // length is rejected before the linear scan over the 84 keys.
    if (key.size() < 4 || key.size() > 22) return std::nullopt;
    for (std::size_t i = 0; i < kFields.size(); ++i)
        if (kFields[i].key == key) return i;
    return std::nullopt;
}

VisualCfg VisualCfg::mode_defaults(VisualMode mode) {
    // Uses the Blank constructor, which leaves members at their in-class initialisers. The default
    // constructor cannot be used here, because it calls mode_defaults itself.
    VisualCfg c{Blank{}};
    // Sets each member to its table default. Mode and ColorMode have no member pointer and are set
    // after the loop.
    for (const auto& f : kFields) {
        switch (f.kind) {
            case FieldKind::Float: c.*f.f = static_cast<float>(f.def); break;
            case FieldKind::Count: c.*f.count = static_cast<std::uint32_t>(f.def); break;
            case FieldKind::Flag: c.*f.flag = f.def != 0; break;
            case FieldKind::Color: c.*f.color = f.def_color; break;
            case FieldKind::Mode:
            case FieldKind::ColorMode: break;
        }
    }
    c.preset = mode;
    c.color_mode = ColorMode::Original;
    // The table's grid_tile default of true holds for WavyForm3 only; every other mode turns the
    // grid off.
    c.grid_tile = mode == VisualMode::WavyForm3;
    const auto i = visual_mode_index(mode);
    // A mode outside 0..7 falls back to the first palette instead of reading past kPalettes.
    const Palette& p = kPalettes[i < kVisualModeCount ? i : 0];
    c.color_a = p.a;
    c.color_b = p.b;
    c.color_c = p.c;
    return c;
}

VisualCfg::VisualCfg() {
    // Built once, on first use, by a thread-safe static initialisation and then copied, so the
    // table walk runs a single time. For example, a default-built record has line_count 2,
    // grid_tile true and preset WavyForm3.
    static const VisualCfg base = mode_defaults(VisualMode::WavyForm3);
    *this = base;
}

void VisualCfg::sanitize() {
    for (const auto& f : kFields) {
        // Keep fields (mode, flags, colours and colour mode) are skipped, so only floats and
        // counts reach the branches below.
        if (f.rule == FieldRule::Keep) continue;
        if (f.kind == FieldKind::Float) {
            float& v = this->*f.f;
            if (f.rule == FieldRule::Wrap) {
                if (!std::isfinite(v)) {
                    v = 0.0f;
                } else {
                    // C's fmod keeps the sign; a tiny negative value plus 1 rounds to exactly 1.
                    float r = std::fmod(v, 1.0f);
                    // Maps the value into [0, 1). For example, 2.25 becomes 0.25, and -0.25 gives
                    // an fmod of -0.25 and becomes 0.75.
                    v = r < 0.0f ? r + 1.0f : r;
                }
            } else if (!std::isfinite(v)) {
                // A non-finite value takes the default: for example, a NaN glow becomes 2.0.
                // Clamping instead would turn a NaN into lo, because std::max(lo, NaN) returns lo.
                v = static_cast<float>(f.def);
            } else {
                // The double bounds are narrowed to float before clamping. For example,
                // sensitivity 25 becomes 20 and exposure 0 becomes 0.1.
                v = std::min(static_cast<float>(f.hi), std::max(static_cast<float>(f.lo), v));
            }
        } else if (f.kind == FieldKind::Count) {
            std::uint32_t& v = this->*f.count;
            // For example, ring_steps 5000 becomes 1024 and line_count 0 becomes 1. Counts are
            // unsigned integers, so there is no non-finite case.
            v = std::min(static_cast<std::uint32_t>(f.hi), std::max(static_cast<std::uint32_t>(f.lo), v));
        }
    }
}

bool VisualCfg::operator==(const VisualCfg& o) const {
    // Mode and colour mode are compared here because their table entries have no member pointer
    // and the loop below skips them.
    if (preset != o.preset || color_mode != o.color_mode) return false;
    for (const auto& f : kFields) {
        switch (f.kind) {
            case FieldKind::Float:
                // Written as !(a == b) so that any NaN makes the records unequal, while -0 and +0
                // compare equal.
                if (!(this->*f.f == o.*f.f)) return false;
                break;
            case FieldKind::Count:
                if (this->*f.count != o.*f.count) return false;
                break;
            case FieldKind::Flag:
                if (this->*f.flag != o.*f.flag) return false;
                break;
            case FieldKind::Color:
                if (this->*f.color != o.*f.color) return false;
                break;
            case FieldKind::Mode:
            case FieldKind::ColorMode: break;
        }
    }
    return true;
}

}  // namespace zintu
