// The tab bodies of the settings card: the pure decisions as tables, then headless ImGui frames
// over a real App (temporary settings folder) for the text fields, the read-only state and
// the outside texts.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/app_fixture.hpp"
#include "preset/preset_file.hpp"
#include "ui/imgui_fixture.hpp"
#include "ui/layout.hpp"
#include "ui/panel.hpp"
#include "ui/style.hpp"
#include "ui/tab_logic.hpp"
#include "ui/tab_sections.hpp"
#include "ui/tabs.hpp"
#include "ui/ui_memory.hpp"

namespace zintu::ui {
namespace {

using app::DockTab;
using app::UiAction;
using Tag = app::UiAction::Tag;
using uitest::ImGuiHarness;

// ---- pure decisions ------------------------------------------------------------------------

PresetEntry entry(std::string id, PresetSource source = PresetSource::User, VisualMode mode = VisualMode::WavyForm3) {
    // The name mirrors the id, so one string identifies the entry in both places. The mode enters
    // only through the defaults loaded into `params`.
    PresetEntry e;
    e.preset.id = std::move(id);
    e.preset.name = e.preset.id;
    e.preset.params = VisualCfg::mode_defaults(mode);
    e.source = source;
    return e;
}

// Collects the ids whose row draws ticked, walking the store, so the result follows store order
// whatever order `s.presets` keeps.
std::vector<std::string> ticked(const ShuffleCfg& s, const std::vector<PresetEntry>& store) {
    std::vector<std::string> out;
    for (const auto& e : store)
        if (shuffle_row_ticked(s, e.preset.id)) out.push_back(e.preset.id);
    return out;
}

// Runs the steps in order on one ShuffleCfg, so each row starts from the state the step above
// left. After each step three views are checked: the ticks as drawn, the stored list and the "all"
// flag.
TEST(ShuffleRows, TickedScenesAfterEachSwitch) {
    const std::vector<PresetEntry> store = {entry("builtin-a", PresetSource::Builtin), entry("b"), entry("c"),
                                            entry("d", PresetSource::Market)};
    using Ids = std::vector<std::string>;
    // `ticked` is what the rows show, in store order. `presets` is the stored list in its own
    // order. `all` is the flag after the step.
    struct Step {
        std::string op;  // an id to flip, "Todas", "Ninguna" or "switch" (the "Todas, también…" switch)
        Ids ticked;
        Ids presets;
        bool all;
    };
    // Trace from all = true with an empty list. Unticking "c" stores every other entry, builtin-a,
    // b, d, and clears all. Ticking "c" again appends it, giving builtin-a, b, d, c, while the
    // drawn ticks stay in store order. That is why `ticked` and `presets` differ from the second
    // step on.
    const std::vector<Step> steps = {
        // Unticking one row while all are in lists every other entry, in store order.
        {"c", {"builtin-a", "b", "d"}, {"builtin-a", "b", "d"}, false},
        {"c", {"builtin-a", "b", "c", "d"}, {"builtin-a", "b", "d", "c"}, false},
        {"b", {"builtin-a", "c", "d"}, {"builtin-a", "d", "c"}, false},
        {"Ninguna", {}, {}, false},
        {"d", {"d"}, {"d"}, false},
        {"switch", {"builtin-a", "b", "c", "d"}, {"d"}, true},
        {"switch", {"d"}, {"d"}, false},
        {"Todas", {"builtin-a", "b", "c", "d"}, {}, true},
        // Right after "Todas" the switch off unticks every row.
        {"switch", {}, {}, false},
    };
    // The first step relies on a default ShuffleCfg starting with every scene in.
    ShuffleCfg s;
    ASSERT_TRUE(s.all);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.op);
        // A row step passes the opposite of its current tick, as a checkbox click would.
        if (step.op == "Todas")
            shuffle_select_all(s.all, s.presets);
        else if (step.op == "Ninguna")
            shuffle_select_none(s.all, s.presets);
        else if (step.op == "switch")
            s.all = !s.all;
        else
            shuffle_row_flipped(s, store, step.op, !shuffle_row_ticked(s, step.op));
        EXPECT_EQ(ticked(s, store), step.ticked);
        EXPECT_EQ(s.presets, step.presets);
        EXPECT_EQ(s.all, step.all);
    }

    // Ids naming no entry stay; a doubled id shows ticked and one untick removes both copies.
    s.all = false;
    // "gone" matches no entry in the store, and "b" appears twice. Unticking "b" must drop both
    // copies and keep "gone" untouched.
    s.presets = {"gone", "b", "c", "b"};
    shuffle_row_flipped(s, store, "b", false);
    EXPECT_EQ(s.presets, (Ids{"gone", "c"}));
}

