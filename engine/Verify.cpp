// Verify and read-back: both read a device's contents back in blocks of up to 256 bytes.
// ProgVerify compares them with the image and dumps the first differing block to the log;
// ProgRead replaces the image with them and trims trailing erased bytes from its length.
#include "engine/ProgEngine.h"

#include "camera/CamUpdate.h"
#include "core/Format.h"
#include "core/ProgLog.h"
#include "core/TickClock.h"
#include "engine/BlockWindow.h"

#include <array>
#include <cstring>
#include <string>

namespace qir {
namespace {

constexpr std::uint32_t VERIFY_SHORT_BYTES = 48;
constexpr std::uint32_t DUMP_LINE = 16;

// One dump line: its offset, 16 bytes, and a mark per byte, "." equal and "*" different.
std::string DumpLine(std::uint32_t lineOffset, const std::uint8_t* shown, const std::uint8_t* read,
                     const std::uint8_t* image) {
    std::string line = FormatText("0x%08x: ", lineOffset);
    for (std::uint32_t k = 0; k < DUMP_LINE; ++k)
        line += FormatText("%02x ", shown[k]);
    line += "    ";
    for (std::uint32_t k = 0; k < DUMP_LINE; ++k)
        line += read[k] == image[k] ? '.' : '*';
    return line;
}

// Reads one block of device i into `out` with the command its kind of memory takes.
Result ReadDeviceBlock(CCamUpdate& cam, std::uint32_t flags, const CProgEngine::Timing& timing,
                       std::uint32_t address, std::uint16_t length, std::uint8_t* out) {
    if (flags & UPDATE_FLAG_FLASH)
        return cam.ReadFlash(address, length, out, timing.FlashReadTimeout);
    if (flags & UPDATE_FLAG_EEPROM)
        return cam.ReadEEprom(address, length, out, timing.EepromReadTimeout);
    return ERR_NO_DEVICE; // neither flash nor EEPROM
}

// The dump of the first differing block: the read bytes, then the image bytes, each line with
// the marks of the differing positions.
void LogVerifyMismatch(CProgLog& log, int i, std::uint32_t offset, std::uint32_t j,
                       std::uint32_t length, const std::uint8_t* read, const std::uint8_t* image) {
    const std::uint32_t at = offset + j;
    log.Write(LOG_VERIFY, "ProgVerify: device %d Error at addr %d 0x%x", i, static_cast<int>(at),
              at);
    log.Write(LOG_VERIFY, "ProgVerify: rdvalue 0x%02x devbuf value 0x%02x ", read[j], image[j]);
    const std::uint32_t lines = (length + DUMP_LINE - 1) / DUMP_LINE;
    log.WriteText(LOG_VERIFY, "ProgVerify: rdbuffer:");
    for (std::uint32_t n = 0; n < lines; ++n) {
        const std::uint32_t k = n * DUMP_LINE;
        log.WriteText(LOG_VERIFY, DumpLine(k, read + k, read + k, image + k));
    }
    log.WriteText(LOG_VERIFY, " ");
    log.WriteText(LOG_VERIFY, "ProgVerify: memorybuffer:");
    for (std::uint32_t n = 0; n < lines; ++n) {
        const std::uint32_t k = n * DUMP_LINE;
        log.WriteText(LOG_VERIFY, DumpLine(offset + k, image + k, read + k, image + k));
    }
    log.WriteText(LOG_VERIFY, " ");
}

} // namespace

Result CProgEngine::ProgVerify(int i) {
    if (!ValidIndex(i))
        return ERR_NO_DEVICE;
    if (!m_pImage[i])
        return ERR_NO_MEMORY;
    if (m_dwImageLen[i] <= m_pDevices[i].StartAddr ||
        ((m_pDevices[i].Flags & UPDATE_FLAG_VERIFY_SHORT) &&
         m_pDevices[i].EndAddr < std::uint64_t{m_pDevices[i].StartAddr} + VERIFY_SHORT_BYTES))
        return ERR_PACKET_FORMAT; // an empty window
    const auto dev = static_cast<std::uint32_t>(i);
    Result result = SelectDevice(i);
    if (result != RESULT_OK)
        return result;

    const DEVICE_DESC& desc = m_pDevices[i];
    const std::uint32_t flags = desc.Flags;
    const std::uint8_t* image = m_pImage[i].get();
    const std::uint32_t size = m_dwImageSize[i];
    const std::uint32_t t0 = GetTickCount32();
    const std::uint32_t start = desc.StartAddr;
    const std::uint32_t base = desc.BaseAddr;
    std::uint32_t end = desc.EndAddr <= m_dwImageLen[i] ? desc.EndAddr : m_dwImageLen[i] - 1;
    if (flags & UPDATE_FLAG_VERIFY_SHORT)
        end = desc.EndAddr - VERIFY_SHORT_BYTES;
    const std::uint32_t blocks = ((end - start) >> 8) + 1;
    Report(DEV_VERIFY_START, dev, 0, blocks);
    m_pLog->Write(LOG_VERIFY, "ProgVerify: from addr %d 0x%x to endaddr %d 0x%x",
                  static_cast<int>(start), start, static_cast<int>(end), end);

    std::uint32_t compared = 0;
    std::array<std::uint8_t, BLOCK_SIZE> read;
    std::array<std::uint8_t, BLOCK_SIZE> expected;
    for (std::uint64_t offset = start; offset <= end; offset += BLOCK_SIZE) {
        const std::uint16_t length = BlockLength(offset, end, flags, BlockPadding::Both);
        // The read fills the block; the dump of a differing block shows whole lines, and past
        // the block they read as erased.
        std::fill(read.begin() + length, read.end(), std::uint8_t{0xFF});
        result = ReadDeviceBlock(*m_pCamera, flags, m_timing,
                                 static_cast<std::uint32_t>(base + offset), length, read.data());
        if (result != RESULT_OK)
            break;
        // A block inside the buffer is compared where it lies; the byte at `end` is not.
        const std::uint8_t* imageBlock = image + offset;
        if (offset + length > size) {
            CopyImageBlock(image, size, offset, BLOCK_SIZE, expected.data());
            imageBlock = expected.data();
        }
        const auto count = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(length, end > offset ? end - offset : 0));
        const std::uint32_t j = FirstDifference(read.data(), imageBlock, count);
        if (j < count) {
            compared += j;
            result = ERR_MISMATCH;
            CopyImageBlock(image, size, offset, BLOCK_SIZE, expected.data());
            LogVerifyMismatch(*m_pLog, i, static_cast<std::uint32_t>(offset), j, length,
                              read.data(), expected.data());
            break;
        }
        compared += length;
        Report(DEV_VERIFY, dev, compared / 256, blocks);
    }

