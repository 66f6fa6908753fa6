// The camera reboots and the reconnection: restart into the application, restart into the boot
// loader, and a plain close and reopen. Each waits a fixed time after its first action, then
// reopens the interface until the camera answers again, reporting every phase with the camera's
// dev_id. They differ in their first action, wait, retry pause and report interval only.
#include "engine/ProgEngine.h"

#include "camera/CamUpdate.h"
#include "camera/CamUpdateFx3.h"
#include "core/ProgLog.h"
#include "core/Settings.h"
#include "core/TickClock.h"

#include <algorithm>

namespace qir {

struct CProgEngine::RebootPlan {
    std::uint32_t family;         // state word of the start report (CAM_REBOOT_START family)
    std::uint32_t announcedWait;  // maxnum of the start report
    std::uint32_t fixedWait;      // ms waited before the first reopen
    std::uint32_t waitStep;       // ms slept per wait step
    std::uint32_t retryPause;     // ms between two reopen attempts
    std::uint32_t reportInterval; // ms between two reports while reconnecting
    bool endReportsOnFailure;     // a failed reconnection still sends the two end reports
};

namespace {

constexpr std::uint32_t EXTRA_WAIT_MS = 200;
constexpr std::uint32_t MIN_WAIT_STEP_MS = 500;
constexpr std::uint32_t WAIT_STEPS = 50;
constexpr std::uint32_t REBOOT_RETRY_PAUSE_MS = 250;
constexpr std::uint32_t BOOT_RETRY_PAUSE_MS = 100;
constexpr std::uint32_t BOOT_REPORT_INTERVAL_MS = 1000;

// State words of one family: start, end, wait and reconnect steps.
constexpr std::uint32_t Start(std::uint32_t family) {
    return family;
}
constexpr std::uint32_t End(std::uint32_t family) {
    return family | (CAM_REBOOT_END & 0xF);
}
constexpr std::uint32_t Wait(std::uint32_t family) {
    return family | (CAM_REBOOT_WAIT & 0xF);
}
constexpr std::uint32_t Reconnect(std::uint32_t family) {
    return family | (CAM_RECONNECT & 0xF);
}

} // namespace

Result CProgEngine::WaitAndReconnect(const RebootPlan& plan, std::uint32_t t0) {
    const std::uint32_t family = plan.family;
    Report(Start(family), CAMERA_DEV_ID, t0, plan.announcedWait);

    const std::uint32_t t1 = GetTickCount32();
    Report(Wait(family), CAMERA_DEV_ID, 0, 0);
    if (FixedWaits()) {
        // The end condition is tested after each sleep, so the wait runs in whole steps.
        for (std::uint64_t waited = 0; waited < plan.fixedWait; waited += plan.waitStep) {
            Report(Wait(family), CAMERA_DEV_ID, 0, TicksSince(t1) + 1);
            SleepTicks(plan.waitStep);
        }
    } else {
        // The camera's declared time, no more: the last step ends when the time is up.
        for (std::uint32_t waited = 0; waited < plan.fixedWait; waited = TicksSince(t1)) {
            Report(Wait(family), CAMERA_DEV_ID, 0, waited + 1);
            SleepTicks(std::min(plan.waitStep, plan.fixedWait - waited));
        }
    }
    Report(Wait(family), CAMERA_DEV_ID, t1, GetTickCount32());
    Report(Reconnect(family), CAMERA_DEV_ID, 0, 0);

    const std::uint32_t timeout = m_timing.ReconnectTimeout * 1000;
    const std::uint32_t t2 = GetTickCount32();
    std::uint32_t last = t2;
    Result r = RESULT_OK;
    for (;;) {
        r = m_pCamera->ReopenInterface();
        // A device without the camera's pipes may be the FX3's ROM boot loader.
        if (r == ERR_PIPES)
            r = RestartFromRomBootLoader();
        if (r == RESULT_OK)
            break;
        SleepTicks(plan.retryPause);
        const std::uint32_t t = GetTickCount32();
        if (t - last > plan.reportInterval) {
            last = t;
            Report(Reconnect(family), CAMERA_DEV_ID, 0, t - t2);
        }
        if (t - t2 >= timeout)
            break;
    }

    const std::uint32_t t3 = GetTickCount32();
    if (r != RESULT_OK && !plan.endReportsOnFailure) {
        // num carries the start tick here, not an error code.
        Report(Reconnect(family) | PROGSTATE_ERROR, CAMERA_DEV_ID, t2, t3);
    } else {
        Report(Reconnect(family), CAMERA_DEV_ID, t2, t3);
        Report(End(family), CAMERA_DEV_ID, t0, t3);
    }
    return r;
}

Result CProgEngine::RestartFromRomBootLoader() {
    if (m_pCamFx3 == nullptr || m_pCamFx3 != m_pCamera || !m_fx3RamImage ||
        !m_pCamFx3->RunsRomBootLoader())
        return ERR_PIPES;
    m_pLog->Write(LOG_ERROR, "Reconnect: the camera came back in its FX3 ROM boot loader (no "
                             "valid FX3 firmware in its flash); the FX3 firmware of the "
                             "packet goes into its RAM again");
    Result r = m_pCamFx3->DownloadFwToRam(*m_fx3RamImage);
    if (r == RESULT_OK)
        r = m_pCamFx3->WaitForEnumeration();
    if (r == RESULT_OK)
        r = CheckFx3RunsPacketFirmware();
    if (r == RESULT_OK)
        m_bFx3RunsFromRam = true;
    return r;
}

Result CProgEngine::RebootCamera() {
    const std::uint32_t t0 = GetTickCount32();
    Result r = m_pCamera->RebootToApplication();
    // Some devices restart the camera themselves, so the command may go unanswered.
    for (int i = 0; i < m_nDevices; ++i)
        if (m_pDevices[i].Options & DEVICE_OPTION_IGNORE_REBOOT_FAIL)
            r = RESULT_OK;
    m_pCamera->CloseInterface();
    if (r != RESULT_OK) {
        Report(CAM_REBOOT_START | PROGSTATE_ERROR, CAMERA_DEV_ID, r, 0);
        return r;
    }
    // After a long download the camera needs longer to finish its own update process.
    const std::uint32_t total = total_download_time + EXTRA_WAIT_MS + m_timing.RebootWait * 1000;
    const RebootPlan plan{CAM_REBOOT_START,
                          total,
                          total,
                          std::max(total / WAIT_STEPS, MIN_WAIT_STEP_MS),
                          REBOOT_RETRY_PAUSE_MS,
                          m_timing.ReconnectTimeout * 1000 / WAIT_STEPS,
                          false};
    r = WaitAndReconnect(plan, t0);
    total_download_time = 0;
    return r;
}

Result CProgEngine::Reboot_to_Boot() {
    const std::uint32_t t0 = GetTickCount32();
    Result r = m_pCamera->RebootToBootloader();
    if (r == RESULT_OK)
        r = m_pCamera->CloseInterface();
    if (r != RESULT_OK) {
        Report(CAM_BOOT_REBOOT_START | PROGSTATE_ERROR, CAMERA_DEV_ID, r, 0);
        return r;
    }
    const std::uint32_t wait = m_timing.RebootWait * 1000;
    const RebootPlan plan{
        CAM_BOOT_REBOOT_START,   wait, wait + EXTRA_WAIT_MS, MIN_WAIT_STEP_MS, BOOT_RETRY_PAUSE_MS,
        BOOT_REPORT_INTERVAL_MS, true};
    return WaitAndReconnect(plan, t0);
}

Result CProgEngine::ReconnectCamera() {
    const Result r = m_pCamera->CloseInterface();
    const std::uint32_t t0 = GetTickCount32();
    if (r != RESULT_OK) {
        Report(CAM_RECONNECT_REBOOT_START | PROGSTATE_ERROR, CAMERA_DEV_ID, r, 0);
        return r;
    }
    const std::uint32_t wait = m_timing.RebootWait * 1000;
    const RebootPlan plan{CAM_RECONNECT_REBOOT_START,
                          wait,
                          wait + EXTRA_WAIT_MS,
                          MIN_WAIT_STEP_MS,
                          BOOT_RETRY_PAUSE_MS,
                          BOOT_REPORT_INTERVAL_MS,
                          true};
    return WaitAndReconnect(plan, t0);
}

} // namespace qir