TEST(GalleryFilter, SearchAndModeFilter) {
    PresetEntry huracan = entry("h", PresetSource::Market, VisualMode::Hurricane);
    huracan.preset.name = "huracán";
    PresetEntry ana = entry("a", PresetSource::Market, VisualMode::WavyForm3);
    ana.preset.name = "Noche";
    ana.preset.author = "Ana";
    ana.preset.tags = {"chill", "techno"};
    // Three spaces sit between "Para" and "la". So "la madrugada" matches, but the single-spaced
    // "para la" does not: the needle is compared with the description's text as stored.
    ana.preset.description = "Para   la madrugada";
    const PresetEntry own = entry("u", PresetSource::User, VisualMode::Hurricane);
    const PresetEntry builtin = entry("builtin-hurricane", PresetSource::Builtin, VisualMode::Hurricane);
    // The mode filter is a mode index as an int; kAllModesFilter disables it.
    const int scope = static_cast<int>(visual_mode_index(VisualMode::Scope));
    const int hurricane = static_cast<int>(visual_mode_index(VisualMode::Hurricane));
    struct Case {
        std::string search;
        int filter;
        bool huracan, ana;
    };
    // Word order counts: "chill tech" matches the tags chill, techno, while "tech chill" does not.
    // So the needle is not split into separate words.
    const Case cases[] = {
        {"", kAllModesFilter, true, true},
        {"HURACÁN", kAllModesFilter, true, false},  // accented capitals too
        {"   ", kAllModesFilter, true, true},       // spaces only: no needle
        {"  ", hurricane, true, false},
        {"techno", kAllModesFilter, false, true},   // any tag position
        {"chill tech", kAllModesFilter, false, true},
        {"tech chill", kAllModesFilter, false, false},
        {"ana", kAllModesFilter, false, true},      // the author
        {"la madrugada", kAllModesFilter, false, true},
        {"para la", kAllModesFilter, false, false}, // the description's own spacing counts
        {"", scope, false, false},                  // a mode without imported presets
        {"noche", hurricane, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search + " / " + std::to_string(c.filter));
        // The needle is built once from the raw search, then tried against all four entries under
        // the same filter.
        const std::string needle = gallery_needle(c.search);
        EXPECT_EQ(gallery_matches(huracan, needle, c.filter), c.huracan);
        EXPECT_EQ(gallery_matches(ana, needle, c.filter), c.ana);
        // The user's own preset and the builtin one match in no case, not even with an empty
        // search and all modes.
        EXPECT_FALSE(gallery_matches(own, needle, c.filter));
        EXPECT_FALSE(gallery_matches(builtin, needle, c.filter));
    }
}

// In App mode the stored process name matches an executable up to ASCII case only. A missing
// extension or a trailing space fails, and Auto or Device mode never selects a row.
TEST(AudioRows, SelectionIgnoresAsciiCaseOnlyAndTheLevelThreshold) {
    AudioCfg audio;
    audio.process = "Spotify.exe";
    struct Case {
        AudioMode mode;
        std::string exe;
        bool selected;
    };
    const Case cases[] = {
        {AudioMode::App, "Spotify.exe", true},   {AudioMode::App, "SPOTIFY.EXE", true},
        {AudioMode::App, "spotify.exe", true},   {AudioMode::App, "Spotify", false},
        {AudioMode::App, "Spotify.exe ", false}, {AudioMode::Auto, "Spotify.exe", false},
        {AudioMode::Device, "Spotify.exe", false},
    };
    for (const Case& c : cases) {
        audio.mode = c.mode;
        EXPECT_EQ(audio_row_selected(audio, c.exe), c.selected) << c.exe;
    }
    // Only ASCII letters fold: "É" and "é" differ.
    audio.mode = AudioMode::App;
    audio.process = "música.exe";
    // "ú" has the same bytes in both strings, so only the ASCII letters differ and fold. "Ú"
    // against "ú" is not folded.
    EXPECT_TRUE(audio_row_selected(audio, "MúSICA.EXE"));
    EXPECT_FALSE(audio_row_selected(audio, "MÚSICA.EXE"));
    // A session's row is also chosen by the name the program was started with (paplay -> pacat).
    const AudioSession paplay{"pacat", "", 9, 0.5f, {"paplay"}};
    audio.process = "PAPLAY";
    EXPECT_TRUE(audio_row_selected(audio, paplay));
    audio.process = "pacat";
    EXPECT_TRUE(audio_row_selected(audio, paplay));
    audio.process = "parec";
    EXPECT_FALSE(audio_row_selected(audio, paplay));

    // The lighting threshold lies between 0.004, which stays unlit, and 0.0041, which lights.
    EXPECT_FALSE(level_dot_lit(0.0f));
    EXPECT_FALSE(level_dot_lit(0.004f));
    EXPECT_TRUE(level_dot_lit(0.0041f));
    EXPECT_TRUE(level_dot_lit(1.0f));
}

// Halves round away from zero, 7.5 to 8 and 8.5 to 9, not to even. Then the result is clamped:
// -0.5 becomes -1 and clamps to 0, and 2000 clamps to 1024. NaN lands on the minimum and infinity
// on the maximum.
TEST(CountSliders, RoundHalvesAwayFromZeroThenClamp) {
    struct Case {
        float value;
        std::uint32_t minimum, maximum, stored;
    };
    const Case cases[] = {
        {7.5f, 1, 32, 8},      {7.49f, 1, 32, 7},       {8.5f, 1, 32, 9},   {0.5f, 0, 60, 1},
        {0.49f, 0, 60, 0},     {-0.5f, 0, 60, 0},       {2000.0f, 24, 1024, 1024},
        {3.0f, 24, 1024, 24},  {4.6f, 1, 4, 4},         {1e30f, 1, 12, 12}, {-1e30f, 2, 48, 2},
        {std::numeric_limits<float>::quiet_NaN(), 1, 16, 1},
        {std::numeric_limits<float>::infinity(), 1, 16, 16},
    };
    for (const Case& c : cases) EXPECT_EQ(slider_count(c.value, c.minimum, c.maximum), c.stored) << c.value;
}

