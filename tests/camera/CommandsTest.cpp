// The camera commands against the simulated camera: request bytes, the camera's state after
// them, and what the members hand back.
#include "CameraOnSim.h"

#include "camera/CommandCodes.h"
#include "camera/Telegram.h"
#include "core/Settings.h"

#include <gmock/gmock.h>

#include <numeric>
#include <thread>

namespace qir::test {
namespace {

using sim::SimFaultKind;
using ::testing::ElementsAre;

// Device codes: ControlCommand sends one as a telegram code to select that device. The simulator's
// Memory, Selected and ReceivedCodes report them back by the same value.
constexpr std::uint16_t FPGA = 0x8203;
constexpr std::uint16_t EEPROM = 0x8303;

// Telegram length is 2 code + 2 length + 4 start + 4 end + 256 data + 1 sum = 269 bytes. It goes
// out padded to 272, the next multiple of 4. The end address is inclusive: 0x1000 + 255 = 0x10FF.
TEST(Commands, WriteFlashOf256BytesSendsA269ByteTelegramAs272) {
    CameraOnSim s;
    std::vector<std::uint8_t> data(256);
    std::iota(data.begin(), data.end(), 0);
    // Writes reach the device selected last, so the select comes first; the simulator's FPGA
    // memory is checked at the end.
    ASSERT_EQ(s.cam->ControlCommand(FPGA, 200), RESULT_OK);
    ASSERT_EQ(s.cam->WriteFlash(0x1000, 256, data.data(), 1000), RESULT_OK);
    const auto raw = s.LastTelegram();
    ASSERT_EQ(raw.size(), 272u);
    EXPECT_EQ(GetU16(raw.data()), CMD_WRITE_FLASH);
    EXPECT_EQ(GetU16(raw.data() + 2), 269);
    EXPECT_EQ(GetU32(raw.data() + 4), 0x1000u);
    EXPECT_EQ(GetU32(raw.data() + 8), 0x10FFu);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), raw.begin() + 12));
    EXPECT_EQ(raw[268], TelegramSum({raw.data(), 268}));
    EXPECT_THAT(std::vector<std::uint8_t>(raw.begin() + 269, raw.end()), ElementsAre(0, 0, 0));
    const auto mem = s.camera->Memory(FPGA);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), mem.begin() + 0x1000));
}

// 257 and 0 blocks are both outside 1..256. The refusal comes before anything is sent, so the
// camera's telegram count stays 0 even with no device selected.
TEST(Commands, BlockCountOutsideOneTo256IsRefusedUnsent) {
    CameraOnSim s;
    std::vector<std::uint8_t> data(300);
    EXPECT_EQ(s.cam->WriteFlash(0, 257, data.data(), 1000), ERR_TELEGRAM_LENGTH);
    EXPECT_EQ(s.cam->ReadEEprom(0, 0, data.data(), 1000), ERR_TELEGRAM_LENGTH);
    EXPECT_EQ(s.camera->TelegramCount(), 0u);
}

// The camera memory is filled with 32 known bytes, so that a read copying too much would show.
TEST(Commands, ReadFlashOf16BytesAsksForAddressPlus15AndCopies16) {
    CameraOnSim s;
    std::vector<std::uint8_t> content(32);
    std::iota(content.begin(), content.end(), 0x40);
    ASSERT_TRUE(s.camera->SetMemory(FPGA, 0x2000, content));
    ASSERT_EQ(s.cam->ControlCommand(FPGA, 200), RESULT_OK);
    // The destination is 4 bytes longer than the read and filled with 0xEE. Those last 4 bytes
    // must stay 0xEE, which proves exactly 16 bytes are copied.
    std::vector<std::uint8_t> dest(20, 0xEE);
    ASSERT_EQ(s.cam->ReadFlash(0x2000, 16, dest.data(), 1000), RESULT_OK);
    const auto raw = s.LastTelegram();
    // A read request is only 16 bytes on the wire. Its end address is again inclusive: 0x2000 + 15
    // = 0x200F.
    EXPECT_EQ(raw.size(), 16u);
    EXPECT_EQ(GetU32(raw.data() + 4), 0x2000u);
    EXPECT_EQ(GetU32(raw.data() + 8), 0x200Fu);
    EXPECT_TRUE(std::equal(content.begin(), content.begin() + 16, dest.begin()));
    EXPECT_THAT(std::vector<std::uint8_t>(dest.begin() + 16, dest.end()),
                ElementsAre(0xEE, 0xEE, 0xEE, 0xEE));
}

