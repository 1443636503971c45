// The real program with its panel, on a private X server: clicks land where the layout
// functions say, pixels are read back from the window, edits reach the files.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/private_x_server.hpp"
#include "fakes/files.hpp"
#include "fakes/temp_dir.hpp"
#include "preset/preset_file.hpp"
#include "ui/imgui_fixture.hpp"
#include "ui/layout.hpp"
#include "ui/style.hpp"
#include "ui/tab_logic.hpp"

// Last: Xlib's macros clash with the test framework's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None
#undef Bool
#undef Status

extern char** environ;

namespace zintu::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using zintu::test::read_file;

template <class F>
bool eventually(F&& ok, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (ok()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return ok();
}

struct Rgb8 {
    int r = -1, g = -1, b = -1;
};

class PanelProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool"})
            if (!fs::exists(tool)) GTEST_SKIP() << tool << " is missing";
        fs::create_directories(dir_ / "zintu");
        std::ofstream(dir_ / "zintu" / "config.toml")
            << "mode = \"windowed\"\n\n[window]\nwindowed_width = 800.0\nwindowed_height = 600.0\n"
               "windowed_x = 0.0\nwindowed_y = 0.0\nui_auto_hide = true\n";
        ASSERT_TRUE(xvfb_.start(screen_, true));
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
    }
    void TearDown() override {
        stop();
        if (display_) XCloseDisplay(display_);
        xvfb_.stop();
    }

    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int st = 0;
            for (int i = 0; i < 100 && ::waitpid(pid_, &st, WNOHANG) == 0; ++i) std::this_thread::sleep_for(50ms);
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &st, 0);
        }
        pid_ = -1;
    }

    void start(bool debug = false) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string kv(*e);
            if (kv.starts_with("ZINTU_") || kv.starts_with("TORMIN_") || kv.starts_with("APPDATA=")) continue;
            env.push_back(kv);
        }
        env.push_back("APPDATA=" + dir_.string());
        std::vector<char*> envp;
        for (auto& s : env) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::string exe = ZINTU_EXE, fake = "--fake", debug_flag = "--debug";
        char* argv[] = {exe.data(), fake.data(), debug ? debug_flag.data() : nullptr, nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        const std::string log = (dir_ / "stderr.log").string();
        posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        // Signals at their default action, as a terminal's child has them.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGHUP);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
        ASSERT_EQ(posix_spawn(&pid_, ZINTU_EXE, &fa, &attr, argv, envp.data()), 0);
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&fa);
        window_ = xvfb_.run("xdotool search --sync --onlyvisible --name '^Zintu$' | head -1");
        while (!window_.empty() && (window_.back() == '\n' || window_.back() == ' ')) window_.pop_back();
        ASSERT_FALSE(window_.empty()) << read_file(dir_ / "stderr.log");
        // A few frames for the first paint.
        std::this_thread::sleep_for(1500ms);
    }

    // Quits as the desktop asks a program to (the exit hook saves), and waits for the end.
    void quit() {
        ASSERT_EQ(::kill(pid_, SIGTERM), 0);
        int st = 0;
        ASSERT_TRUE(eventually([&] { return ::waitpid(pid_, &st, WNOHANG) == pid_; }, 20s))
            << read_file(dir_ / "stderr.log");
        pid_ = -1;
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << read_file(dir_ / "stderr.log");
    }

    void xdo(const std::string& args) { xvfb_.run("xdotool " + args); }
    void move(ImVec2 p) {
        xdo("mousemove --window " + window_ + " " + std::to_string(std::lround(p.x)) + " " +
            std::to_string(std::lround(p.y)));
        std::this_thread::sleep_for(150ms);
    }
    void click(ImVec2 p) {
        move(p);
        xdo("click 1");
        std::this_thread::sleep_for(400ms);
    }
    // Presses near the start of a quick slider's track, drags to `fraction` of it and lets go;
    // gives the time of the press.
    std::chrono::steady_clock::time_point drag_along(const Rect& track, float fraction) {
        const ImVec2 start(track_left(track) + 1.0f, centre_of(track).y);
        move(start);
        const auto pressed = std::chrono::steady_clock::now();
        xdo("mousedown 1");
        std::this_thread::sleep_for(100ms);
        const float x = track_left(track) + (track_right(track) - track_left(track)) * fraction;
        move({(start.x + x) / 2, start.y});
        move({x, start.y});
        xdo("mouseup 1");
        return pressed;
    }

    // The sums of R, G and B of a region of the window (corners included), read in one request
    // so they all come from one frame; zero where the read failed.
    struct Brightness {
        int x0 = 0, y0 = 0, w = 0, h = 0;
        std::vector<int> sums;
        int at(int x, int y) const { return sums[static_cast<std::size_t>((y - y0) * w + (x - x0))]; }
    };
    Brightness brightness(int x0, int y0, int x1, int y1) {
        Brightness b{x0, y0, x1 - x0 + 1, y1 - y0 + 1, {}};
        b.sums.assign(static_cast<std::size_t>(b.w * b.h), 0);
        const Window w = std::stoul(window_);
        XImage* img = XGetImage(display_, w, x0, y0, static_cast<unsigned>(b.w), static_cast<unsigned>(b.h), AllPlanes,
                                ZPixmap);
        if (!img) return b;
        for (int y = 0; y < b.h; ++y)
            for (int x = 0; x < b.w; ++x) {
                const unsigned long v = XGetPixel(img, x, y);
                b.sums[static_cast<std::size_t>(y * b.w + x)] =
                    static_cast<int>(((v >> 16) & 255) + ((v >> 8) & 255) + (v & 255));
            }
        XDestroyImage(img);
        return b;
    }

    // The brightness of the pixels `at` and of the two beyond each of them in the direction
    // (dx, dy), read in one request.
    Brightness brightness_beyond(const std::vector<std::pair<int, int>>& at, int dx, int dy) {
        int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
        for (auto [x, y] : at) {
            x0 = std::min({x0, x, x + 2 * dx});
            x1 = std::max({x1, x, x + 2 * dx});
            y0 = std::min({y0, y, y + 2 * dy});
            y1 = std::max({y1, y, y + 2 * dy});
        }
        return brightness(x0, y0, x1, y1);
    }

    // One pixel of the window, as the X server has it.
    Rgb8 pixel(ImVec2 p) {
        const Window w = std::stoul(window_);
        XImage* img = XGetImage(display_, w, static_cast<int>(p.x), static_cast<int>(p.y), 1, 1, AllPlanes, ZPixmap);
        if (!img) return {};
        const unsigned long v = XGetPixel(img, 0, 0);
        XDestroyImage(img);
        return {static_cast<int>((v >> 16) & 255), static_cast<int>((v >> 8) & 255), static_cast<int>(v & 255)};
    }

    // Puts `sym` on a key of its own, as a keyboard layout that has the character does. xdotool
    // types a character no key has by mapping it onto a spare key for the press alone and
    // taking it away again, and a program slowed by a loaded machine may read the press after
    // the key lost it (the character never arrives).
    bool map_spare_key(KeySym sym) {
        int min = 0, max = 0, per = 0;
        XDisplayKeycodes(display_, &min, &max);
        KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(min), max - min + 1, &per);
        if (!map) return false;
        bool done = false;
        for (int code = max; code >= min && !done; --code) {
            bool spare = true;
            for (int i = 0; i < per; ++i) spare = spare && map[(code - min) * per + i] == NoSymbol;
            if (!spare) continue;
            KeySym syms[2] = {sym, sym};
            XChangeKeyboardMapping(display_, code, 2, syms, 1);
            XSync(display_, False);
            done = true;
        }
        XFree(map);
        return done;
    }

    // The desktop's resources as xrdb leaves them on the root window; none deletes them.
    void set_resources(const std::optional<std::string>& text) {
        const Window root = DefaultRootWindow(display_);
        const Atom property = XInternAtom(display_, "RESOURCE_MANAGER", False);
        if (text)
            XChangeProperty(display_, root, property, XInternAtom(display_, "STRING", False), 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text->data()), static_cast<int>(text->size()));
        else
            XDeleteProperty(display_, root, property);
        XSync(display_, False);
    }

    std::string screen_ = "1024x768x24";
    zintu::test::TempDir temp_;
    const fs::path dir_ = temp_.path();
    testing::PrivateXServer xvfb_;
    Display* display_ = nullptr;
    pid_t pid_ = -1;
    std::string window_;
};

