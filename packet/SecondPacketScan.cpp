#include "packet/SecondPacketScan.h"

#include "core/InputFile.h"
#include "packet/ByteSum.h"
#include "packet/CombinedPacket.h"
#include "packet/SumAndSearch.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace qir {

std::uint32_t SecondPacketScan::SumAndSearch(std::uint64_t pos, std::span<const std::uint8_t> bytes,
                                             std::uint32_t sum) {
    if (bytes.empty())
        return sum;
    if (!m_bStarted) {
        m_bStarted = true;
        m_begin = m_end = pos;
    }
    if (pos != m_end)
        return SumBytes(bytes, sum);
    // The slots that start in the kept bytes before this chunk and end in it.
    if (m_tailLength > 0) {
        std::array<std::uint8_t, 2 * EDGE> seam{};
        const std::size_t from = std::min(bytes.size(), EDGE);
        std::copy_n(m_tail.begin(), m_tailLength, seam.begin());
        std::copy_n(bytes.begin(), from, seam.begin() + static_cast<std::ptrdiff_t>(m_tailLength));
        Found(
            FindSecondPacketAt(m_end - m_tailLength, std::span(seam.data(), m_tailLength + from)));
    }
    KeepEdges(bytes);
    std::uint64_t found = 0;
    sum = SumAndFindSecondPacket(pos, bytes, sum, found);
    Found(found);
    m_end += bytes.size();
    return sum;
}

void SecondPacketScan::KeepEdges(std::span<const std::uint8_t> bytes) {
    const std::size_t n = bytes.size();
    if (m_headLength < EDGE) {
        const std::size_t add = std::min(EDGE - m_headLength, n);
        std::copy_n(bytes.begin(), add, m_head.begin() + static_cast<std::ptrdiff_t>(m_headLength));
        m_headLength += add;
    }
    // The last EDGE bytes of the tail and the chunk together.
    const std::size_t keep = std::min(EDGE - std::min(EDGE, n), m_tailLength);
    std::memmove(m_tail.data(), m_tail.data() + (m_tailLength - keep), keep);
    const std::size_t add = std::min(EDGE, n);
    std::copy_n(bytes.end() - static_cast<std::ptrdiff_t>(add), add,
                m_tail.begin() + static_cast<std::ptrdiff_t>(keep));
    m_tailLength = keep + add;
}

bool SecondPacketScan::ReadAndSearch(int fd, std::uint64_t from, std::uint64_t to) {
    constexpr std::uint64_t CHUNK = 256 * 1024;
    if (from >= to)
        return true;
    const auto size = static_cast<std::size_t>(std::min(to - from, CHUNK));
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    for (std::uint64_t pos = from; pos < to;) {
        const std::span<std::uint8_t> chunk(buffer.get(),
                                            static_cast<std::size_t>(std::min(to - pos, CHUNK)));
        if (!ReadAllAt(fd, pos, chunk))
            return false;
        SumAndSearch(pos, chunk, 0);
        pos += chunk.size();
    }
    return true;
}

bool SecondPacketScan::Finish(int fd, std::uint64_t size, std::uint64_t& at) {
    // Too few bytes to hold the edge of a text that starts before them: the file is searched
    // from its start.
    if (m_end - m_begin < EDGE)
        *this = SecondPacketScan{};
    // The bytes before the chunks, followed by the first of them for a text across that edge.
    SecondPacketScan before;
    if (m_begin > 0) {
        if (!before.ReadAndSearch(fd, 0, m_begin))
            return false;
        before.SumAndSearch(m_begin, std::span(m_head.data(), m_headLength), 0);
    }
    // The bytes after them continue the chunks.
    if (!ReadAndSearch(fd, m_end, size))
        return false;
    Found(before.m_first);
    at = m_first;
    return true;
}

} // namespace qir
