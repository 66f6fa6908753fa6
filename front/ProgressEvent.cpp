#include "front/ProgressEvent.h"

#include "engine/ProgressStates.h"

namespace qir {

namespace {

// The device step of a state word, and where in it the word stands.
void ReadDeviceState(std::uint32_t code, ProgressEvent& e) {
    struct Word {
        std::uint32_t code;
        ProgressStep step;
        ProgressPhase phase;
    };
    static constexpr Word WORDS[] = {
        {DEV_ERASE_START, ProgressStep::Erase, ProgressPhase::Start},
        {DEV_ERASE, ProgressStep::Erase, ProgressPhase::Advance},
        {DEV_ERASE_END, ProgressStep::Erase, ProgressPhase::End},
        {DEV_PROG_START, ProgressStep::Program, ProgressPhase::Start},
        {DEV_PROG, ProgressStep::Program, ProgressPhase::Advance},
        {DEV_PROG_CHECKSUM, ProgressStep::ProgramChecksum, ProgressPhase::End},
        {DEV_PROG_END, ProgressStep::Program, ProgressPhase::End},
        {DEV_READ_START, ProgressStep::Read, ProgressPhase::Start},
        {DEV_READ, ProgressStep::Read, ProgressPhase::Advance},
        {DEV_READ_END, ProgressStep::Read, ProgressPhase::End},
        {DEV_VERIFY_START, ProgressStep::Verify, ProgressPhase::Start},
        {DEV_VERIFY, ProgressStep::Verify, ProgressPhase::Advance},
        {DEV_VERIFY_END, ProgressStep::Verify, ProgressPhase::End},
        {DEV_PREPROG_START, ProgressStep::Preprogram, ProgressPhase::Start},
        {DEV_PREPROG, ProgressStep::Preprogram, ProgressPhase::Advance},
        {DEV_PREPROG_END, ProgressStep::Preprogram, ProgressPhase::End},
    };
    for (const Word& w : WORDS) {
        if (w.code == code) {
            e.step = w.step;
            e.phase = w.phase;
            break;
        }
    }
    switch (e.phase) {
    case ProgressPhase::Start:
        e.total = e.maxnum;
        break;
    case ProgressPhase::Advance:
        // A failed verify report names the block that differs.
        e.done = e.num;
        e.total = e.maxnum;
        break;
    case ProgressPhase::End:
        // Done: the start and end ticks, right across a wrap-around. Failed: the error code.
        if (e.failed)
            e.result = e.num;
        else
            e.elapsedMs = e.maxnum - e.num;
        break;
    case ProgressPhase::Other:
        break;
    }
}

// A camera step: the reboot command with the wait it announces, the waits and the reboot's end.
// The reboot procedures mark their words with their own bits; all read alike.
void ReadCameraState(std::uint32_t code, ProgressEvent& e) {
    switch (code) {
    case CAM_REBOOT_START:
        e.step = ProgressStep::Reboot;
        e.phase = ProgressPhase::Start;
        if (e.failed)
            e.result = e.num;
        e.total = e.maxnum;
        return;
    case CAM_REBOOT_END:
        e.step = ProgressStep::Reboot;
        e.phase = ProgressPhase::End;
        if (e.failed)
            e.result = e.num;
        e.elapsedMs = e.maxnum - e.num;
        return;
    case CAM_REBOOT_WAIT:
    case CAM_RECONNECT:
        e.step = code == CAM_REBOOT_WAIT ? ProgressStep::RebootWait : ProgressStep::Reconnect;
        // (0, 0) begins the wait, (0, t) after t ms, (start, end) ticks at its end.
        if (e.num == 0 && e.maxnum == 0) {
            e.phase = ProgressPhase::Start;
        } else if (e.num == 0) {
            e.phase = ProgressPhase::Advance;
            e.elapsedMs = e.maxnum;
        } else if (e.maxnum != 0) {
            e.phase = ProgressPhase::End;
            e.elapsedMs = e.maxnum - e.num;
        }
        return;
    default:
        return;
    }
}

} // namespace

ProgressEvent ReadProgress(std::uint32_t state, std::uint32_t devId, std::uint32_t num,
                           std::uint32_t maxnum) {
    ProgressEvent e;
    e.state = state;
    e.num = num;
    e.maxnum = maxnum;
    e.device = devId;
    e.failed = (state & PROGSTATE_ERROR) != 0;
    e.camera = (state & PROGSTATE_CAMERA) != 0;
    if (e.camera)
        ReadCameraState(state & ~(PROGSTATE_ERROR | PROGSTATE_BOOT | PROGSTATE_RECONNECT), e);
    else
        ReadDeviceState(state & ~PROGSTATE_ERROR, e);
    return e;
}

bool BeginsAStep(const ProgressEvent& event) {
    if (event.phase != ProgressPhase::Start)
        return false;
    switch (event.step) {
    case ProgressStep::Erase:
    case ProgressStep::Program:
    case ProgressStep::Read:
    case ProgressStep::Verify:
    case ProgressStep::Preprogram:
    case ProgressStep::Reboot:
        return true;
    default:
        return false;
    }
}

} // namespace qir
