// OnGetCameraFW: the camera's name, serial number and state, and the firmware version of every
// device the camera lists.
#include "manager/ProgManager.h"

#include "camera/CamUpdateFx3.h"
#include "camera/CameraQueries.h"
#include "core/ProgLog.h"
#include "core/StringTable.h"
#include "engine/ProgEngine.h"

#include <algorithm>
#include <array>
#include <string>

namespace qir {

namespace {

constexpr std::uint32_t VERSION_PAGE_TIMEOUT = 500;
// Page numbers travel in one byte.
constexpr int MAX_VERSION_PAGE = 255;
constexpr std::uint32_t DEVICE_TEXT_LENGTH = 50;

} // namespace

// Fills m_lastCamera and prints the camera line and its device list. m_lastCamera is reset first,
// so a missing camera or a failed boot query leaves it empty.
void CProgManager::OnGetCameraFW() {
    m_pLog->Write(LOG_TRACE, "OnGetCameraFW: m_pCam %p", static_cast<void*>(m_pCam.get()));
    m_lastCamera = CameraReport{};
    if (!m_pCam)
        return;

    int inBoot = 0;
    const Result boot = m_pCam->IsBootloader(inBoot);
    // A camera that does not support the boot query is treated as running its application. Any
    // other error ends the report before anything is printed.
    if (IsNotSupported(boot)) {
        m_pLog->Write(LOG_INFO, "OnGetCameraFW: IsBootloader not supported");
        inBoot = 0;
    } else if (boot != RESULT_OK) {
        return;
    }

    // A camera first found in its ROM boot loader stays reported as found so.
    if (m_foundState != CameraState::RomBootLoader)
        m_foundState = inBoot ? CameraState::BootLoader : CameraState::Application;

    // These are the defaults for the printed line when the type or name query fails. The serial is
    // printed as the number right-aligned in ten characters, followed by a space.
    std::string serial(LoadString(IDS_NOT_AVAILABLE));
    std::string name(LoadString(IDS_UNKNOWN_NAME));
    m_pLog->Write(LOG_TRACE, "OnGetCameraFW: Call GetCamerType");
    CameraTypeInfo type;
    const bool typeKnown = GetCamerType(*m_pCam, type, CAMERA_QUERY_TIMEOUT) == RESULT_OK;
    if (typeKnown)
        serial = FormatText("%10d ", static_cast<int>(type.serialNumber));
    std::string infoText;
    const bool nameKnown =
        GetInfoText(*m_pCam, INFO_TEXT_CAMERA_NAME, infoText, CAMERA_QUERY_TIMEOUT) == RESULT_OK;
    if (nameKnown)
        name = infoText;
    // bootStateKnown is set even when IsBootloader was not supported, and inBootloader is also
    // true whenever the ROM boot loader runs.
    m_lastCamera.bootStateKnown = true;
    m_lastCamera.inBootloader = inBoot != 0 || m_pCam->RunsRomBootLoader();
    m_lastCamera.romBootLoader = m_pCam->RunsRomBootLoader();
    m_lastCamera.typeKnown = typeKnown;
    m_lastCamera.camType = type.camType;
    m_lastCamera.camSubType = type.camSubType;
    m_lastCamera.serialNumber = type.serialNumber;
    m_lastCamera.nameKnown = nameKnown;
    // When the name is unknown the stored name is left empty, while the printed name shows the
    // default text.
    m_lastCamera.name = nameKnown ? infoText : std::string();

    m_pLog->Write(LOG_INFO, "Camera %s SNr.:%s currently in %s", name.c_str(), serial.c_str(),
                  m_pCam->RunsRomBootLoader() ? "FX3 ROM boot loader"
                  : inBoot                    ? "Bootloader"
                                              : "Application");
    // The same camera line goes to the front end through Out, built from string-table texts.
    m_strText = LoadString(IDS_CAMERA);
    m_strText += name;
    m_strText += " SNr.:";
    m_strText += serial;
    m_strText += LoadString(IDS_CURRENTLY_IN);
    m_strText += LoadString(m_pCam->RunsRomBootLoader() ? IDS_ROM_BOOTLOADER
                            : inBoot                       ? IDS_BOOTLOADER
                                                           : IDS_APPLICATION);
    m_strText += "\n";
    Out().PrintText(m_strText);

    m_pLog->Write(LOG_INFO, "Devices in Camera:");
    m_strText = LoadString(IDS_DEVICES_IN_CAMERA);
    m_strText += "\n";
    Out().PrintText(m_strText);

    // When the version list fails, the headings are already printed, and the report ends with
    // devicesKnown false.
    FwVersionPage page;
    if (GetFirmwareVersions(*m_pCam, page, CAMERA_QUERY_TIMEOUT) != RESULT_OK)
        return;
    const int count = page.total;
    m_lastCamera.devicesKnown = true;
    m_lastCamera.deviceCount = count;

    // Prints entries [0, n) of a page whose first entry has the number first + 1; the first
    // page right-aligns the numbers in two characters, later pages write two digits.
    auto printEntries = [&](const FwVersionPage& p, int first, int n) {
        const bool firstPage = first == 0;
        for (int k = 0; k < n; ++k) {
            const FW_VERSION_ENTRY& e = p.entries[static_cast<std::size_t>(k)];
            const std::string entryName = VersionEntryName(e);
            const int number = first + k + 1;
            const int variant = e.variant, major = e.major, minor = e.minor;
            // Each printed entry is also recorded in m_lastCamera.devices, in the order printed.
            m_lastCamera.devices.push_back({number, entryName, major, minor, variant});
            if (firstPage)
                Out().Print("%2d) %03d V%02d.%02d %-16s \n", number, variant, major, minor,
                            entryName.c_str());
            else
                Out().Print("%02d) %03d V%02d.%02d %-16s \n", number, variant, major, minor,
                            entryName.c_str());
            // The buffer is one char longer than the length passed to the engine and is
            // zero-filled, leaving a zero after the longest text that length allows. The engine is
            // asked by zero-based index first + k, one less than the printed number.
            std::array<char, DEVICE_TEXT_LENGTH + 1> text{};
            const bool haveText = m_pEngine && m_pEngine->GetDeviceInfoText(
                                                   static_cast<std::uint32_t>(first + k),
                                                   text.data(), DEVICE_TEXT_LENGTH) == RESULT_OK;
            // There are four log formats. First-page numbers are padded with a space and later
            // ones with a zero, and without engine text the line ends after the name.
            if (firstPage && haveText)
                m_pLog->Write(LOG_INFO, "%2d) %03d V%02d.%02d %s %s", number, variant, major, minor,
                              entryName.c_str(), text.data());
            else if (firstPage)
                m_pLog->Write(LOG_INFO, "%2d) %03d V%02d.%02d %s ", number, variant, major, minor,
                              entryName.c_str());
            else if (haveText)
                m_pLog->Write(LOG_INFO, "%02d) %03d V%02d.%02d %s %s", number, variant, major,
                              minor, entryName.c_str(), text.data());
            else
                m_pLog->Write(LOG_INFO, "%02d) %03d V%02d.%02d %s", number, variant, major, minor,
                              entryName.c_str());
        }
    };

    printEntries(page, 0, std::min(count, static_cast<int>(VERSION_LIST_SLOTS)));
    // A count that fits the first page needs no further pages.
    if (count <= static_cast<int>(VERSION_LIST_SLOTS))
        return;
    // Page p starts at device number 10p + 1. With 35 devices p runs 1 to 3, and page 3 yields
    // min(5, slots) entries. A failing page is skipped and leaves no trace in the output.
    for (int p = 1; p <= count / 10 && p <= MAX_VERSION_PAGE; ++p) {
        FwVersionPage later;
        if (GetFirmwareVersionsPage(*m_pCam, static_cast<std::uint8_t>(p), later,
                                    VERSION_PAGE_TIMEOUT) != RESULT_OK)
            continue;
        const int n = std::min(count - 10 * p, static_cast<int>(VERSION_LIST_SLOTS));
        printEntries(later, 10 * p, n);
    }
}

} // namespace qir

