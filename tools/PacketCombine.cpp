/*
 * Places a second packet after a first: its start offset is the first length rounded up to 16, but
 * never below 32, and the gap is filled with zero bytes.
 */
#include "tools/PacketCombine.h"

#include <algorithm>

namespace qir {

std::uint64_t SecondPacketOffset(std::uint64_t firstLength) {
    constexpr std::uint64_t MIN_OFFSET = 32;
    // Lengths 0 and 20 give 32, 40 gives 48, and 64 stays 64.
    const std::uint64_t aligned = (firstLength + 15) / 16 * 16;
    return std::max(aligned, MIN_OFFSET);
}

Bytes CombinePackets(std::span<const std::uint8_t> others, std::span<const std::uint8_t> fx3) {
    Bytes out(others.begin(), others.end());
    out.resize(static_cast<std::size_t>(SecondPacketOffset(others.size())), 0);
    out.insert(out.end(), fx3.begin(), fx3.end());
    return out;
}

} // namespace qir
