#include "util/fs.hpp"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <optional>
#include <random>
#include <utility>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/unicode.hpp"
#include "util/xorshift.hpp"

namespace zintu::fs {

namespace {
constexpr std::string_view kNotRegular = "no es un archivo normal";
// A temporary file's name when the usual one is taken: "NAME.xxxxxx.tmp", the x's drawn from
// these characters (the leftovers of saves cut short are recognised by the same shape).
constexpr std::string_view kUniqueChars = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kUniqueLength = 6;
}

std::string errno_text(int err) {
    return fmt::format("{} (os error {})", std::strerror(err), err);
}

std::expected<std::string, ReadError> read_regular_file(const std::filesystem::path& path, size_t limit) {
    using K = ReadError::Kind;
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        int err = errno;
        return std::unexpected(ReadError{err == ENOENT ? K::NotFound : K::Io, errno_text(err)});
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        return std::unexpected(ReadError{K::Io, errno_text(err)});
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return std::unexpected(ReadError{K::Io, errno_text(EISDIR)});
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::unexpected(ReadError{K::NotRegular, std::string(kNotRegular)});
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::string out;
    const size_t cap = limit == static_cast<size_t>(-1) ? limit : limit + 1;
    char buf[16384];
    while (out.size() < cap) {
        size_t want = std::min(sizeof buf, cap - out.size());
        ssize_t n = ::read(fd, buf, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return std::unexpected(ReadError{K::Io, errno_text(err)});
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    if (limit != static_cast<size_t>(-1) && out.size() > limit)
        return std::unexpected(ReadError{K::TooLarge, fmt::format("más de {} bytes", limit)});
    return out;
}

std::filesystem::path temp_beside(const std::filesystem::path& target) { return target.string() + ".tmp"; }

namespace {

// Links are followed at most this many times, as the system does.
constexpr int kMaxLinks = 40;

// The file `path` finally names: links are followed one by one (a relative one from its own
// folder), and a name where nothing stands ends the walk. `st` is filled when something
// stands there; the error is errno's.
std::expected<std::filesystem::path, int> final_target(const std::filesystem::path& path, struct stat& st,
                                                       bool& exists) {
    std::filesystem::path cur = path;
    for (int hops = 0;; ++hops) {
        if (::lstat(cur.c_str(), &st) != 0) {
            if (errno != ENOENT) return std::unexpected(errno);
            exists = false;
            return cur;
        }
        if (!S_ISLNK(st.st_mode)) {
            exists = true;
            return cur;
        }
        if (hops == kMaxLinks) return std::unexpected(ELOOP);
        std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        for (;;) {
            ssize_t n = ::readlink(cur.c_str(), link.data(), link.size());
            if (n < 0) return std::unexpected(errno);
            if (static_cast<size_t>(n) < link.size()) {
                link.resize(static_cast<size_t>(n));
                break;
            }
            link.resize(link.size() * 2);  // it grew since lstat
        }
        const std::filesystem::path next = link;
        cur = next.is_absolute() ? next : cur.parent_path() / next;
    }
}

int open_new(const std::filesystem::path& p) {
    return ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

// A file made new beside `target`: `preferred`, or where that is taken or too long,
// "NAME.XXXXXX.tmp" with NAME cut to fit the folder's name limit.
std::expected<std::pair<int, std::filesystem::path>, WriteError> make_temp(const std::filesystem::path& target,
                                                                           const std::filesystem::path& preferred) {
    int fd = open_new(preferred);
    if (fd >= 0) return std::pair{fd, preferred};
    if (errno != EEXIST && errno != ENAMETOOLONG) return std::unexpected(WriteError{preferred, errno_text(errno)});

    std::filesystem::path dir = target.parent_path();
    const long limit = ::pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
    constexpr std::string_view kTail = ".XXXXXX.tmp";
    const size_t room = (limit > 0 ? static_cast<size_t>(limit) : NAME_MAX) - kTail.size();
    std::string name = target.filename().string();
    if (name.size() > room) {
        name.resize(room);
        // Never half a character: a last sequence cut short goes whole.
        size_t last = name.size();
        while (last > 0 && (static_cast<unsigned char>(name[last - 1]) & 0xC0) == 0x80) --last;
        if (last > 0 && !unicode::valid_utf8(std::string_view(name).substr(last - 1))) name.resize(last - 1);
    }
    std::random_device seed;
    uint32_t state = seed() | 1u;
    std::filesystem::path p;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string unique = name + ".";
        for (std::size_t i = 0; i < kUniqueLength; ++i)
            unique += kUniqueChars[xorshift32(state) % kUniqueChars.size()];
        p = dir / (unique + ".tmp");
        fd = open_new(p);
        if (fd >= 0) return std::pair{fd, p};
        if (errno != EEXIST) break;
    }
    return std::unexpected(WriteError{p, errno_text(errno)});
}

}  // namespace

std::expected<void, WriteError> replace_file(const std::filesystem::path& path, std::string_view text,
                                             std::filesystem::path (*temp_for)(const std::filesystem::path&)) {
    struct stat st {};
    bool exists = false;
    auto target = final_target(path, st, exists);
    if (!target) return std::unexpected(WriteError{path, errno_text(target.error())});
    if (exists && S_ISDIR(st.st_mode)) return std::unexpected(WriteError{path, errno_text(EISDIR)});
    // A FIFO or a device is never replaced by a regular file.
    if (exists && !S_ISREG(st.st_mode)) return std::unexpected(WriteError{path, std::string(kNotRegular)});

    auto made = make_temp(*target, temp_for(*target));
    if (!made) return std::unexpected(std::move(made.error()));
    const auto [fd, tmp] = std::move(*made);
    const auto failed = [&](const std::filesystem::path& about, int err) {
        ::unlink(tmp.c_str());
        return std::unexpected(WriteError{about, errno_text(err)});
    };
    // The replacement keeps the permissions of the file it replaces: a private dotfile stays
    // private.
    if (exists && ::fchmod(fd, st.st_mode & 07777) != 0) {
        const int err = errno;
        ::close(fd);
        return failed(tmp, err);
    }
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return failed(tmp, err);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    int err = ::fsync(fd) == 0 ? 0 : errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) return failed(tmp, err);
    if (::rename(tmp.c_str(), target->c_str()) != 0) return failed(path, errno);
    // The rename itself is on disk only once its folder is: a power cut would otherwise undo it.
    const std::filesystem::path dir = target->parent_path();
    if (const int sync_err = sync_folder(dir); sync_err != 0)
        return std::unexpected(WriteError{dir.empty() ? "." : dir, errno_text(sync_err)});
    return {};
}

int sync_folder(const std::filesystem::path& dir) {
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened for reading cannot be synced either; the rename stands.
    if (fd < 0) return 0;
    int err = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    // Some file systems cannot sync a folder at all.
    if (err == EINVAL || err == ENOTSUP) err = 0;
    return err;
}

std::expected<void, int> create_folders(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!ec) return {};
    // A link that names nothing yet where a folder should be (a dotfiles manager's settings
    // folder): the folder is made where it points, and the link stays.
    for (std::filesystem::path p = dir; !p.empty() && p != p.root_path(); p = p.parent_path()) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) continue;
        if (::stat(p.c_str(), &st) == 0 || errno != ENOENT) break;
        bool exists = false;
        auto target = final_target(p, st, exists);
        if (!target) return std::unexpected(target.error());
        if (exists) break;
        std::error_code made;
        std::filesystem::create_directories(*target, made);
        if (made) return std::unexpected(made.value());
        std::error_code again;
        std::filesystem::create_directories(dir, again);
        if (again) return std::unexpected(again.value());
        return {};
    }
    return std::unexpected(ec.value());
}

