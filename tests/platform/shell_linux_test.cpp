// The Linux desktop shell: its argument vectors, and real processes standing in for zenity,
// kdialog and xdg-open (scripts on a PATH of the test's own).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/capture_log_lines.hpp"
#include "fakes/env_guard.hpp"
#include "fakes/temp_dir.hpp"
#include "platform/linux/shell_args.hpp"
#include "platform/shell.hpp"

namespace zintu::platform {
namespace {

namespace fs = std::filesystem;
using linux_shell::DialogTool;
using Args = std::vector<std::string>;

const FileFilter kFilter{"Preset de Zintu", {"toml"}};

TEST(ShellArgs, DialogsAreModalChildrenAndNeverReadPathsAsOptions) {
    const OpenFilesDialog open{"Importar presets de Zintu", kFilter};
    const SaveFileDialog save{"Exportar preset", kFilter, "-raro.zintu.toml"};
    const fs::path home = "/home/ana";

    EXPECT_EQ(linux_shell::open_files_args(DialogTool::Zenity, open, 0x2a00007, home),
              (Args{"zenity", "--file-selection", "--multiple", "--separator=\n", "--title=Importar presets de Zintu",
                    "--file-filter=Preset de Zintu | *.toml", "--filename=/home/ana/", "--modal",
                    "--attach=44040199"}));
    EXPECT_EQ(linux_shell::save_file_args(DialogTool::Zenity, save, 0x2a00007, home),
              (Args{"zenity", "--file-selection", "--save", "--confirm-overwrite", "--title=Exportar preset",
                    "--file-filter=Preset de Zintu | *.toml", "--filename=/home/ana/-raro.zintu.toml", "--modal",
                    "--attach=44040199"}));
    EXPECT_EQ(linux_shell::open_files_args(DialogTool::Kdialog, open, 7, home),
              (Args{"kdialog", "--title", "Importar presets de Zintu", "--getopenfilename", "/home/ana",
                    "*.toml|Preset de Zintu", "--multiple", "--separate-output", "--attach", "7"}));
    EXPECT_EQ(linux_shell::save_file_args(DialogTool::Kdialog, save, std::nullopt, home),
              (Args{"kdialog", "--title", "Exportar preset", "--getsavefilename", "/home/ana/-raro.zintu.toml",
                    "*.toml|Preset de Zintu"}));
    // Without our window's id nothing is attached.
    const Args free = linux_shell::open_files_args(DialogTool::Zenity, open, std::nullopt, home);
    EXPECT_EQ(std::ranges::count(free, std::string("--modal")), 0);
}

TEST(ShellArgs, OutputSplitsAtNewlinesOnly) {
    EXPECT_EQ(linux_shell::split_dialog_output("/a/b c.toml\n/a/x|y.toml\n"),
              (std::vector<fs::path>{"/a/b c.toml", "/a/x|y.toml"}));
    EXPECT_EQ(linux_shell::split_dialog_output("/a/sin-salto.toml"), (std::vector<fs::path>{"/a/sin-salto.toml"}));
    EXPECT_TRUE(linux_shell::split_dialog_output("").empty());
    EXPECT_TRUE(linux_shell::split_dialog_output("\n\n").empty());
}

// A temporary folder holding scripts that stand in for the desktop's programs, put first on
// PATH (and the only folder on it, so the real ones are not found).
class ShellProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        bin = dir / "bin";
        fs::create_directories(bin);
        env.set("PATH", bin.string());
        env.set("HOME", dir.string());
    }
    // A program that records its arguments (one per line) in `<name>.args`, then runs `body`.
    void script(const std::string& name, const std::string& body) {
        const fs::path p = bin / name;
        std::ofstream(p) << "#!/bin/sh\n"
                         << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << (dir / (name + ".args")).string()
                         << "'\n"
                         << body << "\n";
        fs::permissions(p, fs::perms::owner_all);
    }
    Args args_of(const std::string& name) {
        std::ifstream in(dir / (name + ".args"));
        Args out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

    test::TempDir temp;
    const fs::path dir = temp.path();
    fs::path bin;
    test::EnvGuard env;
    std::unique_ptr<Shell> shell = create_desktop_shell();
};

TEST_F(ShellProcessTest, ZenityAnswersAreReadToTheEnd) {
    const OpenFilesDialog open{"Importar presets de Zintu", kFilter};
    script("zenity", "printf '/x/a b.toml\\n/x/c|d.toml\\n'");
    EXPECT_EQ(shell->open_files(open, 99), (std::vector<fs::path>{"/x/a b.toml", "/x/c|d.toml"}));
    const Args seen = args_of("zenity");
    EXPECT_NE(std::ranges::find(seen, "--attach=99"), seen.end());
    EXPECT_NE(std::ranges::find(seen, "--filename=" + dir.string() + "/"), seen.end()) << "starts in HOME";

    // A cancel (status 1) or a failure gives nothing, whatever was printed.
    script("zenity", "echo /x/a.toml; exit 1");
    EXPECT_TRUE(shell->open_files(open, 99).empty());
    script("zenity", "echo /x/a.toml; exit 5");
    EXPECT_TRUE(shell->open_files(open, std::nullopt).empty());

    // An answer larger than a pipe holds: read before waiting, so nothing blocks.
    script("zenity", "i=0; while [ $i -lt 4000 ]; do printf '/x/%0100d.toml\\n' $i; i=$((i+1)); done");
    EXPECT_EQ(shell->open_files(open, std::nullopt).size(), 4000u);

    const SaveFileDialog save{"Exportar preset", kFilter, "mi-onda.zintu.toml"};
    script("zenity", "echo /x/elegido.toml");
    EXPECT_EQ(shell->save_file(save, 5), fs::path("/x/elegido.toml"));
    const Args saved = args_of("zenity");
    EXPECT_NE(std::ranges::find(saved, "--confirm-overwrite"), saved.end());
    EXPECT_NE(std::ranges::find(saved, "--filename=" + (dir / "mi-onda.zintu.toml").string()), saved.end());
    script("zenity", "exit 1");
    EXPECT_FALSE(shell->save_file(save, 5));
}

TEST_F(ShellProcessTest, KdialogWhenThereIsNoZenityAndACancelWhenThereIsNeither) {
    capture::fake::CapturedLog log;
    const OpenFilesDialog open{"Importar presets de Zintu", kFilter};
    EXPECT_TRUE(shell->open_files(open, 1).empty());
    EXPECT_FALSE(shell->save_file({"Exportar preset", kFilter, "a.zintu.toml"}, 1));
    EXPECT_EQ(log.sink->count("No hay diálogo de archivos: instala zenity o kdialog"), 2);

    script("kdialog", "printf '/k/uno.toml\\n/k/dos.toml\\n'");
    EXPECT_EQ(shell->open_files(open, 1), (std::vector<fs::path>{"/k/uno.toml", "/k/dos.toml"}));
    EXPECT_EQ(args_of("kdialog")[0], "--title");

    // A folder named relatively on PATH is never searched.
    fs::create_directories(dir / "aqui");
    fs::copy_file(bin / "kdialog", dir / "aqui" / "kdialog");
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    const auto found = linux_shell::find_program("kdialog", "aqui::.");
    fs::current_path(old);
    EXPECT_FALSE(found);
    EXPECT_EQ(linux_shell::find_program("sh", "relative:/bin"), fs::path("/bin/sh"));
}

// Processes of ours that have ended but were never waited for.
int zombie_children() {
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(e.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        char state = 0;
        long ppid = 0;
        rest >> state >> ppid;
        n += state == 'Z' && ppid == ::getpid();
    }
    return n;
}

TEST_F(ShellProcessTest, FoldersOpenWithAnAbsolutePathAndTheProcessIsReaped) {
    const fs::path args_file = dir / "xdg-open.args";
    script("xdg-open", "exit 0");
    // Relative to the working folder, and beginning with "-".
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    fs::create_directories(dir / "-market");
    const auto opened = shell->open_folder("-market");
    fs::current_path(old);
    ASSERT_TRUE(opened) << opened.error().full();
    for (int i = 0; i < 200 && !fs::exists(args_file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Written before the script ends; give it a moment to finish writing.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(args_of("xdg-open"), (Args{(dir / "-market").string()}));
    int zombies = 1;
    for (int i = 0; i < 300 && (zombies = zombie_children()) > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(zombies, 0);

    fs::remove(bin / "xdg-open");
    const auto missing = shell->open_folder(dir);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "no se encontró xdg-open");
}

}  // namespace
}  // namespace zintu::platform
