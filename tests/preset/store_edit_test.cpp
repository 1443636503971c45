/*
 * Tests PresetStore's editing paths against a presets folder under a fresh temporary directory,
 * with a manual clock, fake settings and captured log lines. A changed live parameter set marks
 * the store dirty with the clock reading of the first change. flush_if_due writes once a second
 * has passed since that reading, and flush_pending writes at once. Select, delete, duplicate,
 * create and import are judged by what is on disk afterwards. Many tests load a second store from
 * the same folder to show that the next start reads what was written, and that files the store
 * ignored keep their bytes.
 */
#include <chrono>
#include <functional>
#include <optional>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fakes/file_size_limit.hpp"
#include "preset/preset_file.hpp"
#include "preset/preset_store.hpp"
#include "store_test_support.hpp"

using namespace zintu;
using namespace zintu::test;
using namespace std::chrono_literals;

namespace {

// Each test gets a new fixture object and so its own dir. base() is the presets root inside it,
// and load() builds a store from that root with the fixture's settings and clock.
class StoreEdit : public ::testing::Test {
protected:
    stdfs::path base() const { return dir.path() / "presets"; }
    // The store is handed this clock, so the times it records are readings of clock, and only
    // clock.advance() moves them forward.
    PresetStore load() { return settings.load(base(), clock); }
    // The live parameters as the panel leaves them after a slider move.
    VisualCfg edited(const PresetStore& store, float sensitivity) {
        // The copy is taken from the current entry, so the result differs from it in sensitivity
        // only. The store is untouched until the caller passes the copy to apply_live_params.
        VisualCfg live = store.current().preset.params;
        live.sensitivity = sensitivity;
        return live;
    }

    // Shared state of a test. settings is read by every load(), so an active_preset set before
    // load() picks the store's current entry.
    TempDir dir;
    ManualClock clock;
    FakeSettings settings;
    LogCapture logs;
};

}  // namespace

TEST_F(StoreEdit, DelayedSaveOneSecondAfterTheFirstEdit) {
    write_file(base() / "user" / "mia.toml", preset_text("mia", "Mía"));
    settings.active_preset = "mia";
    PresetStore store = load();
    const auto file = base() / "user" / "mia.toml";
    // This snapshot is the file as loaded; it is compared later to prove nothing was written
    // before the delay ran out.
    const std::string before = read_file(file);

    // Unchanged parameters mark nothing.
    store.apply_live_params(store.current().preset.params);
    EXPECT_FALSE(store.dirty_since);

    // This is the first real change, so dirty_since takes the clock reading at this moment.
    store.apply_live_params(edited(store, 2.0f));
    const Instant first = clock.now();
    EXPECT_EQ(store.dirty_since, first);
    clock.advance(600ms);
    store.apply_live_params(edited(store, 2.5f));  // a continuing drag keeps the first time
    EXPECT_EQ(store.dirty_since, first);
    // 600ms + 399ms = 999ms after the first edit, one short of a second, so the file must still
    // equal the snapshot.
    clock.advance(399ms);
    store.flush_if_due();
    EXPECT_EQ(read_file(file), before);
    // The total is now 1000ms, so the edit is due. The flush writes the latest value, 2.5, and
    // clears dirty_since.
    clock.advance(1ms);
    store.flush_if_due();
    EXPECT_FALSE(store.dirty_since);
    auto saved = read_preset_file(file);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->params.sensitivity, 2.5f);

    // A clock reading before the edit is not due.
    store.apply_live_params(edited(store, 3.0f));
    // Setting the field directly places the edit five seconds after now. flush_if_due must leave
    // it pending rather than read the gap as a long time past.
    store.dirty_since = clock.now() + 5s;
    store.flush_if_due();
    EXPECT_TRUE(store.dirty_since);
    EXPECT_TRUE(logs.lines().empty());
}

// With no active preset set, the store starts on the first built-in, WavyForm3. The live params
// carry Scope as their mode, but the entry takes only their other values.
TEST_F(StoreEdit, LiveEditsKeepTheEntrysOwnMode) {
    PresetStore store = load();
    VisualCfg live = VisualCfg::mode_defaults(VisualMode::Scope);
    live.exposure = 2.0f;
    store.apply_live_params(live);
    EXPECT_EQ(store.current().preset.params.preset, VisualMode::WavyForm3);
    EXPECT_EQ(store.current().preset.params.exposure, 2.0f);
}

