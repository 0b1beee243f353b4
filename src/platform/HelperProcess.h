#pragma once

#include <QByteArray>

#include <sys/resource.h>

// What the program's helper processes (the PDF page renderer, the archive library's reader) do
// the same way: each reads something a hostile file controls, in a process the program can end.
namespace platform::HelperProcess {

// Ties this process to the program that started it: killed when that program ends, ended at once
// when it already has; and never a core file, since what it reads may be private (decrypted
// pages, a password).
void tieToStarter();

// Caps this process's address space at `bytes`, so that input which makes a library ask for ever
// more memory fails here instead of taking the machine's. `softOnly`: the hard limit stays, so
// programs this process starts may take their own room back. Nothing under AddressSanitizer,
// which reserves far more address space than it uses.
void limitAddressSpace(rlim_t bytes, bool softOnly);

// Writes all of `bytes` to `fd`, going on after interruptions; false when the reader is gone.
bool writeAll(int fd, const QByteArray& bytes);

} // namespace platform::HelperProcess
