/*
 * Parses chord texts such as "ctrl+alt+v" into a Hotkey and maps canonical key names to X11 keysym
 * names, both through one key table built on first use. Each entry holds a canonical name, an X11
 * name and aliases. parse_hotkey splits the chord on "+", trims and lowercases each part, ORs
 * modifiers into bits and looks the single key up in the table. The key's position in the table
 * becomes part of the id, so the table's order decides every id.
 */
#include "platform/hotkey.hpp"

#include <array>
#include <vector>

#include <fmt/format.h>

#include "util/unicode.hpp"

namespace zintu::platform {
namespace {

struct KeyName {
    std::string canonical;
    std::string x11;
    std::vector<std::string> aliases;
};

// Built once, on first call, as a function-local static. Index order: letters a–z at 0–25, digits
// at 26–35, f1–f24 at 36–59, then the named keys; inserting or reordering entries changes every
// later id.
const std::vector<KeyName>& key_table() {
    static const std::vector<KeyName> table = [] {
        std::vector<KeyName> t;
        for (char c = 'a'; c <= 'z'; ++c) {
            std::string s(1, c);
            // The "key"/"digit" aliases accept codes such as "KeyQ" or "Digit1" once the part is
            // lowercased.
            t.push_back({s, s, {"key" + s}});
        }
        for (char c = '0'; c <= '9'; ++c) {
            std::string s(1, c);
            t.push_back({s, s, {"digit" + s}});
        }
        // Canonical names are lowercase ("f11") while the X11 names are capitalised ("F11").
        for (int i = 1; i <= 24; ++i) t.push_back({fmt::format("f{}", i), fmt::format("F{}", i), {}});
        const std::vector<KeyName> named = {
            {"space", "space", {}},
            {"enter", "Return", {"return"}},
            {"escape", "Escape", {"esc"}},
            {"tab", "Tab", {}},
            {"backspace", "BackSpace", {}},
            {"delete", "Delete", {"del"}},
            {"insert", "Insert", {"ins"}},
            {"home", "Home", {}},
            {"end", "End", {}},
            {"pageup", "Prior", {}},
            {"pagedown", "Next", {}},
            {"up", "Up", {"arrowup"}},
            {"down", "Down", {"arrowdown"}},
            {"left", "Left", {"arrowleft"}},
            {"right", "Right", {"arrowright"}},
            {"minus", "minus", {"-"}},
            {"equal", "equal", {"="}},
            {"comma", "comma", {","}},
            {"period", "period", {"."}},
            {"slash", "slash", {"/"}},
            {"backslash", "backslash", {"\\"}},
            {"semicolon", "semicolon", {";"}},
            {"quote", "apostrophe", {"'"}},
            {"backquote", "grave", {"`"}},
            {"bracketleft", "bracketleft", {"["}},
            {"bracketright", "bracketright", {"]"}},
            {"printscreen", "Print", {"print"}},
            {"pause", "Pause", {}},
        };
        t.insert(t.end(), named.begin(), named.end());
        return t;
    }();
    return table;
}

// Only spaces and tabs count as blanks; other whitespace stays part of the name and then fails the
// lookup.
std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Exact match against an already lowercased part; "cmdorctrl" maps to Ctrl, and
// meta/win/cmd/command all map to Super.
std::optional<std::uint32_t> modifier_of(std::string_view part) {
    static const std::array<std::pair<std::string_view, std::uint32_t>, 11> mods = {{
        {"ctrl", ModCtrl}, {"control", ModCtrl}, {"alt", ModAlt}, {"option", ModAlt},
        {"shift", ModShift}, {"super", ModSuper}, {"meta", ModSuper}, {"win", ModSuper},
        {"cmd", ModSuper}, {"command", ModSuper}, {"cmdorctrl", ModCtrl},
    }};
    for (const auto& [name, bit] : mods)
        if (name == part) return bit;
    return std::nullopt;
}

}  // namespace

Result<Hotkey> parse_hotkey(std::string_view chord) {
    // A blank chord gets its own message; otherwise it would be reported as an empty part.
    if (trim_blanks(chord).empty()) return fail("atajo vacío");
    std::uint32_t modifiers = 0;
    std::optional<std::size_t> key_index;
    std::string key_text;
    std::size_t start = 0;
    // After the last part, start becomes size+1 and ends the loop. A trailing "+" keeps it running
    // once more: "ctrl+" leaves start at 5 == size, and the empty fifth part fails.
    while (start <= chord.size()) {
        std::size_t plus = chord.find('+', start);
        std::string_view raw = chord.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
        start = plus == std::string_view::npos ? chord.size() + 1 : plus + 1;
        std::string part = unicode::ascii_lower(trim_blanks(raw));
        if (part.empty()) return fail(fmt::format("parte vacía en '{}'", chord));
        // Modifiers are checked before keys and ORed in, so a repeated modifier ("ctrl+ctrl+v") is
        // accepted.
        if (auto bit = modifier_of(part)) {
            modifiers |= *bit;
            continue;
        }
        const auto& table = key_table();
        std::optional<std::size_t> found;
        // The first matching entry wins, whether it matched by canonical name or by alias.
        for (std::size_t i = 0; i < table.size() && !found; ++i) {
            if (table[i].canonical == part) found = i;
            for (const auto& a : table[i].aliases)
                if (a == part) found = i;
        }
        if (!found) return fail(fmt::format("tecla desconocida '{}'", trim_blanks(raw)));
        // The lookup comes before this check, so in "a+zz" the unknown key is reported. A second
        // known key, as in "a+b", is reported here.
        if (key_index) return fail(fmt::format("más de una tecla en '{}'", chord));
        key_index = found;
        key_text = std::string(trim_blanks(raw));
    }
    if (!key_index) return fail(fmt::format("falta la tecla en '{}'", chord));
    Hotkey h;
    h.modifiers = modifiers;
    // The canonical name is stored, so "alt+KeyQ" and "alt+q" give equal Hotkeys.
    h.key = key_table()[*key_index].canonical;
    // Modifier bits go above bit 16 and the table index plus one goes below it. Example:
    // ctrl+alt+v gives modifiers 2|4 = 6 and v at index 21, so id = (6 << 16) | 22 = 393238. The
    // +1 keeps every parsed id non-zero, even for a bare "a".
    h.id = (modifiers << 16) | static_cast<std::uint32_t>(*key_index + 1);
    return h;
}

// Returns an empty view for an unknown name. A found view points into the static table and stays
// valid.
std::string_view hotkey_x11_keysym_name(std::string_view key) {
    for (const auto& k : key_table())
        if (k.canonical == key) return k.x11;
    return {};
}

}  // namespace zintu::platform
