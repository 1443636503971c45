// The visual parameter record: field order, per-mode defaults, sanitising, equality.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "preset/visual_cfg.hpp"

namespace zintu {
namespace {

// Non-finite inputs for the sanitising and equality cases; the float cases below expect NaN and
// either infinity to take the field's default value rather than being clamped to the nearer bound.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Expected key of each descriptor from visual_fields(), in index order; position i here must also
// be what visual_cfg_field_from_key returns, so inserting a field shifts every later index and
// both checks below catch it.
const std::vector<std::string_view> kKeysInOrder = {
    "preset", "sensitivity", "freq_influence", "glow", "exposure", "smoothing", "line_width",
    "line_count", "line_spacing", "line_variation", "variation_speed", "camera_z", "wave_width",
    "grid_tile", "grid_tile_rows", "grid_tile_overlap", "grid_tile_opacity", "ring_radius",
    "ring_rotation", "ring_bands", "ring_trail", "ring_inner", "ring_amplitude", "ring_flow",
    "ring_steps", "alchemy_trail", "alchemy_speed", "alchemy_complexity", "alchemy_kaleido",
    "alchemy_glow", "alchemy_size", "alchemy_particles", "alchemy_star", "alchemy_mode_time",
    "alchemy_motion", "ambience_speed", "ambience_scale", "ambience_glow", "ambience_brightness",
    "fx_trail", "fx_glow", "scope_height", "scope_expand", "scope_blur", "hurricane_eye",
    "hurricane_sphere_size", "hurricane_sphere_speed", "hurricane_bolts", "hurricane_swirl",
    "niagara_speed", "niagara_emit", "niagara_squeeze", "niagara_steps", "niagara_line",
    "niagara_continuous", "windmill_speed", "windmill_width", "windmill_edge_gap",
    "windmill_edge_lines", "windmill_blur", "windmill_amplitude", "gain", "spectrum_smoothing",
    "beat_sensitivity", "time_scale", "bloom_threshold", "bloom_radius", "color_mode", "color_a",
    "color_b", "color_c", "color_cycle", "scene_scale", "offset_x", "offset_y", "hue_shift",
    "saturation", "contrast", "tint", "tint_amount", "background", "vignette", "mirror_x",
    "mirror_y",
};

// Walks the descriptors in order, checking each key against its list position and the key lookup
// against the same index, then tallies kinds: 63 + 8 + 6 + 5 + 2 = 84.
TEST(VisualCfgFields, OrderKindsAndMembers) {
    const auto fields = visual_fields();
    ASSERT_EQ(kKeysInOrder.size(), 84u);
    int floats = 0, counts = 0, flags = 0, colours = 0, enums = 0;
    // Addresses of the members that each descriptor's pointer-to-member selects in the one object
    // c; 82 distinct addresses for the 82 float, count, flag and colour descriptors shows that no
    // two of them alias one member.
    std::set<const void*> members;
    VisualCfg c;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto& f = fields[i];
        EXPECT_EQ(f.key, kKeysInOrder[i]) << i;
        EXPECT_EQ(visual_cfg_field_from_key(f.key), i);
        switch (f.kind) {
            // The comma operator runs both the tally and the insert in the one case statement.
            case FieldKind::Float: ++floats, members.insert(&(c.*f.f)); break;
            case FieldKind::Count: ++counts, members.insert(&(c.*f.count)); break;
            case FieldKind::Flag: ++flags, members.insert(&(c.*f.flag)); break;
            case FieldKind::Color: ++colours, members.insert(&(c.*f.color)); break;
            // Mode and ColorMode descriptors land here and are only counted, since they have no
            // pointer-to-member to collect.
            default: ++enums;
        }
    }
    EXPECT_EQ(floats, 63);
    EXPECT_EQ(counts, 8);
    EXPECT_EQ(flags, 6);
    EXPECT_EQ(colours, 5);
    EXPECT_EQ(enums, 2);
    EXPECT_EQ(members.size(), 82u) << "two descriptors point at one member";
}

// The lookup rejects other case, a trailing space, the empty key, a prefix of a real key and a key
// with an extra letter.
TEST(VisualCfgFields, KeyLookupIsExact) {
    for (std::string_view k : {"Sensitivity", "sensitivity ", "", "gai", "foo", "color_", "windmill_amplitudee"})
        EXPECT_FALSE(visual_cfg_field_from_key(k).has_value()) << k;
    EXPECT_EQ(visual_cfg_field_from_key("mirror_y"), 83u);
    EXPECT_EQ(visual_cfg_field_from_key("hurricane_sphere_speed"), 46u);  // 22 bytes, the longest
}

TEST(VisualMode, KeysNamesAndIndex) {
    const std::vector<std::pair<std::string_view, std::string_view>> expected = {
        {"wavy_form3", "Onda"}, {"wave_ring", "Anillo"},    {"alchemy", "Alquimia"}, {"ambience", "Ambiente"},
        {"scope", "Trazo"},     {"hurricane", "Huracán"}, {"niagara", "Niagara"},   {"windmill", "Molino"},
    };
    // Round-trips each mode through its index and checks its key and display name against the
    // table row at that index.
    for (std::size_t i = 0; i < kVisualModeCount; ++i) {
        const VisualMode m = kAllVisualModes[i];
        EXPECT_EQ(visual_mode_index(m), i);
        EXPECT_EQ(visual_mode_from_index(i), m);
        EXPECT_EQ(visual_mode_key(m), expected[i].first);
        EXPECT_EQ(visual_mode_display_name(m), expected[i].second);
    }
    // Index 8, one past the eight listed modes, maps to no mode.
    EXPECT_FALSE(visual_mode_from_index(8).has_value());
    // Both enums must fit in one byte.
    EXPECT_EQ(sizeof(VisualMode), 1u);
    EXPECT_EQ(sizeof(ColorMode), 1u);
    EXPECT_EQ(color_mode_key(ColorMode::Original), "original");
    EXPECT_EQ(color_mode_key(ColorMode::Custom), "custom");
}

// A default-constructed record is the WavyForm3 defaults; exact float equality holds because both
// sides come from the same float literal.
TEST(VisualCfgDefaults, SpotValuesOfWavyForm3) {
    const VisualCfg d;
    EXPECT_EQ(d.preset, VisualMode::WavyForm3);
    EXPECT_EQ(d.sensitivity, 1.5f);
    EXPECT_EQ(d.smoothing, 0.95f);
    EXPECT_EQ(d.camera_z, 1.564709f);
    EXPECT_EQ(d.line_count, 2u);
    EXPECT_EQ(d.ring_steps, 256u);
    EXPECT_EQ(d.alchemy_particles, 9u);
    EXPECT_EQ(d.niagara_emit, 0.406f);
    EXPECT_EQ(d.windmill_width, 0.095f);
    EXPECT_EQ(d.scope_expand, 1.006f);
    EXPECT_TRUE(d.grid_tile);
    EXPECT_TRUE(d.alchemy_kaleido);
    EXPECT_TRUE(d.alchemy_star);
    EXPECT_FALSE(d.niagara_continuous);
    EXPECT_EQ(d.color_mode, ColorMode::Original);
    EXPECT_EQ(d.tint, (Rgb{255, 255, 255}));
    EXPECT_EQ(d.background, (Rgb{0, 0, 0}));
    EXPECT_TRUE(d == VisualCfg::mode_defaults(VisualMode::WavyForm3));
}

// Each mode's defaults differ from WavyForm3's only in preset, grid_tile and the three palette
// colours.
TEST(VisualCfgDefaults, ModesDifferOnlyInModeGridAndPalette) {
    struct Row {
        VisualMode mode;
        Rgb a, b, c;
    };
    const std::vector<Row> palettes = {
        {VisualMode::WavyForm3, {0x05, 0x9e, 0xf5}, {0x6b, 0xff, 0x4d}, {0xff, 0x42, 0x75}},
        {VisualMode::WaveRing, {0xe6, 0x28, 0xb4}, {0x78, 0x3c, 0xff}, {0x28, 0xdc, 0xff}},
        {VisualMode::Alchemy, {0xff, 0x40, 0xa6}, {0xff, 0x9e, 0x2e}, {0x26, 0xd9, 0xff}},
        {VisualMode::Ambience, {0x28, 0x14, 0x78}, {0xc8, 0x3c, 0xc8}, {0xff, 0xc8, 0x78}},
        {VisualMode::Scope, {0xff, 0x40, 0xa6}, {0xff, 0x9e, 0x2e}, {0x26, 0xd9, 0xff}},
        {VisualMode::Hurricane, {0x8c, 0xd9, 0xff}, {0xd9, 0xa6, 0xff}, {0xe6, 0xeb, 0xff}},
        {VisualMode::Niagara, {0x03, 0x21, 0x21}, {0xe6, 0x5a, 0x5a}, {0xff, 0xf5, 0xf5}},
        {VisualMode::Windmill, {0x47, 0x47, 0x19}, {0x9c, 0xa1, 0x61}, {0xf3, 0xf6, 0xde}},
    };
    // For each mode, check the five differing fields, then overwrite them with WavyForm3's values
    // and require the whole record to equal the default one.
    for (const auto& row : palettes) {
        VisualCfg m = VisualCfg::mode_defaults(row.mode);
        EXPECT_EQ(m.preset, row.mode);
        EXPECT_EQ(m.grid_tile, row.mode == VisualMode::WavyForm3);
        EXPECT_EQ(m.color_a, row.a);
        EXPECT_EQ(m.color_b, row.b);
        EXPECT_EQ(m.color_c, row.c);
        // With those put back, the record is the WavyForm3 one.
        m.preset = VisualMode::WavyForm3;
        m.grid_tile = true;
        m.color_a = palettes[0].a;
        m.color_b = palettes[0].b;
        m.color_c = palettes[0].c;
        EXPECT_TRUE(m == VisualCfg()) << visual_mode_key(row.mode);
    }
    // Scope and Alchemy share a palette row and neither has grid_tile set, so changing the preset
    // alone makes Scope's defaults equal Alchemy's.
    VisualCfg scope = VisualCfg::mode_defaults(VisualMode::Scope);
    scope.preset = VisualMode::Alchemy;
    EXPECT_TRUE(scope == VisualCfg::mode_defaults(VisualMode::Alchemy));
}

// Every mode default already lies inside its field's range, so sanitize leaves each one unchanged.
TEST(VisualCfgDefaults, AlreadySanitised) {
    for (VisualMode m : kAllVisualModes) {
        VisualCfg c = VisualCfg::mode_defaults(m);
        c.sanitize();
        EXPECT_TRUE(c == VisualCfg::mode_defaults(m)) << visual_mode_key(m);
    }
}

// Holds a pointer-to-member so that one loop can set and check any float field.
struct FloatCase {
    const char* name;
    float VisualCfg::*field;
    float in;
    float out;
};

// Finite out-of-range values clamp to an inclusive bound, while NaN and infinities take the
// default: camera_z at +inf gives 1.564709, not its upper bound of 10. hue_shift wraps into [0, 1)
// instead: 1.25 gives 0.25 and -0.25 gives 0.75.
TEST(VisualCfgSanitize, Floats) {
    const std::vector<FloatCase> cases = {
        {"nan -> default", &VisualCfg::sensitivity, kNaN, 1.5f},
        {"above max", &VisualCfg::sensitivity, 25.f, 20.f},
        {"below min", &VisualCfg::sensitivity, -1.f, 0.f},
        {"+inf -> default, not bound", &VisualCfg::camera_z, kInf, 1.564709f},
        {"-inf -> default", &VisualCfg::offset_x, -kInf, 0.f},
        {"negative range kept", &VisualCfg::windmill_speed, -4.5f, -4.5f},
        {"negative bound", &VisualCfg::ring_rotation, -3.f, -1.f},
        {"inclusive hi", &VisualCfg::ring_trail, 0.995f, 0.995f},
        {"inclusive lo", &VisualCfg::scope_expand, 0.97f, 0.97f},
        {"lo of exposure", &VisualCfg::exposure, 0.f, 0.1f},
        {"max float", &VisualCfg::alchemy_mode_time, std::numeric_limits<float>::max(), 120.f},
        {"hue 1.25", &VisualCfg::hue_shift, 1.25f, 0.25f},
        {"hue -0.25", &VisualCfg::hue_shift, -0.25f, 0.75f},
        {"hue 1", &VisualCfg::hue_shift, 1.f, 0.f},
        {"hue 2", &VisualCfg::hue_shift, 2.f, 0.f},
        {"hue nan", &VisualCfg::hue_shift, kNaN, 0.f},
        {"hue -inf", &VisualCfg::hue_shift, -kInf, 0.f},
        {"hue tiny negative", &VisualCfg::hue_shift, -1e-9f, 1.f},
        {"hue in range", &VisualCfg::hue_shift, 0.5f, 0.5f},
    };
    // Each case starts from a fresh default record, so only the one field under test is out of
    // place.
    for (const auto& tc : cases) {
        VisualCfg c;
        c.*tc.field = tc.in;
        c.sanitize();
        EXPECT_EQ(c.*tc.field, tc.out) << tc.name;
    }
}

// Counts clamp without wrapping: ring_steps has a floor of 24, so 0 and 23 both give 24, and
// 4294967295 gives 1024. alchemy_particles accepts 0.
TEST(VisualCfgSanitize, Counts) {
    struct Case {
        std::uint32_t VisualCfg::*field;
        std::uint32_t in, out;
    };
    const std::vector<Case> cases = {
        {&VisualCfg::line_count, 0, 1},           {&VisualCfg::line_count, 1000, 32},
        {&VisualCfg::line_count, 7, 7},           {&VisualCfg::grid_tile_rows, 0, 1},
        {&VisualCfg::grid_tile_rows, 13, 12},     {&VisualCfg::ring_bands, 17, 16},
        {&VisualCfg::alchemy_complexity, 0, 1},   {&VisualCfg::alchemy_complexity, 99, 12},
        {&VisualCfg::windmill_edge_lines, 0, 1},  {&VisualCfg::windmill_edge_lines, 5, 4},
        {&VisualCfg::ring_steps, 0, 24},          {&VisualCfg::ring_steps, 23, 24},
        {&VisualCfg::ring_steps, 5000, 1024},     {&VisualCfg::niagara_steps, 1, 2},
        {&VisualCfg::niagara_steps, 49, 48},      {&VisualCfg::alchemy_particles, 0, 0},
        {&VisualCfg::alchemy_particles, 61, 60},  {&VisualCfg::ring_steps, 4294967295u, 1024},
    };
    for (const auto& tc : cases) {
        VisualCfg c;
        c.*tc.field = tc.in;
        c.sanitize();
        EXPECT_EQ(c.*tc.field, tc.out) << tc.in;
    }
}

// Every range, far below and far above: a wrong bound in any one field shows here.
TEST(VisualCfgSanitize, EveryRangeBound) {
    struct Range {
        std::string_view key;
        float lo, hi;
    };
    // Lower and upper bound of every ranged float. hue_shift wraps instead of clamping, so it is
    // the one float of the 63 left out.
    const std::vector<Range> floats = {
        {"sensitivity", 0, 20},          {"freq_influence", 0, 1},       {"glow", 0, 6},
        {"exposure", 0.1f, 3},           {"smoothing", 0, 1},            {"line_width", 0.2f, 10},
        {"line_spacing", 0, 1},          {"line_variation", 0, 10},      {"variation_speed", 0, 5},
        {"camera_z", 0.3f, 10},          {"wave_width", 0.2f, 4},        {"grid_tile_overlap", 0, 1},
        {"grid_tile_opacity", 0, 1},     {"ring_radius", 0.05f, 1.5f},   {"ring_rotation", -1, 1},
        {"ring_trail", 0.5f, 0.995f},    {"ring_inner", 0, 0.95f},       {"ring_amplitude", 0, 0.3f},
        {"ring_flow", 0, 3},             {"alchemy_trail", 0.5f, 0.995f}, {"alchemy_speed", 0, 4},
        {"alchemy_glow", 0, 6},          {"alchemy_size", 0.2f, 3},      {"alchemy_mode_time", 3, 120},
        {"alchemy_motion", 0, 3},        {"ambience_speed", 0, 4},       {"ambience_scale", 0.2f, 6},
        {"ambience_glow", 0, 6},         {"ambience_brightness", 0, 3},  {"fx_trail", 0.5f, 0.995f},
        {"fx_glow", 0, 6},               {"scope_height", 0, 1},         {"scope_expand", 0.97f, 1.04f},
        {"scope_blur", 0, 3},            {"hurricane_eye", 0.02f, 0.4f}, {"hurricane_sphere_size", 0, 4},
        {"hurricane_sphere_speed", 0, 4}, {"hurricane_bolts", 0, 4},     {"hurricane_swirl", 0, 4},
        {"niagara_speed", 0, 5},         {"niagara_emit", 0.02f, 0.5f},  {"niagara_squeeze", 0.8f, 0.995f},
        {"niagara_line", 0.5f, 20},      {"windmill_speed", -5, 5},      {"windmill_width", 0.005f, 0.5f},
        {"windmill_edge_gap", 0, 0.1f},  {"windmill_blur", 0, 5},        {"windmill_amplitude", 0, 0.3f},
        {"gain", 0, 5},                  {"spectrum_smoothing", 0, 1},   {"beat_sensitivity", 0, 1},
        {"time_scale", 0, 4},            {"bloom_threshold", 0, 1},      {"bloom_radius", 0, 1},
        {"color_cycle", 0, 4},           {"scene_scale", 0.25f, 3},      {"offset_x", -0.5f, 0.5f},
        {"offset_y", -0.5f, 0.5f},       {"saturation", 0, 2},           {"contrast", 0.25f, 2},
        {"tint_amount", 0, 1},           {"vignette", 0, 1},
    };
    // Every float but hue_shift has a range.
    ASSERT_EQ(floats.size(), 62u);
    // Goes through the key lookup and the descriptor's pointer-to-member, so a bound attached to
    // the wrong member also fails. The values -1e30 and 1e30 are finite, so they clamp to the
    // bounds rather than falling back to the default.
    for (const auto& r : floats) {
        const auto i = visual_cfg_field_from_key(r.key);
        ASSERT_TRUE(i.has_value()) << r.key;
        const VisualField& f = visual_fields()[*i];
        ASSERT_EQ(f.kind, FieldKind::Float) << r.key;
        VisualCfg low, high;
        low.*f.f = -1e30f;
        high.*f.f = 1e30f;
        low.sanitize();
        high.sanitize();
        EXPECT_EQ(low.*f.f, r.lo) << r.key;
        EXPECT_EQ(high.*f.f, r.hi) << r.key;
    }

    struct CountRange {
        std::string_view key;
        std::uint32_t from_zero, max;
    };
    // The expected result from 0 is the floor. From 4294967295, the largest uint32, it is the
    // ceiling.
    const std::vector<CountRange> counts = {
        {"line_count", 1, 32},        {"grid_tile_rows", 1, 12}, {"ring_bands", 1, 16},
        {"ring_steps", 24, 1024},     {"alchemy_complexity", 1, 12}, {"alchemy_particles", 0, 60},
        {"niagara_steps", 2, 48},     {"windmill_edge_lines", 1, 4},
    };
    for (const auto& r : counts) {
        const VisualField& f = visual_fields()[*visual_cfg_field_from_key(r.key)];
        ASSERT_EQ(f.kind, FieldKind::Count) << r.key;
        VisualCfg low, high;
        low.*f.count = 0;
        high.*f.count = 4294967295u;
        low.sanitize();
        high.sanitize();
        EXPECT_EQ(low.*f.count, r.from_zero) << r.key;
        EXPECT_EQ(high.*f.count, r.max) << r.key;
    }
}

// Sanitising touches only floats and counts. Mode, flags, colour mode and colours pass through
// even in odd combinations, such as grid_tile set on Hurricane.
TEST(VisualCfgSanitize, LeavesModeFlagsAndColoursAlone) {
    VisualCfg c = VisualCfg::mode_defaults(VisualMode::Hurricane);
    c.grid_tile = true;
    c.mirror_x = true;
    c.alchemy_star = false;
    c.color_mode = ColorMode::Custom;
    c.color_a = {1, 2, 3};
    c.tint = {9, 8, 7};
    c.background = {255, 0, 255};
    const VisualCfg before = c;
    c.sanitize();
    EXPECT_TRUE(c == before);
}

TEST(VisualCfgEquality, FloatsByValue) {
    VisualCfg a;
    a.gain = kNaN;
    EXPECT_FALSE(a == a);
    EXPECT_TRUE(a != a);
    VisualCfg x, y;
    x.offset_x = -0.0f;
    y.offset_x = 0.0f;
    EXPECT_TRUE(x == y);
}

// Every field takes part: changing any one of them breaks equality.
TEST(VisualCfgEquality, EveryFieldCounts) {
    // Each descriptor gets its own copy of base with that one field changed: +0.5 on a float, +1
    // on a count, a flipped flag, the low bit of a colour's green channel, or a different enum
    // value. Both operand orders of == are checked.
    const VisualCfg base;
    for (const auto& f : visual_fields()) {
        VisualCfg c = base;
        switch (f.kind) {
            case FieldKind::Mode: c.preset = VisualMode::Windmill; break;
            case FieldKind::ColorMode: c.color_mode = ColorMode::Custom; break;
            case FieldKind::Float: c.*f.f += 0.5f; break;
            case FieldKind::Count: c.*f.count += 1; break;
            case FieldKind::Flag: c.*f.flag = !(c.*f.flag); break;
            case FieldKind::Color: (c.*f.color).g ^= 1; break;
        }
        EXPECT_FALSE(c == base) << f.key;
        EXPECT_FALSE(base == c) << f.key;
    }
}

}  // namespace
}  // namespace zintu
