#pragma once
// File reading and writing shared by the settings and preset files.
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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
// removed whenever a step fails. The folder is synced after the rename, so the new file
// survives a power cut.
std::expected<void, WriteError> replace_file(const std::filesystem::path& path, std::string_view text,
                                             std::filesystem::path (*temp_for)(const std::filesystem::path&) =
                                                 temp_beside);

// Flushes a folder's entries (a rename in it) to disk; the errno of a failure, else 0. A
// folder that cannot be opened or a file system that cannot sync folders counts as synced.
int sync_folder(const std::filesystem::path& dir);

// Makes `dir` and the folders above it, as std::filesystem::create_directories does; where
// a link to a place not made yet stands in the way, the folder is made where the link
// points and the link stays. The errno of a failure.
std::expected<void, int> create_folders(const std::filesystem::path& dir);

// Whether `name` is a temporary file replace_file makes for a file `own` accepts:
// "NAME.tmp", or "NAME.xxxxxx.tmp" (six lower-case letters or digits).
bool is_temp_name_of(std::string_view name, const std::function<bool(std::string_view)>& own);

// Removes from `dir` the regular files (never a link) that is_temp_name_of accepts and that
// were last changed at least `min_age` ago: the leftovers of saves cut short. Returns what
// was removed.
std::vector<std::filesystem::path> remove_stale_temp_files(const std::filesystem::path& dir,
                                                           const std::function<bool(std::string_view)>& own,
                                                           std::chrono::seconds min_age);

// The system's text for an errno value.
std::string errno_text(int err);

// What the status line says of a save of `file` that failed: the file's name and the
// system's reason, short enough to be read whole (the log keeps the path and every cause).
std::string failed_save_text(const std::filesystem::path& file, const Error& error);

}  // namespace zintu::fs
