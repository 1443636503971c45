#pragma once
// The argument vectors of the desktop's dialog programs.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.hpp"

namespace zintu::platform::linux_shell {

enum class DialogTool : std::uint8_t { Zenity, Kdialog };

// What zenity puts between the chosen files. A file name may hold any byte but "/" and NUL (a
// newline or the usual "|" included), and GTK hands out canonical absolute paths, which never
// hold a "." component nor end in "/": so "/./" never occurs inside one.
inline constexpr std::string_view kZenitySeparator = "/./";

std::vector<std::string> open_files_args(DialogTool tool, const OpenFilesDialog& dialog,
                                         std::optional<std::uint64_t> parent,
                                         const std::filesystem::path& start_folder);
// `start_folder` is absolute, so the suggested path never reads as an option.
std::vector<std::string> save_file_args(DialogTool tool, const SaveFileDialog& dialog,
                                        std::optional<std::uint64_t> parent,
                                        const std::filesystem::path& start_folder);

// A save dialog's answer is one path: only the final newline is the program's. None when empty.
std::optional<std::filesystem::path> save_answer(std::string_view out);

// zenity's answer to the open dialog: the paths between separators, empty pieces skipped; a
// piece that is not an absolute path never stands for a file (it is logged and dropped).
std::vector<std::filesystem::path> zenity_open_answer(std::string_view out);

// kdialog's answer to the open dialog: one path a line, although a name may hold a newline too.
// Lines are joined back into the shortest run that names an existing file and is followed by a
// line that can start a path ("/"); a line that ends up in no such run never stands for a file
// (it is logged and dropped).
std::vector<std::filesystem::path> kdialog_open_answer(std::string_view out);

// An executable file named `name` in an absolute folder of `path_var` (a PATH value); relative
// folders are skipped, so the working folder never supplies a program.
std::optional<std::filesystem::path> find_program(const std::string& name, const std::string& path_var);

}  // namespace zintu::platform::linux_shell
