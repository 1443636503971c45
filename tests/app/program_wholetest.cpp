// The real program under the X server of the test run, with a temporary settings folder.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "config/config.hpp"
#include "config/read.hpp"
#include "config/store.hpp"
#include "fakes/private_x_server.hpp"
#include "fakes/files.hpp"
#include "fakes/stand_in_programs.hpp"
#include "fakes/temp_dir.hpp"
#include "preset/preset_file.hpp"
#include "ui/layout.hpp"
#include "ui/style.hpp"
#include "ui/tab_logic.hpp"

extern char** environ;

namespace zintu::testing {
// Test names and failure messages name the manager.
void PrintTo(WindowManager wm, std::ostream* os) { *os << window_manager_name(wm); }
}  // namespace zintu::testing

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using zintu::test::read_file;
using zintu::testing::WindowManager;

// One run of the program with its own environment; stderr goes to a file. A `wrapper` (a
// command and its arguments, such as setpriv or prlimit) runs the program.
class Program {
public:
    Program(const fs::path& dir, std::vector<std::string> args, std::map<std::string, std::optional<std::string>> env,
            std::vector<std::string> wrapper = {})
        : log_(dir / "stderr.log") {
        std::map<std::string, std::string> vars;
        for (char** e = environ; *e; ++e) {
            std::string kv(*e);
            const auto eq = kv.find('=');
            if (eq == std::string::npos) continue;
            const std::string name = kv.substr(0, eq);
            // The test's own overrides must not leak in.
            if (name.starts_with("ZINTU_") || name.starts_with("TORMIN_")) continue;
            vars[name] = kv.substr(eq + 1);
        }
        vars["APPDATA"] = dir.string();
        vars["SPDLOG_STYLE"] = "never";
        vars.erase("SPDLOG_LEVEL");
        for (auto& [k, v] : env) {
            if (v)
                vars[k] = *v;
            else
                vars.erase(k);
        }
        std::vector<std::string> env_text;
        for (auto& [k, v] : vars) env_text.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& s : env_text) envp.push_back(s.data());
        envp.push_back(nullptr);

        args.insert(args.begin(), ZINTU_EXE);
        args.insert(args.begin(), wrapper.begin(), wrapper.end());
        std::vector<char*> argv;
        for (auto& s : args) argv.push_back(s.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 2, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) pid_ = -1;
    }
    ~Program() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    bool started() const { return pid_ > 0; }
    std::string err() const { return read_file(log_); }

    // Waits until stderr holds `text`, or the program ended, or the time is up.
    bool wait_for(const std::string& text, std::chrono::milliseconds limit = 20s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (err().find(text) != std::string::npos) return true;
            if (poll_exit()) return err().find(text) != std::string::npos;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // The exit status, waiting at most `limit`; none when it is still running.
    std::optional<int> wait_exit(std::chrono::milliseconds limit = 20s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (poll_exit()) return status_;
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

    std::optional<int> terminate() {
        ::kill(pid_, SIGTERM);
        return wait_exit();
    }

private:
    bool poll_exit() {
        if (status_) return true;
        int st = 0;
        if (::waitpid(pid_, &st, WNOHANG) == pid_) {
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return true;
        }
        return false;
    }

    fs::path log_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// The log lines of the start, in the order the program writes them.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::size_t index_of(const std::vector<std::string>& lines, const std::string& part) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(part) != std::string::npos) return i;
    return lines.size();
}

// A private X server, with openbox unless asked otherwise, so the test's window manager and
// keys disturb no other test. The program gets the display through its own environment; the
// test process's DISPLAY stays as it is.
class PrivateDesktop {
public:
    explicit PrivateDesktop(bool with_window_manager = true, const std::string& screen = "1024x768x24") {
        if (!xvfb_.start(screen, false)) return;
        if (with_window_manager) {
            ready_ = xvfb_.start_openbox(10s);
        } else {
            // The server answers, and names no window manager.
            const std::optional<bool> named = xvfb_.names_window_manager();
            ready_ = named.has_value() && !*named;
        }
    }
    // Any window manager, with `rules` of its own (lines of i3's configuration, or openbox's
    // <application> entries).
    PrivateDesktop(zintu::testing::WindowManager wm, const std::string& rules = "",
                   const std::string& screen = "1024x768x24") {
        if (xvfb_.start(screen, false)) ready_ = xvfb_.start_window_manager(wm, 30s, rules);
    }

    bool ready() const { return ready_; }
    const std::string& display() const { return xvfb_.display(); }
    // A tool run against this server.
    std::string run(const std::string& command) const { return xvfb_.run(command); }
    // The server goes away under its clients.
    void kill_server() { xvfb_.stop(); }
    // Another application on this desktop, stopped with it.
    bool start_client(std::vector<std::string> args) { return xvfb_.start_client(std::move(args)); }
    std::string window_manager_log() const { return xvfb_.window_manager_log(); }

private:
    zintu::testing::PrivateXServer xvfb_;
    bool ready_ = false;
};

// The program's window on a private display; empty when it never showed.
std::string program_window(const PrivateDesktop& desk) {
    const std::string found = desk.run("xdotool search --sync --name '^Zintu$'");
    return found.substr(0, found.find('\n'));
}

// The first of the tools that is not installed; none when all are.
std::optional<std::string> missing_tool(std::initializer_list<const char*> tools) {
    for (const char* tool : tools)
        if (!fs::exists(tool)) return tool;
    return std::nullopt;
}

std::string id_text_of(unsigned long id) { return std::to_string(id); }

// A window's place and size as the X server has them.
struct Geometry {
    long x = -1, y = -1, w = -1, h = -1;
    bool operator==(const Geometry&) const = default;
    friend std::ostream& operator<<(std::ostream& os, const Geometry& g) {
        return os << g.w << "x" << g.h << "+" << g.x << "+" << g.y;
    }
};

Geometry geometry_of(const PrivateDesktop& desk, const std::string& window) {
    const std::string info = desk.run("xwininfo -id " + window);
    const auto field = [&](const char* name) {
        std::smatch m;
        return std::regex_search(info, m, std::regex(std::string(name) + R"(:\s*(-?\d+))")) ? std::stol(m[1]) : -1L;
    };
    return {field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height")};
}

// A window as the user sees it: its X border and the window manager's frame around it (as the
// manager states it in _NET_FRAME_EXTENTS; i3 states none) included.
Geometry frame_of(const PrivateDesktop& desk, unsigned long window) {
    Geometry g = geometry_of(desk, id_text_of(window));
    std::smatch m;
    const std::string info = desk.run("xwininfo -id " + id_text_of(window));
    const long bw = std::regex_search(info, m, std::regex(R"(Border width:\s*(\d+))")) ? std::stol(m[1]) : 0L;
    long l = 0, r = 0, t = 0, b = 0;
    const std::string extents = desk.run("xprop -id " + id_text_of(window) + " _NET_FRAME_EXTENTS");
    std::sscanf(extents.c_str(), "_NET_FRAME_EXTENTS(CARDINAL) = %ld, %ld, %ld, %ld", &l, &r, &t, &b);
    return {g.x - l, g.y - t, g.w + 2 * bw + l + r, g.h + 2 * bw + t + b};
}

// The window's pixels as the X server has them; empty when they cannot be read (for
// example while the window is not mapped).
std::string window_pixels(const PrivateDesktop& desk, const std::string& window) {
    std::string out;
    xcb_connection_t* c = xcb_connect(desk.display().c_str(), nullptr);
    if (!xcb_connection_has_error(c) && !window.empty()) {
        const auto w = static_cast<xcb_window_t>(std::stoul(window));
        if (auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr)) {
            if (auto* img = xcb_get_image_reply(
                    c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, g->width, g->height, ~0u), nullptr)) {
                out.assign(reinterpret_cast<const char*>(xcb_get_image_data(img)),
                           static_cast<std::size_t>(xcb_get_image_data_length(img)));
                std::free(img);
            }
            std::free(g);
        }
    }
    xcb_disconnect(c);
    return out;
}

// Whether the window's picture moves: two reads a little apart differ (the scene animates;
// nothing else paints into the window).
bool picture_moves(const PrivateDesktop& desk, const std::string& window) {
    const std::string first = window_pixels(desk, window);
    std::this_thread::sleep_for(200ms);
    const std::string second = window_pixels(desk, window);
    return !first.empty() && !second.empty() && first != second;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

template <class F>
bool eventually(F&& ok, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (ok()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return ok();
}

// The runner's debug lines when its window goes out of sight and when it is drawn again.
const std::string kStopsDrawing = "La ventana no se ve: se deja de dibujar";
const std::string kDrawsAgain = "La ventana se ve de nuevo: se dibuja tras ";

// Once the program (logging what its runner draws) has registered its chords, its window,
// checked to show a moving picture; empty (with a failure) otherwise.
std::string drawn_window(const PrivateDesktop& desk, Program& p) {
    if (!p.wait_for("Hotkey registrada: ctrl+alt+q -> Quit", 60s)) {
        ADD_FAILURE() << p.err();
        return {};
    }
    const std::string window = program_window(desk);
    if (window.empty() || !eventually([&] { return picture_moves(desk, window); }, 30s)) {
        ADD_FAILURE() << "never drawn\n" << p.err();
        return {};
    }
    return window;
}

// Seen again after a time out of sight: the frames went on meanwhile, and the picture moves.
void expect_drawn_again(const PrivateDesktop& desk, const std::string& window, Program& p) {
    ASSERT_TRUE(p.wait_for(kDrawsAgain)) << p.err();
    std::smatch m;
    const std::string log = p.err();
    ASSERT_TRUE(std::regex_search(log, m, std::regex(kDrawsAgain + R"((\d+) fotogramas sin dibujar)"))) << log;
    EXPECT_GT(std::stoul(m[1]), 0ul) << log;
    EXPECT_TRUE(eventually([&] { return picture_moves(desk, window); }, 10s)) << "not drawn again\n" << p.err();
}

// Waits until the program's per-frame window logic has run at least once: it marks the
// windowed mode's title bar dark when it applies the mode. A fixed sleep from the start is not
// enough on a loaded machine or in a sanitizer build.
bool window_logic_ran(std::chrono::milliseconds limit = 30s) {
    return eventually(
        [] {
            std::string out;
            if (FILE* f = ::popen("xprop -name Zintu _GTK_THEME_VARIANT 2>/dev/null", "r")) {
                char buf[256];
                while (std::fgets(buf, sizeof buf, f)) out += buf;
                ::pclose(f);
            }
            return out.find("\"dark\"") != std::string::npos;
        },
        limit);
}

// A window id as xdotool (decimal) or xprop (hexadecimal) prints it; 0 when there is none.
unsigned long window_id(const std::string& text) {
    try {
        return std::stoul(text, nullptr, 0);
    } catch (const std::exception&) {
        return 0;
    }
}

std::string id_text(unsigned long id) { return std::to_string(id); }

// The windows a property of the root window names, in its order.
std::vector<unsigned long> root_windows(const PrivateDesktop& desk, const std::string& property) {
    const std::string out = desk.run("xprop -root " + property);
    std::vector<unsigned long> ids;
    static const std::regex hex("0x[0-9a-fA-F]+");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), hex); it != std::sregex_iterator(); ++it)
        ids.push_back(window_id(it->str()));
    return ids;
}

unsigned long active_window(const PrivateDesktop& desk) {
    const auto ids = root_windows(desk, "_NET_ACTIVE_WINDOW");
    return ids.empty() ? 0 : ids.front();
}

// Whether the window manager stacks `upper` above `lower`.
bool stacked_above(const PrivateDesktop& desk, unsigned long upper, unsigned long lower) {
    const auto ids = root_windows(desk, "_NET_CLIENT_LIST_STACKING");
    const auto u = std::find(ids.begin(), ids.end(), upper), l = std::find(ids.begin(), ids.end(), lower);
    return u != ids.end() && l != ids.end() && u > l;
}

bool always_on_top(const PrivateDesktop& desk, unsigned long window) {
    return desk.run("xprop -id " + id_text(window) + " _NET_WM_STATE").find("_NET_WM_STATE_ABOVE") !=
           std::string::npos;
}

bool map_state_is(const PrivateDesktop& desk, unsigned long window, const char* state) {
    return desk.run("xwininfo -id " + id_text(window)).find(state) != std::string::npos;
}

// What the stacking and the focus are, for failure messages.
std::string desk_state(const PrivateDesktop& desk, unsigned long own, unsigned long term) {
    return "zintu " + id_text(own) + ", xterm " + id_text(term) + "\n" +
           desk.run("xprop -root _NET_ACTIVE_WINDOW _NET_CLIENT_LIST_STACKING") +
           desk.run("xprop -id " + id_text(own) + " _NET_WM_STATE");
}

