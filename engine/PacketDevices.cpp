// The device list and the firmware data of a checked packet: GetPacketFileDevices, GetPacketFW,
// LoadFirmwareData, the camera's device info texts, and WriteDeviceImage.

#include "engine/ProgEngine.h"

#include "camera/CamUpdate.h"
#include "camera/CameraQueries.h"
#include "core/InputFile.h"
#include "core/ProgLog.h"
#include "engine/BlockWindow.h"
#include "engine/PacketConstraints.h"
#include "engine/PacketFormat2.h"
#include "packet/EntryWalker.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace qir {

namespace {

// Copies a text field up to and including its zero byte; the bytes after it stay as they were.
void CopyText(const DEVICE_DESC::Text& from, DEVICE_DESC::Text& to) {
    const auto end = std::find(from.begin(), from.end(), '\0');
    std::copy(from.begin(), end == from.end() ? end : end + 1, to.begin());
}

void CopyRecord(const DEVICE_DESC& from, DEVICE_DESC& to) {
    CopyText(from.Text1, to.Text1);
    CopyText(from.Name, to.Name);
    CopyText(from.Text2, to.Text2);
    to.DevNum = from.DevNum;
    to.DevCode = from.DevCode;
    to.Reserved = from.Reserved;
    to.EraseTime = from.EraseTime;
    to.Flags = from.Flags;
    to.Options = from.Options;
    to.StartAddr = from.StartAddr;
    to.EndAddr = from.EndAddr;
    to.BaseAddr = from.BaseAddr;
}

// Narrow buffer GetDeviceInfoTextW asks with; the camera's texts are at most 40 bytes.
constexpr std::uint32_t INFO_TEXT_NARROW_BUFFER = 50;

} // namespace

Result CProgEngine::OpenCheckedPacket(const InputFile& file, const std::filesystem::path& path,
                                      const char* opener, const char* reader) const {
    if (!file.IsOpen()) {
        m_pLog->Write(LOG_ERROR, "%s open file %s failed", opener, path.string().c_str());
        return ERR_FILE_OPEN;
    }
    m_pLog->Write(LOG_INFO, "%s open file %s done", opener, path.string().c_str());
    if (!m_bPacketChecked) {
        m_pLog->Write(LOG_ERROR, "%s consistence of file must be checked before", reader);
        return ERR_NOT_READY;
    }
    return RESULT_OK;
}

Result CProgEngine::GetPacketFileDevices(const std::filesystem::path& path, DEVICE_DESC* table,
                                         std::uint32_t& count) {
    InputFile file(path);
    if (const Result r =
            OpenCheckedPacket(file, path, "CheckPacketFileDevices", "GetPacketFileDevices");
        r != RESULT_OK)
        return r;

    const PacketSource source(file.Stream());
    PacketIdentity id;
    if (const Result r = IdentifyFormat2Packet(source, *m_pLog, "GetPacketFileDevices", id);
        r != RESULT_OK)
        return r;

    Result result = RESULT_OK;
    const DeviceBlockVisit readTable = [&](const DeviceBlock& block) -> std::optional<Result> {
        if (table == nullptr) {
            count = block.DeviceCount;
            return std::nullopt;
        }
        m_timing.RebootWait = block.RebootWait;
        m_timing.ReconnectTimeout = block.ReconnectTimeout;
        m_timing.SelectTimeout = block.SelectTimeout;
        m_timing.DeselectTimeout = block.DeselectTimeout;
        m_timing.FlashWriteTimeout = block.FlashWriteTimeout;
        m_timing.FlashReadTimeout = block.FlashReadTimeout;
        m_timing.EepromWriteTimeout = block.EepromWriteTimeout;
        m_timing.EepromReadTimeout = block.EepromReadTimeout;
        // The caller's capacity bounds the copy; a block never holds more than 64 records.
        std::uint32_t n = std::min(block.DeviceCount, count);
        if (n == 0) {
            result = ERR_NO_DEVICE;
            count = 0;
            return std::nullopt;
        }
        n = std::min<std::uint32_t>(n, DeviceBlock::MAX_DEVICES);
        for (std::uint32_t k = 0; k < n; ++k)
            CopyRecord(block.Devices[k], table[k]);
        count = n;
        return std::nullopt;
    };
    const Result walked = WalkDeviceBlocks(source, id, *m_pLog, "GetPacketFileDevices", readTable);
    if (walked != RESULT_OK)
        return walked;
    return result;
}

namespace {

// The first table of contents slot holding data for devCode. Slots of block entries and
// unused slots are all zero, so only slots that hold data (DataPos lies past at least one
// entry header) are considered: otherwise a device with DevCode 0 would find an empty slot.
const PacketTocEntry* FindTocSlot(const PacketToc& toc, std::uint32_t devCode) {
    for (const PacketTocEntry& slot : toc)
        if (slot.DataPos != 0 && slot.DevCode == devCode)
            return &slot;
    return nullptr;
}

} // namespace

Result CProgEngine::GetPacketFW(int i, FirmwareVersion& version) {
    if (!m_bPacketChecked) {
        m_pLog->Write(LOG_ERROR, "GetPacketFW consistence of file must be checked before");
        return ERR_NOT_READY;
    }
    if (!ValidIndex(i))
        return ERR_DEVCODE_MISMATCH;
    const PacketTocEntry* slot = FindTocSlot(m_packetToc, m_pDevices[i].DevCode);
    if (slot == nullptr)
        return ERR_DEVCODE_MISMATCH;
    version = slot->FirmwareVersion;
    return RESULT_OK;
}