TEST_F(PanelProgramTest, SettingsButtonBarCardSaveAndQuickSlider) {
    // Text widths come from the same fonts the program embeds.
    uitest::ImGuiHarness fonts;
    start();
    const Rect screen = make_rect(0, 0, 800, 600);

    // Each pixel is read until a drawn frame shows it (a loaded machine draws late); what it
    // last was is told when none does.
    const auto shows = [&](ImVec2 at, auto ok) {
        Rgb8 seen;
        const bool shown = eventually([&] { return ok(seen = pixel(at)); }, 5s);
        EXPECT_TRUE(shown) << "at " << at.x << "," << at.y << ": " << seen.r << " " << seen.g << " " << seen.b;
    };
    const auto near = [](int v, int want, int tolerance) { return v >= want - tolerance && v <= want + tolerance; };

    // The floating settings button carries the accent dot of the live mode (#60E2FF).
    const Rect button = settings_button_rect(screen);
    const ImVec2 c = centre_of(button);
    shows({c.x + 12.0f, c.y}, [&](Rgb8 dot) { return near(dot.r, 0x60, 12) && near(dot.g, 0xE2, 12) && near(dot.b, 0xFF, 12); });

    // A click opens the bar: its dark fill covers the scene.
    click(c);
    const Rect bar = bar_rect(screen);
    shows({(bar.min.x + bar.max.x) * 0.5f, bar.min.y + 5.0f},
          [](Rgb8 fill) { return fill.r >= 4 && fill.r <= 34 && fill.b >= fill.r && fill.b <= 40; });

    // The first quick slider's track fill is the accent where the knob has passed.
    const BarLayout l = bar_layout(bar);
    ASSERT_GT(l.sliders.count, 0);
    const Rect track = quick_slider_parts(l.slider_slots[0]).track;

    // Open the card and press "Guardar": the settings file is written again.
    click(centre_of(l.card_toggle));
    std::this_thread::sleep_for(300ms);
    const CardLayout cl = card_layout(card_rect(screen, bar, 1.0f));
    ASSERT_GE(cl.footer.height(), 29.0f);
    const FooterLayout fl = uitest::scene_tab_footer(cl.footer);
    const fs::path config = dir_ / "zintu" / "config.toml";
    fs::remove(config);
    // "Guardar" is painted in the accent.
    shows({fl.buttons[4].min.x + 4.0f, centre_of(fl.buttons[4]).y - 8.0f}, [&](Rgb8 save) { return near(save.g, 0xE2, 16); });
    click(centre_of(fl.buttons[4]));
    EXPECT_TRUE(eventually([&] { return fs::exists(config); }, 3s)) << read_file(dir_ / "stderr.log");

    // Drag the first quick slider to three quarters: the preset file follows about 1 s later.
    const fs::path preset = dir_ / "zintu" / "presets" / "builtin" / "wavy_form3.toml";
    const std::string before = fs::exists(preset) ? read_file(preset) : std::string();
    const auto pressed = drag_along(track, 0.75f);
    // The store waits until its oldest unsaved edit (made after the press) is one second old.
    const std::string early = fs::exists(preset) ? read_file(preset) : std::string();
    if (std::chrono::steady_clock::now() - pressed < 800ms) {
        EXPECT_EQ(early, before) << "written within a second";
    }
    ASSERT_TRUE(eventually([&] { return fs::exists(preset) && read_file(preset) != before; }, 5s))
        << read_file(dir_ / "stderr.log");
    EXPECT_GE(std::chrono::steady_clock::now() - pressed, 1s);
    // The value where the drag ended (three quarters of 0..20) arrives too.
    EXPECT_TRUE(eventually([&] { return read_file(preset).find("sensitivity = 15") != std::string::npos; }, 4s))
        << read_file(preset);
}

