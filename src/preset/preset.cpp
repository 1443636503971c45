/*
 * Text clean-up behind preset ids, names and tags, plus Preset::normalize, which applies each
 * helper to its field with fixed limits. Text is decoded one code point at a time through
 * utf8::decode_at. A bad byte therefore uses up one position as U+FFFD and never stops a scan.
 * slugify is the shared core: new_preset_id, preset_id_from_file_name and normalize all build ids
 * from it.
 */
#include "preset/preset.hpp"

#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "util/unicode.hpp"
#include "util/utf8.hpp"
#include "util/white_space.hpp"

namespace zintu {
namespace {

// One decoded code point with its place in the source, so loops can advance by len.
struct Char {
    char32_t cp;
    std::size_t pos;  // byte offset in the text
    std::size_t len;  // bytes of the sequence (1 for an invalid byte)
};

// Next code point of UTF-8 text; an invalid sequence yields U+FFFD for one byte.
Char decode_at(std::string_view s, std::size_t i) {
    const utf8::Decoded d = utf8::decode_at(s, i);
    return {d.cp, i, d.len};
}

// Reserves one slot per byte, the most code points the text can hold.
std::vector<Char> decode(std::string_view s) {
    std::vector<Char> out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        Char c = decode_at(s, i);
        out.push_back(c);
        i += c.len;
    }
    return out;
}

// Only lower-case ASCII passes, so callers fold upper case before testing.
bool slug_char(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

std::string sanitize_text(std::string_view text, std::size_t max_chars) {
    std::string out;
    std::size_t kept = 0;
    // The limit counts kept code points, not bytes. With max_chars 2, "a\tbc" gives "ab": the tab
    // is dropped without being counted, and the loop stops after "b".
    for (std::size_t i = 0; i < text.size() && kept < max_chars;) {
        const Char c = decode_at(text, i);
        i += c.len;
        // Drops tab, CR and the other C0 controls, DEL and the C1 range. U+FFFD produced by bad
        // bytes is kept.
        const bool keep = c.cp == 0x0A || (c.cp >= 0x20 && !(c.cp >= 0x7F && c.cp <= 0x9F));
        if (!keep) continue;
        utf8::append(out, c.cp);
        ++kept;
    }
    return out;
}

std::string slugify(std::string_view text) {
    const std::string_view trimmed = trim_white_space(text);
    std::string out;
    // Any other character is dropped. A run of white space or dots collapses to one '-'. The
    // return is true once out reaches 64 bytes, which stops both loops; slug characters are ASCII,
    // so bytes equal characters.
    auto handle = [&out](char32_t c) {
        if (slug_char(c)) {
            out += static_cast<char>(c);
        } else if (is_white_space(c) || c == '.') {
            if (out.empty() || out.back() != '-') out += '-';
        }
        return out.size() >= 64;
    };
    bool full = false;
    for (std::size_t i = 0; i < trimmed.size() && !full;) {
        const Char c = decode_at(trimmed, i);
        i += c.len;
        // ASCII is folded by hand, and other code points go through unicode::to_lower.
        if (c.cp < 0x80) {
            char32_t lower = (c.cp >= 'A' && c.cp <= 'Z') ? c.cp + 32 : c.cp;
            full = handle(lower);
            continue;
        }
        // Each character lower-cased on its own; one may become several.
        std::string one;
        utf8::append(one, c.cp);
        const std::string lowered = unicode::to_lower(one);
        for (const Char& l : decode(lowered)) {
            full = handle(l.cp);
            if (full) break;
        }
    }
    // Dashes are stripped only after the cap, so the result can be shorter than 64. For example, "
    // Mi Preset. " trims to "Mi Preset.", builds "mi-preset-" and returns "mi-preset".
    const auto b = out.find_first_not_of('-');
    // Input with nothing slug-worthy, such as "...", builds "-" and returns empty.
    if (b == std::string::npos) return {};
    const auto e = out.find_last_not_of('-');
    return out.substr(b, e - b + 1);
}

std::string new_preset_id(const std::function<bool(std::string_view)>& id_taken, std::string_view name,
                          const Clock& clock) {
    std::string slug = slugify(name);
    // The cut comes before the suffix is added, so the id is at most 40 + 1 + 6 = 47 bytes. A cut
    // can leave a '-' just before the joining one.
    if (slug.size() > 40) slug.resize(40);
    if (slug.empty()) slug = "preset";
    const auto since_epoch = clock.wall_now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    // A clock reading at or before the epoch seeds 0.
    std::uint64_t x = ns > 0 ? static_cast<std::uint64_t>(ns) : 0;
    // The LCG has full period modulo 2^24, so every suffix comes up before one repeats.
    for (;;) {
        // Only the low 24 bits are shown, as six zero-padded hex digits. For example, ns
        // 0x12ABCDEF gives the suffix "abcdef".
        std::string candidate = fmt::format("{}-{:06x}", slug, x & 0xFFFFFFu);
        // An empty id_taken accepts the first candidate.
        if (!id_taken || !id_taken(candidate)) return candidate;
        x = x * 6364136223846793005ull + 1;
    }
}

// The lambda copies the span, not the strings, and scans every existing id for each candidate.
std::string new_preset_id(std::span<const std::string> existing_ids, std::string_view name, const Clock& clock) {
    return new_preset_id(
        [existing_ids](std::string_view id) {
            for (const auto& e : existing_ids)
                if (e == id) return true;
            return false;
        },
        name, clock);
}

std::string preset_id_from_file_name(const std::filesystem::path& path) {
    std::string last;
    bool have = false;
    // relative_path drops any root name and root directory. Empty parts, from a trailing
    // separator, and "." are skipped, so "dir/x.toml/" still yields "x.toml".
    for (const auto& part : path.relative_path()) {
        const std::string s = part.native();
        if (s.empty() || s == ".") continue;
        last = s;
        have = true;
    }
    // ".." is refused rather than slugified, so it yields an empty id.
    if (!have || last == ".." || !unicode::valid_utf8(last)) return {};
    std::string_view name = last;
    constexpr std::string_view kLong = ".zintu.toml";
    constexpr std::string_view kShort = ".toml";
    // The long suffix is tried first, so "a.zintu.toml" gives "a", not "a-zintu".
    if (name.ends_with(kLong))
        name.remove_suffix(kLong.size());
    else if (name.ends_with(kShort))
        name.remove_suffix(kShort.size());
    return slugify(name);
}

std::vector<std::string> normalize_tags(const std::vector<std::string>& tags) {
    std::vector<std::string> out;
    for (const auto& tag : tags) {
        // The cap counts kept tags and is checked before each one, so empty tags use up no slot.
        if (out.size() >= 8) break;
        // Trimming comes before the 24-character cut, so leading spaces do not take up characters.
        std::string t = unicode::to_lower(sanitize_text(trim_white_space(tag), 24));
        if (!t.empty()) out.push_back(std::move(t));
    }
    return out;
}

std::vector<std::string> parse_tags(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string_view part =
            text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        // Unlike normalize_tags, there is no length cut or character filter here.
        std::string t = unicode::to_lower(trim_white_space(part));
        if (!t.empty()) {
            out.push_back(std::move(t));
            // Parsing stops at the eighth kept tag, and the text after it is ignored.
            if (out.size() >= 8) break;
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

Preset builtin_preset(VisualMode mode, const VisualCfg& params) {
    Preset p;
    // The id is built without slugify, and `params` is stored as given.
    p.id = fmt::format("builtin-{}", visual_mode_key(mode));
    p.name = std::string(visual_mode_display_name(mode));
    p.author = "Zintu";
    p.version = 1;
    p.params = params;
    return p;
}

void Preset::normalize() {
    // The id is re-slugged and can become empty; no fallback id is set here.
    id = slugify(id);
    name = sanitize_text(trim_white_space(name), 60);
    // The fallback is applied after trimming and filtering, so a name made only of spaces or
    // controls also gets it.
    if (name.empty()) name = "Sin nombre";
    author = sanitize_text(trim_white_space(author), 60);
    // The description is not trimmed and keeps its line feeds.
    description = sanitize_text(description, 500);
    tags = normalize_tags(tags);
    // Only 0 is raised; every other value stays as read.
    if (version == 0) version = 1;
    params.sanitize();
}

}  // namespace zintu
