// Export, import and the gallery folder through an in-memory desktop shell.
#include <filesystem>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "fakes/fake_shell.hpp"
#include "preset/preset_file.hpp"

namespace zintu::apptest {
namespace {

using app::DockTab;
using app::UiAction;
using Tag = UiAction::Tag;

// Builds the App with a FakeShell that shares the `shell` state, so a test can queue dialog
// answers and read back every dialog and folder request the app made.
struct ShellTest : AppFixture {
    app::App& make_with_shell() {
        AppServices s = services();
        s.shell = std::make_shared<fakes::FakeShell>(shell);
        app = std::make_unique<app::App>(runner::CreationContext{}, true, false, Config{}, s);
        // This handle must reach each dialog as its parent window.
        app->window_handle = 0x2a00007;
        return *app;
    }
    // Gives an empty string when there is no status message, so tests compare text without
    // checking the optional first.
    std::string status() const { return app->status_message ? app->status_message->first : std::string(); }

    std::shared_ptr<fakes::FakeShellState> shell = std::make_shared<fakes::FakeShellState>();
};

TEST_F(ShellTest, ExportAsksForAFileWithTheSuggestedNameAndWritesThePreset) {
    CapturedLog log;
    auto& a = make_with_shell();
    // The new preset becomes the active one. Its id is the one exported below, and the dialog
    // suggests "mi-anillo.zintu.toml" for it.
    a.handle_action(UiAction::new_preset(VisualMode::WaveRing), &io);
    const std::string mine = a.config.active_preset;
    // Cleared so the test can see that the cancelled export sets no message.
    a.status_message.reset();

    // Cancelled: nothing written, nothing shown.
    a.handle_action(UiAction::with_id(Tag::ExportPreset, mine), &io);
    ASSERT_EQ(shell->saves.size(), 1u);
    EXPECT_EQ(shell->saves[0].dialog.title, "Exportar preset");
    EXPECT_EQ(shell->saves[0].dialog.suggested_name, "mi-anillo.zintu.toml");
    EXPECT_EQ(shell->saves[0].dialog.filter.name, "Preset de Zintu");
    EXPECT_EQ(shell->saves[0].dialog.filter.extensions, std::vector<std::string>{"toml"});
    EXPECT_EQ(shell->saves[0].parent, 0x2a00007u) << "attached to our window";
    EXPECT_FALSE(a.status_message);

    // The live edit reaches the file.
    a.config.live_params.exposure = 2.25f;
    const auto out = dir / "fuera.toml";
    shell->save_answers.push_back(out);
    a.handle_action(UiAction::with_id(Tag::ExportPreset, mine), &io);
    EXPECT_EQ(status(), "Exportado a " + out.string());
    auto written = read_preset_file(out);
    ASSERT_TRUE(written) << written.error().full();
    EXPECT_EQ(written->id, mine);
    EXPECT_EQ(written->params.exposure, 2.25f);

    // A built-in preset leaves without its id.
    const auto builtin = dir / "onda.zintu.toml";
    shell->save_answers.push_back(builtin);
    // For a built-in preset the suggested name is "onda.zintu.toml", and the written file has an
    // empty id but keeps the name "Onda".
    a.handle_action(UiAction::with_id(Tag::ExportPreset, "builtin-wavy_form3"), &io);
    EXPECT_EQ(shell->saves.back().dialog.suggested_name, "onda.zintu.toml");
    written = read_preset_file(builtin);
    ASSERT_TRUE(written) << written.error().full();
    EXPECT_EQ(written->id, "");
    EXPECT_EQ(written->name, "Onda");

    // A failed write: the status line says what the log says, the system's reason included.
    const auto nowhere = out / "x.toml";  // under a file
    shell->save_answers.push_back(nowhere);
    a.handle_action(UiAction::with_id(Tag::ExportPreset, mine), &io);
    EXPECT_EQ(status(), "No se pudo exportar: creando " + out.string() + ": Not a directory (os error 20)");
    bool logged = false;
    // The status text must match one log line exactly.
    for (const auto& text : log.sink->texts()) logged |= text == status();
    EXPECT_TRUE(logged) << "the log line is the status line's text";
    EXPECT_FALSE(std::filesystem::exists(nowhere));

    // An unknown id asks nothing.
    a.handle_action(UiAction::with_id(Tag::ExportPreset, "nope"), &io);
    // Four dialogs so far: the cancelled one, `out`, the built-in export and `nowhere`. The
    // unknown id opens none.
    EXPECT_EQ(shell->saves.size(), 4u);
}

TEST_F(ShellTest, AFailedExportLeavesTheChosenFolderAsItWas) {
    auto& a = make_with_shell();
    const auto folder = dir / "destino";
    test::write_file(folder / "sub" / "otro.txt", "mío");
    const auto before = test::folder_contents(folder);
    // A folder chosen as the file, and a folder with no file name.
    for (const auto& answer : {folder / "sub", folder / "sub" / "", folder / ""}) {
        a.status_message.reset();
        shell->save_answers.push_back(answer);
        a.handle_action(UiAction::with_id(Tag::ExportPreset, "builtin-wavy_form3"), &io);
        EXPECT_TRUE(status().starts_with("No se pudo exportar: ")) << answer << ": " << status();
        EXPECT_EQ(test::folder_contents(folder), before) << answer;
    }
}

TEST_F(ShellTest, ImportTakesTheChosenFilesInOrder) {
    auto& a = make_with_shell();
    const std::string before = a.config.active_preset;

    // Cancelled: no status, no tab change, no undo step.
    a.handle_action(UiAction::plain(Tag::ImportPresets), &io);
    ASSERT_EQ(shell->opens.size(), 1u);
    EXPECT_EQ(shell->opens[0].dialog.title, "Importar presets de Zintu");
    EXPECT_EQ(shell->opens[0].dialog.filter.name, "Preset de Zintu");
    EXPECT_EQ(shell->opens[0].parent, 0x2a00007u);
    EXPECT_FALSE(a.status_message);
    EXPECT_EQ(a.dock_tab, DockTab::Engine);
    EXPECT_FALSE(a.undo.can_undo());

    const auto noche = dir / "noche.zintu.toml";
    // Two valid presets around one file whose TOML is cut off. They are chosen in the order noche,
    // roto, dia.
    std::ofstream(noche) << "name = \"Noche\"\nversion = 1\n\n[params]\npreset = \"ambience\"\n";
    const auto roto = dir / "roto.toml";
    std::ofstream(roto) << "name = [\n";
    const auto dia = dir / "dia.zintu.toml";
    std::ofstream(dia) << "name = \"Día\"\nversion = 1\n\n[params]\npreset = \"scope\"\n";
    shell->open_answers.push_back({noche, roto, dia});
    a.handle_action(UiAction::plain(Tag::ImportPresets), &io);
    // Two are imported and one is rejected. The last valid file, dia, becomes active and the dock
    // shows the Marketplace tab.
    EXPECT_EQ(status(), "Importación: 2 nuevo(s) · 1 inválido(s)");
    EXPECT_EQ(a.config.active_preset, "dia") << "the last one is selected";
    EXPECT_EQ(a.dock_tab, DockTab::Marketplace);
    // An imported preset is copied under the presets base into market, named by its id.
    EXPECT_TRUE(std::filesystem::exists(a.presets->base / "market" / "noche.toml"));
    // The whole import is one undo step, holding the preset that was active before it.
    ASSERT_EQ(a.undo.steps.size(), 1u);
    EXPECT_EQ(a.undo.steps.back().active_preset, before);

    // Importing noche again counts it as already installed, yet it is still selected.
    shell->open_answers.push_back({noche});
    a.handle_action(UiAction::plain(Tag::ImportPresets), &io);
    EXPECT_EQ(status(), "Importación: 1 ya instalado(s)");
    EXPECT_EQ(a.config.active_preset, "noche");
}

TEST_F(ShellTest, TheGalleryFolderIsCreatedAndShown) {
    CapturedLog log;
    auto& a = make_with_shell();
    const auto market = a.presets->base / "market";
    // Removed so that opening the gallery must create the folder before the file manager is asked.
    std::filesystem::remove_all(market);
    a.handle_action(UiAction::plain(Tag::OpenGalleryFolder), &io);
    EXPECT_TRUE(std::filesystem::is_directory(market));
    ASSERT_EQ(shell->folders.size(), 1u);
    EXPECT_EQ(shell->folders[0], market);
    EXPECT_FALSE(a.status_message);

    // The fake now reports a failure. It is logged once with the path and reason, and no status
    // message is set.
    shell->folder_error = "no se encontró xdg-open";
    a.handle_action(UiAction::plain(Tag::OpenGalleryFolder), &io);
    EXPECT_EQ(log.sink->count("No se pudo abrir " + market.string() + ": no se encontró xdg-open"), 1);

    // A file where the folder should be: logged, the file manager is not asked.
    std::filesystem::remove_all(market);
    // A regular file takes the folder's path, so the folder cannot exist. The shell is not asked
    // (still two requests), and a second log line starts with the same prefix.
    std::ofstream(market) << "x";
    a.handle_action(UiAction::plain(Tag::OpenGalleryFolder), &io);
    EXPECT_EQ(shell->folders.size(), 2u);
    int logged = 0;
    for (const auto& text : log.sink->texts()) logged += text.starts_with("No se pudo abrir " + market.string() + ": ");
    EXPECT_EQ(logged, 2);
    EXPECT_FALSE(a.status_message);
}

}  // namespace
}  // namespace zintu::apptest
