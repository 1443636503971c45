#pragma once
// A named, self-describing parameter set, and the text helpers behind its ids.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "preset/visual_cfg.hpp"
#include "util/clock.hpp"

namespace zintu {

struct Preset {
    std::string id;           // library identity and file stem
    std::string name;         // display name
    std::string author;
    std::string description;  // may hold line breaks
    std::vector<std::string> tags;
    std::uint32_t version = 1;
    VisualCfg params;

    // Cleans every field in place: slug id, filtered and cut texts, "Sin nombre"
    // for an empty name, at most 8 tags, version at least 1, sanitised params.
    void normalize();

    bool operator==(const Preset&) const = default;
};

// Keeps line feeds and every character from U+0020 up except U+007F..U+009F,
// at most `max_chars` kept characters. No trimming.
std::string sanitize_text(std::string_view text, std::size_t max_chars);

// Trimmed, lower-cased, only a-z 0-9 - _, at most 64 bytes, no '-' at either end.
std::string slugify(std::string_view text);

// slug(name) cut to 40 bytes (or "preset") + "-" + six hex digits from the wall
// clock, stepped until `id_taken` says no.
std::string new_preset_id(const std::function<bool(std::string_view)>& id_taken,
                          std::string_view name, const Clock& clock);
std::string new_preset_id(std::span<const std::string> existing_ids, std::string_view name,
                          const Clock& clock);

// Slug of the last path component without ".zintu.toml" or ".toml"; empty when
// there is none or it is not valid UTF-8.
std::string preset_id_from_file_name(const std::filesystem::path& path);

// Each tag trimmed, filtered to 24 characters, lower-cased; empty ones dropped; at most 8.
std::vector<std::string> normalize_tags(const std::vector<std::string>& tags);

// The panel's tags field: split at ",", trimmed, lower-cased, empty parts dropped, at most 8.
std::vector<std::string> parse_tags(std::string_view text);

// The built-in preset of a mode: id "builtin-<key>", the mode's display name,
// author "Zintu", version 1, `params` as given (not sanitised).
Preset builtin_preset(VisualMode mode, const VisualCfg& params);

}  // namespace zintu
