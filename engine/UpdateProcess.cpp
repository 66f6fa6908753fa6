// The update process: carries out the per-device task flags device by device in table order,
// with the FX3 pre-programming before, the boot-loader preparation, the reboots after particular
// devices and at the end, the firmware validation status, and the bookkeeping of
// total_download_time that sets the length of the wait after a reboot.
#include "engine/ProgEngine.h"

#include "camera/CamUpdate.h"
#include "camera/CommandCodes.h"
#include "core/ProgLog.h"
#include "core/TickClock.h"

namespace qir {
namespace {

// State of one run of the update process.
struct UpdateRun {
    Result result = RESULT_OK;
    bool rebootAtEnd = false;
    bool rebootNow = false;
    bool validateApp = false;
    bool validateReboot = false;
    bool lastRebooted = false;
};

constexpr std::uint16_t VALIDATION_VALID = 1;

} // namespace

Result CProgEngine::RunUpdateProcess() {
    auto log = [this](const char* text) { m_pLog->WriteText(LOG_INFO, text); };
    auto logCode = [this](const char* fmtPrefix, Result code) {
        m_pLog->Write(LOG_INFO, "%s 0x%x", fmtPrefix, code);
    };

    // Without a camera (none attached yet, or a failed load took it away) there is nothing to
    // update, and every step below would talk to it.
    if (m_pCamera == nullptr) {
        m_dwTaskFlags.fill(0);
        return ERR_NOT_READY;
    }
    if (!m_szPreProgFile.empty()) {
        const Result r = PreProg(0);
        if (r != RESULT_OK)
            return r; // nothing touched yet: the task flags stay for another attempt
    }
    // The FX3 controller runs its new firmware only after a restart.
    for (int i = 0; i < m_nDevices; ++i)
        if (m_pDevices[i].DevCode == FX3_DEV_CODE)
            m_pDevices[i].Flags |= UPDATE_FLAG_REBOOT_DEV;
    total_download_time = 0;

    UpdateRun run;
    Result& result = run.result;
    // Time spent on a device, added to total_download_time unless the device opts out.
    auto addTime = [this](int i, std::uint32_t since) {
        if (!(m_pDevices[i].Flags & UPDATE_FLAG_NO_TIME))
            total_download_time += TicksSince(since);
    };

    // The steps of one device in their fixed order; the first failure ends them.
    auto deviceSteps = [&](int i) -> Result {
        const DEVICE_DESC& dev = m_pDevices[i];
        std::uint32_t& tasks = m_dwTaskFlags[i];
        int inBoot = 0;
        if (dev.Flags & UPDATE_FLAG_PROG_IN_BOOT) {
            Result r = m_pCamera->QueryBootloader(inBoot);
            if (r != RESULT_OK)
                return r;
            if (!inBoot) {
                log("UPDATE_FLAG_PROG_IN_BOOT and application Call Reboot_to_Boot()");
                r = Reboot_to_Boot();
                if (r != RESULT_OK)
                    return r;
                r = m_pCamera->QueryBootloader(inBoot);
                if (r != RESULT_OK)
                    return r;
                if (!inBoot) {
                    log("UPDATE_FLAG_PROG_IN_BOOT and still in application return error");
                    return ERR_NO_DEVICE;
                }
            }
            run.rebootAtEnd = true;
        }
        if (tasks & TASK_READ) {
            const Result r = ProgRead(i);
            tasks &= ~TASK_READ;
            if (dev.Flags & UPDATE_FLAG_REBOOT_CHECK)
                run.rebootNow = true;
            if (r != RESULT_OK)
                return r;
        }
        if ((tasks & TASK_ERASE) && (dev.Flags & UPDATE_FLAG_ERASE)) {
            const std::uint32_t t = GetTickCount32();
            const Result r = ProgErase(i);
            tasks &= ~TASK_ERASE;
            addTime(i, t);
            if (r != RESULT_OK)
                return r;
        }
        if (tasks & TASK_PROG) {
            if (dev.Flags & UPDATE_FLAG_REBOOT_END)
                run.rebootAtEnd = true;
            if (dev.Flags & UPDATE_FLAG_REBOOT_DEV)
                run.rebootNow = true;
            if (dev.Flags & UPDATE_FLAG_VALIDATE_APP) {
                run.validateApp = true;
                log("validate_app is set");
            }
            if (dev.Flags & UPDATE_FLAG_VALIDATE_REBOOT)
                run.validateReboot = true;
            const std::uint32_t t = GetTickCount32();
            const Result r = ProgDownload(i);
            tasks &= ~TASK_PROG;
            addTime(i, t);
            m_pLog->Write(LOG_INFO, "total_download_time is %d",
                          static_cast<int>(total_download_time));
            if (r != RESULT_OK)
                return r;
        }
        if (tasks & TASK_VERIFY) {
            const Result r = ProgVerify(i);
            tasks &= ~TASK_VERIFY;
            if (dev.Flags & UPDATE_FLAG_REBOOT_CHECK)
                run.rebootNow = true;
            return r;
        }
        return RESULT_OK;
    };

    bool failed = false;
    for (int i = 0; i < m_nDevices && !failed; ++i) {
        if (m_dwTaskFlags[i] == 0)
            continue;
        run.lastRebooted = false;
        result = deviceSteps(i);
        // The reboot after a device happens also when one of its steps failed.
        if (run.rebootNow) {
            if (run.validateApp) {
                log("reboot_dev & validate_app is set");
                run.validateApp = false;
                if (result == RESULT_OK) {
                    result = m_pCamera->SetFWValidationStatus(VALIDATION_VALID,
                                                              m_timing.FlashWriteTimeout);
                    if (result == RESULT_OK)
                        log("Validation set succesfully");
                    else
                        logCode("SetFWValidationStatus() failed with error", result);
                }
            }
            const Result g = RebootCamera();
            run.lastRebooted = g == RESULT_OK;
            if (g == RESULT_OK)
                log("reboot_dev RebootCamera() done");
            else
                logCode("reboot_dev RebootCamera() failed with error", g);
            run.rebootNow = false;
        }
        if (result != RESULT_OK) {
            total_download_time = 0;
            failed = true;
        }
    }

    if (!failed) {
        if (run.validateReboot) {
            log("validate_reboot is set: reboot to appplication");
            const Result g = RebootCamera();
            if (g != RESULT_OK)
                logCode("reboot to appplication() failed with error", g);
            log("validate_reboot is set: reboot to boot");
            result = Reboot_to_Boot();
            if (result != RESULT_OK) {
                total_download_time = 0;
                failed = true;
            }
        }
        if (!failed && run.validateApp) {
            log("all devices done & validate_app is set");
            result = m_pCamera->SetFWValidationStatus(VALIDATION_VALID, m_timing.FlashWriteTimeout);
            if (result != RESULT_OK) {
                logCode("SetFWValidationStatus() failed with error", result);
                total_download_time = 0;
            } else {
                log("Validation set succesfully");
            }
        }
    }

    int inBoot = 0;
    m_pCamera->QueryBootloader(inBoot); // only the state matters here
    if (inBoot) {
        total_download_time = 0;
        log("Camera in bootloader set total_download_time to 0 before reboot");
    }
    if (run.rebootAtEnd && result == RESULT_OK && !run.lastRebooted)
        result = RebootCamera();
    if (result != RESULT_OK)
        m_dwTaskFlags.fill(0);
    return result;
}

} // namespace qir
