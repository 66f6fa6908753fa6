// The engine's reports read into their fields, as the engine packs them.
#include "front/ProgressEvent.h"

#include "engine/ProgressStates.h"

#include <gtest/gtest.h>

namespace qir {
namespace {

using P = ProgressPhase;
using S = ProgressStep;

// Each row is one raw report (state, device id, num, maxnum) and the fields ReadProgress must take
// from it; PROGSTATE_ERROR in state sets failed, and on failed start and end reports num is read
// as the result instead of a count.
TEST(ProgressEvent, EachReportIsReadIntoItsStepPhaseAndNumbers) {
    const struct {
        const char* what;
        std::uint32_t state, devId, num, maxnum;
        S step;
        P phase;
        bool failed, camera;
        // Start reports take total from maxnum; device advance reports take done and total from
        // num and maxnum; end reports give elapsedMs as maxnum minus num in 32-bit arithmetic, so
        // 0x100 - 0xFFFFFF00 wraps to 0x200 (512 ms) and 350 - 100 = 250.
        std::uint32_t done, total, elapsedMs;
        Result result;
        // In these rows BeginsAStep holds for every Start phase except the reboot wait's.
        bool begins;
    } cases[] = {
        {"erase start", DEV_ERASE_START, 1, 0, 40, S::Erase, P::Start, false, false, 0, 40, 0, 0,
         true},
        {"erase report", DEV_ERASE, 1, 7, 40, S::Erase, P::Advance, false, false, 7, 40, 0, 0,
         false},
        {"erase end over the tick wrap", DEV_ERASE_END, 1, 0xFFFFFF00u, 0x100, S::Erase, P::End,
         false, false, 0, 0, 0x200, 0, false},
        {"erase failed", DEV_ERASE_END | PROGSTATE_ERROR, 1, 0x80001234u, 0, S::Erase, P::End, true,
         false, 0, 0, 0, 0x80001234u, false},
        {"programming start", DEV_PROG_START, 0, 0, 9, S::Program, P::Start, false, false, 0, 9, 0,
         0, true},
        {"checksum failed", DEV_PROG_CHECKSUM | PROGSTATE_ERROR, 0, 0x80002222u, 0,
         S::ProgramChecksum, P::End, true, false, 0, 0, 0, 0x80002222u, false},
        {"read end", DEV_READ_END, 2, 100, 350, S::Read, P::End, false, false, 0, 0, 250, 0, false},
        {"verify differs at a block", DEV_VERIFY | PROGSTATE_ERROR, 0, 17, 0, S::Verify, P::Advance,
         true, false, 17, 0, 0, 0, false},
        {"pre-programming start failed", DEV_PREPROG_START | PROGSTATE_ERROR, 0, 0, 60,
         S::Preprogram, P::Start, true, false, 0, 60, 0, 0, true},
        {"selection", DEV_SELECT, 3, 0, 0, S::Other, P::Other, false, false, 0, 0, 0, 0, false},
        {"reboot with its announced wait", CAM_REBOOT_START, CAMERA_DEV_ID, 5000, 2200, S::Reboot,
         P::Start, false, true, 0, 2200, 0, 0, true},
        {"reboot into the boot loader refused", CAM_BOOT_REBOOT_START | PROGSTATE_ERROR,
         CAMERA_DEV_ID, 0x80003333u, 0, S::Reboot, P::Start, true, true, 0, 0, 0, 0x80003333u,
         true},
        {"wait begins", CAM_REBOOT_WAIT, CAMERA_DEV_ID, 0, 0, S::RebootWait, P::Start, false, true,
         0, 0, 0, 0, false},
        {"wait runs", CAM_REBOOT_WAIT | PROGSTATE_RECONNECT, CAMERA_DEV_ID, 0, 501, S::RebootWait,
         P::Advance, false, true, 0, 0, 501, 0, false},
        {"wait ends", CAM_REBOOT_WAIT, CAMERA_DEV_ID, 1000, 3200, S::RebootWait, P::End, false,
         true, 0, 0, 2200, 0, false},
        {"wait report without an end", CAM_REBOOT_WAIT, CAMERA_DEV_ID, 1000, 0, S::RebootWait,
         P::Other, false, true, 0, 0, 0, 0, false},
        {"reconnection runs", CAM_RECONNECT | PROGSTATE_BOOT, CAMERA_DEV_ID, 0, 300, S::Reconnect,
         P::Advance, false, true, 0, 0, 300, 0, false},
        {"reboot ends", CAM_REBOOT_END, CAMERA_DEV_ID, 1000, 6000, S::Reboot, P::End, false, true,
         0, 0, 5000, 0, false},
    };
    // Camera reports set camera; in these rows the reboot wait's phase comes from its numbers: num
    // and maxnum both 0 start it, maxnum alone advances with elapsedMs = maxnum, both set end it
    // with maxnum - num (3200 - 1000 = 2200), and num alone gives Other.
    for (const auto& c : cases) {
        const ProgressEvent e = ReadProgress(c.state, c.devId, c.num, c.maxnum);
        EXPECT_EQ(e.step, c.step) << c.what;
        EXPECT_EQ(e.phase, c.phase) << c.what;
        EXPECT_EQ(e.failed, c.failed) << c.what;
        EXPECT_EQ(e.camera, c.camera) << c.what;
        EXPECT_EQ(e.device, c.devId) << c.what;
        EXPECT_EQ(e.done, c.done) << c.what;
        EXPECT_EQ(e.total, c.total) << c.what;
        EXPECT_EQ(e.elapsedMs, c.elapsedMs) << c.what;
        EXPECT_EQ(e.result, c.result) << c.what;
        EXPECT_EQ(BeginsAStep(e), c.begins) << c.what;
        // The report itself stays for the diagnostic entries.
        EXPECT_EQ(e.state, c.state) << c.what;
        // num and maxnum stay raw even where done, total or elapsedMs were derived from them.
        EXPECT_EQ(e.num, c.num) << c.what;
        EXPECT_EQ(e.maxnum, c.maxnum) << c.what;
    }
}

} // namespace
} // namespace qir
