#pragma once
// The FX3 controller's boot image as a combined packet carries it: the image of the FX3
// packet's first device, which the pre-programming loads into the FX3's RAM and starts. It is
// checked before the camera is opened: an image the FX3 could not start would leave the camera
// in its ROM boot loader once the update has reset the FX3.

#include "core/ResultCodes.h"

#include <filesystem>
#include <optional>
#include <string>

namespace qir {

// A packet whose FX3 image the FX3 could not start is a damaged packet: the user is told that
// the file's format is wrong.
inline constexpr Result ERR_FX3_IMAGE_REFUSED = ERR_PACKET_FORMAT;

// Why the image of the packet's first device, as the engine would load it, could not start the
// FX3 (CheckFx3BootImage's reason). nullopt when it could, and also when the packet does not get
// as far as that image: the packet load then refuses it with its own code.
std::optional<std::string> Fx3PacketImageFault(const std::filesystem::path& fx3Packet);

} // namespace qir