// A real terminal at (100, 100) on the desktop, the window the program follows; what is typed
// into it ends up in `typed`. Its window id, or 0 when it never showed.
unsigned long start_xterm(PrivateDesktop& desk, const fs::path& typed) {
    if (!desk.start_client({"/usr/bin/xterm", "-geometry", "80x24+100+100", "-T", "zintu-test-term", "-e", "/bin/sh",
                            "-c", "exec cat > " + zintu::test::sh_quote(typed.string())}))
        return 0;
    unsigned long id = 0;
    eventually(
        [&] {
            id = window_id(desk.run("xdotool search --onlyvisible --name '^zintu-test-term$'"));
            return id != 0;
        },
        20s);
    return id;
}

// How the program's window is hidden and shown again.
enum class HideBy { MinimisingTheTerminal, VisibilityHotkey };

// Hides the program's window and shows it again; a minimised terminal comes back active, as
// the user brings it back.
void hide_and_show(const PrivateDesktop& desk, unsigned long own, unsigned long term, HideBy how) {
    if (how == HideBy::MinimisingTheTerminal)
        desk.run("xdotool windowminimize --sync " + id_text(term));
    else
        desk.run("xdotool key ctrl+alt+v");
    ASSERT_TRUE(eventually([&] { return map_state_is(desk, own, "IsUnMapped"); }, 10s)) << desk_state(desk, own, term);
    if (how == HideBy::MinimisingTheTerminal)
        desk.run("xdotool windowactivate --sync " + id_text(term));
    else
        desk.run("xdotool key ctrl+alt+v");
    ASSERT_TRUE(eventually([&] { return map_state_is(desk, own, "IsViewable"); }, 10s)) << desk_state(desk, own, term);
}

// Settings of one run beside the terminal, and how its window is hidden and shown.
struct TerminalCase {
    std::string name, root, window;
    HideBy how;
    // A mode that overrides the settings file's: the window opens in the file's mode and
    // changes to this one as the program starts.
    std::string mode_override = "";
};

class ProgramTest : public ::testing::Test {
protected:
    void need_display() {
        const char* d = std::getenv("DISPLAY");
        if (!d || !*d) GTEST_SKIP() << "no X server (DISPLAY unset)";
    }
    // A small window, so that the software renderer keeps up.
    void write_settings(const std::string& extra_root, const std::string& extra_window = "") {
        fs::create_directories(dir / "zintu");
        std::ofstream(dir / "zintu" / "config.toml")
            << extra_root << "[window]\nwindowed_width = 320.0\nwindowed_height = 200.0\n" << extra_window;
    }
    // A window place on a monitor that is gone: the program centres the window and remembers
    // the new place, unsaved until it ends.
    void write_settings_with_a_lost_place() { write_settings("", "windowed_x = 5000.0\nwindowed_y = 100.0\n"); }
    fs::path settings() const { return dir / "zintu" / "config.toml"; }
    void f11_and_escape(bool with_window_manager);
    void beside_terminal(
        const fs::path& typed, std::span<const TerminalCase> cases,
        const std::function<void(const PrivateDesktop&, const TerminalCase&, unsigned long own, unsigned long term)>&
            check,
        WindowManager wm = WindowManager::Openbox, const std::string& i3_rules = "");

    zintu::test::TempDir temp;
    const fs::path dir = temp.path();
};

constexpr const char* kStarted = "Hotkey";  // the hotkey lines end the start

TEST_F(ProgramTest, StartsLogsInOrderAndSavesOnSigterm) {
    need_display();
    write_settings("");
    Program p(dir, {"--fake"}, {});
    ASSERT_TRUE(p.started());
    ASSERT_TRUE(p.wait_for("zintu::hotkeys")) << p.err();
    std::this_thread::sleep_for(300ms);  // a few frames
    fs::remove(settings());
    const auto status = p.terminate();
    ASSERT_TRUE(status) << p.err();
    EXPECT_EQ(*status, 0) << p.err();
    EXPECT_TRUE(fs::exists(settings())) << "the exit hook saves";

    const auto lines = lines_of(p.err());
    const std::size_t loaded = index_of(lines, "Configuración cargada de ");
    const std::size_t target = index_of(lines, "Objetivo de ventana: 'Spotify.exe' · proceso de audio: 'Spotify.exe' · modo: ventana");
    const std::size_t fake = index_of(lines, "Modo de audio sintético activado (--fake)");
    const std::size_t keys = index_of(lines, "zintu::hotkeys");
    EXPECT_LT(loaded, target) << p.err();
    EXPECT_LT(target, fake) << p.err();
    EXPECT_LT(fake, keys) << p.err();
    EXPECT_NE(lines[target].find("zintu::app"), std::string::npos);
    EXPECT_EQ(p.err().find("Error"), std::string::npos) << p.err();
}

TEST_F(ProgramTest, NoDisplayIsAnErrorWithStatusOne) {
    Program p(dir, {"--fake"}, {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", "x11"}});
    ASSERT_TRUE(p.started());
    const auto status = p.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 1);
    const auto lines = lines_of(p.err());
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with("Error: ")) << p.err();
}

TEST_F(ProgramTest, FirstStartWritesTheDefaultSettings) {
    need_display();
    Program p(dir, {}, {{"TORMIN_FAKE", "1"}});
    ASSERT_TRUE(p.wait_for("zintu::hotkeys")) << p.err();
    EXPECT_NE(p.err().find("Modo de audio sintético activado (--fake)"), std::string::npos)
        << "the former FAKE override counts";
    zintu::Config want;
    want.active_preset = "builtin-wavy_form3";
    EXPECT_EQ(read_file(settings()), zintu::config_text(want));
    EXPECT_EQ(p.terminate(), 0);
}

TEST_F(ProgramTest, OverridesAndPresetChoiceReachTheFile) {
    need_display();
    write_settings("");
    Program p(dir, {"--fake"},
              {{"ZINTU_TARGET", " obs "},
               {"ZINTU_AUDIO_PROCESS", "mpv"},
               {"ZINTU_MODE", "overlay"},
               {"ZINTU_PRESET", "Huracán"},
               {"TORMIN_PRESET", "molino"}});
    ASSERT_TRUE(p.wait_for("zintu::hotkeys")) << p.err();
    EXPECT_NE(p.err().find("Objetivo de ventana: 'obs' · proceso de audio: 'mpv' · modo: flotante (avanzado)"),
              std::string::npos)
        << p.err();
    EXPECT_EQ(p.terminate(), 0);
    const std::string text = read_file(settings());
    EXPECT_NE(text.find("mode = \"overlay\""), std::string::npos) << text;
    EXPECT_NE(text.find("target_process = \"obs\""), std::string::npos) << text;
    EXPECT_NE(text.find("process = \"mpv\""), std::string::npos) << text;
    EXPECT_NE(text.find("active_preset = \"builtin-hurricane\""), std::string::npos) << text;
}

TEST_F(ProgramTest, PresetOverrideByModeWord) {
    need_display();
    write_settings("active_preset = \"builtin-scope\"\n");
    Program p(dir, {"--fake"}, {{"ZINTU_FAKE", "0"}, {"TORMIN_PRESET", "rayos"}});
    ASSERT_TRUE(p.wait_for("zintu::hotkeys")) << p.err();
    EXPECT_EQ(p.terminate(), 0);
    EXPECT_NE(read_file(settings()).find("active_preset = \"builtin-niagara\""), std::string::npos);
}

TEST_F(ProgramTest, FormerSettingsFolderIsMigrated) {
    need_display();
    fs::create_directories(dir / "tormin-wave");
    std::ofstream(dir / "tormin-wave" / "config.toml")
        << "mode = \"windowed\"\n[window]\nwindowed_width = 320.0\nwindowed_height = 200.0\n"
           "target_process = \"vlc\"\n[visual]\npreset = \"scope\"\nfx_glow = 1.25\n";
    Program p(dir, {"--fake"}, {});
    ASSERT_TRUE(p.wait_for("zintu::hotkeys")) << p.err();
    EXPECT_EQ(p.terminate(), 0);
    const std::string text = read_file(settings());
    EXPECT_NE(text.find("active_preset = \"builtin-scope\""), std::string::npos) << text;
    EXPECT_NE(text.find("target_process = \"vlc\""), std::string::npos) << text;
    EXPECT_EQ(text.find("[visual]"), std::string::npos) << text;
    const std::string scope = read_file(dir / "zintu" / "presets" / "builtin" / "scope.toml");
    EXPECT_NE(scope.find("fx_glow = 1.25"), std::string::npos) << scope;
    EXPECT_TRUE(fs::exists(dir / "tormin-wave" / "config.toml")) << "the former file is only read";
}

TEST_F(ProgramTest, TooSmallWindowOpensAtTheFloorAndIsRemembered) {
    need_display();
    write_settings("", "windowed_x = 40.0\nwindowed_y = 30.0\n");
    // Rewrite the size below the floor.
    std::string text = read_file(settings());
    text.replace(text.find("windowed_width = 320.0"), 22, "windowed_width = 100.0");
    text.replace(text.find("windowed_height = 200.0"), 23, "windowed_height = 90.0");
    std::ofstream(settings(), std::ios::trunc) << text;

    Program p(dir, {"--fake"}, {});
    ASSERT_TRUE(p.wait_for("zintu::hotkeys")) << p.err();
    ASSERT_TRUE(window_logic_ran()) << p.err();
    // The window is measured a little after its mode was applied.
    std::this_thread::sleep_for(800ms);
    // The X server's view of the window.
    const std::string cmd = "xdotool search --name '^Zintu$' getwindowgeometry 2>/dev/null";
    std::string geometry;
    if (FILE* f = ::popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, f)) geometry += buf;
        ::pclose(f);
    }
    EXPECT_NE(geometry.find("Geometry: 320x200"), std::string::npos) << geometry;
    EXPECT_EQ(p.terminate(), 0);
    const std::string saved = read_file(settings());
    EXPECT_NE(saved.find("windowed_width = 320.0"), std::string::npos) << saved;
    EXPECT_NE(saved.find("windowed_height = 200.0"), std::string::npos) << saved;
}

// SDL refuses windows over 16384 pixels ("Window is too large"), which once stopped every
// start; a stored size is brought within what the display can show and remembered so.
TEST_F(ProgramTest, HugeStoredWindowStillOpensWithinTheDisplay) {
    need_display();
    write_settings("", "");
    std::string text = read_file(settings());
    text.replace(text.find("windowed_width = 320.0"), 22, "windowed_width = 20000.0");
    text.replace(text.find("windowed_height = 200.0"), 23, "windowed_height = 3.0e9");
    std::ofstream(settings(), std::ios::trunc) << text;

    Program p(dir, {"--fake"}, {});
    ASSERT_TRUE(p.wait_for("zintu::hotkeys")) << p.err();
    // The size the window was given is remembered in the frame that gives it.
    ASSERT_TRUE(window_logic_ran()) << p.err();
    EXPECT_EQ(p.terminate(), 0) << p.err();
    const auto parsed = zintu::parse_config_text(read_file(settings()));
    ASSERT_TRUE(parsed) << read_file(settings());
    const zintu::Config& saved = *parsed;
    int screen_w = 0, screen_h = 0;
    if (FILE* f = ::popen("xdotool getdisplaygeometry 2>/dev/null", "r")) {
        if (std::fscanf(f, "%d %d", &screen_w, &screen_h) != 2) screen_w = screen_h = 0;
        ::pclose(f);
    }
    ASSERT_GT(screen_w, 0);
    EXPECT_GE(saved.window.windowed_width, 320.0f);
    EXPECT_LE(saved.window.windowed_width, static_cast<float>(screen_w));
    EXPECT_GE(saved.window.windowed_height, 200.0f);
    EXPECT_LE(saved.window.windowed_height, static_cast<float>(screen_h));
}

// A window remembered far right of the display with a size no display has opens fitted and
// centred on the display, and that place is what is saved.
TEST_F(ProgramTest, HugeWindowRememberedOffTheDisplayOpensCentredOnIt) {
    need_display();
    if (auto tool = missing_tool({"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/xwininfo"}))
        GTEST_SKIP() << *tool << " missing";
    PrivateDesktop desk(false, "1600x1000x24");
    ASSERT_TRUE(desk.ready());
    write_settings("");
    std::string text = read_file(settings());
    text.replace(text.find("windowed_width = 320.0"), 22, "windowed_width = 20000.0");
    text.replace(text.find("windowed_height = 200.0"), 23, "windowed_height = 3.0e9");
    text += "windowed_x = 5000.0\nwindowed_y = 100.0\n";
    std::ofstream(settings(), std::ios::trunc) << text;

    Program p(dir, {"--fake"}, {{"DISPLAY", desk.display()}});
    ASSERT_TRUE(p.wait_for("La posición guardada (5000, 100) no está en ningún monitor; se centra la ventana", 60s))
        << p.err();
    const std::string window = program_window(desk);
    ASSERT_FALSE(window.empty());
    const Geometry whole_display{0, 0, 1600, 1000};
    EXPECT_TRUE(eventually([&] { return geometry_of(desk, window) == whole_display; }, 30s))
        << "window at " << geometry_of(desk, window).x << "," << geometry_of(desk, window).y << " "
        << geometry_of(desk, window).w << "x" << geometry_of(desk, window).h << "\n" << p.err();
    EXPECT_EQ(p.terminate(), 0) << p.err();

    const auto saved = zintu::parse_config_text(read_file(settings()));
    ASSERT_TRUE(saved) << read_file(settings());
    EXPECT_EQ(saved->window.windowed_width, 1600.0f);
    EXPECT_EQ(saved->window.windowed_height, 1000.0f);
    EXPECT_EQ(saved->window.windowed_x, 0.0f);
    EXPECT_EQ(saved->window.windowed_y, 0.0f);
}

