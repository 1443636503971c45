#pragma once
// The one TOML writer behind the settings file and the preset files: one pair a
// line, root pairs first, each table after an empty line under its header, strings
// in the first form that needs no escapes, arrays of two or more items one a line.
#include <string>
#include <string_view>
#include <vector>

namespace zintu::toml_out {

// A string value in the first TOML form that holds it (basic, literal,
// multi-line basic, multi-line literal, escaped).
std::string string_value(std::string_view text);

// An array from already rendered items: "[]", "[x]" or "[\n    a,\n    b,\n]".
std::string array_value(const std::vector<std::string>& items);

inline std::string bool_value(bool b) { return b ? "true" : "false"; }

class Writer {
public:
    // key = value (value already rendered).
    void pair(std::string_view key, std::string_view value);
    // An empty line and "[name]".
    void table(std::string_view name);
    const std::string& text() const { return text_; }
    std::string take() { return std::move(text_); }

private:
    std::string text_;
};

}  // namespace zintu::toml_out
