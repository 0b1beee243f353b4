#include "engines/GzipCrc32.h"

#include <zlib.h>

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>

namespace {

#define BRIMVALE_CLMUL __attribute__((target("pclmul,sse4.1")))

BRIMVALE_CLMUL inline __m128i load(const unsigned char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// x * k, the low halves and the high halves multiplied apart, plus the data it meets.
BRIMVALE_CLMUL inline __m128i fold(__m128i x, __m128i k, __m128i data) {
    return _mm_xor_si128(
        _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), data);
}

// Folds whole 16-byte blocks (at least four) into the bit-reflected CRC register `crc` by
// carry-less multiplication with powers of x modulo the gzip polynomial, then reduces the
// last 128 bits to 32 (Barrett). The constants are x^(4*128+32), x^(4*128-32), x^(128+32),
// x^(128-32) and x^64 modulo the polynomial, bit-reflected, then mu and the polynomial itself.
BRIMVALE_CLMUL quint32 foldedCrc(quint32 crc, const unsigned char* p, size_t size) {
    const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124);
    const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
    const __m128i muPoly = _mm_set_epi64x(0x1f7011641, 0x1db710641);

    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(int(crc)));
    __m128i x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
    p += 64;
    size -= 64;
    for (; size >= 64; p += 64, size -= 64) {
        x1 = fold(x1, k1k2, load(p));
        x2 = fold(x2, k1k2, load(p + 16));
        x3 = fold(x3, k1k2, load(p + 32));
        x4 = fold(x4, k1k2, load(p + 48));
    }
    x1 = fold(x1, k3k4, x2);
    x1 = fold(x1, k3k4, x3);
    x1 = fold(x1, k3k4, x4);
    for (; size >= 16; p += 16, size -= 16)
        x1 = fold(x1, k3k4, load(p));

    // 128 bits to 64, then to 32 and 32 more (the zeros a CRC appends).
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(k3k4, x1, 0x01));
    __m128i high = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00), high);
    // Barrett reduction to the 32-bit remainder.
    high = x1;
    x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), muPoly, 0x10);
    x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), muPoly, 0x00);
    return quint32(_mm_extract_epi32(_mm_xor_si128(x1, high), 1));
}

bool canFold() {
    static const bool supported =
        __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return supported;
}

} // namespace
#endif

quint32 gzipCrc32(quint32 crc, const unsigned char* data, size_t size) {
#if defined(__x86_64__)
    if (size >= 64 && canFold()) {
        const size_t whole = size & ~size_t(15);
        // The register holds the CRC inverted, as zlib's does inside.
        crc = ~foldedCrc(~crc, data, whole);
        data += whole;
        size -= whole;
    }
#endif
    // zlib takes at most 4 GiB minus one at a time.
    while (size > 0) {
        const uInt piece = uInt(std::min<size_t>(size, 1u << 30));
        crc = quint32(crc32(crc, data, piece));
        data += piece;
        size -= piece;
    }
    return crc;
}
