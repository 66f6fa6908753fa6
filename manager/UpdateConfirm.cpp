// ConfirmCameraDone: after an update or a verify run that succeeded, the camera must be back in
// the state the run meant to leave it in: its application, reporting the packet's versions.
// Reboot commands count as sent whatever the camera does, so only asking it tells.
#include "manager/ProgManager.h"

#include "camera/CamUpdateFx3.h"
#include "core/ProgLog.h"
#include "engine/ProgEngine.h"
#include "packet/FirmwareVersion.h"

namespace qir {
namespace {

// Positions beyond the version list's end carry no version.
constexpr std::uint32_t VERSION_LIST_END = 100;

} // namespace

Result CProgManager::ConfirmCameraDone() {
    if (!m_pCam || !m_pEngine)
        return ERR_NOT_READY;
    if (m_pEngine->Fx3RunsFromRam()) {
        m_pLog->Write(LOG_ERROR, "ConfirmCameraDone: the FX3 has no valid firmware in its "
                                 "flash and runs the packet's from RAM until it is switched off");
        return ERR_FX3_RAM_ONLY;
    }
    int inBoot = 0;
    const Result boot = m_pCam->QueryBootloader(inBoot);
    if (boot != RESULT_OK || inBoot) {
        m_pLog->Write(LOG_ERROR,
                      "ConfirmCameraDone: the camera is not in its application "
                      "(0x%x)",
                      boot);
        return boot != RESULT_OK ? boot : ERR_NOT_IN_APPLICATION;
    }
    for (int i = 0; i < m_pEngine->GetDeviceCount(); ++i) {
        const DEVICE_DESC* d = m_pEngine->GetDevice(i);
        if (d == nullptr || d->DevNum >= VERSION_LIST_END)
            continue;
        FirmwareVersion packet;
        FirmwareVersion installed;
        m_pEngine->GetPacketFW(i, packet);
        const Result r = m_pEngine->GetCameraDeviceVersion(d->DevNum, installed);
        if (r != RESULT_OK) {
            m_pLog->Write(LOG_ERROR, "ConfirmCameraDone: no version of device %s (0x%x)",
                          m_pEngine->GetDeviceName(i).c_str(), r);
            return r;
        }
        if (installed.Major != packet.Major || installed.Minor != packet.Minor ||
            installed.Variant != packet.Variant) {
            m_pLog->Write(LOG_ERROR,
                          "ConfirmCameraDone: device %s reports %04d V%02d.%02d, the packet "
                          "has %04d V%02d.%02d",
                          m_pEngine->GetDeviceName(i).c_str(), installed.Variant, installed.Major,
                          installed.Minor, packet.Variant, packet.Major, packet.Minor);
            return ERR_VERSION_NOT_UPDATED;
        }
    }
    m_pLog->Write(LOG_INFO, "ConfirmCameraDone: the camera runs its application with the "
                            "packet's versions");
    return RESULT_OK;
}

} // namespace qir
