#pragma once
// The start that every reader of format 2.xx packets shares: identify the packet and refuse
// anything older, with the reader's own name in front of each log line.

#include "core/ResultCodes.h"
#include "packet/PacketIdentity.h"

namespace qir {

class CProgLog;
class PacketSource;

// 0 for a format 2.xx packet; otherwise ERR_FILE_READ, ERR_PACKET_FORMAT or ERR_PACKET_TOO_OLD,
// each with its log lines. `reader` names the operation in the log (log may be null).
Result IdentifyFormat2Packet(const PacketSource& source, CProgLog* log, const char* reader,
                             PacketIdentity& id);

} // namespace qir
