#include "packet/CombinedPacket.h"

#include "packet/PacketConstants.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <unistd.h>

namespace qir {

std::uint64_t FindSecondPacket(std::span<const std::uint8_t> bytes) {
    // Every slot of the whole file is looked at: the magic text's first eight bytes are
    // compared as one word, and only a slot that matches them is compared in full.
    static_assert(PACKET_MAGIC_LENGTH >= sizeof(std::uint64_t));
    std::uint64_t prefix = 0;
    std::memcpy(&prefix, PACKET_MAGIC.data(), sizeof prefix);
    for (std::uint64_t x = SECOND_PACKET_FIRST_OFFSET; x + PACKET_MAGIC_LENGTH <= bytes.size();
         x += SECOND_PACKET_ALIGNMENT) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes.data() + x, sizeof word);
        if (word == prefix &&
            std::memcmp(bytes.data() + x, PACKET_MAGIC.data(), PACKET_MAGIC_LENGTH) == 0)
            return x;
    }
    return 0;
}

namespace {

bool ReadAllAt(int fd, std::uint64_t pos, std::uint8_t* out, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, out + done, length - done, static_cast<off_t>(pos + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The first slot at or after `pos` (a multiple of the alignment, not before the first offset).
std::uint64_t FirstSlotFrom(std::uint64_t pos) {
    const std::uint64_t from = std::max(pos, SECOND_PACKET_FIRST_OFFSET);
    return (from + SECOND_PACKET_ALIGNMENT - 1) / SECOND_PACKET_ALIGNMENT * SECOND_PACKET_ALIGNMENT;
}

bool MagicAt(const std::uint8_t* bytes) {
    return std::memcmp(bytes, PACKET_MAGIC.data(), PACKET_MAGIC_LENGTH) == 0;
}

} // namespace

void SecondPacketSearch::Observe(std::uint64_t pos, std::span<const std::uint8_t> bytes) {
    if (bytes.empty())
        return;
    m_seen.emplace_back(pos, pos + bytes.size());
    // Every slot whose whole magic text lies in this piece.
    for (std::uint64_t x = FirstSlotFrom(pos); x + PACKET_MAGIC_LENGTH <= pos + bytes.size();
         x += SECOND_PACKET_ALIGNMENT) {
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
            if (!ReadAllAt(fd, pos, buffer.get(), n))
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
        for (std::uint64_t x = FirstSlotFrom(from); x < edge && x + PACKET_MAGIC_LENGTH <= size;
             x += SECOND_PACKET_ALIGNMENT) {
            if (!ReadAllAt(fd, x, slot, sizeof slot))
                return false;
            if (MagicAt(slot))
                Found(x);
        }
    }
    at = m_first;
    return true;
}

} // namespace qir
