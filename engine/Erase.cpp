// The erase procedure. The camera answers an erase command only when the erase is finished, so
// the command runs on a worker thread while the calling thread waits in slices and reports a
// step after each; the receiver of the reports keeps the window alive.
#include "engine/ProgEngine.h"

#include "camera/CamUpdate.h"
#include "core/ProgLog.h"
#include "core/TickClock.h"
#include "engine/WorkerThread.h"

namespace qir {
namespace {

constexpr std::uint32_t ERASE_STEPS = 100;
constexpr std::uint32_t COMMAND_EXTRA_S = 2;  // the camera command gives up first
constexpr std::uint32_t DEADLINE_EXTRA_S = 5; // then the waiting thread

} // namespace

Result CProgEngine::ProgErase(int i) {
    if (!ValidIndex(i))
        return ERR_NO_DEVICE;
    const auto dev = static_cast<std::uint32_t>(i);
    Result result = SelectDevice(i);
    if (result != RESULT_OK)
        return result;

    const std::uint32_t t0 = GetTickCount32();
    Report(DEV_ERASE_START, dev, 0, ERASE_STEPS);
    m_nThreadDev = i;
    const std::uint32_t eraseTime = m_pDevices[i].EraseTime;
    const std::uint32_t T = eraseTime * 1000;
    // An erase time of 0 would give a poll interval of 0: poll every millisecond instead.
    const std::uint32_t poll = T / ERASE_STEPS > 0 ? T / ERASE_STEPS : 1;
    const std::uint32_t maxnum = T > 0 ? T / poll : ERASE_STEPS;

    {
        CWorkerThread worker;
        result = worker.Start([this] { return ThreadFuncErase(); });
        if (result == RESULT_OK) {
            m_pLog->Write(LOG_TRACE, "ProgErase: ThreadFuncErase started ");
            result = WaitForWorker(worker, i, t0, (eraseTime + DEADLINE_EXTRA_S) * 1000, poll,
                                   maxnum, DEV_ERASE, "ProgErase", "DEV_ERASE");
            m_pLog->Write(LOG_TRACE, "ProgErase: EraseFlash done error 0x%x", result);
        }
        const std::uint32_t t1 = GetTickCount32();
        if (result == RESULT_OK)
            Report(DEV_ERASE_END, dev, t0, t1);
        else
            Report(DEV_ERASE_END | PROGSTATE_ERROR, dev, result, t1);
        m_pLog->Write(LOG_TRACE, "ProgErase: progstate DEV_ERASE_END called");
        // A worker past its deadline may still have its command outstanding: it has to end
        // before anything else talks to the camera.
        worker.Join();
    }

    if (m_dwTaskFlags[i] & TASK_ERASE_KEEP_SELECTED)
        return result; // the programming that follows uses this selection
    return DeselectDevice(i, result);
}

Result CProgEngine::ThreadFuncErase() {
    const Result r = CallErase(m_nThreadDev);
    m_pLog->Write(LOG_INFO, "ThreadFuncErase before return ret= 0x%x", r);
    return r;
}

Result CProgEngine::CallErase(int i) {
    m_pLog->Write(LOG_INFO, "CallErase start dev_id %d ", i);
    if (!ValidIndex(i))
        return ERR_NO_DEVICE;
    Result result = ERR_NO_DEVICE; // neither flash nor EEPROM
    const DEVICE_DESC& dev = m_pDevices[i];
    const std::uint32_t timeout = (dev.EraseTime + COMMAND_EXTRA_S) * 1000;
    if (dev.Flags & UPDATE_FLAG_FLASH) {
        m_pLog->Write(LOG_INFO, "CallErase Call EraseFlash timeout %d", static_cast<int>(timeout));
        result = m_pCamera->EraseFlash(timeout);
    } else if (dev.Flags & UPDATE_FLAG_EEPROM) {
        m_pLog->Write(LOG_INFO, "CallErase Call EraseEEprom timeout %d", static_cast<int>(timeout));
        result = m_pCamera->EraseEEprom(timeout);
    }
    m_pLog->Write(LOG_INFO, "CallErase Call EraseFlash done ret 0x%x", result);
    return result;
}

} // namespace qir
