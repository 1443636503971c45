/*
 * Tests how PresetStore loading turns a presets folder and settings into entries: the eight
 * built-ins in fixed order, overrides under builtin/, then user/ and market/ presets each sorted
 * by name. It also covers warnings for rejected files, moving a former single parameter table from
 * settings into per-mode override files, and picking the current entry from active_preset or a
 * preset override. Free helpers for name order, file paths and source labels are checked at the
 * end. sys/stat.h supplies mkfifo, used to place a non-regular file in the user folder.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "preset/preset_file.hpp"
#include "preset/preset_store.hpp"
#include "store_test_support.hpp"

using namespace zintu;
using namespace zintu::test;

namespace {

// Same setup as the edit tests; warnings() returns every log line captured so far.
class StoreLoad : public ::testing::Test {
protected:
    stdfs::path base() const { return dir.path() / "presets"; }
    PresetStore load() { return settings.load(base(), clock); }
    std::vector<std::string> warnings() const { return logs.lines(); }

    TempDir dir;
    ManualClock clock;
    FakeSettings settings;
    LogCapture logs;
};

// Listed in kAllVisualModes order, so entries[i] is the built-in for mode i: 2 is Alchemy, 4 is
// Scope, 6 is Niagara, 7 is Windmill.
const std::vector<std::string> kBuiltinIds = {
    "builtin-wavy_form3", "builtin-wave_ring", "builtin-alchemy", "builtin-ambience",
    "builtin-scope",      "builtin-hurricane", "builtin-niagara", "builtin-windmill",
};

}  // namespace

TEST_F(StoreLoad, FirstStartHasTheEightBuiltins) {
    // A non-default value set beforehand, so the check below shows load replaced live_params with
    // the current entry's params.
    settings.live_params.sensitivity = 9.0f;
    PresetStore store = load();
    EXPECT_EQ(ids_of(store), kBuiltinIds);
    for (size_t i = 0; i < 8; ++i) {
        const auto mode = kAllVisualModes[i];
        EXPECT_EQ(store.entries[i].source, PresetSource::Builtin);
        EXPECT_EQ(store.entries[i].preset.name, visual_mode_display_name(mode));
        EXPECT_EQ(store.entries[i].preset.author, "Zintu");
        EXPECT_EQ(store.entries[i].preset.params, VisualCfg::mode_defaults(mode));
    }
    EXPECT_EQ(store.current_index, 0u);
    EXPECT_EQ(settings.active_preset, "builtin-wavy_form3");
    EXPECT_EQ(settings.live_params, VisualCfg::mode_defaults(VisualMode::WavyForm3));
    EXPECT_FALSE(store.dirty_since);
    EXPECT_TRUE(warnings().empty());
    // Loading alone creates no folder; files appear only when something is written.
    EXPECT_FALSE(stdfs::exists(base()));  // nothing is created in advance
}

TEST_F(StoreLoad, BuiltinOverrideFiles) {
    // An override of Scope saved by an earlier run, and one whose "preset" names
    // another mode: the entry keeps its own mode and takes the other values.
    Preset scope = builtin_preset(VisualMode::Scope, VisualCfg::mode_defaults(VisualMode::Scope));
    scope.params.scope_height = 0.8f;
    ASSERT_TRUE(save_preset(base() / "builtin" / "scope.toml", scope));
    // The expected value below starts from Niagara's defaults, so keys missing from this file come
    // from the mode it names, while the entry keeps Windmill.
    write_file(base() / "builtin" / "windmill.toml", "[params]\npreset = \"niagara\"\nexposure = 1.75\n");
    // Broken override: warned about, defaults used, file left alone.
    const std::string broken = "[params\n";
    write_file(base() / "builtin" / "alchemy.toml", broken);

    settings.active_preset = "builtin-scope";
    PresetStore store = load();
    EXPECT_EQ(store.entries[4].preset.params, scope.params);
    EXPECT_EQ(settings.live_params, scope.params);
    EXPECT_EQ(store.current_index, 4u);

    VisualCfg windmill = VisualCfg::mode_defaults(VisualMode::Niagara);
    windmill.exposure = 1.75f;
    windmill.preset = VisualMode::Windmill;
    EXPECT_EQ(store.entries[7].preset.params, windmill);
    EXPECT_EQ(store.entries[7].preset.id, "builtin-windmill");

    EXPECT_EQ(store.entries[2].preset.params, VisualCfg::mode_defaults(VisualMode::Alchemy));
    // The broken file keeps its exact bytes, and it is the only cause of a warning.
    EXPECT_EQ(read_file(base() / "builtin" / "alchemy.toml"), broken);
    const auto w = warnings();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].rfind("warning zintu::preset: Preset inválido (" + (base() / "builtin" / "alchemy.toml").string() +
                             "): el archivo no es un preset válido: ",
                         0),
              0u)
        << w[0];
}

TEST_F(StoreLoad, MigratesTheFormerTableIntoMissingOverrides) {
    VisualCfg former = VisualCfg::mode_defaults(VisualMode::Scope);
    former.sensitivity = 2.5f;
    former.grid_tile = true;  // not Scope's default: kept for Scope only
    former.gain = 7.0f;       // replaced by the former audio value
    settings.visual = former;
    // These audio values from settings replace the table's own, for every mode.
    settings.gain = 2.0f;
    settings.spectrum_smoothing = 0.6f;
    settings.beat_sensitivity = 0.7f;
    // An existing override is not touched by the migration.
    Preset ring = builtin_preset(VisualMode::WaveRing, VisualCfg::mode_defaults(VisualMode::WaveRing));
    ring.params.ring_radius = 0.5f;
    ASSERT_TRUE(save_preset(base() / "builtin" / "wave_ring.toml", ring));

    PresetStore store = load();
    EXPECT_FALSE(settings.visual);  // taken out of the settings
    // With no active preset saved, the former table's mode, Scope, becomes active.
    EXPECT_EQ(settings.active_preset, "builtin-scope");
    EXPECT_EQ(store.current().preset.id, "builtin-scope");
    EXPECT_TRUE(warnings().empty());

    for (size_t i = 0; i < 8; ++i) {
        const VisualMode m = kAllVisualModes[i];
        const auto path = base() / "builtin" / fmt::format("{}.toml", visual_mode_key(m));
        if (m == VisualMode::WaveRing) {
            EXPECT_EQ(store.entries[i].preset.params, ring.params);
            continue;
        }
        VisualCfg expected = former;
        expected.preset = m;
        // grid_tile is set to a non-default for Scope, so only Scope keeps it; every other mode
        // takes its own default.
        if (m != VisualMode::Scope) expected.grid_tile = VisualCfg::mode_defaults(m).grid_tile;
        expected.gain = 2.0f;
        expected.spectrum_smoothing = 0.6f;
        expected.beat_sensitivity = 0.7f;
        // sanitize is applied to the expected value so it matches what load stores.
        expected.sanitize();
        EXPECT_EQ(store.entries[i].preset.params, expected) << visual_mode_key(m);
        ASSERT_TRUE(stdfs::exists(path)) << path;
        auto file = read_preset_file(path);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->id, store.entries[i].preset.id);
        // What the file keeps reads back as the migrated values.
        EXPECT_EQ(file->params.gain, 2.0f);
        EXPECT_EQ(file->params.grid_tile, m == VisualMode::Scope || VisualCfg::mode_defaults(m).grid_tile);
    }

    // The next start reads the overrides and migrates nothing.
    FakeSettings again;
    PresetStore second = again.load(base(), clock);
    EXPECT_EQ(second.entries[4].preset.params, store.entries[4].preset.params);
    // The second start has no table to migrate and no active preset, so it falls back to the first
    // built-in.
    EXPECT_EQ(again.active_preset, "builtin-wavy_form3");
}

TEST_F(StoreLoad, MigrationWritesNothingWhereTheResultIsTheDefault) {
    settings.visual = VisualCfg::mode_defaults(VisualMode::Niagara);
    settings.active_preset = "builtin-alchemy";
    PresetStore store = load();
    // The override is not written because the migrated values equal Niagara's defaults.
    EXPECT_EQ(settings.active_preset, "builtin-alchemy");  // only an empty one is replaced
    EXPECT_FALSE(stdfs::exists(base() / "builtin" / "niagara.toml"));
    EXPECT_EQ(store.entries[6].preset.params, VisualCfg::mode_defaults(VisualMode::Niagara));
}

TEST_F(StoreLoad, MigrationWriteFailureIsWarnedAndTheValuesKept) {
    // A file where the builtin folder should be makes every migration write fail.
    write_file(base() / "builtin", "not a folder");
    VisualCfg former;
    former.exposure = 1.5f;
    settings.visual = former;
    PresetStore store = load();
    EXPECT_EQ(store.entries[0].preset.params.exposure, 1.5f);
    EXPECT_EQ(store.entries[5].preset.params.exposure, 1.5f);
    const auto w = warnings();
    // One warning for each of the eight modes. The values stay in memory even though nothing was
    // written, as entries 0 and 5 show.
    ASSERT_EQ(w.size(), 8u);
    EXPECT_EQ(w[0], fmt::format("warning zintu::preset: No se pudo migrar {}: creando {}: Not a directory (os error 20)",
                                (base() / "builtin" / "wavy_form3.toml").string(), (base() / "builtin").string()));
}

TEST_F(StoreLoad, UserAndInstalledFolders) {
    write_file(base() / "user" / "b.toml", preset_text("zeta", "Zeta"));
    write_file(base() / "user" / "a.toml", preset_text("alba", "árbol"));
    // The id is empty, and the entry takes the id "noche", which is what the expected list below
    // holds.
    write_file(base() / "user" / "Noche.zintu.toml", preset_text("", "Noche", "niagara"));
    write_file(base() / "user" / "notes.txt", "not a preset");
    // notes.txt, x.toml.tmp and a bare ".toml" are skipped without warnings.
    write_file(base() / "user" / "x.toml.tmp", preset_text("tmp", "Tmp"));
    write_file(base() / "user" / ".toml", preset_text("hidden", "Hidden"));
    write_file(base() / "market" / "m1.toml", preset_text("mercado", "Mercado"));
    write_file(base() / "market" / "ab.toml", preset_text("aurora", "Aurora"));

    PresetStore store = load();
    auto ids = ids_of(store);
    std::vector<std::string> expected = kBuiltinIds;
    // Name order after Unicode lower-casing: "noche" < "zeta" < "árbol" (bytes).
    for (const char* id : {"noche", "zeta", "alba", "aurora", "mercado"}) expected.push_back(id);
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(store.entries[8].source, PresetSource::User);
    EXPECT_EQ(store.entries[8].preset.params.preset, VisualMode::Niagara);
    // Market entries come after all user entries and sort separately: "Aurora" at 11 before
    // "Mercado".
    EXPECT_EQ(store.entries[11].source, PresetSource::Market);
    EXPECT_EQ(store.entries[8].file, base() / "user" / "Noche.zintu.toml");
    EXPECT_TRUE(warnings().empty());
}

TEST_F(StoreLoad, NamesEqualInLowerCaseKeepTheOrderOfTheirFileNames) {
    write_file(base() / "user" / "c.toml", preset_text("c", "Ñandú"));
    write_file(base() / "user" / "a.toml", preset_text("a", "ÑANDÚ"));
    write_file(base() / "user" / "d.toml", preset_text("d", "Zorro"));
    write_file(base() / "user" / "b.toml", preset_text("b", "ñandú"));
    write_file(base() / "user" / "e.toml", preset_text("e", "alba"));
    PresetStore store = load();
    const auto ids = ids_of(store);
    EXPECT_EQ(std::vector<std::string>(ids.begin() + 8, ids.end()),
              (std::vector<std::string>{"e", "d", "a", "b", "c"}));
}

TEST_F(StoreLoad, RejectedFilesAreWarnedAbout) {
    // Same id twice: the file first in byte order of names wins.
    write_file(base() / "user" / "b.toml", preset_text("dup", "Segundo"));
    write_file(base() / "user" / "a.toml", preset_text("dup", "Primero"));
    write_file(base() / "user" / "c.toml", preset_text("builtin-scope", "Falso"));
    write_file(base() / "user" / "d.toml", "name = 5\n");
    // '#' plus 70000 x's plus '\n' is 70002 bytes, over the 65536 limit quoted in the warning.
    write_file(base() / "user" / "e.toml", "#" + std::string(70000, 'x') + "\n");
    // A FIFO at f.toml, rejected as not a regular file.
    ASSERT_EQ(::mkfifo((base() / "user" / "f.toml").c_str(), 0600), 0);
    write_file(base() / "user" / "¡¿.toml", "name = \"Sin id\"\n");  // no id, none from the name
    // An installed file with a user preset's id.
    write_file(base() / "market" / "m.toml", preset_text("dup", "Mercado"));

    PresetStore store = load();
    // Of all these files only a.toml's "dup" is kept: 8 built-ins + 1.
    ASSERT_EQ(store.entries.size(), 9u);
    EXPECT_EQ(store.entries[8].preset.name, "Primero");

    const auto u = base() / "user";
    const auto w = warnings();
    // Warnings follow user file names in byte order, then the market file; that order is what each
    // index below relies on.
    ASSERT_EQ(w.size(), 7u) << fmt::format("{}", fmt::join(w, "\n"));
    EXPECT_EQ(w[0], "warning zintu::preset: Preset con id repetido o inválido: " + (u / "b.toml").string());
    EXPECT_EQ(w[1], "warning zintu::preset: Preset con id repetido o inválido: " + (u / "c.toml").string());
    EXPECT_EQ(w[2].rfind("warning zintu::preset: Preset inválido (" + (u / "d.toml").string() +
                             "): el archivo no es un preset válido: ",
                         0),
              0u);
    EXPECT_EQ(w[3], "warning zintu::preset: Preset inválido (" + (u / "e.toml").string() +
                        "): el archivo pesa 70002 bytes (máximo 65536)");
    EXPECT_EQ(w[4], "warning zintu::preset: Preset inválido (" + (u / "f.toml").string() + "): leyendo " +
                        (u / "f.toml").string() + ": no es un archivo normal");
    EXPECT_EQ(w[5], "warning zintu::preset: Preset con id repetido o inválido: " + (u / "¡¿.toml").string());
    EXPECT_EQ(w[6], "warning zintu::preset: Preset con id repetido o inválido: " +
                        (base() / "market" / "m.toml").string());
}

TEST_F(StoreLoad, ActivePresetResolution) {
    write_file(base() / "user" / "u.toml", preset_text("mia", "Mía", "hurricane"));
    settings.active_preset = "mia";
    PresetStore store = load();
    EXPECT_EQ(store.current().preset.id, "mia");
    EXPECT_EQ(settings.live_params.preset, VisualMode::Hurricane);

    // The file is gone at the next start: the first built-in preset.
    stdfs::remove(base() / "user" / "u.toml");
    PresetStore again = load();
    EXPECT_EQ(again.current_index, 0u);
    // The missing id is replaced in settings too, so the next start does not look for it again.
    EXPECT_EQ(settings.active_preset, "builtin-wavy_form3");
}

TEST_F(StoreLoad, PresetOverride) {
    write_file(base() / "user" / "u.toml", preset_text("noche-1", "Noche Azul", "scope"));
    // A match comes from an id, a trimmed name in any ASCII case, or a mode's display name,
    // English name or key. An unknown or empty value gives the first built-in, even though
    // active_preset was builtin-alchemy.
    struct Case { const char* value; const char* id; } cases[] = {
        {"noche-1", "noche-1"},
        {"  noche azul\t", "noche-1"},
        {" Huracán ", "builtin-hurricane"},
        {"HURACÁN", "builtin-wavy_form3"},  // case is ignored for ASCII letters only
        {"huracan", "builtin-hurricane"},
        {"Rayos", "builtin-niagara"},
        {"lightning", "builtin-niagara"},
        {"anillo", "builtin-wave_ring"},
        {"WAVY_FORM3", "builtin-wavy_form3"},
        {"trazo", "builtin-scope"},
        {"builtin-windmill", "builtin-windmill"},
        {"something else", "builtin-wavy_form3"},
        {"", "builtin-wavy_form3"},
    };
    for (const auto& c : cases) {
        FakeSettings s;
        s.active_preset = "builtin-alchemy";
        s.preset_override = c.value;
        PresetStore store = s.load(base(), clock);
        EXPECT_EQ(s.active_preset, c.id) << c.value;
        EXPECT_EQ(store.current().preset.id, c.id) << c.value;
        EXPECT_EQ(s.live_params, store.current().preset.params) << c.value;
        // The free function gives the same answer as load for every value.
        EXPECT_EQ(resolve_preset_override(store, c.value), c.id) << c.value;
    }
}

TEST(PresetStoreNames, NameOrderAndPaths) {
    struct Case { const char* a; const char* b; bool less; } cases[] = {
        {"abc", "ABD", true}, {"ABD", "abc", false}, {"Ab", "ab", false}, {"ab", "abc", true},
        {"Zeta", "árbol", true}, {"Ñu", "nu", false}, {"", "a", true},
    };
    // Comparison is on lower-cased bytes first, with the original bytes breaking ties. For example
    // "Zeta" < "árbol" since 'z' (0x7A) is below 0xC3, and "Ab" is not less than "ab".
    for (auto& c : cases) EXPECT_EQ(preset_name_less(c.a, c.b), c.less) << c.a << " " << c.b;

    PresetEntry builtin{builtin_preset(VisualMode::Hurricane, VisualCfg()), PresetSource::Builtin, std::nullopt};
    builtin.preset.params.preset = VisualMode::Hurricane;
    // A built-in's path uses the key of its params' mode; user and market paths use the id under
    // their source folder.
    EXPECT_EQ(preset_file_path("/p", builtin), stdfs::path("/p/builtin/hurricane.toml"));
    PresetEntry user{Preset{}, PresetSource::User, std::nullopt};
    user.preset.id = "mi-onda-0a3f9c";
    EXPECT_EQ(preset_file_path("/p", user), stdfs::path("/p/user/mi-onda-0a3f9c.toml"));
    user.source = PresetSource::Market;
    EXPECT_EQ(preset_file_path("/p", user), stdfs::path("/p/market/mi-onda-0a3f9c.toml"));

    EXPECT_EQ(preset_source_badge(PresetSource::Builtin), "DE FÁBRICA");
    EXPECT_EQ(preset_source_caption(PresetSource::Market), "importado");
    EXPECT_EQ(preset_source_badge(PresetSource::User), "TUYO");
}
