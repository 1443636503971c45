#include "runner/assets.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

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
