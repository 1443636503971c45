#include "runner/assets.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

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
