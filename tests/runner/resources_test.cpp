/*
 * Three independent checks: ResourceMap keeps at most one owned object per type and destroys what
 * it replaces, erases or still holds at its end; SharedResources lets a write guard block a reader
 * until the guard goes; and PaintInfo turns point rectangles into pixel rectangles, with clip
 * rectangles limited to the screen and viewports not.
 */
#include "runner/render_state.hpp"
#include "runner/paint_callback.hpp"

#include <thread>

#include <gtest/gtest.h>

using namespace zintu::runner;

namespace {
// Counts live instances through the referenced counter, so the test can see exactly when the map
// destroys an object it owns.
struct Tracked {
    explicit Tracked(int& alive, int v = 0) : alive(alive), value(v) { ++alive; }
    ~Tracked() { --alive; }
    int& alive;
    int value;
};
struct Other {
    int x = 7;
};
}  // namespace

TEST(ResourceMap, OneOwnedObjectPerType) {
    int alive = 0;
    {
        ResourceMap m;
        EXPECT_EQ(m.get<Tracked>(), nullptr);
        m.emplace<Tracked>(alive, 1);
        m.emplace<Other>();
        EXPECT_EQ(m.get<Tracked>()->value, 1);
        EXPECT_EQ(m.get<Other>()->x, 7);
        // Inserting the same type again replaces and destroys the earlier object.
        m.insert(std::make_unique<Tracked>(alive, 2));
        // One alive: the first Tracked (value 1) was destroyed on replacement; size stays 2
        // because entries are keyed by type, not by insertion.
        EXPECT_EQ(alive, 1);
        EXPECT_EQ(m.size(), 2u);
        const ResourceMap& cm = m;
        EXPECT_EQ(cm.get<Tracked>()->value, 2);
        // Erase reports whether something was removed: true the first time, false once the type is
        // gone.
        EXPECT_TRUE(m.erase<Tracked>());
        EXPECT_FALSE(m.erase<Tracked>());
        EXPECT_EQ(alive, 0);
        // Left in the map on purpose, so the check after the block shows the map's destructor
        // frees it.
        m.emplace<Tracked>(alive, 3);
    }
    EXPECT_EQ(alive, 0);  // the map owns what it holds
}

// The reader starts while the write guard is held; after 20 ms it still has not finished, and it
// later sees x == 9, which was written only just before the guard was released.
TEST(SharedResources, WriterExcludesReaders) {
    SharedResources shared;
    std::atomic<bool> read_done{false};
    std::thread reader;
    {
        auto w = shared.write();
        w->emplace<Other>();
        reader = std::thread([&] {
            auto r = shared.read();
            EXPECT_NE(r->get<Other>(), nullptr);  // the write finished before this read
            EXPECT_EQ(r->get<Other>()->x, 9);
            read_done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(read_done);
        w->get<Other>()->x = 9;
    }
    reader.join();
    EXPECT_TRUE(read_done);
}

TEST(PaintInfo, PixelRectangles) {
    struct Case {
        Rect viewport, clip;
        float ppp;
        PixelRect want_viewport, want_clip;
    };
    // Rectangles map to pixels as (x, y, width, height); e.g. (10,20)-(110,70) at 2 pixels a point
    // gives x 20, y 40, width 200, height 100.
    const Case cases[] = {
        {{{0, 0}, {320, 200}}, {{0, 0}, {320, 200}}, 1.0f, {0, 0, 320, 200}, {0, 0, 320, 200}},
        {{{10, 20}, {110, 70}}, {{0, 0}, {320, 200}}, 2.0f, {20, 40, 200, 100}, {0, 0, 640, 400}},
        // Clip rectangles are limited to the screen; viewports may reach outside it.
        {{{-10, -10}, {400, 300}}, {{-10, -10}, {400, 300}}, 1.0f, {-10, -10, 410, 310}, {0, 0, 320, 200}},
        {{{5, 5}, {5, 5}}, {{300, 190}, {290, 180}}, 1.0f, {5, 5, 0, 0}, {300, 190, 0, 0}},
    };
    for (const auto& c : cases) {
        PaintInfo info;
        info.viewport = c.viewport;
        info.clip_rect = c.clip;
        info.pixels_per_point = c.ppp;
        // The screen is 320x200 points in pixels; the clip rectangle is limited to it, so
        // (-10,-10)-(400,300) at 1x clips to 0,0,320,200.
        info.screen_size_px[0] = static_cast<std::uint32_t>(320 * c.ppp);
        info.screen_size_px[1] = static_cast<std::uint32_t>(200 * c.ppp);
        EXPECT_EQ(info.viewport_in_pixels(), c.want_viewport);
        EXPECT_EQ(info.clip_rect_in_pixels(), c.want_clip);
    }
}
