/*
 * Builds a list of running processes by reading a procfs tree. refresh walks the numeric
 * directories under the root and calls read_one for each; read_one parses the stat file, resolves
 * the exe link and the first command-line argument, and collects the names. The result is sorted
 * by pid and replaces the stored list only once the directory has been read through. alive and
 * exe_name read a single process directly and leave that list alone, and a zombie or dead process
 * counts as absent in every path.
 */
#include "desktop/process_table.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string_view>

#include "desktop/exe_name.hpp"
#include "util/fs.hpp"
#include "util/utf8.hpp"

namespace zintu::desktop {
namespace {

// Reads at most 16 KiB; with `up_to_nul`, stops once a NUL has been read (the first
// argument of a command line is all that is wanted of it).
std::optional<std::string> read_small_file(const std::string& path, bool up_to_nul = false) {
    // O_CLOEXEC keeps the descriptor out of any program that another thread starts before the
    // close.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string out;
    char buf[1024];
    while (out.size() < 16384) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        // An interrupted read is simply retried; it does not end the file.
        if (n < 0 && errno == EINTR) continue;
        // Zero is end of file; a real error also stops here, and the text read so far is still
        // returned rather than nullopt.
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
        // Only the newest chunk needs scanning: had an earlier chunk held a NUL, the loop would
        // already have stopped.
        if (up_to_nul && std::string_view(buf, static_cast<size_t>(n)).find('\0') != std::string_view::npos) break;
    }
    ::close(fd);
    return out;
}

std::optional<uint32_t> parse_u32(std::string_view s) {
    uint32_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole view must be digits, so "12a" stops at 'a' and is rejected; signs and spaces are
    // rejected the same way.
    if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

struct StatFields {
    std::string comm;
    char state = '?';
    std::optional<uint32_t> parent;
};

// "pid (comm) state ppid ...": comm may hold spaces and ')', so the fields
// after it are taken from behind the last ')'.
std::optional<StatFields> parse_stat(std::string_view text) {
    // '(' is the first one and ')' the last, so a stat line of "42 (a) b) S 1" gives the comm "a)
    // b".
    auto open = text.find('(');
    auto close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    StatFields f;
    f.comm = std::string(text.substr(open + 1, close - open - 1));
    std::string_view rest = text.substr(close + 1);
    auto skip_blank = [&] {
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    };
    skip_blank();
    // The text ended right after the comm, so no state or parent id can be read.
    if (rest.empty()) return std::nullopt;
    f.state = rest.front();
    rest.remove_prefix(1);
    skip_blank();
    // With no further blank, npos makes the substr below take the rest of the text as the parent
    // id.
    auto end = rest.find(' ');
    auto ppid = parse_u32(rest.substr(0, end));
    if (!ppid) return std::nullopt;
    // A parent id of 0 is left as none, which makes the process a root of the tree.
    if (*ppid != 0) f.parent = *ppid;
    return f;
}

std::optional<std::string> exe_basename(const std::string& dir) {
    char buf[4096];
    // readlink writes no NUL, and a result that fills the whole buffer may be cut short, so it is
    // refused below.
    ssize_t n = ::readlink((dir + "/exe").c_str(), buf, sizeof buf);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return std::nullopt;
    std::string_view target(buf, static_cast<size_t>(n));
    constexpr std::string_view deleted = " (deleted)";
    // The kernel adds " (deleted)" to the link once the executable file has been removed; the name
    // before it is still the program's.
    if (target.ends_with(deleted)) target.remove_suffix(deleted.size());
    auto slash = target.rfind('/');
    if (slash != std::string_view::npos) target.remove_prefix(slash + 1);
    if (target.empty()) return std::nullopt;
    return std::string(target);
}

// The base name of the first argument; none for a kernel thread (empty command line).
std::optional<std::string> first_arg_basename(const std::string& dir) {
    auto cmdline = read_small_file(dir + "/cmdline", true);
    if (!cmdline) return std::nullopt;
    std::string_view arg0(*cmdline);
    // Without a NUL, find gives npos and the whole text read (at most about 16 KiB) is taken as
    // the argument.
    arg0 = arg0.substr(0, arg0.find('\0'));
    auto slash = arg0.rfind('/');
    if (slash != std::string_view::npos) arg0.remove_prefix(slash + 1);
    if (arg0.empty()) return std::nullopt;
    return std::string(arg0);
}

}  // namespace

bool process_named(const ProcessInfo& process, std::string_view name) {
    return program_named(process.exe_name, process.other_names, name);
}

ProcProcessTable::ProcProcessTable(std::filesystem::path root) : root_(std::move(root)) {}

std::optional<ProcessInfo> ProcProcessTable::read_one(uint32_t pid) const {
    const std::string dir = root_.string() + "/" + std::to_string(pid);
    auto stat = read_small_file(dir + "/stat");
    if (!stat) return std::nullopt;
    auto fields = parse_stat(*stat);
    // A process that has ended but is not reaped yet (a zombie) runs no more: it has no
    // executable, plays nothing and owns no window.
    if (!fields || fields->state == 'Z' || fields->state == 'X') return std::nullopt;
    ProcessInfo info;
    info.pid = pid;
    info.parent = fields->parent;
    // When the exe link cannot be read, as for another user's process or a kernel thread, the comm
    // from stat stands in.
    info.exe_name = utf8::repair(exe_basename(dir).value_or(fields->comm));
    // The comm is tried first, then the argument's base name. For exe "pacat", comm "paplay" and
    // argument "paplay", other_names ends as {"paplay"}.
    for (std::optional<std::string> other : {std::optional(fields->comm), first_arg_basename(dir)}) {
        if (!other || other->empty()) continue;
        std::string name = utf8::repair(*other);
        if (name != info.exe_name && std::ranges::find(info.other_names, name) == info.other_names.end())
            info.other_names.push_back(std::move(name));
    }
    return info;
}

Result<void> ProcProcessTable::refresh() {
    DIR* d = ::opendir(root_.c_str());
    if (!d) return fail(fmt::format("leyendo {}: {}", root_.string(), fs::errno_text(errno)));
    std::vector<ProcessInfo> list;
    while (dirent* e = ::readdir(d)) {
        auto pid = parse_u32(e->d_name);
        // Entries such as "self" or "net" fail the parse and are skipped, as is a directory named
        // 0.
        if (!pid || *pid == 0) continue;
        // A process that ends while the table is read simply drops out.
        if (auto info = read_one(*pid)) list.push_back(std::move(*info));
    }
    ::closedir(d);
    // readdir returns entries in no set order, so sorting gives the ascending pid order that
    // processes() promises.
    std::sort(list.begin(), list.end(), [](const ProcessInfo& a, const ProcessInfo& b) { return a.pid < b.pid; });
    // The list is swapped in only here, so a failed opendir above leaves the previous list as it
    // was.
    list_ = std::move(list);
    return {};
}

bool ProcProcessTable::alive(uint32_t pid) const {
    if (pid == 0) return false;
    auto stat = read_small_file(root_.string() + "/" + std::to_string(pid) + "/stat");
    if (!stat) return false;
    auto fields = parse_stat(*stat);
    return fields && fields->state != 'Z' && fields->state != 'X';
}

// Reads the process in full through read_one and then keeps only its executable name.
std::optional<std::string> ProcProcessTable::exe_name(uint32_t pid) const {
    auto info = read_one(pid);
    if (!info) return std::nullopt;
    return std::move(info->exe_name);
}

Result<std::vector<ProcessInfo>> snapshot_processes() {
    ProcProcessTable table;
    // An error from refresh is passed on, and no partial list is returned.
    if (auto r = table.refresh(); !r) return propagate(r);
    return table.processes();
}

}  // namespace zintu::desktop
