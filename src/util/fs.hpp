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

// Writes `text` to `tmp`, flushes it to disk and renames it over `target`, so a
// crash never leaves a truncated target. The error is the system's text.
Result<void> write_file_replacing(const std::filesystem::path& tmp, const std::filesystem::path& target,
                                  std::string_view text);

// The system's text for an errno value.
std::string errno_text(int err);

}  // namespace zintu::fs
