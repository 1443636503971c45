/*
 * Tests the preset file format end to end: preset_file_text renders a Preset as TOML text, and
 * parse_preset turns text back into a Preset. read_preset_file wraps parse_preset with size,
 * readability and missing-file checks. save_preset writes through a temporary file beside the
 * target. Round trips are checked byte for byte against a fixed example file, and keys left out of
 * a file must come back as the defaults of the file's own mode. Failure cases check the top
 * message and the cause chain of each error. For saves, they also check that the folder is left
 * exactly as it was.
 */
#include <chrono>
#include <set>
#include <sstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "preset/key_groups.hpp"
#include "preset/preset_file.hpp"
#include "fakes/file_size_limit.hpp"
#include "store_test_support.hpp"

using namespace zintu;
using namespace zintu::test;

namespace {

// Exact expected output for noche(). Root keys and [params] keys are each sorted by name, and
// [params] holds only the common keys plus the WavyForm3 keys. Arrays with more than one element
// are spread one element per indented line. Floats carry the full double spelling of the float
// value, so 0.3f shows as 0.30000001192092896. Any change in key order, spacing or float
// formatting fails ExampleFileByteForByte.
const char* const kNocheFile = R"(author = "ana"
description = ""
id = "noche-3fa2c1"
name = "Noche"
tags = [
    "chill",
    "techno",
]
version = 1

[params]
background = [
    0,
    0,
    0,
]
beat_sensitivity = 0.5
bloom_radius = 0.30000001192092896
bloom_threshold = 0.20000000298023224
camera_z = 1.564708948135376
color_a = [
    5,
    158,
    245,
]
color_b = [
    107,
    255,
    77,
]
color_c = [
    255,
    66,
    117,
]
color_cycle = 1.0
color_mode = "original"
contrast = 1.0
exposure = 1.0
freq_influence = 1.0
gain = 1.0
glow = 2.0
grid_tile = true
grid_tile_opacity = 0.10000000149011612
grid_tile_overlap = 0.3400000035762787
grid_tile_rows = 3
hue_shift = 0.0
line_count = 2
line_spacing = 0.0020000000949949026
line_variation = 0.0
line_width = 1.0
mirror_x = false
mirror_y = false
offset_x = 0.0
offset_y = 0.0
preset = "wavy_form3"
saturation = 1.0
scene_scale = 1.0
sensitivity = 1.5
smoothing = 0.949999988079071
spectrum_smoothing = 0.800000011920929
time_scale = 1.0
tint = [
    255,
    255,
    255,
]
tint_amount = 0.0
variation_speed = 0.15000000596046448
vignette = 0.0
wave_width = 1.5
)";

// Builds the Preset that kNocheFile spells out. Its params are the WavyForm3 defaults, so every
// [params] value in the literal is one of those defaults, and description stays empty.
Preset noche() {
    Preset p;
    p.id = "noche-3fa2c1";
    p.name = "Noche";
    p.author = "ana";
    p.tags = {"chill", "techno"};
    p.version = 1;
    p.params = VisualCfg::mode_defaults(VisualMode::WavyForm3);
    return p;
}

// The keys under [params] of a written file.
std::set<std::string> param_keys(const std::string& text) {
    std::set<std::string> keys;
    // The 9 added to the offset is the length of "[params]\n", so the scan starts on the first key
    // line of the table.
    std::istringstream in(text.substr(text.find("[params]\n") + 9));
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find(" = ");
        // Indented lines are array elements and are skipped, and rfind with position 0 is a
        // starts-with test. A key whose value spans several lines is therefore counted once, from
        // its first line.
        if (eq != std::string::npos && line.rfind("    ", 0) != 0) keys.insert(line.substr(0, eq));
    }
    return keys;
}

}  // namespace

// The rendered text, the saved file and the preset read back must all match the example. The 1096
// pins the byte length of kNocheFile itself. The save also has to create the missing "user"
// folder.
TEST(PresetFile, ExampleFileByteForByte) {
    const std::string text = preset_file_text(noche());
    EXPECT_EQ(text, kNocheFile);
    EXPECT_EQ(text.size(), 1096u);

    TempDir dir;
    const auto path = dir.path() / "user" / "noche-3fa2c1.toml";
    ASSERT_TRUE(save_preset(path, noche()));
    EXPECT_EQ(read_file(path), kNocheFile);
    // A successful save leaves nothing behind at the plain ".tmp" name.
    EXPECT_FALSE(stdfs::exists(dir.path() / "user" / "noche-3fa2c1.toml.tmp"));

    auto back = read_preset_file(path);
    // The "{:#}" form prints the whole error chain joined by ": ", so a failure shows its cause.
    ASSERT_TRUE(back) << fmt::format("{:#}", back.error());
    EXPECT_EQ(*back, noche());
}