// The stacked layout switches to two columns at a width of exactly 520. Zero and NaN count as
// narrow.
TEST(TwoColumns, SwitchAtFiveHundredTwenty) {
    EXPECT_FALSE(body_is_wide(519.9f));
    EXPECT_TRUE(body_is_wide(520.0f));
    EXPECT_TRUE(body_is_wide(724.0f));
    EXPECT_FALSE(body_is_wide(0.0f));
    EXPECT_FALSE(body_is_wide(std::numeric_limits<float>::quiet_NaN()));
}

TEST(TextLimits, CharactersNotBytes) {
    // "ñ" is two bytes in UTF-8, so the first two characters of "ñandú" span 3 bytes. Asking for
    // more characters than exist returns the whole length.
    EXPECT_EQ(utf8_char_count("ñandú"), 5u);
    EXPECT_EQ(utf8_prefix_bytes("ñandú", 2), 3u);
    EXPECT_EQ(utf8_prefix_bytes("abc", 10), 3u);
    // Tags are split on commas, trimmed and lowercased, and empty pieces are dropped. Each tag is
    // cut to 24 characters, and at most 8 tags are kept.
    EXPECT_EQ(stored_tags("chill, "), (std::vector<std::string>{"chill"}));
    EXPECT_EQ(stored_tags(" Neón ,,TECHNO"), (std::vector<std::string>{"neón", "techno"}));
    const std::string long_tag(40, 'x');
    EXPECT_EQ(stored_tags(long_tag), (std::vector<std::string>{std::string(24, 'x')}));
    EXPECT_EQ(stored_tags("a,b,c,d,e,f,g,h,i,j").size(), 8u);
}

// A single-line field turns \n, \t, \r\n and \r into one space each, while a multi-line field
// turns \r\n and \r into \n. NUL, the other C0 and C1 controls and DEL are dropped. A broken UTF-8
// sequence becomes one U+FFFD, as "\xe2\x82" does, and U+2028 passes through.
TEST(TextLimits, WhatATextFieldTakesOfOutsideText) {
    const std::string bad = "\uFFFD";
    struct Case {
        std::string in;
        bool multiline;
        std::string out;
    };
    const Case cases[] = {
        {"Fiesta 🎉 ok €", false, "Fiesta 🎉 ok €"},
        {"uno\ndos\tmal\xc3(x", false, "uno dos mal" + bad + "(x"},
        {"uno\r\ndos\rtres", false, "uno dos tres"},
        {"uno\r\ndos\rtres\n", true, "uno\ndos\ntres\n"},
        {"col\tcol", true, "col col"},
        {std::string("a\0b", 3), false, "ab"},
        {"a\x01\x1b\x7f\u0085\u009fb", true, "ab"},
        {"\xe2\x82 \xf0\x9f\x8e", false, bad + " " + bad},
        {"ñ\u2028ü", false, "ñ\u2028ü"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in << (c.multiline ? " (multi-line)" : ""));
        EXPECT_EQ(text_field_input(c.in, c.multiline), c.out);
    }
}

// ---- headless frames over a real App -------------------------------------------------------

class TabsTest : public apptest::AppFixture {
protected:
    // An 800×600 harness holds the ImGui context. The key map sends V to index 'V' and End to
    // index 300, so the helpers below press those keys by setting io.KeysDown at those indexes.
    void SetUp() override {
        AppFixture::SetUp();
        harness = std::make_unique<ImGuiHarness>(ImVec2(800.0f, 600.0f));
        ImGuiIO& io = ImGui::GetIO();
        io.KeyMap[ImGuiKey_V] = 'V';
        io.KeyMap[ImGuiKey_End] = 300;
    }
    // Tears down in the reverse order of SetUp: the harness first, then the App fixture.
    void TearDown() override {
        harness.reset();
        AppFixture::TearDown();
    }

    // A user preset written to the user folder; returns its id.
    std::string add_user(const std::string& name) {
        Preset p;
        p.name = name;
        p.params = VisualCfg::mode_defaults(VisualMode::WaveRing);
        // A failed add surfaces through value() instead of yielding an empty id.
        return app->presets->add_user_preset(p).value();
    }
    // Selecting in the store alone does not reach the drawing. The tab body reads the live
    // parameters and the active id from config, so both are copied there.
    void select(const std::string& id) {
        auto params = app->presets->select(id);
        ASSERT_TRUE(params.has_value());
        app->config.live_params = *params;
        app->config.active_preset = id;
    }

    // The body of `tab` alone in the test window; `width` decides the layout.
    void body(DockTab tab, ImVec2 at = {0, 0}, bool down = false, float width = 400.0f) {
        // One frame with the mouse at `at`, button up or down, drawing only the tab body. The
        // default width of 400 is below the 520 threshold, so the body draws stacked.
        harness->frame(at, down, [&] {
            tab_body_frame(*app->presets, app->config, actions, mode_accent(app->config.live_params.preset),
                           status, sessions, tab, width);
        });
    }
    // A click takes three frames: hover with the button up, press, then release over the same
    // item.
    void click_body(DockTab tab, ImVec2 at, float width = 400.0f) {
        body(tab, at, false, width);
        body(tab, at, true, width);
        body(tab, at, false, width);
    }

