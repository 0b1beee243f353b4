#pragma once

#include <QDebug>
#include <QString>

#include <cstdio>
#include <cstdlib>

// An invariant of a fuzz target. A broken one aborts, which libFuzzer reports as a finding and
// saves the input that caused it.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

// The same, with values printed to tell what went wrong.
#define FUZZ_CHECK_EQ(a, b)                                                                        \
    do {                                                                                           \
        if (!((a) == (b))) {                                                                       \
            std::fprintf(stderr, "%s:%d: invariant failed: %s == %s\n", __FILE__, __LINE__, #a,    \
                         #b);                                                                      \
            qWarning().noquote() << "  left: " << (a);                                             \
            qWarning().noquote() << "  right:" << (b);                                             \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)
