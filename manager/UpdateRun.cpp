// RunUpdate: gives every device its task flags and runs the engine's update process; KillTasks
// withdraws the pending tasks of a running update or verify run.
#include "manager/ProgManager.h"

#include "core/ProgLog.h"
#include "core/StringTable.h"
#include "engine/ProgEngine.h"

namespace qir {

namespace {

// Task flags of device i for an update run. The erase bit is always asked for; the update
// process erases only devices that carry UPDATE_FLAG_ERASE.
std::uint32_t UpdateTaskFlags(std::uint32_t deviceFlags) {
    std::uint32_t task = TASK_PROG | TASK_ERASE;
    if (deviceFlags & UPDATE_FLAG_CHECKSUM_READ)
        task |= TASK_ERASE_KEEP_SELECTED | TASK_PROG_NO_SELECT;
    if (deviceFlags & UPDATE_FLAG_VERIFY)
        task |= TASK_VERIFY;
    return task;
}

} // namespace

Result CProgManager::RunUpdate() {
    m_bBusy = 1;
    if (!m_pEngine) {
        m_bBusy = 0;
        return ERR_NOT_READY;
    }
    const int devices = m_pEngine->GetDeviceCount();
    for (int i = 0; i < devices; ++i)
        m_pEngine->SetTaskFlags(i, UpdateTaskFlags(m_pEngine->GetDeviceFlags(i)));

    m_strText = LoadString(IDS_START_UPDATE);
    m_strText += FormatText("%d", devices);
    m_strText += LoadString(IDS_DEVICES);
    Out().Print("\n");
    Out().PrintText(m_strText);
    Out().Print("\n");
    Out().Print("\n");
    Out().PrintText(LoadString(IDS_DO_NOT_DISCONNECT));
    Out().Print("\n\n");

    m_bBusy = 1;
    m_pEngine->ForgetFailedStep();
    Result r = m_pEngine->RunUpdateProcess();
    ForgetUsedPreProgImage();
    // A run cut short by KillTasks (the window closing) talks to the camera no more.
    if (r == RESULT_OK && m_bBusy == 1)
        r = ConfirmCameraDone();
    // No task outlives the run: a failed pre-programming leaves the engine's flags set for
    // another attempt, and bits a device does not act on stay after a success; a later verify
    // run would otherwise carry them out (erase and program included).
    ClearTaskFlags();
    if (r != RESULT_OK)
        m_pLog->Write(LOG_ERROR, "RunUpdate: update process failed with error 0x%x", r);
    else
        m_pLog->Write(LOG_INFO, "RunUpdate: update process done");

    Out().Print("\n");
    if (r != RESULT_OK) {
        Out().PrintText(LoadString(IDS_ERR_UPDATE_FAILED_WITH));
        Out().Print("0x%x\n", r);
    } else {
        Out().PrintText(LoadString(IDS_UPDATE_PROCESS_DONE));
        Out().Print("\n\n");
    }
    m_bBusy = 0;
    return r;
}

RunFailure CProgManager::LastRunFailure() const {
    RunFailure f;
    if (!m_pEngine)
        return f;
    const CProgEngine::FailedStep step = m_pEngine->GetFailedStep();
    f.step = step.state;
    if (step.state != 0 && !(step.state & PROGSTATE_CAMERA))
        f.device = m_pEngine->GetDeviceName(static_cast<int>(step.devId));
    return f;
}

void CProgManager::KillTasks() {
    m_pLog->Write(LOG_TRACE, "KillTasks: m_pCam %p", static_cast<void*>(m_pCam.get()));
    // Every later user text of the manager is discarded until the front end installs its
    // output again.
    m_pTextOut = &m_textNone;
    m_bBusy = 0;
    ClearTaskFlags();
}

void CProgManager::ClearTaskFlags() {
    const int devices = m_pEngine ? m_pEngine->GetDeviceCount() : 0;
    for (int i = 0; i < devices; ++i)
        m_pEngine->SetTaskFlags(i, 0);
}

} // namespace qir
