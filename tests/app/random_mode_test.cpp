// The random mode: its fades frame by frame, the beat wait, the pool and the draw.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/random_mode.hpp"
#include "app_fixture.hpp"
#include "util/xorshift.hpp"

namespace zintu::apptest {
namespace {

using namespace std::chrono_literals;
using app::ShuffleState;
using S = ShuffleState;
using app::UiAction;
using Tag = UiAction::Tag;

// Frame times that add up exactly in binary.
constexpr float kDt = 0.125f;

// One expected frame for run: the beat fed into the step, and the alpha, state and pick flag that
// step must produce.
struct Frame {
    bool beat = false;
    // Expected after the step.
    float alpha;
    S state;
    // True only on the frame where a new scene is drawn; leaving out the fourth value in a braced
    // frame keeps it false.
    bool pick = false;
};

// Carries state, timer and elapsed from frame to frame; run and the tests read them back after
// each call, so these are the values step_shuffle advances.
struct Machine {
    S state = S::Idle;
    float timer = 0.0f;
    float elapsed = 0.0f;
    // dt defaults to kDt, so every sum of frame times is exact and floats can be compared with
    // EXPECT_EQ.
    app::ShuffleStep step(const ShuffleCfg& cfg, bool beat, float dt = kDt) {
        return app::step_shuffle({state, timer, elapsed}, cfg, dt, beat);
    }
};

ShuffleCfg enabled(float interval, float fade, bool wait_for_beat) {
    ShuffleCfg cfg;
    cfg.enabled = true;
    cfg.interval_secs = interval;
    cfg.fade_secs = fade;
    cfg.wait_for_beat = wait_for_beat;
    return cfg;
}

// Steps once per entry and checks alpha, state and pick exactly, naming the frame index on
// failure. The machine is not reset, so a call continues from wherever earlier steps left it.
void run(Machine& m, const ShuffleCfg& cfg, const std::vector<Frame>& frames) {
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto out = m.step(cfg, frames[i].beat);
        EXPECT_EQ(out.alpha, frames[i].alpha) << "frame " << i;
        EXPECT_EQ(m.state, frames[i].state) << "frame " << i;
        EXPECT_EQ(out.pick, frames[i].pick) << "frame " << i;
    }
}

TEST(RandomModeTest, FadeSequences) {
    {
        // With kDt 0.125 and interval 0.25, the second frame reaches the interval and goes black.
        // The third frame picks at alpha 1, and the cycle repeats two frames later.
        SCOPED_TRACE("no fade: one black frame, then the switch at full brightness");
        Machine m;
        run(m, enabled(0.25f, 0.0f, false),
            {{false, 1, S::Idle}, {false, 0, S::FadingOut}, {false, 1, S::FadingIn, true}, {false, 1, S::Idle},
             {false, 1, S::Idle}, {false, 0, S::FadingOut}});
    }
    {
        // The 1 s fade becomes 0.5 s out and 0.5 s in, four frames each. Alpha moves by 0.125 /
        // 0.5 = 0.25 per frame, and the pick lands on the black frame.
        SCOPED_TRACE("a 1 s fade: half a second out, the switch in black, half a second in");
        Machine m;
        run(m, enabled(0.25f, 1.0f, false),
            {{false, 1, S::Idle}, {false, 1, S::FadingOut}, {false, 0.75f, S::FadingOut},
             {false, 0.5f, S::FadingOut}, {false, 0.25f, S::FadingOut}, {false, 0, S::FadingIn, true},
             {false, 0.25f, S::FadingIn}, {false, 0.5f, S::FadingIn}, {false, 0.75f, S::FadingIn},
             {false, 1, S::Idle}});
        EXPECT_EQ(m.elapsed, 0.0f) << "the interval counts again from the switch";
    }
    {
        // With no interval, the very first frame already starts the fade-out.
        SCOPED_TRACE("interval 0: every Idle frame after a fade-in starts the next fade-out");
        Machine m;
        run(m, enabled(0.0f, 0.0f, false),
            {{false, 0, S::FadingOut}, {false, 1, S::FadingIn, true}, {false, 1, S::Idle}, {false, 0, S::FadingOut}});
    }
    // NaN, infinite and negative fade lengths all give a half fade of 0, so they run like the
    // no-fade case; here the interval is one frame.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -2.0f}) {
        SCOPED_TRACE(testing::Message() << "fade " << bad << " counts as no fade");
        EXPECT_EQ(app::shuffle_half_fade(bad), 0.0f);
        Machine m;
        run(m, enabled(0.125f, bad, false),
            {{false, 0, S::FadingOut}, {false, 1, S::FadingIn, true}, {false, 1, S::Idle}});
    }
}

