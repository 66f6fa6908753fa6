// An FX3 boot image ("CY" format) from outside, as the packet load checks it and as the parser
// checks it before anything is sent to the boot loader, then downloaded piece by piece into a
// boot loader that echoes.
#include "camera/Fx3BootImage.h"
#include "camera/Fx3RamDownload.h"
#include "fuzz/FuzzUsbPlatform.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qir;
    const std::optional<std::string> fault = CheckFx3BootImage(std::span(data, size));
    const auto image = ParseFx3BootImage(std::vector<std::uint8_t>(data, data + size));
    // The load's check passes nothing the parser refuses, and never a wrong checksum.
    if (!image) {
        if (!fault)
            std::abort();
        return 0;
    }
    const bool sumRight = Fx3DataChecksum(*image) == image->checksum;
    if (!fault && !sumRight)
        std::abort();
    // What the download relies on: every section lies inside the file.
    for (const Fx3ImageSection& section : image->sections) {
        if (section.offset > image->bytes.size() ||
            section.length > image->bytes.size() - section.offset)
            std::abort();
    }
    // An echoing boot loader takes every valid image; it is started only when the sum of the
    // words sent is the image's checksum.
    fuzz::FuzzUsbPlatform usb({});
    if (DownloadFx3Image(usb, *image) != sumRight)
        std::abort();
    return 0;
}
