#pragma once
// Combined packets: the packet of the devices behind the USB controller, then the FX3 packet,
// which starts at a multiple of 16 and not before offset 32. The programmer cuts a combined
// file where the magic text first appears at such an offset.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace qir {

inline constexpr std::uint64_t SECOND_PACKET_FIRST_OFFSET = 32;
inline constexpr std::uint64_t SECOND_PACKET_ALIGNMENT = 16;

// Where the second packet's magic text starts; 0 when there is none.
std::uint64_t FindSecondPacket(std::span<const std::uint8_t> bytes);

// The same in a piece of a file that starts at position pos: the first place (a file position)
// whose whole magic text lies in the piece; 0 when there is none.
std::uint64_t FindSecondPacketAt(std::uint64_t pos, std::span<const std::uint8_t> bytes);

// The first place at or after pos where a second packet may start.
std::uint64_t FirstSecondPacketSlot(std::uint64_t pos);

// The same search over a file read in pieces by someone else (the packet check), so that the
// file is read once: Observe sees each piece with its position, in any order and overlapping;
// Finish reads what no piece covered, and the few places a piece's edge cut through, with
// pread, and gives the first place of the magic text (0: none).
class SecondPacketSearch {
public:
    void Observe(std::uint64_t pos, std::span<const std::uint8_t> bytes);
    // False when the file cannot be read to `size`.
    bool Finish(int fd, std::uint64_t size, std::uint64_t& at);

private:
    void Found(std::uint64_t x) {
        if (m_first == 0 || x < m_first)
            m_first = x;
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> m_seen; // [begin, end) of each piece
    std::uint64_t m_first = 0;
};

} // namespace qir
