#pragma once
// The desktop's own file dialogs and file manager, as the panel's commands need them.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "preset/preset_file.hpp"
#include "util/error.hpp"

namespace zintu::platform {

struct OpenFilesDialog {
    std::string title;
    FileFilter filter;
};

struct SaveFileDialog {
    std::string title;
    FileFilter filter;
    std::string suggested_name;  // a file name, no folder
};

class Shell {
public:
    virtual ~Shell() = default;

    // A modal dialog for several files, over the window `parent` when given. The chosen paths
    // in the dialog's order; empty when cancelled or when no dialog can be shown.
    virtual std::vector<std::filesystem::path> open_files(const OpenFilesDialog& dialog,
                                                          std::optional<std::uint64_t> parent) = 0;
    // A modal save dialog that asks before replacing a file; none when cancelled.
    virtual std::optional<std::filesystem::path> save_file(const SaveFileDialog& dialog,
                                                           std::optional<std::uint64_t> parent) = 0;
    // Shows the folder in the file manager without waiting for it.
    virtual Result<void> open_folder(const std::filesystem::path& folder) = 0;
};

// zenity (else kdialog) for the dialogs and xdg-open for folders, found on PATH.
std::unique_ptr<Shell> create_desktop_shell();

}  // namespace zintu::platform