// For every mode, the written [params] keys must be exactly COMMON_KEYS plus mode_keys(mode). Keys
// that belong only to other modes are never written.
TEST(PresetFile, KeepsCommonAndOwnModeKeysOnly) {
    for (VisualMode mode : kAllVisualModes) {
        Preset p;
        p.id = "x";
        p.params = VisualCfg::mode_defaults(mode);
        std::set<std::string> expected(COMMON_KEYS.begin(), COMMON_KEYS.end());
        for (auto k : mode_keys(mode)) expected.insert(std::string(k));
        EXPECT_EQ(param_keys(preset_file_text(p)), expected) << visual_mode_key(mode);
    }
    Preset scope;
    scope.params = VisualCfg::mode_defaults(VisualMode::Scope);
    // Pins the Scope total, so any key added to COMMON_KEYS or to Scope's own list shows up here.
    EXPECT_EQ(param_keys(preset_file_text(scope)).size(), 38u);
}

// A field set on a key outside the preset's mode is not written. Reading back therefore yields
// that mode's default for it, while written keys keep their changed values.
TEST(PresetFile, LeftOutKeysReadBackAsTheModeDefaults) {
    Preset p;
    p.id = "trazo";
    p.params = VisualCfg::mode_defaults(VisualMode::Scope);
    p.params.scope_height = 0.7f;        // a Scope key: kept
    p.params.sensitivity = 2.25f;        // a Scope key: kept
    p.params.ring_radius = 0.123f;       // not a Scope key: dropped
    p.params.color_a = Rgb{1, 2, 3};     // common: kept
    p.params.grid_tile = true;           // common: kept
    auto back = parse_preset(preset_file_text(p));
    ASSERT_TRUE(back) << fmt::format("{:#}", back.error());

    VisualCfg expected = p.params;
    // ring_radius is not a Scope key, so the expected value is the Scope default, not the 0.123
    // set above.
    expected.ring_radius = VisualCfg::mode_defaults(VisualMode::Scope).ring_radius;
    EXPECT_EQ(back->params, expected);
    EXPECT_NE(back->params.ring_radius, 0.123f);
}

TEST(PresetFile, MissingKeysTakeTheFilesOwnModeDefaults) {
    // Parsing starts from the defaults of the mode named by "preset" and then applies only the
    // keys present in the file.
    auto only_mode = parse_preset("[params]\npreset = \"niagara\"\n");
    ASSERT_TRUE(only_mode);
    EXPECT_EQ(only_mode->params, VisualCfg::mode_defaults(VisualMode::Niagara));

    // A former mode name counts as its mode.
    auto former = parse_preset("[params]\npreset = \"lightning\"\n");
    ASSERT_TRUE(former);
    EXPECT_EQ(former->params, VisualCfg::mode_defaults(VisualMode::Niagara));

    // With no preset key, the base is a default-constructed VisualCfg, not any mode's defaults.
    auto empty_params = parse_preset("[params]\n");
    ASSERT_TRUE(empty_params);
    EXPECT_EQ(empty_params->params, VisualCfg());

    // One changed key on top of the mode's defaults.
    auto one_key = parse_preset("[params]\npreset = \"alchemy\"\nexposure = 2\n");
    ASSERT_TRUE(one_key);
    VisualCfg expected = VisualCfg::mode_defaults(VisualMode::Alchemy);
    expected.exposure = 2.0f;
    EXPECT_EQ(one_key->params, expected);
}

// Empty text parses to a normalised record: the name gets the placeholder, version becomes 1 and
// params are the default VisualCfg.
TEST(PresetFile, EmptyFileIsAValidDefaultPreset) {
    auto p = parse_preset("");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->id, "");
    EXPECT_EQ(p->name, "Sin nombre");
    EXPECT_EQ(p->author, "");
    EXPECT_TRUE(p->tags.empty());
    EXPECT_EQ(p->version, 1u);
    EXPECT_EQ(p->params, VisualCfg());
}

