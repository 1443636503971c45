/*
 * Tests for the project's utility layer: float-to-text formatting and narrowing, TOML string and
 * array writing, the TOML key-depth check, error chains, Unicode helpers, white-space trimming,
 * filesystem reads and replaces, temporary-file cleanup, folder creation through links, and log
 * sinks. Most cases are tables of input and expected output checked in a loop, with the input
 * streamed into the failure message. The filesystem tests each work inside their own
 * `test::TempDir`. They take a `test::folder_contents` snapshot before an operation and compare it
 * afterwards, so any stray or missing file shows up as a difference.
 */
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <expected>

#include <gtest/gtest.h>

#include "fakes/file_size_limit.hpp"
#include "fakes/files.hpp"
#include "fakes/temp_dir.hpp"
#include "util/error.hpp"
#include "util/float_text.hpp"
#include "util/fs.hpp"
#include "util/toml_depth.hpp"
#include "util/toml_write.hpp"
#include "util/unicode.hpp"
#include "util/white_space.hpp"
#include "util/xorshift.hpp"

using namespace zintu;

// Positional text with no exponent, however large or small the value is. For example, 3e10 prints
// every digit and 1e-45f prints its full run of zeros. Both zeros keep their sign, and NaN prints
// without one.
TEST(FloatText, ThirtyTwoBitShortestPositional) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { float v; const char* text; } cases[] = {
        {420.0f, "420.0"}, {45.0f, "45.0"}, {-8.0f, "-8.0"}, {0.5f, "0.5"}, {0.55f, "0.55"},
        {0.0000001f, "0.0000001"}, {3e10f, "30000000000.0"}, {0.0f, "0.0"}, {-0.0f, "-0.0"},
        {nan, "nan"}, {-nan, "nan"}, {inf, "inf"}, {-inf, "-inf"}, {1100.0f, "1100.0"},
        {0.15f, "0.15"}, {-1.25f, "-1.25"}, {1e-45f, "0.000000000000000000000000000000000000000000001"},
    };
    for (auto& c : cases) EXPECT_EQ(float_text(c.v), c.text) << c.text;
}

// A float widened to double prints the shortest text for the double value, not for the float. So
// 0.95f shows its binary error as 0.949999988079071, while 1.5 and 2.0 are exact in both widths.
TEST(FloatText, WidenedSixtyFourBit) {
    struct Case { float v; const char* text; } cases[] = {
        {0.95f, "0.949999988079071"}, {0.3f, "0.30000001192092896"}, {1.5f, "1.5"},
        {0.2f, "0.20000000298023224"}, {2.0f, "2.0"}, {0.002f, "0.0020000000949949026"},
    };
    for (auto& c : cases) EXPECT_EQ(float_text(static_cast<double>(c.v)), c.text) << c.text;
    EXPECT_EQ(float_text(1e21), "1000000000000000000000.0");
}

TEST(FloatText, ReadsBackExactly) {
    uint32_t s = 12345;
    // The seed is fixed at 12345, so each run checks the same 20000 bit patterns.
    for (int i = 0; i < 20000; ++i) {
        uint32_t bits = xorshift32(s);
        float f;
        // `memcpy` reinterprets the random bits as a float without breaking aliasing rules, so
        // denormals and every exponent get tried.
        std::memcpy(&f, &bits, 4);
        // Non-finite values are skipped because NaN never compares equal to itself. Their text
        // forms are covered by the first table.
        if (!std::isfinite(f)) continue;
        // The float text is parsed back with `strtof` and the double text with `strtod`, each at
        // its own width.
        EXPECT_EQ(std::strtof(float_text(f).c_str(), nullptr), f) << float_text(f);
        double d = f;
        EXPECT_EQ(std::strtod(float_text(d).c_str(), nullptr), d);
    }
}