// ReadFlash hands on its zeroed (or partial) response whatever happened; ReadEEprom only on
// success.
TEST(Commands, FailedReadsCopyRules) {
    CameraOnSim s;
    std::vector<std::uint8_t> dest(8, 0xEE);
    ASSERT_EQ(s.cam->ControlCommand(FPGA, 200), RESULT_OK);
    // The injected fault answers the next read-flash telegram with this error code, which
    // ReadFlash must return unchanged.
    s.camera->InjectFault(Fault(SimFaultKind::ErrorCode, CMD_READ_FLASH, 0x80341234u));
    EXPECT_EQ(s.cam->ReadFlash(0, 8, dest.data(), 1000), 0x80341234u);
    EXPECT_THAT(dest, ElementsAre(0, 0, 0, 0, 0, 0, 0, 0));

    ASSERT_EQ(s.cam->ControlCommand(EEPROM, 200), RESULT_OK);
    // The destination is refilled with 0xEE, so an EEPROM read that copies nothing leaves it
    // visibly untouched.
    std::fill(dest.begin(), dest.end(), 0xEE);
    s.camera->InjectFault(Fault(SimFaultKind::ErrorCode, CMD_READ_EEPROM, 0x80341234u));
    EXPECT_EQ(s.cam->ReadEEprom(0, 8, dest.data(), 1000), 0x80341234u);
    EXPECT_THAT(dest, ElementsAre(0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE));
}

TEST(Commands, CorruptedReadDataWithFittingChecksumReachesTheCaller) {
    CameraOnSim s;
    ASSERT_EQ(s.cam->ControlCommand(EEPROM, 200), RESULT_OK);
    sim::SimFault f = Fault(SimFaultKind::CorruptResponse, CMD_READ_EEPROM);
    // Offset 12 is past the 2-byte code, 2-byte length and two 4-byte addresses. The response
    // checksum still fits, so ReadEEprom reports success.
    f.offset = 12; // the first data byte
    s.camera->InjectFault(f);
    std::vector<std::uint8_t> dest(4, 0);
    EXPECT_EQ(s.cam->ReadEEprom(0, 4, dest.data(), 1000), RESULT_OK);
    // The untouched bytes read 0xFF and the corrupted first byte reads 0x00. The corruption
    // reaches the caller as data.
    EXPECT_THAT(dest, ElementsAre(0x00, 0xFF, 0xFF, 0xFF));
}