TEST(RandomModeTest, WaitsForABeatAtMostFourSeconds) {
    const ShuffleCfg cfg = enabled(0.25f, 0.0f, true);
    {
        // The second frame ends the interval and enters the wait even though it carries a beat.
        // Only the beat on the fourth frame starts the fade-out.
        SCOPED_TRACE("the beat of the frame the interval ends does not count");
        Machine m;
        run(m, cfg,
            {{true, 1, S::Idle}, {true, 1, S::WaitingForBeat}, {false, 1, S::WaitingForBeat},
             {true, 0, S::FadingOut}, {true, 1, S::FadingIn, true}});
    }
    {
        // Two frames reach the wait and 31 more (3.875 s) keep waiting. The next frame, 4 s after
        // the interval ended, goes black without a beat.
        SCOPED_TRACE("silence: the fade-out starts 4 s after the interval");
        Machine m;
        m.step(cfg, false);
        m.step(cfg, false);
        ASSERT_EQ(m.state, S::WaitingForBeat);
        for (int i = 1; i < 32; ++i) {
            m.step(cfg, false);
            ASSERT_EQ(m.state, S::WaitingForBeat) << i * kDt << " s";
        }
        EXPECT_EQ(m.step(cfg, false).alpha, 0.0f);
        EXPECT_EQ(m.state, S::FadingOut);
        EXPECT_EQ(m.elapsed, 0.25f) << "waiting and fading are not counted in the interval";
    }
}

TEST(RandomModeTest, SwitchingOffLetsTheSceneComeBackWithoutASwitch) {
    // The interval is one frame long, so the fade-out begins on the first step and loses 0.25 of
    // alpha per frame after that.
    ShuffleCfg cfg = enabled(0.125f, 1.0f, false);
    Machine m;
    m.step(cfg, false);                          // fade-out starts
    m.step(cfg, false);                          // 0.75
    m.step(cfg, false);                          // 0.5
    EXPECT_EQ(m.step(cfg, false).alpha, 0.25f);  // 0.375 s into the fade-out
    // Switching off mid-fade turns the fade-out into a fade-in from the current brightness, and
    // nothing is picked.
    cfg.enabled = false;
    // In again from 0.25, the fade-in timer starting at 0.125 s.
    run(m, cfg, {{false, 0.5f, S::FadingIn}, {false, 0.75f, S::FadingIn}, {false, 1, S::Idle}, {false, 1, S::Idle}});
    EXPECT_LE(m.elapsed, kDt) << "while off the interval never accumulates";

    // A machine left in the beat wait with a large elapsed goes straight to Idle at full
    // brightness once switched off, and elapsed restarts with that frame.
    Machine waiting;
    waiting.state = S::WaitingForBeat;
    waiting.timer = 3.0f;
    waiting.elapsed = 50.0f;
    run(waiting, cfg, {{false, 1, S::Idle}});
    EXPECT_EQ(waiting.elapsed, kDt);
    // Back on with a 0.25 s interval, elapsed reaches 0.25 on this frame, and the fade-out begins
    // at alpha 1.
    cfg.enabled = true;
    cfg.interval_secs = 0.25f;
    run(waiting, cfg, {{false, 1, S::FadingOut}});
}

