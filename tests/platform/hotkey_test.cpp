/*
 * Tests chord parsing, registration of the configured hotkeys through a fake service factory, and
 * the draining of service events into actions. The parse tests check accepted spellings, rejected
 * texts, and that a chord's id depends only on its modifier set and key. The registration tests
 * put a capturing sink on the log for the scope of each test, then check the registration order,
 * the log lines, failures that skip only their own chord, and a factory that cannot start. The
 * drain tests queue presses and releases in the fake state and check which of them become actions,
 * and in what order.
 */
#include "platform/hotkey.hpp"
#include "platform/hotkey_actions.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include "fakes/fake_hotkeys.hpp"
#include "util/log.hpp"

using namespace zintu;
using namespace zintu::platform;

namespace {

// Records each message as one "level logger payload" string, so tests can compare whole log lines;
// base_sink takes its mutex around sink_it_, so the vector is filled under that lock.
class LineSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<std::string> lines;

protected:
    void sink_it_(const spdlog::details::log_msg& m) override {
        // For example "info zintu::hotkeys Hotkey registrada: ctrl+alt+v -> ToggleVisible".
        lines.push_back(fmt::format("{} {} {}", spdlog::level::to_string_view(m.level),
                                    m.logger_name, m.payload));
    }
    // Nothing to flush: the lines are already held in memory.
    void flush_() override {}
};

// Adds the sink when constructed and removes it when destroyed, so only lines logged while it is
// alive are captured; it must be declared before the calls whose log is checked.
struct CapturedLog {
    std::shared_ptr<LineSink> sink = std::make_shared<LineSink>();
    CapturedLog() { log::add_sink(sink); }
    ~CapturedLog() { log::remove_sink(sink); }
};

}  // namespace

TEST(HotkeyParse, AcceptedChords) {
    struct Case {
        const char* text;
        std::uint32_t mods;
        const char* key;
    };
    // The cases cover case folding, spaces around '+', "control" as another word for ctrl,
    // KeyQ/Digit5 names reduced to their key, "esc" stored as "escape", and a bare key with
    // modifiers 0.
    const Case cases[] = {
        {"ctrl+alt+v", ModCtrl | ModAlt, "v"},
        {"ctrl+alt+shift+m", ModCtrl | ModAlt | ModShift, "m"},
        {"ctrl+alt+t", ModCtrl | ModAlt, "t"},
        {"ctrl+alt+d", ModCtrl | ModAlt, "d"},
        {"ctrl+alt+p", ModCtrl | ModAlt, "p"},
        {"ctrl+alt+q", ModCtrl | ModAlt, "q"},
        {"Ctrl + Shift + F11", ModCtrl | ModShift, "f11"},
        {"super+space", ModSuper, "space"},
        {"alt+KeyQ", ModAlt, "q"},
        {"control+Digit5", ModCtrl, "5"},
        {"f7", 0, "f7"},
        {"ctrl+esc", ModCtrl, "escape"},
    };
    for (const auto& c : cases) {
        auto h = parse_hotkey(c.text);
        // ASSERT leaves the loop at the first failure, so the h-> reads below never touch an error
        // result.
        ASSERT_TRUE(h) << c.text << ": " << h.error().text();
        EXPECT_EQ(h->modifiers, c.mods) << c.text;
        EXPECT_EQ(h->key, c.key) << c.text;
    }
}

TEST(HotkeyParse, RejectedChords) {
    // Covers empty or blank text, modifiers with no key, an empty piece, a trailing '+', two keys,
    // an unknown modifier, a non-ASCII key and f25, although f11 is accepted.
    for (const char* text : {"", "   ", "ctrl+alt", "ctrl++v", "ctrl+alt+v+", "ctrl+alt+v+b", "ctrl+hyper+v",
                             "ctrl+alt+ñ", "ctrl+alt+f25"}) {
        auto h = parse_hotkey(text);
        EXPECT_FALSE(h) << "'" << text << "' parsed";
        // The error text is read only on failure, so a text that is wrongly accepted does not also
        // call error() on a success.
        if (!h) {
            EXPECT_FALSE(h.error().text().empty());
        }
    }
    EXPECT_EQ(parse_hotkey("ctrl+alt+zz").error().text(), "tecla desconocida 'zz'");
}

TEST(HotkeyParse, IdsIdentifyTheChord) {
    auto a = parse_hotkey("ctrl+alt+v");
    EXPECT_EQ(a->id, parse_hotkey("alt + CTRL + V")->id);  // order and case do not matter
    EXPECT_NE(a->id, parse_hotkey("ctrl+alt+shift+v")->id);
    EXPECT_NE(a->id, parse_hotkey("ctrl+alt+b")->id);
    // A digit key and a function key with the same number must not share an id.
    EXPECT_NE(parse_hotkey("ctrl+1")->id, parse_hotkey("ctrl+f1")->id);
}