// A built-in has no file until it is edited. Its override goes to builtin/<mode key>.toml with id
// builtin-<mode key>, and it is removed when the params are the mode defaults again.
TEST_F(StoreEdit, BuiltinOverrideWrittenAndDeletedAtTheDefaults) {
    PresetStore store = load();
    const auto file = base() / "builtin" / "wavy_form3.toml";
    store.apply_live_params(edited(store, 2.0f));
    // flush_pending writes without waiting for the one-second delay, so no clock advance is
    // needed.
    store.flush_pending();
    ASSERT_TRUE(stdfs::exists(file));
    auto saved = read_preset_file(file);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->id, "builtin-wavy_form3");
    EXPECT_EQ(saved->params.sensitivity, 2.0f);

    // Back to exactly the mode defaults: the override goes.
    store.apply_live_params(VisualCfg::mode_defaults(VisualMode::WavyForm3));
    store.flush_pending();
    EXPECT_FALSE(stdfs::exists(file));
    // Already gone is no error.
    store.mark_dirty();
    store.flush_pending();
    EXPECT_TRUE(logs.lines().empty());

    // The next start sees the saved state.
    store.apply_live_params(edited(store, 3.0f));
    store.flush_pending();
    // entries[0] of the fresh store is the WavyForm3 built-in, now read from its override file.
    PresetStore again = load();
    EXPECT_EQ(again.entries[0].preset.params.sensitivity, 3.0f);
}

// Market entries take no edits. apply_live_params changes neither the params nor dirty_since, and
// even a forced mark_dirty plus flush leaves the installed file with the same bytes.
TEST_F(StoreEdit, InstalledPresetsTakeNoEdits) {
    write_file(base() / "market" / "m.toml", preset_text("m", "Importado"));
    settings.active_preset = "m";
    PresetStore store = load();
    const std::string before = read_file(base() / "market" / "m.toml");
    const VisualCfg stored = store.current().preset.params;
    store.apply_live_params(edited(store, 4.0f));
    EXPECT_EQ(store.current().preset.params, stored);
    EXPECT_FALSE(store.dirty_since);
    store.mark_dirty();
    store.flush_pending();
    EXPECT_EQ(read_file(base() / "market" / "m.toml"), before);
}

// Presets kept as links (in a dotfiles folder) get every edit at the file the link names,
// and stay links: a store read afresh sees the edit.
TEST_F(StoreEdit, PresetsKeptAsLinksAreEditedThroughThem) {
    const auto dotfiles = dir.path() / "dotfiles";
    write_file(dotfiles / "mia.toml", preset_text("mia", "Mía"));
    // Empty id and name with mode scope, so this file serves as an override for the Scope built-in
    // once it is linked under builtin/.
    write_file(dotfiles / "scope.toml", preset_text("", "", "scope"));
    stdfs::create_directories(base() / "user");
    stdfs::create_directories(base() / "builtin");
    stdfs::create_symlink(dotfiles / "mia.toml", base() / "user" / "mia.toml");
    // A relative target resolves from the link's own folder: from presets/builtin, ../.. reaches
    // dir.path(), then dotfiles/scope.toml.
    stdfs::create_symlink("../../dotfiles/scope.toml", base() / "builtin" / "scope.toml");
    settings.active_preset = "mia";
    PresetStore store = load();
    ASSERT_EQ(store.current().preset.id, "mia");

    // The first edit is written by the delayed path, and the second, after select, by
    // flush_pending, so both write paths go through links.
    store.apply_live_params(edited(store, 2.5f));
    clock.advance(1s);
    store.flush_if_due();
    ASSERT_TRUE(store.select("builtin-scope"));
    store.apply_live_params(edited(store, 3.5f));
    store.flush_pending();

    // The writes must reach the link targets and not replace the links with regular files.
    for (const char* link : {"user/mia.toml", "builtin/scope.toml"}) EXPECT_TRUE(stdfs::is_symlink(base() / link)) << link;
    const auto mia = read_preset_file(dotfiles / "mia.toml");
    ASSERT_TRUE(mia);
    EXPECT_EQ(mia->params.sensitivity, 2.5f);
    const auto scope = read_preset_file(dotfiles / "scope.toml");
    ASSERT_TRUE(scope);
    EXPECT_EQ(scope->params.sensitivity, 3.5f);
    // Exactly the two preset files remain next to the targets, so no temporary file was left in
    // dotfiles.
    EXPECT_EQ(folder_contents(dotfiles).size(), 2u);

    settings.active_preset = "mia";
    const PresetStore again = load();
    EXPECT_EQ(again.current().preset.params.sensitivity, 2.5f);
    // The message after << is built only when the check fails, so front() is read only from a
    // non-empty list.
    EXPECT_TRUE(logs.lines().empty()) << logs.lines().front();
}

