// Parameter key groups and the section reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "preset/key_groups.hpp"
#include "preset/visual_cfg.hpp"

namespace zintu {
namespace {

using Keys = std::vector<std::string_view>;

// Linear search that works for any range of string_view, both the key arrays and vectors.
template <class R>
bool contains(const R& r, std::string_view k) {
    return std::find(r.begin(), r.end(), k) != r.end();
}

// Every field moved away from its default (and from every mode's default).
VisualCfg scrambled(VisualMode mode) {
    // The preset is left as given so that mode_defaults(before.preset) in the checks resolves to
    // the same mode.
    VisualCfg c = VisualCfg::mode_defaults(mode);
    for (const auto& f : visual_fields()) {
        switch (f.kind) {
            case FieldKind::Float: c.*f.f = c.*f.f + 0.125f; break;
            case FieldKind::Count: c.*f.count += 1; break;
            case FieldKind::Flag: c.*f.flag = !(c.*f.flag); break;
            case FieldKind::Color: c.*f.color = Rgb{1, 2, 3}; break;
            case FieldKind::ColorMode: c.color_mode = ColorMode::Custom; break;
            case FieldKind::Mode: break;
        }
    }
    return c;
}

// Which keys of `after` hold the mode default, checked against the expected reset set.
void expect_reset_exactly(const VisualCfg& after, const VisualCfg& before, const Keys& reset) {
    // For each field, `want` is set to the mode default if the key is in `reset`, else to the
    // value in `before`. A failure then names exactly the field that went wrong.
    const VisualCfg def = VisualCfg::mode_defaults(before.preset);
    for (const auto& f : visual_fields()) {
        // `want` differs from `after` at most in this one field.
        VisualCfg want = after;
        switch (f.kind) {
            case FieldKind::Float: want.*f.f = contains(reset, f.key) ? def.*f.f : before.*f.f; break;
            case FieldKind::Count: want.*f.count = contains(reset, f.key) ? def.*f.count : before.*f.count; break;
            case FieldKind::Flag: want.*f.flag = contains(reset, f.key) ? def.*f.flag : before.*f.flag; break;
            case FieldKind::Color: want.*f.color = contains(reset, f.key) ? def.*f.color : before.*f.color; break;
            case FieldKind::ColorMode:
                want.color_mode = contains(reset, f.key) ? def.color_mode : before.color_mode;
                break;
            // The preset is never part of a reset, so it must still hold the value in `before`.
            case FieldKind::Mode: want.preset = before.preset; break;
        }
        EXPECT_TRUE(after == want) << f.key;
    }
}

// 31 common keys and per-mode list sizes in mode-index order. The common and mode lists together
// must cover all kVisualFieldCount keys. Colour, grid and audio groups must be subsets of the
// common keys, while light keys only need to be real fields.
TEST(KeyGroups, SizesAndMembership) {
    EXPECT_EQ(COMMON_KEYS.size(), 31u);
    const std::vector<std::size_t> mode_sizes = {9, 11, 10, 4, 7, 7, 9, 9};
    for (VisualMode m : kAllVisualModes) EXPECT_EQ(mode_keys(m).size(), mode_sizes[visual_mode_index(m)]);

    std::set<std::string_view> all;
    auto real = [&](std::string_view k) {
        EXPECT_TRUE(visual_cfg_field_from_key(k).has_value()) << k;
        all.insert(k);
    };
    for (auto k : COMMON_KEYS) real(k);
    for (const auto& list : MODE_KEYS)
        for (auto k : list) real(k);
    EXPECT_EQ(all.size(), kVisualFieldCount) << "every key is saved for some mode";

    for (auto k : LIGHT_KEYS) real(k);
    for (const auto& group : {KeyList(COLOR_KEYS), KeyList(GRID_KEYS), KeyList(AUDIO_KEYS)})
        for (auto k : group) {
            real(k);
            EXPECT_TRUE(contains(COMMON_KEYS, k)) << k;
        }
    for (const auto& group : {KeyList(LIGHT_KEYS), KeyList(COLOR_KEYS), KeyList(GRID_KEYS), KeyList(AUDIO_KEYS)})
        EXPECT_FALSE(contains(group, "preset"));
    for (VisualMode m : kAllVisualModes) EXPECT_FALSE(contains(engine_reset_keys(m), "preset"));
}

TEST(KeyGroups, EngineGroups) {
    // Expected engine-tab keys per mode, in index order. The comparison is order-sensitive, and
    // each list ends with smoothing.
    const std::vector<Keys> expected = {
        {"sensitivity", "line_width", "line_count", "line_spacing", "line_variation", "variation_speed", "camera_z",
         "wave_width", "smoothing"},
        {"sensitivity", "line_width", "ring_radius", "ring_rotation", "ring_bands", "ring_trail", "ring_inner",
         "ring_amplitude", "ring_flow", "ring_steps", "smoothing"},
        {"alchemy_trail", "alchemy_speed", "alchemy_complexity", "alchemy_kaleido", "alchemy_size",
         "alchemy_particles", "alchemy_star", "alchemy_mode_time", "alchemy_motion", "smoothing"},
        {"ambience_speed", "ambience_scale", "ambience_brightness", "smoothing"},
        {"sensitivity", "fx_trail", "line_width", "scope_height", "scope_expand", "scope_blur", "smoothing"},
        {"fx_trail", "hurricane_eye", "hurricane_sphere_size", "hurricane_sphere_speed", "hurricane_bolts",
         "hurricane_swirl", "smoothing"},
        {"sensitivity", "fx_trail", "niagara_speed", "niagara_emit", "niagara_squeeze", "niagara_steps",
         "niagara_line", "niagara_continuous", "smoothing"},
        {"sensitivity", "fx_trail", "windmill_speed", "windmill_width", "windmill_edge_gap", "windmill_edge_lines",
         "windmill_blur", "windmill_amplitude", "smoothing"},
    };
    for (VisualMode m : kAllVisualModes) EXPECT_EQ(engine_reset_keys(m), expected[visual_mode_index(m)]);
}

// Each tab's reset on every mode: exactly its keys go back to the mode's defaults.
TEST(ResetKeys, EachGroupOnEveryMode) {
    // Every group is reset on a fresh scrambled record, so resets never build on one another.
    for (VisualMode m : kAllVisualModes) {
        const std::vector<Keys> groups = {
            engine_reset_keys(m),
            Keys(LIGHT_KEYS.begin(), LIGHT_KEYS.end()),
            Keys(COLOR_KEYS.begin(), COLOR_KEYS.end()),
            Keys(GRID_KEYS.begin(), GRID_KEYS.end()),
            Keys(AUDIO_KEYS.begin(), AUDIO_KEYS.end()),
        };
        for (const auto& g : groups) {
            const VisualCfg before = scrambled(m);
            VisualCfg c = before;
            c.reset_keys(g);
            EXPECT_EQ(c.preset, m);
            expect_reset_exactly(c, before, g);
        }
    }
}

// On WaveRing the engine reset restores ring_steps to 256 and leaves fx_glow alone. On Alchemy the
// light reset restores its three glow values, and the colour reset on Ambience restores Ambience's
// own palette.
TEST(ResetKeys, SpotChecks) {
    VisualCfg ring = scrambled(VisualMode::WaveRing);
    const float fx_glow = ring.fx_glow;
    ring.reset_keys(engine_reset_keys(VisualMode::WaveRing));
    EXPECT_EQ(ring.fx_glow, fx_glow);  // a light key stays
    EXPECT_EQ(ring.ring_steps, 256u);

    VisualCfg alchemy = scrambled(VisualMode::Alchemy);
    alchemy.reset_keys(LIGHT_KEYS);
    EXPECT_EQ(alchemy.glow, 2.0f);
    EXPECT_EQ(alchemy.ambience_glow, 0.8f);
    EXPECT_EQ(alchemy.fx_glow, 0.9f);

    for (VisualMode m : {VisualMode::WavyForm3, VisualMode::Niagara}) {
        VisualCfg g = scrambled(m);
        g.reset_keys(GRID_KEYS);
        // grid_tile's default differs by mode, so only WavyForm3 gets true back.
        EXPECT_EQ(g.grid_tile, m == VisualMode::WavyForm3);
    }

    VisualCfg colour = scrambled(VisualMode::Ambience);
    colour.reset_keys(COLOR_KEYS);
    EXPECT_EQ(colour.color_mode, ColorMode::Original);
    EXPECT_EQ(colour.color_a, (Rgb{0x28, 0x14, 0x78}));
    EXPECT_EQ(colour.color_c, (Rgb{0xff, 0xc8, 0x78}));
}

// Unknown and wrong-case names are skipped and only scope_blur is reset. The NaN, -0.0 and +inf in
// other fields stay as they were; signbit is needed because == cannot tell -0.0 from +0.0.
TEST(ResetKeys, UnknownNamesAndUntouchedEdgeValues) {
    VisualCfg c = scrambled(VisualMode::Scope);
    c.gain = std::numeric_limits<float>::quiet_NaN();
    c.offset_x = -0.0f;
    c.camera_z = std::numeric_limits<float>::infinity();
    const Keys keys = {"no_such_key", "Sensitivity", "scope_blur"};
    c.reset_keys(keys);
    EXPECT_EQ(c.scope_blur, 0.8f);
    EXPECT_NE(c.sensitivity, 1.5f);
    EXPECT_TRUE(std::isnan(c.gain));
    EXPECT_TRUE(std::signbit(c.offset_x));
    EXPECT_EQ(c.camera_z, std::numeric_limits<float>::infinity());
}

// An edited built-in whose other values are at their defaults becomes equal to the
// mode defaults again after the reset (so its override file can go).
TEST(ResetKeys, EditedEngineTabBackToModeDefaults) {
    // Only engine-tab floats, counts and flags are copied from the scrambled record. The ASSERT
    // confirms the edit changed something before the engine reset must bring the record back to
    // exactly the mode defaults.
    for (VisualMode m : kAllVisualModes) {
        const Keys engine = engine_reset_keys(m);
        const VisualCfg edited = scrambled(m);
        VisualCfg c = VisualCfg::mode_defaults(m);
        for (const auto& f : visual_fields()) {
            if (!contains(engine, f.key)) continue;
            if (f.kind == FieldKind::Float) c.*f.f = edited.*f.f;
            if (f.kind == FieldKind::Count) c.*f.count = edited.*f.count;
            if (f.kind == FieldKind::Flag) c.*f.flag = edited.*f.flag;
        }
        ASSERT_FALSE(c == VisualCfg::mode_defaults(m));
        c.reset_keys(engine);
        EXPECT_TRUE(c == VisualCfg::mode_defaults(m)) << visual_mode_key(m);
    }
}

}  // namespace
}  // namespace zintu
