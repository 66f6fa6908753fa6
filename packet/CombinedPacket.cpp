#include "packet/CombinedPacket.h"

#include "packet/PacketConstants.h"

#include <cstring>

namespace qir {

std::uint64_t FindSecondPacket(std::span<const std::uint8_t> bytes) {
    for (std::uint64_t x = SECOND_PACKET_FIRST_OFFSET; x + PACKET_MAGIC_LENGTH <= bytes.size();
         x += SECOND_PACKET_ALIGNMENT)
        if (std::memcmp(bytes.data() + x, PACKET_MAGIC.data(), PACKET_MAGIC_LENGTH) == 0)
            return x;
    return 0;
}

} // namespace qir
