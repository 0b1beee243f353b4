// brimvale-library-reader: runs one read of the archive library for the program, in a process
// the program can end (see engines/LibarchiveIsolation.h). The request comes on standard input,
// the answer goes to standard output; it takes no arguments.
#include "engines/LibarchiveIsolation.h"

#include "platform/HelperProcess.h"

#include <unistd.h>

int main(int argc, char*[]) {
    namespace helper = platform::HelperProcess;
    helper::tieToStarter();
    // Only the soft limit: the system's decoders this process starts get the room they need
    // (ToolProcess).
    helper::limitAddressSpace(rlim_t(libarchive::isolation::addressSpaceCeiling), true);
    if (argc != 1)
        return 2;
    return libarchive::isolation::serve(STDIN_FILENO, STDOUT_FILENO);
}