    // The hoverable items met going down the line x, top first, with the middle of each.
    struct Item {
        ImGuiID id;
        ImVec2 middle;
    };
    // Sweeps y from y0 to y1 in 2-pixel steps, one frame per step, and watches HoveredId. Each run
    // of one non-zero id becomes an Item at the middle of its first and last sampled y. For
    // example, an id hovered from y = 40 through y = 58 gives middle 49. Runs of id 0 produce
    // nothing. A full sweep from 0 to 600 costs 301 frames.
    std::vector<Item> items_along(float x, const std::function<void(ImVec2)>& draw, float y1 = 600.0f,
                                  float y0 = 0.0f) {
        std::vector<Item> out;
        ImGuiID last = 0;
        float first_y = y0;
        for (float y = y0; y <= y1; y += 2.0f) {
            draw({x, y});
            const ImGuiID id = ImGui::GetCurrentContext()->HoveredId;
            if (id != last) {
                // The run just ended was last seen at the previous sample, y - 2.
                if (last != 0) out.push_back({last, {x, (first_y + y - 2.0f) * 0.5f}});
                last = id;
                first_y = y;
            }
        }
        // A run still open when the sweep ends closes at y1.
        if (last != 0) out.push_back({last, {x, (first_y + y1) * 0.5f}});
        return out;
    }
    std::vector<Item> body_items(DockTab tab, float x = 30.0f) {
        return items_along(x, [&](ImVec2 p) { body(tab, p); });
    }

    // A press of the End key: the caret after the text.
    void end_key(DockTab tab) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeysDown[300] = true;
        body(tab);
        io.KeysDown[300] = false;
        body(tab);
    }
    // The characters are queued on the IO and taken by the focused field during the next frame.
    void type(const char* text, DockTab tab) {
        ImGui::GetIO().AddInputCharactersUTF8(text);
        body(tab);
    }
    // The clipboard is set first, then Ctrl+V is held for one frame and released on the next.
    void paste(const std::string& text, DockTab tab) {
        ImGui::SetClipboardText(text.c_str());
        ImGuiIO& io = ImGui::GetIO();
        io.KeyCtrl = true;
        io.KeysDown['V'] = true;
        body(tab);
        io.KeysDown['V'] = false;
        io.KeyCtrl = false;
        body(tab);
    }

    std::unique_ptr<ImGuiHarness> harness;
    // Collects every UiAction the drawn body emits. Tests clear it between clicks.
    std::vector<UiAction> actions;
    std::string status = "escuchando audio sintético (--fake)";
    // The application rows the Audio tab draws, empty unless a test fills it.
    std::vector<AudioSession> sessions;
};

// ring_steps 2000 clamps to its maximum of 1024, and ring_bands 0 rises to 1, as slider_count
// rounds and clamps. Drawing another tab leaves the value as it was.
TEST_F(TabsTest, OutOfRangeCountComesIntoRangeWhenItsTabIsDrawn) {
    auto& a = make(true);
    a.config.live_params = VisualCfg::mode_defaults(VisualMode::WaveRing);
    a.config.live_params.ring_steps = 2000;
    a.config.live_params.ring_bands = 0;
    body(DockTab::Light);
    EXPECT_EQ(a.config.live_params.ring_steps, 2000u);  // only its own tab writes it
    body(DockTab::Engine);
    EXPECT_EQ(a.config.live_params.ring_steps, 1024u);
    EXPECT_EQ(a.config.live_params.ring_bands, 1u);
    a.config.live_params.grid_tile_rows = 40;
    a.config.live_params.grid_tile = false;  // a disabled slider still shows a value in range
    body(DockTab::Grid);
    // grid_tile_rows 40 becomes 12 even with grid_tile off.
    EXPECT_EQ(a.config.live_params.grid_tile_rows, 12u);
}

TEST_F(TabsTest, TagsFieldKeepsWhatIsTypedAndStoresParsedTags) {
    auto& a = make(true);
    const std::string id = add_user("Mi anillo");
    select(id);
    const auto items = body_items(DockTab::MyPresets);
    // The third hoverable item down x = 30 is the tags field.
    ASSERT_GE(items.size(), 4u);  // nombre, autor, etiquetas, descripción, ...
    click_body(DockTab::MyPresets, items[2].middle);
    type("chill, ", DockTab::MyPresets);
    // Typing "chill, " stores only the parsed tag, and dirty_since marks a write as pending.
    EXPECT_EQ(a.presets->current().preset.tags, (std::vector<std::string>{"chill"}));
    EXPECT_TRUE(a.presets->dirty_since.has_value());
    // The raw text is remembered under a key hashed from the preset id, seeded with a fixed
    // string, so each preset keeps its own tags text.
    const ImGuiID tags_id = ImHashData(id.data(), id.size(), ImHashStr("zintu tags text"));
    ASSERT_NE(remembered_text(tags_id), nullptr);
    EXPECT_EQ(*remembered_text(tags_id), "chill, ");
    // The text survives the field losing focus and later frames.
    click_body(DockTab::MyPresets, {700, 590});
    body(DockTab::MyPresets);
    EXPECT_EQ(*remembered_text(tags_id), "chill, ");

    // More than 8 tags: the text stays, 8 are stored, each cut as a read would cut it.
    click_body(DockTab::MyPresets, items[2].middle);
    // The adjacent literals join into 9 short tags plus one of 30 x's, ten tags in all. The text
    // is kept whole, but only the first 8 tags, chill to h, are stored.
    type("b, c, d, e, f, g, h, i, " "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", DockTab::MyPresets);
    EXPECT_EQ(*remembered_text(tags_id), "chill, b, c, d, e, f, g, h, i, xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx");
    EXPECT_EQ(a.presets->current().preset.tags,
              (std::vector<std::string>{"chill", "b", "c", "d", "e", "f", "g", "h"}));
}

