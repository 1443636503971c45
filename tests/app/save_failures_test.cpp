// Saves the disk does not take: the status line says so with the log's own text, once per
// kind until a save of that kind works again, and nothing that was not written is kept as
// if it had been. The disk is "full" through a file size limit, which holds for root too.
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

TEST(SaveNoticesTest, EachKindIsShownOnceUntilItWorksAgain) {
    SaveNotices notices;
    const std::optional<std::string> ok;
    struct Step {
        SaveKind kind;
        std::optional<std::string> failure;
        std::optional<std::string> shown;
    };
    const Step steps[] = {
        {SaveKind::Settings, ok, std::nullopt},
        {SaveKind::Settings, "config lleno", "config lleno"},
        {SaveKind::Settings, "config lleno", std::nullopt},
        {SaveKind::Settings, "config de solo lectura", std::nullopt},  // still the same failing kind
        {SaveKind::PresetEdit, "preset lleno", "preset lleno"},         // the other kind on its own
        {SaveKind::PresetEdit, "preset lleno", std::nullopt},
        {SaveKind::Settings, ok, std::nullopt},
        {SaveKind::PresetEdit, "preset lleno", std::nullopt},  // the settings' success is not the preset's
        {SaveKind::Settings, "config lleno", "config lleno"},
        {SaveKind::PresetEdit, ok, std::nullopt},
        {SaveKind::PresetEdit, "preset lleno", "preset lleno"},
    };
    int i = 0;
    for (const Step& s : steps) EXPECT_EQ(notices.note(s.kind, s.failure), s.shown) << "step " << i++;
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

TEST_F(SaveFailures, FailedSettingsAndPresetSavesAreShownOncePerKind) {
    CapturedLog log;
    auto& a = make(true);
    a.handle_action(UiAction::new_preset(VisualMode::WaveRing), &io);
    ASSERT_EQ(user_files().size(), 1u);
    a.status_message.reset();

    // The disk fills up: "Guardar" fails for the settings.
    {
        test::FileSizeLimit full(8);
        a.handle_action(UiAction::plain(Tag::Save), &io);
    }
    const std::string settings_failure = "No se pudo guardar la config: escribiendo " + config_file().string() +
                                         ": File too large (os error 27)";
    EXPECT_EQ(status(), settings_failure);
    EXPECT_EQ(logged(log, "No se pudo guardar la config"), std::vector<std::string>{settings_failure});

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
    EXPECT_TRUE(preset_failures[0].ends_with(": File too large (os error 27)")) << preset_failures[0];
    EXPECT_EQ(status(), preset_failures[0]);

    // Dragging on: every save fails again, is logged again, and the status line stays quiet.
    a.status_message.reset();
    {
        test::FileSizeLimit full(8);
        for (float v : {1.6f, 1.7f}) {
            a.config.live_params.exposure = v;
            frame();
            frame(1100ms);
            a.handle_action(UiAction::plain(Tag::Save), &io);
        }
    }
    EXPECT_FALSE(a.status_message) << status();
    EXPECT_EQ(logged(log, "No se pudo guardar la config").size(), 3u);
    EXPECT_EQ(logged(log, "No se pudo guardar el preset ").size(), 3u);

    // Space again: both saves work and say nothing; the next failure of each is shown again.
    a.config.live_params.exposure = 1.8f;
    a.handle_action(UiAction::plain(Tag::Save), &io);
    EXPECT_FALSE(a.status_message) << status();
    EXPECT_EQ(read_preset_file(user_folder() / (a.config.active_preset + ".toml"))->params.exposure, 1.8f);
    EXPECT_NE(read_file(config_file()).find("active_preset = \"" + a.config.active_preset + "\""), std::string::npos);
    {
        test::FileSizeLimit full(8);
        a.handle_action(UiAction::plain(Tag::Save), &io);
    }
    EXPECT_EQ(status(), settings_failure);
    a.status_message.reset();
    {
        test::FileSizeLimit full(8);
        a.config.live_params.exposure = 1.9f;
        frame();
        frame(1100ms);
    }
    EXPECT_TRUE(status().starts_with("No se pudo guardar el preset ")) << status();
}

// "Crear" and "Duplicar" on a full disk: nothing is added or selected, the status line gives
// the log's text with the system's reason, and the settings never name the lost preset.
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
        EXPECT_EQ(status(), lines[0]);
        EXPECT_TRUE(status().starts_with("No se pudo guardar el preset nuevo: escribiendo " + user_folder().string()))
            << status();
        EXPECT_TRUE(status().ends_with(".toml.tmp: File too large (os error 27)")) << status();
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
