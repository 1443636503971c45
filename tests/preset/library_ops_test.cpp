/*
 * Checks PresetStore operations that create, duplicate, delete and export presets, over a
 * temporary presets base with 8 built-in entries. The fixture sets USERNAME to "ana" and USER to
 * "root", so a new preset's author comes from USERNAME unless a test unsets it. Tests check ids,
 * entry order, fields of the new entry, the files written or removed under base()/user and
 * base()/market, the pending-edit state in dirty_since, and the captured warnings.
 */
#include <optional>
#include <span>

#include <gtest/gtest.h>

#include "preset/preset_file.hpp"
#include "preset/preset_library.hpp"
#include "store_test_support.hpp"

using namespace zintu;
using namespace zintu::test;

namespace {

class LibraryOps : public ::testing::Test {
protected:
    stdfs::path base() const { return dir.path() / "presets"; }
    PresetStore load() { return settings.load(base(), clock); }

    TempDir dir;
    ManualClock clock;
    FakeSettings settings;
    LogCapture logs;
    // With both set, the author must come from USERNAME, not from USER.
    EnvVar username{"USERNAME", "ana"};
    EnvVar user{"USER", "root"};
};

}  // namespace

TEST_F(LibraryOps, CreateTwiceGivesTwoUserPresets) {
    write_file(base() / "user" / "z.toml", preset_text("z", "Zeta"));
    write_file(base() / "market" / "m.toml", preset_text("m", "Mercado"));
    PresetStore store = load();
    const std::string a = store.create_preset(VisualMode::WavyForm3).value();
    const std::string b = store.create_preset(VisualMode::WavyForm3).value();
    EXPECT_NE(a, b);
    const auto ids = ids_of(store);
    // After the 8 built-ins the order is z, then a and b, then m: created presets join the end of
    // the user run, before the market entries.
    EXPECT_EQ(std::vector<std::string>(ids.begin() + 8, ids.end()), (std::vector<std::string>{"z", a, b, "m"}));
    for (const auto& id : {a, b}) {
        // The id is the slug of the default name "Mi onda" plus a clock-based suffix, so two
        // creations differ.
        EXPECT_EQ(id.rfind("mi-onda-", 0), 0u) << id;
        const auto& e = store.entries[*store.index_of(id)];
        EXPECT_EQ(e.preset.name, "Mi onda");
        EXPECT_EQ(e.preset.author, "ana");
        EXPECT_EQ(e.preset.version, 1u);
        EXPECT_EQ(e.preset.params, VisualCfg::mode_defaults(VisualMode::WavyForm3));
        EXPECT_TRUE(stdfs::exists(base() / "user" / (id + ".toml")));
    }
    // Creating a preset does not make it current; index 0 stays current.
    EXPECT_EQ(store.current_index, 0u);  // not made current here

    const std::string h = store.create_preset(VisualMode::Hurricane).value();
    // The default name depends on the mode: Hurricane gives "Mi huracán".
    EXPECT_EQ(store.entries[*store.index_of(h)].preset.name, "Mi huracán");
}

TEST_F(LibraryOps, NewAndCopiedPresetsLeaveFilesTheStoreIgnoredAlone) {
    // The ids the clock would give first already name files the store did not load: one
    // broken, one with an id no user preset may have.
    const std::span<const std::string> none;
    const stdfs::path broken = base() / "user" / (new_preset_id(none, "Mi onda", clock) + ".toml");
    const stdfs::path foreign = base() / "user" / (new_preset_id(none, "Trazo (copia)", clock) + ".toml");
    write_file(broken, "name = [\n");
    write_file(foreign, preset_text("builtin-scope", "Falso"));
    PresetStore store = load();
    // Neither file is loaded, so only the 8 built-ins are present.
    ASSERT_EQ(store.entries.size(), 8u);

    // Both operations must pass over ids whose files exist on disk even though no entry holds
    // them.
    const std::string created = store.create_preset(VisualMode::WavyForm3).value();
    const std::optional<Result<std::string>> copied = store.duplicate_preset("builtin-scope");
    ASSERT_TRUE(copied && *copied);
    EXPECT_EQ(read_file(broken), "name = [\n");
    EXPECT_EQ(read_file(foreign), preset_text("builtin-scope", "Falso"));
    for (const std::string& id : {created, **copied}) {
        const stdfs::path own = base() / "user" / (id + ".toml");
        EXPECT_NE(own, broken);
        EXPECT_NE(own, foreign);
        // Each entry's file is its own new path, not one of the two ignored files.
        EXPECT_EQ(store.entries[*store.index_of(id)].file, own);
        EXPECT_TRUE(read_preset_file(own));
    }
}

