// The program procedure: writes a device's image in blocks of up to 256 bytes, reads each block
// back and compares it, then lets the device confirm the whole image by a checksum in the way
// its flags ask for.
#include "engine/ProgEngine.h"

#include "camera/CamUpdate.h"
#include "core/TickClock.h"
#include "engine/BlockWindow.h"

#include <array>

namespace qir {
namespace {

constexpr std::uint32_t STORED_CHECKSUM_ADDRESS = 0xFFFFFFFCu;

} // namespace

Result CProgEngine::ProgDownload(int i) {
    if (!ValidIndex(i))
        return ERR_NO_DEVICE;
    if (!m_pImage[i])
        return ERR_NO_MEMORY;
    if (m_dwImageLen[i] <= m_pDevices[i].StartAddr)
        return ERR_PACKET_FORMAT; // nothing inside the window (never loaded so)
    const auto dev = static_cast<std::uint32_t>(i);
    Result r = RESULT_OK;
    if (!(m_dwTaskFlags[i] & TASK_PROG_NO_SELECT)) {
        r = SelectDevice(i);
        if (r != RESULT_OK)
            return r;
    }

    const DEVICE_DESC& desc = m_pDevices[i];
    const std::uint32_t flags = desc.Flags;
    const std::uint8_t* image = m_pImage[i].get();
    const std::uint32_t size = m_dwImageSize[i];
    const std::uint32_t t0 = GetTickCount32();
    const std::uint32_t start = desc.StartAddr;
    const std::uint32_t base = desc.BaseAddr;
    // EndAddr is inclusive; an image shorter than the window is programmed as far as it reaches.
    const std::uint32_t last = desc.EndAddr <= m_dwImageLen[i] ? desc.EndAddr : m_dwImageLen[i] - 1;
    const std::uint32_t blocks = ((last - start) >> 8) + 1;
    Report(DEV_PROG_START, dev, 0, blocks);

    const bool flash = flags & UPDATE_FLAG_FLASH;
    const bool eeprom = !flash && (flags & UPDATE_FLAG_EEPROM);
    const bool readBack = !(flags & UPDATE_FLAG_NO_READBACK);
    std::uint32_t done = 0;
    // The image sum of the checksum step, gathered block by block while the bytes are at hand.
    std::uint32_t sum = 0;
    std::array<std::uint8_t, BLOCK_SIZE> padded{};
    // Every byte that is compared is written by the read-back first.
    std::array<std::uint8_t, BLOCK_SIZE> compare;
    for (std::uint64_t offset = start; offset <= last && r == RESULT_OK; offset += BLOCK_SIZE) {
        const std::uint16_t length = BlockLength(offset, last, flags, BlockPadding::First);
        const auto address = static_cast<std::uint32_t>(base + offset);
        // A block inside the buffer goes out straight from it; one that reaches past the
        // buffer's end is completed with 0xFF first.
        const std::uint8_t* data = padded.data();
        if (offset + length <= size)
            data = image + offset;
        else
            CopyImageBlock(image, size, offset, length, padded.data());
        // A block that lies wholly inside the image and the window is summed while the camera
        // object places it into the telegram; any other is summed from the image.
        const std::uint64_t end = std::min<std::uint64_t>(offset + length, std::uint64_t{last} + 1);
        const bool whole = end == offset + length && end <= size;
        std::uint32_t blockSum = 0;
        if (flash) {
            r = m_pCamera->WriteFlash(address, length, data, m_timing.FlashWriteTimeout,
                                      whole ? &blockSum : nullptr);
            if (r == RESULT_OK && readBack)
                r = m_pCamera->ReadFlash(address, length, compare.data(),
                                         m_timing.FlashReadTimeout);
        } else if (eeprom) {
            r = m_pCamera->WriteEEprom(address, length, data, m_timing.EepromWriteTimeout,
                                       whole ? &blockSum : nullptr);
            if (r == RESULT_OK && readBack)
                r = m_pCamera->ReadEEprom(address, length, compare.data(),
                                          m_timing.EepromReadTimeout);
        } else {
            r = ERR_NO_DEVICE;
        }
        sum += whole ? blockSum : ImageSum(image, size, offset, end);
        if (r != RESULT_OK)
            break;
        if (readBack) {
            // The byte at `last` and the padding beyond it are not compared.
            const auto compared = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(length, last > offset ? last - offset : 0));
            const std::uint32_t j = FirstDifference(compare.data(), data, compared);
            if (j < compared) {
                done += j;
                r = ERR_MISMATCH;
                break;
            }
        }
        done += length;
        Report(DEV_PROG, dev, done / 256, blocks);
    }

    if (r == RESULT_OK) {
        if (flags & UPDATE_FLAG_CHECKSUM_TIMED) {
            // The camera needs longer to sum a larger image; programming time is a measure.
            const std::uint32_t timeout = TicksSince(t0) / 2 + m_timing.FlashWriteTimeout;
            r = m_pCamera->VerifyChecksum(base + start, base + last, sum, timeout);
        } else if (flags & UPDATE_FLAG_CHECKSUM_READ) {
            r = m_pCamera->VerifyChecksum(base + start, base + last, sum,
                                          m_timing.FlashWriteTimeout);
            if (r == RESULT_OK) {
                std::uint32_t first = 0, second = 0, deviceSum = 0;
                r = m_pCamera->GetChecksum(first, second, deviceSum, m_timing.FlashReadTimeout);
                if (deviceSum != sum)
                    r = ERR_MISMATCH;
            }
        } else if (flags & UPDATE_FLAG_CHECKSUM_STORE) {
            if (flags & UPDATE_FLAG_PAD256) {
                // The padded last block was written in full, so its whole page counts.
                const std::uint64_t pageEnd = (std::uint64_t{last} & ~0xFFull) + 0xFF;
                sum += ImageSum(image, size, std::uint64_t{last} + 1, pageEnd + 1);
            }
            const std::array<std::uint8_t, 4> bytes{
                static_cast<std::uint8_t>(sum), static_cast<std::uint8_t>(sum >> 8),
                static_cast<std::uint8_t>(sum >> 16), static_cast<std::uint8_t>(sum >> 24)};
            r = m_pCamera->WriteFlash(STORED_CHECKSUM_ADDRESS, 4, bytes.data(),
                                      m_timing.FlashWriteTimeout);
        }
        if (r == RESULT_OK)
            Report(DEV_PROG_CHECKSUM, dev, 0, 0);
        else
            Report(DEV_PROG_CHECKSUM | PROGSTATE_ERROR, dev, r, 0);
    }

    const std::uint32_t t1 = GetTickCount32();
    if (r == RESULT_OK)
        Report(DEV_PROG_END, dev, t0, t1);
    else
        Report(DEV_PROG_END | PROGSTATE_ERROR, dev, r, done);
    // Also when the erase before left the device selected.
    return DeselectDevice(i, r);
}

} // namespace qir
