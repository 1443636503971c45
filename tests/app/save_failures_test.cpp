// Saves the disk does not take: the status line says so, with the file's name and the
// system's reason, at every failure until a save of that kind works again, and nothing that
// was not written is kept as if it had been. The disk is "full" through a file size limit, which holds for root too.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/save_notices.hpp"
#include "app_fixture.hpp"
#include "fakes/file_size_limit.hpp"
#include "preset/preset_library.hpp"

namespace zintu::apptest {
namespace {

using app::DockTab;
using app::SaveKind;
using app::SaveNotices;
using app::UiAction;
using Tag = UiAction::Tag;
using namespace std::chrono_literals;

TEST(SaveNoticesTest, EveryFailureIsSaidAndASaveThatWorksAgainWithdrawsIt) {
    SaveNotices notices;
    const std::optional<std::string> ok, none;
    struct Step {
        SaveKind kind;
        std::optional<std::string> failure;
        std::optional<std::string> shown;
        std::optional<std::string> withdrawn;
    };
    const Step steps[] = {
        {SaveKind::Settings, ok, none, none},
        {SaveKind::Settings, "config lleno", "config lleno", none},
        {SaveKind::Settings, "config lleno", "config lleno", none},  // still failing: said again
        {SaveKind::Settings, "config de solo lectura", "config de solo lectura", none},
        {SaveKind::PresetEdit, "preset lleno", "preset lleno", none},  // the other kind on its own
        {SaveKind::Settings, ok, none, "config de solo lectura"},    // the last one said
        {SaveKind::Settings, ok, none, none},                          // nothing left to take away
        {SaveKind::PresetEdit, "preset lleno", "preset lleno", none},  // the settings' success is not the preset's
        {SaveKind::PresetEdit, ok, none, "preset lleno"},
    };
    int i = 0;
    for (const Step& s : steps) {
        const SaveNotices::Outcome o = notices.note(s.kind, s.failure);
        EXPECT_EQ(o.show, s.shown) << "step " << i;
        EXPECT_EQ(o.withdrawn, s.withdrawn) << "step " << i++;
    }
}

struct SaveFailures : AppFixture {
    std::string status() const { return app->status_message ? app->status_message->first : std::string(); }
    // The logged texts that start with `prefix`.
    static std::vector<std::string> logged(const CapturedLog& log, const std::string& prefix) {
        std::vector<std::string> out;
        for (const auto& text : log.sink->texts())
            if (text.starts_with(prefix)) out.push_back(text);
        return out;
    }
    std::vector<std::string> user_files() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(user_folder(), ec))
            out.push_back(e.path().filename().string());
        return out;
    }
};

TEST_F(SaveFailures, EveryFailedSaveIsShownWithItsFileAndReasonUntilOneWorks) {
    CapturedLog log;
    auto& a = make(true);
    a.handle_action(UiAction::new_preset(VisualMode::WaveRing), &io);
    ASSERT_EQ(user_files().size(), 1u);
    a.status_message.reset();
    const std::string preset_file = a.config.active_preset + ".toml";
    const std::string too_large = ": File too large (os error 27)";

    // The disk fills up: "Guardar" fails for the settings. The status line names the file
    // and the reason; the log has the whole path and every cause.
    {
        test::FileSizeLimit full(8);
        a.handle_action(UiAction::plain(Tag::Save), &io);
    }
    EXPECT_EQ(status(), "No se pudo guardar config.toml" + too_large);
    EXPECT_EQ(logged(log, "No se pudo guardar la config"),
              std::vector<std::string>{"No se pudo guardar la config: escribiendo " + config_file().string() + too_large});

    // An edit of the current preset is saved a second later; it fails too, and is shown.
    a.status_message.reset();
    {
        test::FileSizeLimit full(8);
        a.config.live_params.exposure = 1.5f;
        frame();
        frame(1100ms);
    }
    const auto preset_failures = logged(log, "No se pudo guardar el preset ");
    ASSERT_EQ(preset_failures.size(), 1u);
    const std::string preset_path = (user_folder() / preset_file).string();
    EXPECT_TRUE(preset_failures[0].starts_with("No se pudo guardar el preset " + preset_path + ": escribiendo " +
                                               preset_path))
        << preset_failures[0];
    EXPECT_TRUE(preset_failures[0].ends_with(too_large)) << preset_failures[0];
    EXPECT_EQ(status(), "No se pudo guardar " + preset_file + too_large);

    // Dragging on: every save fails again, is logged once more and said once more.
    for (float v : {1.6f, 1.7f}) {
        a.status_message.reset();
        test::FileSizeLimit full(8);
        a.config.live_params.exposure = v;
        frame();
        frame(1100ms);
        EXPECT_EQ(status(), "No se pudo guardar " + preset_file + too_large);
        a.status_message.reset();
        a.handle_action(UiAction::plain(Tag::Save), &io);
        EXPECT_EQ(status(), "No se pudo guardar config.toml" + too_large);
    }
    EXPECT_EQ(logged(log, "No se pudo guardar la config").size(), 3u);
    EXPECT_EQ(logged(log, "No se pudo guardar el preset ").size(), 3u);

    // Space again: a save that works takes its own kind's notice off the status line, and
    // leaves any other text there.
    a.config.live_params.exposure = 1.8f;
    frame();
    frame(1100ms);
    EXPECT_EQ(status(), "No se pudo guardar config.toml" + too_large) << "the preset's success is not the settings'";
    EXPECT_EQ(read_preset_file(user_folder() / preset_file)->params.exposure, 1.8f);
    a.handle_action(UiAction::plain(Tag::Save), &io);
    EXPECT_FALSE(a.status_message) << status();
    EXPECT_NE(read_file(config_file()).find("active_preset = \"" + a.config.active_preset + "\""), std::string::npos);
    {
        test::FileSizeLimit full(8);
        a.handle_action(UiAction::plain(Tag::Save), &io);
    }
    a.set_status("Preset creado");
    a.handle_action(UiAction::plain(Tag::Save), &io);
    EXPECT_EQ(status(), "Preset creado");
}

