// The packet check's sum and the search for a second packet in one pass over a piece: the same
// sum as SumBytes and the same place as the rule, for every start and length around the vector
// blocks.
#include "packet/SumAndSearch.h"
#include "packet/ByteSum.h"
#include "packet/CombinedPacket.h"
#include "packet/PacketConstants.h"
#include "tests/packet/PacketBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace qir {
namespace {

using test::Bytes;
using test::Put;
using test::RandomBytes;

// The rule written out: a slot is a multiple of 16 from 32 on, and the whole text lies in the
// piece at file position pos.
std::uint64_t PlainFind(std::uint64_t pos, std::span<const std::uint8_t> piece) {
    for (std::uint64_t x = std::max<std::uint64_t>(32, (pos + 15) / 16 * 16);
         x + PACKET_MAGIC_LENGTH <= pos + piece.size(); x += 16)
        if (std::memcmp(piece.data() + (x - pos), PACKET_MAGIC.data(), PACKET_MAGIC_LENGTH) == 0)
            return x;
    return 0;
}

// Every piece of a file from each start around the slots, of every length up to a few vector
// blocks: the same sum as SumBytes, the same place as the rule.
TEST(SumAndFindSecondPacket, EqualsTheSumAndTheRuleForEveryPiece) {
    const std::string_view prefixOnly = "QIR Binary Update Fil_";
    struct Case {
        const char* name;
        std::vector<std::uint64_t> magics;
        std::vector<std::uint64_t> prefixes;
    };
    const Case cases[] = {
        {"none", {}, {}},
        {"the packet's own at 0 and one below the first slot", {0, 16}, {}},
        {"the first slot", {32}, {}},
        {"the first of two", {400, 160}, {}},
        {"off the slots only", {161, 330}, {}},
        {"prefixes at every slot, then one", {304}, {48, 64, 80, 96, 112, 128, 144, 288}},
    };
    for (const Case& c : cases) {
        Bytes file = RandomBytes(520, 3);
        for (const std::uint64_t at : c.prefixes)
            Put(file, at, prefixOnly);
        for (const std::uint64_t at : c.magics)
            Put(file, at);
        for (std::uint64_t pos = 0; pos < 48; ++pos)
            for (std::size_t n = 0; pos + n <= file.size(); ++n) {
                const auto piece = std::span<const std::uint8_t>(file).subspan(pos, n);
                const std::uint64_t expected = PlainFind(pos, piece);
                std::uint64_t found = 99;
                ASSERT_EQ(SumAndFindSecondPacket(pos, piece, 0xFFFFFF00u, found),
                          SumBytes(piece, 0xFFFFFF00u))
                    << c.name << " at " << pos << " length " << n;
                ASSERT_EQ(found, expected) << c.name << " at " << pos << " length " << n;
                ASSERT_EQ(FindSecondPacketAt(pos, piece), expected);
            }
    }
}

} // namespace
} // namespace qir
