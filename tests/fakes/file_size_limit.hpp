#pragma once
// A limit on the size of the files this process writes, for the life of the guard: a write
// past it fails with EFBIG (its signal is ignored meanwhile). It holds for the superuser too,
// where taking permissions away does not.
#include <signal.h>
#include <sys/resource.h>

namespace zintu::test {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        old_signal_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = old_;
        lower.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, old_signal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    sighandler_t old_signal_ = SIG_DFL;
};

}  // namespace zintu::test
