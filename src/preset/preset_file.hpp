#pragma once
// One preset on disk: a small TOML file, read with a size limit and mode-aware
// defaults, written in a fixed layout through a temporary file.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "preset/preset.hpp"
#include "util/error.hpp"

namespace zintu {

// Largest preset file read, in bytes (a file of exactly this size is accepted).
inline constexpr std::size_t kPresetFileLimit = 65536;
// Suffix of exchanged preset files.
inline constexpr std::string_view kPresetExchangeSuffix = ".zintu.toml";
// Extension of the temporary file a save writes before renaming it into place.
inline constexpr std::string_view kPresetTempExtension = "toml.tmp";

// Reads, size-checks, parses and normalises one preset file. Only regular files
// are read (a FIFO or a device is refused without blocking), never more than
// kPresetFileLimit + 1 bytes. `missing`, when given, is set when the file does
// not exist (as opposed to existing but unreadable or invalid).
Result<Preset> read_preset_file(const std::filesystem::path& path, bool* missing = nullptr);

// A normalised preset from the text of a preset file.
Result<Preset> parse_preset(std::string_view text);

// The exact text save_preset writes: all seven root keys, and in [params] only
// the common keys and those of the preset's own mode. Nothing is normalised.
std::string preset_file_text(const Preset& preset);

// Writes the preset's file at `path` (missing folders created) with fs::replace_file:
// through a link to the file it names, through the temporary file temp_path_for(target)
// (a unique name beside it when that one is taken or too long) and a rename over the
// target. A target that is not a regular file is refused. A failure leaves no temporary
// file behind.
Result<void> save_preset(const std::filesystem::path& path, const Preset& preset);

// Whether a file of a preset folder is read as a preset: its name ends in ".toml" after
// something else.
bool is_preset_file_name(std::string_view name);

// `path` with its last extension replaced by "toml.tmp" (added when it has none).
std::filesystem::path temp_path_for(const std::filesystem::path& path);

// Suggested export name: slug of the name ("preset" when empty) + ".zintu.toml".
std::string export_file_name(const Preset& preset);

// A file dialog's extension filter.
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without dots
};
// "Preset de Zintu" with the single extension "toml".
FileFilter preset_file_filter();

// The error "preset inexistente".
Error make_missing_preset_error();

}  // namespace zintu