// Sizes and places that are no numbers: an infinite size is as large as the display allows, a
// position that is not a place is none. The window opens centred at the size it really gets,
// and that is what is saved.
TEST_F(ProgramTest, NonFiniteRememberedGeometryOpensCentredAtTheSizeItGets) {
    need_display();
    if (auto tool = missing_tool({"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/xwininfo"}))
        GTEST_SKIP() << *tool << " missing";
    struct Case {
        const char* window;
        Geometry want;
    } cases[] = {
        {"windowed_width = inf\nwindowed_height = 500.0\nwindowed_x = nan\nwindowed_y = 100.0\n", {0, 250, 1600, 500}},
        {"windowed_width = inf\nwindowed_height = 500.0\nwindowed_x = 100.0\nwindowed_y = inf\n", {0, 250, 1600, 500}},
        {"windowed_width = inf\nwindowed_height = 500.0\nwindowed_x = nan\nwindowed_y = nan\n", {0, 250, 1600, 500}},
        {"windowed_width = inf\nwindowed_height = nan\nwindowed_x = -inf\nwindowed_y = nan\n", {0, 400, 1600, 200}},
    };
    PrivateDesktop desk(false, "1600x1000x24");
    ASSERT_TRUE(desk.ready());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        fs::create_directories(dir / "zintu");
        std::ofstream(settings(), std::ios::trunc) << "[window]\n" << c.window;
        Program p(dir, {"--fake"}, {{"DISPLAY", desk.display()}});
        ASSERT_TRUE(p.wait_for("zintu::hotkeys", 60s)) << p.err();
        const std::string window = program_window(desk);
        ASSERT_FALSE(window.empty());
        EXPECT_TRUE(eventually([&] { return geometry_of(desk, window) == c.want; }, 30s))
            << "window at " << geometry_of(desk, window).x << "," << geometry_of(desk, window).y << " "
            << geometry_of(desk, window).w << "x" << geometry_of(desk, window).h << "\n" << p.err();
        EXPECT_EQ(p.terminate(), 0) << p.err();
        const auto saved = zintu::parse_config_text(read_file(settings()));
        ASSERT_TRUE(saved) << read_file(settings());
        EXPECT_EQ(saved->window.windowed_width, static_cast<float>(c.want.w)) << read_file(settings());
        EXPECT_EQ(saved->window.windowed_height, static_cast<float>(c.want.h)) << read_file(settings());
        EXPECT_EQ(saved->window.windowed_x, static_cast<float>(c.want.x)) << read_file(settings());
        EXPECT_EQ(saved->window.windowed_y, static_cast<float>(c.want.y)) << read_file(settings());
    }
}

// The X server goes away: what the program holds unsaved is saved, it says so once, and it
// ends with a failure status.
TEST_F(ProgramTest, LosingTheDisplaySavesTheSettingsAndFails) {
    need_display();
    if (auto tool = missing_tool({"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/xwininfo"}))
        GTEST_SKIP() << *tool << " missing";
    PrivateDesktop desk(false, "1600x1000x24");
    ASSERT_TRUE(desk.ready());
    write_settings_with_a_lost_place();
    Program p(dir, {"--fake"}, {{"DISPLAY", desk.display()}});
    ASSERT_TRUE(p.wait_for("zintu::hotkeys", 60s)) << p.err();
    const std::string window = program_window(desk);
    ASSERT_FALSE(window.empty());
    const Geometry centred{640, 400, 320, 200};
    ASSERT_TRUE(eventually([&] { return geometry_of(desk, window) == centred; }, 30s)) << p.err();
    ASSERT_NE(read_file(settings()).find("windowed_x = 5000.0"), std::string::npos) << "not saved yet";

    desk.kill_server();
    const auto status = p.wait_exit(30s);
    ASSERT_TRUE(status) << p.err();
    EXPECT_EQ(*status, 1) << p.err();
    const std::string log = p.err();
    const auto lines = lines_of(log);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.find("Se perdió la conexión con la pantalla") != std::string::npos;
                            }),
              1)
        << log;
    EXPECT_EQ(log.find("X connection to"), std::string::npos) << log;
    const std::string saved = read_file(settings());
    EXPECT_NE(saved.find("windowed_x = 640.0"), std::string::npos) << saved;
    EXPECT_NE(saved.find("windowed_y = 400.0"), std::string::npos) << saved;
}

// A link at the settings file's temporary name (to a file of the user's) is neither written
// through nor moved into place: the settings saved at the end reach config.toml, a regular
// file, and the linked file keeps its text.
TEST_F(ProgramTest, ALinkAtTheSettingsTemporaryNameIsLeftAlone) {
    if (auto tool = missing_tool({"/usr/bin/Xvfb"})) GTEST_SKIP() << *tool << " missing";
    PrivateDesktop desk(false);
    ASSERT_TRUE(desk.ready());
    write_settings("");
    const fs::path thesis = dir / "home" / "thesis.txt";
    fs::create_directories(thesis.parent_path());
    std::ofstream(thesis) << "mi tesis";
    const fs::path tmp = settings().string() + ".tmp";
    fs::create_symlink(thesis, tmp);

    Program p(dir, {"--fake"}, {{"DISPLAY", desk.display()}, {"ZINTU_MODE", "overlay"}});
    ASSERT_TRUE(p.wait_for("zintu::hotkeys", 60s)) << p.err();
    EXPECT_EQ(p.terminate(), 0) << p.err();

    EXPECT_EQ(read_file(thesis), "mi tesis");
    EXPECT_TRUE(fs::is_symlink(tmp) && fs::read_symlink(tmp) == thesis) << "the link stays as it was";
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(settings())));
    const auto saved = zintu::parse_config_text(read_file(settings()));
    ASSERT_TRUE(saved) << read_file(settings());
    EXPECT_EQ(saved->mode, zintu::WindowMode::Overlay);
    for (const auto& e : fs::directory_iterator(settings().parent_path()))
        EXPECT_TRUE(e.path() == tmp || e.path().extension() != ".tmp") << "left behind: " << e.path();
    EXPECT_EQ(p.err().find("No se pudo guardar"), std::string::npos) << p.err();
}

TEST_F(ProgramTest, QuitChordClosesTheProgram) {
    need_display();
    write_settings("");
    Program p(dir, {"--fake"}, {});
    ASSERT_TRUE(p.wait_for("Hotkey registrada: ctrl+alt+q -> Quit")) << p.err();
    fs::remove(settings());
    ASSERT_EQ(std::system("xdotool key ctrl+alt+q"), 0);
    const auto status = p.wait_exit(10s);
    ASSERT_TRUE(status) << p.err();
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(fs::exists(settings()));
}

