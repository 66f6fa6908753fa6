#pragma once
// What every reader of format 2.xx packets shares: identify the packet and refuse anything
// older, and walk its device blocks, with the reader's own name in front of each log line.

#include "core/ResultCodes.h"
#include "packet/DeviceBlock.h"
#include "packet/PacketIdentity.h"

#include <functional>
#include <optional>

namespace qir {

class CProgLog;
class PacketSource;

// 0 for a format 2.xx packet; otherwise ERR_FILE_READ, ERR_PACKET_FORMAT or ERR_PACKET_TOO_OLD,
// each with its log lines. `reader` names the operation in the log.
Result IdentifyFormat2Packet(const PacketSource& source, CProgLog& log, const char* reader,
                             PacketIdentity& id);

// Every device block of the packet, in order, each read whole and handed to `visit`, which
// returns nothing to go on with the next one or the result that ends the walk at once. 0 at
// the end of the entries; ERR_FILE_READ for a block that cannot be read. Logs "<reader> device
// DEVICE_NUM_FH_EXT found" for each block.
using DeviceBlockVisit = std::function<std::optional<Result>(const DeviceBlock& block)>;
Result WalkDeviceBlocks(const PacketSource& source, const PacketIdentity& id, CProgLog& log,
                        const char* reader, const DeviceBlockVisit& visit);

} // namespace qir
