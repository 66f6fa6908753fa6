// Answers that arrive after the host gave up on them. The simulated camera keeps such an answer
// in its IN endpoint, as a device on a bus does, so the next read finds it; Transfer must never
// take it for the answer to a later command.
#include "CameraOnSim.h"

#include "camera/CameraQueries.h"
#include "camera/CommandCodes.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <numeric>

namespace qir::test {
namespace {

using sim::SimFaultKind;
using ::testing::Contains;
using ::testing::Not;

constexpr std::uint16_t FPGA = 0x8203;
constexpr std::uint16_t EEPROM = 0x8303;

sim::SimFault Late(std::uint16_t code, std::uint32_t delayMs) {
    sim::SimFault f = Fault(SimFaultKind::LateResponse, code);
    f.delayMs = delayMs;
    return f;
}

TEST(LateAnswer, EraseThatTimesOutAndFinishesLaterDoesNotAnswerTheNextCommands) {
    auto config = ProcedureCamera();
    config.devices[1].eraseTimeMs = 3000;
    CameraOnSim s(config);
    ASSERT_EQ(s.cam->ControlCommand(FPGA, 200), RESULT_OK);
    EXPECT_EQ(s.cam->EraseFlash(500), ERR_BULK_TRANSFER);
    SleepTicks(3000); // the erase is done; its answer waits in the camera's endpoint

    EXPECT_EQ(s.cam->ControlCommand(EEPROM, 200), RESULT_OK);
    EXPECT_EQ(s.camera->Selected(), EEPROM);
    int inBoot = -1;
    EXPECT_EQ(s.cam->QueryBootloader(inBoot), RESULT_OK);
    EXPECT_EQ(inBoot, 0);
    CameraTypeInfo info;
    EXPECT_EQ(GetCamerType(*s.cam, info), RESULT_OK);
    EXPECT_EQ(info.camType, 0x0120);
    EXPECT_EQ(info.serialNumber, 21040017u);

    EXPECT_TRUE(s.Logged("ERROR Transfer dropped the late answer 0x1083 before 0x8303"))
        << ::testing::PrintToString(s.LogLines());
    EXPECT_TRUE(s.cam->LateAnswerCodes().empty());
    // No command repeated the erase's code, so no sync query was needed.
    EXPECT_THAT(s.camera->ReceivedCodes(), Not(Contains(CMD_STREAM_SYNC)));
}

TEST(LateAnswer, SameCommandAgainResynchronisesAndGetsItsOwnData) {
    CameraOnSim s(ProcedureCamera(), true, 100);
    std::vector<std::uint8_t> pattern(512);
    std::iota(pattern.begin(), pattern.end(), std::uint8_t{0});
    std::reverse(pattern.begin() + 256, pattern.end()); // the two blocks differ
    ASSERT_TRUE(s.camera->SetMemory(FPGA, 0, pattern));
    ASSERT_EQ(s.cam->ControlCommand(FPGA, 200), RESULT_OK);

    // Wide margins: the answer comes 3 s after the read gave up, 3 s before the
    // re-synchronisation would, on a clock a hundred times real time (30 ms each).
    s.camera->InjectFault(Late(CMD_READ_FLASH, 8000));
    std::vector<std::uint8_t> block(256);
    EXPECT_EQ(s.cam->ReadFlash(0, 256, block.data(), 5000), ERR_BULK_TRANSFER);
    EXPECT_EQ(s.cam->LateAnswerCodes(), std::vector<std::uint16_t>{CMD_READ_FLASH});

    // The first block's answer is still on its way; the second read must not take it.
    ASSERT_EQ(s.cam->ReadFlash(256, 256, block.data(), 5000), RESULT_OK);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), pattern.begin() + 256));
    EXPECT_TRUE(s.cam->LateAnswerCodes().empty());

    const auto codes = s.camera->ReceivedCodes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), CMD_STREAM_SYNC), 1);
    // The sync query goes out before the second read, not after it.
    const auto sync = std::find(codes.begin(), codes.end(), CMD_STREAM_SYNC);
    EXPECT_EQ(std::find(sync, codes.end(), CMD_READ_FLASH) - sync, 1);

    // In step again: the next exchange is a plain one.
    ASSERT_EQ(s.cam->ReadFlash(0, 256, block.data(), 200), RESULT_OK);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), pattern.begin()));
    EXPECT_EQ(s.camera->ReceivedCodes().size(), codes.size() + 1);
}

