// The TOML table form of the visual parameters: writing, both reading paths, errors.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "preset/visual_toml.hpp"
#include "util/toml_write.hpp"

namespace zintu {
namespace {

// Checks the TOML form of VisualCfg. The writer emits sorted `key = value` lines for the keys it
// is given, and visual_cfg_to_table builds the same pairs as a toml::table. Two readers turn a
// table or an array back into a record. read_visual_cfg_value names the key in its errors without
// a position and rejects surplus array elements; read_visual_cfg_table adds the line and column of
// the offending value and is more lenient with extra elements and date-time records. Records must
// come back equal through both paths, and kInf and kNaN feed the edge cases that equality cannot
// judge alone.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Every key of the WavyForm3 defaults as the writer emits it: byte order, floats widened.
const char* const kDefaultsText = R"TOML(
alchemy_complexity = 3
alchemy_glow = 0.6000000238418579
alchemy_kaleido = true
alchemy_mode_time = 12.0
alchemy_motion = 1.0
alchemy_particles = 9
alchemy_size = 1.0
alchemy_speed = 1.0
alchemy_star = true
alchemy_trail = 0.949999988079071
ambience_brightness = 1.0
ambience_glow = 0.800000011920929
ambience_scale = 1.399999976158142
ambience_speed = 0.6000000238418579
background = [
    0,
    0,
    0,
]
beat_sensitivity = 0.5
bloom_radius = 0.30000001192092896
bloom_threshold = 0.20000000298023224
camera_z = 1.564708948135376
color_a = [
    5,
    158,
    245,
]
color_b = [
    107,
    255,
    77,
]
color_c = [
    255,
    66,
    117,
]
color_cycle = 1.0
color_mode = "original"
contrast = 1.0
exposure = 1.0
freq_influence = 1.0
fx_glow = 0.8999999761581421
fx_trail = 0.9300000071525574
gain = 1.0
glow = 2.0
grid_tile = true
grid_tile_opacity = 0.10000000149011612
grid_tile_overlap = 0.3400000035762787
grid_tile_rows = 3
hue_shift = 0.0
hurricane_bolts = 1.0
hurricane_eye = 0.10999999940395355
hurricane_sphere_size = 1.0
hurricane_sphere_speed = 1.0
hurricane_swirl = 1.0
line_count = 2
line_spacing = 0.0020000000949949026
line_variation = 0.0
line_width = 1.0
mirror_x = false
mirror_y = false
niagara_continuous = false
niagara_emit = 0.4059999883174896
niagara_line = 5.0
niagara_speed = 1.0
niagara_squeeze = 0.9300000071525574
niagara_steps = 9
offset_x = 0.0
offset_y = 0.0
preset = "wavy_form3"
ring_amplitude = 0.05000000074505806
ring_bands = 5
ring_flow = 1.0
ring_inner = 0.2800000011920929
ring_radius = 0.3199999928474426
ring_rotation = 0.019999999552965164
ring_steps = 256
ring_trail = 0.8799999952316284
saturation = 1.0
scene_scale = 1.0
scope_blur = 0.800000011920929
scope_expand = 1.00600004196167
scope_height = 0.3199999928474426
sensitivity = 1.5
smoothing = 0.949999988079071
spectrum_smoothing = 0.800000011920929
time_scale = 1.0
tint = [
    255,
    255,
    255,
]
tint_amount = 0.0
variation_speed = 0.15000000596046448
vignette = 0.0
wave_width = 1.5
windmill_amplitude = 0.05000000074505806
windmill_blur = 2.200000047683716
windmill_edge_gap = 0.012000000104308128
windmill_edge_lines = 2
windmill_speed = 1.0
windmill_width = 0.0949999988079071
)TOML";

// Keys of every field, in visual_fields() order; handing all of them to the writer makes it emit a
// complete record.
std::vector<std::string_view> all_keys() {
    std::vector<std::string_view> keys;
    for (const auto& f : visual_fields()) keys.push_back(f.key);
    return keys;
}

// The writer sorts its output by key itself, so the order of `keys` never shows in the text, as
// the test of unknown and repeated keys confirms.
std::string write_all(const VisualCfg& c) {
    toml_out::Writer w;
    const auto keys = all_keys();
    write_visual_cfg_pairs(w, c, keys);
    return w.take();
}

// A text that fails to parse is recorded as a test failure, with the parser's description and the
// text itself. An empty table is returned so the calling test keeps running; the readers then see
// no keys and give the defaults.
toml::table parse(std::string_view text) {
    try {
        return toml::parse(text);
    } catch (const toml::parse_error& e) {
        ADD_FAILURE() << e.description() << "\n" << text;
        return {};
    }
}

// A record far from every default, with edge values that must survive the text.
VisualCfg odd_record() {
    // Windmill defaults as the base, so the preset differs from the WavyForm3 default. The fields
    // below then take both infinities, negative zero, the smallest subnormal, the largest finite
    // float, the largest u32 and a zero count.
    VisualCfg c = VisualCfg::mode_defaults(VisualMode::Windmill);
    c.sensitivity = kInf;
    c.glow = -kInf;
    c.offset_x = -0.0f;
    c.exposure = std::numeric_limits<float>::denorm_min();
    c.camera_z = std::numeric_limits<float>::max();
    c.windmill_speed = -3.3f;
    c.line_count = 4294967295u;
    c.alchemy_particles = 0;
    c.color_mode = ColorMode::Custom;
    c.color_a = {0, 255, 1};
    c.tint = {12, 34, 56};
    c.mirror_y = true;
    c.alchemy_kaleido = false;
    c.hue_shift = 0.1f;
    return c;
}

TEST(VisualToml, WritesEveryKeySortedWithWidenedFloats) {
    // The raw string starts with a newline after its opening delimiter, so one is prepended to the
    // written text. Each float appears as the shortest decimal of its widened double, e.g. 0.6f as
    // 0.6000000238418579, while counts and colour arrays keep their integer form.
    EXPECT_EQ("\n" + write_all(VisualCfg()), kDefaultsText);
}

TEST(VisualToml, WriterSkipsUnknownAndRepeatedKeys) {
    toml_out::Writer w;
    // The unknown key `nope` is skipped and the second `gain` writes nothing more; the expected
    // output is sorted (color_mode, gain, preset) whatever order the keys come in.
    const std::vector<std::string_view> keys = {"gain", "nope", "preset", "gain", "color_mode"};
    write_visual_cfg_pairs(w, VisualCfg::mode_defaults(VisualMode::Scope), keys);
    EXPECT_EQ(w.text(), "color_mode = \"original\"\ngain = 1.0\npreset = \"scope\"\n");
}

TEST(VisualToml, FieldTextOfSpecialFloats) {
    VisualCfg c;
    c.gain = -kNaN;
    c.sensitivity = -kInf;
    c.offset_x = -0.0f;
    c.smoothing = 0.3f;
    // visual_field_text formats one field as it appears after `key = `. NaN loses its sign,
    // negative zero keeps it, and 0.3f prints as its exact double.
    auto text = [&](std::string_view key) { return visual_field_text(c, *visual_cfg_field_from_key(key)); };
    EXPECT_EQ(text("gain"), "nan");
    EXPECT_EQ(text("sensitivity"), "-inf");
    EXPECT_EQ(text("offset_x"), "-0.0");
    EXPECT_EQ(text("smoothing"), "0.30000001192092896");
}

TEST(VisualToml, TableOfScopeDefaults) {
    const toml::table t = visual_cfg_to_table(VisualCfg::mode_defaults(VisualMode::Scope));
    // 84 keys, one per field; PositionalForm builds an array of the same length and shows an 85th
    // element is rejected.
    EXPECT_EQ(t.size(), 84u);
    EXPECT_EQ(t["preset"].value<std::string>(), "scope");
    // Floats are stored as the double of the float, so the stored value equals
    // static_cast<double>(0.95f) and not the literal 0.95.
    EXPECT_EQ(t["smoothing"].value<double>(), static_cast<double>(0.95f));
    EXPECT_EQ(t["line_count"].value<std::int64_t>(), 2);
    // Counts are stored as TOML integers, not floats, which is what the readers' u32 check accepts
    // on the way back.
    EXPECT_TRUE(t["line_count"].is_integer());
    const auto* a = t["color_a"].as_array();
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->size(), 3u);
    // Colour components are stored as integers from 0 to 255, one array element per channel.
    EXPECT_EQ(a->get(0)->value<std::int64_t>(), 255);
    EXPECT_EQ(a->get(1)->value<std::int64_t>(), 64);
    EXPECT_EQ(a->get(2)->value<std::int64_t>(), 166);
    EXPECT_EQ(t["color_mode"].value<std::string>(), "original");
    EXPECT_EQ(t["grid_tile"].value<bool>(), false);
    // Sorted by key.
    std::string prev;
    for (const auto& [k, v] : t) {
        EXPECT_LT(prev, std::string(k.str()));
        prev = std::string(k.str());
    }
}

