#pragma once
// Loading an FX3 boot image into the FX3 ROM boot loader's RAM over the seam's vendor control
// transfers (bRequest 0xA0, address in wValue/wIndex), and the jump to its entry address.

#include "camera/Fx3BootImage.h"
#include "camera/UsbPlatform.h"

#include <cstddef>
#include <filesystem>

namespace qir {

inline constexpr std::size_t FX3_DOWNLOAD_PIECE = 2048;
inline constexpr int FX3_PIECE_ATTEMPTS = 3;

// Writes every section in pieces of at most 2048 bytes; each piece is read back into a zeroed
// buffer and compared, with up to three attempts. Then compares the sum of the data words sent
// with the image's checksum and, when they agree, sends the jump request (its outcome is not
// examined). False when a piece fails three times or the sums differ (then without the jump).
bool DownloadFx3Image(UsbPlatform& usb, const Fx3BootImage& image);
// Reads and checks the file's layout first; nothing is written unless it is a valid image.
bool DownloadFx3ImageFile(UsbPlatform& usb, const std::filesystem::path& path);

} // namespace qir