namespace {

// "NAME.xxxxxx.tmp" gives NAME; anything else none.
std::optional<std::string_view> unique_temp_target(std::string_view base) {
    constexpr std::size_t kUnique = kUniqueLength + 1;  // ".xxxxxx"
    if (base.size() <= kUnique || base[base.size() - kUnique] != '.') return std::nullopt;
    for (char c : base.substr(base.size() - kUniqueLength))
        if (kUniqueChars.find(c) == std::string_view::npos) return std::nullopt;
    return base.substr(0, base.size() - kUnique);
}

}  // namespace

bool is_temp_name_of(std::string_view name, const std::function<bool(std::string_view)>& own) {
    constexpr std::string_view kTmp = ".tmp";
    if (!name.ends_with(kTmp)) return false;
    const std::string_view base = name.substr(0, name.size() - kTmp.size());
    if (!base.empty() && own(base)) return true;
    const auto unique = unique_temp_target(base);
    return unique && !unique->empty() && own(*unique);
}

std::vector<std::filesystem::path> remove_stale_temp_files(const std::filesystem::path& dir,
                                                           const std::function<bool(std::string_view)>& own,
                                                           std::chrono::seconds min_age) {
    std::vector<std::filesystem::path> removed;
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return removed;
    DIR* listing = ::fdopendir(dfd);
    if (!listing) {
        ::close(dfd);
        return removed;
    }
    const auto now = std::chrono::system_clock::now();
    while (const dirent* e = ::readdir(listing)) {
        const std::string_view name = e->d_name;
        if (!is_temp_name_of(name, own)) continue;
        struct stat st {};
        // Only a regular file, never through a link.
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        const auto changed = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        // A young one may be another running copy's save under way.
        if (now - changed < min_age) continue;
        if (::unlinkat(dfd, e->d_name, 0) == 0) removed.push_back(dir / name);
    }
    ::closedir(listing);
    return removed;
}

std::string failed_save_text(const std::filesystem::path& file, const Error& error) {
    return fmt::format("No se pudo guardar {}: {}", file.filename().string(), error.reason());
}

}  // namespace zintu::fs
