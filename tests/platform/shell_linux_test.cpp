// The Linux desktop shell: its argument vectors, and real processes standing in for zenity,
// kdialog and xdg-open (scripts on a PATH of the test's own).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/capture_log_lines.hpp"
#include "fakes/env_guard.hpp"
#include "fakes/files.hpp"
#include "fakes/process_state.hpp"
#include "fakes/stand_in_programs.hpp"
#include "fakes/temp_dir.hpp"
#include "platform/linux/shell_args.hpp"
#include "platform/shell.hpp"

namespace zintu::platform {
namespace {

namespace fs = std::filesystem;
using linux_shell::DialogTool;
using Args = std::vector<std::string>;

// The one filter every dialog test passes: a description and a single extension.
const FileFilter kFilter{"Preset de Zintu", {"toml"}};

// Zenity gets each value joined to its option with '=', so a suggested name such as
// "-raro.zintu.toml" is never taken as an option of its own. The window id 0x2a00007 goes out in
// decimal: 2·16⁶ + 10·16⁵ + 7 = 44040199. Zenity's start folder ends in '/', and kdialog's does
// not. Kdialog takes separate words and writes its filter as "*.toml|description", where zenity
// writes "description | *.toml". With std::nullopt, kdialog gets no "--attach" pair.
TEST(ShellArgs, DialogsAreModalChildrenAndNeverReadPathsAsOptions) {
    const OpenFilesDialog open{"Importar presets de Zintu", kFilter};
    const SaveFileDialog save{"Exportar preset", kFilter, "-raro.zintu.toml"};
    const fs::path home = "/home/ana";

    EXPECT_EQ(linux_shell::open_files_args(DialogTool::Zenity, open, 0x2a00007, home),
              (Args{"zenity", "--file-selection", "--multiple", "--separator=/./", "--title=Importar presets de Zintu",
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
    // Without a window id, "--modal" does not appear either.
    EXPECT_EQ(std::ranges::count(free, std::string("--modal")), 0);
}

// Names holding what a careless split would cut at: newlines, "|", spaces, dots.
const std::vector<std::string> kOddNames = {
    "/a/b c.toml",       "/a/x|y.toml",   "/a/foo\nbar.zintu.toml", "/a/\n/sub/z.toml", "/a/ends-in-newline\n",
    "/a/b./c.toml",      "/a/.c.toml",    "/a/..d/e.toml",          "//a/leading.toml", "/a/dot.",
};

// Exactly one trailing newline is removed, and nothing else is split. So "\n\n" leaves a name that
// ends in a newline, and an answer with no newline is kept whole. An empty answer or a lone
// newline means cancel (nullopt).
TEST(ShellArgs, ASaveAnswerIsOnePathEndedByOneNewline) {
    const std::vector<std::pair<std::string, std::optional<fs::path>>> cases = {
        {"/x/elegido.toml\n", "/x/elegido.toml"},
        {"/tmp/exp/foo\nbar.zintu.toml\n", "/tmp/exp/foo\nbar.zintu.toml"},
        {"/x/ends-in-newline\n\n", "/x/ends-in-newline\n"},
        {"/x/a|b /./c.toml\n", "/x/a|b /./c.toml"},
        {"/x/sin-salto.toml", "/x/sin-salto.toml"},
        {"", std::nullopt},
        {"\n", std::nullopt},
    };
    for (const auto& [out, want] : cases) EXPECT_EQ(linux_shell::save_answer(out), want) << out;
}

// The names, joined by kZenitySeparator with one final newline, must come back exactly, newlines
// and '|' included.
TEST(ShellArgs, ZenityAnswersSplitOnlyAtTheSeparator) {
    std::string out;
    for (const auto& name : kOddNames) {
        // The separator goes between names, not before the first one.
        if (!out.empty()) out += linux_shell::kZenitySeparator;
        out += name;
    }
    EXPECT_EQ(linux_shell::zenity_open_answer(out + "\n"), std::vector<fs::path>(kOddNames.begin(), kOddNames.end()));
    EXPECT_EQ(linux_shell::zenity_open_answer("/a/sin-salto.toml"), (std::vector<fs::path>{"/a/sin-salto.toml"}));
    EXPECT_TRUE(linux_shell::zenity_open_answer("").empty());
    EXPECT_TRUE(linux_shell::zenity_open_answer("\n").empty());
}

// A piece that is not an absolute path would be taken against the working folder: it never
// stands for a file, and the log says what was dropped.
TEST(ShellArgs, ZenityPiecesThatAreNoAbsolutePathAreDropped) {
    using Paths = std::vector<fs::path>;
    // Each case lists the paths kept and the pieces dropped. "/a/b/./c.toml" splits into "/a/b"
    // and the relative "c.toml", which is dropped; " /b/w.toml" is not absolute because of its
    // leading space. The trailing "/./" in the last case leaves an empty piece that is dropped
    // without a log line.
    const std::vector<std::tuple<std::string, Paths, std::vector<std::string>>> cases = {
        {"/a/b/./c.toml\n", {"/a/b"}, {"c.toml"}},
        {"c.toml\n", {}, {"c.toml"}},
        {"./c.toml/./d.toml\n", {}, {"./c.toml", "d.toml"}},
        {"/a/x.toml/./../etc/y.toml/./~/z.toml/./ /b/w.toml\n", {"/a/x.toml"}, {"../etc/y.toml", "~/z.toml", " /b/w.toml"}},
        {"/a/x.toml/.//b/y.toml\n", {"/a/x.toml", "/b/y.toml"}, {}},
        {"/a/x.toml/./\n", {"/a/x.toml"}, {}},
    };
    // A fresh CapturedLog for each case makes the line count per case: the line count equals the
    // count of dropped pieces, so kept pieces and empty pieces log nothing.
    for (const auto& [out, want, dropped] : cases) {
        SCOPED_TRACE(out);
        capture::fake::CapturedLog log;
        EXPECT_EQ(linux_shell::zenity_open_answer(out), want);
        EXPECT_EQ(log.sink->texts().size(), dropped.size());
        for (const auto& piece : dropped)
            EXPECT_EQ(log.sink->count("El diálogo de archivos devolvió algo que no es un archivo: " + piece), 1);
    }
}

// kdialog has no separator of choice: a line stands for a file only as (part of) an existing one.
TEST(ShellArgs, KdialogLinesThatNameNoFileNeverStandForOne) {
    // Files whose names contain newlines or '|', one that is only "foo", plus a folder, so a line
    // can be judged by what exists.
    test::TempDir temp;
    const std::string t = temp.path().string();
    for (const char* name : {"foo", "foo\nbar.zintu.toml", "x|y.toml", "dir\n/inner.toml", "ends\n", "a\n\nb.toml"})
        test::write_file(temp.path() / name, "x");
    fs::create_directories(temp.path() / "carpeta");

    using Paths = std::vector<fs::path>;
    // Lines are joined back into one name while the result is no existing file. So
    // "foo\nbar.zintu.toml" stays whole even though "foo" exists, and in "t/nada", "foo", "t/foo"
    // only the last line is kept. Missing files, the folder "carpeta" and relative lines are all
    // dropped.
    const std::vector<std::pair<std::vector<std::string>, Paths>> cases = {
        {{t + "/foo\nbar.zintu.toml"}, {t + "/foo\nbar.zintu.toml"}},  // not "foo", though it exists
        {{t + "/x|y.toml", t + "/foo"}, {t + "/x|y.toml", t + "/foo"}},
        {{t + "/dir\n/inner.toml"}, {t + "/dir\n/inner.toml"}},
        {{t + "/ends\n", t + "/foo"}, {t + "/ends\n", t + "/foo"}},
        {{t + "/a\n\nb.toml"}, {t + "/a\n\nb.toml"}},
        {{t + "/nada\nfoo", t + "/foo"}, {t + "/foo"}},  // "foo" alone is no path
        {{t + "/nada.toml", t + "/carpeta", t + "/foo"}, {t + "/foo"}},
        {{"foo", "relativo.toml"}, {}},
    };
    for (const auto& [files, want] : cases) {
        std::string out;
        // Every name is followed by a newline, so the output holds one line per name.
        for (const auto& f : files) out += f + "\n";
        EXPECT_EQ(linux_shell::kdialog_open_answer(out), want) << out;
    }
    // Dropped lines are said in the log.
    capture::fake::CapturedLog log;
    // A missing file gives nothing, and one log line names it.
    EXPECT_TRUE(linux_shell::kdialog_open_answer(t + "/nada.toml\n").empty());
    EXPECT_EQ(log.sink->count("El diálogo de archivos devolvió algo que no es un archivo: " + t + "/nada.toml"), 1);
}

// Stand-ins for the desktop's programs on a PATH of the test's own.
class ShellProcessTest : public ::testing::Test {
protected:
    // The shell is created before SetUp runs, yet the tests expect HOME to be the test folder, so
    // HOME must be read when each dialog is opened.
    void SetUp() override { env.set("HOME", dir.string()); }
    void script(const std::string& name, const std::string& body) { programs.script(name, body); }
    Args args_of(const std::string& name) { return programs.args_of(name); }

    // Members are initialized in declaration order: dir needs temp, programs needs dir, and bin
    // needs programs.
    test::TempDir temp;
    const fs::path dir = temp.path();
    test::StandInPrograms programs{dir};
    const fs::path bin = programs.bin();
    test::EnvGuard env;
    std::unique_ptr<Shell> shell = create_desktop_shell();
};

// The names come back with their space, '|' and newline intact. The recorded arguments show the
// attach id and HOME, with a trailing '/', as the start folder.
TEST_F(ShellProcessTest, ZenityAnswersAreReadToTheEnd) {
    const OpenFilesDialog open{"Importar presets de Zintu", kFilter};
    programs.zenity_answering({"/x/a b.toml", "/x/c|d.toml", "/x/e\nf.toml"});
    EXPECT_EQ(shell->open_files(open, 99), (std::vector<fs::path>{"/x/a b.toml", "/x/c|d.toml", "/x/e\nf.toml"}));
    const Args seen = args_of("zenity");
    EXPECT_NE(std::ranges::find(seen, "--attach=99"), seen.end());
    EXPECT_NE(std::ranges::find(seen, "--filename=" + dir.string() + "/"), seen.end()) << "starts in HOME";

    // A cancel (status 1) or a failure gives nothing, whatever was printed.
    script("zenity", "echo /x/a.toml; exit 1");
    EXPECT_TRUE(shell->open_files(open, 99).empty());
    script("zenity", "echo /x/a.toml; exit 5");
    EXPECT_TRUE(shell->open_files(open, std::nullopt).empty());

    // An answer larger than a pipe holds: read before waiting, so nothing blocks.
    programs.zenity("i=0; while [ $i -lt 4000 ]; do [ $i = 0 ] || printf '%s' \"$sep\"; printf '/x/%0100d.toml' $i; "
                    "i=$((i+1)); done; printf '\\n'");
    EXPECT_EQ(shell->open_files(open, std::nullopt).size(), 4000u);

    const SaveFileDialog save{"Exportar preset", kFilter, "mi-onda.zintu.toml"};
    // The save call gets "--confirm-overwrite" and HOME joined with the suggested name.
    script("zenity", "echo /x/elegido.toml");
    EXPECT_EQ(shell->save_file(save, 5), fs::path("/x/elegido.toml"));
    const Args saved = args_of("zenity");
    EXPECT_NE(std::ranges::find(saved, "--confirm-overwrite"), saved.end());
    EXPECT_NE(std::ranges::find(saved, "--filename=" + (dir / "mi-onda.zintu.toml").string()), saved.end());
    script("zenity", "exit 1");
    EXPECT_FALSE(shell->save_file(save, 5));
    // A name holding a newline is still the one path chosen.
    script("zenity", "printf '/x/foo\\nbar.zintu.toml\\n'");
    EXPECT_EQ(shell->save_file(save, 5), fs::path("/x/foo\nbar.zintu.toml"));
}

TEST_F(ShellProcessTest, KdialogWhenThereIsNoZenityAndACancelWhenThereIsNeither) {
    capture::fake::CapturedLog log;
    const OpenFilesDialog open{"Importar presets de Zintu", kFilter};
    EXPECT_TRUE(shell->open_files(open, 1).empty());
    EXPECT_FALSE(shell->save_file({"Exportar preset", kFilter, "a.zintu.toml"}, 1));
    EXPECT_EQ(log.sink->count("No hay diálogo de archivos: instala zenity o kdialog"), 2);

    const fs::path uno = dir / "uno.toml", dos = dir / "d\nos.toml";
    test::write_file(uno, "x");
    test::write_file(dos, "x");
    programs.kdialog_answering({uno.string(), dos.string()});
    // These names survive because the files exist. args_of holds the arguments without the
    // program's name, so the first one is "--title".
    EXPECT_EQ(shell->open_files(open, 1), (std::vector<fs::path>{uno, dos}));
    EXPECT_EQ(args_of("kdialog")[0], "--title");
    script("kdialog", "printf '/k/foo\\nbar.zintu.toml\\n'");
    EXPECT_EQ(shell->save_file({"Exportar preset", kFilter, "a.zintu.toml"}, 1), fs::path("/k/foo\nbar.zintu.toml"));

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
    // Counts the entries of /proc that are this process's children in state 'Z'.
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        // Skips entries that are not process ids, such as "self".
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process may end between the listing and the read, so a missing stat is simply not
        // counted.
        const auto st = test::proc_stat(static_cast<pid_t>(std::stol(name)));
        n += st && st->state == 'Z' && st->parent == ::getpid();
    }
    return n;
}

// The program ignores SIGPIPE for itself; the programs it starts get it at its default, as
// xdg-open's pipelines and the dialogs expect.
TEST_F(ShellProcessTest, HelpersStartWithSigpipeAtItsDefault) {
    // The test process ignores SIGPIPE, as the program does; the old disposition is kept so it can
    // be put back.
    struct sigaction ignore {}, old{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(sigaction(SIGPIPE, &ignore, &old), 0);
    // Bit 13 of the ignored signals' mask is SIGPIPE; only the shell's own words, as PATH holds
    // nothing but the stand-ins.
    const std::string ignored =
        "while read -r k v; do [ \"$k\" = SigIgn: ] && m=$v; done < /proc/$$/status\nignored=$(( 0x$m & 0x1000 ))";
    // The answer is /x/pipe-0 when the dialog's SIGPIPE is not ignored, and /x/pipe-4096 when it
    // is.
    script("zenity", ignored + "\necho /x/pipe-$ignored");
    const auto answer = shell->save_file({"Exportar preset", kFilter, "a.zintu.toml"}, std::nullopt);
    // xdg-open is not waited on, so its finding goes to a file, which is polled for up to 5 s.
    script("xdg-open", ignored + "\necho $ignored > " + test::sh_quote((dir / "xdg-open.pipe").string()));
    const auto opened = shell->open_folder(dir);
    for (int i = 0; i < 500 && test::read_file(dir / "xdg-open.pipe").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Restored before ASSERT_TRUE below can return, so a failure does not leave SIGPIPE ignored
    // for later tests.
    sigaction(SIGPIPE, &old, nullptr);
    EXPECT_EQ(answer, fs::path("/x/pipe-0"));
    ASSERT_TRUE(opened) << opened.error().full();
    EXPECT_EQ(test::read_file(dir / "xdg-open.pipe"), "0\n");
}

TEST_F(ShellProcessTest, FoldersOpenWithAnAbsolutePathAndTheProcessIsReaped) {
    const fs::path args_file = dir / "xdg-open.args";
    script("xdg-open", "exit 0");
    // Relative to the working folder, and beginning with "-".
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    fs::create_directories(dir / "-market");
    // The relative name "-market" must reach xdg-open as one absolute path. That way it cannot
    // read as an option, and it does not depend on the working folder, which is restored right
    // after.
    const auto opened = shell->open_folder("-market");
    fs::current_path(old);
    ASSERT_TRUE(opened) << opened.error().full();
    for (int i = 0; i < 200 && !fs::exists(args_file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Written before the script ends; give it a moment to finish writing.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(args_of("xdg-open"), (Args{(dir / "-market").string()}));
    int zombies = 1;
    // Polled for up to 3 s: the shell must reap the finished xdg-open so that no zombie is left.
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
