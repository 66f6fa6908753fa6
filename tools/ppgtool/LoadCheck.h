#pragma once
// A packet file checked the way the programmer loads it, without a camera: for a combined file
// the cut into its two packets, and for each packet the consistency check, the device count
// and table, every device's data entry and image. Each step prints one line; the result is the
// first failure, with the code the programmer would give.

#include "core/ResultCodes.h"

#include <filesystem>
#include <ostream>
#include <string>

namespace qir::ppgtool {

// "0x%08x meaning".
std::string ResultLine(Result r);

// One packet, as LoadPacket takes it before and after the camera steps.
Result CheckPacketAsLoaded(const std::filesystem::path& packet, std::ostream& out);

// A file as SplitPacketFile takes it: a combined packet is cut where the programmer cuts it and
// both pieces are checked, the FX3 packet first; a file without a second packet is checked as
// one packet. isCombined tells which it was.
Result CheckFileAsLoaded(const std::filesystem::path& file, std::ostream& out, bool& isCombined);

} // namespace qir::ppgtool
