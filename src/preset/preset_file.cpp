/*
 * Reads and writes single preset files. read_preset_file loads the bytes through
 * fs::read_regular_file, checks UTF-8 and hands the text to parse_preset. parse_preset checks size
 * and key depth, parses TOML, maps the root through read_root and normalises the result. read_root
 * takes fallbacks for absent keys, and each wrong kind becomes an error naming what was found,
 * what was expected and the key. The writing path is the reverse: preset_file_text emits six root
 * pairs, then [params] limited by kept_keys, and save_preset writes that text with
 * fs::replace_file.
 */
#include "preset/preset_file.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <sstream>
#include <system_error>
#include <sys/stat.h>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "preset/key_groups.hpp"
#include "preset/visual_toml.hpp"
#include "util/fs.hpp"
#include "util/toml_depth.hpp"
#include "util/toml_write.hpp"
#include "util/unicode.hpp"

namespace zintu {
namespace {

constexpr std::string_view kInvalidPreset = "el archivo no es un preset válido";

// Scalars include their value in the text, so an integer 5 reads "integer `5`" in the error.
std::string kind_name(const toml::node& n) {
    switch (n.type()) {
        case toml::node_type::table: return "map";
        case toml::node_type::array: return "sequence";
        case toml::node_type::string: return fmt::format("string \"{}\"", n.as_string()->get());
        case toml::node_type::integer: return fmt::format("integer `{}`", n.as_integer()->get());
        case toml::node_type::floating_point: return fmt::format("floating point `{}`", n.as_floating_point()->get());
        case toml::node_type::boolean: return fmt::format("boolean `{}`", n.as_boolean()->get());
        case toml::node_type::date: return "date";
        case toml::node_type::time: return "time";
        case toml::node_type::date_time: return "date-time";
        default: return "value";
    }
}

Error invalid_type(const toml::node& n, std::string_view expected, std::string_view key) {
    return Error(fmt::format("invalid type: {}, expected {} for key `{}`", kind_name(n), expected, key));
}

// A string, or a date-time kind read as its TOML text.
std::optional<std::string> text_of(const toml::node& n) {
    if (auto s = n.as_string()) return s->get();
    // Unquoted TOML dates and times are accepted and turned into text as the library's stream
    // output prints them.
    std::ostringstream out;
    if (auto d = n.as_date()) {
        out << d->get();
    } else if (auto t = n.as_time()) {
        out << t->get();
    } else if (auto dt = n.as_date_time()) {
        out << dt->get();
    } else {
        return std::nullopt;
    }
    return out.str();
}

// An absent key yields the fallback. A present key of a non-text kind is an error, never the
// fallback.
Result<std::string> read_text(const toml::table& root, std::string_view key, std::string fallback) {
    const toml::node* n = root.get(key);
    if (!n) return fallback;
    if (auto t = text_of(*n)) return std::move(*t);
    return std::unexpected(invalid_type(*n, "a string", key));
}

Result<Preset> read_root(const toml::table& root) {
    Preset p;
    auto id = read_text(root, "id", "");
    if (!id) return propagate(id);
    p.id = std::move(*id);
    auto name = read_text(root, "name", "Sin nombre");
    if (!name) return propagate(name);
    p.name = std::move(*name);
    auto author = read_text(root, "author", "");
    if (!author) return propagate(author);
    p.author = std::move(*author);
    auto description = read_text(root, "description", "");
    if (!description) return propagate(description);
    p.description = std::move(*description);

    // Each tag must be text, so one number in the array fails the whole preset instead of being
    // skipped.
    if (const toml::node* tags = root.get("tags")) {
        const toml::array* arr = tags->as_array();
        if (!arr) return std::unexpected(invalid_type(*tags, "a sequence", "tags"));
        for (const toml::node& item : *arr) {
            auto t = text_of(item);
            if (!t) return std::unexpected(invalid_type(item, "a string", "tags"));
            p.tags.push_back(std::move(*t));
        }
    }

    if (const toml::node* version = root.get("version")) {
        const auto* i = version->as_integer();
        if (!i) return std::unexpected(invalid_type(*version, "u32", "version"));
        const int64_t v = i->get();
        // The range is checked before the cast, so -1 or 4294967296 fails instead of wrapping. A
        // version of 0 passes here and normalize later raises it to 1.
        if (v < 0 || v > int64_t{UINT32_MAX})
            return fail(fmt::format("invalid value: integer `{}`, expected u32 for key `version`", v));
        p.version = static_cast<uint32_t>(v);
    }

    if (const toml::node* params = root.get("params")) {
        // A table takes its missing keys from its own mode's defaults; a positional
        // array (or anything else) is read as it is.
        VisualCfg defaults;
        // When "preset" is absent or unreadable, WavyForm3 is used for the defaults. The value
        // itself still goes on to read_visual_cfg_value with the rest.
        if (const toml::table* t = params->as_table()) {
            VisualMode mode = VisualMode::WavyForm3;
            if (const toml::node* m = t->get("preset")) {
                if (auto read = visual_mode_from_value(*m)) mode = *read;
            }
            // A file of mode X that lacks one of its keys gets mode X's default, not the plain
            // record's.
            defaults = VisualCfg::mode_defaults(mode);
        }
        auto cfg = read_visual_cfg_value(*params, defaults);
        if (!cfg) return propagate(cfg);
        p.params = *cfg;
    } else {
        // Without [params], the plain default record is used.
        p.params = VisualCfg();
    }
    return p;
}

// The keys a file of this mode keeps: the common ones and the mode's own.
std::vector<std::string_view> kept_keys(VisualMode mode) {
    // For the wavy mode this gives 31 + 9 = 40 keys, since none of its keys is common. The find
    // keeps the list free of duplicates for any mode.
    std::vector<std::string_view> keys(COMMON_KEYS.begin(), COMMON_KEYS.end());
    for (std::string_view k : mode_keys(mode))
        if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
    return keys;
}

}  // namespace

Result<Preset> parse_preset(std::string_view text) {
    // Oversized text is refused before any parsing, using the same limit as file reads.
    if (text.size() > kPresetFileLimit) return fail("el preset es demasiado grande");
    // Key nesting is checked on the raw text, so over-deep input never reaches toml::parse.
    if (auto deep = toml_key_depth_error(text))
        return std::unexpected(Error(std::move(*deep)).context(std::string(kInvalidPreset)));
    toml::table root;
    try {
        root = toml::parse(text);
    } catch (const toml::parse_error& e) {
        // The line and column are taken from where the error's source range begins.
        const auto& pos = e.source().begin;
        return std::unexpected(
            Error(fmt::format("{} (línea {}, columna {})", e.description(), pos.line, pos.column))
                .context(std::string(kInvalidPreset)));
    }
    auto p = read_root(root);
    if (!p) return propagate(p, std::string(kInvalidPreset));
    // Every successfully parsed preset is normalised before it is returned.
    p->normalize();
    return p;
}

Result<Preset> read_preset_file(const std::filesystem::path& path, bool* missing) {
    if (missing) *missing = false;
    auto text = fs::read_regular_file(path, kPresetFileLimit);
    if (!text) {
        using K = fs::ReadError::Kind;
        if (text.error().kind == K::TooLarge) {
            // A regular file: its size is there without reading further.
            std::error_code ec;
            // When the size cannot be read, limit + 1 is shown instead, the smallest size that is
            // too large.
            const auto size = std::filesystem::file_size(path, ec);
            return fail(fmt::format("el archivo pesa {} bytes (máximo {})",
                                    ec ? kPresetFileLimit + 1 : size, kPresetFileLimit));
        }
        // "Missing" means the file's metadata cannot be read at all (no such file,
        // or a path through something that is not a folder).
        struct stat st {};
        // The out-flag is set only when the caller passed one. A file that exists but cannot be
        // read leaves it false.
        if (missing && (text.error().kind == K::NotFound || ::stat(path.c_str(), &st) != 0)) *missing = true;
        return std::unexpected(Error(text.error().message).context(fmt::format("leyendo {}", path.string())));
    }
    // The text is validated before parsing, so the TOML parser sees only valid UTF-8.
    if (!unicode::valid_utf8(*text))
        return std::unexpected(Error("el contenido no es UTF-8 válido").context(fmt::format("leyendo {}", path.string())));
    return parse_preset(*text);
}

std::string preset_file_text(const Preset& preset) {
    toml_out::Writer out;
    std::vector<std::string> tags;
    tags.reserve(preset.tags.size());
    // Each tag is quoted on its own and then joined as one array value.
    for (const auto& t : preset.tags) tags.push_back(toml_out::string_value(t));
    out.pair("author", toml_out::string_value(preset.author));
    out.pair("description", toml_out::string_value(preset.description));
    out.pair("id", toml_out::string_value(preset.id));
    out.pair("name", toml_out::string_value(preset.name));
    out.pair("tags", toml_out::array_value(tags));
    out.pair("version", fmt::format("{}", preset.version));
    // All root pairs are written before this header, since TOML keys after a table header belong
    // to that table.
    out.table("params");
    // Keys outside the list are left out even if set. For example, a ring preset's line_count is
    // never saved.
    const auto keys = kept_keys(preset.params.preset);
    write_visual_cfg_pairs(out, preset.params, keys);
    return out.take();
}

bool is_preset_file_name(std::string_view name) {
    const auto dot = name.rfind('.');
    // The test is case-sensitive and takes the last dot only. "a.zintu.toml" matches; "a.TOML",
    // ".toml" and "x.toml.tmp" do not, so temporary files are not read as presets.
    return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "toml";
}

std::filesystem::path temp_path_for(const std::filesystem::path& path) {
    std::filesystem::path tmp = path;
    // Only the last extension is replaced, so "p/a.zintu.toml" becomes "p/a.zintu.toml.tmp".
    tmp.replace_extension(kPresetTempExtension);
    return tmp;
}

Result<void> save_preset(const std::filesystem::path& path, const Preset& preset) {
    const auto parent = path.parent_path();
    // A bare file name has no parent, so no folder is created.
    if (!parent.empty()) {
        if (auto made = fs::create_folders(parent); !made) {
            return std::unexpected(Error(fs::errno_text(made.error()))
                                       .context(fmt::format("creando {}", parent.string())));
        }
    }
    auto written = fs::replace_file(path, preset_file_text(preset), temp_path_for);
    if (!written) {
        return std::unexpected(
            Error(std::move(written.error().message)).context(fmt::format("escribiendo {}", written.error().path.string())));
    }
    return {};
}

std::string export_file_name(const Preset& preset) {
    std::string slug = slugify(preset.name);
    if (slug.empty()) slug = "preset";
    // For example, the name "Noche Azul" gives "noche-azul.zintu.toml". The only length cut is
    // slugify's 64 bytes.
    return slug + std::string(kPresetExchangeSuffix);
}

FileFilter preset_file_filter() { return FileFilter{"Preset de Zintu", {"toml"}}; }

Error make_missing_preset_error() { return Error("preset inexistente"); }

}  // namespace zintu