// F11 covers the screen and saves at once; Escape brings back the windowed geometry. With no
// window manager nobody acts on a fullscreen request but the program itself.
void ProgramTest::f11_and_escape(bool with_window_manager) {
    need_display();
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/xdotool", "/usr/bin/xwininfo",
                             "/usr/bin/xprop"})
        if (!fs::exists(tool) && (with_window_manager || std::string_view(tool) != "/usr/bin/openbox"))
            GTEST_SKIP() << tool << " missing";
    PrivateDesktop desk(with_window_manager);
    ASSERT_TRUE(desk.ready()) << "Xvfb (with openbox: " << with_window_manager << ") did not start";
    write_settings("");
    Program p(dir, {"--fake"}, {{"DISPLAY", desk.display()}});
    ASSERT_TRUE(p.wait_for("zintu::hotkeys")) << p.err();

    const std::string window = program_window(desk);
    ASSERT_FALSE(window.empty());
    const Geometry windowed = geometry_of(desk, window);
    EXPECT_EQ(windowed.w, 320);
    EXPECT_EQ(windowed.h, 200);
    const Geometry screen{0, 0, 1024, 768};

    // Without a window manager nothing activates windows; the key goes to the window itself.
    if (with_window_manager) desk.run("xdotool windowactivate --sync " + window);
    desk.run("xdotool key --window " + window + " F11");
    EXPECT_TRUE(eventually([&] { return geometry_of(desk, window) == screen; }))
        << "window at " << geometry_of(desk, window).w << "x" << geometry_of(desk, window).h << "\n" << p.err();
    if (with_window_manager) {
        EXPECT_NE(desk.run("xprop -id " + window + " _NET_WM_STATE").find("_NET_WM_STATE_FULLSCREEN"),
                  std::string::npos);
    }
    EXPECT_NE(read_file(settings()).find("mode = \"fullscreen\""), std::string::npos) << "saved at once";

    // Escape is read from the keyboard's state every frame: hold it for a few frames.
    desk.run("xdotool keydown Escape");
    std::this_thread::sleep_for(150ms);
    desk.run("xdotool keyup Escape");
    EXPECT_TRUE(eventually([&] { return geometry_of(desk, window) == windowed; }))
        << "window at " << geometry_of(desk, window).w << "x" << geometry_of(desk, window).h << "\n" << p.err();
    EXPECT_NE(read_file(settings()).find("mode = \"windowed\""), std::string::npos);
    // A few geometry passes in the normal window: the fullscreen size is never taken for it.
    std::this_thread::sleep_for(600ms);

    EXPECT_EQ(p.terminate(), 0);
    const std::string saved = read_file(settings());
    EXPECT_NE(saved.find("mode = \"windowed\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("windowed_width = 320.0"), std::string::npos) << saved;
    EXPECT_NE(saved.find("windowed_height = 200.0"), std::string::npos) << saved;
    const auto lines = lines_of(p.err());
    EXPECT_LT(index_of(lines, "Modo: pantalla completa"), index_of(lines, "Modo: ventana")) << p.err();
    EXPECT_NE(index_of(lines, "Modo: ventana"), lines.size()) << p.err();
}

TEST_F(ProgramTest, F11GoesFullscreenAndEscapeComesBack) { f11_and_escape(true); }

// The window the panel tests click: wide enough for the card's two columns.
constexpr const char* kPanelSettings = "[window]\nwindowed_width = 700.0\nwindowed_height = 480.0\n";

// Writes the user preset `id` of the first mode, named `name`, by "Ana", into `folder`; its file.
fs::path write_user_preset(const fs::path& folder, const std::string& id, const std::string& name) {
    const fs::path file = folder / (id + ".toml");
    fs::create_directories(folder);
    std::ofstream(file) << "id = \"" << id << "\"\nname = \"" << name
                        << "\"\nauthor = \"Ana\"\n\n[params]\npreset = \"wavy_form3\"\n";
    return file;
}

// Where the panel's controls are in a window of `w` by `h` points, measured with the panel's
// own fonts in an ImGui context of the test.
struct PanelPlaces {
    std::pair<float, float> settings_button, card_toggle, my_presets_tab, window_tab, new_onda_preset, overlay_mode;
    // The active user preset's "nombre" and "autor" fields, in the left column of "Mis presets".
    std::pair<float, float> name_field, author_field;
    // The left end of the card's footer, where the status line starts (the buttons are at the
    // right end): x0, y0, x1, y1.
    std::array<int, 4> status_start{};
    // The track of the bottom bar's second quick slider ("BRILLO" of the first mode): the
    // left and right ends of its travel, and its height.
    float brillo_left = 0.0f, brillo_right = 0.0f, brillo_y = 0.0f;
};

PanelPlaces panel_places(float w, float h) {
    using namespace zintu::ui;
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    setup_ui_look();
    unsigned char* pixels = nullptr;
    int tw = 0, th = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &tw, &th);
    const auto centre = [](const Rect& r) { return std::pair{(r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2}; };

    PanelPlaces p;
    const Rect screen = make_rect(0, 0, w, h);
    p.settings_button = centre(settings_button_rect(screen));
    const Rect bar = bar_rect(screen);
    p.card_toggle = centre(bar_layout(bar).card_toggle);
    const CardLayout card = card_layout(card_rect(screen, bar, 1.0f));
    // The tab strip: each tab as wide as its label and 20 more, side by side.
    float x = card.strip.min.x;
    const float strip_y = (card.strip.min.y + card.strip.max.y) / 2;
    for (std::uint8_t tab : kStripOrder) {
        const float tab_w = text_size(Family::Outfit, 12.0f, tab_label(tab, zintu::VisualMode::WavyForm3)).x + 20.0f;
        if (tab == 4) p.my_presets_tab = {x + tab_w / 2, strip_y};
        if (tab == 7) p.window_tab = {x + tab_w / 2, strip_y};
        x += tab_w;
    }
    // Both tabs in two columns: the second section starts right of the 28 px gap.
    const float right_x = card.body.min.x + (card.body.width() - 28.0f) / 2 + 28.0f;
    const float header = 18.0f + 4.0f + 2.0f;  // header, item spacing, space under it
    // "NUEVO PRESET": the header, the one-line hint, 4 px, then the first mode's button.
    const float hint_h = text_size(Family::Mono, 9.0f, "Elige").y;
    p.new_onda_preset = {right_x + 20.0f, card.body.min.y + header + hint_h + 4.0f + 4.0f + 20.0f};
    // "MODOS SIN BORDES": "Ventana" (current, accent), "Acoplar", then "Flotante", 6 apart.
    const auto text_w = [](std::string_view t) { return text_size(Family::Proportional, 11.0f, t).x; };
    const float flotante_x = right_x + accent_button_width(text_w("Ventana")) + 6.0f +
                             text_button_width(text_w("Acoplar")) + 6.0f + text_button_width(text_w("Flotante")) / 2;
    p.overlay_mode = {flotante_x, card.body.min.y + header + 15.0f};
    // Each field under its one-line caption, 4 px of space after it.
    const float caption_h = text_size(Family::Proportional, 11.0f, "nombre").y + 4.0f;
    const float field_h = text_size(Family::Proportional, 11.0f, "nombre").y + 2.0f * ImGui::GetStyle().FramePadding.y;
    const float name_y = card.body.min.y + header + caption_h + field_h / 2;
    p.name_field = {card.body.min.x + 40.0f, name_y};
    p.author_field = {card.body.min.x + 40.0f, name_y + field_h / 2 + 4.0f + 4.0f + caption_h + field_h / 2};
    p.status_start = {static_cast<int>(card.footer.min.x), static_cast<int>(card.footer.min.y),
                      static_cast<int>(card.footer.min.x) + 150, static_cast<int>(card.footer.max.y)};
    const Rect track = quick_slider_parts(bar_layout(bar).slider_slots[1]).track;
    p.brillo_left = track_left(track);
    p.brillo_right = track_right(track);
    p.brillo_y = (track.min.y + track.max.y) / 2;
    const bool wide = body_is_wide(card.body.width());
    ImGui::DestroyContext(ctx);
    EXPECT_TRUE(wide);
    return p;
}

// A press held over a few frames of the software renderer.
void held_click(const PrivateDesktop& desk, const std::string& window, std::pair<float, float> xy) {
    desk.run("xdotool mousemove --window " + window + " " + std::to_string(static_cast<int>(xy.first)) + " " +
             std::to_string(static_cast<int>(xy.second)));
    std::this_thread::sleep_for(300ms);
    desk.run("xdotool mousedown 1");
    std::this_thread::sleep_for(200ms);
    desk.run("xdotool mouseup 1");
    std::this_thread::sleep_for(600ms);
}

// Drags the bar's "BRILLO" from its left end to `fraction` of its track, over a few frames.
void drag_brillo(const PrivateDesktop& desk, const std::string& window, const PanelPlaces& at, float fraction) {
    const auto to = [&](float x) {
        desk.run("xdotool mousemove --window " + window + " " + std::to_string(std::lround(x)) + " " +
                 std::to_string(std::lround(at.brillo_y)));
        std::this_thread::sleep_for(200ms);
    };
    to(at.brillo_left + 1.0f);
    desk.run("xdotool mousedown 1");
    std::this_thread::sleep_for(200ms);
    const float x = at.brillo_left + (at.brillo_right - at.brillo_left) * fraction;
    to((at.brillo_left + x) / 2);
    to(x);
    desk.run("xdotool mouseup 1");
}

// The panel, then its card, then the card's "Mis presets" tab.
void open_my_presets(const PrivateDesktop& desk, const std::string& window, const PanelPlaces& at) {
    held_click(desk, window, at.settings_button);
    held_click(desk, window, at.card_toggle);
    std::this_thread::sleep_for(700ms);  // the card slides in
    held_click(desk, window, at.my_presets_tab);
}

TEST_F(ProgramTest, PanelCreatesAPresetAndTurnsTheWindowFloating) {
    need_display();
    if (auto tool = missing_tool({"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/xwininfo", "/usr/bin/xprop"}))
        GTEST_SKIP() << *tool << " missing";
    PrivateDesktop desk(false);
    ASSERT_TRUE(desk.ready());
    fs::create_directories(dir / "zintu");
    std::ofstream(settings()) << kPanelSettings;
    Program p(dir, {"--fake"}, {{"DISPLAY", desk.display()}});
    ASSERT_TRUE(p.wait_for("zintu::hotkeys")) << p.err();
    const std::string window = program_window(desk);
    ASSERT_FALSE(window.empty());
    const Geometry g = geometry_of(desk, window);
    ASSERT_EQ(g.w, 700);
    ASSERT_EQ(g.h, 480);
    const PanelPlaces at = panel_places(700.0f, 480.0f);

    const auto click = [&](std::pair<float, float> xy) { held_click(desk, window, xy); };
    open_my_presets(desk, window, at);

    // "Mis presets": a new preset of the first mode gets its file in the user folder.
    click(at.new_onda_preset);
    const fs::path user = dir / "zintu" / "presets" / "user";
    const auto user_files = [&] {
        std::size_t n = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(user, ec)) n += e.path().extension() == ".toml";
        return n;
    };
    EXPECT_TRUE(eventually([&] { return user_files() == 1; })) << p.err();

    // "Ventana" then "Flotante": the window becomes layered with the floating opacity.
    EXPECT_EQ(desk.run("xprop -id " + window + " _NET_WM_WINDOW_OPACITY").find("= "), std::string::npos);
    click(at.window_tab);
    click(at.overlay_mode);
    EXPECT_TRUE(eventually([&] {
        return desk.run("xprop -id " + window + " _NET_WM_WINDOW_OPACITY").find("= ") != std::string::npos;
    })) << p.err();
    EXPECT_TRUE(eventually([&] { return read_file(settings()).find("mode = \"overlay\"") != std::string::npos; }));
    EXPECT_EQ(p.terminate(), 0);
}

TEST_F(ProgramTest, QuickCopyAndPasteChordsReachTheTextFields) {
    // xdotool sends each chord (Ctrl down, the key down and up, Ctrl up) at once, well within a
    // frame of the software renderer: Ctrl+A, Ctrl+C in "autor", then Ctrl+A, Ctrl+V in
    // "nombre" copy one field into the other through the X clipboard, round after round.
    need_display();
    if (auto tool = missing_tool({"/usr/bin/Xvfb", "/usr/bin/xdotool"})) GTEST_SKIP() << *tool << " missing";
    PrivateDesktop desk(false);
    ASSERT_TRUE(desk.ready());
    const fs::path preset = write_user_preset(dir / "zintu" / "presets" / "user", "mio", "Mío");
    std::ofstream(settings()) << "active_preset = \"mio\"\n" << kPanelSettings;
    Program p(dir, {"--fake"}, {{"DISPLAY", desk.display()}});
    ASSERT_TRUE(p.wait_for("zintu::hotkeys")) << p.err();
    const std::string window = program_window(desk);
    ASSERT_FALSE(window.empty());
    const PanelPlaces at = panel_places(700.0f, 480.0f);
    const auto click = [&](std::pair<float, float> xy) { held_click(desk, window, xy); };
    open_my_presets(desk, window, at);

    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        const std::string text = "Copia " + std::to_string(round);
        click(at.author_field);
        desk.run("xdotool key ctrl+a");
        desk.run("xdotool type '" + text + "'");
        desk.run("xdotool key ctrl+a ctrl+c");
        click(at.name_field);
        desk.run("xdotool key ctrl+a ctrl+v");
        const auto saved = [&] {
            const auto read = zintu::read_preset_file(preset);
            return read && read->name == text && read->author == text;
        };
        EXPECT_TRUE(eventually(saved, 10s)) << read_file(preset) << p.err();
    }
    EXPECT_EQ(p.terminate(), 0);
}

TEST_F(ProgramTest, TheNameFieldKeepsEmojiAndPastedTextAndDrawsWhatTheFontsLack) {
    need_display();
    if (auto tool = missing_tool({"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/xclip"}))
        GTEST_SKIP() << *tool << " missing";
    PrivateDesktop desk(false);
    ASSERT_TRUE(desk.ready());
    const fs::path preset = write_user_preset(dir / "zintu" / "presets" / "user", "mio", "A🎉🎸B");
    std::ofstream(settings()) << "active_preset = \"mio\"\n" << kPanelSettings;
    Program p(dir, {"--fake"}, {{"DISPLAY", desk.display()}});
    ASSERT_TRUE(p.wait_for("zintu::hotkeys")) << p.err();
    const std::string window = program_window(desk);
    ASSERT_FALSE(window.empty());
    const PanelPlaces at = panel_places(700.0f, 480.0f);
    open_my_presets(desk, window, at);
    const auto saved_name = [&](const std::string& name) {
        return [&, name] {
            const auto read = zintu::read_preset_file(preset);
            return read && read->name == name && read_file(preset).find("\\u0000") == std::string::npos;
        };
    };
    // The clipboard holds `bytes` as X's UTF8_STRING, as another program would offer them.
    const auto paste = [&](const std::string& bytes) {
        const fs::path clip = dir / "clip.txt";
        zintu::test::write_file(clip, bytes);
        desk.run("xclip -selection clipboard -t UTF8_STRING -i " + clip.string() + " >/dev/null");
        held_click(desk, window, at.name_field);
        desk.run("xdotool key ctrl+a ctrl+v");
    };

    // An edit after emoji keeps them.
    held_click(desk, window, at.name_field);
    desk.run("xdotool key End");
    desk.run("xdotool type x");
    EXPECT_TRUE(eventually(saved_name("A🎉🎸Bx"), 10s)) << read_file(preset) << p.err();

    // A paste: words kept apart, one U+FFFD for the broken byte and the "(" after it kept.
    paste("uno\ndos\tmal\xc3(x 🎉");
    EXPECT_TRUE(eventually(saved_name("uno dos mal\uFFFD(x 🎉"), 10s)) << read_file(preset) << p.err();

    // "€" and an emoji are drawn with glyphs of their own: the field's text looks unlike "??",
    // which is what characters without a glyph would show.
    const auto text_mask = [&] {
        held_click(desk, window, {at.name_field.first, at.name_field.second - 22.0f});  // the caption: no caret
        const std::string px = window_pixels(desk, window);
        std::string mask;
        // The start of the field's text, on the field's dark fill.
        const int y0 = static_cast<int>(at.name_field.second) - 8, x0 = static_cast<int>(at.name_field.first) - 40;
        for (int y = y0; y < y0 + 16; ++y)
            for (int x = x0; x < x0 + 30; ++x) {
                const std::size_t i = (static_cast<std::size_t>(y) * 700 + static_cast<std::size_t>(x)) * 4;
                const int sum = i + 2 < px.size() ? static_cast<unsigned char>(px[i]) + static_cast<unsigned char>(px[i + 1]) +
                                                        static_cast<unsigned char>(px[i + 2])
                                                  : 0;
                mask += sum > 150 ? '#' : '.';
            }
        return mask;
    };
    std::map<std::string, std::string> masks;
    for (const char* text : {"?", "€", "🎉"}) {
        paste(text);
        ASSERT_TRUE(eventually(saved_name(text), 10s)) << read_file(preset) << p.err();
        masks[text] = text_mask();
        EXPECT_NE(masks[text].find('#'), std::string::npos) << text << " draws nothing";
    }
    EXPECT_NE(masks["€"], masks["?"]);
    EXPECT_NE(masks["🎉"], masks["?"]);
    EXPECT_EQ(p.terminate(), 0);
}

TEST_F(ProgramTest, F11GoesFullscreenAndEscapeComesBackWithoutWindowManager) { f11_and_escape(false); }

// Minimised by the window manager or hidden with its chord, the program draws nothing while
// its per-frame logic (hotkeys, saving) goes on; seen again, the picture moves at once.
TEST_F(ProgramTest, UnseenWindowDrawsNothingAndTheLogicGoesOn) {
    need_display();
    if (auto tool = missing_tool({"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/xdotool"}))
        GTEST_SKIP() << *tool << " missing";
    PrivateDesktop desk;
    ASSERT_TRUE(desk.ready());
    write_settings("");
    Program p(dir, {"--fake"}, {{"DISPLAY", desk.display()}, {"SPDLOG_LEVEL", "zintu::runner=debug"}});
    const std::string window = drawn_window(desk, p);
    ASSERT_FALSE(window.empty());
    desk.run("xdotool windowminimize " + window);
    ASSERT_TRUE(p.wait_for(kStopsDrawing)) << p.err();
    EXPECT_EQ(count_of(p.err(), kDrawsAgain), 0u) << p.err();
    desk.run("xdotool windowactivate " + window);
    expect_drawn_again(desk, window, p);
    if (HasFatalFailure()) return;

    // Hidden with the chord: nothing drawn, and the chords still work and save.
    desk.run("xdotool key ctrl+alt+v");
    ASSERT_TRUE(eventually([&] { return count_of(p.err(), kStopsDrawing) == 2; }, 10s)) << p.err();
    fs::remove(settings());
    desk.run("xdotool key ctrl+alt+q");
    const auto status = p.wait_exit(20s);
    ASSERT_TRUE(status) << p.err();
    EXPECT_EQ(*status, 0) << p.err();
    EXPECT_TRUE(fs::exists(settings())) << "saved while hidden";
    EXPECT_EQ(count_of(p.err(), kDrawsAgain), 1u) << p.err();
}