TEST_F(LibraryOps, AuthorFromTheEnvironment) {
    {
        // Without USERNAME the author falls back to USER, "root".
        EnvVar u1("USERNAME", nullptr);
        EXPECT_EQ(preset_author_from_env(), "root");
        // With neither variable set the author is empty, and a created preset carries that empty
        // author.
        EnvVar u2("USER", nullptr);
        EXPECT_EQ(preset_author_from_env(), "");
        PresetStore store = load();
        const std::string id = store.create_preset(VisualMode::Scope).value();
        EXPECT_EQ(store.entries[*store.index_of(id)].preset.author, "");
    }
    // A USERNAME that is not valid UTF-8 is passed over in favour of USER.
    EnvVar bad("USERNAME", "\xff\xfe");
    EXPECT_EQ(preset_author_from_env(), "root");
}

TEST_F(LibraryOps, DuplicateCopiesLiveEditsAndFixesTheAuthor) {
    PresetStore store = load();
    VisualCfg live = store.current().preset.params;
    live.glow = 3.0f;
    // The live change to glow is applied to the current entry but not saved; the copy is expected
    // to carry it.
    store.apply_live_params(live);  // not yet saved
    const auto id = store.duplicate_preset("builtin-wavy_form3");
    ASSERT_TRUE(id && *id);
    const auto& copy = store.entries[*store.index_of(**id)];
    EXPECT_EQ(copy.source, PresetSource::User);
    // The copy belongs to the user source, gets " (copia)" on the name and the environment's
    // author, and restarts at version 1.
    EXPECT_EQ(copy.preset.name, "Onda (copia)");
    EXPECT_EQ(copy.preset.author, "ana");
    EXPECT_EQ(copy.preset.version, 1u);
    EXPECT_EQ(copy.preset.params.glow, 3.0f);
    EXPECT_FALSE(store.dirty_since);
    EXPECT_TRUE(stdfs::exists(base() / "builtin" / "wavy_form3.toml"));

    // An unknown id gives an empty optional, not a failed Result.
    EXPECT_FALSE(store.duplicate_preset("nope"));
}

TEST_F(LibraryOps, DuplicateKeepsOtherAuthorsAndCutsLongNames) {
    const std::string name58(58, 'x');
    write_file(base() / "user" / "u.toml",
               "id = \"u\"\nname = \"" + name58 + "\"\nauthor = \"Luz\"\nversion = 7\ntags = [\"a\"]\n");
    PresetStore store = load();
    const auto id = store.duplicate_preset("u");
    ASSERT_TRUE(id && *id);
    const auto& copy = store.entries[*store.index_of(**id)].preset;
    // A 58-character name plus " (copia)" is cut to 60 bytes: 58 + " (" = 60.
    EXPECT_EQ(copy.name, name58 + " (");
    // An author already set on the source preset is kept, and its tags are copied, while the
    // version still restarts at 1.
    EXPECT_EQ(copy.author, "Luz");
    EXPECT_EQ(copy.version, 1u);
    EXPECT_EQ(copy.tags, std::vector<std::string>{"a"});
}

TEST_F(LibraryOps, DeleteRules) {
    write_file(base() / "user" / "a.toml", preset_text("a", "A", "scope"));
    write_file(base() / "user" / "b.toml", preset_text("b", "B"));
    write_file(base() / "market" / "m.toml", preset_text("m", "M"));
    settings.active_preset = "m";
    PresetStore store = load();

    // Built-in or unknown: nothing changes.
    EXPECT_FALSE(store.delete_preset("builtin-scope"));
    EXPECT_FALSE(store.delete_preset("nope"));
    // Built-ins cannot be deleted and unknown ids are refused: 8 + a + b + m stays 11.
    EXPECT_EQ(store.entries.size(), 11u);

    // Before the current entry: the same entry stays current.
    EXPECT_TRUE(store.delete_preset("b"));
    EXPECT_FALSE(stdfs::exists(base() / "user" / "b.toml"));
    EXPECT_EQ(store.current().preset.id, "m");

    // The current entry: its unsaved edit is dropped, its mode's built-in is next.
    ASSERT_TRUE(store.select("a"));
    VisualCfg live = store.current().preset.params;
    live.exposure = 2.0f;
    store.apply_live_params(live);
    // Deleting the current entry drops its unsaved exposure edit. The built-in of the same mode,
    // scope, becomes current with that mode's defaults.
    EXPECT_TRUE(store.delete_preset("a"));
    EXPECT_FALSE(store.dirty_since);
    EXPECT_FALSE(stdfs::exists(base() / "user" / "a.toml"));
    EXPECT_EQ(store.current().preset.id, "builtin-scope");
    EXPECT_EQ(store.current().preset.params, VisualCfg::mode_defaults(VisualMode::Scope));

    // A file removed by hand: the entry goes all the same.
    stdfs::remove(base() / "market" / "m.toml");
    // The file is already gone, yet the entry is removed without a warning, leaving the 8
    // built-ins.
    EXPECT_TRUE(store.delete_preset("m"));
    EXPECT_EQ(store.entries.size(), 8u);
    EXPECT_TRUE(logs.lines().empty());
}

