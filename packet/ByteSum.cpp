#include "packet/ByteSum.h"

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace qir {

std::uint32_t SumBytes(std::span<const std::uint8_t> bytes, std::uint32_t start) {
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    std::uint64_t sum = start;
#if defined(__SSE2__) && defined(__x86_64__)
    // PSADBW against zero adds 8 bytes into each 64-bit half: one instruction per 16 bytes,
    // and a 64-bit lane cannot overflow before 2^56 bytes.
    const __m128i zero = _mm_setzero_si128();
    __m128i acc0 = zero;
    __m128i acc1 = zero;
    for (; n >= 32; n -= 32, p += 32) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        acc0 = _mm_add_epi64(acc0, _mm_sad_epu8(a, zero));
        acc1 = _mm_add_epi64(acc1, _mm_sad_epu8(b, zero));
    }
    const __m128i acc = _mm_add_epi64(acc0, acc1);
    sum += static_cast<std::uint64_t>(_mm_cvtsi128_si64(acc)) +
           static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc)));
#else
    // Blocks small enough for a 32-bit partial sum, which the compiler vectorises.
    while (n >= 4096) {
        std::uint32_t part = 0;
        for (std::size_t k = 0; k < 4096; ++k)
            part += p[k];
        sum += part;
        p += 4096;
        n -= 4096;
    }
#endif
    for (; n > 0; --n, ++p)
        sum += *p;
    return static_cast<std::uint32_t>(sum);
}

} // namespace qir