// Another client destroys the program's window (xdotool windowclose): the program ends as
// when it is closed, saving what it held, saying so once, with no message of Xlib's.
TEST_F(ProgramTest, AnotherClientDestroyingTheWindowSavesAndEndsAsAClose) {
    need_display();
    if (auto tool = missing_tool({"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/xdotool"}))
        GTEST_SKIP() << *tool << " missing";
    PrivateDesktop desk;
    ASSERT_TRUE(desk.ready());
    write_settings_with_a_lost_place();
    Program p(dir, {"--fake"}, {{"DISPLAY", desk.display()}});
    ASSERT_TRUE(p.wait_for("zintu::hotkeys", 60s)) << p.err();
    const std::string window = program_window(desk);
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(eventually([&] { return picture_moves(desk, window); }, 30s)) << "never drawn\n" << p.err();
    ASSERT_NE(read_file(settings()).find("windowed_x = 5000.0"), std::string::npos) << "not saved yet";

    desk.run("xdotool windowclose " + window);
    const auto status = p.wait_exit(30s);
    ASSERT_TRUE(status) << p.err();
    EXPECT_EQ(*status, 0) << p.err();
    const std::string log = p.err();
    EXPECT_EQ(count_of(log, "Otro programa destruyó la ventana: se guarda la configuración y se cierra el programa"),
              1u)
        << log;
    EXPECT_EQ(log.find("X Error of failed request"), std::string::npos) << log;
    EXPECT_EQ(log.find("Error del servidor X"), std::string::npos) << log;
    const std::string saved = read_file(settings());
    EXPECT_EQ(saved.find("windowed_x = 5000.0"), std::string::npos) << saved;
    EXPECT_NE(saved.find("windowed_x = "), std::string::npos) << saved;
}

// A window manager (openbox unless told otherwise) and a terminal whose input goes to `typed`;
// each case in turn runs the program following the terminal, and `check` gets it once the
// program's window stands on top.
void ProgramTest::beside_terminal(
    const fs::path& typed, std::span<const TerminalCase> cases,
    const std::function<void(const PrivateDesktop&, const TerminalCase&, unsigned long own, unsigned long term)>&
        check,
    WindowManager wm, const std::string& i3_rules) {
    need_display();
    const std::string manager = zintu::testing::window_manager_program(wm).string();
    if (auto tool = missing_tool({"/usr/bin/Xvfb", manager.c_str(), "/usr/bin/xterm", "/usr/bin/xdotool",
                                  "/usr/bin/xwininfo", "/usr/bin/xprop"}))
        GTEST_SKIP() << *tool << " missing";
    std::optional<PrivateDesktop> desk;
    if (wm == WindowManager::Openbox)
        desk.emplace();
    else
        desk.emplace(wm, i3_rules);
    ASSERT_TRUE(desk->ready());
    const unsigned long term = start_xterm(*desk, typed);
    ASSERT_NE(term, 0u);
    for (const TerminalCase& c : cases) {
        SCOPED_TRACE(c.name + (c.how == HideBy::VisibilityHotkey ? ", atajo" : ", terminal minimizado"));
        write_settings(c.root, c.window);
        std::map<std::string, std::optional<std::string>> env{{"DISPLAY", desk->display()}, {"ZINTU_TARGET", "xterm"}};
        if (!c.mode_override.empty()) env["ZINTU_MODE"] = c.mode_override;
        Program p(dir, {"--fake"}, env);
        ASSERT_TRUE(p.wait_for("Hotkey registrada: ctrl+alt+v", 60s)) << p.err();
        ASSERT_TRUE(p.wait_for("Ventana objetivo encontrada")) << p.err();
        const unsigned long own = window_id(program_window(*desk));
        ASSERT_NE(own, 0u);
        ASSERT_TRUE(eventually([&] { return always_on_top(*desk, own); }, 20s)) << desk_state(*desk, own, term);
        check(*desk, c, own, term);
        if (HasFatalFailure()) return;
        EXPECT_EQ(p.terminate(), 0) << p.err();
    }
}

// A window manager forgets the always-on-top state of a window it unmaps: each time the window
// comes back, on top is asked for again, so activating the terminal never covers it.
TEST_F(ProgramTest, AlwaysOnTopHoldsAfterTheWindowIsShownAgain) {
    const TerminalCase cases[] = {
        {"flotante", "mode = \"overlay\"\n", "", HideBy::MinimisingTheTerminal},
        {"flotante", "mode = \"overlay\"\n", "", HideBy::VisibilityHotkey},
        {"acoplado", "mode = \"docked\"\n", "", HideBy::MinimisingTheTerminal},
        {"ventana siempre visible", "", "always_on_top = true\n", HideBy::VisibilityHotkey},
    };
    beside_terminal(dir / "typed.txt", cases, [](const PrivateDesktop& desk, const TerminalCase& c, unsigned long own,
                                                 unsigned long term) {
        hide_and_show(desk, own, term, c.how);
        if (::testing::Test::HasFatalFailure()) return;
        desk.run("xdotool windowactivate --sync " + id_text(term));
        EXPECT_TRUE(eventually([&] { return always_on_top(desk, own) && stacked_above(desk, own, term); }, 10s))
            << desk_state(desk, own, term);
    });
}

// The strip and the overlay come back beside or over the terminal the user types in: they leave
// it the keyboard focus, and what is typed next reaches it.
TEST_F(ProgramTest, StripAndOverlayComeBackWithoutTakingTheFocus) {
    const TerminalCase cases[] = {
        {"acoplado", "mode = \"docked\"\n", "", HideBy::MinimisingTheTerminal},
        {"flotante", "mode = \"overlay\"\n", "overlay_click_through = false\n", HideBy::MinimisingTheTerminal},
        {"flotante que ignora clics", "mode = \"overlay\"\n", "overlay_click_through = true\n",
         HideBy::VisibilityHotkey},
    };
    const fs::path typed = dir / "typed.txt";
    int round = 0;
    beside_terminal(typed, cases, [&](const PrivateDesktop& desk, const TerminalCase& c, unsigned long own,
                                      unsigned long term) {
        desk.run("xdotool windowactivate --sync " + id_text(term));
        ASSERT_EQ(active_window(desk), term) << desk_state(desk, own, term);
        hide_and_show(desk, own, term, c.how);
        if (::testing::Test::HasFatalFailure()) return;
        EXPECT_FALSE(eventually([&] { return active_window(desk) != term; }, 2s)) << desk_state(desk, own, term);
        const std::string word = "palabra" + std::to_string(++round);
        desk.run("xdotool type --delay 30 " + word);
        desk.run("xdotool key Return");
        EXPECT_TRUE(eventually([&] { return read_file(typed).find(word + "\n") != std::string::npos; }, 10s))
            << "typed: " << read_file(typed) << "\n" << desk_state(desk, own, term);
    });
}

// Whether the window's _NET_WM_STATE holds `state` (for example "_NET_WM_STATE_DEMANDS_ATTENTION").
bool has_wm_state(const PrivateDesktop& desk, const std::string& window, const std::string& state) {
    return desk.run("xprop -id " + window + " _NET_WM_STATE").find(state) != std::string::npos;
}

// The numbers of a CARDINAL property (of the root window when `window` is empty).
std::vector<long> cardinals(const PrivateDesktop& desk, const std::string& window, const std::string& property) {
    const std::string out = desk.run("xprop " + (window.empty() ? std::string("-root") : "-id " + window) + " " +
                                     property);
    std::vector<long> values;
    const auto eq = out.find('=');
    if (eq == std::string::npos) return values;
    static const std::regex number("-?\\d+");
    const std::string list = out.substr(eq + 1);
    for (auto it = std::sregex_iterator(list.begin(), list.end(), number); it != std::sregex_iterator(); ++it)
        values.push_back(std::stol(it->str()));
    return values;
}

// i3 keeps a window on a workspace that is not shown mapped inside its unmapped frame (map
// state IsUnviewable, WM_STATE still normal): the program draws nothing there while its frames
// go on, and draws again once that workspace is shown.
TEST_F(ProgramTest, WindowOnAHiddenI3WorkspaceDrawsNothing) {
    need_display();
    if (auto tool = missing_tool({"/usr/bin/Xvfb", "/usr/bin/i3", "/usr/bin/i3-msg", "/usr/bin/xdotool",
                                  "/usr/bin/xwininfo"}))
        GTEST_SKIP() << *tool << " missing";
    PrivateDesktop desk(zintu::testing::WindowManager::I3);
    ASSERT_TRUE(desk.ready());
    write_settings("");
    Program p(dir, {"--fake"}, {{"DISPLAY", desk.display()}, {"SPDLOG_LEVEL", "zintu::runner=debug"}});
    const std::string window = drawn_window(desk, p);
    ASSERT_FALSE(window.empty());
    desk.run("i3-msg '[id=" + window + "] move container to workspace 2'");
    ASSERT_TRUE(eventually([&] { return map_state_is(desk, window_id(window), "IsUnviewable"); }, 10s))
        << desk.run("xwininfo -id " + window);
    ASSERT_TRUE(p.wait_for(kStopsDrawing)) << p.err();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(count_of(p.err(), kDrawsAgain), 0u) << p.err();

    desk.run("i3-msg workspace 2");
    expect_drawn_again(desk, window, p);
    if (HasFatalFailure()) return;
    EXPECT_EQ(count_of(p.err(), kStopsDrawing), 1u) << p.err();
    EXPECT_EQ(p.terminate(), 0) << p.err();
}

// The runner's debug line of the size it lays out and draws the frames at.
const std::string kDrawingSize = "Tamaño de dibujo: ";

// The size the runner said last it draws at; none before it said any.
std::optional<std::pair<long, long>> drawing_size(const std::string& err) {
    static const std::regex line(kDrawingSize + R"((\d+)x(\d+) píxeles)");
    std::optional<std::pair<long, long>> last;
    for (auto it = std::sregex_iterator(err.begin(), err.end(), line); it != std::sregex_iterator(); ++it)
        last = std::pair{std::stol((*it)[1]), std::stol((*it)[2])};
    return last;
}

// A part (x0, y0, x1, y1) of a window's picture of 32-bit BGRX rows `width` wide.
std::string part_of(const std::string& pixels, long width, const std::array<long, 4>& area) {
    std::string out;
    for (long y = area[1]; y < area[3]; ++y) {
        const auto from = static_cast<std::size_t>((y * width + area[0]) * 4);
        if (from >= pixels.size()) break;
        out += pixels.substr(from, static_cast<std::size_t>((area[2] - area[0]) * 4));
    }
    return out;
}

// The near-white pixels (text of the debug overlay) in such a part.
std::size_t white_pixels(const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = 0; at + 3 < part.size(); at += 4)
        n += static_cast<unsigned char>(part[at]) >= 0xE0 && static_cast<unsigned char>(part[at + 1]) >= 0xE0 &&
             static_cast<unsigned char>(part[at + 2]) >= 0xE0;
    return n;
}

// A window manager that gives the normal window another size as it maps it than the one the
// program opens it at and asks for again in its first frame.
struct ResizedAtMap {
    WindowManager wm;
    std::string how;     // for the test's name
    std::string screen;
    std::string window;  // the settings' [window] lines; none: the default 1100 x 650
    std::string rules;   // the manager's own
    bool terminal;       // a terminal opens first
    std::pair<long, long> asked;
    friend void PrintTo(const ResizedAtMap& c, std::ostream* os) {
        *os << zintu::testing::window_manager_name(c.wm) << " " << c.how;
    }
};

const ResizedAtMap kResizedAtMap[] = {
    {WindowManager::I3, "tiled_beside_a_terminal", "1600x1000x24", "", "", true, {1100, 650}},
    {WindowManager::Openbox, "maximised_by_a_rule", "1280x800x24", "",
     "<application class=\"zintu\"><maximized>yes</maximized></application>", false, {1100, 650}},
    // Nearly as large as the screen: maximised as it maps.
    {WindowManager::Mutter, "maximised_for_its_size", "1280x800x24",
     "windowed_width = 1200.0\nwindowed_height = 740.0\n", "", false, {1200, 740}},
    // Its title bar makes it taller than the screen.
    {WindowManager::Metacity, "cut_to_the_work_area", "1024x600x24",
     "windowed_width = 1000.0\nwindowed_height = 590.0\n", "", false, {1000, 590}},
    {WindowManager::Xfwm4, "cut_to_the_work_area", "1024x600x24",
     "windowed_width = 1000.0\nwindowed_height = 590.0\n", "", false, {1000, 590}},
};

