#include "packet/CombinedPacket.h"
#include "packet/PacketConstants.h"
#include "tools/PacketCombine.h"
#include "tools/ppgtool/Commands.h"
#include "tools/ppgtool/FileIo.h"
#include "tools/ppgtool/LoadCheck.h"
#include "tools/ppgtool/ToolError.h"

#include <sstream>

namespace qir::ppgtool {

namespace {

// Each packet must load in the programmer on its own, as the programmer checks it in its place.
void RequireLoadable(const std::string& path, PacketRole role) {
    std::ostringstream steps;
    const Result r = CheckPacketAsLoaded(path, role, steps);
    if (r != RESULT_OK) {
        throw ToolError("'" + path + "' would be refused by the programmer (" + ResultLine(r) +
                        "):\n" + steps.str());
    }
}

} // namespace

// Writes a combined packet only when the programmer can load it: both packets pass the load
// checks, and the programmer's cut finds the FX3 packet exactly where it is placed. The cut
// copies the first packet up to the FX3 packet's offset, so a first packet whose length is not
// a multiple of 16 would gain zero bytes after its last entry; and a magic text at a multiple
// of 16 inside the first packet would be taken as the FX3 packet's start.
int RunCombine(const Arguments& args, std::ostream& out) {
    const OutputArguments a = SplitOutput(args, 2, true);
    const Bytes others = ReadFileBytes(a.Positional[0], MAX_PACKET_FILE_SIZE);
    const Bytes fx3 = ReadFileBytes(a.Positional[1], MAX_PACKET_FILE_SIZE);
    RequireLoadable(a.Positional[0], PacketRole::Others);
    RequireLoadable(a.Positional[1], PacketRole::Fx3);
    if (others.size() % SECOND_PACKET_ALIGNMENT != 0) {
        throw ToolError("'" + a.Positional[0] + "' is " + std::to_string(others.size()) +
                        " bytes long, not a multiple of 16: the programmer would cut it with "
                        "zero bytes after its last entry and refuse it; build it with a data "
                        "offset that is a multiple of 16");
    }
    const Bytes combined = CombinePackets(others, fx3);
    const std::uint64_t offset = SecondPacketOffset(others.size());
    const std::uint64_t cut = FindSecondPacket(combined);
    if (cut != offset) {
        throw ToolError("'" + a.Positional[0] + "' holds the packet magic text at offset " +
                        std::to_string(cut) +
                        ", a multiple of 16: the programmer would cut the "
                        "combined packet there");
    }
    WriteFileBytes(a.Output, combined);
    out << "wrote " << a.Output << " (" << combined.size() << " bytes, FX3 packet at offset "
        << offset << ")\n";
    return EXIT_OK;
}

} // namespace qir::ppgtool
