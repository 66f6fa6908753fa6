#pragma once
// The search for a second packet in a file that the packet check reads anyway, so that the file
// is read once: the check hands over the chunks it reads, in order, and each is summed and
// searched in one pass over its bytes. A magic text across the edge between two chunks is found
// from the last bytes of the chunk before, kept here; nothing is read twice. Finish reads only
// what the check left out (the header before its range, the last entry after it).

#include "packet/PacketConstants.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qir {

class SecondPacketScan {
public:
    // Returns SumBytes(bytes, sum). The chunk is searched when it continues the chunks before
    // (the first may start anywhere); a chunk from elsewhere is only summed.
    std::uint32_t SumAndSearch(std::uint64_t pos, std::span<const std::uint8_t> bytes,
                               std::uint32_t sum);

    // Reads with pread the bytes up to `size` that no chunk covered, and gives the first place
    // of the magic text (0: none). False when the file cannot be read to `size`.
    bool Finish(int fd, std::uint64_t size, std::uint64_t& at);

private:
    // The most bytes of the text on one side of an edge it lies across.
    static constexpr std::size_t EDGE = PACKET_MAGIC_LENGTH - 1;

    void Found(std::uint64_t x) {
        if (x != 0 && (m_first == 0 || x < m_first))
            m_first = x;
    }
    void KeepEdges(std::span<const std::uint8_t> bytes);
    bool ReadAndSearch(int fd, std::uint64_t from, std::uint64_t to);

    bool m_bStarted = false;
    std::uint64_t m_begin = 0; // the bytes searched: [m_begin, m_end)
    std::uint64_t m_end = 0;
    std::array<std::uint8_t, EDGE> m_head{}; // their first bytes
    std::size_t m_headLength = 0;
    std::array<std::uint8_t, EDGE> m_tail{}; // their last bytes
    std::size_t m_tailLength = 0;
    std::uint64_t m_first = 0;
};

} // namespace qir