TEST(RandomModeTest, CandidatesComeFromTheLibraryInItsOrder) {
    std::vector<PresetEntry> entries;
    for (const char* id : {"builtin-a", "builtin-b", "mine", "theirs"}) {
        PresetEntry e;
        e.preset.id = id;
        entries.push_back(std::move(e));
    }
    struct Case {
        const char* what;
        bool all;
        std::vector<std::string> listed;
        std::string current;
        std::vector<std::string> expected;
    };
    // The cases cover several rules: "all" ignores the list, and ids match exactly, so "Mine" is
    // not "mine". Duplicates collapse, and the result may be empty.
    const std::vector<Case> cases{
        {"all but the current one", true, {"x"}, "mine", {"builtin-a", "builtin-b", "theirs"}},
        {"listed ids in library order, each once", false, {"theirs", "builtin-a", "theirs"}, "mine",
         {"builtin-a", "theirs"}},
        {"unknown ids ignored", false, {"gone", "builtin-b", "Mine"}, "mine", {"builtin-b"}},
        {"the current one excluded", false, {"mine", "builtin-b"}, "builtin-b", {"mine"}},
        {"only the current one", false, {"mine"}, "mine", {}},
        {"nothing listed", false, {}, "mine", {}},
    };
    for (const Case& c : cases) {
        ShuffleCfg cfg;
        cfg.all = c.all;
        cfg.presets = c.listed;
        EXPECT_EQ(app::shuffle_candidates(cfg, entries, c.current), c.expected) << c.what;
    }
}

TEST(RandomModeTest, TheDrawTakesTheTop24BitsOfXorshift) {
    // The index is u·n truncated and then taken modulo n: 0.999999·3 = 2.999997 gives 2, and 0.5·2
    // = 1 gives 1.
    EXPECT_EQ(app::shuffle_pick_index(0.999999f, 3), 2u);
    EXPECT_EQ(app::shuffle_pick_index(0.0f, 3), 0u);
    EXPECT_EQ(app::shuffle_pick_index(0.5f, 2), 1u);
    EXPECT_EQ(app::shuffle_pick_index(0.9999f, 1), 0u);
    EXPECT_EQ(app::shuffle_pick_index(1.0f, 3), 0u) << "a product of n is brought back by the modulo";

    // One step of the generator per draw, whatever the number of candidates.
    for (std::size_t n : {1u, 3u, 8u}) {
        // Both copies start equal, so comparing them shows that the draw took exactly one
        // generator step.
        std::uint32_t rng = 0x9E3779B9u;
        std::uint32_t reference = rng;
        const std::size_t i = app::draw_shuffle_index(rng, n);
        const std::uint32_t x = xorshift32(reference);
        EXPECT_EQ(rng, x);
        // The expected index is rebuilt from the stepped state: its top 24 bits divided by 2^24
        // give a fraction in [0, 1), which is scaled by n.
        EXPECT_EQ(i, static_cast<std::size_t>(static_cast<float>(n) * static_cast<float>(x >> 8) / 16777216.0f) % n);
    }
    // A non-zero state stays non-zero.
    std::uint32_t rng = 1;
    // Shifts and xors of zero give zero, so a state that reached 0 would stay there; 100000 steps
    // from 1 never hit it.
    for (int k = 0; k < 100000; ++k) ASSERT_NE(xorshift32(rng), 0u);
}

using RandomModeAppTest = AppFixture;

TEST_F(RandomModeAppTest, TheSwitchSelectsADrawnCandidateWithoutAnUndoStep) {
    auto& a = make(true);
    a.config.shuffle = enabled(0.25f, 0.0f, false);
    a.config.shuffle.all = false;
    // The list holds two builtins, an unknown id and the active preset, so only the two builtins
    // can be drawn, as the size check below confirms.
    a.config.shuffle.presets = {"builtin-scope", "builtin-alchemy", "nope", a.config.active_preset};
    // State 1 steps to 270369: u = 1056 / 2^24, so the first candidate in library order.
    a.shuffle_rng = 1;
    const std::string before = a.config.active_preset;
    std::vector<float> alphas;
    // With interval 0.25 and no fade, the four alphas match the plain machine: full, then black on
    // reaching the interval, then full after the switch, then full again.
    for (int i = 0; i < 4; ++i) alphas.push_back(a.update_shuffle(kDt, false));
    EXPECT_EQ(alphas, (std::vector<float>{1, 0, 1, 1}));
    const auto candidates = app::shuffle_candidates(a.config.shuffle, a.presets->entries, before);
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(a.config.active_preset, candidates[0]);
    EXPECT_EQ(a.presets->current().preset.id, candidates[0]);
    // The switch copies the new preset's parameters into the live ones and pushes nothing onto
    // undo.
    EXPECT_EQ(a.config.live_params, a.presets->current().preset.params);
    EXPECT_EQ(a.shuffle_rng, 270369u);
    EXPECT_FALSE(a.undo.can_undo());

    // With one candidate the generator still advances; with none it is not drawn from.
    a.config.shuffle.presets = {before};
    for (int i = 0; i < 3; ++i) a.update_shuffle(kDt, false);
    EXPECT_EQ(a.config.active_preset, before);
    EXPECT_NE(a.shuffle_rng, 270369u);
    a.update_shuffle(kDt, false);  // the fade-in ends
    const std::uint32_t rng = a.shuffle_rng;
    // An empty list leaves no candidate, so the cycle still shows its black frame, but neither the
    // preset nor the generator changes.
    a.config.shuffle.presets.clear();
    alphas.clear();
    for (int i = 0; i < 4; ++i) alphas.push_back(a.update_shuffle(kDt, false));
    EXPECT_EQ(alphas, (std::vector<float>{1, 0, 1, 1})) << "the scene still fades at every interval";
    EXPECT_EQ(a.config.active_preset, before);
    EXPECT_EQ(a.shuffle_rng, rng);
}