TEST_F(PanelProgramTest, ThinLinesLightOnePixelRowOrColumn) {
    uitest::ImGuiHarness fonts;
    start();
    const Rect screen = make_rect(0, 0, 800, 600);
    click(centre_of(settings_button_rect(screen)));
    const Rect bar = bar_rect(screen);
    const BarLayout l = bar_layout(bar);
    click(centre_of(l.card_toggle));
    move({400.0f, 40.0f});  // over the scene, no tooltip near the lines
    const Rect card = card_rect(screen, bar, 1.0f);
    const CardLayout cl = card_layout(card);

    const auto median = [](std::vector<int> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    // A 1 px line on a pixel centre lights its own row (or column) and leaves the next one as
    // the background; half a pixel off, it lights both at half strength. `at` lists the lit
    // pixels, `in` steps towards the neighbour that shows the same fill as the pixel after it.
    struct Line {
        const char* what;
        std::vector<std::pair<int, int>> at;
        int dx, dy;
        int min_lit;  // brightness added to the lit pixel (sum of R, G, B)
    };
    const auto row = [](float y, float x0, float x1) {
        std::vector<std::pair<int, int>> v;
        for (int i = 0; i < 7; ++i)
            v.push_back({static_cast<int>(x0 + (x1 - x0) * static_cast<float>(i) / 6.0f), static_cast<int>(std::floor(y))});
        return v;
    };
    const auto column = [](float x, float y0, float y1) {
        std::vector<std::pair<int, int>> v;
        for (int i = 0; i < 7; ++i)
            v.push_back({static_cast<int>(std::floor(x)), static_cast<int>(y0 + (y1 - y0) * static_cast<float>(i) / 6.0f)});
        return v;
    };
    const float cy = centre_of(bar).y;
    const Rect track = quick_slider_parts(l.slider_slots[0]).track;
    const float track_cy = centre_of(track).y;
    const std::vector<Line> lines = {
        {"card's accent rule", row(card.min.y + 0.5f, card.min.x + 60, card.max.x - 60), 0, 1, 60},
        {"card's left border", column(card.min.x + 0.5f, card.min.y + 60, card.max.y - 60), 1, 0, 20},
        {"rule under the tabs", row(cl.rule1_y, cl.content.max.x - 90, cl.content.max.x - 10), 0, 1, 20},
        {"rule over the footer", row(cl.rule2_y, cl.content.max.x - 90, cl.content.max.x - 10), 0, -1, 20},
        {"bar's left border", column(bar.min.x + 0.5f, cy - 8, cy + 8), 1, 0, 20},
        {"bar's bottom border", row(bar.max.y - 0.5f, bar.min.x + 60, bar.max.x - 60), 0, -1, 20},
        {"divider", column(centre_of(l.divider).x, l.divider.min.y + 3, l.divider.max.y - 3), 1, 0, 20},
        {"mode button's outline", column(l.mode_button.min.x + 0.5f, cy - 8, cy + 8), 1, 0, 60},
        {"quick slider track's outline", row(track_cy - 2.5f, track_right(track) - 40, track_right(track) - 4), 0, 1, 20},
    };
    // The scene moves behind the translucent card: a line's pixels are compared within one frame.
    struct Measure {
        std::vector<int> lit, next;
    };
    const auto measure = [&](const Line& line) {
        const Brightness b = brightness_beyond(line.at, line.dx, line.dy);
        Measure m;
        for (auto [x, y] : line.at) {
            const int near = b.at(x + line.dx, y + line.dy), beyond = b.at(x + 2 * line.dx, y + 2 * line.dy);
            m.lit.push_back(b.at(x, y) - near);
            m.next.push_back(std::abs(near - beyond));
        }
        return m;
    };
    // The card has slid into place once its accent rule lights its own row.
    ASSERT_TRUE(eventually([&] { return median(measure(lines[0]).lit) >= lines[0].min_lit; }, 10s));
    for (const Line& line : lines) {
        SCOPED_TRACE(line.what);
        const Measure m = measure(line);
        EXPECT_GE(median(m.lit), line.min_lit);
        EXPECT_LE(median(m.next), 6);
    }
}

TEST_F(PanelProgramTest, QuickSliderSavesToTheFileThePresetCameFrom) {
    // Two user files with one id: the first by name is loaded, the other is ignored and must
    // survive. The edit stays in the loaded file, so the next start loads it again.
    struct Case {
        const char* what;
        std::string live, ignored;  // names in the user folder
        std::string live_text, ignored_text;
    };
    const std::vector<Case> cases = {
        {"the id's own name holds the other copy", "a.toml", "x.toml",
         "id = \"x\"\nname = \"A (copia de X)\"\n\n[params]\npreset = \"ambience\"\n",
         "id = \"x\"\nname = \"X original\"\ndescription = \"La de siempre.\"\n\n[params]\npreset = \"hurricane\"\n"},
        {"no file has the id's name", "a.toml", "b.toml",
         "id = \"x\"\nname = \"A mio\"\n\n[params]\npreset = \"ambience\"\n",
         "id = \"x\"\nname = \"B copia vieja\"\n\n[params]\npreset = \"scope\"\n"},
        {"the loaded file's name is in capitals", "X.toml", "a.toml",
         "id = \"X\"\nname = \"X mio\"\n\n[params]\npreset = \"ambience\"\n",
         "id = \"x\"\nname = \"A copia vieja\"\n\n[params]\npreset = \"scope\"\n"},
    };
    const fs::path user = dir_ / "zintu" / "presets" / "user";
    const fs::path config = dir_ / "zintu" / "config.toml";
    const std::string settings = "active_preset = \"x\"\n" + read_file(config);
    const QuickSliderSpec& spec = quick_slider_specs(VisualMode::Ambience)[0];
    const float target = spec.minimum + 0.75f * (spec.maximum - spec.minimum);
    const Rect screen = make_rect(0, 0, 800, 600);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(user);
        zintu::test::write_file(config, settings);
        zintu::test::write_file(user / c.live, c.live_text);
        zintu::test::write_file(user / c.ignored, c.ignored_text);
        const auto repeated = [&](const std::string& name) {
            return read_file(dir_ / "stderr.log").find("Preset con id repetido o inválido: " + (user / name).string()) !=
                   std::string::npos;
        };
        ASSERT_NO_FATAL_FAILURE(start());
        EXPECT_TRUE(repeated(c.ignored)) << read_file(dir_ / "stderr.log");

        click(centre_of(settings_button_rect(screen)));
        drag_along(quick_slider_parts(bar_layout(bar_rect(screen)).slider_slots[0]).track, 0.75f);
        // The drag's last value reaches the preset's own file.
        const auto reached = [&] {
            const auto saved = read_preset_file(user / c.live);
            return saved && std::abs(saved->params.*spec.field - target) < 0.05f * (spec.maximum - spec.minimum);
        };
        EXPECT_TRUE(eventually(reached, 6s)) << read_file(user / c.live) << read_file(dir_ / "stderr.log");
        EXPECT_EQ(read_file(user / c.ignored), c.ignored_text);

        // Quit and start again: the edited preset is the one loaded, the other one is still ignored.
        ASSERT_NO_FATAL_FAILURE(quit());
        ASSERT_NO_FATAL_FAILURE(start());
        const std::string err = read_file(dir_ / "stderr.log");
        EXPECT_TRUE(repeated(c.ignored)) << err;
        EXPECT_FALSE(repeated(c.live)) << err;
        ASSERT_NO_FATAL_FAILURE(quit());
        EXPECT_EQ(zintu::test::folder_contents(user).size(), 2u);
        EXPECT_EQ(read_file(user / c.ignored), c.ignored_text);
        EXPECT_TRUE(reached()) << read_file(user / c.live);
        const auto saved = read_preset_file(user / c.live);
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->id, "x");
        EXPECT_EQ(saved->params.preset, VisualMode::Ambience);
        EXPECT_NE(read_file(config).find("active_preset = \"x\""), std::string::npos) << read_file(config);
    }
}

