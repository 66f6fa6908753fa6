#include "packet/PacketConstants.h"
#include "tools/PacketCombine.h"
#include "tools/ppgtool/Commands.h"
#include "tools/ppgtool/FileIo.h"

#include <algorithm>
#include <iostream>

namespace qir::ppgtool {

namespace {
constexpr std::uint64_t MAX_PACKET_FILE = 512u * 1024 * 1024;

void WarnIfNoPacket(const std::string& path, const Bytes& bytes) {
    const bool magic =
        bytes.size() >= PACKET_MAGIC.size() &&
        std::equal(PACKET_MAGIC.begin(), PACKET_MAGIC.end(), bytes.begin(),
                   [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
    if (!magic) {
        std::cerr << "ppgtool combine: warning: '" << path
                  << "' does not start with the packet magic text\n";
    }
}
} // namespace

int RunCombine(const Arguments& args, std::ostream& out) {
    const OutputArguments a = SplitOutput(args, 2, true);
    const Bytes others = ReadFileBytes(a.Positional[0], MAX_PACKET_FILE);
    const Bytes fx3 = ReadFileBytes(a.Positional[1], MAX_PACKET_FILE);
    WarnIfNoPacket(a.Positional[0], others);
    WarnIfNoPacket(a.Positional[1], fx3);
    const Bytes combined = CombinePackets(others, fx3);
    WriteFileBytes(a.Output, combined);
    out << "wrote " << a.Output << " (" << combined.size() << " bytes, FX3 packet at offset "
        << SecondPacketOffset(others.size()) << ")\n";
    return EXIT_OK;
}

} // namespace qir::ppgtool