TEST(Commands, WholeCommandSetOnOneDevice) {
    CameraOnSim s;
    std::vector<std::uint8_t> image(200);
    std::iota(image.begin(), image.end(), 7);
    // The image holds bytes 7..206, so the byte sum is 200 × (7 + 206) / 2 = 21300.
    const std::uint32_t sum = std::accumulate(image.begin(), image.end(), 0u);

    ASSERT_EQ(s.cam->ControlCommand(FPGA, 200), RESULT_OK);
    EXPECT_EQ(s.camera->Selected(), FPGA);
    ASSERT_EQ(s.cam->EraseFlash(5000), RESULT_OK);
    ASSERT_EQ(s.cam->WriteFlash(0x100, 200, image.data(), 1000), RESULT_OK);
    std::vector<std::uint8_t> back(200);
    ASSERT_EQ(s.cam->ReadFlash(0x100, 200, back.data(), 1000), RESULT_OK);
    EXPECT_EQ(back, image);
    // The range end is inclusive: 0x100 + 199 = 0x1C7, which GetChecksum must hand back as its
    // second address.
    ASSERT_EQ(s.cam->VerifyChecksum(0x100, 0x100 + 199, sum, 1000), RESULT_OK);
    // Outputs start at 9, so the test sees each one being written.
    std::uint32_t first = 9, second = 9, checksum = 9;
    ASSERT_EQ(s.cam->GetChecksum(first, second, checksum, 1000), RESULT_OK);
    EXPECT_EQ(first, 0x100u);
    EXPECT_EQ(second, 0x1C7u);
    EXPECT_EQ(checksum, sum);
    // An expected sum one too high is refused with the simulator's checksum error.
    EXPECT_EQ(s.cam->VerifyChecksum(0x100, 0x100 + 199, sum + 1, 1000), sim::SIM_ERR_CHECKSUM);
    ASSERT_EQ(s.cam->ReleaseDevice(200), RESULT_OK);
    EXPECT_FALSE(s.camera->Selected());
    // Each member sends exactly one telegram. The select shows up under its device code, and both
    // VerifyChecksum calls are recorded.
    EXPECT_EQ(s.camera->ReceivedCodes(),
              (std::vector<std::uint16_t>{FPGA, CMD_ERASE_FLASH, CMD_WRITE_FLASH, CMD_READ_FLASH,
                                          CMD_VERIFY_CHECKSUM, CMD_GET_CHECKSUM,
                                          CMD_VERIFY_CHECKSUM, CMD_RELEASE_DEVICE}));
}

TEST(Commands, EraseIsAnsweredOnlyWhenDone) {
    auto config = ProcedureCamera();
    // Erase time on devices[1] is raised to 60 s. A 62 s timeout still gets the late answer, while
    // a second erase allowing only 1 s fails as ERR_BULK_TRANSFER.
    config.devices[1].eraseTimeMs = 60000;
    CameraOnSim s(config);
    ASSERT_EQ(s.cam->ControlCommand(FPGA, 200), RESULT_OK);
    const std::uint32_t t0 = GetTickCount32();
    ASSERT_EQ(s.cam->EraseFlash(62000), RESULT_OK);
    EXPECT_GE(TicksSince(t0), 60000u);
    ASSERT_EQ(s.cam->ControlCommand(FPGA, 200), RESULT_OK);
    EXPECT_EQ(s.cam->EraseFlash(1000), ERR_BULK_TRANSFER);
}

// The engine erases on a worker thread while its own thread only waits and looks on.
TEST(Commands, EraseOnAWorkerThread) {
    CameraOnSim s;
    ASSERT_EQ(s.cam->ControlCommand(FPGA, 200), RESULT_OK);
    // The result starts as an error, so a worker that never assigns it fails the check. The join
    // orders the worker's write before the read.
    Result r = ERR_THREAD_TIMEOUT;
    std::thread worker([&] { r = s.cam->EraseFlash(5000); });
    // This waits until the simulator has begun the erase. The selection is then checked while the
    // erase is still running.
    while (s.camera->EraseCount() == 0)
        SleepTicks(10);
    EXPECT_EQ(s.camera->Selected(), FPGA);
    worker.join();
    EXPECT_EQ(r, RESULT_OK);
}

TEST(Commands, GetChecksumAfterAFailedExchangeReportsZeros) {
    // With no device selected, the camera refuses the checksum query.
    CameraOnSim s; // nothing selected: the camera refuses
    // Nonzero starting values show that the outputs are cleared to 0 when the exchange fails.
    std::uint32_t first = 1, second = 2, checksum = 3;
    EXPECT_EQ(s.cam->GetChecksum(first, second, checksum, 1000), sim::SIM_ERR_NO_SELECTION);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second, 0u);
    EXPECT_EQ(checksum, 0u);
}

// Cases for QueryBootloader: the simulator's start mode, faults injected up front, and the
// expected result, flag and telegram codes.
struct BootCase {
    const char* name;
    sim::SimMode mode;
    std::vector<sim::SimFault> faults;
    Result result;
    int inBoot;
    std::vector<std::uint16_t> sent;
};