TEST_F(StoreEdit, FailedWriteIsWarnedOnceAndNotRetried) {
    write_file(base() / "user" / "mia.toml", preset_text("mia", "Mía"));
    settings.active_preset = "mia";
    PresetStore store = load();
    // A folder where the file should go: the rename fails.
    stdfs::remove(base() / "user" / "mia.toml");
    // A directory with a child now sits where the preset file was loaded from, so the save cannot
    // put a file at that path.
    stdfs::create_directories(base() / "user" / "mia.toml" / "x");

    store.apply_live_params(edited(store, 2.0f));
    clock.advance(1s);
    store.flush_if_due();
    // A failed write still clears dirty_since; this is what keeps flush_if_due from retrying on
    // every call.
    EXPECT_FALSE(store.dirty_since);
    const auto path = (base() / "user" / "mia.toml").string();
    auto lines = logs.lines();
    ASSERT_EQ(lines.size(), 1u);
    // rfind(prefix, 0) == 0 checks a prefix only: the path, the step "escribiendo" and the path
    // again. The OS error text that follows is not pinned.
    EXPECT_EQ(lines[0].rfind("warning zintu::preset: No se pudo guardar el preset " + path + ": escribiendo " + path + ": ", 0),
              0u)
        << lines[0];
    // The edit stays in memory; nothing is tried again until the next edit.
    EXPECT_EQ(store.current().preset.params.sensitivity, 2.0f);
    // Five more seconds, both flush calls and a re-apply of the same value add no warning, because
    // equal params do not mark the store dirty again.
    clock.advance(5s);
    store.flush_if_due();
    store.flush_pending();
    store.apply_live_params(edited(store, 2.0f));
    EXPECT_EQ(logs.lines().size(), 1u);
}

TEST_F(StoreEdit, SelectWritesThePendingEditOfThePresetLeft) {
    write_file(base() / "user" / "a.toml", preset_text("a", "A"));
    settings.active_preset = "a";
    PresetStore store = load();
    store.apply_live_params(edited(store, 2.0f));

    // An unknown id yields an empty result, and the store does not flush.
    EXPECT_FALSE(store.select("nope"));
    EXPECT_TRUE(store.dirty_since);  // nothing flushed for an unknown id

    // A known id first writes the pending edit of the entry being left, here a.toml, then returns
    // the params of the new entry.
    auto params = store.select("builtin-scope");
    ASSERT_TRUE(params);
    EXPECT_EQ(*params, VisualCfg::mode_defaults(VisualMode::Scope));
    EXPECT_EQ(store.current().preset.id, "builtin-scope");
    EXPECT_FALSE(store.dirty_since);
    auto saved = read_preset_file(base() / "user" / "a.toml");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->params.sensitivity, 2.0f);
}

