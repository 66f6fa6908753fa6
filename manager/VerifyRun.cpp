// OnVerifyCameraFW: compares every device that supports it with the loaded packet and says for
// each whether its firmware is up to date.
#include "manager/ProgManager.h"

#include "core/ProgLog.h"
#include "core/StringTable.h"
#include "engine/ProgEngine.h"

namespace qir {

Result CProgManager::OnVerifyCameraFW() {
    return OnVerifyCameraFW(nullptr);
}

Result CProgManager::OnVerifyCameraFW(std::vector<VerifyOutcome>* outcomes) {
    m_pLog->Write(LOG_TRACE, "OnVerifyCameraFW: m_pCam %p", static_cast<void*>(m_pCam.get()));
    const int devices = m_pEngine ? m_pEngine->GetDeviceCount() : 0;

    int toVerify = 0;
    for (int k = 0; k < devices; ++k)
        if (m_pEngine->GetDeviceFlags(k) & UPDATE_FLAG_VERIFY)
            ++toVerify;
    m_strText = LoadString(IDS_START_VERIFY);
    m_strText += FormatText("%d", toVerify);
    m_strText += LoadString(IDS_DEVICES);
    Out().Print("\n");
    Out().PrintText(m_strText);
    Out().Print("\n");

    int differing = 0;
    Result result = RESULT_OK;
    Result firstFailure = RESULT_OK;
    // Only the verify task of one device at a time: nothing left from an earlier run may be
    // carried out on the way.
    ClearTaskFlags();
    if (m_pEngine)
        m_pEngine->ForgetFailedStep();
    m_bBusy = 1;
    // KillTasks, called from a progress report, clears m_bBusy and stops before the next device.
    for (int k = 0; k < devices && m_bBusy == 1; ++k) {
        if (!(m_pEngine->GetDeviceFlags(k) & UPDATE_FLAG_VERIFY))
            continue;
        m_pEngine->SetTaskFlags(k, TASK_VERIFY);
        result = m_pEngine->RunUpdateProcess();
        ForgetUsedPreProgImage();
        const std::string name = m_pEngine->GetDeviceName(k);
        if (outcomes)
            outcomes->push_back(VerifyOutcome{k, name, result});
        // Any failure counts as differing: a device that cannot be read is not up to date.
        if (result == RESULT_OK) {
            m_pLog->Write(LOG_INFO, "Firmware of device %s is up-to-date", name.c_str());
            m_strText = std::string(LoadString(IDS_FIRMWARE_OF_DEVICE)) + name +
                        std::string(LoadString(IDS_UP_TO_DATE));
        } else {
            if (firstFailure == RESULT_OK)
                firstFailure = result;
            m_pLog->Write(LOG_INFO, "Firmware of device %s differs from firmware in package",
                          name.c_str());
            m_pLog->Write(LOG_ERROR, "OnVerifyCameraFW: device %s: error 0x%x", name.c_str(),
                          result);
            m_strText = std::string(LoadString(IDS_FIRMWARE_OF_DEVICE)) + name +
                        std::string(LoadString(IDS_DIFFERS));
            ++differing;
        }
        Out().PrintText(m_strText);
        Out().Print("\n");
    }

    m_strText = LoadString(IDS_FIRMWARE_UPDATE_OF);
    m_strText += FormatText("%d", differing);
    m_strText += LoadString(IDS_DEVICES_NECESSARY);
    Out().PrintText(m_strText);
    Out().Print("\n");
    ClearTaskFlags();
    Result r = differing > 0 ? ERR_MISMATCH : result;
    // Up to date is not enough: the verify run's reboots must also have brought the camera
    // back into its application.
    if (r == RESULT_OK && toVerify > 0 && m_bBusy == 1)
        r = ConfirmCameraDone();
    m_bBusy = 0;
    if (r != RESULT_OK)
        m_pLog->Write(LOG_ERROR,
                      "OnVerifyCameraFW: verify run failed with error 0x%x (%d devices differ, "
                      "first error 0x%x)",
                      r, differing, firstFailure);
    else
        m_pLog->Write(LOG_INFO, "OnVerifyCameraFW: verify run done, all devices up to date");
    return r;
}

} // namespace qir