TEST(VisualToml, NanIsStoredWithoutSign) {
    VisualCfg c;
    c.gain = -kNaN;
    const toml::table t = visual_cfg_to_table(c);
    // The record was given -NaN, yet the stored double is NaN with its sign bit cleared.
    const double g = *t["gain"].value<double>();
    EXPECT_TRUE(std::isnan(g));
    EXPECT_FALSE(std::signbit(g));
}

// Through the table and through the written text, both readers give the record back.
TEST(VisualToml, RoundTripEveryModeAndEdgeValues) {
    std::vector<VisualCfg> records;
    // Every mode's defaults plus the odd record, each sent through the table and through the
    // written text.
    for (VisualMode m : kAllVisualModes) records.push_back(VisualCfg::mode_defaults(m));
    records.push_back(odd_record());
    for (const auto& c : records) {
        const toml::table t = visual_cfg_to_table(c);
        auto a = read_visual_cfg_value(t);
        ASSERT_TRUE(a) << a.error().full();
        EXPECT_TRUE(*a == c) << visual_mode_key(c.preset);
        const toml::table parsed = parse(write_all(c));
        auto b = read_visual_cfg_table(parsed);
        ASSERT_TRUE(b) << b.error().full();
        EXPECT_TRUE(*b == c) << visual_mode_key(c.preset);
        // operator== cannot tell -0.0 from 0.0, so the sign of offset_x is compared on its own.
        EXPECT_TRUE(std::signbit(b->offset_x) == std::signbit(c.offset_x));
    }
}