TEST_F(RandomModeAppTest, NextSceneStartsAFadeOnlyWhenNoneIsGoingOn) {
    auto& a = make(true);
    a.config.shuffle.fade_secs = 1.0f;
    const std::string before = a.config.active_preset;
    const std::uint32_t rng = a.shuffle_rng;

    // Off: the next step turns the fade-out into a fade-in that ends at once.
    a.handle_action(UiAction::plain(Tag::NextScene), &io);
    EXPECT_EQ(a.shuffle, S::FadingOut);
    EXPECT_EQ(a.update_shuffle(kDt, false), 1.0f);
    EXPECT_EQ(a.shuffle, S::Idle);
    EXPECT_EQ(a.config.active_preset, before);
    EXPECT_EQ(a.shuffle_rng, rng);

    // On: a forced switch, even while waiting for a beat.
    a.config.shuffle.enabled = true;
    a.config.shuffle.interval_secs = 100.0f;
    a.shuffle = S::WaitingForBeat;
    // The wait state and its timer are set by hand to show that NextScene leaves the wait at once
    // and restarts the fade from zero.
    a.shuffle_timer = 2.0f;
    a.handle_action(UiAction::plain(Tag::NextScene), &io);
    EXPECT_EQ(a.shuffle, S::FadingOut);
    EXPECT_EQ(a.update_shuffle(kDt, false), 0.75f) << "the fade starts from its beginning";
    a.handle_action(UiAction::plain(Tag::NextScene), &io);  // ignored while fading
    EXPECT_EQ(a.update_shuffle(kDt, false), 0.5f);
    // These two frames reach 0.25 and then black, where the pick happens and the fade-in begins.
    for (int i = 0; i < 2; ++i) a.update_shuffle(kDt, false);
    EXPECT_NE(a.config.active_preset, before);
    EXPECT_EQ(a.shuffle, S::FadingIn);
    // NextScene during the fade-in is ignored as well.
    a.handle_action(UiAction::plain(Tag::NextScene), &io);
    EXPECT_EQ(a.shuffle, S::FadingIn);
}

TEST_F(RandomModeAppTest, ThePerFrameLogicSwitchesOnItsInterval) {
    Config cfg;
    cfg.shuffle = enabled(1.0f, 0.0f, false);
    auto& a = make(true, cfg);
    const std::string first = a.config.active_preset;
    int frames = 0;
    // The loop stops on the first frame with a different active preset. It is capped at 100
    // frames, so a missing switch fails the test instead of hanging.
    while (a.config.active_preset == first && frames < 100) {
        frame(62500us);
        ++frames;
    }
    // The 16th frame of 62.5 ms reaches the interval and is black, the next one switches.
    EXPECT_EQ(frames, 17);
    EXPECT_EQ(a.shuffle, S::FadingIn);
    // A manual choice restarts the interval.
    a.shuffle_elapsed = 0.9f;
    a.handle_action(UiAction::with_id(Tag::SelectPreset, a.config.active_preset), &io);
    EXPECT_EQ(a.shuffle_elapsed, 0.0f);
}

}  // namespace
}  // namespace zintu::apptest
