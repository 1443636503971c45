// The preset record: text cleaning, slugs, ids, tags, normalising, built-ins.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "preset/preset.hpp"
#include "util/clock.hpp"

namespace zintu {
namespace {

using Strings = std::vector<std::string>;

// Concatenates n copies of s. It builds inputs past the character limits, where s may be one
// multi-byte UTF-8 character.
std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// sanitize_text removes control characters, including C1 controls, but keeps newline, spaces and
// NBSP. Broken UTF-8 becomes U+FFFD. The result is cut to max characters, not bytes, and only kept
// characters count toward max.
TEST(SanitizeText, Filter) {
    struct Case {
        std::string in;
        std::size_t max;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"a\nb", 60, "a\nb"},
        {"a\tb\rc", 60, "abc"},
        {std::string("x\0y", 3), 60, "xy"},
        {"a\x7f" "b", 60, "ab"},
        {"a\u0085b\u009fc\u00a0d", 60, "abc\u00a0d"},  // C1 controls go, NBSP stays
        {"  keep blanks  ", 60, "  keep blanks  "},
        {repeat("ñ", 70), 60, repeat("ñ", 60)},
        {repeat("😀", 61), 60, repeat("😀", 60)},
        {"\t\t\tabc", 2, "ab"},  // dropped characters do not count
        {"", 24, ""},
        {"\xff" "a", 24, "\ufffd" "a"},  // broken UTF-8 never passes through raw
    };
    for (const auto& tc : cases) EXPECT_EQ(sanitize_text(tc.in, tc.max), tc.out) << tc.in;
}

// slugify lower-cases with Unicode rules and keeps ASCII letters, ASCII digits, "-" and "_". A
// blank or dot adds "-" only when the output does not already end in "-", while a literal "-" is
// always kept, so "a - b" gives "a--b". Other characters, such as "#" or "Á", are dropped, and "-"
// is trimmed from both ends.
TEST(Slugify, Examples) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  Noche de Verano  ", "noche-de-verano"},
        {"Canción #2", "cancin-2"},
        {"a - b", "a--b"},
        {"Luz.Azul", "luz-azul"},
        {"--Hola--", "hola"},
        {"¡¿?!", ""},
        {"ÁRBOL", "rbol"},
        {"a.b c", "a-b-c"},
        {"_x_", "_x_"},
        {"a..  .b", "a-b"},
        {"\u3000Tokyo\u2003Drift\u00a0", "tokyo-drift"},  // Unicode blanks trimmed and joined
        {"١٢٣abc", "abc"},                               // other digits dropped
        {"\u212a", "k"},                                   // KELVIN SIGN lower-cases to ASCII k
        {"", ""},
        {"   ", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(slugify(in), out) << in;
}

TEST(Slugify, LengthLimit) {
    // Output stops at 64 bytes.
    EXPECT_EQ(slugify(repeat("a", 100)), repeat("a", 64));
    // The 64th byte is a '-', which is then removed.
    EXPECT_EQ(slugify(repeat("a", 63) + " bcd"), repeat("a", 63));
    // Dropped characters do not stop the walk early.
    EXPECT_EQ(slugify(repeat("é", 100) + "ok"), "ok");
}

TEST(NewPresetId, SlugAndClockSuffix) {
    ManualClock clock;  // 1,700,000,000 s after 1970: low 24 bits of the nanoseconds are 0x2a0000
    const Strings none;
    // The id is the slug cut to 40 characters, a "-", and six hex digits from the clock. An empty
    // slug becomes "preset".
    EXPECT_EQ(new_preset_id(none, "Mi Preset", clock), "mi-preset-2a0000");
    EXPECT_EQ(new_preset_id(none, "¡¿?!", clock), "preset-2a0000");
    EXPECT_EQ(new_preset_id(none, repeat("b", 50), clock), repeat("b", 40) + "-2a0000");
    clock.advance(std::chrono::nanoseconds(123456789));
    // 0x2a0000 + 123456789 (0x75bcd15) = 0x785cd15, whose low 24 bits give "85cd15".
    EXPECT_EQ(new_preset_id(none, "x", clock), "x-85cd15");
    clock.set_wall(WallTime(std::chrono::seconds(-5)));
    // A wall time before 1970 gives the all-zero suffix.
    EXPECT_EQ(new_preset_id(none, "x", clock), "x-000000");
}

TEST(NewPresetId, StepsPastTakenIds) {
    ManualClock clock;
    // The suffix steps through that multiply-and-add until the id is free. The first_only case
    // shows a single step.
    const Strings taken = {"mi-preset-2a0000", "mi-preset-620001", "other"};
    // x * 6364136223846793005 + 1 over the whole 64 bits: 0x620001, then 0xcf7f2e.
    EXPECT_EQ(new_preset_id(taken, "Mi Preset", clock), "mi-preset-cf7f2e");
    const Strings first_only = {"mi-preset-2a0000"};
    EXPECT_EQ(new_preset_id(first_only, "Mi Preset", clock), "mi-preset-620001");
}

// The id comes from the last path part after cutting a trailing ".zintu.toml" or ".toml", matched
// case-sensitively, and slugifying the rest. So ".TOML" stays part of the name, and a trailing "/"
// is ignored. A name with invalid UTF-8 gives an empty id.
TEST(PresetIdFromFileName, Cases) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Noche.zintu.toml", "noche"},
        {"/home/u/presets/chill.mix.toml", "chill-mix"},
        {"Fiesta.TOML", "fiesta-toml"},
        {"a.zintu.toml", "a"},
        {"x.zintu.toml.bak", "x-zintu-toml-bak"},
        {".toml", ""},
        {"dir/sub/", "sub"},
        {"/", ""},
        {"", ""},
        {"a/..", ""},
        {"bad\xff.toml", ""},
        {"Sin extensión", "sin-extensin"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(preset_id_from_file_name(in), out) << in;
}

// parse_tags splits on commas only, lowers, drops blank entries and keeps at most eight. Entries
// that differ only in case both stay.
TEST(ParseTags, Cases) {
    const std::vector<std::pair<std::string, Strings>> cases = {
        {" Chill, , NEÓN ,techno,", {"chill", "neón", "techno"}},
        {"", {}},
        {"a,b,c,d,e,f,g,h,i", {"a", "b", "c", "d", "e", "f", "g", "h"}},
        {"A, a", {"a", "a"}},
        {",,,a", {"a"}},
        {"a;b c", {"a;b c"}},  // only commas split
        {repeat("x", 30), {repeat("x", 30)}},  // no length limit here
        {"ΟΔΟΣ", {"οδος"}},  // whole-text lowering: final sigma
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(parse_tags(in), out) << in;
}

TEST(NormalizeTags, Cases) {
    // normalize_tags trims, removes control characters, drops tags left blank, keeps the first
    // eight of the rest and lowers each.
    EXPECT_EQ(normalize_tags({"  Rock ", "\t", "   ", "POP\x01", "ΣΟΦΙΑ"}), (Strings{"rock", "pop", "σοφια"}));
    Strings ten;
    for (int i = 0; i < 10; ++i) ten.push_back("t" + std::to_string(i));
    EXPECT_EQ(normalize_tags(ten).size(), 8u);
    EXPECT_EQ(normalize_tags(ten).back(), "t7");
    // Blank tags do not count towards the eight.
    Strings blanks = {" ", "", " "};
    blanks.insert(blanks.end(), ten.begin(), ten.end());
    EXPECT_EQ(normalize_tags(blanks).front(), "t0");
    EXPECT_EQ(normalize_tags(blanks).size(), 8u);
    // Cut to 24 characters before lowering ("İ" lowers to two characters).
    const std::string long_tag = repeat("İ", 30);
    const auto out = normalize_tags({long_tag});
    ASSERT_EQ(out.size(), 1u);
    // 30 "İ" are cut to 24, and each lowers to two characters, so the tag ends with 48 characters.
    EXPECT_EQ(out[0], repeat("i\u0307", 24));
}

// normalize slugifies the id, gives a blank name the placeholder, filters author and description,
// raises version 0 to 1 and clamps params. Here sensitivity 99 goes to 20 and line_count 0 goes to
// 1.
TEST(PresetNormalize, CleansEveryField) {
    Preset p;
    p.id = "  Mi Preset!! ";
    p.name = "   ";
    p.author = "  Ana \x01";
    p.description = " línea 1\r\nlínea 2\t" + repeat("x", 600);
    p.tags = {"A", "B"};
    p.version = 0;
    p.params.sensitivity = 99.f;
    p.params.line_count = 0;
    p.normalize();
    EXPECT_EQ(p.id, "mi-preset");
    EXPECT_EQ(p.name, "Sin nombre");
    EXPECT_EQ(p.author, "Ana ");  // trimmed before the filter
    // The cleaned description is a fixed point of sanitize_text: \r and \t are gone, and nothing
    // is left to remove.
    EXPECT_EQ(sanitize_text(p.description, 1000), p.description);
    EXPECT_TRUE(p.description.starts_with(" línea 1\nlínea 2xxx"));
    EXPECT_EQ(p.tags, (Strings{"a", "b"}));
    EXPECT_EQ(p.version, 1u);
    EXPECT_EQ(p.params.sensitivity, 20.f);
    EXPECT_EQ(p.params.line_count, 1u);

    // A long name is trimmed, then cut to 60 characters. A nonzero version, an empty author and an
    // empty id stay as they are.
    Preset q;
    q.name = "  " + repeat("n", 70);
    q.version = 7;
    q.author = "";
    q.normalize();
    EXPECT_EQ(q.name, repeat("n", 60));
    EXPECT_EQ(q.version, 7u);
    EXPECT_EQ(q.author, "");
    EXPECT_EQ(q.id, "");
}

// Limits count characters, not bytes: 60 for name and author, 500 for description.
TEST(PresetNormalize, LimitsCountCharacters) {
    Preset p;
    p.name = repeat("ñ", 61);
    p.author = repeat("😀", 65);
    p.description = repeat("é", 501);
    p.normalize();
    EXPECT_EQ(p.name, repeat("ñ", 60));
    EXPECT_EQ(p.author, repeat("😀", 60));
    EXPECT_EQ(p.description, repeat("é", 500));
}

// A built-in takes its id from the mode key and a fixed display name per mode. Its params are kept
// unchanged, even out-of-range values that normalize would clamp.
TEST(BuiltinPreset, EveryMode) {
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"builtin-wavy_form3", "Onda"}, {"builtin-wave_ring", "Anillo"},    {"builtin-alchemy", "Alquimia"},
        {"builtin-ambience", "Ambiente"}, {"builtin-scope", "Trazo"},      {"builtin-hurricane", "Huracán"},
        {"builtin-niagara", "Niagara"}, {"builtin-windmill", "Molino"},
    };
    for (VisualMode m : kAllVisualModes) {
        VisualCfg params = VisualCfg::mode_defaults(m);
        params.sensitivity = 50.f;  // passed through, not sanitised
        const Preset p = builtin_preset(m, params);
        // expected is indexed by visual_mode_index, so its order must follow that index.
        EXPECT_EQ(p.id, expected[visual_mode_index(m)].first);
        EXPECT_EQ(p.name, expected[visual_mode_index(m)].second);
        EXPECT_EQ(p.author, "Zintu");
        EXPECT_EQ(p.description, "");
        EXPECT_TRUE(p.tags.empty());
        EXPECT_EQ(p.version, 1u);
        EXPECT_TRUE(p.params == params);
    }
}

// A copy shares no strings or vectors with its source, and equality compares every field by value.
TEST(PresetRecord, CopiesAreDeepAndCompareByValue) {
    Preset a = builtin_preset(VisualMode::Scope, VisualCfg::mode_defaults(VisualMode::Scope));
    a.tags = {"x"};
    Preset b = a;
    EXPECT_EQ(a, b);
    b.tags[0] = "y";
    b.name += "!";
    EXPECT_EQ(a.tags[0], "x");
    EXPECT_EQ(a.name, "Trazo");
    EXPECT_NE(a, b);
    Preset n = a;
    n.params.gain = std::numeric_limits<float>::quiet_NaN();
    // NaN compares unequal to itself, so a preset holding one is unequal to itself.
    EXPECT_NE(n, n);
}

}  // namespace
}  // namespace zintu
