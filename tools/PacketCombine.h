#pragma once
// Combined packets: the packet for the devices behind the USB controller followed by the FX3
// packet, which starts at a multiple of 16 and not before offset 32 (zero bytes in between).

#include "tools/PacketBuilder.h"

#include <cstdint>
#include <span>

namespace qir {

// Where the second packet starts after a first packet of the given length.
std::uint64_t SecondPacketOffset(std::uint64_t firstLength);

Bytes CombinePackets(std::span<const std::uint8_t> others, std::span<const std::uint8_t> fx3);

} // namespace qir
