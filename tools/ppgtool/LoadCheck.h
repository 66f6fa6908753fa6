#pragma once
// A packet file checked the way the programmer loads it, without a camera: for a combined file
// the cut into its two packets, and for each packet the consistency check, the device count
// and table, every device's data entry and image, and the FX3 packet's boot image. Each step prints
// one line; the result is the first failure, with the code the programmer would give.

#include "core/ResultCodes.h"
#include "packet/SecondPacketScan.h"

#include <filesystem>
#include <ostream>
#include <string>

namespace qir::ppgtool {

// "0x%08x meaning".
std::string ResultLine(Result r);

// Where a packet stands in what the programmer loads. The FX3 packet of a combined file also
// gets the boot image of its first device checked, as the programmer checks it before it opens
// the camera; so does a packet on its own whose first device is the USB controller (DevCode
// 0x8103), which is an FX3 packet before it is combined.
enum class PacketRole { Others, Fx3, Alone };

// One packet, as LoadPacket takes it before and after the camera steps. `scan`, when given,
// searches the bytes the consistency check sums.
Result CheckPacketAsLoaded(const std::filesystem::path& packet, PacketRole role, std::ostream& out,
                           SecondPacketScan* scan = nullptr);

// A file as SplitPacketFile takes it: a combined packet is cut where the programmer cuts it and
// both pieces are checked, the FX3 packet first; a file without a second packet is checked as
// one packet. isCombined tells which it was.
Result CheckFileAsLoaded(const std::filesystem::path& file, std::ostream& out, bool& isCombined);

} // namespace qir::ppgtool