TEST_F(TabsTest, LongPastedTextsLeaveThePresetReadableAfterAReload) {
    auto& a = make(true);
    const std::string id = add_user("Mi anillo");
    select(id);
    const auto items = body_items(DockTab::MyPresets);
    ASSERT_GE(items.size(), 4u);

    // 70 KB into the description, then a too long name.
    std::string big;
    while (big.size() < 70000) big += "ñandú y más texto\n";
    click_body(DockTab::MyPresets, items[3].middle);
    paste(big, DockTab::MyPresets);
    // 70 000 bytes of pasted text store exactly kDescriptionChars characters.
    EXPECT_EQ(utf8_char_count(a.presets->current().preset.description), kDescriptionChars);
    click_body(DockTab::MyPresets, items[0].middle);
    end_key(DockTab::MyPresets);
    paste(std::string(200, 'n'), DockTab::MyPresets);
    // "Mi anillo" is 9 characters. Of the 200 pasted n's only 51 fit, which makes 60 characters.
    EXPECT_EQ(a.presets->current().preset.name, "Mi anillo" + std::string(51, 'n'));

    // The pending write lands on disk. The file stays under kPresetFileLimit, and reloading it
    // from disk yields the same name and description.
    a.presets->flush_pending();
    const auto file = dir / "zintu" / "presets" / "user" / (id + ".toml");
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_LT(std::filesystem::file_size(file), kPresetFileLimit);
    const Preset before = a.presets->current().preset;
    a.presets->reload_source(PresetSource::User);
    const auto index = a.presets->index_of(id);
    ASSERT_TRUE(index.has_value());
    EXPECT_EQ(a.presets->entries[*index].preset.description, before.description);
    EXPECT_EQ(a.presets->entries[*index].preset.name, before.name);
}

TEST_F(TabsTest, TextFieldsKeepEveryCharacterTypedOrPasted) {
    // Each case on a fresh preset: its field is clicked, the caret sent to the end, then the
    // text typed or pasted; the preset read back from its file holds exactly the result.
    struct Case {
        const char* what;
        std::string name;
        // Index 2, the tags field, is left out; it has its own test above.
        std::size_t field;  // 0 "nombre", 1 "autor", 3 "descripción"
        bool pasted;
        std::string input;
        std::string expected;
    };
    const std::string bad = "\uFFFD";
    // "A🎉🎸B" followed by End and "x" checks that the caret moves by characters, not bytes.
    const Case cases[] = {
        {"an edit after emoji", "A🎉🎸B", 0, false, "x", "A🎉🎸Bx"},
        {"an emoji typed", "N", 1, false, "Ana 🎸x", "Ana 🎸x"},
        {"an emoji pasted", "N", 0, true, " Fiesta 🎉 ok", "N Fiesta 🎉 ok"},
        {"line breaks and a broken byte pasted", "N", 0, true, "uno\ndos\tmal\xc3(x", "Nuno dos mal" + bad + "(x"},
        {"control characters typed", "N", 0, false, "a\u0085b", "Nab"},
        {"the description keeps its lines", "N", 3, true, "uno\r\ndos\tmal\xc3(x", "uno\ndos mal" + bad + "(x"},
    };
    auto& a = make(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = add_user(c.name);
        select(id);
        // One frame with the new preset selected before the sweep looks for its fields.
        body(DockTab::MyPresets);
        const auto items = body_items(DockTab::MyPresets);
        ASSERT_GE(items.size(), 4u);
        click_body(DockTab::MyPresets, items[c.field].middle);
        end_key(DockTab::MyPresets);
        if (c.pasted) paste(c.input, DockTab::MyPresets);
        else type(c.input.c_str(), DockTab::MyPresets);
        click_body(DockTab::MyPresets, {700, 590});  // the field lets go
        a.presets->flush_pending();
        // The result is read back from the file, not from the in-memory entry, so the write and
        // the read both take part.
        a.presets->reload_source(PresetSource::User);
        const auto index = a.presets->index_of(id);
        ASSERT_TRUE(index.has_value());
        const Preset& p = a.presets->entries[*index].preset;
        // Picks the field under test by index: 0 is the name, 1 the author, and otherwise the
        // description.
        const std::string& got = c.field == 0 ? p.name : c.field == 1 ? p.author : p.description;
        EXPECT_EQ(got, c.expected);
        // No NUL byte may be left embedded in the stored text.
        EXPECT_EQ(got.find('\0'), std::string::npos);
    }
}