TEST(FloatText, NarrowingSaturatesToInfinity) {
    EXPECT_EQ(narrow_to_f32(1e300), std::numeric_limits<float>::infinity());
    EXPECT_EQ(narrow_to_f32(-1e300), -std::numeric_limits<float>::infinity());
    // The largest finite float stays finite. Only magnitudes beyond it saturate.
    EXPECT_EQ(narrow_to_f32(std::numeric_limits<float>::max()), std::numeric_limits<float>::max());
    EXPECT_TRUE(std::isnan(narrow_to_f32(std::nan(""))));
    // Narrowing rounds to the same float the literal 0.55f gives.
    EXPECT_EQ(narrow_to_f32(0.55), 0.55f);
}

TEST(TomlWrite, StringForms) {
    struct Case { std::string in, out; } cases[] = {
        {"Spotify.exe", "\"Spotify.exe\""},
        {"C:\\Apps\\x.exe", "'C:\\Apps\\x.exe'"},
        {"say \"hi\"", "'say \"hi\"'"},
        {"it's", "\"it's\""},
        {"a\tb", "\"a\\tb\""},
        {"line1\nline2", "\"\"\"\nline1\nline2\"\"\""},
        {"\nlead", "\"\"\"\n\nlead\"\"\""},
        {"it's \"x\" \\", "'''it's \"x\" \\'''"},
        {"it's a\\b", "'''it's a\\b'''"},
        {"it's ''' a\\b", "\"it's ''' a\\\\b\""},
        {"\"x\" a\\b\x01", "\"\\\"x\\\" a\\\\b\\u0001\""},
        {"a\rb", "\"a\\rb\""},
        {"esc\x1b", "\"esc\\u001B\""},
        {"q\"'\x7f", "\"q\\\"'\\u007F\""},
        {"ñandú", "\"ñandú\""},
        {"", "\"\""},
    };
    for (auto& c : cases) EXPECT_EQ(toml_out::string_value(c.in), c.out) << c.in;
}

TEST(TomlWrite, MultiLineQuotesAndArrays) {
    // Three quotes in a row: the third is escaped in the multi-line escaped form.
    EXPECT_EQ(toml_out::string_value("a\"\"\"b'''\n"), "\"\"\"\na\"\"\\\"b'''\n\"\"\"");
    EXPECT_EQ(toml_out::string_value("x'''\ny"), "\"\"\"\nx'''\ny\"\"\"");
    // The text holds three double quotes and a backslash but no three single quotes, so the
    // multi-line literal form is used and nothing needs escaping.
    EXPECT_EQ(toml_out::string_value("\"\"\"\n\\"), "'''\n\"\"\"\n\\'''");
    EXPECT_EQ(toml_out::array_value({}), "[]");
    EXPECT_EQ(toml_out::array_value({"\"a\""}), "[\"a\"]");
    // With two or more items, each goes on its own line, indented four spaces and followed by a
    // comma. Zero or one item stays inline.
    EXPECT_EQ(toml_out::array_value({"1", "2"}), "[\n    1,\n    2,\n]");
    toml_out::Writer w;
    w.pair("mode", "\"windowed\"");
    w.table("window");
    w.pair("a", "1");
    // A blank line separates the earlier pairs from the table header.
    EXPECT_EQ(w.text(), "mode = \"windowed\"\n\n[window]\na = 1\n");
}