// Root values go through the same cleaning as Preset::normalize. The id is slugified, the name is
// trimmed and cut to 60 characters, version 0 becomes 1, and tags are lowered and cut to eight.
// Unknown keys at the root or in [params] are ignored. A TOML date-time given as the description
// is kept as its text.
TEST(PresetFile, RootValuesAndNormalising) {
    auto p = parse_preset(
        "id = \"Mi Preset\"\nname = \"  " + std::string(200, 'n') + "\"\nversion = 0\nextra = { a = 1 }\n"
        "tags = [\"A\",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\",\"h\",\"i\",\"j\",\"k\",\"l\"]\n"
        "description = 1979-05-27T07:32:00Z\n[params]\npreset = \"scope\"\nunknown_key = 3\n");
    ASSERT_TRUE(p) << fmt::format("{:#}", p.error());
    EXPECT_EQ(p->id, "mi-preset");
    EXPECT_EQ(p->name, std::string(60, 'n'));
    EXPECT_EQ(p->version, 1u);
    EXPECT_EQ(p->tags, (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h"}));
    EXPECT_EQ(p->description, "1979-05-27T07:32:00Z");
    EXPECT_EQ(p->params.preset, VisualMode::Scope);

    // 4294967295 is the largest 32-bit unsigned value and is accepted. The next value up appears
    // among the invalid cases below.
    auto max_version = parse_preset("version = 4294967295\n");
    ASSERT_TRUE(max_version);
    EXPECT_EQ(max_version->version, 4294967295u);
}

TEST(PresetFile, WrongValuesMakeTheFileInvalid) {
    // Each case has a value of the wrong TOML type or range, an unknown or wrongly cased mode
    // name, a colour array of the wrong length, or broken TOML (an unterminated string or a
    // duplicate key). All of them must fail with the same top message and at least one cause under
    // it.
    const char* cases[] = {
        "name = 5\n",
        "id = true\n",
        "version = -1\n",
        "version = 4294967296\n",
        "version = 1.0\n",
        "version = \"1\"\n",
        "tags = \"chill\"\n",
        "tags = [\"a\", 1]\n",
        "params = 3\n",
        "[params]\npreset = \"nope\"\n",
        "[params]\npreset = \"Niagara\"\n",
        "[params]\nline_count = 2.0\n",
        "[params]\ncolor_a = [1, 2]\n",
        "name = \"unterminated\n",
        "a = 1\na = 2\n",
    };
    for (const char* text : cases) {
        auto p = parse_preset(text);
        ASSERT_FALSE(p) << text;
        EXPECT_EQ(p.error().text(), "el archivo no es un preset válido") << text;
        EXPECT_GE(p.error().chain().size(), 2u) << text;
    }
}

TEST(PresetFile, SizeLimit) {
    TempDir dir;
    const std::string head = "name = \"grande\"\n";
    // padded(n) builds exactly n bytes: the 16-byte head, a "#", n - 18 "x" characters and a
    // newline. The filler is a comment, so the parsed preset only carries the name.
    auto padded = [&](size_t size) { return head + "#" + std::string(size - head.size() - 2, 'x') + "\n"; };

    // 65536 bytes is the limit itself and is accepted. One byte more is refused by
    // read_preset_file with the actual size in the message.
    write_file(dir.path() / "exact.toml", padded(65536));
    auto exact = read_preset_file(dir.path() / "exact.toml");
    ASSERT_TRUE(exact) << fmt::format("{:#}", exact.error());
    EXPECT_EQ(exact->name, "grande");

    write_file(dir.path() / "over.toml", padded(65537));
    auto over = read_preset_file(dir.path() / "over.toml");
    ASSERT_FALSE(over);
    EXPECT_EQ(fmt::format("{:#}", over.error()), "el archivo pesa 65537 bytes (máximo 65536)");

    write_file(dir.path() / "huge.toml", padded(1 << 20));
    auto huge = read_preset_file(dir.path() / "huge.toml");
    ASSERT_FALSE(huge);
    EXPECT_EQ(fmt::format("{:#}", huge.error()), "el archivo pesa 1048576 bytes (máximo 65536)");

    // parse_preset applies the same limit to text passed in directly, but with its own message
    // that gives no size.
    auto text = parse_preset(padded(65537));
    ASSERT_FALSE(text);
    EXPECT_EQ(fmt::format("{:#}", text.error()), "el preset es demasiado grande");
}

// 32,000 dotted parts in one key once overflowed the parser's stack (a crash at every start).
TEST(PresetFile, KeysOfVeryManyPartsAreRefusedBeforeParsing) {
    // 32,000 "a." parts still fit under kPresetFileLimit, as the ASSERT_LE checks, so the refusal
    // comes from the part count and not from the size check.
    std::string deep;
    for (int i = 0; i < 32000; ++i) deep += "a.";
    deep += "a = 1\n";
    ASSERT_LE(deep.size(), kPresetFileLimit);
    std::string header = "name = \"x\"\n[params";
    for (int i = 0; i < 70; ++i) header += ".a";
    header += "]\n";
    const std::pair<std::string, int> cases[] = {{deep, 1}, {header, 2}};
    for (const auto& [text, line] : cases) {
        auto p = parse_preset(text);
        ASSERT_FALSE(p);
        EXPECT_EQ(fmt::format("{:#}", p.error()),
                  fmt::format("el archivo no es un preset válido: una clave de más de 64 partes en la línea {}", line));
    }
    TempDir dir;
    write_file(dir.path() / "deep.toml", deep);
    // read_preset_file wraps the same refusal under its own message, so only the inner text is
    // searched for.
    auto file = read_preset_file(dir.path() / "deep.toml");
    ASSERT_FALSE(file);
    EXPECT_NE(fmt::format("{:#}", file.error()).find("una clave de más de 64 partes en la línea 1"), std::string::npos);
}

// A fifo, a link to /dev/zero, a file with a non-UTF-8 byte and a folder each fail with a message
// naming the path and exactly one cause under it. None of them sets the missing flag; only a path
// that does not exist sets it.
TEST(PresetFile, UnreadableFilesNameThePath) {
    TempDir dir;
    const auto fifo = dir.path() / "fifo.toml";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto dev = dir.path() / "zero.toml";
    stdfs::create_symlink("/dev/zero", dev);
    const auto bad_utf8 = dir.path() / "latin1.toml";
    write_file(bad_utf8, "name = \"Canci\xf3n\"\n");
    const auto folder = dir.path() / "folder.toml";
    stdfs::create_directory(folder);

    for (const auto& path : {fifo, dev, bad_utf8, folder}) {
        // missing starts true here and false below, so each check proves the flag was actually
        // written by the call.
        bool missing = true;
        auto p = read_preset_file(path, &missing);
        ASSERT_FALSE(p) << path;
        EXPECT_EQ(p.error().text(), "leyendo " + path.string());
        EXPECT_EQ(p.error().chain().size(), 2u);
        EXPECT_FALSE(missing) << path;
    }

    bool missing = false;
    auto gone = read_preset_file(dir.path() / "nada.toml", &missing);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().text(), "leyendo " + (dir.path() / "nada.toml").string());
    EXPECT_TRUE(missing);
}

// Each string field takes the TOML form its content needs. Text holding double quotes becomes a
// single-quoted literal string, and text holding newlines becomes a multi-line basic string. A
// single tag stays on one line, unlike the two-tag array in kNocheFile, and an empty list is
// written as [].
TEST(PresetFile, StringFormsRoundTrip) {
    Preset p;
    p.id = "x";
    p.name = "Di \"hola\"";
    p.description = "\nprimera\nsegunda";
    p.tags = {"solo"};
    const std::string text = preset_file_text(p);
    EXPECT_NE(text.find("name = 'Di \"hola\"'\n"), std::string::npos) << text;
    // TOML drops a newline right after the opening triple quote, so the writer emits one there.
    // The description's own leading newline then follows it.
    EXPECT_NE(text.find("description = \"\"\"\n\nprimera\nsegunda\"\"\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("tags = [\"solo\"]\n"), std::string::npos) << text;
    auto back = parse_preset(text);
    ASSERT_TRUE(back) << fmt::format("{:#}", back.error());
    EXPECT_EQ(back->name, p.name);
    EXPECT_EQ(back->description, p.description);
    EXPECT_EQ(back->tags, p.tags);

    p.tags.clear();
    EXPECT_NE(preset_file_text(p).find("tags = []\n"), std::string::npos);
}

// Saving twice into new nested folders creates the folders and replaces the file in place. Exactly
// one entry is left in the folder, so no temporary file survives either save.
TEST(PresetFile, SaveReplacesAndCreatesFolders) {
    TempDir dir;
    const auto path = dir.path() / "a" / "b" / "p.zintu.toml";
    Preset p = noche();
    ASSERT_TRUE(save_preset(path, p));
    p.name = "Otra";
    ASSERT_TRUE(save_preset(path, p));
    auto back = read_preset_file(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, "Otra");
    EXPECT_EQ(std::distance(stdfs::directory_iterator(path.parent_path()), stdfs::directory_iterator()), 1);
}

// The top message of each failure names the step that failed and the path it worked on: creating
// the parent folder, writing the temporary file, or writing the target.
TEST(PresetFile, SaveFailuresNameTheFailedStep) {
    TempDir dir;
    // The parent folder is a file.
    write_file(dir.path() / "blocker", "x");
    auto r1 = save_preset(dir.path() / "blocker" / "p.toml", noche());
    ASSERT_FALSE(r1);
    EXPECT_EQ(r1.error().text(), "creando " + (dir.path() / "blocker").string());

    // The temporary file cannot be written (past a file size limit).
    Result<void> r2;
    {
        // The limit holds only inside this block, so it no longer applies to the later saves in
        // this test.
        FileSizeLimit limit(16);
        r2 = save_preset(dir.path() / "t" / "p.toml", noche());
    }
    ASSERT_FALSE(r2);
    EXPECT_EQ(r2.error().text(), "escribiendo " + (dir.path() / "t" / "p.toml.tmp").string());

    // The target is a folder: it is refused and stays.
    stdfs::create_directories(dir.path() / "r" / "p.toml" / "inner");
    auto r3 = save_preset(dir.path() / "r" / "p.toml", noche());
    ASSERT_FALSE(r3);
    EXPECT_EQ(r3.error().text(), "escribiendo " + (dir.path() / "r" / "p.toml").string());
    EXPECT_TRUE(stdfs::is_directory(dir.path() / "r" / "p.toml"));
}

// Whatever step fails, the folder is left as it was: no temporary file, nothing else touched.
TEST(PresetFile, AFailedSaveLeavesTheFolderAsItWas) {
    TempDir dir;
    const auto& d = dir.path();
    write_file(d / "blocker", "x");
    write_file(d / "lleno" / "dentro.txt", "mío");
    stdfs::create_directories(d / "vacio");
    // A folder stands at t/p.toml.tmp, the plain temporary name for t/p.toml, so the size-limited
    // save of p.toml below cannot use that name. q.toml has its plain temporary name free.
    stdfs::create_directories(d / "t" / "p.toml.tmp" / "inner");
    write_file(d / "t" / "p.toml", "viejo");
    ASSERT_EQ(::mkfifo((d / "t" / "fifo.toml").c_str(), 0600), 0);
    // Snapshot of everything under d, compared after each failed save.
    const auto before = folder_contents(d);

    const stdfs::path cases[] = {
        d / "vacio",               // an existing empty folder
        d / "lleno",               // an existing folder with files
        d / "vacio" / "",          // a folder and no file name
        d / "lleno" / "",
        d / "blocker" / "p.toml",  // the folder is a file
        d / "t" / "fifo.toml",     // not a regular file
    };
    for (const auto& path : cases) {
        EXPECT_FALSE(save_preset(path, noche())) << path;
        EXPECT_EQ(folder_contents(d), before) << path;
    }
    // The text cannot be written (past a file size limit), with or without the usual
    // temporary name free.
    for (const auto& path : {d / "t" / "p.toml", d / "t" / "q.toml"}) {
        // A new 16-byte limit for each path, so the temporary file can never take the whole text.
        FileSizeLimit limit(16);
        EXPECT_FALSE(save_preset(path, noche())) << path;
        EXPECT_EQ(folder_contents(d), before) << path;
    }
}

// What stands at the temporary name is never opened, followed or replaced: the preset goes to
// the chosen file all the same, through a temporary file of a name of its own. Names too
// long for a ".tmp" ending are written too.
TEST(PresetFile, SaveNeverWritesThroughOrOverTheTemporaryName) {
    TempDir dir;
    const auto thesis = dir.path() / "home" / "thesis.txt";
    const auto exp = dir.path() / "exp";
    write_file(thesis, "mi tesis");
    stdfs::create_directories(exp);
    // A link at victim's temporary name points at a file outside exp, and a plain file holds
    // notes' temporary name. Both must come through untouched.
    stdfs::create_symlink(thesis, exp / "victim.zintu.toml.tmp");
    write_file(exp / "notes.zintu.toml.tmp", "mis notas");
    const auto before = folder_contents(exp);

    std::vector<std::string> names = {"victim.zintu.toml", "notes.zintu.toml"};
    // Names from 250 to 255 bytes. On common filesystems a name over 255 bytes is refused, so name
    // plus ".tmp" may not fit, and the save must still succeed.
    for (std::size_t length = 250; length <= 255; ++length)
        names.push_back(std::string(length - std::string(".zintu.toml").size(), 'n') + ".zintu.toml");
    auto want = before;
    for (const auto& name : names) {
        SCOPED_TRACE(name.size());
        const auto r = save_preset(exp / name, noche());
        ASSERT_TRUE(r) << r.error().full();
        // The saved target is a regular file, not a link taken over from the temporary name.
        EXPECT_FALSE(stdfs::is_symlink(exp / name));
        // want grows with each saved name, so the folder must hold exactly the old entries plus
        // the presets saved so far.
        want[name] = preset_file_text(noche());
        EXPECT_EQ(folder_contents(exp), want);
    }
    EXPECT_EQ(read_file(thesis), "mi tesis");
}

// A target that is not a regular file, or a link to something other than one, is refused
// with the reason and nothing is written.
TEST(PresetFile, SaveRefusesWhatIsNotARegularFile) {
    TempDir dir;
    const auto& d = dir.path();
    ASSERT_EQ(::mkfifo((d / "fifo.zintu.toml").c_str(), 0600), 0);
    // A link to a character device, and a relative link to the fifo, must be refused just like the
    // fifo itself.
    stdfs::create_symlink("/dev/null", d / "null.zintu.toml");
    stdfs::create_symlink("fifo.zintu.toml", d / "to-fifo.zintu.toml");
    const auto before = folder_contents(d);
    for (const char* name : {"fifo.zintu.toml", "null.zintu.toml", "to-fifo.zintu.toml"}) {
        const auto r = save_preset(d / name, noche());
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error().full(), "escribiendo " + (d / name).string() + ": no es un archivo normal");
        EXPECT_EQ(folder_contents(d), before) << name;
    }
    // /dev/null is still a character device after the saves, so it was not replaced by a regular
    // file.
    struct stat st {};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A preset kept as a link (say in a dotfiles folder) is written at the file the link names;
// the link stays.
TEST(PresetFile, SaveWritesThroughALink) {
    TempDir dir;
    const auto real = dir.path() / "dotfiles" / "noche.toml";
    const auto user = dir.path() / "presets" / "user";
    write_file(real, "viejo");
    stdfs::create_directories(user);
    // The link target is resolved relative to the link's own folder, presets/user, and reaches
    // dotfiles/noche.toml.
    stdfs::create_symlink("../../dotfiles/noche.toml", user / "noche.toml");
    ASSERT_TRUE(save_preset(user / "noche.toml", noche()));
    EXPECT_TRUE(stdfs::is_symlink(user / "noche.toml"));
    EXPECT_EQ(read_file(real), preset_file_text(noche()));
    // One entry in each folder: no temporary file is left beside the link or beside the real file.
    EXPECT_EQ(folder_contents(user).size(), 1u);
    EXPECT_EQ(folder_contents(real.parent_path()).size(), 1u);
}

// temp_path_for appends ".tmp" to the whole file name. A name with no extension gets ".toml" added
// first.
TEST(PresetFile, TemporaryPath) {
    struct Case { const char* in; const char* out; } cases[] = {
        {"a/b.toml", "a/b.toml.tmp"},
        {"x.zintu.toml", "x.zintu.toml.tmp"},
        {"dir/noext", "dir/noext.toml.tmp"},
    };
    for (auto& c : cases) EXPECT_EQ(temp_path_for(c.in).string(), c.out);
}

// The export name comes from the preset's name, not its id: the name's slug plus the fixed double
// extension shown. A name with no slug characters falls back to "preset", and non-ASCII letters
// such as the "ó" are dropped as in slugify.
TEST(PresetFile, ExportNameFilterAndMissingError) {
    struct Case { const char* name; const char* file; } cases[] = {
        {"Noche", "noche.zintu.toml"},
        {"Mi onda", "mi-onda.zintu.toml"},
        {"¡¿?!", "preset.zintu.toml"},
        {"Canción #2", "cancin-2.zintu.toml"},
    };
    for (auto& c : cases) {
        Preset p;
        p.id = "unrelated-id";
        p.name = c.name;
        EXPECT_EQ(export_file_name(p), c.file);
    }
    const FileFilter f = preset_file_filter();
    EXPECT_EQ(f.name, "Preset de Zintu");
    EXPECT_EQ(f.extensions, std::vector<std::string>{"toml"});
    EXPECT_EQ(fmt::format("{:#}", make_missing_preset_error()), "preset inexistente");
}
