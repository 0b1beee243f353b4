/*
 * Guards a helper process sets on itself, by tying its life to its parent and lowering its
 * resource limits, plus a write loop for handing back a whole buffer.
 */
#include "platform/HelperProcess.h"

#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRIMVALE_HAS_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef BRIMVALE_HAS_ADDRESS_SANITIZER
#define BRIMVALE_HAS_ADDRESS_SANITIZER 0
#endif

namespace platform::HelperProcess {

void tieToStarter() {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Looked at only after prctl: a starter that ended before that call sends no signal.
    if (::getppid() == 1)
        ::_exit(1);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
}

void limitAddressSpace(rlim_t bytes, bool softOnly) {
#if !defined(__SANITIZE_ADDRESS__) && !BRIMVALE_HAS_ADDRESS_SANITIZER
    rlimit memory{};
    if (::getrlimit(RLIMIT_AS, &memory) != 0)
        return;
    if (memory.rlim_max != RLIM_INFINITY && memory.rlim_max <= bytes)
        return; // already as tight
    // Here `bytes` does not exceed the hard limit; setrlimit rejects a soft limit above it.
    memory.rlim_cur = bytes;
    if (!softOnly)
        memory.rlim_max = bytes;
    ::setrlimit(RLIMIT_AS, &memory);
#else
    (void)bytes;
    (void)softOnly;
#endif
}

bool writeAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // A write may be partial: if 4 of 10 bytes go out, the next round sends 6 from data + 4.
        data += n;
        left -= n;
    }
    return true;
}

} // namespace platform::HelperProcess
