#pragma once
// Combined packets: the packet of the devices behind the USB controller, then the FX3 packet,
// which starts at a multiple of 16 and not before offset 32. The programmer cuts a combined
// file where the magic text first appears at such an offset.

#include <cstdint>
#include <span>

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

} // namespace qir