TEST_F(StoreEdit, AddUserPresetKeepsTheCurrentEntry) {
    write_file(base() / "user" / "u.toml", preset_text("u", "Usuario"));
    write_file(base() / "market" / "m.toml", preset_text("m", "Mercado"));
    settings.active_preset = "m";
    PresetStore store = load();
    // Eight built-ins come first, then the user entry u at 8, then the market entry m at 9.
    ASSERT_EQ(store.current_index, 9u);

    Preset p;
    p.id = "ignored";
    p.name = "  Mi Noche  ";
    p.tags = {"  CHILL "};
    // The id "ignored" is not used. The new id is built from the trimmed, lower-cased name as
    // "mi-noche-" plus six characters, for example 9 + 6 = 15 in all.
    const std::string id = store.add_user_preset(p).value();
    EXPECT_EQ(id.rfind("mi-noche-", 0), 0u) << id;
    EXPECT_EQ(id.size(), std::string("mi-noche-").size() + 6);
    // The new entry lands at 9, after u, although "Mi Noche" sorts before "Usuario". m moves to 10
    // and stays current.
    EXPECT_EQ(ids_of(store)[9], id);
    EXPECT_EQ(store.current().preset.id, "m");
    EXPECT_EQ(store.entries[9].preset.name, "Mi Noche");  // normalised
    EXPECT_EQ(store.entries[9].preset.tags, std::vector<std::string>{"chill"});
    EXPECT_EQ(store.entries[9].source, PresetSource::User);
    EXPECT_TRUE(stdfs::exists(base() / "user" / (id + ".toml")));

    // With the same wall clock a second one still gets a different id.
    const std::string id2 = store.add_user_preset(p).value();
    EXPECT_NE(id2, id);
}

// A new preset the disk did not take is not added: nothing could name it at the next start.
TEST_F(StoreEdit, AddUserPresetWriteFailureAddsNothing) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string reason;  // the logged chain after "No se pudo guardar el preset nuevo: "
        std::size_t size_limit;
    };
    const stdfs::path user = base() / "user";
    // In the first case a regular file at the user folder path makes creating the folder fail. In
    // the second the folder exists, and a FileSizeLimit of 8 is held while the preset is added.
    const Case cases[] = {
        {"a file where the folder goes", [&] { write_file(user, "a file in the way"); },
         "creando " + user.string() + ": Not a directory (os error 20)", 0},
        {"a file too large for the disk", [&] { stdfs::create_directories(user); }, "escribiendo ", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both cases share the fixture's folder, so each starts by clearing whatever the previous
        // case arranged.
        stdfs::remove_all(user);
        c.arrange();
        write_file(base() / "market" / "m.toml", preset_text("m", "Mercado"));
        settings.active_preset = "m";
        PresetStore store = load();
        const auto before = ids_of(store);
        // Clearing here means the single expected line comes from add_user_preset and not from
        // load.
        logs.clear();
        Preset p;
        p.name = "Nueva";
        Result<std::string> id;
        {
            // The optional holds a limit only when size_limit is non-zero. The inner braces end it
            // before the checks and before the next case's load.
            std::optional<test::FileSizeLimit> limit;
            if (c.size_limit) limit.emplace(c.size_limit);
            id = store.add_user_preset(p);
        }
        ASSERT_FALSE(id);
        // "{:#}" prints the error with its chain of causes, and that text must begin with the
        // case's reason.
        EXPECT_EQ(fmt::format("{:#}", id.error()).rfind(c.reason, 0), 0u) << fmt::format("{:#}", id.error());
        EXPECT_EQ(ids_of(store), before);
        EXPECT_EQ(store.current().preset.id, "m");
        const auto lines = logs.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], fmt::format("warning zintu::preset: No se pudo guardar el preset nuevo: {:#}", id.error()));
        // In the first case a file stands where the folder would be, so the emptiness check runs
        // only when a real folder exists.
        if (stdfs::is_directory(user)) {
            EXPECT_TRUE(stdfs::is_empty(user)) << "no file, no temporary file";
        }
    }
}

TEST_F(StoreEdit, PresetReadFromAnotherFileNameKeepsOneFile) {
    // An exchanged file copied into the user folder under its export name.
    Preset p;
    p.id = "noche-3fa2c1";
    p.name = "Noche";
    ASSERT_TRUE(save_preset(base() / "user" / "noche.zintu.toml", p));
    settings.active_preset = "noche-3fa2c1";
    PresetStore store = load();
    EXPECT_EQ(store.current().file, base() / "user" / "noche.zintu.toml");

    // The first write moves the entry to user/<id>.toml and removes the file it was read from, so
    // the preset stays in one file.
    store.apply_live_params(edited(store, 2.0f));
    store.flush_pending();
    EXPECT_TRUE(stdfs::exists(base() / "user" / "noche-3fa2c1.toml"));
    EXPECT_FALSE(stdfs::exists(base() / "user" / "noche.zintu.toml"));
    EXPECT_EQ(store.current().file, base() / "user" / "noche-3fa2c1.toml");

    FakeSettings s2;
    PresetStore again = s2.load(base(), clock);
    // Eight built-ins plus the one user preset give 9 entries, and the moved preset is at index 8.
    ASSERT_EQ(again.entries.size(), 9u);
    EXPECT_EQ(again.entries[8].preset.params.sensitivity, 2.0f);
    EXPECT_TRUE(logs.lines().empty());
}