// While the name field is active, the selection switches to another preset. Two later frames must
// neither write the typed text into "Segundo" nor lose "PrimeroX" from the first preset.
TEST_F(TabsTest, ActiveNameFieldDoesNotWriteIntoTheNextPreset) {
    auto& a = make(true);
    const std::string first = add_user("Primero");
    const std::string second = add_user("Segundo");
    select(first);
    const auto items = body_items(DockTab::MyPresets);
    ASSERT_GE(items.size(), 1u);
    click_body(DockTab::MyPresets, items[0].middle);
    end_key(DockTab::MyPresets);
    type("X", DockTab::MyPresets);
    EXPECT_EQ(a.presets->current().preset.name, "PrimeroX");
    // The random mode (or undo, or the pop-up) changes the preset while the field is active.
    select(second);
    body(DockTab::MyPresets);
    body(DockTab::MyPresets);
    EXPECT_EQ(a.presets->current().preset.name, "Segundo");
    EXPECT_EQ(a.presets->entries[*a.presets->index_of(first)].preset.name, "PrimeroX");
}

// Names, author, tags, description and session texts carry printf conversions and "##", which
// starts a hidden id in an ImGui label. Every tab draws them, and the stored name must come back
// unchanged.
TEST_F(TabsTest, OutsideTextsAreDrawnAsText) {
    auto& a = make(true);
    const std::string id = add_user("%s%n##x");
    select(id);
    Preset market;
    market.id = "fuera";
    market.name = "%s%n##x";
    market.author = "%n%n";
    market.tags = {"%s"};
    market.description = "100% x";
    market.params = VisualCfg::mode_defaults(VisualMode::Scope);
    const auto file = dir / "fuera.zintu.toml";
    // The preset is written as file text next to the settings folder and then imported, which
    // makes it read-only.
    std::ofstream(file) << preset_file_text(market);
    ASSERT_TRUE(a.presets->import_preset_file(file).has_value());
    // The first member of each session is the executable that a row click stores as the process.
    sessions = {{"100% x.exe", "100% x", 7, 0.5f}, {"%n.exe", "%s%s%s%s%s%n", 8, 0.0f}};
    for (DockTab tab : {DockTab::MyPresets, DockTab::Marketplace, DockTab::Shuffle, DockTab::Audio}) body(tab);
    EXPECT_EQ(a.presets->current().preset.name, "%s%n##x");
    // The read-only view of the imported one.
    select("fuera");
    body(DockTab::MyPresets);
    body(DockTab::Engine);

    // An application row is clicked by its drawn place and selects its executable; the rows
    // are the first items right of the source buttons.
    const auto rows = body_items(DockTab::Audio, 300.0f);
    ASSERT_GE(rows.size(), 2u);
    click_body(DockTab::Audio, rows[0].middle);
    EXPECT_EQ(a.config.audio.mode, AudioMode::App);
    EXPECT_EQ(a.config.audio.process, "100% x.exe");
}

TEST_F(TabsTest, PresetNamesAreDrawnAtTheirOwnSize) {
    auto& a = make(true);
    // If both font lookups return the same font, the real fonts are absent and the widths below
    // would mean nothing.
    if (font_of(Family::Outfit, 12.0f) == font_of(Family::Proportional, 11.0f))
        GTEST_SKIP() << "fonts were missing at build time (scripts/setup fetches them)";
    const std::string name = "Amanecer en la costa";  // 20 letters
    const auto file = write_preset_file("amanecer", name, VisualMode::Scope);
    ASSERT_TRUE(a.presets->import_preset_file(file).has_value());
    select("amanecer");
    // The name is the only text in #EEEEEE: the span of its glyphs.
    const auto drawn_width = [] {
        float x0 = FLT_MAX, x1 = -FLT_MAX;
        const ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; l < data->CmdListsCount; ++l)
            for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
                if (v.col == to_imgui(kStrong, 1.0f)) x0 = std::min(x0, v.pos.x), x1 = std::max(x1, v.pos.x);
        return x1 - x0;
    };
    // The editor's read-only view in "outfit" 14, a gallery card in "outfit" 12.5.
    const ImVec2 away(-100.0f, -100.0f);
    body(DockTab::MyPresets, away);
    EXPECT_NEAR(drawn_width(), text_size(Family::Outfit, 14.0f, name).x, 3.0f);
    body(DockTab::Marketplace, away);
    EXPECT_NEAR(drawn_width(), text_size(Family::Outfit, 12.5f, name).x, 3.0f);
}

