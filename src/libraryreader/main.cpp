// brimvale-library-reader: runs one read of the archive library for the program, in a process
// the program can end (see engines/LibarchiveIsolation.h). The request comes on standard input,
// the answer goes to standard output; it takes no arguments.
#include "engines/LibarchiveIsolation.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <csignal>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRIMVALE_HAS_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef BRIMVALE_HAS_ADDRESS_SANITIZER
#define BRIMVALE_HAS_ADDRESS_SANITIZER 0
#endif

namespace {

void limitSelf() {
    // Gone with the program, whatever way it ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == 1)
        ::_exit(1);
    // The request holds the password, the archive's content may be private: never a core file.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // An archive that makes the library ask for ever more memory fails here instead of taking
    // the machine's. Only the soft limit: the system's decoders this process starts get the
    // room they need (ToolProcess). (AddressSanitizer reserves far more address space than it
    // uses.)
#if !defined(__SANITIZE_ADDRESS__) && !BRIMVALE_HAS_ADDRESS_SANITIZER
    rlimit memory{};
    if (::getrlimit(RLIMIT_AS, &memory) == 0 &&
        memory.rlim_max > rlim_t(libarchive::isolation::addressSpaceCeiling)) {
        memory.rlim_cur = rlim_t(libarchive::isolation::addressSpaceCeiling);
        ::setrlimit(RLIMIT_AS, &memory);
    }
#endif
}

} // namespace

int main(int argc, char*[]) {
    limitSelf();
    if (argc != 1)
        return 2;
    return libarchive::isolation::serve(STDIN_FILENO, STDOUT_FILENO);
}