// "Crear" and "Duplicar" on a full disk: nothing is added or selected, the status line gives
// the system's reason, and the settings never name the lost preset.
TEST_F(SaveFailures, NewPresetThatCouldNotBeWrittenIsNotAdded) {
    struct Case {
        const char* what;
        UiAction action;
    };
    const Case cases[] = {
        {"Crear", UiAction::new_preset(VisualMode::Scope)},
        {"Duplicar", UiAction::with_id(Tag::DuplicatePreset, "builtin-wavy_form3")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CapturedLog log;
        auto& a = make(true);
        a.dock_tab = DockTab::Color;
        const std::size_t entries = a.presets->entries.size();
        const std::string active = a.config.active_preset;
        {
            test::FileSizeLimit full(8);
            a.handle_action(c.action, &io);
        }
        const auto lines = logged(log, "No se pudo guardar el preset nuevo: ");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].starts_with("No se pudo guardar el preset nuevo: escribiendo " + user_folder().string()))
            << lines[0];
        EXPECT_TRUE(lines[0].ends_with(".toml.tmp: File too large (os error 27)")) << lines[0];
        EXPECT_EQ(status(), "No se pudo guardar el preset nuevo: File too large (os error 27)");
        EXPECT_EQ(a.presets->entries.size(), entries);
        EXPECT_EQ(a.config.active_preset, active);
        EXPECT_EQ(a.presets->current().preset.id, active);
        EXPECT_EQ(a.dock_tab, DockTab::Color);
        EXPECT_FALSE(a.undo.can_undo());
        EXPECT_TRUE(user_files().empty());

        a.handle_action(UiAction::plain(Tag::Save), &io);
        EXPECT_NE(read_file(config_file()).find("active_preset = \"" + active + "\""), std::string::npos);
        app.reset();
    }
}

// A good file the disk did not take is reported as not written, with the reason; a broken
// one is still invalid.
TEST_F(SaveFailures, ImportOntoAFullDiskIsAWriteFailure) {
    CapturedLog log;
    auto& a = make(true);
    const auto good = write_preset_file("noche", "Noche", VisualMode::Alchemy);
    const auto broken = dir / "roto.zintu.toml";
    std::ofstream(broken) << "name = [\n";
    const std::vector<std::filesystem::path> paths{good, broken};
    {
        test::FileSizeLimit full(8);
        a.import_preset_files(paths);
    }
    const auto market = dir / "zintu" / "presets" / "market";
    const std::string reason = "escribiendo " + (market / "noche.toml.tmp").string() + ": File too large (os error 27)";
    EXPECT_EQ(status(), "Importación: 1 inválido(s) · 1 sin guardar: " + reason);
    EXPECT_EQ(logged(log, "No se pudo importar " + good.string()),
              std::vector<std::string>{"No se pudo importar " + good.string() + ": " + reason});
    EXPECT_FALSE(a.presets->index_of("noche"));
    EXPECT_FALSE(std::filesystem::exists(market / "noche.toml"));

    // With space again it goes in.
    a.import_preset_files(std::vector<std::filesystem::path>{good});
    EXPECT_EQ(status(), "Importación: 1 nuevo(s)");
    EXPECT_EQ(a.config.active_preset, "noche");
}

}  // namespace
}  // namespace zintu::apptest