// Lists are drawn only where they are visible. Vertex counts for 300 and for 3000 user scenes must
// be equal, in both the stacked and the wide layout.
TEST_F(TabsTest, LongLibrariesLayOutOnlyTheRowsInView) {
    auto& a = make(true);
    int added = 0;
    const auto add_users = [&](int n) {
        for (int i = 0; i < n; ++i, ++added) {
            PresetEntry e;
            e.preset.id = fmt::format("u{:05}", added);
            e.preset.name = fmt::format("Escena {:05}", added);
            e.preset.params = VisualCfg::mode_defaults(VisualMode::WaveRing);
            e.source = PresetSource::User;
            a.presets->entries.push_back(std::move(e));
        }
    };
    const ImVec2 away(-100.0f, -100.0f);
    // Two frames per count, so the second reflects any layout settled by the first.
    const auto vertices = [&](DockTab tab, float width) {
        body(tab, away, false, width);
        body(tab, away, false, width);
        int n = 0;
        const ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; l < data->CmdListsCount; ++l) n += data->CmdLists[l]->VtxBuffer.Size;
        return n;
    };
    // Both lists, stacked and in the right-hand column: a library ten times as long (already
    // longer than the view) draws exactly as much.
    struct Case {
        DockTab tab;
        float width;
    };
    const Case cases[] = {{DockTab::Shuffle, 400.0f}, {DockTab::Shuffle, 700.0f}, {DockTab::MyPresets, 400.0f},
                          {DockTab::MyPresets, 700.0f}};
    add_users(300);
    std::vector<int> short_library;
    for (const Case& c : cases) short_library.push_back(vertices(c.tab, c.width));
    add_users(2700);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(cases[i].tab) << " " << cases[i].width);
        EXPECT_EQ(vertices(cases[i].tab, cases[i].width), short_library[i]);
    }

    // Scrolled far down, a row is where the full list would have put it and takes its click.
    // Down the line x = 30 the scene rows follow "Siguiente escena ahora", "Todas" and the
    // "Todas, también…" switch (stacked); the user's rows follow "Duplicar" and the first mode.
    struct Scroll {
        DockTab tab;
        std::size_t first_row_item;
        std::size_t row;  // index among the list's rows
    };
    // User entries are pushed after everything else, so every entry before them is one the test
    // did not add.
    const std::size_t builtins = a.presets->entries.size() - static_cast<std::size_t>(added);
    for (const Scroll& c : {Scroll{DockTab::Shuffle, 7, 2000}, Scroll{DockTab::MyPresets, 2, 2500}}) {
        SCOPED_TRACE(static_cast<int>(c.tab));
        const auto items = body_items(c.tab);
        ASSERT_GT(items.size(), c.first_row_item + 1);
        const float row0 = items[c.first_row_item].middle.y;
        // Rows are 32 pixels apart, so row n sits at row0 + 32·n.
        ASSERT_FLOAT_EQ(items[c.first_row_item + 1].middle.y - row0, 32.0f);
        const float target = row0 + 32.0f * static_cast<float>(c.row);
        harness->frame(away, false, [&] {
            // Scrolling to target - 300 puts the target row near the middle of the 600-pixel view.
            ImGui::SetScrollY(target - 300.0f);
            tab_body_frame(*a.presets, a.config, actions, mode_accent(a.config.live_params.preset), status, sessions,
                           c.tab, 400.0f);
        });
        body(c.tab, away);
        const float scrolled = ImGui::FindWindowByName("##test")->Scroll.y;
        ASSERT_GT(scrolled, 1000.0f);
        actions.clear();
        click_body(c.tab, {30.0f, target - scrolled});
        // The Shuffle tab lists every entry, so the row index is the store index. The MyPresets
        // list holds only user scenes, which start after the others.
        const std::size_t list_row = c.tab == DockTab::Shuffle ? c.row : builtins + c.row;
        const std::string& id = a.presets->entries[list_row].preset.id;
        // With all ticked, clicking a row clears "all" and stores every other entry, so the list
        // is one shorter than the store and lacks the clicked id.
        if (c.tab == DockTab::Shuffle) {
            EXPECT_FALSE(a.config.shuffle.all);
            EXPECT_EQ(a.config.shuffle.presets.size(), a.presets->entries.size() - 1);
            EXPECT_EQ(std::count(a.config.shuffle.presets.begin(), a.config.shuffle.presets.end(), id), 0);
        } else {
            EXPECT_EQ(actions, (std::vector<UiAction>{UiAction::with_id(Tag::SelectPreset, id)}));
        }
        // Scrolling back to the top keeps the next case's sweep starting from row 0.
        harness->frame(away, false, [&] { ImGui::SetScrollY(0.0f); });
    }
}

// The picker lists only modes other than the current one. In Docked mode the item at this place
// emits nothing, while in Fullscreen mode the same place asks for Docked.
TEST_F(TabsTest, WindowModePickerAppendsOnlyOtherModes) {
    auto& a = make(true);
    a.config.mode = WindowMode::Docked;
    // Stacked: the picker comes after the three behaviour switches.
    const auto items = body_items(DockTab::Window, 75.0f);  // "Acoplar" is under x = 75
    ASSERT_GE(items.size(), 4u);
    click_body(DockTab::Window, items[3].middle);
    EXPECT_TRUE(actions.empty());
    a.config.mode = WindowMode::Fullscreen;
    click_body(DockTab::Window, items[3].middle);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], UiAction::set_window_mode(WindowMode::Docked));
    actions.clear();
    // Two frames of "Seguir a Spotify": one action each.
    click_body(DockTab::Window, items[0].middle);
    click_body(DockTab::Window, items[0].middle);
    EXPECT_EQ(actions, (std::vector<UiAction>{UiAction::plain(Tag::FollowSpotifyChanged),
                                              UiAction::plain(Tag::FollowSpotifyChanged)}));
    EXPECT_FALSE(a.config.window.follow_spotify);
}

