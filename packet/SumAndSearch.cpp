#include "packet/SumAndSearch.h"

#include "core/CpuFeatures.h"
#include "packet/ByteSum.h"
#include "packet/CombinedPacket.h"
#include "packet/PacketConstants.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qir {

#if defined(__SSE2__) && defined(__x86_64__)
namespace {

// Blocks of 128 bytes from the first slot's phase on, so that each 32-byte vector holds two
// slots at its bytes 0 and 16: the four vectors are added up (PSADBW against zero, as SumBytes
// does) and the same vectors have their slots' first four bytes compared with the magic's.
// Random data almost never matches four bytes, so a block is looked at slot by slot only where
// the magic text is.
__attribute__((target("avx2"))) std::uint32_t SumAndFindAvx2(std::uint64_t pos,
                                                             std::span<const std::uint8_t> bytes,
                                                             std::uint32_t sum,
                                                             std::uint64_t& found) {
    static_assert(SECOND_PACKET_ALIGNMENT == 16);
    constexpr std::size_t BLOCK = 128;
    // The last slot of a block must hold the whole text for the block to be searched here.
    constexpr std::size_t REACH = BLOCK - SECOND_PACKET_ALIGNMENT + PACKET_MAGIC_LENGTH;
    const std::size_t n = bytes.size();
    const std::size_t phase = std::min(
        static_cast<std::size_t>((FirstSecondPacketSlot(pos) - pos) % SECOND_PACKET_ALIGNMENT), n);
    std::int32_t prefix = 0;
    std::memcpy(&prefix, PACKET_MAGIC.data(), sizeof prefix);
    const __m256i magic = _mm256_set1_epi32(prefix);
    const __m256i zero = _mm256_setzero_si256();
    __m256i acc0 = zero;
    __m256i acc1 = zero;
    found = 0;
    std::size_t o = phase;
    while (o + REACH <= n) {
        const std::uint8_t* b = bytes.data() + o;
        const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
        const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 32));
        const __m256i a2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 64));
        const __m256i a3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 96));
        acc0 = _mm256_add_epi64(acc0, _mm256_sad_epu8(a0, zero));
        acc1 = _mm256_add_epi64(acc1, _mm256_sad_epu8(a1, zero));
        acc0 = _mm256_add_epi64(acc0, _mm256_sad_epu8(a2, zero));
        acc1 = _mm256_add_epi64(acc1, _mm256_sad_epu8(a3, zero));
        const __m256i hits = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpeq_epi32(a0, magic), _mm256_cmpeq_epi32(a1, magic)),
            _mm256_or_si256(_mm256_cmpeq_epi32(a2, magic), _mm256_cmpeq_epi32(a3, magic)));
        o += BLOCK;
        // A slot starts at bytes 0 and 16 of each vector.
        if ((_mm256_movemask_epi8(hits) & 0x10001) == 0)
            continue;
        found = FindSecondPacketAt(pos + o - BLOCK, bytes.subspan(o - BLOCK, REACH));
        if (found != 0)
            break;
    }
    const __m256i acc = _mm256_add_epi64(acc0, acc1);
    const __m128i half =
        _mm_add_epi64(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    const std::uint64_t blocks =
        static_cast<std::uint64_t>(_mm_cvtsi128_si64(half)) +
        static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(half, half)));
    // The bytes before the first slot, and the rest of the piece (the whole of it after the
    // first find), are summed alone.
    const std::span<const std::uint8_t> rest = bytes.subspan(o);
    if (found == 0)
        found = FindSecondPacketAt(pos + o, rest);
    const std::uint32_t before = SumBytes(bytes.first(phase), sum);
    return SumBytes(rest, static_cast<std::uint32_t>(before + blocks));
}

} // namespace
#endif

std::uint32_t SumAndFindSecondPacket(std::uint64_t pos, std::span<const std::uint8_t> bytes,
                                     std::uint32_t sum, std::uint64_t& found) {
#if defined(__SSE2__) && defined(__x86_64__)
    if (HasAvx2())
        return SumAndFindAvx2(pos, bytes, sum, found);
#endif
    found = FindSecondPacketAt(pos, bytes);
    return SumBytes(bytes, sum);
}

} // namespace qir
