// "Importar" and "Exportar" through the desktop shell: the real zenity on a private X server,
// driven the way a user would (type the file's path, Enter), and stand-ins for zenity and kdialog
// answering with names that hold newlines.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "fakes/private_x_server.hpp"
#include "fakes/stand_in_programs.hpp"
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
        const auto open_for = [&](std::chrono::milliseconds limit) {
            const auto end = std::chrono::steady_clock::now() + limit;
            while (std::chrono::steady_clock::now() < end) {
                if (x.run("xdotool search --name 'Importar presets de Zintu'").empty()) return false;
                std::this_thread::sleep_for(100ms);
            }
            return true;
        };
        // A loaded machine may show the location field after the first keys went elsewhere:
        // the path is typed again into the field asked for by Ctrl+L, as a user would.
        for (int attempt = 0; attempt < 3; ++attempt) {
            x.run("xdotool windowfocus --sync " + id);
            std::this_thread::sleep_for(300ms);
            if (attempt > 0) {
                x.run("xdotool key ctrl+l");
                std::this_thread::sleep_for(500ms);
                x.run("xdotool key ctrl+a BackSpace");
            }
            x.run("xdotool type --delay 20 '" + file.string() + "'");
            std::this_thread::sleep_for(300ms);
            x.run("xdotool key Return");
            if (!open_for(10s)) return;
        }
        // Still open: cancel, and at last end the dialog, so the test ends.
        x.run("xdotool windowfocus --sync " + id + " key Escape");
        if (open_for(5s)) x.run("kill $(xdotool getwindowpid " + id + ")");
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

struct DialogAnswerTest : AppFixture {
    app::App& make_with_desktop_shell() {
        env.set("HOME", dir.string());
        AppServices s = services();
        s.shell = platform::create_desktop_shell();
        app = std::make_unique<app::App>(runner::CreationContext{}, true, false, Config{}, s);
        return *app;
    }
    std::string status() const { return app->status_message ? app->status_message->first : std::string(); }
    std::optional<PresetEntry> entry_named(const std::string& name) {
        for (const auto& e : app->presets->entries)
            if (e.preset.name == name) return e;
        return std::nullopt;
    }

    test::StandInPrograms programs{dir / "programs"};
};

const std::string kNoche = "name = \"Noche\"\nversion = 1\n\n[params]\npreset = \"ambience\"\n";
const std::string kDia = "name = \"Dia\"\nversion = 1\n\n[params]\npreset = \"scope\"\n";

TEST_F(DialogAnswerTest, ExportWritesTheWholeChosenNameAndNothingElse) {
    auto& a = make_with_desktop_shell();
    const auto folder = dir / "exp";
    test::write_file(folder / "foo", "no es mío");
    const auto chosen = folder / "foo\nbar.zintu.toml";
    programs.zenity_answering({chosen.string()});
    a.handle_action(UiAction::with_id(UiAction::Tag::ExportPreset, "builtin-wavy_form3"), &io);

    EXPECT_EQ(status(), "Exportado a " + chosen.string());
    auto after = test::folder_contents(folder);
    EXPECT_EQ(after.size(), 2u);
    EXPECT_EQ(after["foo"], "no es mío");
    EXPECT_TRUE(after.contains("foo\nbar.zintu.toml"));
    const auto written = read_preset_file(chosen);
    ASSERT_TRUE(written) << written.error().full();
    EXPECT_EQ(written->name, "Onda");
}

// The answer is the only file written: what stands at its temporary name is left alone (a link
// to the user's thesis, a file of notes), a 255-byte name is written, and a FIFO or a device
// (or a link to one) is refused with a status line and a warning naming it.
TEST_F(DialogAnswerTest, ExportWritesOnlyTheChosenRegularFile) {
    auto& a = make_with_desktop_shell();
    const auto exp = dir / "exp";
    const auto thesis = dir / "home" / "thesis.txt";
    test::write_file(thesis, "mi tesis");
    std::filesystem::create_directories(exp);
    std::filesystem::create_symlink(thesis, exp / "victim.zintu.toml.tmp");
    test::write_file(exp / "notes.zintu.toml.tmp", "mis notas");
    ASSERT_EQ(::mkfifo((exp / "fifo.zintu.toml").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/null", exp / "null.zintu.toml");
    const bool device = ::mknod((exp / "device.zintu.toml").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    const std::string long_name = std::string(255 - 11, 'l') + ".zintu.toml";

    struct Case {
        std::string name;
        bool written;
    };
    std::vector<Case> cases = {{"victim.zintu.toml", true}, {"notes.zintu.toml", true}, {long_name, true},
                               {"fifo.zintu.toml", false},  {"null.zintu.toml", false}};
    if (device) cases.push_back({"device.zintu.toml", false});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.size() > 40 ? std::to_string(c.name.size()) + " bytes" : c.name);
        const auto chosen = exp / c.name;
        auto want = test::folder_contents(exp);
        programs.zenity_answering({chosen.string()});
        CapturedLog log;
        a.handle_action(UiAction::with_id(UiAction::Tag::ExportPreset, "builtin-wavy_form3"), &io);
        const auto lines = log.sink->lines();
        if (c.written) {
            EXPECT_EQ(status(), "Exportado a " + chosen.string());
            EXPECT_TRUE(lines.empty());
            const auto written = read_preset_file(chosen);
            ASSERT_TRUE(written) << written.error().full();
            EXPECT_EQ(written->name, "Onda");
            want[c.name] = read_file(chosen);
        } else {
            EXPECT_EQ(status(), "No se pudo exportar: escribiendo " + chosen.string() + ": no es un archivo normal");
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].level, spdlog::level::warn);
            EXPECT_EQ(lines[0].logger, "zintu::app");
            EXPECT_EQ(lines[0].text, "No se pudo exportar: escribiendo " + chosen.string() + ": no es un archivo normal");
        }
        EXPECT_EQ(test::folder_contents(exp), want);
    }
    EXPECT_EQ(read_file(thesis), "mi tesis");
    struct stat st {};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(DialogAnswerTest, ImportTakesNamesHoldingNewlinesWhole) {
    auto& a = make_with_desktop_shell();
    // "a" is a good preset too: the line "a" of a name must not stand for it.
    test::write_file(dir / "a", kDia);
    const auto odd = dir / "a\nb.zintu.toml";
    test::write_file(odd, kNoche);
    const auto piped = dir / "c|d.zintu.toml";
    test::write_file(piped, kDia);

    programs.zenity_answering({odd.string(), piped.string()});
    a.handle_action(UiAction::plain(UiAction::Tag::ImportPresets), &io);
    EXPECT_EQ(status(), "Importación: 2 nuevo(s)");
    EXPECT_TRUE(entry_named("Noche"));

    // kdialog prints one name a line; its lines are put back together.
    std::filesystem::remove(programs.bin() / "zenity");
    const auto other = dir / "x\ny.zintu.toml";
    test::write_file(other, "name = \"Tarde\"\nversion = 1\n\n[params]\npreset = \"windmill\"\n");
    test::write_file(dir / "x", kDia);
    programs.kdialog_answering({other.string()});
    a.handle_action(UiAction::plain(UiAction::Tag::ImportPresets), &io);
    EXPECT_EQ(status(), "Importación: 1 nuevo(s)");
    EXPECT_EQ(a.presets->entries[a.presets->current_index].preset.name, "Tarde");
}

}  // namespace
}  // namespace zintu::apptest