// Closing the terminal that started the program (SIGHUP) saves as a window close does: the
// window's new place reaches the settings and the quick slider's edit, still waiting for its
// delayed save, reaches the preset.
TEST_F(PanelProgramTest, ClosingTheTerminalSavesTheSettingsAndThePendingEdit) {
    start();
    const Rect screen = make_rect(0, 0, 800, 600);
    click(centre_of(settings_button_rect(screen)));
    const Rect track = quick_slider_parts(bar_layout(bar_rect(screen)).slider_slots[0]).track;
    const fs::path preset = dir_ / "zintu" / "presets" / "builtin" / "wavy_form3.toml";
    xdo("windowmove " + window_ + " 150 90");
    drag_along(track, 0.75f);
    // The drag's end has reached the slider once its track is lit in the accent (#60E2FF) up
    // to there.
    const ImVec2 lit(track_left(track) + 0.7f * (track_right(track) - track_left(track)), centre_of(track).y);
    ASSERT_TRUE(eventually([&] {
        const Rgb8 p = pixel(lit);
        return p.g > 150 && p.b > 150;
    }, 10s));
    // At once, so that the edit is most likely still waiting for its delayed save (a second
    // after the press); either way the live value must reach the file.
    ASSERT_EQ(::kill(pid_, SIGHUP), 0);
    int st = 0;
    const bool ended = eventually([&] { return ::waitpid(pid_, &st, WNOHANG) == pid_; }, 20s);
    ASSERT_TRUE(ended) << read_file(dir_ / "stderr.log");
    pid_ = -1;
    ASSERT_TRUE(WIFEXITED(st)) << "ended by signal " << WTERMSIG(st);
    EXPECT_EQ(WEXITSTATUS(st), 0);
    const std::string log = read_file(dir_ / "stderr.log");
    EXPECT_NE(log.find("Se cerró la terminal (SIGHUP): se guarda la configuración y se cierra el programa"),
              std::string::npos)
        << log;
    const std::string config = read_file(dir_ / "zintu" / "config.toml");
    EXPECT_NE(config.find("windowed_x = 150.0"), std::string::npos) << config;
    EXPECT_NE(config.find("windowed_y = 90.0"), std::string::npos) << config;
    EXPECT_NE(read_file(preset).find("sensitivity = 15"), std::string::npos) << read_file(preset);
}

