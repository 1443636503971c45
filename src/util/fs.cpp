#include "util/fs.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zintu::fs {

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
        return std::unexpected(ReadError{K::NotRegular, "no es un archivo normal"});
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

Result<void> write_file_replacing(const std::filesystem::path& tmp, const std::filesystem::path& target,
                                  std::string_view text) {
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(errno_text(errno));
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            return fail(errno_text(err));
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    int err = ::fsync(fd) == 0 ? 0 : errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) {
        ::unlink(tmp.c_str());
        return fail(errno_text(err));
    }
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        err = errno;
        ::unlink(tmp.c_str());
        return fail(errno_text(err));
    }
    return {};
}

}  // namespace zintu::fs
