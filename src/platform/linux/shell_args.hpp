#pragma once
// The argument vectors of the desktop's dialog programs.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell.hpp"

namespace zintu::platform::linux_shell {

enum class DialogTool : std::uint8_t { Zenity, Kdialog };

// Files are separated by newlines in the dialogs' output: the usual "|" can be part of a name.
std::vector<std::string> open_files_args(DialogTool tool, const OpenFilesDialog& dialog,
                                         std::optional<std::uint64_t> parent,
                                         const std::filesystem::path& start_folder);
// `start_folder` is absolute, so the suggested path never reads as an option.
std::vector<std::string> save_file_args(DialogTool tool, const SaveFileDialog& dialog,
                                        std::optional<std::uint64_t> parent,
                                        const std::filesystem::path& start_folder);

// The paths of a dialog's output: one per line, empty lines skipped.
std::vector<std::filesystem::path> split_dialog_output(const std::string& out);

// An executable file named `name` in an absolute folder of `path_var` (a PATH value); relative
// folders are skipped, so the working folder never supplies a program.
std::optional<std::filesystem::path> find_program(const std::string& name, const std::string& path_var);

}  // namespace zintu::platform::linux_shell
