#pragma once
// Bytes of a packet file as the packet tests build them: random contents of a fixed seed, and
// a text (the packet magic) put at a place.

#include "packet/PacketConstants.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

namespace qir::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(n);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random());
    return bytes;
}

inline void Put(Bytes& bytes, std::uint64_t at, std::string_view text = PACKET_MAGIC) {
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

} // namespace qir::test