class QueryBootloaderCases : public ::testing::TestWithParam<BootCase> {};

TEST_P(QueryBootloaderCases, FlagResultAndTelegrams) {
    const BootCase& c = GetParam();
    auto config = sim::DefaultSimCameraConfig();
    config.startMode = c.mode;
    CameraOnSim s(config);
    for (const auto& f : c.faults)
        s.camera->InjectFault(f);
    // The flag starts at -1, so a call that never writes it fails the comparison.
    int inBoot = -1;
    EXPECT_EQ(s.cam->QueryBootloader(inBoot), c.result);
    EXPECT_EQ(inBoot, c.inBoot);
    EXPECT_EQ(s.camera->ReceivedCodes(), c.sent);
}

// The first query code is answered in both modes. If it is not supported, a fallback code is sent.
// If the fallback fails too, its error code is returned and the flag is still set to 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, QueryBootloaderCases,
    ::testing::Values(
        BootCase{"application", sim::SimMode::Application, {}, RESULT_OK, 0, {0x0F04}},
        BootCase{"bootloader", sim::SimMode::CameraBootloader, {}, RESULT_OK, 1, {0x0F04}},
        BootCase{"fallbackAnswers",
                 sim::SimMode::Application,
                 {Fault(SimFaultKind::NotSupported, 0x0F04)},
                 RESULT_OK,
                 0,
                 {0x0F04, 0x0111}},
        BootCase{"neitherAnswers",
                 sim::SimMode::Application,
                 {Fault(SimFaultKind::NotSupported, 0x0F04),
                  Fault(SimFaultKind::ErrorCode, 0x0111, 0x80341234u)},
                 0x80341234u,
                 1,
                 {0x0F04, 0x0111}}),
    [](const auto& p) { return std::string(p.param.name); });

// Cases for ExpectNotSupported: the altSelect setting of devices[1], faults for the telegrams
// after the first select, and the expected result and codes.
struct ExpectCase {
    const char* name;
    bool altSelect;
    std::vector<sim::SimFault> faults;
    Result result;
    std::vector<std::uint16_t> sent; // after the first select
};

class ExpectNotSupportedCases : public ::testing::TestWithParam<ExpectCase> {};

TEST_P(ExpectNotSupportedCases, Result) {
    const ExpectCase& c = GetParam();
    auto config = sim::DefaultSimCameraConfig();
    config.devices[1].altSelect = c.altSelect;
    CameraOnSim s(config);
    // This select happens before the faults are injected, so they hit only the telegrams
    // ExpectNotSupported sends.
    ASSERT_EQ(s.cam->ControlCommand(FPGA, 200), RESULT_OK);
    for (const auto& f : c.faults)
        s.camera->InjectFault(f);
    EXPECT_EQ(s.cam->ExpectNotSupported(FPGA, 200), c.result);
    auto codes = s.camera->ReceivedCodes();
    // The recorded code of the select made above is dropped before comparing.
    codes.erase(codes.begin());
    EXPECT_EQ(codes, c.sent);
}

