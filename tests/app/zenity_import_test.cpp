// "Importar" through the desktop's real file dialog: zenity on a private X server, driven the
// way a user would (type the file's path, Enter), installs the preset into the gallery.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "fakes/private_x_server.hpp"
#include "platform/shell.hpp"

namespace zintu::apptest {
namespace {

using namespace std::chrono_literals;
using app::UiAction;

bool on_path(const char* program) {
    return std::filesystem::exists(std::string("/usr/bin/") + program) ||
           std::filesystem::exists(std::string("/bin/") + program);
}

using ZenityImportTest = AppFixture;

TEST_F(ZenityImportTest, APathTypedIntoTheDialogIsImported) {
    if (!on_path("zenity") || !on_path("xdotool")) GTEST_SKIP() << "zenity or xdotool missing";
    zintu::testing::PrivateXServer x;
    ASSERT_TRUE(x.start("1280x800x24"));
    env.set("HOME", dir.string());  // where GTK keeps its recent files

    const auto file = dir / "noche.zintu.toml";
    std::ofstream(file) << "name = \"Noche\"\nauthor = \"Ana\"\nversion = 1\n\n[params]\npreset = \"ambience\"\n";

    AppServices s = services();
    s.shell = platform::create_desktop_shell();
    app = std::make_unique<app::App>(runner::CreationContext{}, true, false, Config{}, s);

    // The user: waits for the dialog, types the path and presses Enter.
    std::atomic<bool> found{false};
    std::thread user([&] {
        std::string id;
        for (int i = 0; i < 300 && id.empty(); ++i) {
            const std::string out = x.run("xdotool search --name 'Importar presets de Zintu'");
            id = out.substr(0, out.find('\n'));
            if (id.empty()) std::this_thread::sleep_for(100ms);
        }
        if (id.empty()) return;
        found = true;
        x.run("xdotool windowfocus --sync " + id);
        std::this_thread::sleep_for(300ms);
        x.run("xdotool type --delay 20 '" + file.string() + "'");
        std::this_thread::sleep_for(300ms);
        x.run("xdotool key Return");
        // Still open after 15 s: cancel, so the test ends.
        for (int i = 0; i < 150; ++i) {
            if (x.run("xdotool search --name 'Importar presets de Zintu'").empty()) return;
            std::this_thread::sleep_for(100ms);
        }
        x.run("xdotool windowfocus --sync " + id + " key Escape");
    });
    app->handle_action(UiAction::plain(UiAction::Tag::ImportPresets), &io);
    user.join();

    ASSERT_TRUE(found) << "the dialog never appeared";
    EXPECT_EQ(app->status_message ? app->status_message->first : "", "Importación: 1 nuevo(s)");
    EXPECT_EQ(app->config.active_preset, "noche");
    const auto index = app->presets->index_of("noche");
    ASSERT_TRUE(index);
    EXPECT_EQ(app->presets->entries[*index].source, PresetSource::Market);
    EXPECT_EQ(app->presets->entries[*index].preset.author, "Ana");
    EXPECT_TRUE(std::filesystem::exists(app->presets->base / "market" / "noche.toml"));
}

}  // namespace
}  // namespace zintu::apptest