TEST_F(StoreEdit, WriteNeverLandsOnAnotherEntrysFile) {
    // "a.toml" holds the preset with id "b" and "b.toml" the one with id "a".
    write_file(base() / "user" / "a.toml", preset_text("b", "Be"));
    write_file(base() / "user" / "b.toml", preset_text("a", "A"));
    settings.active_preset = "b";
    PresetStore store = load();
    // The edit of id b must go to a.toml, the file b was read from, and not to b.toml, which holds
    // a.
    store.apply_live_params(edited(store, 2.0f));
    store.flush_pending();
    FakeSettings s2;
    PresetStore again = s2.load(base(), clock);
    // 8 built-ins + 2 user presets: neither write dropped or swapped an entry.
    ASSERT_EQ(again.entries.size(), 10u);
    EXPECT_EQ(again.entries[again.index_of("b").value()].preset.params.sensitivity, 2.0f);
    EXPECT_EQ(again.entries[again.index_of("a").value()].preset.name, "A");
}

TEST_F(StoreEdit, FilesTheStoreIgnoredSurviveEditsRenamesAndDelete) {
    // "a.toml" is loaded as "x"; "x.toml" is ignored, as a second "x" or as a broken file.
    struct Case {
        const char* what;
        std::string ignored;
        std::string warning;
    } cases[] = {
        {"same id",
         "id = \"x\"\nname = \"X original\"\ndescription = \"La primera.\"\n\n[params]\npreset = \"hurricane\"\n",
         "Preset con id repetido o inválido: "},
        {"broken", "id = \"x\"\nname = 5\n", "Preset inválido ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        const stdfs::path folder = tmp.path() / "user";
        // own is the file the entry x comes from. ignored is x.toml, the name an id of x would
        // usually take.
        const stdfs::path own = folder / "a.toml", ignored = folder / "x.toml";
        write_file(own, preset_text("x", "A (copia de X)", "ambience"));
        write_file(ignored, c.ignored);
        logs.clear();
        FakeSettings s;
        s.active_preset = "x";
        PresetStore store = s.load(tmp.path(), clock);
        ASSERT_EQ(store.current().preset.name, "A (copia de X)");
        const auto lines = logs.lines();
        ASSERT_EQ(lines.size(), 1u);
        // The two cases differ in the warning prefix, but each warning must name the ignored file.
        EXPECT_NE(lines[0].find(c.warning + ignored.string()), std::string::npos) << lines[0];

        // A live edit, written a second later.
        VisualCfg live = store.current().preset.params;
        live.exposure = 2.0f;
        store.apply_live_params(live);
        clock.advance(1s);
        store.flush_if_due();
        // The edit went to own, and x.toml keeps the exact text it was written with.
        EXPECT_EQ(read_file(ignored), c.ignored);
        auto saved = read_preset_file(own);
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->name, "A (copia de X)");
        // The saved file keeps the mode from own, ambience, not the mode of the ignored file.
        EXPECT_EQ(saved->params.preset, VisualMode::Ambience);
        EXPECT_EQ(saved->params.exposure, 2.0f);

        // A new name from the panel.
        store.current_mut().preset.name = "A renombrada";
        store.mark_dirty();
        store.flush_pending();
        EXPECT_EQ(read_file(ignored), c.ignored);
        FakeSettings s2;
        PresetStore again = s2.load(tmp.path(), clock);
        ASSERT_TRUE(again.index_of("x"));
        EXPECT_EQ(again.entries[*again.index_of("x")].preset.name, "A renombrada");
        EXPECT_EQ(again.entries[*again.index_of("x")].preset.params.exposure, 2.0f);

        // Deleting takes the entry's own file only.
        EXPECT_TRUE(store.delete_preset("x"));
        EXPECT_FALSE(stdfs::exists(own));
        EXPECT_EQ(read_file(ignored), c.ignored);
    }
}

