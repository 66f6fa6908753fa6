// CheckPacketFileCam: may a checked packet be installed on the attached camera (serial number,
// camera type, and unless the camera runs its boot loader the installed firmware of every
// device)? GetCameraDeviceVersion: one device's installed firmware from the camera's list.

#include "engine/ProgEngine.h"

#include "camera/CamUpdate.h"
#include "camera/CameraQueries.h"
#include "core/InputFile.h"
#include "core/ProgLog.h"
#include "engine/PacketConstraints.h"
#include "engine/PacketFormat2.h"
#include "packet/EntryWalker.h"

#include <fstream>

namespace qir {

namespace {

// Devices at or above this position are not in the camera's version list.
constexpr std::uint32_t VERSION_LIST_END = 100;

// The answer of a camera that does not know the paged version query has all of these bits.
constexpr Result PAGED_QUERY_UNKNOWN = FIRMWARE_NOT_SUPPORTED;

// The page number travels in one byte of the query.
constexpr std::uint32_t MAX_VERSION_PAGE = 0xFF;

void CopyVersion(const FW_VERSION_ENTRY& e, FirmwareVersion& version) {
    version.Minor = e.minor;
    version.Major = e.major;
    version.Variant = e.variant;
}

} // namespace

Result CProgEngine::CheckPacketFileCam(const std::filesystem::path& path) {
    m_brokenLimit.reset();
    InputFile file(path);
    if (const Result r = OpenCheckedPacket(file, path, "CheckPacketFileCam", "CheckPacketFileCam");
        r != RESULT_OK)
        return r;
    if (m_pCamera == nullptr) {
        m_pLog->Write(LOG_ERROR, "CheckPacketFileCam no camera connected");
        return ERR_NOT_READY;
    }

    const PacketSource source(file.Stream());
    PacketIdentity id;
    if (const Result r = IdentifyFormat2Packet(source, *m_pLog, "CheckPacketFileCam", id);
        r != RESULT_OK)
        return r;

    Result result = RESULT_OK;
    const DeviceBlockVisit checkBlock = [&](const DeviceBlock& block) -> std::optional<Result> {
        m_pLog->Write(LOG_INFO, "CheckPacketFileCam camera connected check packet constraints");

        if (block.SerialNumber != NO_LIMIT_32 && block.SerialNumber != m_dwCamSerial) {
            m_pLog->Write(LOG_ERROR,
                          "CheckPacketFileCam serialnumber %d: camera serialnumber %d not "
                          "supported",
                          static_cast<int>(block.SerialNumber), static_cast<int>(m_dwCamSerial));
            return ERR_CAM_SERIAL;
        }

        m_pLog->Write(LOG_INFO, "CheckPacketFileCam check for matching camtype's");
        bool typeFound = false;
        for (const CamTypeEntry& e : block.CamTypes) {
            if (CamTypeMatches(e, m_wCamType, m_wCamSubType)) {
                typeFound = true;
                break;
            }
        }
        if (!typeFound) {
            m_pLog->Write(LOG_ERROR,
                          "CheckPacketFileCam camera connected camtyp 0x%04x, subtyp 0x%4x not "
                          "found in packet",
                          static_cast<unsigned>(m_wCamType), static_cast<unsigned>(m_wCamSubType));
            return ERR_CAM_TYPE;
        }

        // The boot loader cannot report the application's firmware versions; its own result
        // is not looked at, only the state it reports.
        int inBoot = 0;
        m_pCamera->QueryBootloader(inBoot);
        if (inBoot) {
            m_pLog->Write(LOG_ERROR,
                          "CheckPacketFileCam camera connected is in bootloader no check for "
                          "device versions");
            result = RESULT_OK;
            return std::nullopt;
        }

        m_pLog->Write(LOG_INFO, "CheckPacketFileCam check for firmware version range");
        result = RESULT_OK;
        const std::size_t records = ValidRecordCount(block);
        for (std::size_t r = 0; r < records; ++r) {
            const std::uint32_t d = block.Devices[r].DevNum;
            if (d >= VERSION_LIST_END)
                continue;
            FirmwareVersion installed;
            const Result v = GetCameraDeviceVersion(d, installed);
            if (v != RESULT_OK) {
                result = v;
                break;
            }
            // Only device numbers 0..31 have a version range.
            if (d >= DeviceBlock::MAX_VERSION_RANGES)
                continue;
            const auto broken = FirstBrokenLimit(block.VersionRanges[d], installed);
            if (!broken)
                continue;
            m_pLog->Write(LOG_ERROR, "CheckPacketFileCam camera %s device %d %s",
                          LimitWhat(*broken), static_cast<int>(d), LimitHow(*broken));
            result = IsVariantLimit(*broken) ? ERR_CAM_VARIANT : ERR_CAM_VERSION;
            m_brokenLimit = BrokenLimit{std::string(TextOf(block.Devices[r].Name)), *broken,
                                        LimitValue(block.VersionRanges[d], *broken), installed};
            break;
        }
        return std::nullopt;
    };
    const Result walked = WalkDeviceBlocks(source, id, *m_pLog, "CheckPacketFileCam", checkBlock);
    if (walked != RESULT_OK)
        return walked;
    return result;
}

Result CProgEngine::GetCameraDeviceVersion(std::uint32_t position, FirmwareVersion& version) {
    version = FirmwareVersion{};
    version.Variant = 0xFFFF;
    if (m_pCamera == nullptr)
        return ERR_NOT_READY;

    FwVersionPage page;
    Result r = GetFirmwareVersionsPage(*m_pCamera, 0, page, CAMERA_QUERY_TIMEOUT);
    if ((r & PAGED_QUERY_UNKNOWN) == PAGED_QUERY_UNKNOWN)
        r = GetFirmwareVersions(*m_pCamera, page, CAMERA_QUERY_TIMEOUT);
    if (r != RESULT_OK)
        return r;

    std::uint32_t total = page.total;
    if (position < std::min<std::uint32_t>(total, VERSION_LIST_SLOTS)) {
        CopyVersion(page.entries[position], version);
        return RESULT_OK;
    }
    for (std::uint32_t p = 1; p * VERSION_LIST_SLOTS < total && p <= MAX_VERSION_PAGE; ++p) {
        r = GetFirmwareVersionsPage(*m_pCamera, static_cast<std::uint8_t>(p), page,
                                    CAMERA_QUERY_TIMEOUT);
        if (r != RESULT_OK)
            return r;
        total = page.total;
        const std::uint32_t first = p * VERSION_LIST_SLOTS;
        if (position < first || position >= first + VERSION_LIST_SLOTS)
            continue;
        // A page that does not hold the position (the camera's count shrank) has no entry for
        // it: success with the empty version 0.00 would be tested against the ranges as if
        // that were installed.
        if (position - first >= static_cast<std::uint32_t>(page.validSlots))
            break;
        CopyVersion(page.entries[position - first], version);
        return RESULT_OK;
    }
    return ERR_CAM_NO_DEVICE_AT;
}

} // namespace qir
