#include "packet/ByteSum.h"

#include "core/CpuFeatures.h"

#if defined(__SSE2__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qir {

#if defined(__SSE2__) && defined(__x86_64__)
namespace {

// The same with 32-byte vectors, on processors that have them (chosen at run time): half the
// instructions per byte.
__attribute__((target("avx2"))) std::uint64_t SumBytesAvx2(const std::uint8_t*& p,
                                                             std::size_t& n) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i acc0 = zero;
    __m256i acc1 = zero;
    for (; n >= 64; n -= 64, p += 64) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        acc0 = _mm256_add_epi64(acc0, _mm256_sad_epu8(a, zero));
        acc1 = _mm256_add_epi64(acc1, _mm256_sad_epu8(b, zero));
    }
    const __m256i acc = _mm256_add_epi64(acc0, acc1);
    const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(acc),
                                       _mm256_extracti128_si256(acc, 1));
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(half)) +
           static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(half, half)));
}

} // namespace
#endif

std::uint32_t SumBytes(std::span<const std::uint8_t> bytes, std::uint32_t start) {
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    std::uint64_t sum = start;
#if defined(__SSE2__) && defined(__x86_64__)
    if (n >= 64 && HasAvx2())
        sum += SumBytesAvx2(p, n);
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