TEST(TomlDepth, CountsPartsOfKeysAndHeadersOnly) {
    // Builds a bare dotted key of `parts` parts. For example, dotted(3) is "a.a.a".
    auto dotted = [](int parts) {
        std::string k = "a";
        for (int i = 1; i < parts; ++i) k += ".a";
        return k;
    };
    struct Case {
        std::string text;
        bool refused;
    };
    const Case cases[] = {
        {dotted(64) + " = 1\n", false},
        {dotted(65) + " = 1\n", true},
        {"[" + dotted(65) + "]\n", true},
        {"[[" + dotted(65) + "]]\n", true},
        {"x = { " + dotted(65) + " = 1 }\n", true},
        {"\"q\" . 'r' . " + dotted(63) + " = 1\n", true},  // quoted parts and blanks count too
        {"\"q\" . 'r' . " + dotted(62) + " = 1\n", false},
        // Dots that are values, strings or comments never count.
        {"x = [" + [] {
             std::string v;
             for (int i = 0; i < 200; ++i) v += "1.5,";
             return v;
         }() + "]\n",
         false},
        {"x = \"" + std::string(200, '.') + "\"\n", false},
        {"x = '" + std::string(200, '.') + "'\n", false},
        {"x = \"\"\"\n" + std::string(200, '.') + "\\\"\"\"\n\"\"\"\n", false},
        {"x =  + std::string(200, '.') + \n", false},
        {"# " + std::string(200, '.') + "\n", false},
        {"d = 1979-05-27T07:32:00.999\nf = 6.626e-34\n", false},
        {"x = \"\\\"" + std::string(200, '.') + "\"\n", false},  // an escaped quote does not end the string
    };
    for (const auto& tc : cases) {
        auto err = toml_key_depth_error(tc.text);
        EXPECT_EQ(err.has_value(), tc.refused) << tc.text.substr(0, 120);
    }
    EXPECT_EQ(toml_key_depth_error("x = 1\n\n" + dotted(70) + " = 2\n").value_or(""),
              "una clave de más de 64 partes en la línea 3");
    EXPECT_EQ(toml_key_depth_error("s = \"\"\"\na\nb\"\"\"\n" + dotted(70) + " = 2\n").value_or(""),
              "una clave de más de 64 partes en la línea 4");
}

TEST(ErrorChain, FormatsOutermostOrWholeChain) {
    // `context` wraps the inner error, which gives a chain of two messages.
    Error e = Error("Permission denied").context("escribiendo /x/config.toml");
    EXPECT_EQ(fmt::format("{}", e), "escribiendo /x/config.toml");
    // The alternate `{:#}` form prints the whole chain, outermost first and joined by ": ". The
    // plain `{}` form shows only the outermost message.
    EXPECT_EQ(fmt::format("{:#}", e), "escribiendo /x/config.toml: Permission denied");
    Result<int> r = fail("inner");
    // `with_context` adds an outer message to a failed Result, and `full()` joins the chain the
    // same way as `{:#}`.
    auto r2 = with_context(std::move(r), "outer");
    ASSERT_FALSE(r2);
    EXPECT_EQ(r2.error().full(), "outer: inner");
}

TEST(Unicode, CaseMappingAndChecks) {
    EXPECT_EQ(unicode::to_lower("ÁRBOL Ñu"), "árbol ñu");
    // Upper-casing can lengthen text: ß becomes two letters.
    EXPECT_EQ(unicode::to_upper("straße"), "STRASSE");
    EXPECT_TRUE(unicode::valid_utf8("añ€😀"));
    EXPECT_FALSE(unicode::valid_utf8("\xff"));
    EXPECT_FALSE(unicode::valid_utf8("\xc3"));
    // The three bytes encode a surrogate code point, which UTF-8 may not carry even though the
    // byte pattern is well formed.
    EXPECT_FALSE(unicode::valid_utf8("\xed\xa0\x80"));  // surrogate
    // Counts code points, not bytes. The text is 1 + 2 + 4 = 7 bytes long and gives 3.
    EXPECT_EQ(unicode::char_count("añ😀"), 3u);
    EXPECT_TRUE(unicode::ascii_iequals("Spotify.EXE", "spotify.exe"));
}

TEST(WhiteSpace, Trimming) {
    // Trimming covers Unicode White_Space, including the no-break and em spaces at the end, not
    // only ASCII blanks.
    EXPECT_EQ(trim_white_space(" \t\n a b \u00a0\u2003"), "a b");
    EXPECT_EQ(trim_white_space("\u3000"), "");
    EXPECT_EQ(trim_white_space(""), "");
    EXPECT_EQ(trim_white_space("ñ"), "ñ");
    EXPECT_EQ(trim_white_space("\u200bx"), "\u200bx");  // zero-width space is not White_Space
    EXPECT_EQ(trim_white_space(" \xff a\xc3 "), "\xff a\xc3");  // broken bytes are kept
}

