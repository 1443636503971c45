// The desktop's scale: Xft.dpi of the root window's resources, read once and followed while
// the program runs; the font atlas baked at the physical size.
#include "runner/desktop_scale.hpp"
#include "runner/font_scale.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "fakes/capture_log_lines.hpp"
#include "fakes/private_x_server.hpp"

// Last: Xlib's macros clash with the test framework's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef None
#undef Bool
#undef Status

namespace zintu::runner {
namespace {

using namespace std::chrono_literals;

TEST(DesktopScale, XftDpiOverNinetySixOrOne) {
    struct Case {
        const char* what;
        std::optional<std::string> resources;
        float scale;
    };
    const Case cases[] = {
        {"no property", std::nullopt, 1.0f},
        {"empty database", "", 1.0f},
        {"other resources only", "Xft.antialias:\t1\nXcursor.size:\t48\n", 1.0f},
        {"96", "Xft.dpi:\t96\n", 1.0f},
        {"192 among others", "Xcursor.size:\t48\nXft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n", 2.0f},
        {"144", "Xft.dpi:\t144\n", 1.5f},
        {"120 (1.25)", "Xft.dpi: 120\n", 1.25f},
        {"288 (3)", "Xft.dpi:\t288", 3.0f},
        {"fraction", "Xft.dpi:\t120.5\n", static_cast<float>(120.5 / 96.0)},
        {"blanks around", "Xft.dpi:   192   \n", 2.0f},
        {"zero", "Xft.dpi:\t0\n", 1.0f},
        {"negative", "Xft.dpi:\t-5\n", 1.0f},
        {"no number", "Xft.dpi:\tabc\n", 1.0f},
        {"number and words", "Xft.dpi:\t192 dpi\n", 1.0f},
        {"empty value", "Xft.dpi:\n", 1.0f},
        {"1e9", "Xft.dpi:\t1e9\n", 1.0f},
        {"beyond a double", "Xft.dpi:\t1e999\n", 1.0f},
        {"not a number", "Xft.dpi:\tnan\n", 1.0f},
        {"infinite", "Xft.dpi:\tinf\n", 1.0f},
        {"too small to read", "Xft.dpi:\t10\n", 1.0f},
        {"other program's dpi", "Emacs.dpi:\t192\n", 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<std::string_view> text;
        if (c.resources) text = *c.resources;
        EXPECT_FLOAT_EQ(scale_from_resources(text), c.scale);
    }
}

TEST(DesktopScale, AValueThatIsNoScaleIsLogged) {
    capture::fake::CapturedLog log;
    EXPECT_EQ(scale_from_resources("Xft.dpi:\tabc\n"), 1.0f);
    EXPECT_EQ(log.sink->count("Xft.dpi no válido ('abc'): se dibuja a escala 1"), 1);
}

// Sets (or, with none, deletes) the root window's resources as xrdb does.
void set_resources(Display* d, const std::optional<std::string>& text) {
    const Window root = DefaultRootWindow(d);
    if (text)
        XChangeProperty(d, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text->data()), static_cast<int>(text->size()));
    else
        XDeleteProperty(d, root, XA_RESOURCE_MANAGER);
    XSync(d, False);
}

TEST(DesktopScale, FollowsTheRootWindowsResources) {
    testing::PrivateXServer xvfb;
    ASSERT_TRUE(xvfb.start("640x480x24"));
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    set_resources(d, "Xft.antialias:\t1\nXft.dpi:\t192\n");

    auto scale = detail::DesktopScale::open();
    ASSERT_TRUE(scale);
    EXPECT_EQ(scale->factor(), 2.0f);
    EXPECT_FALSE(scale->poll());

    const auto changed = [&] {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            if (scale->poll()) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    };
    set_resources(d, "Xft.dpi:\t144\n");
    ASSERT_TRUE(changed());
    EXPECT_EQ(scale->factor(), 1.5f);
    // Rewritten with the same scale (another resource changed): no change.
    set_resources(d, "Xft.dpi:\t144\nXcursor.size:\t32\n");
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(scale->poll());
    set_resources(d, std::nullopt);
    ASSERT_TRUE(changed());
    EXPECT_EQ(scale->factor(), 1.0f);

    scale.reset();
    XCloseDisplay(d);
}

class FontScaleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx_ = ImGui::CreateContext();
        ImFontConfig cfg;
        cfg.SizePixels = 11.0f;
        font_ = ImGui::GetIO().Fonts->AddFontDefault(&cfg);
    }
    void TearDown() override { ImGui::DestroyContext(ctx_); }
    // Width of a text in points, as ImGui's widgets measure it.
    float width_in_points(const char* text) const {
        return font_->CalcTextSizeA(font_->FontSize * ImGui::GetIO().FontGlobalScale, FLT_MAX, 0.0f, text).x;
    }
    ImGuiContext* ctx_ = nullptr;
    ImFont* font_ = nullptr;
};