TEST(VisualToml, NanReadsBackAsNan) {
    VisualCfg c;
    c.gain = kNaN;
    auto r = read_visual_cfg_value(parse(write_all(c)));
    ASSERT_TRUE(r);
    EXPECT_TRUE(std::isnan(r->gain));
    // The value came through as NaN, but NaN never compares equal, so the read-back record differs
    // from the one written.
    EXPECT_FALSE(*r == c);
}

TEST(VisualToml, EmptyTableAndArrayGiveDefaults) {
    const toml::table empty;
    const toml::array none;
    // Both readers take (node, defaults) and can be looped over by address. An empty array reads
    // as the defaults exactly as an empty table does.
    for (auto* read : {&read_visual_cfg_value, &read_visual_cfg_table}) {
        auto a = read(empty, VisualCfg());
        auto b = read(none, VisualCfg());
        ASSERT_TRUE(a && b);
        EXPECT_TRUE(*a == VisualCfg());
        EXPECT_TRUE(*b == VisualCfg());
    }
}

TEST(VisualToml, MissingKeysComeFromTheDefaultsGiven) {
    const toml::table t = parse("preset = \"niagara\"\nsensitivity = 3");
    // Without a second argument the missing keys come from the WavyForm3 defaults, even though the
    // preset named is Niagara; only the keys present change.
    auto plain = read_visual_cfg_value(t);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->preset, VisualMode::Niagara);
    EXPECT_TRUE(plain->grid_tile);  // from WavyForm3, whatever mode was named
    EXPECT_EQ(plain->color_a, (Rgb{0x05, 0x9e, 0xf5}));
    // The integer 3 is accepted for a float field and converted.
    EXPECT_EQ(plain->sensitivity, 3.0f);

    // Given Niagara's defaults instead, the untouched keys take Niagara's values.
    auto own = read_visual_cfg_value(t, VisualCfg::mode_defaults(VisualMode::Niagara));
    ASSERT_TRUE(own);
    EXPECT_FALSE(own->grid_tile);
    EXPECT_EQ(own->color_a, (Rgb{0x03, 0x21, 0x21}));
}