Result CProgEngine::CheckFirmwareData(int i, std::uint32_t& length) const {
    if (!ValidIndex(i) || i >= ENGINE_MAX_DEVICES)
        return ERR_NO_DEVICE;
    const PacketTocEntry* slot = FindTocSlot(m_packetToc, m_pDevices[i].DevCode);
    if (slot == nullptr)
        return ERR_NO_DEVICE;
    // LoadOffset + DataSize may not fit in 32 bits: such an image cannot have a buffer.
    const std::uint64_t end = std::uint64_t{slot->LoadOffset} + slot->DataSize;
    if (end > 0xFFFFFFFFu)
        return ERR_NO_MEMORY;
    // An image that ends before its window starts has nothing to program or verify; the
    // window arithmetic would otherwise run across the whole address space.
    if (end <= m_pDevices[i].StartAddr) {
        m_pLog->Write(LOG_ERROR,
                      "LoadFirmwareData device %d image of %u bytes ends before its start "
                      "address 0x%x",
                      i, static_cast<unsigned>(end), m_pDevices[i].StartAddr);
        return ERR_PACKET_FORMAT;
    }
    // The buffer is whole 256-byte blocks (PrepareImageBuffer), which a length this close to
    // 2^32 cannot be rounded up to.
    if (ImageBufferSize(end) > 0xFFFFFFFFu)
        return ERR_NO_MEMORY;
    length = static_cast<std::uint32_t>(end);
    return RESULT_OK;
}

Result CProgEngine::LoadFirmwareData(int i, const std::filesystem::path& path) {
    std::uint32_t end = 0;
    if (const Result r = CheckFirmwareData(i, end); r != RESULT_OK)
        return r;
    const PacketTocEntry& slot = *FindTocSlot(m_packetToc, m_pDevices[i].DevCode);
    const Result prepared = PrepareImageBuffer(i, end);
    if (prepared != RESULT_OK)
        return prepared;

    InputFile file(path);
    if (!file.IsOpen())
        return ERR_FILE_OPEN;
    const PacketSource source(file.Stream());
    const std::span<std::uint8_t> target(m_pImage[i].get() + slot.LoadOffset, slot.DataSize);
    if (!source.ReadAt(slot.DataPos, target))
        return ERR_FILE_READ;
    m_dwImageLen[i] = end;
    return RESULT_OK;
}

Result CProgEngine::GetDeviceInfoText(std::uint32_t key, char* buffer, std::uint32_t length) {
    if (buffer == nullptr)
        length = 0;
    if (length > 0)
        std::memset(buffer, 0, length);

    std::uint32_t selector = 0;
    bool byNumber = false;
    for (int k = 0; k < m_nDevices; ++k)
        if (m_pDevices[k].Flags & UPDATE_FLAG_INFO_BY_NUM)
            byNumber = true;
    if (byNumber) {
        selector = INFO_TEXT_DEVICE_BASE + key;
    } else {
        if (m_nDevices <= 0)
            return ERR_NO_DEVICE;
        int found = -1;
        for (int k = 0; k < m_nDevices && found < 0; ++k)
            if (m_pDevices[k].DevNum == key)
                found = k;
        if (found < 0 || !(m_pDevices[found].Flags & UPDATE_FLAG_INFO))
            return ERR_NO_DEVICE;
        selector = found == 0 ? INFO_TEXT_FIRST_DEVICE : INFO_TEXT_OTHER_DEVICE;
    }
    if (m_pCamera == nullptr)
        return ERR_NOT_READY;

    std::string text;
    const Result r = GetInfoText(*m_pCamera, selector, text, CAMERA_QUERY_TIMEOUT);
    if (r != RESULT_OK)
        return r;
    std::copy_n(text.begin(), std::min<std::size_t>(text.size(), length), buffer);
    return RESULT_OK;
}

Result CProgEngine::GetDeviceInfoTextW(std::uint32_t key, wchar_t* buffer, std::uint32_t length) {
    if (buffer == nullptr)
        length = 0;
    std::fill_n(buffer, length, L'\0');
    char narrow[INFO_TEXT_NARROW_BUFFER];
    const Result r = GetDeviceInfoText(key, narrow, sizeof narrow);
    if (r != RESULT_OK)
        return r;
    const std::size_t n = std::min<std::size_t>(strnlen(narrow, sizeof narrow), length);
    for (std::size_t k = 0; k < n; ++k)
        buffer[k] = static_cast<wchar_t>(static_cast<unsigned char>(narrow[k]));
    return RESULT_OK;
}

Result CProgEngine::WriteDeviceImage(int i, const std::filesystem::path& path) {
    if (i < 0 || i >= ENGINE_MAX_DEVICES)
        return ERR_NO_DEVICE;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file.is_open())
        return ERR_FILE_OPEN;
    // The length in use never exceeds the buffer; without a buffer nothing is written.
    const std::uint32_t length = m_pImage[i] ? std::min(m_dwImageLen[i], m_dwImageSize[i]) : 0;
    if (length > 0)
        file.write(reinterpret_cast<const char*>(m_pImage[i].get()), length);
    file.close();
    if (!file)
        return ERR_FILE_WRITE;
    return RESULT_OK;
}

} // namespace qir