TEST_F(LibraryOps, FailedDeleteKeepsTheEntryAndItsEdit) {
    write_file(base() / "user" / "a.toml", preset_text("a", "A"));
    settings.active_preset = "a";
    PresetStore store = load();
    // A non-empty folder where the file was: it cannot be removed.
    stdfs::remove(base() / "user" / "a.toml");
    // A non-empty directory at the file's path cannot be removed as a file, which forces the
    // delete to fail.
    stdfs::create_directories(base() / "user" / "a.toml" / "inner");
    VisualCfg live = store.current().preset.params;
    live.exposure = 2.0f;
    store.apply_live_params(live);

    // On failure the entry stays current and its pending edit stays marked in dirty_since.
    EXPECT_FALSE(store.delete_preset("a"));
    EXPECT_EQ(store.current().preset.id, "a");
    EXPECT_TRUE(store.dirty_since);
    const auto path = (base() / "user" / "a.toml").string();
    auto lines = logs.lines();
    ASSERT_EQ(lines.size(), 1u);
    // One warning under zintu::preset names the path; the OS reason that follows is not checked.
    EXPECT_EQ(lines[0].rfind("warning zintu::preset: No se pudo borrar " + path + ": ", 0), 0u) << lines[0];
}

TEST_F(LibraryOps, DeleteRemovesTheFileTheEntryCameFrom) {
    Preset p;
    p.id = "noche-3fa2c1";
    p.name = "Noche";
    // The file name differs from the id, so the test shows that delete removes the file the entry
    // was loaded from, not id + ".toml".
    ASSERT_TRUE(save_preset(base() / "market" / "noche.zintu.toml", p));
    PresetStore store = load();
    ASSERT_TRUE(store.index_of("noche-3fa2c1"));
    EXPECT_TRUE(store.delete_preset("noche-3fa2c1"));
    EXPECT_FALSE(stdfs::exists(base() / "market" / "noche.zintu.toml"));
    FakeSettings s2;
    // A fresh load finds only the 8 built-ins.
    EXPECT_EQ(s2.load(base(), clock).entries.size(), 8u);  // it does not come back
}

TEST_F(LibraryOps, ExportBuiltinThenImportIt) {
    PresetStore store = load();
    const auto out = dir.path() / "out" / "onda.zintu.toml";
    ASSERT_TRUE(store.export_preset(*store.index_of("builtin-wavy_form3"), out));
    auto file = read_preset_file(out);
    ASSERT_TRUE(file);
    // An exported built-in has an empty id, so importing it later takes the id from the file name:
    // "onda.zintu.toml" gives "onda".
    EXPECT_EQ(file->id, "");
    EXPECT_EQ(file->name, "Onda");

    auto r = store.import_preset_file(out);
    ASSERT_TRUE(r) << fmt::format("{:#}", r.error());
    EXPECT_EQ(r->outcome, ImportOutcome::New);
    EXPECT_EQ(r->id, "onda");
    EXPECT_TRUE(stdfs::exists(base() / "market" / "onda.toml"));
}

TEST_F(LibraryOps, ExportWritesThePendingEditToo) {
    write_file(base() / "user" / "a.toml", preset_text("a", "A"));
    settings.active_preset = "a";
    PresetStore store = load();
    VisualCfg live = store.current().preset.params;
    live.contrast = 1.5f;
    store.apply_live_params(live);
    const auto out = dir.path() / "a.zintu.toml";
    // Exporting the current entry first saves the pending edit into the entry's own file, then
    // clears dirty_since.
    ASSERT_TRUE(store.export_preset(store.current_index, out));
    EXPECT_EQ(read_preset_file(out)->params.contrast, 1.5f);
    EXPECT_EQ(read_preset_file(out)->id, "a");
    EXPECT_EQ(read_preset_file(base() / "user" / "a.toml")->params.contrast, 1.5f);
    EXPECT_FALSE(store.dirty_since);

    // 99 is past the end of the entries, so the export fails with "preset inexistente".
    auto gone = store.export_preset(99, out);
    ASSERT_FALSE(gone);
    EXPECT_EQ(fmt::format("{:#}", gone.error()), "preset inexistente");

    // The parent folder would sit inside the regular file written above, so creating it fails and
    // the error names that path.
    auto blocked = store.export_preset(0, dir.path() / "a.zintu.toml" / "x.toml");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().text(), "creando " + (dir.path() / "a.zintu.toml").string());
}