// The six defaults register in the order of the settings fields, and the i-th pair carries
// HotkeyAction(i), so the enum order must match that order; each success logs one info line.
TEST(RegisterHotkeys, DefaultsRegisterInSettingsOrderWithLogLines) {
    CapturedLog captured;
    auto state = std::make_shared<fakes::FakeHotkeyState>();
    auto reg = register_hotkeys(HotkeyCfg{}, fakes::fake_hotkey_factory(state));
    ASSERT_TRUE(reg.manager);
    ASSERT_EQ(reg.hotkeys.size(), 6u);
    const char* chords[] = {"ctrl+alt+v", "ctrl+alt+shift+m", "ctrl+alt+t", "ctrl+alt+d", "ctrl+alt+p", "ctrl+alt+q"};
    const char* names[] = {"ToggleVisible", "CycleMode", "ToggleClickThrough", "ToggleDebug", "ToggleMenu", "Quit"};
    ASSERT_EQ(captured.sink->lines.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(reg.hotkeys[i].first, parse_hotkey(chords[i])->id);
        EXPECT_EQ(reg.hotkeys[i].second, static_cast<HotkeyAction>(i));
        EXPECT_EQ(captured.sink->lines[i],
                  fmt::format("info zintu::hotkeys Hotkey registrada: {} -> {}", chords[i], names[i]));
    }
}

// Three kinds of failure: ToggleVisible is empty (index 0), ctrl+alt+t is held in the fake state
// (2), and ToggleMenu repeats ToggleDebug's chord (4). Indices 1, 3 and 5 register and each logs
// an info line, giving six lines in all.
TEST(RegisterHotkeys, FailuresLeaveTheOtherChords) {
    CapturedLog captured;
    auto state = std::make_shared<fakes::FakeHotkeyState>();
    state->take("ctrl+alt+t");
    HotkeyCfg cfg;
    cfg.toggle_visible = "";              // invalid
    cfg.toggle_menu = cfg.toggle_debug;   // used twice
    auto reg = register_hotkeys(cfg, fakes::fake_hotkey_factory(state));
    ASSERT_EQ(reg.hotkeys.size(), 3u);
    EXPECT_EQ(reg.hotkeys[0].second, HotkeyAction::CycleMode);
    EXPECT_EQ(reg.hotkeys[1].second, HotkeyAction::ToggleDebug);
    EXPECT_EQ(reg.hotkeys[2].second, HotkeyAction::Quit);
    const auto& l = captured.sink->lines;
    ASSERT_EQ(l.size(), 6u);
    EXPECT_EQ(l[0], "warning zintu::hotkeys Hotkey inválida '': atajo vacío");
    EXPECT_EQ(l[2], "warning zintu::hotkeys No se pudo registrar 'ctrl+alt+t': el atajo ya lo usa otro programa");
    EXPECT_EQ(l[4], "warning zintu::hotkeys No se pudo registrar 'ctrl+alt+d': el atajo ya está registrado");
    EXPECT_EQ(l[5], "info zintu::hotkeys Hotkey registrada: ctrl+alt+q -> Quit");

    // The shared chord acts only as the first action that registered it.
    state->press(parse_hotkey("ctrl+alt+d")->id);
    // The pressed id maps only to ToggleDebug, because ToggleMenu's copy of the chord was never
    // added to the table.
    EXPECT_EQ(drain_hotkey_actions(reg.manager.get(), reg.hotkeys), std::vector{HotkeyAction::ToggleDebug});
}

// When the factory fails, there is no manager and no table, and exactly one error line is logged,
// ending with the factory's message.
TEST(RegisterHotkeys, ServiceThatCannotStart) {
    CapturedLog captured;
    bool called = false;
    auto reg = register_hotkeys(HotkeyCfg{}, [&]() -> Result<std::unique_ptr<HotkeyService>> {
        called = true;
        return fail("no hay sesión X11");
    });
    EXPECT_TRUE(called);
    EXPECT_FALSE(reg.manager);
    EXPECT_TRUE(reg.hotkeys.empty());
    ASSERT_EQ(captured.sink->lines.size(), 1u);
    EXPECT_EQ(captured.sink->lines[0], "error zintu::hotkeys No se pudieron registrar hotkeys globales: no hay sesión X11");
    // A null manager is accepted and yields nothing.
    EXPECT_TRUE(drain_hotkey_actions(nullptr, reg.hotkeys).empty());
}

// Trace: the releases are ignored, and 12345 is not in the table, so it is skipped. The three
// presses of ours give CycleMode, Quit, CycleMode in the order they arrived. The queue ends empty,
// so a second drain gives nothing.
TEST(DrainHotkeyActions, PressesInArrivalOrderReleasesAndStrangersSkipped) {
    auto state = std::make_shared<fakes::FakeHotkeyState>();
    auto reg = register_hotkeys(HotkeyCfg{}, fakes::fake_hotkey_factory(state));
    auto id = [](const char* c) { return parse_hotkey(c)->id; };
    state->press(id("ctrl+alt+shift+m"));
    state->release(id("ctrl+alt+shift+m"));
    state->press(12345);  // not ours
    state->press(id("ctrl+alt+q"));
    state->press(id("ctrl+alt+shift+m"));
    state->release(id("ctrl+alt+q"));
    auto actions = drain_hotkey_actions(reg.manager.get(), reg.hotkeys);
    EXPECT_EQ(actions, (std::vector{HotkeyAction::CycleMode, HotkeyAction::Quit, HotkeyAction::CycleMode}));
    EXPECT_TRUE(state->queue.empty());
    EXPECT_TRUE(drain_hotkey_actions(reg.manager.get(), reg.hotkeys).empty());

    // With an empty table the queue is still emptied, and nothing acts.
    state->press(id("ctrl+alt+v"));
    // The events are still consumed, even though no entry maps them to an action.
    EXPECT_TRUE(drain_hotkey_actions(reg.manager.get(), {}).empty());
    EXPECT_TRUE(state->queue.empty());
}
