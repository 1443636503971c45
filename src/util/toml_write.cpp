/*
 * Renders TOML values and collects them into the text of the settings and preset files.
 * string_value tests the text for control bytes, line feeds, backslashes, quotes and quote runs,
 * picks the first of five forms that can hold it, and falls back to an escaped basic string. The
 * helpers build each form by appending into one reserved string. array_value joins items that are
 * already rendered. Writer appends pairs and table headers to its single buffer in call order, so
 * callers must emit root pairs before the first table.
 */
#include "util/toml_write.hpp"

#include <fmt/format.h>

namespace zintu::toml_out {
namespace {

// Tab and line feed do not count, so text holding only those can still use a literal or multi-line
// form; DEL (0x7F) does count.
bool is_control(unsigned char c) { return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7f; }

bool has_control(std::string_view s) {
    for (unsigned char c : s)
        if (is_control(c)) return true;
    return false;
}

bool has(std::string_view s, char c) { return s.find(c) != std::string_view::npos; }
bool has(std::string_view s, std::string_view sub) { return s.find(sub) != std::string_view::npos; }

// Escapes for the basic forms; a tab is always "\t".
void escape_into(std::string& out, std::string_view s, bool multiline) {
    // Length of the current run of quotes in the multi-line form: every third one is escaped, so
    // no three raw quotes ever close the string early; `""""` becomes `""\""`.
    int quotes = 0;
    for (unsigned char c : s) {
        if (c == '"') {
            if (!multiline) {
                out += "\\\"";
            } else if (++quotes == 3) {
                out += "\\\"";
                quotes = 0;
            } else {
                out += '"';
            }
            continue;
        }
        // Any other byte ends the run.
        quotes = 0;
        switch (c) {
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            case '\\': out += "\\\\"; break;
            // Kept raw: the single-line basic form is only chosen for text without a line feed.
            case '\n': out += '\n'; break;
            default:
                if (is_control(c))
                    out += fmt::format("\\u{:04X}", static_cast<unsigned>(c));
                else
                    out += static_cast<char>(c);
        }
    }
}

// open + body + close, appended in place (g++ 12 warns falsely on `"'" + std::string(s)`).
std::string enclosed(std::string_view open, std::string_view body, std::string_view close) {
    std::string out;
    out.reserve(open.size() + body.size() + close.size());
    out.append(open).append(body).append(close);
    return out;
}

// The basic form "..." or the multi-line one """lead...""", escaped. Built by appending only:
// assigning a literal to a std::string makes g++ 12 -O3 warn falsely (-Wrestrict).
std::string basic_form(std::string_view s, bool multiline, std::string_view lead) {
    const std::string_view quote = multiline ? "\"\"\"" : "\"";
    std::string out;
    out.reserve(2 * quote.size() + lead.size() + s.size());
    out.append(quote).append(lead);
    escape_into(out, s, multiline);
    out.append(quote);
    return out;
}

}  // namespace

std::string string_value(std::string_view s) {
    const bool control = has_control(s);
    const bool lf = has(s, '\n');
    // Needs nothing escaped, so the plain basic form is used.
    if (!control && !lf && !has(s, '\\') && !has(s, '"')) return basic_form(s, false, "");
    // A literal string holds backslashes and quotes as they are, but no apostrophe and no control
    // byte.
    if (!control && !lf && !has(s, '\'')) return enclosed("'", s, "'");
    // TOML drops a line feed right after the opening delimiter, so one is added in front to keep
    // the text's own line breaks intact.
    const std::string_view lead = lf ? "\n" : "";
    if (!control && !has(s, '\\') && !has(s, "\"\"\"")) return basic_form(s, true, lead);
    if (!control && !has(s, "'''")) return enclosed(lf ? "'''\n" : "'''", s, "'''");
    // Control bytes or both delimiters present: escaping is the only way left.
    return lf ? basic_form(s, true, "\n") : basic_form(s, false, "");
}

std::string array_value(const std::vector<std::string>& items) {
    if (items.empty()) return "[]";
    // A single item stays on one line.
    if (items.size() == 1) return enclosed("[", items[0], "]");
    std::string out = "[";
    for (const auto& item : items) {
        out += "\n    ";
        out += item;
        out += ',';
    }
    out += "\n]";
    return out;
}

void Writer::pair(std::string_view key, std::string_view value) {
    text_ += key;
    text_ += " = ";
    text_ += value;
    text_ += '\n';
}

void Writer::table(std::string_view name) {
    // A blank line before each header except at the very start.
    if (!text_.empty()) text_ += '\n';
    text_ += '[';
    text_ += name;
    text_ += "]\n";
}

}  // namespace zintu::toml_out
