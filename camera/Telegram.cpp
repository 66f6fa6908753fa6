#include "camera/Telegram.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qir {

std::uint8_t TelegramSum(std::span<const std::uint8_t> bytes) {
    // Byte-wide sums wrap modulo 256 as the checksum does, and vectorise well as they are.
    std::uint8_t sum = 0;
    for (std::uint8_t b : bytes)
        sum = static_cast<std::uint8_t>(sum + b);
    return sum;
}

std::uint32_t CopyAndSum(std::uint8_t* to, const std::uint8_t* from, std::size_t count) {
    std::size_t k = 0;
    std::uint32_t sum = 0;
#if defined(__SSE2__)
    // The compiler widens a byte sum into 32-bit lanes with several unpacks per 16 bytes; the
    // sum of absolute differences against zero adds 16 bytes into two 64-bit lanes at once.
    const __m128i zero = _mm_setzero_si128();
    __m128i lanes = zero;
    for (; k + 32 <= count; k += 32) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k + 16), b);
        lanes = _mm_add_epi64(lanes, _mm_add_epi64(_mm_sad_epu8(a, zero), _mm_sad_epu8(b, zero)));
    }
    for (; k + 16 <= count; k += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k), v);
        lanes = _mm_add_epi64(lanes, _mm_sad_epu8(v, zero));
    }
    sum = static_cast<std::uint32_t>(_mm_cvtsi128_si32(lanes)) +
          static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(lanes, lanes)));
#endif
    for (; k < count; ++k) {
        to[k] = from[k];
        sum += from[k];
    }
    return sum;
}

CTelegram::CTelegram(std::uint16_t code, std::uint16_t totalLength) : length(totalLength) {
    std::memset(bytes.data(), 0, std::min(PaddedLength(totalLength), bytes.size()));
    PutU16(bytes.data(), code);
    PutU16(bytes.data() + 2, totalLength);
}

void CTelegram::Seal() {
    if (length < 1 || length > bytes.size())
        return;
    bytes[length - 1u] = TelegramSum({bytes.data(), static_cast<std::size_t>(length - 1u)});
}

} // namespace qir