TEST_F(FontScaleTest, BakesAtThePhysicalSizeAndLaysOutInPoints) {
    ImGuiIO& io = ImGui::GetIO();
    detail::FontScale fonts;
    ASSERT_TRUE(fonts.update(io, 1.0f));
    EXPECT_TRUE(io.Fonts->IsBuilt());
    EXPECT_FLOAT_EQ(font_->FontSize, 11.0f);
    const float at_one = width_in_points("Zintu 123");
    const ImFontGlyph* z1 = font_->FindGlyph('Z');
    ASSERT_NE(z1, nullptr);
    const float glyph_height_1 = z1->Y1 - z1->Y0;
    EXPECT_FALSE(fonts.update(io, 1.0f)) << "nothing new to bake";

    for (float ppp : {2.0f, 1.5f, 1.0f, 3.0f}) {
        SCOPED_TRACE(ppp);
        ASSERT_TRUE(fonts.update(io, ppp));
        // The same font, baked anew: text laid out by earlier frames keeps its font.
        ASSERT_EQ(io.Fonts->Fonts.Size, 1);
        EXPECT_EQ(io.Fonts->Fonts[0], font_);
        EXPECT_FLOAT_EQ(font_->FontSize, 11.0f * ppp);
        EXPECT_FLOAT_EQ(io.FontGlobalScale, 1.0f / ppp);
        // Glyphs have ppp times the texels of the 1x atlas: no glyph is stretched.
        const ImFontGlyph* z = font_->FindGlyph('Z');
        ASSERT_NE(z, nullptr);
        EXPECT_NEAR(z->Y1 - z->Y0, glyph_height_1 * ppp, ppp);
        // Laid out in points, about as wide as at 1x.
        EXPECT_NEAR(width_in_points("Zintu 123"), at_one, at_one * 0.1f);
    }
}

TEST_F(FontScaleTest, FontsRegisteredAgainAreTakenInPoints) {
    ImGuiIO& io = ImGui::GetIO();
    detail::FontScale fonts;
    ASSERT_TRUE(fonts.update(io, 2.0f));
    EXPECT_FLOAT_EQ(font_->FontSize, 22.0f);
    // The panel registers its fonts anew (a new look): they are in points again.
    io.Fonts->Clear();
    ImFontConfig cfg;
    cfg.SizePixels = 9.5f;
    ImFont* small = io.Fonts->AddFontDefault(&cfg);
    ASSERT_TRUE(fonts.update(io, 2.0f));
    EXPECT_FLOAT_EQ(small->FontSize, 19.0f);
    ASSERT_TRUE(fonts.update(io, 1.5f));
    EXPECT_FLOAT_EQ(small->FontSize, 14.25f);
}

TEST_F(FontScaleTest, AnAtlasWithoutFontsGetsImGuisOwn) {
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    detail::FontScale fonts;
    ASSERT_TRUE(fonts.update(io, 2.0f));
    ASSERT_EQ(io.Fonts->Fonts.Size, 1);
    EXPECT_FLOAT_EQ(io.Fonts->Fonts[0]->FontSize, 26.0f);  // ImGui's 13 px font at 2x
}

}  // namespace
}  // namespace zintu::runner
