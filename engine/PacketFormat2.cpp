/*
 * Identifies a packet and refuses any format older than 2.xx, then walks its device blocks for a
 * reader, putting the reader's name in front of each log line. IdentifyFormat2Packet has to run
 * first, because WalkDeviceBlocks needs the identity it fills in.
 */
#include "engine/PacketFormat2.h"

#include "core/ProgLog.h"
#include "packet/EntryWalker.h"
#include "packet/PacketSource.h"

namespace qir {

Result IdentifyFormat2Packet(const PacketSource& source, CProgLog& log, const char* reader,
                             PacketIdentity& id) {
    id = IdentifyPacket(source);
    if (id.Status == ERR_FILE_READ) {
        log.Write(LOG_ERROR, "%s read file failed", reader);
        return ERR_FILE_READ;
    }
    if (id.Status != RESULT_OK) {
        log.Write(LOG_ERROR, "%s unknown format found", reader);
        return ERR_PACKET_FORMAT;
    }
    // Version 0 gets its own log line. Any other version below 200, such as 199, which the log
    // calls 1.99, is also refused as too old.
    if (id.Version == 0) {
        log.Write(LOG_INFO, "%s file with format version 0", reader);
        log.Write(LOG_ERROR, "%s only version 2.xx Files allowed", reader);
        return ERR_PACKET_TOO_OLD;
    }
    if (id.Version < 200) {
        log.Write(LOG_INFO, "%s file with format version 1.99 or smaller", reader);
        log.Write(LOG_ERROR, "%s only 2.xx Files allowed", reader);
        return ERR_PACKET_TOO_OLD;
    }
    log.Write(LOG_INFO, "%s file with format version 2.0 or greater", reader);
    return RESULT_OK;
}

Result WalkDeviceBlocks(const PacketSource& source, const PacketIdentity& id, CProgLog& log,
                        const char* reader, const DeviceBlockVisit& visit) {
    // The walk stops after MAX_PACKET_ENTRIES entries, even if the file holds more.
    EntryWalker walker(source, id, MAX_PACKET_ENTRIES);
    PacketEntry entry;
    while (walker.Next(entry)) {
        // The walker steps over entries of other kinds without reading them.
        if (entry.Kind != EntryKind::DEVICE_BLOCK)
            continue;
        log.Write(LOG_INFO, "%s device DEVICE_NUM_FH_EXT found", reader);
        DeviceBlock block;
        if (!walker.ReadDeviceBlock(entry, block)) {
            log.Write(LOG_ERROR, "%s read file failed", reader);
            return ERR_FILE_READ;
        }
        // If the visitor returns a result, the walk ends with it. If it returns nullopt, the walk
        // goes on to the next block.
        if (const std::optional<Result> end = visit(block))
            return *end;
    }
    return RESULT_OK;
}

} // namespace qir
