// Packet bytes from outside: identification, the entry walk with every body read, and the
// checksum, all over the bytes in memory.
#include "packet/EntryWalker.h"
#include "packet/PacketChecksum.h"
#include "packet/PacketIdentity.h"
#include "packet/PacketSource.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qir;
    const PacketSource source({data, size});
    const PacketIdentity id = IdentifyPacket(source);

    EntryWalker walker(source, id);
    PacketEntry entry;
    std::vector<std::uint8_t> body;
    while (walker.Next(entry)) {
        if (entry.Kind == EntryKind::DEVICE_BLOCK) {
            DeviceBlock block;
            walker.ReadDeviceBlock(entry, block);
        }
        // Every yielded body must be readable; the reader may ask for less than all of it.
        body.resize(static_cast<std::size_t>(std::min<std::uint64_t>(entry.BodyLength, 1 << 16)));
        walker.ReadBody(entry, body);
        walker.ReadBody(entry, {body.data(), std::min<std::size_t>(body.size(), 16)});
    }
    if (walker.HasStopEntry()) {
        const PacketEntry& stop = walker.StopEntry();
        (void)BodyLengthOf(stop.Header, id.Layout);
    }
    (void)WalkEndName(walker.End());

    EntryHeader last;
    ReadLastEntry(source, id, last);
    std::uint32_t sum = 0;
    ComputePacketChecksum(source, id, sum);
    ChecksumRange range;
    ChecksumRangeOf(id, source.Length(), range);
    return 0;
}