TEST(VisualToml, AcceptedValueForms) {
    struct Case {
        const char* text;
        std::function<bool(const VisualCfg&)> check;
    };
    // 1e300 overflows float and reads as infinity rather than failing, and 0.1 is rounded to 0.1f.
    // color_mode and preset also accept a one-entry table whose value is an empty table or an
    // empty array. Unknown keys of any type, and keys differing only in case, are ignored.
    const std::vector<Case> cases = {
        {"sensitivity = 3", [](auto& c) { return c.sensitivity == 3.0f; }},
        {"sensitivity = -7", [](auto& c) { return c.sensitivity == -7.0f; }},
        {"sensitivity = 1e300", [](auto& c) { return c.sensitivity == kInf; }},
        {"sensitivity = -1e300", [](auto& c) { return c.sensitivity == -kInf; }},
        {"sensitivity = nan", [](auto& c) { return std::isnan(c.sensitivity); }},
        {"sensitivity = 0.1", [](auto& c) { return c.sensitivity == 0.1f; }},
        {"line_count = 4294967295", [](auto& c) { return c.line_count == 4294967295u; }},
        {"line_count = 0", [](auto& c) { return c.line_count == 0u; }},
        {"grid_tile = false", [](auto& c) { return !c.grid_tile; }},
        {"tint = [0, 128, 255]", [](auto& c) { return c.tint == Rgb{0, 128, 255}; }},
        {"color_mode = \"custom\"", [](auto& c) { return c.color_mode == ColorMode::Custom; }},
        {"color_mode = { custom = [] }", [](auto& c) { return c.color_mode == ColorMode::Custom; }},
        {"preset = { niagara = {} }", [](auto& c) { return c.preset == VisualMode::Niagara; }},
        {"preset = { niagara = [] }", [](auto& c) { return c.preset == VisualMode::Niagara; }},
        {"foo = { a = 1 }\nbar = 1979-05-27T07:32:00Z", [](auto& c) { return c == VisualCfg(); }},
        {"Sensitivity = \"x\"", [](auto& c) { return c == VisualCfg(); }},
    };
    // Each text goes through both readers with the WavyForm3 defaults; both must succeed and pass
    // the check.
    for (const auto& tc : cases) {
        const toml::table t = parse(tc.text);
        for (auto* read : {&read_visual_cfg_value, &read_visual_cfg_table}) {
            auto r = read(t, VisualCfg());
            ASSERT_TRUE(r) << tc.text << ": " << r.error().full();
            EXPECT_TRUE(tc.check(*r)) << tc.text;
        }
    }
}

TEST(VisualToml, ModeNamesIncludingFormerOnes) {
    // Names that are not current mode keys are still accepted and land on WavyForm3 or Niagara.
    const std::vector<std::pair<const char*, VisualMode>> names = {
        {"wavy_form3", VisualMode::WavyForm3}, {"wave_ring", VisualMode::WaveRing},
        {"alchemy", VisualMode::Alchemy},      {"ambience", VisualMode::Ambience},
        {"scope", VisualMode::Scope},          {"hurricane", VisualMode::Hurricane},
        {"niagara", VisualMode::Niagara},      {"windmill", VisualMode::Windmill},
        {"bars", VisualMode::WavyForm3},       {"battery", VisualMode::WavyForm3},
        {"musical_colors", VisualMode::WavyForm3}, {"ocean_mist", VisualMode::WavyForm3},
        {"radial", VisualMode::WavyForm3},     {"lightning", VisualMode::Niagara},
    };
    for (const auto& [name, mode] : names) {
        EXPECT_EQ(visual_mode_from_name(name), mode) << name;
        // The same name must also work as the preset value inside a record.
        auto r = read_visual_cfg_value(parse(std::string("preset = \"") + name + "\""));
        ASSERT_TRUE(r) << name;
        EXPECT_EQ(r->preset, mode) << name;
        // Written back under the current key, never a former name.
        EXPECT_EQ(visual_field_text(*r, 0), "\"" + std::string(visual_mode_key(mode)) + "\"");
    }
    // Matching is exact: a different case, surrounding spaces and the empty string are all
    // rejected.
    for (const char* bad : {"Niagara", " scope", "scope ", "", "WAVY_FORM3"}) EXPECT_FALSE(visual_mode_from_name(bad)) << bad;
    EXPECT_EQ(color_mode_from_name("original"), ColorMode::Original);
    EXPECT_EQ(color_mode_from_name("custom"), ColorMode::Custom);
    EXPECT_FALSE(color_mode_from_name("Custom"));
}

TEST(VisualToml, UnknownVariantListsTheAcceptedNames) {
    auto m = visual_mode_from_name("Niagara");
    ASSERT_FALSE(m);
    // The message lists every accepted name in a fixed order; the bare mode lookup has no key to
    // name, while the record reader below appends `for key`.
    EXPECT_EQ(m.error().full(),
              "unknown variant `Niagara`, expected one of `bars`, `battery`, `musical_colors`, `ocean_mist`, "
              "`radial`, `wavy_form3`, `wave_ring`, `alchemy`, `ambience`, `scope`, `hurricane`, `lightning`, "
              "`niagara`, `windmill`");
    auto c = read_visual_cfg_value(parse("color_mode = \"Custom\""));
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().full(), "unknown variant `Custom`, expected one of `original`, `custom` for key `color_mode`");
}

