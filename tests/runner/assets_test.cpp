#include "runner/assets.hpp"

#include <cstddef>
#include <fstream>
#include <random>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "runner/font_check.hpp"
#include "runner/font_scale.hpp"

#include "fakes/capture_log_lines.hpp"
#include "fakes/temp_dir.hpp"

using namespace zintu::runner;

TEST(Icon, EmbeddedIconIsOurOwn256SquareRgba) {
    auto png = embedded_icon_png();
    ASSERT_GT(png.size(), 8u);
    auto icon = decode_icon_png(png);
    ASSERT_TRUE(icon) << icon.error().text();
    EXPECT_EQ(icon->width, 256u);
    EXPECT_EQ(icon->height, 256u);
    ASSERT_EQ(icon->rgba.size(), 256u * 256u * 4u);
    auto alpha = [&](int x, int y) { return icon->rgba[(y * 256 + x) * 4 + 3]; };
    EXPECT_EQ(alpha(0, 0), 0);      // rounded corners are transparent
    EXPECT_EQ(alpha(128, 128), 255);
}

TEST(Icon, BrokenDataGivesTheDecoderReason) {
    const std::uint8_t junk[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
    auto broken = decode_icon_png(junk);
    ASSERT_FALSE(broken);
    EXPECT_FALSE(broken.error().text().empty());
    auto truncated = decode_icon_png(embedded_icon_png().first(100));
    EXPECT_FALSE(truncated);
    EXPECT_FALSE(decode_icon_png({}));
}

TEST(Fonts, ThreeFontsRegisterWithoutTheAtlasOwningOurData) {
    const EmbeddedFont fonts[] = {font_outfit(), font_instrument(), font_geist_mono()};
    EXPECT_EQ(fonts[0].name, "outfit");
    EXPECT_EQ(fonts[1].name, "instrument");
    EXPECT_EQ(fonts[2].name, "geist-mono");
    if (fonts[0].ttf.empty() || fonts[1].ttf.empty() || fonts[2].ttf.empty())
        GTEST_SKIP() << "fonts were missing at build time (scripts/setup fetches them)";
    for (const auto& f : fonts) {
        // TrueType outlines: the sfnt version 1.0 tag.
        ASSERT_GT(f.ttf.size(), 1000u) << f.name;
        EXPECT_EQ(f.ttf[0], 0x00);
        EXPECT_EQ(f.ttf[1], 0x01);
        EXPECT_EQ(f.ttf[2], 0x00);
        EXPECT_EQ(f.ttf[3], 0x00);
    }
    {
        ImFontAtlas atlas;
        std::vector<ImFont*> added;
        for (const auto& f : fonts) {
            added.push_back(add_embedded_font(atlas, f, 18.0f));
            ASSERT_NE(added.back(), nullptr) << f.name;
        }
        ASSERT_EQ(atlas.ConfigData.Size, 3);
        for (int i = 0; i < 3; ++i) {
            // ImGui 1.86 copies data it does not own; what it frees must never be ours.
            const ImFontConfig& c = atlas.ConfigData[i];
            EXPECT_FALSE(c.FontDataOwnedByAtlas && c.FontData == fonts[i].ttf.data());
            EXPECT_STREQ(atlas.ConfigData[i].Name, std::string(fonts[i].name).c_str());
        }
        ASSERT_TRUE(atlas.Build());
        for (ImFont* font : added) EXPECT_NE(font->FindGlyphNoFallback('A'), nullptr);
    }  // the atlas goes away without freeing read-only data
    EXPECT_EQ(font_outfit().ttf[0], fonts[0].ttf[0]);
}

namespace {

// The glyph count of a TrueType file: numGlyphs of its "maxp" table; none when unreadable.
std::optional<unsigned> glyph_count(std::span<const std::uint8_t> ttf) {
    const auto u16 = [&](std::size_t at) { return static_cast<unsigned>(ttf[at] << 8 | ttf[at + 1]); };
    const auto u32 = [&](std::size_t at) { return static_cast<std::size_t>(u16(at)) << 16 | u16(at + 2); };
    if (ttf.size() < 12) return std::nullopt;
    const unsigned tables = u16(4);
    for (unsigned i = 0; i < tables; ++i) {
        const std::size_t entry = 12 + 16 * std::size_t{i};
        if (entry + 16 > ttf.size()) return std::nullopt;
        if (std::string_view(reinterpret_cast<const char*>(&ttf[entry]), 4) != "maxp") continue;
        const std::size_t at = u32(entry + 8);
        if (at + 6 > ttf.size()) return std::nullopt;
        return u16(at + 4);
    }
    return std::nullopt;
}

}  // namespace

// The panel's metrics are measured with these exact files: a newer release of a family draws
// other widths and glyphs.
TEST(Fonts, AFallbackFileThatCannotBeReadIsAWarningAndNoData) {
    zintu::capture::fake::CapturedLog log;
    zintu::test::TempDir dir;
    const std::string missing = (dir.path() / "nada.ttf").string();
    EXPECT_TRUE(font_file("nada", missing).ttf.empty());
    EXPECT_TRUE(font_file("nada", missing).ttf.empty());  // read once, warned once
    EXPECT_EQ(log.sink->count_containing("No se pudo leer la fuente " + missing + " (nada)"), 1);
    // The installed fallbacks are there (scripts/setup installs them) and read once.
    const EmbeddedFont text = font_fallback_text();
    EXPECT_FALSE(text.ttf.empty());
    EXPECT_EQ(font_fallback_text().ttf.data(), text.ttf.data());
    EXPECT_FALSE(font_fallback_emoji().ttf.empty());
}

TEST(Fonts, EmbeddedFilesAreTheReleasesThePanelIsLaidOutFor) {
    const struct {
        EmbeddedFont font;
        std::size_t bytes;
        unsigned glyphs;
    } cases[] = {
        {font_outfit(), 55'392, 414},
        {font_instrument(), 68'028, 501},
        {font_geist_mono(), 78'232, 846},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.font.name);
        EXPECT_EQ(c.font.ttf.size(), c.bytes) << "scripts/setup fetches the pinned fonts";
        EXPECT_EQ(glyph_count(c.font.ttf), c.glyphs);
    }
}

namespace {

std::vector<std::uint8_t> bytes_of(std::span<const std::uint8_t> s) { return {s.begin(), s.end()}; }

std::uint32_t be32(const std::vector<std::uint8_t>& d, std::size_t at) {
    return static_cast<std::uint32_t>(d[at]) << 24 | static_cast<std::uint32_t>(d[at + 1]) << 16 |
           static_cast<std::uint32_t>(d[at + 2]) << 8 | d[at + 3];
}
void put32(std::vector<std::uint8_t>& d, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) d[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
}

// The directory entry of a table: where its tag, checksum, offset and length are.
std::size_t entry_of(const std::vector<std::uint8_t>& d, std::string_view tag) {
    const std::size_t tables = static_cast<std::size_t>(d[4] << 8 | d[5]);
    for (std::size_t i = 0; i < tables; ++i)
        if (std::string_view(reinterpret_cast<const char*>(&d[12 + 16 * i]), 4) == tag) return 12 + 16 * i;
    ADD_FAILURE() << "no table " << tag;
    return 12;
}

// Sets a table's checksum to what its bytes add up to, as a tool that rewrote it would.
void fix_checksum(std::vector<std::uint8_t>& d, std::string_view tag) {
    const std::size_t e = entry_of(d, tag);
    const std::size_t at = be32(d, e + 8), length = be32(d, e + 12);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < length; i += 4) {
        std::uint32_t word = 0;
        for (std::size_t k = 0; k < 4; ++k) word = word << 8 | (i + k < length ? d[at + i + k] : 0);
        sum += word;
    }
    put32(d, e + 4, sum);
}

}  // namespace

// Damaged font files are told apart from whole ones before they reach the rasteriser, which
// trusts every offset in them: cut short, overwritten, or with tables pointing outside.
TEST(FontCheck, WholeFontsPassAndDamagedOnesSayWhy) {
    const std::vector<std::uint8_t> dejavu = bytes_of(font_fallback_text().ttf);
    const std::vector<std::uint8_t> symbola = bytes_of(font_fallback_emoji().ttf);
    ASSERT_GT(dejavu.size(), 300'000u) << "fonts-dejavu-core is installed by scripts/setup";
    ASSERT_GT(symbola.size(), 100'000u) << "fonts-symbola is installed by scripts/setup";
    for (const EmbeddedFont& f : {font_outfit(), font_instrument(), font_geist_mono()}) {
        const auto ok = check_font_data(f.ttf);
        EXPECT_TRUE(ok) << f.name << ": " << ok.error().full();
    }
    EXPECT_TRUE(check_font_data(dejavu));
    EXPECT_TRUE(check_font_data(symbola));

    std::mt19937 random(7);
    std::vector<std::uint8_t> noise(300'000);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    std::vector<std::uint8_t> overwritten = dejavu;  // one byte inside the glyph outlines
    const std::size_t glyf = be32(dejavu, entry_of(dejavu, "glyf") + 8);
    overwritten[glyf + 5000] ^= 0x40;
    std::vector<std::uint8_t> far_table = dejavu;  // an offset that wraps around when added up
    put32(far_table, entry_of(far_table, "cmap") + 8, 0xFFFFFFF0u);
    std::vector<std::uint8_t> far_glyph = dejavu;  // a glyph past the outlines, checksum made right
    const std::size_t loca = be32(dejavu, entry_of(dejavu, "loca") + 8);
    put32(far_glyph, loca + 4 * 10, 0x7FFFFFF0u);  // DejaVu Sans has 32-bit glyph locations
    fix_checksum(far_glyph, "loca");
    std::vector<std::uint8_t> no_tables(dejavu.begin(), dejavu.begin() + 12);
    no_tables[4] = no_tables[5] = 0;

    const struct {
        const char* what;
        std::vector<std::uint8_t> data;
        std::string reason;
    } damaged[] = {
        {"cut to 20,000 bytes", {dejavu.begin(), dejavu.begin() + 20'000}, "sale del archivo (cortado: 20000 bytes)"},
        {"cut inside its table directory", {dejavu.begin(), dejavu.begin() + 100}, "el archivo está cortado (100 bytes)"},
        {"cut by one byte", {dejavu.begin(), dejavu.end() - 1}, "sale del archivo"},
        {"symbola cut to 100 bytes", {symbola.begin(), symbola.begin() + 100}, "el archivo está cortado (100 bytes)"},
        {"random bytes", noise, "no es una fuente TrueType ni OpenType"},
        {"shorter than a header", {0x00, 0x01, 0x00}, "el archivo tiene solo 3 bytes"},
        {"no tables", no_tables, "la fuente no tiene tablas"},
        {"one byte overwritten", overwritten, "la suma de comprobación de la tabla glyf no cuadra"},
        {"a table offset past the end", far_table, "la tabla cmap sale del archivo"},
        {"a glyph past the outlines", far_glyph, "el glifo 9 sale de la tabla glyf"},
    };
    for (const auto& c : damaged) {
        SCOPED_TRACE(c.what);
        const auto checked = check_font_data(c.data);
        ASSERT_FALSE(checked);
        EXPECT_NE(checked.error().full().find(c.reason), std::string::npos) << checked.error().full();
    }
}

TEST(Fonts, ADamagedFallbackFileIsAWarningAndNoData) {
    zintu::capture::fake::CapturedLog log;
    zintu::test::TempDir dir;
    const std::vector<std::uint8_t> dejavu = bytes_of(font_fallback_text().ttf);
    const std::string cut = (dir.path() / "cortada.ttf").string();
    std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(dejavu.data()), 20'000);
    EXPECT_TRUE(font_file("cortada", cut).ttf.empty());
    EXPECT_TRUE(font_file("cortada", cut).ttf.empty());
    EXPECT_EQ(log.sink->count_containing("La fuente " + cut + " (cortada) está dañada: la tabla "), 1);
    EXPECT_EQ(log.sink->count_containing("el panel sigue sin ella"), 1);
}

// Should a font the panel can do without still stop the atlas from being built, the atlas is
// built again without it rather than leaving ImGui to abort on the first frame.
TEST(Fonts, AnAtlasThatCannotBeBuiltIsBuiltAgainWithoutTheFontsReadFromFiles) {
    zintu::capture::fake::CapturedLog log;
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    const EmbeddedFont emoji = font_fallback_emoji();
    ASSERT_TRUE(is_font_file(emoji.name));
    EXPECT_FALSE(is_font_file(font_instrument().name));
    ImFont* main = add_embedded_font(*io.Fonts, font_instrument(), 11.0f);
    ASSERT_NE(main, nullptr);
    // A header that names no tables: the rasteriser cannot open it.
    const std::uint8_t header[12] = {0x00, 0x01, 0x00, 0x00};
    ImFontConfig merge;
    merge.MergeMode = true;
    ASSERT_NE(add_embedded_font(*io.Fonts, {emoji.name, header}, 11.0f, &merge), nullptr);
    detail::FontScale scale;
    EXPECT_TRUE(scale.update(io, 2.0f));
    EXPECT_TRUE(io.Fonts->IsBuilt());
    ASSERT_EQ(io.Fonts->ConfigData.Size, 1);
    EXPECT_STREQ(io.Fonts->ConfigData[0].Name, "instrument");
    EXPECT_NE(main->FindGlyphNoFallback('A'), nullptr);
    EXPECT_FLOAT_EQ(main->FontSize, 22.0f);
    EXPECT_EQ(log.sink->count_containing("No se pudo preparar la fuente symbola: el panel sigue sin ella"), 1);
    EXPECT_TRUE(scale.update(io, 1.0f)) << "a later scale bakes what is left";
    ImGui::DestroyContext(ctx);
}