namespace qir {

// Only the two boot-loader states have a text; a camera found in its application or in an unknown
// state gives an empty string.
std::string CProgManager::FoundStateText() const {
    switch (m_foundState) {
    case CameraState::BootLoader:
        return std::string(LoadString(IDS_FOUND_IN_BOOTLOADER));
    case CameraState::RomBootLoader:
        return std::string(LoadString(IDS_FOUND_IN_ROM_LOADER));
    case CameraState::Application:
    case CameraState::Unknown:
        break;
    }
    return {};
}

} // namespace qir

namespace qir {

// Lists the packet's devices: the FX3 device first when the packet has one, then each engine
// device in engine order.
std::vector<PacketDeviceVersion> CProgManager::PacketVersions() const {
    std::vector<PacketDeviceVersion> devices;
    if (!m_pEngine)
        return devices;
    if (m_fx3PacketDevice)
        devices.push_back(*m_fx3PacketDevice);
    for (int i = 0; i < m_pEngine->GetDeviceCount(); ++i) {
        PacketDeviceVersion d;
        d.name = m_pEngine->GetDeviceName(i);
        // devNum keeps its default when the engine has no descriptor for the index. The result of
        // GetPacketFW is not checked, so version holds whatever that call leaves in it.
        if (const DEVICE_DESC* desc = m_pEngine->GetDevice(i))
            d.devNum = desc->DevNum;
        m_pEngine->GetPacketFW(i, d.version);
        devices.push_back(d);
    }
    return devices;
}

} // namespace qir