// Which of the two readers a bad value must fail in.
enum Reader { Both, ValueOnly, TableOnly };

// Bad values: each fails with the given kind of error, naming the key.
TEST(VisualToml, ReadErrors) {
    struct Case {
        const char* text;
        Reader fails_in;
        const char* prefix;
        const char* key;
    };
    const std::vector<Case> cases = {
        {"line_count = 2.0", Both, "invalid type: floating point `2.0`, expected u32", "line_count"},
        {"line_count = -1", Both, "invalid value: integer `-1`, expected u32", "line_count"},
        {"line_count = 4294967296", Both, "invalid value: integer `4294967296`", "line_count"},
        {"line_count = \"2\"", Both, "invalid type: string \"2\"", "line_count"},
        {"sensitivity = \"1.5\"", Both, "invalid type: string \"1.5\", expected f32", "sensitivity"},
        {"sensitivity = true", Both, "invalid type: boolean `true`", "sensitivity"},
        {"grid_tile = 1", Both, "invalid type: integer `1`", "grid_tile"},
        {"color_a = [1, 2]", Both, "invalid length 2", "color_a"},
        {"color_a = []", Both, "invalid length 0", "color_a"},
        {"color_a = [1, 2, 3, 4]", ValueOnly, "invalid length 4", "color_a"},
        {"color_a = [0, 0, 256]", Both, "invalid value: integer `256`, expected u8", "color_a"},
        {"color_a = [0, -1, 0]", Both, "invalid value: integer `-1`, expected u8", "color_a"},
        {"color_a = [0, 1.0, 0]", Both, "invalid type: floating point `1.0`, expected u8", "color_a"},
        {"color_a = \"#ffffff\"", Both, "invalid type: string", "color_a"},
        {"background = { r = 1 }", Both, "invalid type: table", "background"},
        {"preset = \"Niagara\"", Both, "unknown variant `Niagara`", "preset"},
        {"preset = 3", Both, "invalid type: integer `3`", "preset"},
        {"preset = [\"scope\"]", Both, "invalid type: array", "preset"},
        {"preset = {}", Both, "invalid value: a table of 0 entries", "preset"},
        {"preset = { scope = {}, niagara = {} }", Both, "invalid value: a table of 2 entries", "preset"},
        {"preset = { scope = { a = 1 } }", Both, "invalid type: table", "preset"},
        {"preset = { scope = [1] }", Both, "invalid type: array", "preset"},
        {"preset = { scope = 1 }", Both, "invalid type: integer", "preset"},
        {"preset = { Scope = {} }", Both, "unknown variant `Scope`", "preset"},
        {"color_mode = 1", Both, "invalid type: integer `1`", "color_mode"},
        {"color_mode = 1979-05-27", Both, "invalid type: date", "color_mode"},
    };
    for (const auto& tc : cases) {
        const toml::table t = parse(tc.text);
        auto v = read_visual_cfg_value(t);
        auto d = read_visual_cfg_table(t);
        // `!v` must equal the expectation exactly, so a reader that succeeds where it should fail
        // is caught as well.
        const bool value_fails = tc.fails_in != TableOnly;
        const bool table_fails = tc.fails_in != ValueOnly;
        ASSERT_EQ(!v, value_fails) << tc.text;
        ASSERT_EQ(!d, table_fails) << tc.text;
        const std::string key = std::string("for key `") + tc.key + "`";
        if (value_fails) {
            EXPECT_TRUE(v.error().full().starts_with(tc.prefix)) << v.error().full();
            EXPECT_NE(v.error().full().find(key), std::string::npos) << v.error().full();
            EXPECT_EQ(v.error().full().find(" at line "), std::string::npos) << v.error().full();
        }
        if (table_fails) {
            EXPECT_TRUE(d.error().full().starts_with(tc.prefix)) << d.error().full();
            EXPECT_NE(d.error().full().find(" at line 1 column "), std::string::npos) << d.error().full();
        }
    }
}