TEST_F(StoreEdit, PresetWithoutAFileOfItsOwnNeverTakesAnotherOne) {
    // A user entry that has no file yet (the store never adds one, but the entry allows it).
    PresetStore store = load();
    const std::string id = "nueva-0a0b0c";
    Preset p;
    p.id = id;
    p.name = "Nueva";
    // std::nullopt is the entry's file, so the store has no file of its own for this entry.
    store.entries.push_back(PresetEntry{p, PresetSource::User, std::nullopt});
    // Meanwhile a file of that name appears.
    const stdfs::path other = base() / "user" / (id + ".toml");
    const std::string text = preset_text("otra", "Otra");
    write_file(other, text);
    logs.clear();

    ASSERT_TRUE(store.select(id));
    store.apply_live_params(edited(store, 2.0f));
    store.flush_pending();
    // The file at the id's path was not loaded for this entry, so the store keeps its text and
    // warns instead of writing.
    EXPECT_EQ(read_file(other), text);
    const auto lines = logs.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "warning zintu::preset: No se pudo guardar el preset " + other.string() +
                            ": ya hay otro archivo con ese nombre");

    // The delete succeeds for the entry, yet the unrelated file at its id's path survives.
    EXPECT_TRUE(store.delete_preset(id));
    EXPECT_EQ(read_file(other), text);
}

TEST_F(StoreEdit, ReloadKeepsTheCurrentPresetById) {
    write_file(base() / "market" / "b.toml", preset_text("b", "Bravo"));
    settings.active_preset = "b";
    PresetStore store = load();
    write_file(base() / "market" / "a.toml", preset_text("a", "Alfa"));
    // Reloading market re-sorts its entries: "Alfa" before "Bravo", so b is last and is still
    // found as current by its id.
    store.reload_source(PresetSource::Market);
    EXPECT_EQ(ids_of(store).back(), "b");
    EXPECT_EQ(store.current().preset.id, "b");

    stdfs::remove(base() / "market" / "b.toml");
    // Once b's file is gone, the current id no longer exists after the reload, and current_index
    // falls back to 0, the first built-in.
    store.reload_source(PresetSource::Market);
    EXPECT_EQ(store.current_index, 0u);
    EXPECT_EQ(ids_of(store).back(), "a");
}