TEST(Fs, ReadsRegularFilesOnlyWithinLimit) {
    const test::TempDir temp;
    const std::filesystem::path dir = temp.path();
    { std::ofstream(dir / "a.txt") << "hello"; }
    EXPECT_EQ(*fs::read_regular_file(dir / "a.txt"), "hello");
    // The limit is inclusive. A 5-byte file fails with limit 4 and reads fine with limit 5.
    EXPECT_EQ(fs::read_regular_file(dir / "a.txt", 4).error().kind, fs::ReadError::Kind::TooLarge);
    EXPECT_EQ(*fs::read_regular_file(dir / "a.txt", 5), "hello");
    EXPECT_EQ(fs::read_regular_file(dir / "none").error().kind, fs::ReadError::Kind::NotFound);
    // A folder opens but cannot be read as a file, so it reports Io, not NotRegular.
    EXPECT_EQ(fs::read_regular_file(dir).error().kind, fs::ReadError::Kind::Io);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(fs::read_regular_file(dir / "fifo").error().kind, fs::ReadError::Kind::NotRegular);
    // `replace_file` writes through a temporary file beside the target. The next checks show the
    // new text arrived and no `.tmp` file was left behind.
    ASSERT_TRUE(fs::replace_file(dir / "a.txt", "new"));
    EXPECT_EQ(*fs::read_regular_file(dir / "a.txt"), "new");
    EXPECT_FALSE(std::filesystem::exists(dir / "a.txt.tmp"));
    // A target whose parent folder does not exist fails rather than creating folders.
    EXPECT_FALSE(fs::replace_file(dir / "missing" / "x", "x"));
}

namespace {

namespace stdfs = std::filesystem;

// Returns the file's text, or the read error's message in angle brackets. A failed read then shows
// up in the EXPECT_EQ output instead of aborting on an empty result.
std::string file_text(const stdfs::path& p) {
    auto r = fs::read_regular_file(p);
    return r ? *r : "<" + r.error().message + ">";
}

}  // namespace

