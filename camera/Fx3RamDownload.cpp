#include "camera/Fx3RamDownload.h"

#include "camera/CamUpdateFx3.h"
#include "camera/Telegram.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace qir {
namespace {

// Sum of the little-endian words of a piece (always whole words: sections are).
std::uint32_t SumWords(const std::uint8_t* data, std::size_t length) {
    std::uint32_t sum = 0;
    for (std::size_t at = 0; at + 4 <= length; at += 4)
        sum += GetU32(data + at);
    return sum;
}

// Adds the words of the piece as they went out to sentSum once the device holds them.
bool WritePiece(UsbPlatform& usb, std::uint32_t address, const std::uint8_t* data,
                std::uint16_t length, std::uint32_t& sentSum) {
    const auto wValue = static_cast<std::uint16_t>(address & 0xFFFF);
    const auto wIndex = static_cast<std::uint16_t>(address >> 16);
    std::array<std::uint8_t, FX3_DOWNLOAD_PIECE> out{};
    std::array<std::uint8_t, FX3_DOWNLOAD_PIECE> back{};
    for (int attempt = 0; attempt < FX3_PIECE_ATTEMPTS; ++attempt) {
        std::memcpy(out.data(), data, length);
        std::uint32_t moved = 0;
        if (!usb.ControlTransfer(UsbDirection::HostToDevice, FX3_VENDOR_REQUEST, wValue, wIndex,
                                 out.data(), length, moved) ||
            moved != length)
            continue;
        back.fill(0);
        moved = 0;
        if (!usb.ControlTransfer(UsbDirection::DeviceToHost, FX3_VENDOR_REQUEST, wValue, wIndex,
                                 back.data(), length, moved) ||
            moved != length)
            continue;
        if (std::memcmp(back.data(), data, length) == 0) {
            sentSum += SumWords(out.data(), length);
            return true;
        }
    }
    return false;
}

} // namespace

bool DownloadFx3Image(UsbPlatform& usb, const Fx3BootImage& image) {
    std::uint32_t sentSum = 0;
    for (const Fx3ImageSection& section : image.sections) {
        std::size_t done = 0;
        while (done < section.length) {
            const std::size_t piece = std::min(FX3_DOWNLOAD_PIECE, section.length - done);
            const auto address = static_cast<std::uint32_t>(section.address + done);
            if (!WritePiece(usb, address, image.bytes.data() + section.offset + done,
                            static_cast<std::uint16_t>(piece), sentSum))
                return false;
            done += piece;
        }
    }
    // The FX3 would start whatever its RAM holds: a program that is not the one the image
    // describes is never jumped into. The ROM boot loader stays, and the download has failed.
    if (sentSum != image.checksum)
        return false;
    std::uint32_t moved = 0;
    usb.ControlTransfer(UsbDirection::HostToDevice, FX3_VENDOR_REQUEST,
                        static_cast<std::uint16_t>(image.entryAddress & 0xFFFF),
                        static_cast<std::uint16_t>(image.entryAddress >> 16), nullptr, 0, moved);
    return true;
}

bool DownloadFx3ImageFile(UsbPlatform& usb, const std::filesystem::path& path) {
    const auto image = ReadFx3BootImage(path);
    return image && DownloadFx3Image(usb, *image);
}

} // namespace qir
