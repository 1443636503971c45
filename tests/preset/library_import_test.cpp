/*
 * Checks importing preset files into a PresetStore loaded from a temporary base folder holding
 * builtin, user and market sources. Each test writes files with write_file and preset_text, loads
 * the store through FakeSettings with a ManualClock, and then calls import_preset_file or
 * import_preset_files. It checks the outcome and id, the entry order, which files exist or stay
 * untouched under base()/market, and the captured log lines. An empty base loads 8 built-in
 * entries, and the counts below build on that.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "preset/preset_file.hpp"
#include "preset/preset_library.hpp"
#include "store_test_support.hpp"

using namespace zintu;
using namespace zintu::test;

namespace {

// Incoming files live under "descargas", outside the presets base, so they are never loaded as
// part of the store.
class LibraryImport : public ::testing::Test {
protected:
    stdfs::path base() const { return dir.path() / "presets"; }
    stdfs::path incoming(const std::string& name) const { return dir.path() / "descargas" / name; }
    PresetStore load() { return settings.load(base(), clock); }

    TempDir dir;
    ManualClock clock;
    FakeSettings settings;
    LogCapture logs;
};

}  // namespace

// 8 built-ins plus a.toml (alfa) and z.toml (zulu) give 10 entries before any import.
TEST_F(LibraryImport, NewThenAlreadyInstalledThenUpdatedInPlace) {
    write_file(base() / "market" / "a.toml", preset_text("alfa", "Alfa"));
    write_file(base() / "market" / "z.toml", preset_text("zulu", "Zulu"));
    PresetStore store = load();

    // The fourth argument of preset_text is the version, here 2.
    write_file(incoming("noche.zintu.toml"), preset_text("noche", "Noche", "scope", 2));
    auto first = store.import_preset_file(incoming("noche.zintu.toml"));
    ASSERT_TRUE(first) << fmt::format("{:#}", first.error());
    EXPECT_EQ(first->outcome, ImportOutcome::New);
    EXPECT_EQ(first->id, "noche");
    // The entry goes after the existing entries rather than into id order.
    EXPECT_EQ(ids_of(store).back(), "noche");  // appended, not sorted in
    EXPECT_EQ(store.entries.back().source, PresetSource::Market);
    // The installed file is named after the id, not after the incoming "noche.zintu.toml".
    const auto installed = base() / "market" / "noche.toml";
    ASSERT_TRUE(stdfs::exists(installed));
    const std::string v2 = read_file(installed);

    // Same file again, and an older one: nothing written.
    auto again = store.import_preset_file(incoming("noche.zintu.toml"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->outcome, ImportOutcome::AlreadyInstalled);
    write_file(incoming("old.toml"), preset_text("noche", "Noche vieja", "scope", 1));
    auto older = store.import_preset_file(incoming("old.toml"));
    ASSERT_TRUE(older);
    EXPECT_EQ(older->outcome, ImportOutcome::AlreadyInstalled);
    EXPECT_EQ(read_file(installed), v2);
    // The total stays at 10 + noche = 11.
    EXPECT_EQ(store.entries.size(), 11u);

    // A newer version replaces the entry where it stands.
    ASSERT_TRUE(store.select("alfa"));
    write_file(incoming("alfa.toml"), preset_text("alfa", "Alfa nueva", "niagara", 3));
    auto update = store.import_preset_file(incoming("alfa.toml"));
    ASSERT_TRUE(update);
    EXPECT_EQ(update->outcome, ImportOutcome::Updated);
    // Index 8 is the first slot after the 8 built-ins, where alfa was loaded; the update keeps
    // that slot.
    EXPECT_EQ(ids_of(store)[8], "alfa");
    EXPECT_EQ(store.entries[8].preset.name, "Alfa nueva");
    EXPECT_EQ(store.entries[8].preset.version, 3u);
    EXPECT_EQ(store.current().preset.id, "alfa");
    // Written to the id's file; the file it was first read from is gone.
    EXPECT_TRUE(stdfs::exists(base() / "market" / "alfa.toml"));
    // Here alfa.toml did not exist, so the update is written under the id and the old a.toml is
    // removed.
    EXPECT_FALSE(stdfs::exists(base() / "market" / "a.toml"));
    EXPECT_EQ(read_preset_file(base() / "market" / "alfa.toml")->version, 3u);
}

// Each case is an id that cannot be used as given: it clashes with user "mia", starts with
// "builtin-", or is empty. Each import gets a prefix made from the name, or "sin-nombre-" when the
// name is empty, followed by 6 more characters. "Copia Mía" becomes "copia-ma-", showing that the
// non-ASCII letter is dropped.
TEST_F(LibraryImport, IdsThatCannotBeKeptGetFreshOnes) {
    write_file(base() / "user" / "u.toml", preset_text("mia", "Mía"));
    PresetStore store = load();
    const std::string user_file = read_file(base() / "user" / "u.toml");

    struct Case { const char* file; std::string text; const char* prefix; } cases[] = {
        {"clash.toml", preset_text("mia", "Copia Mía"), "copia-ma-"},
        {"fake.toml", preset_text("builtin-scope", "Falso Trazo", "scope"), "falso-trazo-"},
        {"onda.toml", preset_text("builtin-wavy_form3", ""), "sin-nombre-"},
        {"¡¿.toml", preset_text("", "Sin Id"), "sin-id-"},
    };
    for (const auto& c : cases) {
        write_file(incoming(c.file), c.text);
        auto r = store.import_preset_file(incoming(c.file));
        ASSERT_TRUE(r) << c.file;
        EXPECT_EQ(r->outcome, ImportOutcome::New) << c.file;
        EXPECT_EQ(r->id.rfind(c.prefix, 0), 0u) << r->id;
        // The prefix already ends in "-", so the 6 extra characters are the whole suffix, for
        // example "copia-ma-" plus 6 characters.
        EXPECT_EQ(r->id.size(), std::string(c.prefix).size() + 6) << r->id;
        EXPECT_TRUE(stdfs::exists(base() / "market" / (r->id + ".toml")));
    }
    // The clashing import must not touch the user preset's file or move "mia" out of the User
    // source.
    EXPECT_EQ(read_file(base() / "user" / "u.toml"), user_file);
    EXPECT_EQ(store.entries[*store.index_of("mia")].source, PresetSource::User);

    // No id in the file: it comes from the file name.
    write_file(incoming("Mi Onda.zintu.toml"), "name = \"Algo\"\n");
    auto named = store.import_preset_file(incoming("Mi Onda.zintu.toml"));
    ASSERT_TRUE(named);
    EXPECT_EQ(named->id, "mi-onda");
}

// The id "bar" would be written to bar.toml, which already holds "otro", so the import must take
// another id.
TEST_F(LibraryImport, NeverOverwritesAnotherEntrysFile) {
    // The installed preset "otro" was read from "bar.toml".
    write_file(base() / "market" / "bar.toml", preset_text("otro", "Otro"));
    PresetStore store = load();
    const std::string before = read_file(base() / "market" / "bar.toml");
    write_file(incoming("bar.toml"), preset_text("bar", "Bar"));
    auto r = store.import_preset_file(incoming("bar.toml"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->outcome, ImportOutcome::New);
    EXPECT_NE(r->id, "bar");
    EXPECT_EQ(read_file(base() / "market" / "bar.toml"), before);

    // A second load with fresh settings shows that both files survive on disk as separate entries.
    FakeSettings s2;
    PresetStore again = s2.load(base(), clock);
    EXPECT_TRUE(again.index_of("otro"));
    EXPECT_TRUE(again.index_of(r->id));
}

// Only a.toml loads: 8 built-ins + 1 = 9.
TEST_F(LibraryImport, FilesTheStoreIgnoredAreNeverWrittenOver) {
    // "a.toml" is loaded as "alfa"; "alfa.toml" (a second "alfa") and the broken "roto.toml" are not.
    write_file(base() / "market" / "a.toml", preset_text("alfa", "Alfa"));
    const std::string second = preset_text("alfa", "Alfa segunda", "scope", 9);
    write_file(base() / "market" / "alfa.toml", second);
    write_file(base() / "market" / "roto.toml", "name = [\n");
    PresetStore store = load();
    ASSERT_EQ(store.entries.size(), 9u);

    // A newer "alfa" goes to the file the entry was read from.
    write_file(incoming("alfa.zintu.toml"), preset_text("alfa", "Alfa nueva", "niagara", 2));
    auto update = store.import_preset_file(incoming("alfa.zintu.toml"));
    ASSERT_TRUE(update);
    EXPECT_EQ(update->outcome, ImportOutcome::Updated);
    EXPECT_EQ(read_file(base() / "market" / "alfa.toml"), second);
    ASSERT_TRUE(read_preset_file(base() / "market" / "a.toml"));
    EXPECT_EQ(read_preset_file(base() / "market" / "a.toml")->name, "Alfa nueva");

    // A new "roto" takes a fresh id rather than the broken file's name.
    write_file(incoming("roto.toml"), preset_text("roto", "Roto"));
    auto fresh = store.import_preset_file(incoming("roto.toml"));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->outcome, ImportOutcome::New);
    EXPECT_EQ(fresh->id.rfind("roto-", 0), 0u) << fresh->id;
    EXPECT_EQ(read_file(base() / "market" / "roto.toml"), "name = [\n");
    EXPECT_TRUE(stdfs::exists(base() / "market" / (fresh->id + ".toml")));
}

TEST_F(LibraryImport, FailuresLeaveTheStoreAsItWas) {
    PresetStore store = load();
    // "name = " with no value is not valid TOML, so the import fails with the invalid-preset text.
    write_file(incoming("roto.toml"), "name = \n");
    auto bad = store.import_preset_file(incoming("roto.toml"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "el archivo no es un preset válido");

    // A plain file where the market folder should be makes creating that folder fail. The error
    // names the folder, and the store keeps its 8 entries.
    write_file(base() / "market", "in the way");
    write_file(incoming("ok.toml"), preset_text("ok", "Ok"));
    auto blocked = store.import_preset_file(incoming("ok.toml"));
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().text(), "creando " + (base() / "market").string());
    EXPECT_EQ(store.entries.size(), 8u);
}

// m starts at version 1. 1.toml is new, 2.toml updates m to 5, 3.toml repeats version 5 and is
// already installed, and 4.toml plus the missing file are invalid.
TEST_F(LibraryImport, LoopCountsAndLastId) {
    write_file(base() / "market" / "m.toml", preset_text("m", "M", "wavy_form3", 1));
    PresetStore store = load();
    write_file(incoming("1.toml"), preset_text("uno", "Uno"));
    write_file(incoming("2.toml"), preset_text("m", "M", "wavy_form3", 5));
    write_file(incoming("3.toml"), preset_text("m", "M", "wavy_form3", 5));
    write_file(incoming("4.toml"), "not toml at all [");
    const std::vector<stdfs::path> paths = {incoming("1.toml"), incoming("2.toml"), incoming("3.toml"),
                                            incoming("4.toml"), incoming("missing.toml")};

    // The live params go in with exposure 1.25; the check below expects them in entries[0] after
    // the batch.
    VisualCfg live = store.current().preset.params;
    live.exposure = 1.25f;
    const ImportSummary s = import_preset_files(store, live, paths);
    // The fields read as new, updated, already installed, invalid, last id, unsaved count and save
    // error. This matches the StatusText cases below.
    EXPECT_EQ(s, (ImportSummary{1, 1, 1, 2, std::string("m"), 0, std::nullopt}));
    EXPECT_EQ(store.entries[0].preset.params.exposure, 1.25f);  // written back first
    EXPECT_EQ(import_status_text(s), "Importación: 1 nuevo(s) · 1 actualizado(s) · 1 ya instalado(s) · 2 inválido(s)");

    // Exactly one warning per failed path, logged under zintu::app. The missing file's reason
    // carries the OS error text.
    const auto lines = logs.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("warning zintu::app: No se pudo importar " + incoming("4.toml").string() +
                                 ": el archivo no es un preset válido: ",
                             0),
              0u)
        << lines[0];
    EXPECT_EQ(lines[1], "warning zintu::app: No se pudo importar " + incoming("missing.toml").string() + ": leyendo " +
                            incoming("missing.toml").string() + ": No such file or directory (os error 2)");

    // An empty list does nothing at all, not even the write-back.
    live.exposure = 3.0f;
    // An empty path list returns a default summary and must not write live back: exposure stays
    // 1.25, not 3.0.
    EXPECT_EQ(import_preset_files(store, live, {}), ImportSummary{});
    EXPECT_EQ(store.entries[0].preset.params.exposure, 1.25f);
}

TEST_F(LibraryImport, StatusText) {
    // Zero counts are left out and the rest are joined by " · ". All zeros leave just
    // "Importación: ". A non-zero unsaved count is followed by the save error.
    struct Case { ImportSummary s; const char* text; } cases[] = {
        {{2, 0, 0, 1, "x", 0, std::nullopt}, "Importación: 2 nuevo(s) · 1 inválido(s)"},
        {{0, 0, 1, 0, "x", 0, std::nullopt}, "Importación: 1 ya instalado(s)"},
        {{0, 3, 0, 0, "x", 0, std::nullopt}, "Importación: 3 actualizado(s)"},
        {{0, 0, 0, 0, std::nullopt, 0, std::nullopt}, "Importación: "},
        {{1, 0, 0, 1, "x", 2, "escribiendo m.toml.tmp: No space left on device (os error 28)"},
         "Importación: 1 nuevo(s) · 1 inválido(s) · 2 sin guardar: escribiendo m.toml.tmp: No space left on device (os "
         "error 28)"},
    };
    for (const auto& c : cases) EXPECT_EQ(import_status_text(c.s), c.text);
}

TEST_F(LibraryImport, NewerVersionOfTheCurrentPresetDropsItsPendingEdit) {
    write_file(base() / "market" / "m.toml", preset_text("m", "M", "scope", 1));
    settings.active_preset = "m";
    PresetStore store = load();
    // mark_dirty sets dirty_since, standing in for an unsaved edit of the current preset.
    store.mark_dirty();  // as the panel would after editing texts
    write_file(incoming("m.toml"), preset_text("m", "M", "hurricane", 2));
    auto r = store.import_preset_file(incoming("m.toml"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->outcome, ImportOutcome::Updated);
    // The newer file replaces the edited entry, so the pending edit is dropped rather than saved
    // over it.
    EXPECT_FALSE(store.dirty_since);
    auto params = store.select("m");
    ASSERT_TRUE(params);
    EXPECT_EQ(params->preset, VisualMode::Hurricane);
}

TEST_F(LibraryImport, EntriesStayGroupedBySource) {
    // Built-in, then the user's, then the installed ones: the panel finds the user's as one run.
    write_file(base() / "user" / "u.toml", preset_text("mia", "Mía"));
    write_file(base() / "market" / "a.toml", preset_text("alfa", "Alfa"));
    PresetStore store = load();
    // is_sorted by source holds only while each source forms one run in the enum's order.
    const auto grouped = [&] {
        return std::is_sorted(store.entries.begin(), store.entries.end(),
                              [](const PresetEntry& a, const PresetEntry& b) { return a.source < b.source; });
    };
    ASSERT_TRUE(grouped());
    write_file(incoming("noche.toml"), preset_text("noche", "Noche", "scope", 2));
    ASSERT_TRUE(store.import_preset_file(incoming("noche.toml")));
    EXPECT_TRUE(grouped());
    store.create_preset(VisualMode::Scope);
    EXPECT_TRUE(grouped());
    ASSERT_TRUE(store.duplicate_preset("noche").value());
    EXPECT_TRUE(grouped());
    write_file(base() / "user" / "z.toml", preset_text("zeta", "Zeta"));
    store.reload_source(PresetSource::User);
    EXPECT_TRUE(grouped());
    EXPECT_TRUE(store.delete_preset("mia"));
    EXPECT_TRUE(grouped());
    // mia, the created preset, the duplicate and zeta make 4 user entries; deleting mia leaves 3.
    EXPECT_EQ(std::count_if(store.entries.begin(), store.entries.end(),
                            [](const PresetEntry& e) { return e.source == PresetSource::User; }),
              3);
}
