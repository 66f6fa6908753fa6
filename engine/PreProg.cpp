// Pre-programming: the camera's FX3 controller is restarted into its ROM boot loader, loaded
// with the packet's FX3 firmware in RAM, and waited for until it enumerates again as the camera.
// The work runs on a worker thread while the calling thread waits and reports, as for an erase.
#include "engine/ProgEngine.h"

#include "camera/CamUpdateFx3.h"
#include "core/ProgLog.h"
#include "core/TickClock.h"
#include "engine/WorkerThread.h"

#include <system_error>

namespace qir {
namespace {

constexpr std::uint32_t PREPROG_STEPS = 100;
// The enumeration wait alone may last 60 s.
constexpr std::uint32_t DEADLINE_EXTRA_S = 65;

} // namespace

Result CProgEngine::PreProg(int i) {
    const auto dev = static_cast<std::uint32_t>(i);
    const std::uint32_t t0 = GetTickCount32();
    Report(DEV_PREPROG_START, dev, 0, PREPROG_STEPS);
    m_nThreadDev = i;
    // Only the time budget comes from the device; without a device table it is the minimum.
    const std::uint32_t eraseTime = ValidIndex(i) ? m_pDevices[i].EraseTime : 0;
    const std::uint32_t T = eraseTime * 1000;
    const std::uint32_t poll = T / PREPROG_STEPS > 0 ? T / PREPROG_STEPS : 1;
    const std::uint32_t maxnum = T > 0 ? T / poll : PREPROG_STEPS;

    CWorkerThread worker;
    Result result = worker.Start([this] { return ThreadFuncPreProg(); });
    const bool started = result == RESULT_OK;
    if (started) {
        m_pLog->Write(LOG_TRACE, "PreProg: ThreadFuncPreprog started ");
        result = WaitForWorker(worker, i, t0, (eraseTime + DEADLINE_EXTRA_S) * 1000, poll, maxnum,
                               DEV_PREPROG, "PreProg", "DEV_PREPROG");
        // The worker has ended when it delivered its result: the camera is this thread's again.
        if (result == RESULT_OK)
            result = CheckFx3RunsPacketFirmware();
        m_pLog->Write(LOG_TRACE, "PreProg: all done error 0x%x", result);
    }

    const std::uint32_t t1 = GetTickCount32();
    if (result == RESULT_OK)
        Report(DEV_PREPROG_END, dev, t0, t1);
    else
        Report(DEV_PREPROG_END | PROGSTATE_ERROR, dev, result, t1);
    m_pLog->Write(LOG_TRACE, "PreProg: progstate DEV_PREPROG_END called");

    if (started) {
        // The camera belongs to the worker until it has ended, also past the deadline.
        worker.Join();
        // The worker has deleted the image file: pre-programming runs once per loaded packet.
        m_szPreProgFile.clear();
    }
    return result;
}

Result CProgEngine::CheckFx3RunsPacketFirmware() {
    if (!m_fx3Firmware || m_pCamera == nullptr)
        return RESULT_OK;
    FirmwareVersion running;
    const Result r = GetCameraDeviceVersion(m_fx3Firmware->devNum, running);
    const FirmwareVersion& packet = m_fx3Firmware->version;
    if (r == RESULT_OK && running.Major == packet.Major && running.Minor == packet.Minor &&
        running.Variant == packet.Variant)
        return RESULT_OK;
    m_pLog->Write(LOG_ERROR,
                  "PreProg: the FX3 reports %04d V%02d.%02d (0x%x), the packet's FX3 firmware "
                  "is %04d V%02d.%02d: it did not start",
                  running.Variant, running.Major, running.Minor, r, packet.Variant, packet.Major,
                  packet.Minor);
    return r != RESULT_OK ? r : ERR_FX3_NOT_STARTED;
}

Result CProgEngine::ThreadFuncPreProg() {
    Result r = ERR_NOT_READY; // no FX3 camera attached
    if (m_pCamFx3 != nullptr) {
        r = m_pCamFx3->HoldInBoot();
        if (r == RESULT_OK) {
            r = m_pCamFx3->DownloadFwToRam(m_szPreProgFile);
            if (r == RESULT_OK)
                r = m_pCamFx3->WaitForEnumeration();
        }
    }
    std::error_code ignored;
    std::filesystem::remove(m_szPreProgFile, ignored);
    m_pLog->Write(LOG_INFO, "ThreadFuncPreProg before return err= 0x%x", r);
    return r;
}

} // namespace qir
