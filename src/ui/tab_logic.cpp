/*
 * Turns panel settings and texts into decisions without touching ImGui, so each result depends
 * only on the arguments. The shuffle functions change the ShuffleCfg or flags they are handed; the
 * rest only read. Search matching works on lower-cased text: the search is trimmed and lowered
 * once by gallery_needle, and each entry's joined texts are lowered in gallery_matches. The UTF-8
 * helpers walk text with the decoder's sequence lengths, and text_field_input builds on
 * text_field_drops.
 */
#include "ui/tab_logic.hpp"

#include <algorithm>
#include <cmath>

#include "preset/preset.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"
#include "util/white_space.hpp"

namespace zintu::ui {

bool body_is_wide(float available_width) { return available_width >= kTwoColumnWidth; }

// Rounding and clamping happen in double before the cast, because converting a negative or
// too-large float straight to uint32 is undefined. For example, with [1, 8], 2.5 gives 3, -4 gives
// 1 and 20 gives 8.
std::uint32_t slider_count(float value, std::uint32_t minimum, std::uint32_t maximum) {
    if (std::isnan(value)) return minimum;
    const double r = std::round(static_cast<double>(value));
    return static_cast<std::uint32_t>(std::clamp(r, static_cast<double>(minimum), static_cast<double>(maximum)));
}

bool shuffle_row_ticked(const ShuffleCfg& shuffle, std::string_view id) {
    return shuffle.all || std::ranges::find(shuffle.presets, id) != shuffle.presets.end();
}

// While `all` is set, every row shows ticked, so any flip here means unticking that row. For
// example, with store ids {a, b, c}, flipping b gives all = false and presets {a, c}.
void shuffle_row_flipped(ShuffleCfg& shuffle, const std::vector<PresetEntry>& store, std::string_view id,
                         bool now_ticked) {
    if (shuffle.all) {
        // Leaving "all": every other entry stays in, listed one by one.
        shuffle.all = false;
        shuffle.presets.clear();
        for (const PresetEntry& e : store)
            if (e.preset.id != id) shuffle.presets.push_back(e.preset.id);
    } else if (now_ticked) {
        // No check for an id already listed; a row that is not ticked is not in the list.
        shuffle.presets.emplace_back(id);
    } else {
        std::erase(shuffle.presets, id);
    }
}

void shuffle_select_all(bool& all, std::vector<std::string>& presets) {
    all = true;
    presets.clear();
}

void shuffle_select_none(bool& all, std::vector<std::string>& presets) {
    all = false;
    presets.clear();
}

std::string gallery_needle(std::string_view search) { return unicode::to_lower(trim_white_space(search)); }

// Imported entries are checked again here, so callers may pass any entry.
bool gallery_matches(const PresetEntry& entry, std::string_view needle, int mode_filter) {
    if (entry.source != PresetSource::Market) return false;
    const Preset& p = entry.preset;
    if (mode_filter != kAllModesFilter && mode_filter != static_cast<int>(visual_mode_index(p.params.preset)))
        return false;
    if (needle.empty()) return true;
    std::string tags;
    for (std::size_t i = 0; i < p.tags.size(); ++i) {
        if (i) tags += ' ';
        tags += p.tags[i];
    }
    // The fields are joined with spaces before the search, so a needle can also span the end of
    // one field and the start of the next.
    const std::string text = unicode::to_lower(p.name + ' ' + p.author + ' ' + p.description + ' ' + tags);
    return text.find(needle) != std::string::npos;
}

bool audio_row_selected(const AudioCfg& audio, std::string_view exe_name) {
    return audio.mode == AudioMode::App && unicode::ascii_iequals(audio.process, exe_name);
}

bool audio_row_selected(const AudioCfg& audio, const AudioSession& session) {
    return audio_row_selected(audio, session.exe_name) ||
           std::ranges::any_of(session.other_names, [&](const std::string& n) { return audio_row_selected(audio, n); });
}

bool level_dot_lit(float peak) { return peak > kLevelDotThreshold; }

// Each step advances by the decoder's length for the sequence at i; for example, "aé" (three
// bytes) counts 2.
std::size_t utf8_char_count(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++n) i += utf8::decode_at(text, i).len;
    return n;
}

std::size_t utf8_prefix_bytes(std::string_view text, std::size_t max_chars) {
    std::size_t i = 0;
    for (std::size_t n = 0; i < text.size() && n < max_chars; ++n) i += utf8::decode_at(text, i).len;
    // The min keeps the result inside the text if the last decoded length reaches past its end.
    return std::min(i, text.size());
}

bool text_field_drops(char32_t c, bool multiline) {
    // Drops C0 controls (except LF in a multi-line field) and DEL through the C1 range.
    return (c < 0x20 && !(multiline && c == '\n')) || (c >= 0x7F && c <= 0x9F);
}

std::string text_field_input(std::string_view text, bool multiline) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const utf8::Decoded d = utf8::decode_standard_at(text, i);
        i += d.len;
        char32_t c = d.cp;
        if (c == '\r') {
            // A CR directly before an LF is skipped so the pair yields one break; a lone CR
            // becomes LF.
            if (i < text.size() && text[i] == '\n') continue;  // CRLF: one break, taken at the LF
            c = '\n';
        }
        // Tabs and the breaks of one-line fields become spaces before the drop test; otherwise
        // that test would remove them as control characters.
        if (c == '\t' || (c == '\n' && !multiline)) c = ' ';
        if (text_field_drops(c, multiline)) continue;
        utf8::append(out, c);
    }
    return out;
}

std::vector<std::string> stored_tags(std::string_view text) { return normalize_tags(parse_tags(text)); }

}  // namespace zintu::ui