// Whatever stands at the usual temporary name (a link to a file elsewhere, a dangling link,
// a file, a folder) is left as it is and the target is still written; so is a target whose
// temporary name would be too long. Only the target changes.
TEST(Fs, ReplaceFileMakesItsTemporaryFileNew) {
    const test::TempDir temp;
    const stdfs::path outside = temp.path() / "thesis.txt";
    const stdfs::path dir = temp.path() / "exp";
    stdfs::create_directories(dir);
    struct Case {
        const char* what;
        std::string name;
        // Puts something at the target's usual temporary name before the replace. Null means
        // nothing is placed.
        void (*occupy)(const stdfs::path& tmp, const stdfs::path& outside);
    };
    // 251 bytes plus ".tmp" is 255 and fits a name. 252 would need 256, so the temporary name must
    // be shortened. The fourth long case is 255 bytes of one letter plus 127 two-byte letters.
    const Case cases[] = {
        {"a link to a file elsewhere", "victim.toml",
         [](const stdfs::path& tmp, const stdfs::path& o) { stdfs::create_symlink(o, tmp); }},
        {"a dangling link", "dangling.toml",
         [](const stdfs::path& tmp, const stdfs::path& o) { stdfs::create_symlink(o.string() + ".nuevo", tmp); }},
        {"a file of the user's", "notes.toml",
         [](const stdfs::path& tmp, const stdfs::path&) { std::ofstream(tmp) << "mis notas"; }},
        {"a folder", "folder.toml",
         [](const stdfs::path& tmp, const stdfs::path&) { stdfs::create_directories(tmp / "dentro"); }},
        {"a 251-byte name", std::string(251, 'a'), nullptr},
        {"a 252-byte name", std::string(252, 'b'), nullptr},
        {"a 255-byte name", std::string(255, 'c'), nullptr},
        {"a 255-byte name of two-byte letters", std::string(1, 'd') + [] {
             std::string s;
             for (int i = 0; i < 127; ++i) s += "\xc3\xb1";
             return s;
         }(), nullptr},
        {"a 250-byte name with a file at its temporary name", std::string(250, 'e'),
         [](const stdfs::path& tmp, const stdfs::path&) { std::ofstream(tmp) << "ajeno"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        { std::ofstream(outside) << "mi tesis"; }
        const stdfs::path target = dir / c.name;
        if (c.occupy) c.occupy(fs::temp_beside(target), outside);
        auto before = test::folder_contents(dir);

        const auto r = fs::replace_file(target, "nuevo");
        ASSERT_TRUE(r) << r.error().path << ": " << r.error().message;

        EXPECT_EQ(file_text(outside), "mi tesis");
        // For the dangling link, nothing is created where it points.
        EXPECT_FALSE(stdfs::exists(outside.string() + ".nuevo"));
        EXPECT_FALSE(stdfs::is_symlink(target));
        // The expected snapshot is the one taken before, with only the target's entry changed to
        // the new text.
        before[c.name] = "nuevo";
        EXPECT_EQ(test::folder_contents(dir), before) << "only the target changed, nothing was left";
        // The cases share the folder, so it is emptied before the next one.
        for (const auto& e : stdfs::directory_iterator(dir)) stdfs::remove_all(e.path());
    }
}

// A link is written through at the file it finally names, which gets the temporary file in
// its own folder; the links stay as they were.
TEST(Fs, ReplaceFileWritesThroughLinks) {
    const test::TempDir temp;
    const stdfs::path dot = temp.path() / "dotfiles";
    const stdfs::path dir = temp.path() / "config";
    stdfs::create_directories(dot);
    stdfs::create_directories(dir);
    test::write_file(dot / "a.toml", "viejo");
    stdfs::create_symlink(dot / "a.toml", dir / "absolute.toml");
    stdfs::create_symlink("../dotfiles/a.toml", dir / "relative.toml");
    // A chain: chain.toml names relative.toml, which names the real file. Each write must follow
    // both links.
    stdfs::create_symlink("relative.toml", dir / "chain.toml");
    stdfs::create_symlink("../dotfiles/new.toml", dir / "dangling.toml");
    const auto links = test::folder_contents(dir);

    for (const char* name : {"absolute.toml", "relative.toml", "chain.toml"}) {
        ASSERT_TRUE(fs::replace_file(dir / name, name)) << name;
        // Each pass writes the link's own name, so the check shows that this link, and not an
        // earlier one, reached the file.
        EXPECT_EQ(file_text(dot / "a.toml"), name);
    }
    ASSERT_TRUE(fs::replace_file(dir / "dangling.toml", "creado"));
    EXPECT_EQ(file_text(dot / "new.toml"), "creado");
    EXPECT_EQ(test::folder_contents(dir), links);
    // Only a.toml and new.toml remain in the dotfiles folder.
    EXPECT_EQ(test::folder_contents(dot).size(), 2u) << "no temporary file left";

    // The file written through a link keeps its own permissions.
    for (const auto mode : {stdfs::perms::owner_read | stdfs::perms::owner_write,
                            stdfs::perms::owner_all | stdfs::perms::group_read}) {
        stdfs::permissions(dot / "a.toml", mode);
        ASSERT_TRUE(fs::replace_file(dir / "chain.toml", "privado"));
        EXPECT_EQ(stdfs::status(dot / "a.toml").permissions(), mode);
    }

    // A loop of links names no file.
    stdfs::create_symlink("loop-b", dir / "loop-a");
    stdfs::create_symlink("loop-a", dir / "loop-b");
    const auto r = fs::replace_file(dir / "loop-a", "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().path, dir / "loop-a");
    // The folder gains only the two loop links. No temporary file or new file appears.
    EXPECT_EQ(test::folder_contents(dir).size(), links.size() + 2);
}

// A FIFO or a device, by itself or behind a link, is never replaced or opened; nor is a folder.
TEST(Fs, ReplaceFileRefusesWhatIsNotARegularFile) {
    const test::TempDir temp;
    const stdfs::path dir = temp.path();
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    stdfs::create_symlink(dir / "fifo", dir / "to-fifo");
    stdfs::create_symlink("/dev/null", dir / "to-null");
    stdfs::create_directories(dir / "folder");
    // A device node of our own where the system lets us make one (the same as /dev/null).
    const bool device = ::mknod((dir / "device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    const auto before = test::folder_contents(dir);
    struct stat null_before {};
    ASSERT_EQ(::stat("/dev/null", &null_before), 0);

    struct Case { const char* name; const char* message; } cases[] = {
        {"fifo", "no es un archivo normal"},
        {"to-fifo", "no es un archivo normal"},
        {"to-null", "no es un archivo normal"},
        {"device", "no es un archivo normal"},
        {"folder", nullptr},
    };
    for (const auto& c : cases) {
        if (std::string_view(c.name) == "device" && !device) continue;
        SCOPED_TRACE(c.name);
        const auto r = fs::replace_file(dir / c.name, "x");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().path, dir / c.name);
        if (c.message) {
            EXPECT_EQ(r.error().message, c.message);
        }
        EXPECT_EQ(test::folder_contents(dir), before);
    }
    struct stat null_after {};
    ASSERT_EQ(::stat("/dev/null", &null_after), 0);
    EXPECT_TRUE(S_ISCHR(null_after.st_mode));
    // The same inode shows /dev/null was neither replaced nor renamed over.
    EXPECT_EQ(null_after.st_ino, null_before.st_ino);
}

// A write that fails (past a file size limit) names the temporary file and leaves none.
TEST(Fs, AFailedReplaceLeavesTheFolderAsItWas) {
    const test::TempDir temp;
    const stdfs::path dir = temp.path();
    test::write_file(dir / "a.toml", "viejo");
    // A foreign file takes b.toml's usual temporary name, so its replace must use another name and
    // leave this one untouched.
    test::write_file(dir / "b.toml.tmp", "ajeno");
    const auto before = test::folder_contents(dir);
    // Its temporary name is cut to fit, between two letters.
    std::string long_name = "d";
    // 1 + 127 × 2 = 255 bytes, so the temporary name must be shortened. Cutting it mid-letter
    // would break the UTF-8 check below.
    for (int i = 0; i < 127; ++i) long_name += "\xc3\xb1";
    for (const std::string& name : {std::string("a.toml"), std::string("b.toml"), std::string("c.toml"), long_name}) {
        // The size is traced instead of the name, which would be long and hard to read.
        SCOPED_TRACE(name.size());
        std::expected<void, fs::WriteError> r;
        {
            // The limit is scoped so it is lifted before the checks read and list files.
            test::FileSizeLimit limit(2);
            r = fs::replace_file(dir / name, "más de dos bytes");
        }
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().path.parent_path(), dir);
        const std::string tmp = r.error().path.filename().string();
        EXPECT_TRUE(tmp.ends_with(".tmp")) << tmp;
        EXPECT_LE(tmp.size(), 255u);
        EXPECT_TRUE(unicode::valid_utf8(tmp)) << tmp;
        EXPECT_EQ(test::folder_contents(dir), before);
    }
}

// The temporary names replace_file makes for a file, and nothing else.
TEST(Fs, TemporaryNamesOfItsOwnFiles) {
    // Only these two names count as the folder's own files for the check.
    const auto own = [](std::string_view name) { return name == "config.toml" || name == "config.toml.bak"; };
    struct Case {
        const char* name;
        bool temp;
    };
    // A temporary name is an own name plus ".tmp", or an own name, a dot, exactly six lowercase
    // letters or digits, and ".tmp". For example, "config.toml.tmp.tmp" fails because
    // "config.toml.tmp" is not an own name.
    const Case cases[] = {
        {"config.toml.tmp", true},
        {"config.toml.bak.tmp", true},
        {"config.toml.a1b2c3.tmp", true},
        {"config.toml.zzzzzz.tmp", true},
        {"config.toml.bak.000000.tmp", true},
        {"config.toml", false},
        {"config.toml.bak", false},
        {"config.tmp", false},
        {"config.toml.TMP", false},
        {"config.toml.tmp.tmp", false},
        {"config.toml.A1B2C3.tmp", false},   // upper case is never made
        {"config.toml.a1b2c.tmp", false},    // five
        {"config.toml.a1b2c3d.tmp", false},  // seven
        {"config.toml-a1b2c3.tmp", false},
        {"config.toml.a1-2c3.tmp", false},
        {"otro.toml.tmp", false},
        {"otro.toml.a1b2c3.tmp", false},
        {".tmp", false},
        {".a1b2c3.tmp", false},
        {"xconfig.toml.tmp", false},
    };
    for (const Case& c : cases) EXPECT_EQ(fs::is_temp_name_of(c.name, own), c.temp) << c.name;

    // Both names replace_file makes are its own: the usual one, and the unique one when that is taken.
    const test::TempDir temp;
    const stdfs::path dir = temp.path();
    // Taking config.toml's usual temporary name forces the unique form for it, while
    // config.toml.bak uses its usual one.
    test::write_file(dir / "config.toml.tmp", "ajeno");
    for (const char* name : {"config.toml.bak", "config.toml"}) {
        std::expected<void, fs::WriteError> r;
        {
            test::FileSizeLimit limit(2);
            r = fs::replace_file(dir / name, "más de dos bytes");
        }
        ASSERT_FALSE(r);
        EXPECT_TRUE(fs::is_temp_name_of(r.error().path.filename().string(), own)) << r.error().path;
    }
}

// At start the leftovers of cut-short saves go: regular files at the temporary names of the
// folder's own files, a minute old or more. Young ones (another copy may be saving), links,
// folders and other names stay.
TEST(Fs, StaleTemporaryFilesGoAndNothingElse) {
    const test::TempDir temp;
    const stdfs::path dir = temp.path() / "zintu";
    const stdfs::path outside = temp.path() / "fuera.toml.tmp";
    test::write_file(outside, "ajeno");
    // Two minutes back, well past the 60-second age used below.
    const auto old = stdfs::file_time_type::clock::now() - std::chrono::minutes(2);
    const auto age = [&](const std::string& name, stdfs::file_time_type when) {
        stdfs::last_write_time(dir / name, when);
    };
    // nota.txt.tmp is not an own name (own names end in ".toml"), and the XYZ123 suffix is upper
    // case. These stay even though they are old.
    for (const char* name : {"a.toml.tmp", "a.toml.x1y2z3.tmp", "b.toml.tmp", "nota.txt.tmp", "a.toml.XYZ123.tmp",
                             "a.toml", "joven.toml.tmp", "joven.toml.abcdef.tmp"})
        test::write_file(dir / name, name);
    stdfs::create_directories(dir / "carpeta.toml.tmp");
    stdfs::create_symlink(outside, dir / "enlace.toml.tmp");
    for (const char* name : {"a.toml.tmp", "a.toml.x1y2z3.tmp", "b.toml.tmp", "nota.txt.tmp", "a.toml.XYZ123.tmp",
                             "a.toml", "carpeta.toml.tmp"})
        age(name, old);
    // Thirty seconds is younger than the limit. joven.toml.abcdef.tmp was just written and is
    // younger still.
    age("joven.toml.tmp", stdfs::file_time_type::clock::now() - std::chrono::seconds(30));
    ::utimensat(AT_FDCWD, (dir / "enlace.toml.tmp").c_str(),
                std::array<timespec, 2>{timespec{1, 0}, timespec{1, 0}}.data(), AT_SYMLINK_NOFOLLOW);

    const auto own = [](std::string_view name) { return name.ends_with(".toml"); };
    auto removed = fs::remove_stale_temp_files(dir, own, std::chrono::seconds(60));
    // Directory order is unspecified, so both lists are sorted before comparing.
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<stdfs::path>{dir / "a.toml.tmp", dir / "a.toml.x1y2z3.tmp", dir / "b.toml.tmp"}));
    std::vector<std::string> left;
    for (const auto& e : stdfs::directory_iterator(dir)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"a.toml", "a.toml.XYZ123.tmp", "carpeta.toml.tmp", "enlace.toml.tmp",
                                              "joven.toml.abcdef.tmp", "joven.toml.tmp", "nota.txt.tmp"}));
    // The link's target outside the folder is untouched.
    EXPECT_EQ(test::read_file(outside), "ajeno");
    // A folder that is not there is no failure.
    EXPECT_TRUE(fs::remove_stale_temp_files(temp.path() / "ninguna", own, std::chrono::seconds(60)).empty());
}