TEST(LateAnswer, CommandIsNotSentWhileTheCameraStaysBusy) {
    CameraOnSim s;
    ASSERT_EQ(s.cam->ControlCommand(FPGA, 200), RESULT_OK);
    s.camera->InjectFault(Late(CMD_READ_FLASH, 600000));
    std::vector<std::uint8_t> block(16);
    EXPECT_EQ(s.cam->ReadFlash(0, 16, block.data(), 200), ERR_BULK_TRANSFER);
    const auto before = s.camera->ReceivedCodes().size();

    // The sync query is answered only after the busy command, so the read is refused unsent.
    EXPECT_EQ(s.cam->ReadFlash(16, 16, block.data(), 200), ERR_BULK_TRANSFER);
    const auto codes = s.camera->ReceivedCodes();
    ASSERT_EQ(codes.size(), before + 1);
    EXPECT_EQ(codes.back(), CMD_STREAM_SYNC);

    // Once the camera has caught up, the stream comes back in step with both sync answers.
    SleepTicks(600000);
    std::fill(block.begin(), block.end(), 0);
    ASSERT_TRUE(s.camera->SetMemory(FPGA, 32, std::vector<std::uint8_t>(16, 0x5A)));
    EXPECT_EQ(s.cam->ReadFlash(32, 16, block.data(), 200), RESULT_OK);
    EXPECT_EQ(block, std::vector<std::uint8_t>(16, 0x5A));
    EXPECT_TRUE(s.cam->LateAnswerCodes().empty());
}

TEST(LateAnswer, SyncQueryTheCameraNeverAnswersDoesNotBlockTheStream) {
    CameraOnSim s;
    ASSERT_EQ(s.cam->ControlCommand(FPGA, 200), RESULT_OK);
    s.camera->InjectFault(Fault(SimFaultKind::NoResponse, CMD_READ_FLASH));
    std::vector<std::uint8_t> block(16);
    EXPECT_EQ(s.cam->ReadFlash(0, 16, block.data(), 200), ERR_BULK_TRANSFER);
    // The first sync is swallowed too: the read after it fails unsent.
    s.camera->InjectFault(Fault(SimFaultKind::NoResponse, CMD_STREAM_SYNC));
    EXPECT_EQ(s.cam->ReadFlash(0, 16, block.data(), 200), ERR_BULK_TRANSFER);
    // The second sync is answered and nothing follows it: the stream is in step.
    EXPECT_EQ(s.cam->ReadFlash(0, 16, block.data(), 200), RESULT_OK);
    EXPECT_EQ(block, std::vector<std::uint8_t>(16, 0xFF));
}

TEST(LateAnswer, LateAnswerToTheBootLoaderQueryDoesNotFailTheFallbackOrTheNextQuery) {
    // The queries' fixed 200 ms leave margins of 50 ms: on a clock only ten times real time.
    CameraOnSim s(ProcedureCamera(), true, 10);
    s.camera->InjectFault(Late(CMD_QUERY_BOOTLOADER, 250));
    int inBoot = -1;
    // 0x0F04 times out; its answer arrives while the fallback 0x0111 waits for its own.
    EXPECT_EQ(s.cam->QueryBootloader(inBoot), RESULT_OK);
    EXPECT_EQ(inBoot, 0);
    CameraTypeInfo info;
    EXPECT_EQ(GetCamerType(*s.cam, info), RESULT_OK);
    EXPECT_EQ(info.camType, 0x0120);
    EXPECT_EQ(s.cam->QueryBootloader(inBoot), RESULT_OK);
    EXPECT_EQ(inBoot, 0);
}

