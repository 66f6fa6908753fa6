#pragma once
// The packet check's sum and the search for a second packet in one pass over a piece of a file,
// so that each byte is loaded once while it is in the processor's cache.

#include <cstdint>
#include <span>

namespace qir {

// Returns SumBytes(bytes, sum); found gets FindSecondPacketAt(pos, bytes).
std::uint32_t SumAndFindSecondPacket(std::uint64_t pos, std::span<const std::uint8_t> bytes,
                                     std::uint32_t sum, std::uint64_t& found);

} // namespace qir
