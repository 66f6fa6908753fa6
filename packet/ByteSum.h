#pragma once
// The sum of byte values modulo 2^32 that packets and images are checked with. It runs over
// every byte of a packet, so it is written to go at the speed of memory.

#include <cstdint>
#include <span>

namespace qir {

// Sum of byte values modulo 2^32, added to start.
std::uint32_t SumBytes(std::span<const std::uint8_t> bytes, std::uint32_t start = 0);

} // namespace qir