TEST_F(TabsTest, GalleryCardsOfferUseExceptForTheOneInUse) {
    auto& a = make(true);
    // Drawn once with no imported preset.
    body(DockTab::Marketplace);  // no imported preset: only the toolbar and the search row
    for (const char* id : {"alba", "brisa"})
        ASSERT_TRUE(a.presets->import_preset_file(write_preset_file(id, id, VisualMode::Scope)).has_value());
    select("alba");
    // Down the left edge: "Importar…", the search field, then each card's first button.
    const auto items = body_items(DockTab::Marketplace, 30.0f);
    // Four items: the import button, the search field, then the first button of each card.
    ASSERT_EQ(items.size(), 4u);
    body(DockTab::Marketplace, items[2].middle);
    // The card of the preset in use shows a disabled button, and clicking it emits nothing.
    EXPECT_TRUE(ImGui::GetCurrentContext()->HoveredIdDisabled);  // "En uso"
    click_body(DockTab::Marketplace, items[2].middle);
    EXPECT_TRUE(actions.empty());
    click_body(DockTab::Marketplace, items[3].middle);  // "Usar"
    EXPECT_EQ(actions, (std::vector<UiAction>{UiAction::with_id(Tag::SelectPreset, "brisa")}));
    actions.clear();
    click_body(DockTab::Marketplace, items[0].middle);
    EXPECT_EQ(actions, (std::vector<UiAction>{UiAction::plain(Tag::ImportPresets)}));
}

TEST_F(TabsTest, GalleryModeFilterShowsAllItsEntries) {
    make(true);
    // Only the top 200 pixels are swept at x = 730, which is enough to meet the filter.
    const float x = 730.0f;  // the filter sits at the right end of the search row
    const auto items = items_along(x, [&](ImVec2 at) { body(DockTab::Marketplace, at); }, 200.0f);
    ASSERT_FALSE(items.empty());
    click_body(DockTab::Marketplace, items[0].middle);
    // Two more frames let the opened list appear and settle.
    body(DockTab::Marketplace);
    body(DockTab::Marketplace);
    ImGuiWindow* list = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (std::string_view(w->Name).starts_with("##Combo_") && w->Active) list = w;
    ASSERT_NE(list, nullptr);
    // A ScrollMax of zero means every mode fits without scrolling.
    EXPECT_EQ(list->ScrollMax.y, 0.0f);
    // The last entry, "Molino", is there to be clicked.
    const ImVec2 last(list->Pos.x + 30.0f, list->Pos.y + list->Size.y - ImGui::GetStyle().WindowPadding.y - 4.0f);
    click_body(DockTab::Marketplace, last);
    // The chosen filter is remembered as an int under a fixed key, with -1 when nothing is stored.
    EXPECT_EQ(remembered_int(ImHashStr("zintu gallery mode filter"), -1),
              static_cast<int>(visual_mode_index(VisualMode::Windmill)));
}

// The whole panel: the card over an imported preset.
class ReadOnlyTabsTest : public TabsTest {
protected:
    void pass(ImVec2 at, bool down) {
        // Runs the whole panel for one frame over the 800×600 screen, with the mouse at `at`.
        harness->frame(at, down, [&] { panel.run(*app, screen, {}, &io); }, false);
    }
    void click(ImVec2 at) {
        pass(at, false);
        pass(at, true);
        pass(at, false);
    }
    Rect screen = make_rect(0, 0, 800, 600);
    PanelPass panel;
};

TEST_F(ReadOnlyTabsTest, SceneTabsAreInertForAnImportedPresetWhileTheOthersWork) {
    auto& a = make(true);
    ASSERT_TRUE(a.presets->import_preset_file(write_preset_file("noche", "Noche", VisualMode::WavyForm3)).has_value());
    select("noche");
    a.window_flags.menu_open = true;
    a.card_open = true;
    // Fifteen idle frames before the card layout is taken.
    for (int i = 0; i < 15; ++i) pass({0, 0}, false);
    const CardLayout cl = card_layout(card_rect(screen, bar_rect(screen), 1.0f));
    const FooterLayout fl = uitest::scene_tab_footer(cl.footer);

    for (DockTab tab : {DockTab::Engine, DockTab::Light, DockTab::Color, DockTab::Grid}) {
        SCOPED_TRACE(static_cast<int>(tab));
        a.dock_tab = tab;
        const VisualCfg before = a.config.live_params;
        // Clicks all over the body below the notice change nothing.
        for (float y = cl.body.min.y + 40.0f; y < cl.body.max.y; y += 9.0f)
            for (float x = cl.body.min.x + 4.0f; x < cl.body.max.x; x += 23.0f) click({x, y});
        EXPECT_EQ(a.config.live_params, before);
        EXPECT_EQ(a.presets->current().preset.id, "noche");
        // "Restablecer" is disabled.
        pass(centre_of(fl.buttons[3]), false);
        EXPECT_NE(ImGui::GetCurrentContext()->HoveredId, 0u);
        EXPECT_TRUE(ImGui::GetCurrentContext()->HoveredIdDisabled);
    }

    // "Aleatorio" still reacts: its first switch is the first item of the body.
    a.dock_tab = DockTab::Shuffle;
    // The sweep covers only the body's height, at 30 pixels in from its left edge.
    const auto items =
        items_along(cl.body.min.x + 30.0f, [&](ImVec2 at) { pass(at, false); }, cl.body.max.y, cl.body.min.y);
    ASSERT_FALSE(items.empty());
    const bool enabled = a.config.shuffle.enabled;
    click(items[0].middle);
    EXPECT_NE(a.config.shuffle.enabled, enabled);

    // On "Ventana" the footer's "Restablecer" works for an imported preset too.
    a.dock_tab = DockTab::Window;
    a.config.window.always_on_top = true;
    // On the Window tab the same footer button does reset, turning always_on_top off.
    click(centre_of(fl.buttons[3]));
    EXPECT_FALSE(a.config.window.always_on_top);
}

}  // namespace
}  // namespace zintu::ui