class ResizedAtMapTest : public ProgramTest, public ::testing::WithParamInterface<ResizedAtMap> {};

// The window manager resizes the normal window as it maps it and keeps that size when the
// program asks for its own again (i3 answers with the tile's size, which SDL once took for no
// change, so the program went on drawing at its own size from the bottom-left corner, the rows
// above keeping an old picture). Every frame after that is laid out and drawn at the size the
// window has: the top rows are drawn anew in each frame, the panel's bar fits in the window and
// takes clicks at its right end, and the normal window's size saved is the window's.
TEST_P(ResizedAtMapTest, FramesAreDrawnAndClickedAtTheSizeTheManagerGave) {
    const ResizedAtMap& c = GetParam();
    need_display();
    const std::string manager = zintu::testing::window_manager_program(c.wm).string();
    if (auto tool = missing_tool({"/usr/bin/Xvfb", manager.c_str(), "/usr/bin/xterm", "/usr/bin/xdotool",
                                  "/usr/bin/xwininfo", "/usr/bin/dbus-run-session"}))
        GTEST_SKIP() << *tool << " missing";
    PrivateDesktop desk(c.wm, c.rules, c.screen);
    ASSERT_TRUE(desk.ready()) << desk.window_manager_log();
    if (c.terminal) {
        ASSERT_NE(start_xterm(desk, dir / "typed.txt"), 0u);
    }
    if (!c.window.empty()) {
        fs::create_directories(dir / "zintu");
        std::ofstream(settings()) << "[window]\n" << c.window;
    }
    // The debug overlay's figures change in every frame, at the window's top left.
    Program p(dir, {"--fake", "--debug"}, {{"DISPLAY", desk.display()}, {"SPDLOG_LEVEL", "zintu::runner=debug"}});
    const std::string window = drawn_window(desk, p);
    ASSERT_FALSE(window.empty());

    // The manager's size, the same over half a second.
    Geometry g;
    ASSERT_TRUE(eventually(
        [&] {
            g = geometry_of(desk, window);
            std::this_thread::sleep_for(500ms);
            return g.w > 0 && std::pair{g.w, g.h} != c.asked && geometry_of(desk, window) == g;
        },
        20s))
        << "at " << g << ", asked " << c.asked.first << "x" << c.asked.second;
    EXPECT_TRUE(eventually([&] { return drawing_size(p.err()) == std::pair{g.w, g.h}; }, 10s))
        << "window " << g << "\n" << p.err();

    // The top rows over two frames: the overlay drawn there, and drawn anew.
    const std::array<long, 4> top{0, 0, std::min(g.w, 420L), 120};
    std::size_t white_first = 0, white_second = 0;
    bool changed = false;
    EXPECT_TRUE(eventually(
        [&] {
            const std::string first = part_of(window_pixels(desk, window), g.w, top);
            std::this_thread::sleep_for(300ms);
            const std::string second = part_of(window_pixels(desk, window), g.w, top);
            white_first = white_pixels(first);
            white_second = white_pixels(second);
            changed = first != second;
            return white_first >= 50 && white_second >= 50 && changed;
        },
        10s))
        << "white pixels " << white_first << " then " << white_second << ", changed " << changed << "\n" << p.err();

    // The settings button at the bottom middle opens the bar, whose close button at its right
    // end closes it and saves the settings.
    using namespace zintu::ui;
    const Rect screen = make_rect(0.0f, 0.0f, static_cast<float>(g.w), static_cast<float>(g.h));
    const Rect bar = bar_rect(screen);
    ASSERT_LE(bar.max.x, screen.max.x);
    const auto centre = [](const Rect& r) { return std::pair{(r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2}; };
    fs::remove(settings());
    held_click(desk, window, centre(settings_button_rect(screen)));
    held_click(desk, window, centre(bar_layout(bar).close));
    ASSERT_TRUE(eventually([&] { return fs::exists(settings()); }, 10s)) << "never closed\n" << p.err();
    const auto saved = zintu::parse_config_text(read_file(settings()));
    ASSERT_TRUE(saved) << read_file(settings());
    EXPECT_EQ(saved->window.windowed_width, static_cast<float>(g.w)) << read_file(settings());
    EXPECT_EQ(saved->window.windowed_height, static_cast<float>(g.h)) << read_file(settings());
    EXPECT_EQ(p.terminate(), 0) << p.err();
}

INSTANTIATE_TEST_SUITE_P(Managers, ResizedAtMapTest, ::testing::ValuesIn(kResizedAtMap),
                         [](const ::testing::TestParamInfo<ResizedAtMap>& info) {
                             return std::string(zintu::testing::window_manager_name(info.param.wm)) + "_" +
                                    info.param.how;
                         });

// metacity and mutter mark a window they map again without giving it the focus (its last
// input is older than the user's last click elsewhere) as demanding attention; shown again with
// the visibility chord, the window does not keep that mark (a taskbar entry would blink on).
TEST_F(ProgramTest, WindowShownAgainDoesNotDemandAttention) {
    need_display();
    if (auto tool = missing_tool({"/usr/bin/Xvfb", "/usr/bin/xterm", "/usr/bin/xdotool", "/usr/bin/xprop",
                                  "/usr/bin/xwininfo", "/usr/bin/dbus-run-session"}))
        GTEST_SKIP() << *tool << " missing";
    for (const auto wm : {zintu::testing::WindowManager::Metacity, zintu::testing::WindowManager::Mutter}) {
        SCOPED_TRACE(zintu::testing::window_manager_name(wm));
        if (!fs::exists(zintu::testing::window_manager_program(wm))) continue;
        PrivateDesktop desk(wm);
        ASSERT_TRUE(desk.ready());
        const unsigned long term = start_xterm(desk, dir / "typed.txt");
        ASSERT_NE(term, 0u);
        write_settings("", "windowed_x = 500.0\nwindowed_y = 400.0\n");
        Program p(dir, {"--fake"}, {{"DISPLAY", desk.display()}});
        ASSERT_TRUE(p.wait_for("Hotkey registrada: ctrl+alt+v", 60s)) << p.err();
        const std::string window = program_window(desk);
        ASSERT_FALSE(window.empty());
        const unsigned long own = window_id(window);
        ASSERT_TRUE(eventually([&] { return map_state_is(desk, own, "IsViewable"); }, 20s));
        // A key typed into the program, then a click into the terminal.
        desk.run("xdotool windowactivate --sync " + window + " key shift");
        desk.run("xdotool mousemove --window " + id_text(term) + " 50 50 click 1");
        ASSERT_TRUE(eventually([&] { return active_window(desk) == term; }, 10s)) << desk_state(desk, own, term);
        for (int round = 0; round < 2; ++round) {
            desk.run("xdotool key ctrl+alt+v");
            ASSERT_TRUE(eventually([&] { return map_state_is(desk, own, "IsUnMapped"); }, 10s)) << p.err();
            desk.run("xdotool key ctrl+alt+v");
            ASSERT_TRUE(eventually([&] { return map_state_is(desk, own, "IsViewable"); }, 10s)) << p.err();
            // The manager marks the window a moment after it maps it; the mark would stay.
            std::this_thread::sleep_for(1500ms);
            EXPECT_FALSE(eventually([&] { return has_wm_state(desk, window, "_NET_WM_STATE_DEMANDS_ATTENTION"); },
                                    1s))
                << desk_state(desk, own, term);
        }
        EXPECT_EQ(p.terminate(), 0) << p.err();
    }
}

// At a desktop scale of 2.5 (Xft.dpi 240) the default window, 1100 x 650 points, is larger
// than a 2560 x 1600 screen: it opens within the work area, its frame included.
TEST_F(ProgramTest, DefaultWindowAtScale2_5FitsTheWorkArea) {
    need_display();
    if (auto tool = missing_tool({"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/xdotool", "/usr/bin/xprop",
                                  "/usr/bin/xwininfo"}))
        GTEST_SKIP() << *tool << " missing";
    PrivateDesktop desk(true, "2560x1600x24");
    ASSERT_TRUE(desk.ready());
    desk.run("xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER 'Xft.dpi: 240'");
    Program p(dir, {"--fake"}, {{"DISPLAY", desk.display()}});
    ASSERT_TRUE(p.wait_for("Hotkey registrada: ctrl+alt+q -> Quit", 60s)) << p.err();
    ASSERT_NE(p.err().find("Escala del escritorio: 2.5 píxeles por punto"), std::string::npos) << p.err();
    const std::string window = program_window(desk);
    ASSERT_FALSE(window.empty());

    const std::vector<long> work = cardinals(desk, "", "_NET_WORKAREA");
    ASSERT_GE(work.size(), 4u);
    std::string seen;
    const auto fits = [&] {
        const Geometry g = geometry_of(desk, window);
        const std::vector<long> e = cardinals(desk, window, "_NET_FRAME_EXTENTS");
        if (e.size() != 4 || g.w < 0) return false;
        const long left = g.x - e[0], right = g.x + g.w + e[1], top = g.y - e[2], bottom = g.y + g.h + e[3];
        std::ostringstream text;
        text << "outer " << left << "," << top << " to " << right << "," << bottom << " in the work area "
             << work[0] << "," << work[1] << " to " << work[0] + work[2] << "," << work[1] + work[3];
        seen = text.str();
        // As large as the area allows: the default size is larger than it.
        return left >= work[0] && top >= work[1] && right <= work[0] + work[2] && bottom <= work[1] + work[3] &&
               right - left > work[2] - 50 && bottom - top > work[3] - 50;
    };
    EXPECT_TRUE(eventually(fits, 20s)) << seen;
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(fits()) << seen;
    EXPECT_EQ(p.terminate(), 0) << p.err();
}

// Under GNOME's window managers and a tiling one, a docked or floating start leaves the keyboard
// with the terminal the user types in; the strip and the overlay cover the terminal's whole
// frame beside or over it (floating on i3) from the start and follow it; a click on the
// terminal, through the overlay where it lets clicks pass, leaves the keyboard with the
// terminal, and a click on an overlay that takes clicks gives it the keyboard. mutter's
// compositor keeps all its windows allocated.
class OtherManagerTest : public ProgramTest, public ::testing::WithParamInterface<WindowManager> {
protected:
    // The place the strip (420 px wide by default, no gap, on the right where there is room)
    // or the overlay wants beside or over the terminal.
    static Geometry wanted(const PrivateDesktop& desk, unsigned long term, bool docked) {
        const Geometry t = frame_of(desk, term);
        return docked ? Geometry{t.x + t.w, t.y, 420, t.h} : t;
    }
    static bool stands_at(const PrivateDesktop& desk, unsigned long own, unsigned long term, bool docked) {
        return eventually([&] { return geometry_of(desk, id_text(own)) == wanted(desk, term, docked); }, 10s);
    }
    static std::string places(const PrivateDesktop& desk, unsigned long own, unsigned long term, bool docked) {
        std::ostringstream out;
        out << "at " << geometry_of(desk, id_text(own)) << ", wanted " << wanted(desk, term, docked);
        return out.str();
    }
    const std::string i3_floating_terminal = "for_window [title=\"^zintu-test-term$\"] floating enable";
};

TEST_P(OtherManagerTest, StripAndOverlayStartBesideTheTerminalAndLeaveItTheKeyboard) {
    const WindowManager wm = GetParam();
    const TerminalCase cases[] = {
        {"acoplado", "mode = \"docked\"\n", "", HideBy::VisibilityHotkey},
        {"flotante que ignora clics", "mode = \"overlay\"\n", "overlay_click_through = true\n",
         HideBy::VisibilityHotkey},
        {"flotante", "mode = \"overlay\"\n", "overlay_click_through = false\n", HideBy::VisibilityHotkey},
    };
    const fs::path typed = dir / "typed.txt";
    int round = 0;
    const auto typed_reaches = [&](const PrivateDesktop& desk) {
        const std::string word = "palabra" + std::to_string(++round);
        desk.run("xdotool type --delay 30 " + word);
        desk.run("xdotool key Return");
        return eventually([&] { return read_file(typed).find(word + "\n") != std::string::npos; }, 5s);
    };
    beside_terminal(
        typed, cases,
        [&](const PrivateDesktop& desk, const TerminalCase& c, unsigned long own, unsigned long term) {
            const bool docked = c.root.find("docked") != std::string::npos;
            const bool takes_clicks = c.window.find("click_through = false") != std::string::npos;
            EXPECT_TRUE(stands_at(desk, own, term, docked)) << places(desk, own, term, docked);
            EXPECT_TRUE(map_state_is(desk, own, "IsViewable"));
            EXPECT_EQ(active_window(desk), term) << desk_state(desk, own, term);
            EXPECT_TRUE(typed_reaches(desk)) << "typed: " << read_file(typed) << "\n" << desk_state(desk, own, term);
            // i3 stacks floating windows by focus: the terminal the user typed in comes first.
            if (wm != WindowManager::I3) {
                EXPECT_TRUE(stacked_above(desk, own, term)) << desk_state(desk, own, term);
            }

            // A click on the terminal, through the overlay where it covers it.
            const Geometry t = frame_of(desk, term);
            desk.run("xdotool mousemove " + std::to_string(t.x + t.w / 2) + " " + std::to_string(t.y + t.h / 2) +
                     " click 1");
            if (takes_clicks && wm != WindowManager::I3) {
                EXPECT_TRUE(eventually([&] { return active_window(desk) == own; })) << desk_state(desk, own, term);
                desk.run("xdotool windowactivate --sync " + id_text(term));
            } else if (!takes_clicks) {
                EXPECT_TRUE(typed_reaches(desk))
                    << "typed: " << read_file(typed) << "\n" << desk_state(desk, own, term);
            }

            // The terminal moves: the window follows, and the terminal keeps the keyboard.
            desk.run("xdotool windowmove --sync " + id_text(term) + " 60 " + std::to_string(80 + 20 * round));
            EXPECT_TRUE(stands_at(desk, own, term, docked)) << places(desk, own, term, docked);
            EXPECT_EQ(active_window(desk), term) << desk_state(desk, own, term);
            EXPECT_EQ(count_of(desk.window_manager_log(), "needs an allocation"), 0u) << desk.window_manager_log();
        },
        wm, i3_floating_terminal);
}

// A strip asked for by ZINTU_MODE over a settings file of the normal window opens as the strip
// too: beside the terminal's whole frame, floating on i3, the keyboard left with the terminal.
TEST_P(OtherManagerTest, StripAskedForByTheModeOverrideOpensAsTheStrip) {
    const TerminalCase cases[] = {{"acoplado por ZINTU_MODE", "", "", HideBy::VisibilityHotkey, "docked"}};
    beside_terminal(
        dir / "typed.txt", cases,
        [&](const PrivateDesktop& desk, const TerminalCase&, unsigned long own, unsigned long term) {
            EXPECT_TRUE(stands_at(desk, own, term, true)) << places(desk, own, term, true);
            EXPECT_EQ(active_window(desk), term) << desk_state(desk, own, term);
        },
        GetParam(), i3_floating_terminal);
}

INSTANTIATE_TEST_SUITE_P(Managers, OtherManagerTest,
                         ::testing::Values(WindowManager::Metacity, WindowManager::Mutter, WindowManager::I3),
                         [](const ::testing::TestParamInfo<WindowManager>& info) {
                             return std::string(zintu::testing::window_manager_name(info.param));
                         });

}  // namespace

