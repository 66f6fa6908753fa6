// An FX3 boot image ("CY" format) from outside, as the parser checks it before anything is
// sent to the boot loader, then downloaded piece by piece into a boot loader that echoes.
#include "camera/Fx3BootImage.h"
#include "camera/Fx3RamDownload.h"
#include "fuzz/FuzzUsbPlatform.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qir;
    const auto image = ParseFx3BootImage(std::vector<std::uint8_t>(data, data + size));
    if (!image)
        return 0;
    // What the download relies on: every section lies inside the file.
    for (const Fx3ImageSection& section : image->sections) {
        if (section.offset > image->bytes.size() ||
            section.length > image->bytes.size() - section.offset)
            std::abort();
    }
    fuzz::FuzzUsbPlatform usb({});
    if (!DownloadFx3Image(usb, *image))
        std::abort(); // an echoing boot loader takes every valid image
    return 0;
}
