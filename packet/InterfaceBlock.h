#pragma once
// The body of an IFSTRUCT_NUM_FH_EXT entry. Nothing in it is interpreted; readers step over it.

#include <array>
#include <cstddef>
#include <cstdint>

namespace qir {

struct InterfaceBlock {
    static constexpr std::size_t SIZE = 272;
    std::array<std::uint8_t, SIZE> Bytes{};
};

} // namespace qir
