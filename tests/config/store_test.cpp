/*
 * Checks the settings text and the settings file. config_text writes a Config in one fixed layout,
 * parse_config_text reads it back to an equal record, and Config::load and save find, read, back
 * up and replace config.toml under the folder that config_dir picks. The SettingsFolder fixture
 * points APPDATA at a fresh temporary folder for each test and unsets XDG_CONFIG_HOME, so file()
 * and legacy() give the zintu and tormin-wave paths inside it. Expected texts are built from
 * kDefaultText with with_line. Load returns defaults for a missing, invalid or unreadable file,
 * and save then keeps an unusable file aside as config.toml.bak.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/read.hpp"
#include "config/store.hpp"
#include "config_helpers.hpp"
#include "fakes/file_size_limit.hpp"

namespace zintu {
namespace {

using test::EnvGuard;
using test::LogCapture;
using test::read_file;
using test::TempDir;
using test::write_file;

// This is the exact text for a default Config: 671 bytes ending in a newline. Gain, smoothing,
// sensitivity and the visual table never appear, and the window position lines appear only when
// set.
constexpr const char* kDefaultText = R"(mode = "windowed"
active_preset = ""

[window]
dock_width = 420.0
dock_gap = 0.0
dock_side = "auto"
always_on_top = false
overlay_click_through = true
hide_when_spotify_minimized = true
overlay_opacity = 0.55
target_process = "Spotify.exe"
follow_spotify = false
windowed_width = 1100.0
windowed_height = 650.0
ui_auto_hide = true

[audio]
process = "Spotify.exe"
mode = "auto"

[hotkeys]
toggle_visible = "ctrl+alt+v"
cycle_mode = "ctrl+alt+shift+m"
toggle_click_through = "ctrl+alt+t"
toggle_debug = "ctrl+alt+d"
toggle_menu = "ctrl+alt+p"
quit = "ctrl+alt+q"

[shuffle]
enabled = false
interval_secs = 45.0
wait_for_beat = true
fade_secs = 0.5
all = true
presets = []
)";

// The default text with one line replaced.
std::string with_line(const std::string& from, const std::string& to) {
    // The added leading newline lets the first line match as well. Each search is for newline,
    // text, newline, so from must be a whole line; for example, the audio process line cannot
    // match inside target_process. Only the first match is replaced, and the added newline is
    // stripped again.
    std::string t = "\n" + std::string(kDefaultText);
    auto pos = t.find("\n" + from + "\n");
    EXPECT_NE(pos, std::string::npos) << from;
    // pos + 1 skips the newline found in front of from.
    t.replace(pos + 1, from.size(), to);
    return t.substr(1);
}

// Every test gets its own APPDATA; the other folder variables are cleared.
class SettingsFolder : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("APPDATA", dir.path().string());
        env.unset("XDG_CONFIG_HOME");
    }
    std::filesystem::path file() const { return dir.path() / "zintu" / "config.toml"; }
    std::filesystem::path legacy() const { return dir.path() / "tormin-wave" / "config.toml"; }

    TempDir dir;
    EnvGuard env;
};

TEST(SettingsText, DefaultRecordIsTheFixedLayout) {
    const std::string text = config_text(Config{});
    EXPECT_EQ(text.size(), 671u);
    EXPECT_EQ(text, kDefaultText);
}

TEST(SettingsText, FirstStartSelectionWritesTheSameTextWithTheId) {
    Config c;
    c.active_preset = "builtin-wavy_form3";
    c.live_params.glow = 99.0f;  // never written
    c.visual = VisualCfg();      // never written
    c.audio.gain = 3.0f;         // never written
    // Only the active_preset line changes. Live parameters, the visual table and the audio gain
    // are not part of the written layout.
    EXPECT_EQ(config_text(c), with_line("active_preset = \"\"", "active_preset = \"builtin-wavy_form3\""));
}

TEST(SettingsText, WindowPositionLinesOnlyWhenSet) {
    Config c;
    c.window.windowed_x = 120.0f;
    c.window.windowed_y = -8.0f;
    // Each position line is written only when its value is set. The lines go right after
    // windowed_height, x before y.
    EXPECT_EQ(config_text(c),
              with_line("windowed_height = 650.0", "windowed_height = 650.0\nwindowed_x = 120.0\nwindowed_y = -8.0"));

    Config only_x;
    only_x.window.windowed_x = 100.0f;
    EXPECT_EQ(config_text(only_x), with_line("windowed_height = 650.0", "windowed_height = 650.0\nwindowed_x = 100.0"));

    Config only_y;
    only_y.window.windowed_y = 0.5f;
    EXPECT_EQ(config_text(only_y), with_line("windowed_height = 650.0", "windowed_height = 650.0\nwindowed_y = 0.5"));
}

TEST(SettingsText, PresetListForms) {
    Config c;
    c.shuffle.presets = {"builtin-alchemy"};
    // A single id stays inline. Two or more are written one per line, indented four spaces, each
    // with a trailing comma.
    EXPECT_EQ(config_text(c), with_line("presets = []", "presets = [\"builtin-alchemy\"]"));
    c.shuffle.presets = {"builtin-scope", "builtin-niagara"};
    EXPECT_EQ(config_text(c),
              with_line("presets = []", "presets = [\n    \"builtin-scope\",\n    \"builtin-niagara\",\n]"));
    c.shuffle.presets = {"a", "b", "c"};
    const std::string t = config_text(c);
    EXPECT_TRUE(t.ends_with("presets = [\n    \"a\",\n    \"b\",\n    \"c\",\n]\n")) << t;
}

TEST(SettingsText, ValueForms) {
    struct Case {
        const char* name;
        void (*edit)(Config&);
        const char* from;
        const char* to;
    };
    // A string's form depends on its content. Plain text stays in basic quotes, and a backslash or
    // a double quote gives a single-quoted literal. Both quote kinds plus a backslash give a
    // multi-line literal, a carriage return or a control character forces escapes, and a line feed
    // gives a multi-line basic string. NaN is written without its sign.
    const Case cases[] = {
        {"negative zero", [](Config& c) { c.window.dock_gap = -0.0f; }, "dock_gap = 0.0", "dock_gap = -0.0"},
        {"nan", [](Config& c) { c.window.dock_gap = std::numeric_limits<float>::quiet_NaN(); }, "dock_gap = 0.0",
         "dock_gap = nan"},
        {"negative nan", [](Config& c) { c.window.dock_gap = -std::numeric_limits<float>::quiet_NaN(); },
         "dock_gap = 0.0", "dock_gap = nan"},
        {"infinity", [](Config& c) { c.shuffle.fade_secs = -std::numeric_limits<float>::infinity(); },
         "fade_secs = 0.5", "fade_secs = -inf"},
        {"tiny", [](Config& c) { c.shuffle.fade_secs = 0.0000001f; }, "fade_secs = 0.5", "fade_secs = 0.0000001"},
        {"huge", [](Config& c) { c.shuffle.interval_secs = 3e10f; }, "interval_secs = 45.0",
         "interval_secs = 30000000000.0"},
        {"backslash gives the literal form", [](Config& c) { c.window.target_process = "C:\\Apps\\p.exe"; },
         "target_process = \"Spotify.exe\"", "target_process = 'C:\\Apps\\p.exe'"},
        {"double quote gives the literal form", [](Config& c) { c.window.target_process = "a\"b"; },
         "target_process = \"Spotify.exe\"", "target_process = 'a\"b'"},
        {"single quote stays basic", [](Config& c) { c.window.target_process = "it's"; },
         "target_process = \"Spotify.exe\"", "target_process = \"it's\""},
        {"tab stays basic", [](Config& c) { c.audio.process = "a\tb"; }, "process = \"Spotify.exe\"",
         "process = \"a\\tb\""},
        {"both quotes and a backslash: multi-line literal", [](Config& c) { c.hotkeys.quit = "'\"\\"; },
         "quit = \"ctrl+alt+q\"", "quit = ''''\"\\'''"},
        {"both quotes and a carriage return: escaped", [](Config& c) { c.hotkeys.quit = "'\"\r"; },
         "quit = \"ctrl+alt+q\"", "quit = \"'\\\"\\r\""},
        {"line feed", [](Config& c) { c.active_preset = "a\nb"; }, "active_preset = \"\"",
         "active_preset = \"\"\"\na\nb\"\"\""},
        {"control character", [](Config& c) { c.active_preset = "a\x1b"; }, "active_preset = \"\"",
         "active_preset = \"a\\u001B\""},
        {"non-ASCII unchanged", [](Config& c) { c.active_preset = "user-canción"; }, "active_preset = \"\"",
         "active_preset = \"user-canción\""},
        {"enumerations by name",
         [](Config& c) {
             c.mode = WindowMode::Overlay;
         },
         "mode = \"windowed\"", "mode = \"overlay\""},
        {"dock side", [](Config& c) { c.window.dock_side = DockSide::Right; }, "dock_side = \"auto\"",
         "dock_side = \"right\""},
        {"audio mode", [](Config& c) { c.audio.mode = AudioMode::App; }, "mode = \"auto\"", "mode = \"app\""},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Config c;
        tc.edit(c);
        EXPECT_EQ(config_text(c), with_line(tc.from, tc.to));
    }
}

// This round trip covers hard cases: quotes and a backslash in a text, -1e-7, -0, infinity, an
// empty chord and a repeated multi-line preset id. signbit is checked because == cannot tell -0
// from 0.
TEST(SettingsText, WrittenTextReadsBackToTheSameSettings) {
    Config c;
    c.mode = WindowMode::Docked;
    c.active_preset = "user-x'\"\\";
    c.window.dock_width = 333.3f;
    c.window.overlay_opacity = 0.15f;
    c.window.windowed_y = -1e-7f;
    c.window.dock_gap = -0.0f;
    c.audio.mode = AudioMode::Device;
    c.hotkeys.toggle_menu = "";
    c.shuffle.presets = {"a\nb", "c", "a\nb"};
    c.shuffle.interval_secs = std::numeric_limits<float>::infinity();
    auto back = parse_config_text(config_text(c));
    ASSERT_TRUE(back) << back.error().full();
    EXPECT_TRUE(*back == c);
    EXPECT_TRUE(std::signbit(back->window.dock_gap));
}

// A missing file is not an error: defaults come back and nothing is logged. The first save creates
// the zintu folder, which then holds only config.toml.
TEST_F(SettingsFolder, NoFileGivesDefaultsSilentlyAndTheSaveCreatesIt) {
    LogCapture logs;
    const Config c = Config::load();
    EXPECT_TRUE(c == Config{});
    EXPECT_TRUE(logs.lines().empty());

    ASSERT_TRUE(c.save());
    EXPECT_EQ(read_file(file()), kDefaultText);
    // No temporary or backup file is left behind.
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path() / "zintu")) ++entries;
    EXPECT_EQ(entries, 1);
}

// A successful load logs exactly one info line under zintu::config naming the path it read.
TEST_F(SettingsFolder, GoodFileIsLoadedAndLogged) {
    write_file(file(), "mode = \"overlay\"\n[window]\ndock_width = 300\n");
    LogCapture logs;
    const Config c = Config::load();
    EXPECT_EQ(c.mode, WindowMode::Overlay);
    EXPECT_EQ(c.window.dock_width, 300.0f);
    auto lines = logs.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].target, "zintu::config");
    EXPECT_EQ(lines[0].level, spdlog::level::info);
    EXPECT_EQ(lines[0].text, "Configuración cargada de " + file().string());
}

// An empty file parses to defaults as a successful load, so the info line is still logged.
TEST_F(SettingsFolder, EmptyFileIsValid) {
    write_file(file(), "");
    LogCapture logs;
    EXPECT_TRUE(Config::load() == Config{});
    auto lines = logs.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, spdlog::level::info);
}

// Parse failures and read failures get different prefixes. A non-UTF-8 file is reported as
// unreadable rather than invalid. Exactly one warning is logged, and a reason follows its prefix.
TEST_F(SettingsFolder, InvalidAndUnreadableFilesGiveDefaultsWithAWarning) {
    struct Case {
        const char* name;
        std::string content;
        std::string prefix;
    };
    const Case cases[] = {
        {"syntax error", "mode = \n", "Configuración inválida (" + file().string() + "): "},
        {"unknown mode name", "mode = \"dock\"\n[window]\ndock_width = 1\n",
         "Configuración inválida (" + file().string() + "): "},
        {"invalid visual table", "[visual]\npreset = 3\n", "Configuración inválida (" + file().string() + "): "},
        {"not UTF-8", "active_preset = \"\xff\"\n", "No se pudo leer " + file().string() + ": "},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        write_file(file(), tc.content);
        LogCapture logs;
        EXPECT_TRUE(Config::load() == Config{});
        auto lines = logs.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].target, "zintu::config");
        EXPECT_EQ(lines[0].level, spdlog::level::warn);
        EXPECT_TRUE(lines[0].text.starts_with(tc.prefix)) << lines[0].text;
        EXPECT_GT(lines[0].text.size(), tc.prefix.size()) << "the reason follows";
    }
}

TEST_F(SettingsFolder, AFolderOrAFifoInPlaceOfTheFileIsUnreadable) {
    // A folder at the file path is a read failure, not a missing file.
    std::filesystem::create_directories(file());
    {
        LogCapture logs;
        EXPECT_TRUE(Config::load() == Config{});
        auto lines = logs.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].text.starts_with("No se pudo leer " + file().string() + ": ")) << lines[0].text;
    }
    std::filesystem::remove(file());
    // mkfifo puts a named pipe where the file should be.
    ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
    {
        LogCapture logs;
        EXPECT_TRUE(Config::load() == Config{});  // returns instead of waiting for a writer
        auto lines = logs.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, spdlog::level::warn);
        EXPECT_TRUE(lines[0].text.starts_with("No se pudo leer " + file().string() + ": ")) << lines[0].text;
    }
}

// The tormin-wave file is read only when config.toml is absent. The save writes to the zintu path
// and leaves the tormin-wave file unchanged.
TEST_F(SettingsFolder, FormerFileIsReadOnlyWhenTheNewOneIsMissing) {
    const std::string former = "active_preset = \"user-old\"\n[audio]\ngain = 2\nmode = \"process\"\n[visual]\n";
    write_file(legacy(), former);
    {
        LogCapture logs;
        const Config c = Config::load();
        EXPECT_EQ(c.active_preset, "user-old");
        EXPECT_EQ(c.audio.gain, 2.0f);
        EXPECT_TRUE(c.visual.has_value());
        auto lines = logs.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, "Configuración cargada de " + legacy().string());

        // The first save copies it to the new place without the keys never written.
        ASSERT_TRUE(c.save());
        // Gain is not written, and mode "process" reads as Auto, so only the active_preset line
        // differs from the default text.
        EXPECT_EQ(read_file(file()), with_line("active_preset = \"\"", "active_preset = \"user-old\""));
        EXPECT_EQ(read_file(legacy()), former);
    }
    // Both present: only the new one counts.
    write_file(file(), "active_preset = \"user-new\"\n");
    EXPECT_EQ(Config::load().active_preset, "user-new");
}

// A folder at the tormin-wave path counts as present. Load tries to read it, warns, and returns
// defaults instead of looking further.
TEST_F(SettingsFolder, FormerFolderInPlaceOfTheFormerFileCountsAsPresent) {
    std::filesystem::create_directories(legacy());
    LogCapture logs;
    EXPECT_TRUE(Config::load() == Config{});
    auto lines = logs.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].text.starts_with("No se pudo leer " + legacy().string() + ": ")) << lines[0].text;
}

// The save drops unknown keys and the keys it never writes. Only written fields survive, here the
// fullscreen mode.
TEST_F(SettingsFolder, SaveReplacesTheWholeFileAndKeepsNothingUnknown) {
    write_file(file(), "mode = \"fullscreen\"\nunknown = 1\n[window]\nextra = 'x'\n[audio]\nspectrum_smoothing = 0.1\n");
    Config c = Config::load();
    ASSERT_TRUE(c.save());
    EXPECT_EQ(read_file(file()), with_line("mode = \"windowed\"", "mode = \"fullscreen\""));
    EXPECT_FALSE(std::filesystem::exists(file().string() + ".bak")) << "a valid file needs no copy";
}

TEST_F(SettingsFolder, SaveErrorsNameThePath) {
    // A file where the settings folder should be: no settings file, so loading is silent.
    write_file(dir.path() / "zintu", "x");
    {
        LogCapture logs;
        EXPECT_TRUE(Config::load() == Config{});
        EXPECT_TRUE(logs.lines().empty()) << logs.lines().front().text;
    }
    auto r = Config{}.save();
    ASSERT_FALSE(r);
    // The error text names the folder that could not be created, and the system error is chained
    // beneath it.
    EXPECT_EQ(r.error().text(), "creando " + (dir.path() / "zintu").string());
    EXPECT_GE(r.error().chain().size(), 2u) << "the system error is the cause";
    std::filesystem::remove(dir.path() / "zintu");

    // A folder where the file should be.
    std::filesystem::create_directories(file());
    r = Config{}.save();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "escribiendo " + file().string());
    EXPECT_GE(r.error().chain().size(), 2u);
    // The folder that is in the way stays in place.
    EXPECT_TRUE(std::filesystem::is_directory(file()));
}

TEST_F(SettingsFolder, AFailedWriteLeavesTheOldFileWhole) {
    Config c;
    c.active_preset = "user-kept";
    ASSERT_TRUE(c.save());
    // A write past a file size limit fails before the settings file is touched, and leaves
    // no temporary file.
    const auto before = test::folder_contents(dir.path());
    Result<void> r;
    {
        // The limit applies only while limit is in scope, so saves made after this block are
        // unaffected.
        test::FileSizeLimit limit(16);
        r = Config{}.save();
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "escribiendo " + file().string());
    // The earlier file, holding user-kept, is still whole.
    EXPECT_EQ(read_file(file()), config_text(c));
    EXPECT_EQ(test::folder_contents(dir.path()), before);
}

// Links, files and folders at the temporary names of the settings file and of its copy are
// never opened or replaced: the settings still reach config.toml, a regular file.
TEST_F(SettingsFolder, WhatStandsAtTheTemporaryNamesIsLeftAlone) {
    const auto home = dir.path() / "home";
    write_file(home / "thesis.txt", "mi tesis");
    write_file(home / "notes.txt", "mis notas");
    // An invalid file at config.toml makes the save keep it aside as config.toml.bak.
    const std::string typo = "mode = 3\n";
    struct Case {
        const char* what;
        void (*occupy)(const std::filesystem::path& tmp, const std::filesystem::path& home);
    };
    const Case cases[] = {
        {"links to the user's files",
         [](const std::filesystem::path& tmp, const std::filesystem::path& home) {
             // For config.toml.bak.tmp the extension is .tmp and the stem's extension is .bak, so
             // that name links notes.txt. config.toml.tmp links thesis.txt.
             std::filesystem::create_symlink(home / (tmp.extension() == ".tmp" && tmp.stem().extension() == ".bak"
                                                         ? "notes.txt"
                                                         : "thesis.txt"),
                                             tmp);
         }},
        {"files of the user's",
         [](const std::filesystem::path& tmp, const std::filesystem::path&) { write_file(tmp, "ajeno"); }},
        {"folders", [](const std::filesystem::path& tmp, const std::filesystem::path&) {
             std::filesystem::create_directories(tmp / "dentro");
         }}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        std::filesystem::remove_all(file().parent_path());
        write_file(file(), typo);
        // Both temporary names are occupied before load, and want records the folder as it is at
        // that point.
        tc.occupy(file().string() + ".tmp", home);
        tc.occupy(file().string() + ".bak.tmp", home);
        auto want = test::folder_contents(file().parent_path());
        Config c = Config::load();
        c.active_preset = "user-a";
        ASSERT_TRUE(c.save());
        // After the save only config.toml and config.toml.bak may differ. Everything at a
        // temporary name stays as it was, and the linked user files keep their text.
        want["config.toml"] = config_text(c);
        want["config.toml.bak"] = typo;
        EXPECT_EQ(test::folder_contents(file().parent_path()), want);
        EXPECT_FALSE(std::filesystem::is_symlink(file()));
        EXPECT_EQ(read_file(home / "thesis.txt"), "mi tesis");
        EXPECT_EQ(read_file(home / "notes.txt"), "mis notas");
    }
}

// When config.toml is a symbolic link, the save writes through to the link's target and keeps the
// link itself.
TEST_F(SettingsFolder, ALinkedSettingsFileStaysLinked) {
    const auto real = dir.path() / "dotfiles" / "zintu.toml";
    write_file(real, "active_preset = \"user-a\"\n");
    std::filesystem::create_directories(file().parent_path());
    std::filesystem::create_symlink(real, file());
    Config c = Config::load();
    EXPECT_EQ(c.active_preset, "user-a");
    c.active_preset = "user-b";
    ASSERT_TRUE(c.save());
    EXPECT_TRUE(std::filesystem::is_symlink(file()));
    EXPECT_EQ(read_file(real), config_text(c));
}

// An invalid number in the file makes it invalid. On the first save it replaces the older .bak,
// with one warning naming the backup path.
TEST_F(SettingsFolder, InvalidFileIsKeptAsBackupBeforeTheFirstSave) {
    const std::string typo = "mode = \"overlay\"\n[window]\ndock_width = 3OO\n";
    write_file(file(), typo);
    write_file(file().string() + ".bak", "older copy");
    const Config c = Config::load();
    EXPECT_TRUE(c == Config{});
    {
        LogCapture logs;
        ASSERT_TRUE(c.save());
        auto lines = logs.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, spdlog::level::warn);
        EXPECT_NE(lines[0].text.find(file().string() + ".bak"), std::string::npos) << lines[0].text;
    }
    EXPECT_EQ(read_file(file().string() + ".bak"), typo);
    EXPECT_EQ(read_file(file()), kDefaultText);

    // Later saves find a valid file and leave the copy alone.
    LogCapture logs;
    Config changed = c;
    changed.active_preset = "user-next";
    ASSERT_TRUE(changed.save());
    // A valid file before the save means no backup is made and no warning is logged.
    EXPECT_TRUE(logs.lines().empty());
    EXPECT_EQ(read_file(file().string() + ".bak"), typo);
}

// A non-UTF-8 file is kept as .bak with the same bytes. A FIFO is set aside as it is, still a
// FIFO.
TEST_F(SettingsFolder, NonUtf8AndFifoFilesAreKeptToo) {
    write_file(file(), "active_preset = \"\xff\"\n");
    ASSERT_TRUE(Config::load().save());
    EXPECT_EQ(read_file(file().string() + ".bak"), "active_preset = \"\xff\"\n");
    EXPECT_EQ(read_file(file()), kDefaultText);

    std::filesystem::remove(file());
    ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
    ASSERT_TRUE(Config::load().save());
    EXPECT_TRUE(std::filesystem::is_fifo(file().string() + ".bak")) << "moved aside, never read";
    EXPECT_EQ(read_file(file()), kDefaultText);
}

// A key of very many dotted parts once overflowed the parser's stack at every start; an
// oversize file is not read at all. Both start with defaults, and the next save keeps them.
TEST_F(SettingsFolder, DeepKeysAndOversizeFilesGiveDefaultsAndAreKeptAside) {
    std::string deep_header = "[a";
    for (int i = 0; i < 100000; ++i) deep_header += ".a";
    deep_header += "]\nx = 1\n";
    std::string deep_key;
    for (int i = 0; i < 100000; ++i) deep_key += "a.";
    deep_key += "a = 1\n";
    std::string oversize = kDefaultText;
    // A comment of kConfigFileLimit characters on top of the default text pushes the file past the
    // limit, so it is refused before parsing.
    oversize += "# " + std::string(kConfigFileLimit, 'x') + "\n";
    struct Case {
        const char* name;
        const std::string& content;
        std::string prefix;
        const char* reason;
    };
    const Case cases[] = {
        {"table header", deep_header, "Configuración inválida (" + file().string() + "): ", "línea 1"},
        {"dotted key", deep_key, "Configuración inválida (" + file().string() + "): ", "línea 1"},
        {"over the size limit", oversize, "No se pudo leer " + file().string() + ": ", "1048576"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        write_file(file(), tc.content);
        Config c;
        {
            LogCapture logs;
            c = Config::load();
            auto lines = logs.lines();
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].level, spdlog::level::warn);
            EXPECT_TRUE(lines[0].text.starts_with(tc.prefix)) << lines[0].text.substr(0, 300);
            EXPECT_NE(lines[0].text.find(tc.reason), std::string::npos) << lines[0].text.substr(0, 300);
        }
        EXPECT_TRUE(c == Config{});
        ASSERT_TRUE(c.save());
        EXPECT_EQ(read_file(file().string() + ".bak"), tc.content) << "the user's file is kept";
        EXPECT_EQ(read_file(file()), kDefaultText);
        // The backup is removed so the next case starts without one.
        std::filesystem::remove(file().string() + ".bak");
    }
}

// config_dir takes APPDATA whenever it is set, even when empty or ending in a slash, and otherwise
// an absolute XDG_CONFIG_HOME. After that it takes HOME/.config, and last the current folder. An
// empty APPDATA yields the relative path zintu, while an empty HOME gives ./zintu. config_path
// adds config.toml, and legacy_config_path puts tormin-wave/config.toml in the same base.
TEST(SettingsLocation, FolderMapping) {
    struct Case {
        const char* name;
        const char* appdata;  // nullptr: unset
        const char* xdg;
        const char* home;
        std::string dir;
        std::string legacy;
    };
    const Case cases[] = {
        {"APPDATA wins", "/data/app", "/xdg", "/home/u", "/data/app/zintu", "/data/app/tormin-wave/config.toml"},
        {"APPDATA with a trailing slash", "/data/app/", nullptr, nullptr, "/data/app/zintu",
         "/data/app/tormin-wave/config.toml"},
        {"empty APPDATA", "", "/xdg", "/home/u", "zintu", "tormin-wave/config.toml"},
        {"absolute XDG_CONFIG_HOME", nullptr, "/xdg", "/home/u", "/xdg/zintu", "/xdg/tormin-wave/config.toml"},
        {"relative XDG_CONFIG_HOME ignored", nullptr, "rel", "/home/u", "/home/u/.config/zintu",
         "/home/u/.config/tormin-wave/config.toml"},
        {"HOME", nullptr, nullptr, "/home/u", "/home/u/.config/zintu", "/home/u/.config/tormin-wave/config.toml"},
        {"nothing set", nullptr, nullptr, nullptr, "./zintu", "./tormin-wave/config.toml"},
        {"empty HOME", nullptr, "", "", "./zintu", "./tormin-wave/config.toml"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // A fresh EnvGuard is made for each case, and put unsets any name whose value is nullptr.
        EnvGuard env;
        auto put = [&](const char* name, const char* v) {
            if (v)
                env.set(name, v);
            else
                env.unset(name);
        };
        put("APPDATA", tc.appdata);
        put("XDG_CONFIG_HOME", tc.xdg);
        put("HOME", tc.home);
        EXPECT_EQ(config_dir().string(), tc.dir);
        EXPECT_EQ(config_path().string(), tc.dir + "/config.toml");
        EXPECT_EQ(legacy_config_path().string(), tc.legacy);
    }
}

}  // namespace
}  // namespace zintu
