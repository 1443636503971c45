// The desktop shell on Linux: zenity or kdialog for the file dialogs, xdg-open for folders.
// Programs are started with an argument vector (never through a shell) from absolute PATH
// folders, and handed absolute paths only.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "platform/linux/shell_args.hpp"
#include "util/fs.hpp"
#include "util/log.hpp"

extern char** environ;

namespace zintu::platform {

namespace linux_shell {

namespace {

// The dialog's text without the newline the program ends it with.
std::string_view without_final_newline(std::string_view out) {
    if (out.ends_with('\n')) out.remove_suffix(1);
    return out;
}

bool is_file(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// A piece of a dialog's answer that is dropped.
void log_not_a_file(std::string_view piece) {
    log::get("zintu::platform")->warn("El diálogo de archivos devolvió algo que no es un archivo: {}", piece);
}

std::string patterns(const FileFilter& filter) {
    std::string out;
    for (const std::string& ext : filter.extensions) {
        if (!out.empty()) out += ' ';
        out += "*." + ext;
    }
    return out;
}

std::string zenity_filter(const FileFilter& filter) { return filter.name + " | " + patterns(filter); }
std::string kdialog_filter(const FileFilter& filter) { return patterns(filter) + "|" + filter.name; }

void attach(DialogTool tool, std::optional<std::uint64_t> parent, std::vector<std::string>& args) {
    if (!parent) return;
    if (tool == DialogTool::Zenity) {
        // Modal and transient for our window, so it never hides behind a topmost fullscreen one.
        args.push_back("--modal");
        args.push_back(fmt::format("--attach={}", *parent));
    } else {
        args.push_back("--attach");
        args.push_back(fmt::format("{}", *parent));
    }
}

}  // namespace

std::vector<std::string> open_files_args(DialogTool tool, const OpenFilesDialog& dialog,
                                         std::optional<std::uint64_t> parent,
                                         const std::filesystem::path& start_folder) {
    std::vector<std::string> args;
    if (tool == DialogTool::Zenity) {
        args = {"zenity", "--file-selection", "--multiple", "--separator=" + std::string(kZenitySeparator),
                "--title=" + dialog.title,
                "--file-filter=" + zenity_filter(dialog.filter), "--filename=" + (start_folder / "").string()};
    } else {
        args = {"kdialog",       "--title",   dialog.title,         "--getopenfilename", start_folder.string(),
                kdialog_filter(dialog.filter), "--multiple", "--separate-output"};
    }
    attach(tool, parent, args);
    return args;
}

std::vector<std::string> save_file_args(DialogTool tool, const SaveFileDialog& dialog,
                                        std::optional<std::uint64_t> parent,
                                        const std::filesystem::path& start_folder) {
    const std::string suggested = (start_folder / dialog.suggested_name).string();
    std::vector<std::string> args;
    if (tool == DialogTool::Zenity) {
        args = {"zenity",
                "--file-selection",
                "--save",
                "--confirm-overwrite",
                "--title=" + dialog.title,
                "--file-filter=" + zenity_filter(dialog.filter),
                "--filename=" + suggested};
    } else {
        // kdialog's save dialog asks before replacing a file by itself.
        args = {"kdialog", "--title", dialog.title, "--getsavefilename", suggested, kdialog_filter(dialog.filter)};
    }
    attach(tool, parent, args);
    return args;
}

std::optional<std::filesystem::path> save_answer(std::string_view out) {
    out = without_final_newline(out);
    if (out.empty()) return std::nullopt;
    return std::filesystem::path(std::string(out));
}

std::vector<std::filesystem::path> zenity_open_answer(std::string_view out) {
    out = without_final_newline(out);
    std::vector<std::filesystem::path> paths;
    while (!out.empty()) {
        const auto sep = out.find(kZenitySeparator);
        const std::string_view piece = out.substr(0, sep);
        // A relative piece would be taken against the working folder: a file nobody chose.
        if (piece.starts_with('/'))
            paths.emplace_back(std::string(piece));
        else if (!piece.empty())
            log_not_a_file(piece);
        if (sep == std::string_view::npos) break;
        out.remove_prefix(sep + kZenitySeparator.size());
    }
    return paths;
}

std::vector<std::filesystem::path> kdialog_open_answer(std::string_view out) {
    out = without_final_newline(out);
    std::vector<std::string_view> lines;
    while (!out.empty()) {
        const auto nl = out.find('\n');
        lines.push_back(out.substr(0, nl));
        if (nl == std::string_view::npos) break;
        out.remove_prefix(nl + 1);
        if (out.empty()) lines.emplace_back();  // the answer ended in an empty line
    }
    const auto starts_path = [&](std::size_t i) { return i == lines.size() || lines[i].starts_with('/'); };

    std::vector<std::filesystem::path> paths;
    std::size_t i = 0;
    while (i < lines.size()) {
        std::optional<std::size_t> end;
        std::string candidate;
        if (lines[i].starts_with('/')) {
            // No path is longer than PATH_MAX, which bounds the joining.
            for (std::size_t j = i; j < lines.size(); ++j) {
                if (j > i) candidate += '\n';
                candidate += lines[j];
                if (candidate.size() >= PATH_MAX) break;
                if (starts_path(j + 1) && is_file(candidate)) {
                    end = j;
                    break;
                }
            }
        }
        if (!end) {
            log_not_a_file(lines[i]);
            ++i;
            continue;
        }
        paths.emplace_back(std::move(candidate));
        i = *end + 1;
    }
    return paths;
}

std::optional<std::filesystem::path> find_program(const std::string& name, const std::string& path_var) {
    std::string_view rest = path_var;
    while (true) {
        const auto colon = rest.find(':');
        const std::filesystem::path dir(std::string(rest.substr(0, colon)));
        if (dir.is_absolute()) {
            const auto candidate = dir / name;
            std::error_code ec;
            if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

}  // namespace linux_shell

namespace {

using namespace linux_shell;

// Dialog output beyond this is read and dropped.
constexpr std::size_t kMaxDialogOutput = 1 << 20;

std::string path_var() {
    const char* p = std::getenv("PATH");
    return p ? std::string(p) : std::string("/usr/local/bin:/usr/bin:/bin");
}

std::filesystem::path start_folder() {
    std::error_code ec;
    if (const char* home = std::getenv("HOME")) {
        const std::filesystem::path h(home);
        if (h.is_absolute() && std::filesystem::is_directory(h, ec)) return h;
    }
    auto cwd = std::filesystem::current_path(ec);
    return ec ? std::filesystem::path("/") : cwd;
}

std::vector<char*> argv_of(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// Starts `program` with the signals the program itself ignores put back to their default:
// SIGPIPE is ignored here (see the runner), and a helper such as xdg-open, a shell script of
// pipelines, relies on it ending a writer whose reader went away.
int spawn_program(pid_t& pid, const std::filesystem::path& program, const posix_spawn_file_actions_t* actions,
                  std::vector<char*>& argv) {
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    const int rc = ::posix_spawn(&pid, program.c_str(), actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    return rc;
}

struct DialogRun {
    bool accepted = false;
    std::string out;
};

// Runs a dialog program and reads its output to the end before waiting for it, so a large
// answer never leaves it blocked on a full pipe.
Result<DialogRun> run_dialog(const std::filesystem::path& program, std::vector<std::string> args) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(fs::errno_text(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv = argv_of(args);
    pid_t pid = 0;
    const int rc = spawn_program(pid, program, &actions, argv);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return fail(fs::errno_text(rc));
    }

    DialogRun run;
    char buf[4096];
    while (true) {
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n > 0) {
            const std::size_t keep = std::min<std::size_t>(static_cast<std::size_t>(n), kMaxDialogOutput - run.out.size());
            run.out.append(buf, keep);
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fds[0]);

    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0) {
        // Reaped elsewhere (children ignored): an answer counts as accepted.
        run.accepted = !run.out.empty();
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        run.accepted = true;
    } else if (!(WIFEXITED(status) && WEXITSTATUS(status) == 1)) {  // 1 is a cancel
        log::get("zintu::platform")
            ->warn("El diálogo de archivos terminó con error ({})",
                   WIFEXITED(status) ? fmt::format("código {}", WEXITSTATUS(status))
                                     : fmt::format("señal {}", WTERMSIG(status)));
    }
    return run;
}

// A dialog's output when the user accepted it; a failure to run it is logged and counts as a
// cancel.
std::optional<std::string> dialog_answer(const std::filesystem::path& program, std::vector<std::string> args) {
    auto run = run_dialog(program, std::move(args));
    if (!run) {
        log::get("zintu::platform")->warn("No se pudo abrir el diálogo de archivos: {:#}", run.error());
        return std::nullopt;
    }
    if (!run->accepted) return std::nullopt;
    return std::move(run->out);
}

class DesktopShell final : public Shell {
public:
    std::vector<std::filesystem::path> open_files(const OpenFilesDialog& dialog,
                                                  std::optional<std::uint64_t> parent) override {
        const auto tool = dialog_tool();
        if (!tool) return {};
        const auto out = dialog_answer(tool->second, open_files_args(tool->first, dialog, parent, start_folder()));
        if (!out) return {};
        return tool->first == DialogTool::Zenity ? zenity_open_answer(*out) : kdialog_open_answer(*out);
    }

    std::optional<std::filesystem::path> save_file(const SaveFileDialog& dialog,
                                                   std::optional<std::uint64_t> parent) override {
        const auto tool = dialog_tool();
        if (!tool) return std::nullopt;
        const auto out = dialog_answer(tool->second, save_file_args(tool->first, dialog, parent, start_folder()));
        if (!out) return std::nullopt;
        return save_answer(*out);
    }

    Result<void> open_folder(const std::filesystem::path& folder) override {
        const auto program = find_program("xdg-open", path_var());
        if (!program) return fail("no se encontró xdg-open");
        std::error_code ec;
        const std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
        if (ec) return fail(fs::errno_text(ec.value()));
        std::vector<std::string> args{"xdg-open", absolute.string()};
        std::vector<char*> argv = argv_of(args);
        pid_t pid = 0;
        const int rc = spawn_program(pid, *program, nullptr, argv);
        if (rc != 0) return fail(fs::errno_text(rc));
        // Reaped on a thread of its own: the file manager may run for as long as it likes.
        try {
            std::thread([pid] {
                int status = 0;
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
            }).detach();
        } catch (const std::system_error&) {
            // No thread: the finished process stays a zombie until the program ends.
        }
        return {};
    }

private:
    // zenity, else kdialog; none logs a warning and the dialog counts as cancelled.
    std::optional<std::pair<DialogTool, std::filesystem::path>> dialog_tool() {
        const std::string path = path_var();
        if (auto z = find_program("zenity", path)) return std::pair{DialogTool::Zenity, *z};
        if (auto k = find_program("kdialog", path)) return std::pair{DialogTool::Kdialog, *k};
        log::get("zintu::platform")->warn("No hay diálogo de archivos: instala zenity o kdialog");
        return std::nullopt;
    }
};

}  // namespace

std::unique_ptr<Shell> create_desktop_shell() { return std::make_unique<DesktopShell>(); }

}  // namespace zintu::platform
