#include "packet/CombinedPacket.h"

#include "packet/PacketConstants.h"

#include <algorithm>
#include <cstring>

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

} // namespace qir