TEST_F(PanelProgramTest, ADecimalCommaOrAMinusSignTypedIntoAValueBoxReachesThePresetFile) {
    uitest::ImGuiHarness fonts;
    // The first row of the scene tab: "sensibilidad" (0..20) of "FORMA" for Onda, "giro"
    // (-5..5) of "ASPA" for Molino.
    struct Case {
        const char* mode;
        const char* typed;
        float VisualCfg::* field;
        float expected;
    };
    const Case cases[] = {
        {"wavy_form3", "0,5", &VisualCfg::sensitivity, 0.5f},
        {"windmill", "\u22121", &VisualCfg::windmill_speed, -1.0f},
    };
    const fs::path user = dir_ / "zintu" / "presets" / "user";
    ASSERT_TRUE(map_spare_key(0x1002212)) << "no spare key for the minus sign";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        zintu::test::write_file(user / "mia.toml", std::string("id = \"mia\"\nname = \"Mía\"\n\n[params]\npreset = \"") +
                                                       c.mode + "\"\nsensitivity = 3.0\nwindmill_speed = 3.0\n");
        // A window narrow enough for one column in the card: the scene tab opens with its
        // first section and that section's first row.
        zintu::test::write_file(dir_ / "zintu" / "config.toml",
                                "mode = \"windowed\"\nactive_preset = \"mia\"\n\n[window]\nwindowed_width = 540.0\n"
                                "windowed_height = 600.0\nwindowed_x = 0.0\nwindowed_y = 0.0\nui_auto_hide = true\n");
        ASSERT_NO_FATAL_FAILURE(start());
        const Rect screen = make_rect(0, 0, 540, 600);
        click(centre_of(settings_button_rect(screen)));
        const Rect bar = bar_rect(screen);
        click(centre_of(bar_layout(bar).card_toggle));
        const Rect card = card_rect(screen, bar, 1.0f);
        // The card is in place once its accent rule lights its own row above the card's dark fill.
        const ImVec2 rule(centre_of(card).x, std::floor(card.min.y));
        ASSERT_TRUE(eventually([&] { return pixel(rule).g - pixel({rule.x, rule.y + 2.0f}).g >= 40 ||
                                            pixel(rule).r - pixel({rule.x, rule.y + 2.0f}).r >= 40; }, 10s));
        const CardLayout cl = card_layout(card);
        ASSERT_FALSE(body_is_wide(cl.body.width()));
        // The header is 18 high with 4 + 2 below it; the row's value box (at least 50 wide, 18
        // high) ends at the body's right, less its 4-px scroll bar.
        const ImVec2 box(cl.body.max.x - 4.0f - 25.0f, cl.body.min.y + 24.0f + 9.0f);
        click(box);
        xdo("type --delay 150 '" + std::string(c.typed) + "'");
        xdo("key Return");
        const auto saved = [&] {
            const auto read = read_preset_file(user / "mia.toml");
            return read ? read->params.*c.field : -100.0f;
        };
        EXPECT_TRUE(eventually([&] { return saved() == c.expected; }, 8s))
            << read_file(user / "mia.toml") << read_file(dir_ / "stderr.log");
        ASSERT_NO_FATAL_FAILURE(quit());
    }
}

