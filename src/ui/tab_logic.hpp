#pragma once
// The decisions of the tab bodies that are not drawing: the layout switch, the integer
// sliders, the random mode's scene rows, the gallery search, the audio rows and the limits
// of the preset texts. Pure functions, so tests call them with tables of cases.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "audio/audio_shared.hpp"
#include "config/config.hpp"
#include "preset/preset_store.hpp"

namespace zintu::ui {

// The body is laid out in two columns from this width on (points, measured outside the
// scrolled region so a scroll bar cannot flip it).
inline constexpr float kTwoColumnWidth = 520.0f;
bool body_is_wide(float available_width);

// An integer slider's float after the slider ran: rounded (halves away from zero), clamped to
// [minimum, maximum]; NaN gives the minimum.
std::uint32_t slider_count(float value, std::uint32_t minimum, std::uint32_t maximum);

// The random mode's scene rows.
bool shuffle_row_ticked(const ShuffleCfg& shuffle, std::string_view id);
// The settings after the row of `id` was flipped to `now_ticked` (`store` in store order).
void shuffle_row_flipped(ShuffleCfg& shuffle, const std::vector<PresetEntry>& store, std::string_view id,
                         bool now_ticked);
// "Todas" and "Ninguna".
void shuffle_select_all(bool& all, std::vector<std::string>& presets);
void shuffle_select_none(bool& all, std::vector<std::string>& presets);

// The gallery's mode filter value for all modes.
inline constexpr int kAllModesFilter = 255;
// The search text trimmed and lower-cased.
std::string gallery_needle(std::string_view search);
// Whether an entry shows in the gallery: imported, of the filter's mode, and (for a non-empty
// needle) holding it in its joined, lower-cased texts.
bool gallery_matches(const PresetEntry& entry, std::string_view needle, int mode_filter);

// Whether the application row of `exe_name` is the chosen source.
bool audio_row_selected(const AudioCfg& audio, std::string_view exe_name);
// The same for a session, by its executable name or one of its other names (a program started
// through a link is chosen by the name it was started with).
bool audio_row_selected(const AudioCfg& audio, const AudioSession& session);
// Whether a session's level dot is lit.
inline constexpr float kLevelDotThreshold = 0.004f;
bool level_dot_lit(float peak);

// Limits of the preset texts, the ones reading a preset file applies.
inline constexpr std::size_t kNameChars = 60;
inline constexpr std::size_t kAuthorChars = 60;
inline constexpr std::size_t kDescriptionChars = 500;
// Characters (code points, a stray byte counting as one) of UTF-8 `text`.
std::size_t utf8_char_count(std::string_view text);
// Byte length of the first `max_chars` characters of UTF-8 `text` (all of it when shorter).
std::size_t utf8_prefix_bytes(std::string_view text, std::size_t max_chars);
// What a text field takes of outside text (a paste, a value it is handed): each broken UTF-8
// sequence becomes one U+FFFD, a line break (CR, LF or the pair) a space in a one-line field and
// "\n" in a multi-line one, a tab a space, and other control characters (C0, DEL, C1) nothing.
std::string text_field_input(std::string_view text, bool multiline);
// Whether a text field drops this typed character: control characters other than the line
// break of a multi-line field.
bool text_field_drops(char32_t c, bool multiline);
// The tags a tags text stores: parsed, then cut as a read would cut them.
std::vector<std::string> stored_tags(std::string_view text);

}  // namespace zintu::ui
