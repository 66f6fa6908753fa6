#include "packet/CombinedPacket.h"

#include "core/CpuFeatures.h"
#include "core/InputFile.h"
#include "packet/PacketConstants.h"

#include <algorithm>
#include <cstring>
#include <memory>

#if defined(__SSE2__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qir {

std::uint64_t FindSecondPacket(std::span<const std::uint8_t> bytes) {
    return FindSecondPacketAt(0, bytes);
}

std::uint64_t FindSecondPacketAt(std::uint64_t pos, std::span<const std::uint8_t> bytes) {
    // Every slot is looked at: the magic text's first eight bytes are compared as one word,
    // and only a slot that matches them is compared in full.
    static_assert(PACKET_MAGIC_LENGTH >= sizeof(std::uint64_t));
    std::uint64_t prefix = 0;
    std::memcpy(&prefix, PACKET_MAGIC.data(), sizeof prefix);
    const std::uint64_t end = pos + bytes.size();
    for (std::uint64_t x = FirstSecondPacketSlot(pos); x + PACKET_MAGIC_LENGTH <= end;
         x += SECOND_PACKET_ALIGNMENT) {
        const std::uint8_t* p = bytes.data() + (x - pos);
        std::uint64_t word = 0;
        std::memcpy(&word, p, sizeof word);
        if (word == prefix && std::memcmp(p, PACKET_MAGIC.data(), PACKET_MAGIC_LENGTH) == 0)
            return x;
    }
    return 0;
}

std::uint64_t FirstSecondPacketSlot(std::uint64_t pos) {
    const std::uint64_t from = std::max(pos, SECOND_PACKET_FIRST_OFFSET);
    return (from + SECOND_PACKET_ALIGNMENT - 1) / SECOND_PACKET_ALIGNMENT * SECOND_PACKET_ALIGNMENT;
}

namespace {

bool MagicAt(const std::uint8_t* bytes) {
    return std::memcmp(bytes, PACKET_MAGIC.data(), PACKET_MAGIC_LENGTH) == 0;
}

#if defined(__SSE2__) && defined(__x86_64__)
// Groups of eight slots from x on, in 32-byte vectors (two slots each); `candidate` gets each
// group with a slot whose first byte is the magic's. Returns where the groups end.
template <typename Candidate>
__attribute__((target("avx2"))) std::uint64_t
CandidateGroupsAvx2(std::span<const std::uint8_t> bytes, std::uint64_t pos, std::uint64_t x,
                    std::uint64_t end, Candidate candidate) {
    const __m256i first = _mm256_set1_epi8(static_cast<char>(PACKET_MAGIC[0]));
    constexpr std::uint64_t GROUP = 8 * SECOND_PACKET_ALIGNMENT;
    for (; x + GROUP + PACKET_MAGIC_LENGTH <= end; x += GROUP) {
        const std::uint8_t* p = bytes.data() + (x - pos);
        __m256i hits = _mm256_setzero_si256();
        for (int k = 0; k < 4; ++k)
            hits = _mm256_or_si256(
                hits, _mm256_cmpeq_epi8(
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k)), first));
        // The first byte of each slot: lanes 0 and 16.
        if ((_mm256_movemask_epi8(hits) & 0x10001) != 0)
            candidate(x);
    }
    return x;
}
#endif

} // namespace

void SecondPacketSearch::Observe(std::uint64_t pos, std::span<const std::uint8_t> bytes) {
    if (bytes.empty())
        return;
    m_seen.emplace_back(pos, pos + bytes.size());
    // Every slot whose whole magic text lies in this piece.
    const std::uint64_t end = pos + bytes.size();
    std::uint64_t x = FirstSecondPacketSlot(pos);
#if defined(__SSE2__) && defined(__x86_64__)
    // Eight slots at a time: their first bytes compared with the magic's in one lane of the
    // vectors, which are ORed together; only a group with a candidate is looked at slot by
    // slot. The search then costs little beside the read it rides on.
    static_assert(SECOND_PACKET_ALIGNMENT == 16);
    const __m128i first = _mm_set1_epi8(static_cast<char>(PACKET_MAGIC[0]));
    constexpr std::uint64_t GROUP = 8 * SECOND_PACKET_ALIGNMENT;
    if (HasAvx2())
        x = CandidateGroupsAvx2(bytes, pos, x, end, [&](std::uint64_t group) {
            for (std::uint64_t y = group; y < group + GROUP; y += SECOND_PACKET_ALIGNMENT)
                if (MagicAt(bytes.data() + (y - pos)))
                    Found(y);
        });
    for (; x + GROUP + PACKET_MAGIC_LENGTH <= end; x += GROUP) {
        const std::uint8_t* p = bytes.data() + (x - pos);
        __m128i hits = _mm_setzero_si128();
        for (int k = 0; k < 8; ++k)
            hits = _mm_or_si128(
                hits, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k)),
                                     first));
        if ((_mm_movemask_epi8(hits) & 1) == 0)
            continue;
        for (std::uint64_t y = x; y < x + GROUP; y += SECOND_PACKET_ALIGNMENT)
            if (MagicAt(bytes.data() + (y - pos)))
                Found(y);
    }
#endif
    for (; x + PACKET_MAGIC_LENGTH <= end; x += SECOND_PACKET_ALIGNMENT) {
        if (bytes[x - pos] == static_cast<std::uint8_t>(PACKET_MAGIC[0]) &&
            MagicAt(bytes.data() + (x - pos)))
            Found(x);
    }
}

bool SecondPacketSearch::Finish(int fd, std::uint64_t size, std::uint64_t& at) {
    // What no piece covered is read now, as pieces of its own.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> seen = m_seen;
    std::sort(seen.begin(), seen.end());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> gaps;
    std::uint64_t covered = 0;
    for (const auto& [begin, end] : seen) {
        if (begin > covered)
            gaps.emplace_back(covered, std::min(begin, size));
        covered = std::max(covered, end);
    }
    if (covered < size)
        gaps.emplace_back(covered, size);
    constexpr std::size_t CHUNK = 1024 * 1024;
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(CHUNK);
    for (const auto& [begin, end] : gaps) {
        for (std::uint64_t pos = begin; pos < end;) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(end - pos, CHUNK));
            if (!ReadAllAt(fd, pos, std::span(buffer.get(), n)))
                return false;
            Observe(pos, std::span(buffer.get(), n));
            pos += n;
        }
    }
    // A slot that no single piece held whole lies across a piece's edge: read it alone.
    std::vector<std::uint64_t> edges;
    for (const auto& [begin, end] : m_seen) {
        edges.push_back(begin);
        edges.push_back(end);
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    std::uint8_t slot[PACKET_MAGIC_LENGTH];
    for (const std::uint64_t edge : edges) {
        const std::uint64_t from = edge >= PACKET_MAGIC_LENGTH ? edge - PACKET_MAGIC_LENGTH + 1 : 0;
        for (std::uint64_t x = FirstSecondPacketSlot(from); x < edge && x + PACKET_MAGIC_LENGTH <= size;
             x += SECOND_PACKET_ALIGNMENT) {
            if (!ReadAllAt(fd, x, slot))
                return false;
            if (MagicAt(slot))
                Found(x);
        }
    }
    at = m_first;
    return true;
}

} // namespace qir