// The desktop's scale (Xft.dpi over 96): the window, the panel and its text are that many
// times as large in pixels, text is rasterised at that size, and clicks land where it is drawn.
TEST_F(PanelProgramTest, PanelFollowsTheDesktopScale) {
    const Rect screen = make_rect(0, 0, 400, 300);
    const Rect bar = bar_rect(screen);
    struct Seen {
        float scale;
        int bar_width = 0;
        int glyph_height = 0;
    };
    std::vector<Seen> seen;
    for (const int dpi : {96, 144, 192}) {
        const float f = static_cast<float>(dpi) / 96.0f;
        SCOPED_TRACE(dpi);
        set_resources("Xft.antialias:\t1\nXft.dpi:\t" + std::to_string(dpi) + "\n");
        std::ofstream(dir_ / "zintu" / "config.toml")
            << "mode = \"windowed\"\n\n[window]\nwindowed_width = 400.0\nwindowed_height = 300.0\n"
               "windowed_x = 0.0\nwindowed_y = 0.0\n";
        start(true);
        XWindowAttributes attrs{};
        ASSERT_TRUE(XGetWindowAttributes(display_, std::stoul(window_), &attrs));
        ASSERT_EQ(attrs.width, std::lround(400 * f));
        ASSERT_EQ(attrs.height, std::lround(300 * f));

        // The debug overlay's first line starts at (24, 24): the "Z" of "Zintu" in ImGui's own
        // font (its cell is under 7 points wide). White pixels of a glyph rasterised at the
        // physical size are fully lit; a glyph of a 1x atlas stretched by the GPU has almost
        // none (its edges are all blended).
        Seen s{f};
        int full = 0, lit = 0;
        const auto glyphs = [&] {
            const Brightness z = brightness(static_cast<int>(24 * f), static_cast<int>(20 * f),
                                            static_cast<int>(30.5f * f), static_cast<int>(35 * f));
            int top = -1, bottom = -1;
            for (int y = z.y0; y < z.y0 + z.h; ++y)
                for (int x = z.x0; x < z.x0 + z.w; ++x)
                    if (z.at(x, y) > 450) {
                        if (top < 0) top = y;
                        bottom = y;
                    }
            s.glyph_height = top < 0 ? 0 : bottom - top + 1;
            const Brightness word = brightness(static_cast<int>(24 * f), static_cast<int>(20 * f),
                                               static_cast<int>(58 * f), static_cast<int>(35 * f));
            full = lit = 0;
            for (int v : word.sums) {
                lit += v > 300;  // the scene under the overlay's box stays darker than this
                full += v > 690;
            }
            return s.glyph_height > 0;
        };
        ASSERT_TRUE(eventually(glyphs, 10s)) << read_file(dir_ / "stderr.log");
        std::printf("scale %.2f: %d of %d lit pixels fully lit\n", f, full, lit);
        if (f > 1.0f) {
            EXPECT_GE(full * 10, lit) << "lit " << lit << ", fully lit " << full;
        }

        // The settings button, clicked where it is drawn, opens the bar; its edges are found
        // in the window as its darker blue fill and outline against the green scene.
        click({centre_of(settings_button_rect(screen)).x * f, centre_of(settings_button_rect(screen)).y * f});
        move({200 * f, 150 * f});
        const int y = static_cast<int>(centre_of(bar).y * f);
        const int left = static_cast<int>(std::lround(bar.min.x * f)), right = static_cast<int>(std::lround(bar.max.x * f));
        const int reach = static_cast<int>(12 * f);
        int found_left = -1, found_right = -1;
        const auto edges = [&] {
            XImage* img = XGetImage(display_, std::stoul(window_), 0, y, static_cast<unsigned>(attrs.width), 1,
                                    AllPlanes, ZPixmap);
            if (!img) return false;
            std::vector<bool> fill(static_cast<std::size_t>(attrs.width));
            for (int x = 0; x < attrs.width; ++x) {
                const unsigned long v = XGetPixel(img, x, 0);
                const int r = static_cast<int>((v >> 16) & 255), g = static_cast<int>((v >> 8) & 255),
                          b = static_cast<int>(v & 255);
                fill[static_cast<std::size_t>(x)] = b > g && b - r >= 3 && r + g + b < 150;
            }
            XDestroyImage(img);
            const auto run = [&](int x, int step) {
                for (int i = 0; i < 3; ++i)
                    if (x + i * step < 0 || x + i * step >= attrs.width || !fill[static_cast<std::size_t>(x + i * step)])
                        return false;
                return true;
            };
            found_left = found_right = -1;
            for (int x = left - reach; x <= left + reach && found_left < 0; ++x)
                if (run(x, 1)) found_left = x;
            for (int x = right + reach; x >= right - reach && found_right < 0; --x)
                if (run(x - 1, -1)) found_right = x;
            return std::abs(found_left - left) <= 1 && std::abs(found_right - right) <= 1;
        };
        EXPECT_TRUE(eventually(edges, 10s)) << "bar from " << found_left << " to " << found_right << ", drawn at "
                                            << left << " to " << right;
        s.bar_width = found_right - found_left;
        seen.push_back(s);
        stop();
    }
    ASSERT_EQ(seen.size(), 3u);
    for (const Seen& s : seen)
        std::printf("scale %.2f: bar %d px wide, glyph %d px high\n", s.scale, s.bar_width, s.glyph_height);
    const Seen& one = seen[0];
    EXPECT_NEAR(one.bar_width, 368, 1);
    for (const Seen& s : seen) {
        SCOPED_TRACE(s.scale);
        EXPECT_NEAR(s.bar_width, one.bar_width * s.scale, 2.0);
        EXPECT_NEAR(s.glyph_height, one.glyph_height * s.scale, 1.5);
    }
}