// After every operation a store read afresh from the folder holds the same entry for every id of
// the store in memory, and the files the store ignored are as they were. Layouts where another
// file claims an entry's id (in any case of its name) are where a write could move an entry
// behind a file that wins at the next start.
TEST_F(StoreEdit, EveryOperationLeavesWhatTheNextStartReads) {
    // Each layout is a set of files under the presets folder, and ids lists the preset ids
    // imported during the run.
    struct Layout {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;  // under the presets folder
        std::vector<std::string> ids;                            // imported, once before and once after deletes
    };
    const std::vector<Layout> layouts = {
        {"a second copy of the id sorts after the id's file",
         {{"user/a.toml", preset_text("x", "A mio", "ambience")},
          {"user/b.toml", preset_text("x", "B copia vieja", "scope")}},
         {"x"}},
        {"a file named in capitals holds the id",
         {{"user/X.toml", preset_text("X", "X mayúscula", "scope")},
          {"user/a.toml", preset_text("x", "A mio", "ambience")}},
         {"x"}},
        {"a second copy without an id",
         {{"user/noche.zintu.toml", preset_text("", "Noche")}, {"user/z.toml", preset_text("noche", "Zeta")}},
         {"noche"}},
        {"the id's file is a second copy",
         {{"user/a.toml", preset_text("x", "A mio", "ambience")},
          {"user/x.toml", preset_text("x", "X original", "hurricane")}},
         {"x"}},
        {"the id's file is broken",
         {{"user/a.toml", preset_text("x", "A mio", "ambience")}, {"user/x.toml", "id = \"x\"\nname = 5\n"}},
         {"x"}},
        {"two installed copies",
         {{"market/a.toml", preset_text("m", "M primera", "alchemy")},
          {"market/b.toml", preset_text("m", "M segunda", "niagara")}},
         {"m"}},
        {"an installed file with a user preset's id",
         {{"user/a.toml", preset_text("x", "A mio", "ambience")},
          {"market/q.toml", preset_text("x", "Q importada", "windmill")}},
         {"x"}},
        {"nothing repeated",
         {{"user/a.toml", preset_text("a", "A")},
          {"user/noche.zintu.toml", preset_text("noche-3fa2c1", "Noche")},
          {"market/m.toml", preset_text("m", "M")}},
         {"a", "noche-3fa2c1", "m"}},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.what);
        TempDir tmp;
        const stdfs::path root = tmp.path() / "presets";
        for (const auto& [rel, text] : layout.files) write_file(root / rel, text);
        FakeSettings s;
        PresetStore store = s.load(root, clock);

        // Every file no entry was read from, as it is now.
        std::map<std::string, std::string> ignored = folder_contents(root);
        // Drops folders, which folder_contents marks as "<carpeta>", and files some entry was read
        // from. What remains are the files the store ignored.
        std::erase_if(ignored, [&](const auto& f) {
            if (f.second == "<carpeta>") return true;
            for (const PresetEntry& e : store.entries)
                if (e.file == root / f.first) return true;
            return false;
        });
        // Loads a fresh store after each step. Every in-memory entry must be found by id with the
        // same name and file and compare equal, and each ignored file must keep its bytes.
        const auto check = [&](const std::string& step) {
            SCOPED_TRACE(step);
            FakeSettings again;
            const PresetStore fresh = again.load(root, clock);
            for (const PresetEntry& e : store.entries) {
                const auto j = fresh.index_of(e.preset.id);
                ASSERT_TRUE(j) << e.preset.id;
                const PresetEntry& f = fresh.entries[*j];
                EXPECT_EQ(f.preset.name, e.preset.name) << e.preset.id;
                EXPECT_EQ(f.file, e.file) << e.preset.id;
                EXPECT_TRUE(f == e) << e.preset.id;
            }
            for (const auto& [rel, bytes] : ignored) EXPECT_EQ(read_file(root / rel), bytes) << rel;
        };

        // own holds the user and market ids, the entries that have files of their own at load.
        std::vector<std::string> own;
        for (const PresetEntry& e : store.entries)
            if (e.source != PresetSource::Builtin) own.push_back(e.preset.id);
        // A key every mode's file keeps.
        float exposure = 1.0f;
        for (const std::string& id : own) {
            ASSERT_TRUE(store.select(id));
            VisualCfg live = store.current().preset.params;
            // The += runs first, so successive edits set 1.25, 1.5, 1.75 and so on, a different
            // value for each id.
            live.exposure = exposure += 0.25f;
            store.apply_live_params(live);
            clock.advance(1s);
            store.flush_if_due();
            check("edit of " + id);
            // Only user entries are renamed; market entries are still checked after their
            // attempted edit.
            if (store.current().source != PresetSource::User) continue;
            store.current_mut().preset.name = "Renombrado " + id;
            store.mark_dirty();
            store.flush_pending();
            check("new name of " + id);
        }
        for (const std::string& id : own) {
            // value() unwraps the result, and what it holds must be truthy for the copy to count
            // as made.
            ASSERT_TRUE(store.duplicate_preset(id).value());
            check("copy of " + id);
        }
        ASSERT_TRUE(store.create_preset(VisualMode::Scope));
        check("new preset");
        // Each import pre-increments version, so the imported files carry 6, 7, 8 and so on as
        // preset_text's fourth argument, each higher than the last.
        unsigned version = 5;
        const auto import_all = [&](const std::string& when) {
            for (const std::string& id : layout.ids) {
                const stdfs::path file = tmp.path() / "in" / (id + ".zintu.toml");
                write_file(file, preset_text(id, "Importado " + id, "alchemy", ++version));
                ASSERT_TRUE(store.import_preset_file(file));
                check("import of " + id + " " + when);
            }
        };
        // The same ids are imported while their entries still exist, then again after they have
        // been deleted.
        import_all("before the deletes");
        for (const std::string& id : own) {
            ASSERT_TRUE(store.delete_preset(id));
            check("delete of " + id);
        }
        import_all("after the deletes");
    }
}