namespace {

// The status texts the program showed, in order (its debug log of the status line).
std::vector<std::string> statuses(const std::string& err) {
    std::vector<std::string> out;
    const std::string mark = "zintu::app] Estado: ";
    for (const std::string& line : lines_of(err))
        if (const auto at = line.find(mark); at != std::string::npos) out.push_back(line.substr(at + mark.size()));
    return out;
}

std::size_t statuses_starting(const std::string& err, const std::string& start) {
    std::size_t n = 0;
    for (const std::string& s : statuses(err)) n += s.starts_with(start);
    return n;
}

// Whether the start of the status line shows a message: text in its light grey, where the
// summary it replaces is drawn in a dark one. The pixels are 32-bit BGRX rows `width` wide.
bool status_message_shown(const std::string& pixels, int width, const std::array<int, 4>& area) {
    for (int y = area[1]; y < area[3]; ++y)
        for (int x = area[0]; x < area[2]; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 4;
            if (at + 2 >= pixels.size()) return false;
            const auto channel = [&](int i) { return static_cast<unsigned char>(pixels[at + i]); };
            if (channel(0) >= 0xA0 && channel(1) >= 0xA0 && channel(2) >= 0xA0) return true;
        }
    return false;
}

// The names in a folder, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A tmpfs of `size` mounted at `at` for the life of the guard: a disk that fills up.
class SmallDisk {
public:
    SmallDisk(const fs::path& at, const std::string& size) : at_(at) {
        fs::create_directories(at);
        mounted_ = ::mount("zintu-test", at.c_str(), "tmpfs", 0, ("size=" + size + ",mode=0755").c_str()) == 0;
        if (!mounted_) error_ = std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    // As `mount -o remount,ro` (or rw) does.
    bool remount(bool read_only) const {
        return ::mount(nullptr, at_.c_str(), nullptr, MS_REMOUNT | (read_only ? MS_RDONLY : 0), nullptr) == 0;
    }
    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }
    // Writes a file until the disk takes no more.
    void fill(const fs::path& file) const {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const std::string chunk(4096, 'x');
        while (fd >= 0 && ::write(fd, chunk.data(), chunk.size()) > 0) {
        }
        if (fd >= 0) ::close(fd);
    }

private:
    fs::path at_;
    bool mounted_ = false;
    std::string error_;
};

// What the panel tests need to click the program's window.
std::optional<std::string> missing_panel_tools() {
    return missing_tool({"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/xwininfo"});
}

}  // namespace

// The settings folder on a disk that fills up while the program runs: "Crear" adds nothing and
// says why, every failed settings save is shown with its reason, and once there is space
// again the settings name a preset that exists.
TEST_F(ProgramTest, FullDiskShowsFailedSavesAndAddsNoPreset) {
    need_display();
    if (auto tool = missing_panel_tools()) GTEST_SKIP() << *tool << " missing";
    const fs::path disk_dir = dir / "disco";
    SmallDisk disk(disk_dir, "1m");
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small tmpfs is not allowed here (" << disk.error()
                     << "); the full disk is covered in-process by the file size limit tests";
    PrivateDesktop desk(false);
    ASSERT_TRUE(desk.ready());
    const fs::path home = disk_dir / "zintu";
    const fs::path user = home / "presets" / "user";
    fs::create_directories(user);
    std::ofstream(home / "config.toml") << kPanelSettings;
    Program p(dir, {"--fake"}, {{"DISPLAY", desk.display()}, {"APPDATA", disk_dir.string()}, {"SPDLOG_LEVEL", "zintu::app=debug"}});
    ASSERT_TRUE(p.wait_for("zintu::hotkeys")) << p.err();
    const std::string window = program_window(desk);
    ASSERT_FALSE(window.empty());
    const PanelPlaces at = panel_places(700.0f, 480.0f);
    const auto click = [&](std::pair<float, float> xy) { held_click(desk, window, xy); };

    disk.fill(disk_dir / "relleno");
    open_my_presets(desk, window, at);
    const auto message_shown = [&] { return status_message_shown(window_pixels(desk, window), 700, at.status_start); };
    EXPECT_FALSE(message_shown()) << "only the summary before";
    click(at.new_onda_preset);
    const std::string full = "No space left on device (os error 28)";
    const std::string new_failure = "No se pudo guardar el preset nuevo: " + full;
    ASSERT_TRUE(eventually([&] { return statuses_starting(p.err(), new_failure) == 1; }, 10s)) << p.err();
    EXPECT_TRUE(message_shown()) << "on the status line";
    EXPECT_EQ(count_of(p.err(), "warning zintu::preset] No se pudo guardar el preset nuevo: escribiendo " +
                                    (user / "mi-onda-").string()),
              1u)
        << "the log has the path";
    EXPECT_TRUE(names_in(user).empty()) << "no file, no temporary file";

    // "Ventana", "Flotante", then F11 twice: three settings saves, all failing, each shown.
    click(at.window_tab);
    click(at.overlay_mode);
    const std::string settings_logged =
        "warning zintu::app] No se pudo guardar la config: escribiendo " + (home / "config.toml").string() + ": " + full;
    const std::string settings_failure = "No se pudo guardar config.toml: " + full;
    ASSERT_TRUE(eventually([&] { return statuses_starting(p.err(), settings_failure) == 1; }, 10s)) << p.err();
    for (int i = 0; i < 2; ++i) {
        const std::size_t before = count_of(p.err(), settings_logged);
        desk.run("xdotool key --window " + window + " F11");
        EXPECT_TRUE(eventually([&] { return count_of(p.err(), settings_logged) > before; })) << p.err();
    }
    EXPECT_TRUE(eventually([&] { return statuses_starting(p.err(), settings_failure) >= 3; })) << p.err();
    EXPECT_EQ(statuses_starting(p.err(), "Preset creado"), 0u) << p.err();

    // Space again: the exit saves settings that name the preset in use.
    fs::remove(disk_dir / "relleno");
    EXPECT_EQ(p.terminate(), 0);
    const std::string text = read_file(home / "config.toml");
    EXPECT_NE(text.find("active_preset = \"builtin-wavy_form3\""), std::string::npos) << text;
    EXPECT_NE(text.find("mode = \"windowed\""), std::string::npos) << text;
    EXPECT_TRUE(names_in(user).empty());
    EXPECT_EQ(names_in(home), (std::vector<std::string>{"config.toml", "presets"}));
}

// The settings folder turns read-only under the running program, at the window's default
// size: each drag of "BRILLO" on the bottom bar is a preset save that fails, and each says so
// on the status line with the file's name and the system's reason, the second one too, long
// after the first; once the folder takes writes again, the next save works and takes the
// notice away.
TEST_F(ProgramTest, ASaveThatKeepsFailingIsSaidEachTimeUntilOneWorks) {
    need_display();
    if (auto tool = missing_panel_tools()) GTEST_SKIP() << *tool << " missing";
    const fs::path disk_dir = dir / "disco";
    SmallDisk disk(disk_dir, "4m");
    if (!disk.mounted()) GTEST_SKIP() << "mounting a small tmpfs is not allowed here (" << disk.error() << ")";
    PrivateDesktop desk(false, "1280x800x24");
    ASSERT_TRUE(desk.ready());
    const fs::path home = disk_dir / "zintu";
    fs::create_directories(home);
    std::ofstream(home / "config.toml") << "[window]\nwindowed_width = 1100.0\nwindowed_height = 650.0\n";
    Program p(dir, {"--fake"}, {{"DISPLAY", desk.display()}, {"APPDATA", disk_dir.string()}, {"SPDLOG_LEVEL", "zintu::app=debug"}});
    ASSERT_TRUE(p.wait_for("zintu::hotkeys")) << p.err();
    const std::string window = program_window(desk);
    ASSERT_FALSE(window.empty());
    ASSERT_EQ(geometry_of(desk, window).w, 1100);
    const PanelPlaces at = panel_places(1100.0f, 650.0f);
    const auto message_shown = [&] { return status_message_shown(window_pixels(desk, window), 1100, at.status_start); };
    held_click(desk, window, at.settings_button);
    held_click(desk, window, at.card_toggle);
    std::this_thread::sleep_for(700ms);  // the card slides in
    ASSERT_TRUE(disk.remount(true)) << std::strerror(errno);

    const std::string failure = "No se pudo guardar wavy_form3.toml: Read-only file system (os error 30)";
    const std::string logged = "warning zintu::preset] No se pudo guardar el preset " +
                               (home / "presets" / "builtin" / "wavy_form3.toml").string() + ": ";
    // A drag slower than a second (a loaded machine) is saved during it as well: each save
    // that fails is logged once and said once.
    const auto said = [&] { return statuses_starting(p.err(), failure); };
    drag_brillo(desk, window, at, 0.3f);
    ASSERT_TRUE(eventually([&] { return said() >= 1; }, 10s)) << p.err();
    EXPECT_TRUE(eventually(message_shown)) << "on the status line";
    std::this_thread::sleep_for(8s);
    EXPECT_TRUE(eventually([&] { return !message_shown(); }, 10s)) << "a status lasts 5 s";

    const std::size_t before = said();
    drag_brillo(desk, window, at, 0.6f);
    const auto dragged = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually([&] { return said() > before; }, 10s)) << p.err();
    std::this_thread::sleep_until(dragged + 2500ms);
    EXPECT_TRUE(message_shown()) << "still said 2.5 s after the second drag";
    EXPECT_EQ(statuses(p.err()).back(), failure);
    const std::size_t failed = count_of(p.err(), logged);
    EXPECT_EQ(failed, said()) << "the log keeps the path and every cause\n" << p.err();

    // Writable again: the next save works and withdraws the notice.
    ASSERT_TRUE(disk.remount(false)) << std::strerror(errno);
    drag_brillo(desk, window, at, 0.8f);
    EXPECT_TRUE(p.wait_for("zintu::app] Estado retirado: " + failure, 10s)) << p.err();
    EXPECT_TRUE(eventually([&] { return !message_shown(); }));
    const fs::path file = home / "presets" / "builtin" / "wavy_form3.toml";
    EXPECT_TRUE(eventually([&] {
        const auto saved = zintu::read_preset_file(file);
        return saved && saved->params.glow > 3.0f;
    })) << read_file(file);
    EXPECT_EQ(count_of(p.err(), logged), failed) << p.err();
    EXPECT_EQ(p.terminate(), 0);
}