// At 1.5 pixels per point a 1 point line is two whole pixels wide: both rows (or columns) are
// lit alike and the next one inside is the fill, instead of one and a half pixels blending
// into a third.
TEST_F(PanelProgramTest, ThinLinesCoverWholePixelsWhenScaled) {
    const float f = 1.5f;
    set_resources("Xft.dpi:\t144\n");
    std::ofstream(dir_ / "zintu" / "config.toml")
        << "mode = \"windowed\"\n\n[window]\nwindowed_width = 400.0\nwindowed_height = 300.0\n"
           "windowed_x = 0.0\nwindowed_y = 0.0\n";
    uitest::ImGuiHarness fonts;
    start();
    const auto scaled = [&](ImVec2 p) { return ImVec2(p.x * f, p.y * f); };
    const Rect screen = make_rect(0, 0, 400, 300);
    click(scaled(centre_of(settings_button_rect(screen))));
    const Rect bar = bar_rect(screen);
    click(scaled(centre_of(bar_layout(bar).card_toggle)));
    move(scaled({200.0f, 60.0f}));
    const Rect card = card_rect(screen, bar, 1.0f);

    // `first` is the first pixel the line covers, `in` the step across it towards the fill.
    struct Line {
        const char* what;
        std::vector<std::pair<int, int>> first;
        int dx, dy;
        int min_lit;
    };
    const auto px = [&](float points) { return static_cast<int>(std::lround(points * f)); };
    const auto column = [&](int x, float y0, float y1) {
        std::vector<std::pair<int, int>> v;
        for (int i = 0; i < 7; ++i) v.push_back({x, px(y0 + (y1 - y0) * static_cast<float>(i) / 6.0f)});
        return v;
    };
    const auto row = [&](int y, float x0, float x1) {
        std::vector<std::pair<int, int>> v;
        for (int i = 0; i < 7; ++i) v.push_back({px(x0 + (x1 - x0) * static_cast<float>(i) / 6.0f), y});
        return v;
    };
    const float cy = centre_of(bar).y;
    const std::vector<Line> lines = {
        {"card's accent rule", row(px(card.min.y), card.min.x + 60, card.max.x - 60), 0, 1, 40},
        {"bar's left border", column(px(bar.min.x), cy - 8, cy + 8), 1, 0, 15},
        {"bar's bottom border", row(px(bar.max.y) - 1, bar.min.x + 60, bar.max.x - 60), 0, -1, 15},
    };
    const auto median = [](std::vector<int> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    struct Measure {
        std::vector<int> pair, lit;
    };
    const auto measure = [&](const Line& line) {
        const Brightness b = brightness_beyond(line.first, line.dx, line.dy);
        Measure m;
        for (auto [x, y] : line.first) {
            const int a = b.at(x, y), second = b.at(x + line.dx, y + line.dy),
                      fill = b.at(x + 2 * line.dx, y + 2 * line.dy);
            m.pair.push_back(std::abs(a - second));
            m.lit.push_back(std::min(a, second) - fill);
        }
        return m;
    };
    ASSERT_TRUE(eventually([&] { return median(measure(lines[0]).lit) >= lines[0].min_lit; }, 10s));
    for (const Line& line : lines) {
        SCOPED_TRACE(line.what);
        const Measure m = measure(line);
        std::string seen;
        for (std::size_t i = 0; i < m.pair.size(); ++i)
            seen += " " + std::to_string(m.pair[i]) + "/" + std::to_string(m.lit[i]);
        EXPECT_LE(median(m.pair), 8) << "differences between the two pixels / lit above the fill:" << seen;
        EXPECT_GE(median(m.lit), line.min_lit) << "differences between the two pixels / lit above the fill:" << seen;
    }
}

// Docked beside a terminal: the strip is dock_width points wide in the desktop's scale, and
// follows a change of the scale while the program runs.
class ScaledDockTest : public PanelProgramTest {
protected:
    ScaledDockTest() { screen_ = "2560x1440x24"; }
};

TEST_F(ScaledDockTest, DockedStripBesideAnXtermFollowsTheDesktopScale) {
    if (!fs::exists("/usr/bin/xterm")) GTEST_SKIP() << "/usr/bin/xterm is missing";
    set_resources("Xft.dpi:\t192\n");
    std::ofstream(dir_ / "zintu" / "config.toml")
        << "mode = \"docked\"\n\n[window]\ndock_width = 420.0\ndock_gap = 0.0\ndock_side = \"auto\"\n"
           "target_process = \"xterm\"\n";
    pid_t xterm = -1;
    std::string exe = "/usr/bin/xterm", geometry = "-geometry", place = "80x24+60+90";
    char* argv[] = {exe.data(), geometry.data(), place.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(posix_spawn(&xterm, exe.c_str(), &fa, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    struct Reap {
        pid_t pid;
        ~Reap() {
            ::kill(pid, SIGTERM);
            int st = 0;
            ::waitpid(pid, &st, 0);
        }
    } reap{xterm};
    const std::string term = xvfb_.run("xdotool search --sync --onlyvisible --pid " + std::to_string(xterm) + " | head -1");
    ASSERT_FALSE(term.empty());
    start();

    // Outer rectangles: the terminal's border counts, as the window list reads it.
    struct Box {
        int left = 0, top = 0, width = 0, height = 0;
    };
    const auto box_of = [&](const std::string& id) {
        Box b;
        XWindowAttributes a{};
        Window child = 0;
        const Window w = std::stoul(id);
        if (!XGetWindowAttributes(display_, w, &a)) return b;
        XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &b.left, &b.top, &child);
        b.left -= a.border_width;
        b.top -= a.border_width;
        b.width = a.width + 2 * a.border_width;
        b.height = a.height + 2 * a.border_width;
        return b;
    };
    Box own;
    const Box target = box_of(term);
    const auto beside = [&](int width) {
        return [&, width] {
            own = box_of(window_);
            return own.left == target.left + target.width && own.top == target.top && own.width == width &&
                   own.height == target.height;
        };
    };
    const auto where = [&] {
        return std::to_string(own.left) + "," + std::to_string(own.top) + " " + std::to_string(own.width) + "x" +
               std::to_string(own.height) + "; terminal " + std::to_string(target.left) + "," +
               std::to_string(target.top) + " " + std::to_string(target.width) + "x" + std::to_string(target.height);
    };
    EXPECT_TRUE(eventually(beside(840), 10s)) << where() << "\n" << read_file(dir_ / "stderr.log");
    // The user picks another scale: no restart.
    set_resources("Xft.dpi:\t144\n");
    EXPECT_TRUE(eventually(beside(630), 10s)) << where();
    set_resources(std::nullopt);
    EXPECT_TRUE(eventually(beside(420), 10s)) << where();
}

}  // namespace
}  // namespace zintu::ui
