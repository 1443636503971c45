#pragma once
// File reading and writing shared by the settings and preset files.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace zintu::fs {

struct ReadError {
    enum class Kind { NotFound, NotRegular, TooLarge, Io } kind;
    std::string message;  // the system's text, or ours for NotRegular / TooLarge
};

// Reads a regular file (following links); a FIFO or a device is refused without
// blocking. At most limit + 1 bytes are read: more than `limit` is TooLarge.
std::expected<std::string, ReadError> read_regular_file(const std::filesystem::path& path,
                                                        size_t limit = static_cast<size_t>(-1));

// What a failed replace_file is about.
struct WriteError {
    std::filesystem::path path;  // the temporary file when making or filling it failed, else the target
    std::string message;         // the system's text, or ours for a target that is not a regular file
};

// The usual temporary file for a target: its name with ".tmp" added.
std::filesystem::path temp_beside(const std::filesystem::path& target);

// Replaces the file at `path` with `text`. A link is written through: the file it finally
// names is replaced, and the link stays. An existing target that is not a regular file is
// refused before anything is written. The text goes to a temporary file in the target's
// folder, made new (never opened where something already stands, never through a link):
// `temp_for(target)` when that name is free, else a unique name beside it. It is flushed to
// disk and renamed over the target, so a crash never leaves a truncated target, and it is
// removed whenever a step fails.
std::expected<void, WriteError> replace_file(const std::filesystem::path& path, std::string_view text,
                                             std::filesystem::path (*temp_for)(const std::filesystem::path&) =
                                                 temp_beside);

// The system's text for an errno value.
std::string errno_text(int err);

}  // namespace zintu::fs