// Builds a fault that answers the next telegram with the given code with an error code.
sim::SimFault AnswerWith(std::uint16_t code, std::uint32_t error) {
    return Fault(SimFaultKind::ErrorCode, code, error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExpectNotSupportedCases,
    ::testing::Values(
        ExpectCase{"accepted", false, {}, ERR_NOT_REJECTED, {FPGA}},
        ExpectCase{"notSupported", false, {AnswerWith(FPGA, 0x80341020u)}, RESULT_OK, {FPGA}},
        // bits 24..29 count under the narrow mask
        ExpectCase{"notSupportedHighLayerBits",
                   false,
                   {AnswerWith(FPGA, 0x81001020u)},
                   ERR_NOT_REJECTED,
                   {FPGA}},
        ExpectCase{"otherError", false, {AnswerWith(FPGA, 0x80341234u)}, ERR_NOT_REJECTED, {FPGA}},
        ExpectCase{"altSelectRefusedThenProbeRejected", true, {}, RESULT_OK, {FPGA, 0x0614}},
        ExpectCase{"refusedThenProbeOtherError",
                   false,
                   {AnswerWith(FPGA, 0x80AA1052u), AnswerWith(0x0614, 0x80341234u)},
                   ERR_NOT_REJECTED,
                   {FPGA, 0x0614}}),
    [](const auto& p) { return std::string(p.param.name); });

// The probe's bytes are its code, little-endian as 0x14 0x06, the length 7, three zero bytes, and
// the sum 0x14 + 0x06 + 0x07 = 0x21. A zero pads the telegram to 8.
TEST(Commands, ExpectNotSupportedProbeIsSevenBytes) {
    auto config = sim::DefaultSimCameraConfig();
    config.devices[1].altSelect = true;
    CameraOnSim s(config);
    ASSERT_EQ(s.cam->ControlCommand(FPGA, 200), RESULT_OK);
    ASSERT_EQ(s.cam->ExpectNotSupported(FPGA, 200), RESULT_OK);
    EXPECT_THAT(s.LastTelegram(), ElementsAre(0x14, 0x06, 0x07, 0x00, 0x00, 0x00, 0x21, 0x00));
}

TEST(Commands, RebootToBootloaderCarriesTickAndGuard) {
    CameraOnSim s;
    const std::uint32_t before = GetTickCount32();
    ASSERT_EQ(s.cam->RebootToBootloader(), RESULT_OK);
    const auto raw = s.LastTelegram();
    // Length 41 pads to 44. Bytes 8..31 are zero, the tick sits at 32 and the guard at 36.
    ASSERT_EQ(raw.size(), 44u);
    EXPECT_EQ(GetU16(raw.data() + 2), 41);
    EXPECT_EQ(GetU32(raw.data() + 4), 0x100u);
    for (int i = 8; i < 32; ++i)
        EXPECT_EQ(raw[i], 0) << i;
    const std::uint32_t tick = GetU32(raw.data() + 32);
    // Unsigned subtraction keeps this check right even if the tick counter wraps between the two
    // reads.
    EXPECT_LE(tick - before, 1000u);
    EXPECT_EQ(GetU32(raw.data() + 36), tick ^ BootGuardConstant());
    EXPECT_EQ(s.camera->RebootCount(), 1u);
    // The camera comes back in its boot loader once its reboot time has passed.
    ASSERT_EQ(s.cam->CloseInterface(), RESULT_OK);
    Result r = ERR_PIPES;
    // Reopening is retried every 100 ticks, at most 200 times. This gives the simulated reboot up
    // to about 20 s.
    for (int i = 0; i < 200 && r != RESULT_OK; ++i) {
        SleepTicks(100);
        r = s.cam->ReopenInterface();
    }
    ASSERT_EQ(r, RESULT_OK);
    int inBoot = 0;
    EXPECT_EQ(s.cam->QueryBootloader(inBoot), RESULT_OK);
    EXPECT_EQ(inBoot, 1);
}

TEST(Commands, SetFWValidationStatusCarriesTheGuardWord) {
    CameraOnSim s;
    ASSERT_EQ(s.cam->SetFWValidationStatus(1, 1000), RESULT_OK);
    const auto raw = s.LastTelegram();
    // Length 21 pads to 24. The status is a 16-bit value at 4, the guard word sits at 6, and bytes
    // 8..19 must be zero.
    ASSERT_EQ(raw.size(), 24u);
    EXPECT_EQ(GetU16(raw.data() + 2), 21);
    EXPECT_EQ(GetU16(raw.data() + 4), 1);
    EXPECT_EQ(GetU16(raw.data() + 6), ValidationGuardWord());
    for (int i = 8; i < 20; ++i)
        EXPECT_EQ(raw[i], 0) << i;
    EXPECT_EQ(s.camera->ValidationStatus(), 1);
}

} // namespace
} // namespace qir::test