TEST(LateAnswer, ReopenedInterfaceStillDropsTheAnswer) {
    CameraOnSim s;
    // Late far beyond the 200 ms timeout, so that no delay of the test's own makes it in time.
    s.camera->InjectFault(Late(CMD_GET_CAMERA_TYPE, 5000));
    CameraTypeInfo info;
    EXPECT_EQ(GetCamerType(*s.cam, info), ERR_BULK_TRANSFER);
    // Closing the host's handle does not empty the camera's endpoint.
    ASSERT_EQ(s.cam->CloseInterface(), RESULT_OK);
    ASSERT_EQ(s.cam->ReopenInterface(), RESULT_OK);
    SleepTicks(5000);
    EXPECT_EQ(s.cam->ControlCommand(FPGA, 200), RESULT_OK);
    EXPECT_EQ(s.camera->Selected(), FPGA);
}

} // namespace
} // namespace qir::test

namespace qir::test {
namespace {

// An answer with a code nobody waits for is an extra one (sent twice, or left by an earlier
// process): the exchange drops it and takes its own answer behind it.
TEST(LateAnswer, AnExtraAnswerAheadOfTheRealOneIsDropped) {
    CameraOnSim s;
    sim::SimFault extra = Fault(SimFaultKind::ExtraAnswer, CMD_GET_CAMERA_TYPE);
    extra.otherCode = CMD_GET_INFO_TEXT;
    s.camera->InjectFault(extra);
    CameraTypeInfo info;
    EXPECT_EQ(GetCamerType(*s.cam, info), RESULT_OK);
    EXPECT_EQ(info.serialNumber, 21040017u);
    EXPECT_TRUE(s.Logged("ERROR Transfer dropped the unexpected answer 0x0a90 before 0x0110"))
        << ::testing::PrintToString(s.LogLines());
    // In step: the next exchange is a plain one.
    EXPECT_EQ(s.cam->ControlCommand(FPGA, 200), RESULT_OK);
    EXPECT_EQ(s.camera->QueuedAnswerBytes(), 0u);
}

// The camera took a telegram whose OUT transfer timed out on the host: its answer comes all
// the same, and the next command of that code must not take it.
TEST(LateAnswer, AnOutThatTimedOutMayHaveBeenDeliveredAndIsAnsweredLater) {
    CameraOnSim s(ProcedureCamera(), true, 100);
    std::vector<std::uint8_t> pattern(32);
    std::iota(pattern.begin(), pattern.end(), std::uint8_t{1});
    ASSERT_TRUE(s.camera->SetMemory(FPGA, 0, pattern));
    ASSERT_EQ(s.cam->ControlCommand(FPGA, 200), RESULT_OK);
    s.camera->InjectFault(Fault(SimFaultKind::OutTimeoutDelivered, CMD_READ_FLASH));
    std::vector<std::uint8_t> block(16);
    EXPECT_EQ(s.cam->ReadFlash(0, 16, block.data(), 200), ERR_BULK_TRANSFER);
    EXPECT_EQ(s.cam->LateAnswerCodes(), std::vector<std::uint16_t>{CMD_READ_FLASH});
    ASSERT_EQ(s.cam->ReadFlash(16, 16, block.data(), 200), RESULT_OK);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), pattern.begin() + 16));
}

// Re-synchronisation waits as long as the answer still owed may take (its read's 5 s), not a
// few reads of the current command's 200 ms: an answer 3 s after the first read gave up is
// waited for.
TEST(LateAnswer, ResynchronisationWaitsForTheSlowestAnswerStillOwed) {
    CameraOnSim s(ProcedureCamera(), true, 100);
    std::vector<std::uint8_t> pattern(32);
    std::iota(pattern.begin(), pattern.end(), std::uint8_t{1});
    ASSERT_TRUE(s.camera->SetMemory(FPGA, 0, pattern));
    ASSERT_EQ(s.cam->ControlCommand(FPGA, 200), RESULT_OK);
    s.camera->InjectFault(Late(CMD_READ_FLASH, 8000));
    std::vector<std::uint8_t> block(16);
    EXPECT_EQ(s.cam->ReadFlash(0, 16, block.data(), 5000), ERR_BULK_TRANSFER);
    ASSERT_EQ(s.cam->ReadFlash(16, 16, block.data(), 200), RESULT_OK);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), pattern.begin() + 16));
    EXPECT_TRUE(s.cam->LateAnswerCodes().empty());
}

} // namespace
} // namespace qir::test
