#pragma once

#include <QString>

#include <chrono>

// Every read of the archive library (LibarchiveBridge.h) runs in the reader helper,
// brimvale-library-reader, installed beside the program: the library follows what a hostile
// archive says (a stream that decodes to itself, a disc image whose continuation records lead
// back to themselves) with as much memory and time as it is given, and aborts the whole process
// when memory runs out. The helper runs the same reading and extraction code as the program
// would (LibarchiveInProcess.h) under a memory ceiling; the program ends it when it stops getting
// anywhere, and the caller gets a failure with a clear text instead of a machine brought to its
// knees or a program gone.
//
// One helper per operation. The request (paths, password, selection) reaches it on its standard
// input as an anonymous in-memory file, never on its command line; the answer comes back on its
// standard output as a stream of records (entries, names not made, the outcome), read as it
// arrives and trusted no further than its framing.
namespace libarchive::isolation {

// What the helper may use.
inline constexpr quint64 addressSpaceCeiling = quint64(1) << 30;
// How long the helper may go without reading or writing anything before it is ended.
inline constexpr std::chrono::seconds stallLimit{8};
// The longest an operation may take in all: a floor, and more for every MiB of archive.
inline constexpr std::chrono::seconds totalFloor{180};
inline constexpr std::chrono::seconds totalPerMiB{2};

// How long the tar check of a compressed file may take: it decodes one header's worth.
inline constexpr std::chrono::seconds tarCheckLimit{4};
// How much of a gzip stream the tar check decodes in the program itself: the first header with
// room for long names and extended headers before it.
inline constexpr qsizetype tarCheckDecodedBytes = 64 * 1024;

// Where the program looks for the helper: beside its own executable.
QString helperPath();

// The helper's side: reads one request from `input` to its end, runs it in this process and
// writes the answer on `output`. The helper's exit status.
int serve(int input, int output);

} // namespace libarchive::isolation
