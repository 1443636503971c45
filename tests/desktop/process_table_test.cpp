// The process table read from procfs: a crafted tree in a temp folder, then the real /proc.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>

#include "desktop/process_table.hpp"
#include "capture/player.hpp"
#include "fakes/process_state.hpp"

using namespace zintu::desktop;

namespace {

void write(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

TEST(ProcessTable, ReadsNamesAndParentsFromAProcTree) {
    capture_test::TempDir dir;
    const auto& root = dir.path();
    write(root / "1/stat", "1 (systemd) S 0 1 1 0 -1");
    // A short name holding ") (" and spaces: the fields come after the last ')'.
    write(root / "200/stat", "200 (we) (ird x) R 1 200 200");
    std::filesystem::create_symlink("/usr/lib/firefox/firefox-bin", root / "200/exe");
    write(root / "200/cmdline", std::string("/usr/lib/firefox/firefox\0-P\0", 28));
    // A link: started as paplay, the executable is pacat.
    write(root / "250/stat", "250 (paplay) S 1 250 250");
    std::filesystem::create_symlink("/usr/bin/pacat", root / "250/exe");
    write(root / "250/cmdline", std::string("paplay\0tono.wav\0", 16));
    // A kernel thread: no executable, an empty command line.
    write(root / "260/stat", "260 (kworker/0:1) I 2 0 0");
    write(root / "260/cmdline", "");
    write(root / "300/stat", "300 (old) S 200 300 300");
    std::filesystem::create_symlink("/opt/app/player (deleted)", root / "300/exe");
    // Ended, not reaped yet (and the kernel's "dead" state): no longer running processes.
    write(root / "400/stat", "400 (zomb) Z 200 1 1");
    write(root / "410/stat", "410 (dead) X 200 1 1");
    write(root / "500/stat", "500 (\xff\xfe) S 1 1 1");  // not UTF-8
    write(root / "510/stat", "510 (caf\xc3\xa9\xff) S 1 1 1");  // one stray byte after a good "é"
    write(root / "600/stat", "garbage");
    write(root / "self/stat", "1 (self) S 0");
    write(root / "notapid/stat", "1 (x) S 0");

    ProcProcessTable table(root);
    ASSERT_TRUE(table.refresh());
    const std::vector<ProcessInfo> want = {
        {1, "systemd", std::nullopt},
        {200, "firefox-bin", 1, {"we) (ird x", "firefox"}},
        {250, "pacat", 1, {"paplay"}},
        {260, "kworker/0:1", 2},
        {300, "player", 200, {"old"}},
        {500, "\uFFFD\uFFFD", 1},
        {510, "caf\u00e9\uFFFD", 1},
    };
    EXPECT_EQ(table.processes(), want);
    EXPECT_TRUE(table.alive(200));
    EXPECT_FALSE(table.alive(400));  // a zombie has ended
    EXPECT_FALSE(table.alive(700));
    EXPECT_EQ(table.exe_name(300), "player");
    EXPECT_EQ(table.exe_name(700), std::nullopt);
    EXPECT_EQ(table.read_one(400), std::nullopt);
    EXPECT_EQ(table.exe_name(410), std::nullopt);

    // A failed refresh keeps the last list.
    ProcProcessTable missing(root / "nothing");
    EXPECT_FALSE(missing.refresh());
    EXPECT_TRUE(missing.processes().empty());
}

TEST(ProcessTable, TheRealTableHoldsThisProcessAndItsChildren) {
    ProcProcessTable table;
    ASSERT_TRUE(table.refresh());
    const auto self = static_cast<uint32_t>(getpid());
    capture_test::Player child({"sleep", "5"});
    ASSERT_GT(child.pid, 0);
    auto info = table.read_one(static_cast<uint32_t>(child.pid));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->exe_name, "sleep");
    EXPECT_EQ(info->parent, self);
    auto me = std::find_if(table.processes().begin(), table.processes().end(),
                           [&](const ProcessInfo& p) { return p.pid == self; });
    ASSERT_NE(me, table.processes().end());
    EXPECT_EQ(me->exe_name, "desktop_process_table_test");
    EXPECT_EQ(me->parent, static_cast<uint32_t>(getppid()));
    EXPECT_TRUE(table.alive(static_cast<uint32_t>(child.pid)));
    child.stop();
    EXPECT_FALSE(table.alive(static_cast<uint32_t>(child.pid)));
    EXPECT_TRUE(snapshot_processes().has_value());

    // A child that ended and that nobody reaped yet is a zombie: listed nowhere.
    capture_test::Player ended({"true"});
    ASSERT_GT(ended.pid, 0);
    const auto pid = static_cast<uint32_t>(ended.pid);
    ASSERT_TRUE(capture_test::eventually([&] { return zintu::test::is_zombie(ended.pid); }, std::chrono::seconds(10)));
    EXPECT_FALSE(table.alive(pid));
    EXPECT_EQ(table.read_one(pid), std::nullopt);
    ASSERT_TRUE(table.refresh());
    EXPECT_TRUE(std::none_of(table.processes().begin(), table.processes().end(),
                             [&](const ProcessInfo& p) { return p.pid == pid; }));
    const auto snapshot = snapshot_processes();
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(std::none_of(snapshot->begin(), snapshot->end(), [&](const ProcessInfo& p) { return p.pid == pid; }));
}

// A program is found by the names ps shows for it: the name of the link it was started
// through, and the first argument it was given.
TEST(ProcessTable, RealProcessesAreNamedAsPsShowsThem) {
    capture_test::TempDir dir;
    const std::string link = "zlnk" + std::to_string(getpid() % 100000);
    std::filesystem::create_symlink("/bin/sleep", dir.path() / link);
    capture_test::Player linked({(dir.path() / link).string(), "5"});
    capture_test::Player renamed({"bash", "-c", "exec -a /opt/mi-sueno sleep 5"});
    ASSERT_GT(linked.pid, 0);
    ASSERT_GT(renamed.pid, 0);

    ProcProcessTable table;
    std::optional<ProcessInfo> a, b;
    // Both start through an exec (bash replaces itself with sleep a moment after it starts);
    // the new command line is in place only once an exec has finished, after the executable
    // and the name have changed.
    const auto first_arg = [](pid_t pid) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
        std::string arg0;
        std::getline(in, arg0, '\0');
        return arg0;
    };
    ASSERT_TRUE(capture_test::eventually([&] {
        if (first_arg(linked.pid) != (dir.path() / link).string() || first_arg(renamed.pid) != "/opt/mi-sueno")
            return false;
        a = table.read_one(static_cast<uint32_t>(linked.pid));
        b = table.read_one(static_cast<uint32_t>(renamed.pid));
        return a && b;
    }, std::chrono::seconds(5)));
    EXPECT_EQ(a->exe_name, "sleep");
    EXPECT_EQ(a->other_names, std::vector<std::string>{link});
    EXPECT_EQ(b->other_names, std::vector<std::string>{"mi-sueno"});

    const struct {
        const ProcessInfo* process;
        std::string name;
        bool named;
    } cases[] = {
        {&*a, link, true}, {&*a, link + ".EXE", true}, {&*a, "sleep", true}, {&*a, "mi-sueno", false},
        {&*b, "mi-sueno", true}, {&*b, "Mi-Sueno.exe", true}, {&*b, "sleep", true}, {&*b, link, false},
    };
    for (const auto& c : cases) EXPECT_EQ(process_named(*c.process, c.name), c.named) << c.process->pid << " " << c.name;
}

}  // namespace
