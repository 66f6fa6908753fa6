// A camera found in its FX3 ROM boot loader: the FX3 holds no valid firmware in its flash, or an
// earlier run restarted it into the boot loader and ended there. Nothing can be asked of such a
// camera, so the packet's FX3 firmware is loaded into its RAM first, which touches no flash, and
// the camera then answers as the camera again.
#include "manager/ProgManager.h"

#include "camera/CamUpdateFx3.h"
#include "core/ProgLog.h"
#include "core/StringTable.h"
#include "engine/EngineFlags.h"
#include "engine/ProgEngine.h"

#include <memory>

namespace qir {

Result CProgManager::StartFromRomBootLoader(const std::filesystem::path& fx3Packet,
                                            const std::filesystem::path& imageName) {
    std::unique_ptr<UsbPlatform> platform = m_usbFactory ? m_usbFactory() : nullptr;
    if (!platform)
        return RESULT_OK;
    CCamUpdate_fx3 cam(std::move(platform), m_pLog);
    // Not exactly one device, or not the ROM boot loader: the load finds and reports it.
    if (cam.OpenCamera() != RESULT_OK || !cam.RunsRomBootLoader())
        return RESULT_OK;
    cam.CloseInterface();
    m_foundState = CameraState::RomBootLoader;
    m_pLog->Write(LOG_INFO, "SplitPacketFile camera found in its FX3 ROM boot loader: the "
                            "FX3 firmware of the packet is loaded into RAM first");
    Out().Print("%s\n", std::string(LoadString(IDS_ROM_LOADER_FOUND)).c_str());

    // The FX3 image comes from the FX3 packet itself: checked as the load checks it.
    Result r = m_pEngine->CheckPacketFile(fx3Packet, CHECK_OPTION_V2_ONLY);
    std::uint32_t count = 0;
    if (r == RESULT_OK)
        r = m_pEngine->GetPacketFileDevices(fx3Packet, nullptr, count);
    if (r == RESULT_OK && count == 0)
        r = ERR_PACKET_DEVICES;
    std::unique_ptr<DEVICE_DESC[]> table;
    if (r == RESULT_OK) {
        table.reset(new (std::nothrow) DEVICE_DESC[count]);
        r = table ? m_pEngine->GetPacketFileDevices(fx3Packet, table.get(), count) : ERR_NO_MEMORY;
    }
    if (r == RESULT_OK)
        r = m_pEngine->SetDeviceTable(table.get(), static_cast<int>(count));
    if (r == RESULT_OK)
        r = m_pEngine->LoadFirmwareData(0, fx3Packet);
    if (r == RESULT_OK)
        r = m_pEngine->WriteDeviceImage(0, imageName);
    m_pEngine->ClearDevices();
    if (r == RESULT_OK)
        r = cam.DownloadFwToRam(imageName);
    if (r == RESULT_OK)
        r = cam.WaitForEnumeration();
    if (r == RESULT_OK)
        m_pLog->Write(LOG_INFO, "SplitPacketFile the camera runs the FX3 firmware of the packet");
    else
        m_pLog->Write(LOG_ERROR,
                      "SplitPacketFile FX3 firmware from the ROM boot loader "
                      "failed with 0x%x",
                      r);
    cam.CloseInterface();
    return r;
}

} // namespace qir