    if (result == RESULT_OK)
        Report(DEV_VERIFY_END, dev, t0, GetTickCount32());
    else
        Report(DEV_VERIFY_END | PROGSTATE_ERROR, dev, result, compared);
    return DeselectDevice(i, result);
}

Result CProgEngine::ProgRead(int i) {
    if (!ValidIndex(i))
        return ERR_NO_DEVICE;
    const std::uint32_t size = m_dwImageSize[i];
    if (!m_pImage[i] || size == 0)
        return ERR_NO_MEMORY;
    std::uint8_t* image = m_pImage[i].get();
    std::memset(image, 0xFF, size);
    const auto dev = static_cast<std::uint32_t>(i);
    Result result = SelectDevice(i);
    if (result != RESULT_OK)
        return result;

    const DEVICE_DESC& desc = m_pDevices[i];
    const std::uint32_t flags = desc.Flags;
    const std::uint32_t t0 = GetTickCount32();
    const std::uint32_t start = desc.StartAddr;
    const std::uint32_t base = desc.BaseAddr;
    // The window ends inside the buffer, at its last byte when EndAddr lies beyond it.
    const std::uint32_t end = desc.EndAddr < size ? desc.EndAddr : size - 1;
    const std::uint32_t blocks = std::max<std::uint32_t>((end - start) >> 8, 1);
    Report(DEV_READ_START, dev, 0, blocks);

    std::uint32_t done = 0;
    std::array<std::uint8_t, BLOCK_SIZE> block{};
    for (std::uint64_t offset = start; offset <= end; offset += BLOCK_SIZE) {
        const std::uint16_t length = BlockLength(offset, end, flags, BlockPadding::First);
        block.fill(0xFF);
        result = ReadDeviceBlock(*m_pCamera, flags, m_timing,
                                 static_cast<std::uint32_t>(base + offset), length, block.data());
        // Bytes a padded block reads past the buffer are dropped.
        const std::uint64_t inside = std::min<std::uint64_t>(length, size - offset);
        std::memcpy(image + offset, block.data(), inside);
        done += length;
        if (result != RESULT_OK)
            break;
        Report(DEV_READ, dev, done / 256, blocks);
    }

    if (result == RESULT_OK)
        Report(DEV_READ_END, dev, t0, GetTickCount32());
    else
        Report(DEV_READ_END | PROGSTATE_ERROR, dev, result, done);
    result = DeselectDevice(i, result);
    if (result != RESULT_OK)
        return result;

    if ((flags & UPDATE_FLAG_NO_TRIM) ||
        (flags & (UPDATE_FLAG_EEPROM | UPDATE_FLAG_EEPROM_TRIM)) == UPDATE_FLAG_EEPROM) {
        m_dwImageLen[i] = end + 1;
        return RESULT_OK;
    }
    // Trailing erased bytes are not part of the image; the byte at EndAddr is not examined.
    std::uint32_t n = std::min(desc.EndAddr, end);
    while (n > 0 && image[n - 1] == 0xFF)
        --n;
    m_dwImageLen[i] = n > 0 ? n : end + 1;
    return RESULT_OK;
}

} // namespace qir