TEST(VisualToml, TableReaderKeepsFirstThreeColourElements) {
    // Elements past the third are never looked at, so even a string fifth element does not fail.
    auto r = read_visual_cfg_table(parse("color_a = [1, 2, 3, 4, \"x\"]"));
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_EQ(r->color_a, (Rgb{1, 2, 3}));
}

TEST(VisualToml, ErrorPositionPointsAtTheValue) {
    const toml::table t = parse("gain = 1.0\n\nring_steps = -5\n");
    auto r = read_visual_cfg_table(t);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().full(), "invalid value: integer `-5`, expected u32 for key `ring_steps` at line 3 column 14");
}

TEST(VisualToml, WholeRecordOfTheWrongKind) {
    // Six scalar kinds, string, integer, float, boolean, offset date-time and local time, each
    // given as a whole record.
    const toml::table doc = parse("a = \"x\"\nb = 3\nc = 1.5\nd = true\ne = 1979-05-27T07:32:00Z\nf = 07:32:00");
    for (const char* k : {"a", "b", "c", "d", "e", "f"}) {
        auto v = read_visual_cfg_value(*doc.get(k));
        ASSERT_FALSE(v) << k;
        // The value reader rejects every one of them as not a record.
        EXPECT_NE(v.error().full().find("expected struct VisualCfg"), std::string::npos) << v.error().full();
    }
    // The table reader rejects the first four kinds.
    for (const char* k : {"a", "b", "c", "d"}) EXPECT_FALSE(read_visual_cfg_table(*doc.get(k))) << k;
    // The document reader takes a date-time for the whole record as the defaults.
    for (const char* k : {"e", "f"}) {
        auto d = read_visual_cfg_table(*doc.get(k));
        ASSERT_TRUE(d) << k;
        EXPECT_TRUE(*d == VisualCfg());
    }
}

TEST(VisualToml, PositionalForm) {
    const toml::table doc = parse("v = [\"scope\", 3, 0.5]");
    // A positional array fills fields in field order, here preset, sensitivity and freq_influence;
    // fields past the array's end keep the defaults.
    auto r = read_visual_cfg_value(*doc.get("v"));
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_EQ(r->preset, VisualMode::Scope);
    EXPECT_EQ(r->sensitivity, 3.0f);
    EXPECT_EQ(r->freq_influence, 0.5f);
    EXPECT_EQ(r->glow, VisualCfg().glow);
    EXPECT_TRUE(r->grid_tile);  // the rest from the WavyForm3 defaults

    // Element 8 is line_count: a float there fails naming the field.
    auto bad = read_visual_cfg_value(*parse("v = [\"scope\", 1, 1, 1, 1, 1, 1, 2.5]").get("v"));
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().full().find("for key `line_count`"), std::string::npos) << bad.error().full();

    // The whole record, then one surplus element.
    toml::array full;
    // The full-length array is built from the odd record's table, one element per field in field
    // order.
    const toml::table t = visual_cfg_to_table(odd_record());
    for (const auto& f : visual_fields()) full.push_back(*t.get(f.key));
    auto whole = read_visual_cfg_value(full);
    ASSERT_TRUE(whole) << whole.error().full();
    EXPECT_TRUE(*whole == odd_record());
    full.push_back(1);
    auto too_long = read_visual_cfg_value(full);
    ASSERT_FALSE(too_long);
    // One element past the 84 fields.
    EXPECT_TRUE(too_long.error().full().starts_with("invalid length 85")) << too_long.error().full();
    // The table reader ignores the surplus element and returns the record.
    auto lenient = read_visual_cfg_table(full);
    ASSERT_TRUE(lenient) << lenient.error().full();
    EXPECT_TRUE(*lenient == odd_record());
}

TEST(VisualToml, ModeFromValue) {
    const toml::table doc = parse("a = \"lightning\"\nb = { windmill = {} }\nc = 6\nd = \"x\"\ne = { a = {}, b = {} }");
    // A mode is given either as its name, including a name that lands on another mode, or as a
    // one-entry table keyed by it.
    EXPECT_EQ(visual_mode_from_value(*doc.get("a")), VisualMode::Niagara);
    EXPECT_EQ(visual_mode_from_value(*doc.get("b")), VisualMode::Windmill);
    // An integer, an unknown name and a two-entry table are all rejected.
    for (const char* k : {"c", "d", "e"}) EXPECT_FALSE(visual_mode_from_value(*doc.get(k))) << k;
}

}  // namespace
}  // namespace zintu