// A link to a folder not made yet where a folder should be: the folder is made where the link
// points, with the folders above it, and the link stays.
TEST(Fs, FoldersAreMadeWhereALinkToNothingPoints) {
    const test::TempDir temp;
    const stdfs::path root = temp.path();
    struct Case {
        const char* what;
        stdfs::path link;
        stdfs::path points_to;  // as written in the link
        stdfs::path made;       // where the folders end up
    };
    const Case cases[] = {
        {"an absolute link", root / "abs", root / "dotfiles" / "a" / "zintu", root / "dotfiles" / "a" / "zintu"},
        {"a relative link", root / "rel", "dotfiles/b/zintu", root / "dotfiles" / "b" / "zintu"},
        {"a link to a link to nothing", root / "chain", root / "abs2", root / "dotfiles" / "c"},
    };
    // abs2 is made before the loop so the third case's link leads through it.
    stdfs::create_symlink(root / "dotfiles" / "c", root / "abs2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stdfs::create_symlink(c.points_to, c.link);
        const auto made = fs::create_folders(c.link / "presets" / "user");
        ASSERT_TRUE(made) << fs::errno_text(made.error());
        // `symlink_status` checks that the made folder itself is a real folder and not another
        // link.
        EXPECT_TRUE(stdfs::is_directory(stdfs::symlink_status(c.made / "presets" / "user")));
        EXPECT_TRUE(stdfs::is_symlink(c.link));
        EXPECT_EQ(stdfs::read_symlink(c.link), c.points_to);
        // And again, now that it is there.
        EXPECT_TRUE(fs::create_folders(c.link / "presets" / "market"));
    }
    // A loop of links and a file in the way stay failures.
    stdfs::create_symlink(root / "loop-b", root / "loop-a");
    stdfs::create_symlink(root / "loop-a", root / "loop-b");
    EXPECT_FALSE(fs::create_folders(root / "loop-a" / "x"));
    test::write_file(root / "archivo", "x");
    const auto blocked = fs::create_folders(root / "archivo" / "x");
    ASSERT_FALSE(blocked);
    // The file in the way gets no child and is not replaced by a folder.
    EXPECT_FALSE(stdfs::exists(root / "archivo" / "x"));
}

#include <sstream>
#include <spdlog/sinks/ostream_sink.h>
#include "util/log.hpp"

TEST(Log, CapturedLinesKeepTheirLayoutWhenLoggersAreCreatedLater) {
    std::ostringstream out;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    // The sink is added before test_late exists. The logger created later must still write to it.
    log::add_sink(sink);
    log::get("zintu::test_early")->info("uno {}", 1);
    log::get("zintu::test_late")->warn("dos");  // created after the sink was added
    log::remove_sink(sink);
    // Logged after the sink is removed, so this line must not appear in the captured text.
    log::get("zintu::test_late")->warn("tres");
    // Each captured line is the level, the logger name, a colon and the message.
    EXPECT_EQ(out.str(), "info zintu::test_early: uno 1\nwarning zintu::test_late: dos\n");
}