// A read-only settings folder (the program runs as an unprivileged user; root would write it
// anyway): the start, "Crear" and every edit of the preset in use say why they were not
// saved, and no file changes.
TEST_F(ProgramTest, ReadOnlySettingsFolderShowsEveryFailedSave) {
    need_display();
    if (auto tool = missing_panel_tools()) GTEST_SKIP() << *tool << " missing";
    if (auto tool = missing_tool({"/usr/bin/setpriv"})) GTEST_SKIP() << *tool << " missing";
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as the user nobody";
    PrivateDesktop desk(false);
    ASSERT_TRUE(desk.ready());
    const uid_t nobody = 65534;
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    const fs::path base = dir / "casa";
    const fs::path home = base / "zintu";
    const fs::path user = home / "presets" / "user";
    fs::create_directories(user);
    std::ofstream(home / "config.toml") << "active_preset = \"mia\"\n" << kPanelSettings;
    write_user_preset(user, "mia", "Mía");
    for (const auto& e : fs::recursive_directory_iterator(base)) ASSERT_EQ(::lchown(e.path().c_str(), nobody, nobody), 0);
    ASSERT_EQ(::lchown(base.c_str(), nobody, nobody), 0);
    const auto read_only = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    for (const fs::path& folder : {home, home / "presets", user}) fs::permissions(folder, read_only);
    const auto before = zintu::test::folder_contents(home);

    Program p(dir, {"--fake"},
              {{"DISPLAY", desk.display()},
               {"APPDATA", base.string()},
               {"HOME", base.string()},
               {"SPDLOG_LEVEL", "zintu::app=debug"}},
              {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    ASSERT_TRUE(p.wait_for("zintu::hotkeys")) << p.err();
    const std::string denied = ": Permission denied (os error 13)";
    EXPECT_EQ(statuses(p.err()).at(0), "No se pudo guardar config.toml" + denied) << p.err();
    EXPECT_EQ(count_of(p.err(), "No se pudo guardar la config: escribiendo " + (home / "config.toml").string() + denied),
              1u)
        << p.err();
    const std::string window = program_window(desk);
    ASSERT_FALSE(window.empty());
    const PanelPlaces at = panel_places(700.0f, 480.0f);
    const auto click = [&](std::pair<float, float> xy) { held_click(desk, window, xy); };
    open_my_presets(desk, window, at);

    // An edit of the preset in use, typed into its name, is saved a second later: it fails.
    const std::string edit_logged = "warning zintu::preset] No se pudo guardar el preset " + (user / "mia.toml").string() +
                                    ": escribiendo " + (user / "mia.toml.tmp").string() + denied;
    const std::string edit_failure = "No se pudo guardar mia.toml" + denied;
    click(at.name_field);
    desk.run("xdotool type 'Otra'");
    ASSERT_TRUE(eventually([&] { return statuses_starting(p.err(), edit_failure) == 1; }, 10s)) << p.err();
    // And again: logged again, shown again.
    desk.run("xdotool type 'x'");
    EXPECT_TRUE(eventually([&] { return count_of(p.err(), edit_logged) >= 2; }, 10s)) << p.err();
    EXPECT_TRUE(eventually([&] { return statuses_starting(p.err(), edit_failure) >= 2; })) << p.err();

    click(at.new_onda_preset);
    const std::string new_failure = "No se pudo guardar el preset nuevo" + denied;
    ASSERT_TRUE(eventually([&] { return statuses_starting(p.err(), new_failure) == 1; }, 10s)) << p.err();
    EXPECT_EQ(count_of(p.err(), "No se pudo guardar el preset nuevo: escribiendo " + (user / "mi-onda-").string()), 1u)
        << p.err();

    EXPECT_EQ(p.terminate(), 0);
    EXPECT_EQ(statuses_starting(p.err(), edit_failure), count_of(p.err(), edit_logged)) << p.err();
    EXPECT_EQ(statuses_starting(p.err(), "Preset creado"), 0u) << p.err();
    EXPECT_EQ(zintu::test::folder_contents(home), before) << "nothing was written, nothing was left";
}

// Killed between writing the temporary file and the rename (by the file size limit, which
// ends it with SIGXFSZ in the middle of the start's settings save): the settings file stays
// as it was, and the next start removes the leftover once it is a minute old.
TEST_F(ProgramTest, TemporaryFilesOfAKilledSaveAreGoneAtTheNextStart) {
    need_display();
    if (auto tool = missing_tool({"/usr/bin/prlimit"})) GTEST_SKIP() << *tool << " missing";
    // A settings file far larger than the limit, so the save and nothing before it crosses it.
    write_settings("", "target_process = \"" + std::string(64 * 1024, 'x') + "\"\n");
    const std::string original = read_file(settings());
    const fs::path user = dir / "zintu" / "presets" / "user";
    zintu::test::write_file(user / "vieja.toml.k3j4h2.tmp", "de otro corte");
    zintu::test::write_file(user / "joven.toml.tmp", "otra copia guardando");
    zintu::test::write_file(user / "notas.txt.tmp", "del usuario");
    const auto minutes_ago = fs::file_time_type::clock::now() - 2min;
    fs::last_write_time(user / "vieja.toml.k3j4h2.tmp", minutes_ago);
    fs::last_write_time(user / "notas.txt.tmp", minutes_ago);
    {
        Program p(dir, {"--fake"}, {{"MESA_SHADER_CACHE_DISABLE", "true"}}, {"/usr/bin/prlimit", "--fsize=16384", "--"});
        ASSERT_TRUE(p.started());
        EXPECT_EQ(p.wait_exit(30s), 128 + SIGXFSZ) << p.err();
    }
    // That start already removed the old leftover of another cut.
    EXPECT_EQ(names_in(user), (std::vector<std::string>{"joven.toml.tmp", "notas.txt.tmp"}))
        << "a young one may be another copy's save; other names are the user's";
    const fs::path tmp = dir / "zintu" / "config.toml.tmp";
    ASSERT_TRUE(fs::exists(tmp)) << "killed before the rename";
    EXPECT_EQ(fs::file_size(tmp), 16384u);
    EXPECT_EQ(read_file(settings()), original);
    fs::last_write_time(tmp, minutes_ago);

    Program p(dir, {"--fake"}, {});
    ASSERT_TRUE(p.wait_for("zintu::hotkeys")) << p.err();
    EXPECT_EQ(names_in(dir / "zintu"), (std::vector<std::string>{"config.toml", "presets"}));
    EXPECT_EQ(names_in(user), (std::vector<std::string>{"joven.toml.tmp", "notas.txt.tmp"}));
    EXPECT_EQ(count_of(p.err(), "Borrado el archivo temporal de un guardado interrumpido: " + tmp.string()), 1u)
        << p.err();
    EXPECT_EQ(p.terminate(), 0);
    EXPECT_NE(read_file(settings()).find("target_process = \"xxx"), std::string::npos);
}

// A settings folder that is a link to a folder not made yet (as dotfiles managers leave it):
// the folder is made where the link points and the settings are saved there; the link stays.
TEST_F(ProgramTest, SettingsFolderLinkedToAFolderNotMadeYet) {
    need_display();
    const fs::path real = dir / "dotfiles" / "config" / "zintu";
    fs::create_symlink(real, dir / "zintu");
    Program p(dir, {"--fake"}, {});
    ASSERT_TRUE(p.wait_for("zintu::hotkeys")) << p.err();
    EXPECT_EQ(p.terminate(), 0);
    EXPECT_TRUE(fs::is_symlink(dir / "zintu"));
    EXPECT_EQ(fs::read_symlink(dir / "zintu"), real);
    EXPECT_NE(read_file(real / "config.toml").find("active_preset = \"builtin-wavy_form3\""), std::string::npos);
    EXPECT_EQ(p.err().find("No se pudo guardar"), std::string::npos) << p.err();
}

// Every rename of a save is followed by a sync of its folder, so a power cut right after it
// cannot undo it. The saves run on the main thread, the one traced.
TEST_F(ProgramTest, EachSaveSyncsItsFolderAfterTheRename) {
    need_display();
    if (auto tool = missing_tool({"/usr/bin/strace", "/usr/bin/Xvfb", "/usr/bin/xdotool"}))
        GTEST_SKIP() << *tool << " missing";
    PrivateDesktop desk(false);
    ASSERT_TRUE(desk.ready());
    write_settings("");
    const fs::path trace = dir / "strace.log";
    // LeakSanitizer cannot work under ptrace: leaks are checked by every other run.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string no_leak_check = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0";
    Program p(dir, {"--fake"}, {{"DISPLAY", desk.display()}, {"ASAN_OPTIONS", no_leak_check}},
              {"/usr/bin/strace", "-y", "-e", "trace=rename,renameat,renameat2,fsync", "-o", trace.string()});
    ASSERT_TRUE(p.wait_for("Hotkey registrada: ctrl+alt+q -> Quit", 60s)) << p.err();
    desk.run("xdotool key ctrl+alt+q");  // the exit saves again
    EXPECT_EQ(p.wait_exit(30s), 0) << p.err();

    const std::string folder = "<" + (dir / "zintu").string() + ">";
    std::size_t renames = 0, synced = 0;
    bool waiting = false;
    for (const std::string& line : lines_of(read_file(trace))) {
        if (line.find("rename") != std::string::npos && line.find("config.toml\"") != std::string::npos &&
            line.find("= 0") != std::string::npos) {
            EXPECT_FALSE(waiting) << "a rename not synced before the next";
            ++renames;
            waiting = true;
        } else if (waiting && line.find("fsync(") != std::string::npos && line.find(folder + ")") != std::string::npos) {
            ++synced;
            waiting = false;
        }
    }
    EXPECT_GE(renames, 2u) << read_file(trace);
    EXPECT_EQ(synced, renames) << read_file(trace);
}

// A system font the panel falls back to, damaged on disk (an upgrade cut short, a bad disk):
// one warning that names the file and why, and the program draws and quits as usual. The
// damaged copy is laid over the system's file in a mount namespace of the program's own.
TEST_F(ProgramTest, ADamagedSystemFontIsAWarningAndTheProgramRunsWithoutIt) {
    need_display();
    if (auto tool = missing_tool({"/usr/bin/unshare", "/usr/bin/Xvfb", "/usr/bin/xdotool"}))
        GTEST_SKIP() << *tool << " missing";
    if (std::system("/usr/bin/unshare -r -m /bin/true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no mount namespace of its own can be made here";
    const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    const std::string symbola = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";
    if (!fs::exists(dejavu) || !fs::exists(symbola)) GTEST_SKIP() << "the system fonts are missing";
    const std::string whole_dejavu = read_file(dejavu), whole_symbola = read_file(symbola);
    std::mt19937 random(11);
    std::string noise(300'000, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    const struct {
        const char* what;
        std::string target, name, bytes, reason;
    } cases[] = {
        {"cut", dejavu, "dejavu-sans", whole_dejavu.substr(0, 20'000), "sale del archivo (cortado: 20000 bytes)"},
        {"random bytes", dejavu, "dejavu-sans", noise, "no es una fuente TrueType ni OpenType"},
        {"cut to 100 bytes", symbola, "symbola", whole_symbola.substr(0, 100), "el archivo está cortado (100 bytes)"},
    };
    PrivateDesktop desk(false);
    ASSERT_TRUE(desk.ready());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_settings("");
        const fs::path copy = dir / "dañada.ttf";
        zintu::test::write_file(copy, c.bytes);
        Program p(dir, {"--fake"}, {{"DISPLAY", desk.display()}},
                  {"/usr/bin/unshare", "-r", "-m", "/bin/sh", "-c", "mount --bind \"$0\" \"$1\" && shift && exec \"$@\"",
                   copy.string(), c.target});
        const std::string window = drawn_window(desk, p);
        ASSERT_FALSE(window.empty());
        const std::string warning = "La fuente " + c.target + " (" + c.name + ") está dañada: ";
        EXPECT_EQ(count_of(p.err(), warning), 1u) << p.err();
        const std::vector<std::string> lines = lines_of(p.err());
        const std::string& line = lines.at(std::min(index_of(lines, warning), lines.size() - 1));
        EXPECT_NE(line.find(c.reason), std::string::npos) << line;
        EXPECT_EQ(count_of(p.err(), "el panel sigue sin ella"), 1u) << p.err();
        desk.run("xdotool key ctrl+alt+p");
        EXPECT_TRUE(eventually([&] { return picture_moves(desk, window); }, 10s)) << "drawn with the panel";
        desk.run("xdotool key ctrl+alt+q");
        EXPECT_EQ(p.wait_exit(30s), 0) << p.err();
    }
    EXPECT_EQ(read_file(dejavu), whole_dejavu) << "the system's file is as it was";
}
