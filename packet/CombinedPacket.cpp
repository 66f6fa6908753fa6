#include "packet/CombinedPacket.h"

#include "packet/PacketConstants.h"

#include <cstring>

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

} // namespace qir
