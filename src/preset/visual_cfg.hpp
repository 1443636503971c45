#pragma once
// The one record of everything that shapes the picture: the visual mode and 83
// tunables, with per-mode defaults, range repair and value equality.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zintu {

// The eight scenes; the index is the mode number used everywhere.
enum class VisualMode : std::uint8_t {
    WavyForm3 = 0,
    WaveRing = 1,
    Alchemy = 2,
    Ambience = 3,
    Scope = 4,
    Hurricane = 5,
    Niagara = 6,
    Windmill = 7,
};

inline constexpr std::size_t kVisualModeCount = 8;
inline constexpr std::array<VisualMode, kVisualModeCount> kAllVisualModes = {
    VisualMode::WavyForm3, VisualMode::WaveRing, VisualMode::Alchemy, VisualMode::Ambience,
    VisualMode::Scope,     VisualMode::Hurricane, VisualMode::Niagara, VisualMode::Windmill,
};

constexpr std::size_t visual_mode_index(VisualMode m) { return static_cast<std::size_t>(m); }
// Mode of an index; nothing for 8 and above.
constexpr std::optional<VisualMode> visual_mode_from_index(std::size_t i) {
    if (i >= kVisualModeCount) return std::nullopt;
    return static_cast<VisualMode>(i);
}
// Stored key: "wavy_form3", "wave_ring", "alchemy", "ambience", "scope", "hurricane",
// "niagara", "windmill".
std::string_view visual_mode_key(VisualMode m);
// Shown name: "Onda", "Anillo", "Alquimia", "Ambiente", "Trazo", "Huracán", "Niagara", "Molino".
std::string_view visual_mode_display_name(VisualMode m);

enum class ColorMode : std::uint8_t {
    Original = 0,  // each scene's own colouring
    Custom = 1,    // color_a, color_b, color_c
};
// "original" / "custom".
std::string_view color_mode_key(ColorMode m);

// sRGB colour, one byte per channel.
struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};

struct VisualCfg {
    VisualMode preset = VisualMode::WavyForm3;
    float sensitivity{};
    float freq_influence{};
    float glow{};
    float exposure{};
    float smoothing{};
    float line_width{};
    std::uint32_t line_count{};
    float line_spacing{};
    float line_variation{};
    float variation_speed{};
    float camera_z{};
    float wave_width{};
    bool grid_tile{};
    std::uint32_t grid_tile_rows{};
    float grid_tile_overlap{};
    float grid_tile_opacity{};
    float ring_radius{};
    float ring_rotation{};
    std::uint32_t ring_bands{};
    float ring_trail{};
    float ring_inner{};
    float ring_amplitude{};
    float ring_flow{};
    std::uint32_t ring_steps{};
    float alchemy_trail{};
    float alchemy_speed{};
    std::uint32_t alchemy_complexity{};
    bool alchemy_kaleido{};
    float alchemy_glow{};
    float alchemy_size{};
    std::uint32_t alchemy_particles{};
    bool alchemy_star{};
    float alchemy_mode_time{};
    float alchemy_motion{};
    float ambience_speed{};
    float ambience_scale{};
    float ambience_glow{};
    float ambience_brightness{};
    float fx_trail{};
    float fx_glow{};
    float scope_height{};
    float scope_expand{};
    float scope_blur{};
    float hurricane_eye{};
    float hurricane_sphere_size{};
    float hurricane_sphere_speed{};
    float hurricane_bolts{};
    float hurricane_swirl{};
    float niagara_speed{};
    float niagara_emit{};
    float niagara_squeeze{};
    std::uint32_t niagara_steps{};
    float niagara_line{};
    bool niagara_continuous{};
    float windmill_speed{};
    float windmill_width{};
    float windmill_edge_gap{};
    std::uint32_t windmill_edge_lines{};
    float windmill_blur{};
    float windmill_amplitude{};
    float gain{};
    float spectrum_smoothing{};
    float beat_sensitivity{};
    float time_scale{};
    float bloom_threshold{};
    float bloom_radius{};
    ColorMode color_mode = ColorMode::Original;
    Rgb color_a{};
    Rgb color_b{};
    Rgb color_c{};
    float color_cycle{};
    float scene_scale{};
    float offset_x{};
    float offset_y{};
    float hue_shift{};
    float saturation{};
    float contrast{};
    Rgb tint{};
    float tint_amount{};
    Rgb background{};
    float vignette{};
    bool mirror_x{};
    bool mirror_y{};

    // The defaults of WavyForm3: the record used wherever no mode is known.
    VisualCfg();
    // The default record of a mode: only `preset`, `grid_tile` and the palette differ.
    static VisualCfg mode_defaults(VisualMode mode);

    // Brings every numeric field back within its range, in place. Non-finite floats
    // take their default; the mode, flags and colours are left alone.
    void sanitize();

    // Resets the named keys to the defaults of this record's own mode; unknown
    // names are skipped. Goes through the TOML table form, so it is exact.
    void reset_keys(std::span<const std::string_view> keys);

    // Field-by-field equality: floats by IEEE value (NaN never equal, -0 == +0).
    bool operator==(const VisualCfg& other) const;

private:
    struct Blank {};
    explicit VisualCfg(Blank) {}
};

// ---- Field descriptors: the one table behind defaults, ranges, equality and keys.

inline constexpr std::size_t kVisualFieldCount = 84;

enum class FieldKind : std::uint8_t { Mode, Float, Count, Flag, Color, ColorMode };

// How sanitize treats a field.
enum class FieldRule : std::uint8_t {
    Keep,   // left as it is (mode, flags, colours, colour mode)
    Clamp,  // finite floats / counts limited to [lo, hi]; non-finite floats -> default
    Wrap,   // hue: fmod into [0, 1); non-finite -> 0
};

struct VisualField {
    std::string_view key;
    FieldKind kind;
    FieldRule rule;
    // Exactly one of these matches `kind` (Mode and ColorMode use none).
    float VisualCfg::*f = nullptr;
    std::uint32_t VisualCfg::*count = nullptr;
    bool VisualCfg::*flag = nullptr;
    Rgb VisualCfg::*color = nullptr;
    double def = 0;  // default of floats, counts and flags (grid_tile: WavyForm3's)
    Rgb def_color{};  // default of tint and background (palette colours: WavyForm3's)
    double lo = 0;    // range bounds (floats and counts)
    double hi = 0;
};

// The 84 fields in their fixed order ("preset", "sensitivity", ... "mirror_y").
std::span<const VisualField, kVisualFieldCount> visual_fields();

// Field number 0..83 of a key; nothing for any other text (exact, case-sensitive).
std::optional<std::size_t> visual_cfg_field_from_key(std::string_view key);

}  // namespace zintu
