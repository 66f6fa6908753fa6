// The simulated camera as hardware: power, what power-on boots from, flash timing, packets on the
// wire, answers that outlive a process, a busy camera's OUT queue and the faults of its restarts.
#include "sim/SimCamera.h"

#include "camera/CamUpdateFx3.h"
#include "camera/CommandCodes.h"
#include "camera/Telegram.h"
#include "core/TickClock.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCameras.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace qir::sim {
namespace {

constexpr std::uint16_t FX3 = 0x8103;
constexpr std::uint16_t FPGA = 0x8203;
constexpr std::uint16_t EEPROM = 0x8303;

std::vector<std::uint8_t> Telegram(std::uint16_t code, std::vector<std::uint8_t> payload = {}) {
    std::vector<std::uint8_t> t(4 + payload.size() + 1);
    PutU16(t.data(), code);
    PutU16(t.data() + 2, static_cast<std::uint16_t>(t.size()));
    std::copy(payload.begin(), payload.end(), t.begin() + 4);
    t.back() = TelegramSum({t.data(), t.size() - 1});
    return t;
}

std::vector<std::uint8_t> Write(std::uint16_t code, std::uint32_t at,
                                const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> p(8);
    PutU32(p.data(), at);
    PutU32(p.data() + 4, at + static_cast<std::uint32_t>(data.size()) - 1);
    p.insert(p.end(), data.begin(), data.end());
    return Telegram(code, p);
}

// Sends a telegram and waits (on the clock) for its answer; nullopt when none comes in `wait`.
std::optional<std::vector<std::uint8_t>> Exchange(SimCamera& cam, std::vector<std::uint8_t> t,
                                                  std::uint32_t wait = 60000) {
    if (cam.BulkOut(BULK_OUT_ENDPOINT, t) != UsbModelStatus::Ok)
        return std::nullopt;
    std::vector<std::uint8_t> buf(512);
    std::size_t n = 0;
    const std::uint32_t t0 = GetTickCount32();
    for (;;) {
        const UsbModelStatus s = cam.BulkIn(BULK_IN_ENDPOINT, buf, n);
        if (s == UsbModelStatus::Ok) {
            buf.resize(n);
            return buf;
        }
        if (s != UsbModelStatus::Pending || TicksSince(t0) > wait)
            return std::nullopt;
        SleepTicks(5);
    }
}

bool Ok(const std::optional<std::vector<std::uint8_t>>& answer) {
    return answer && answer->size() >= 5 && (GetU16(answer->data()) & 0x00C0) == 0x0080;
}

// A valid FX3 boot image: one section and the sum of its data words.
std::vector<std::uint8_t> BootImage(std::uint8_t fill) {
    std::vector<std::uint8_t> image = {'C', 'Y', 0x1C, 0xB0, 2, 0, 0, 0, 0, 0, 0, 0x40};
    const std::vector<std::uint8_t> data = {5, 1, 1, 0, fill, fill, fill, fill};
    image.insert(image.end(), data.begin(), data.end());
    const std::uint32_t sum = GetU32(data.data()) + GetU32(data.data() + 4);
    std::vector<std::uint8_t> tail(12, 0);
    PutU32(tail.data() + 4, 0x40000000u);
    PutU32(tail.data() + 8, sum);
    image.insert(image.end(), tail.begin(), tail.end());
    return image;
}

class SimPhysics : public ::testing::Test {
protected:
    ScopedFastClock clock{1000};
    qir::test::TempDir dir;
};

// Sector by sector: a cut halfway through an erase leaves the first sectors erased and the
// rest as they were; the answer comes when the last sector is done.
TEST_F(SimPhysics, EraseRunsSectorBySectorAndACutLeavesItHalfDone) {
    SimCameraConfig config = test::ProcedureCamera();
    config.devices[1].sectorEraseMs = 100; // 16 sectors of 64 KiB
    config.devices[1].maxEraseFactor = 1.0;
    {
        SimCamera cam(config);
        ASSERT_TRUE(cam.SetMemory(FPGA, 0, std::vector<std::uint8_t>(0x100000, 0)));
        ASSERT_TRUE(Ok(Exchange(cam, Telegram(FPGA))));
        const std::uint32_t t0 = GetTickCount32();
        EXPECT_TRUE(Ok(Exchange(cam, Telegram(CMD_ERASE_FLASH))));
        EXPECT_GE(TicksSince(t0), 1600u);
        EXPECT_EQ(cam.LastEraseMs(), 1600u);
        EXPECT_EQ(cam.Memory(FPGA), std::vector<std::uint8_t>(0x100000, 0xFF));
    }
    SimCamera cam(config);
    ASSERT_TRUE(cam.SetMemory(FPGA, 0, std::vector<std::uint8_t>(0x100000, 0)));
    ASSERT_TRUE(Ok(Exchange(cam, Telegram(FPGA))));
    // The cut on the camera's own clock, 850 ms after the erase arrived: eight sectors done,
    // the ninth under way, however late the test looks.
    SimFault cut;
    cut.kind = SimFaultKind::PowerCut;
    cut.code = CMD_ERASE_FLASH;
    cut.delayMs = 850;
    cam.InjectFault(cut);
    ASSERT_EQ(cam.BulkOut(BULK_OUT_ENDPOINT, Telegram(CMD_ERASE_FLASH)), UsbModelStatus::Ok);
    SleepTicks(2000);
    const auto memory = cam.Memory(FPGA);
    EXPECT_EQ(memory[0], 0xFF);
    EXPECT_EQ(memory[8 * 0x10000 - 1], 0xFF);
    EXPECT_EQ(memory[8 * 0x10000], 0x00);
    EXPECT_EQ(memory[0xFFFFF], 0x00);
    EXPECT_FALSE(cam.Powered());
    EXPECT_FALSE(cam.Enumeration());
}

// A write programs page after page; a cut keeps the pages written so far, and a camera that
// loses power saves itself so that the next process finds exactly that.
TEST_F(SimPhysics, PowerCutAtATelegramIsSavedAndTheNextProcessBootsFromTheMemories) {
    const auto state = dir.Path() / "camera.state";
    SimCameraConfig config = DefaultSimCameraConfig();
    config.startMode = SimMode::CameraBootloader;
    std::vector<std::uint8_t> block(256);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t>(i);
    {
        SimCamera cam(config);
        cam.SetStateFile(state);
        SimFault cut;
        cut.kind = SimFaultKind::PowerCut;
        cut.atTelegram = 5; // the second block write
        cam.InjectFault(cut);
        ASSERT_TRUE(Ok(Exchange(cam, Telegram(FPGA))));
        ASSERT_TRUE(Ok(Exchange(cam, Telegram(CMD_ERASE_FLASH))));
        ASSERT_TRUE(Ok(Exchange(cam, Write(CMD_WRITE_FLASH, 0, block))));
        ASSERT_TRUE(Ok(Exchange(cam, Write(CMD_WRITE_FLASH, 0x100, block))));
        EXPECT_EQ(cam.BulkOut(BULK_OUT_ENDPOINT, Write(CMD_WRITE_FLASH, 0x200, block)),
                  UsbModelStatus::Gone);
        EXPECT_FALSE(cam.Enumeration());
        SleepTicks(60000);
        EXPECT_FALSE(cam.Enumeration()) << "a camera without power never comes back";
    }
    SimCamera next(config);
    std::string error;
    ASSERT_TRUE(next.LoadState(state, error)) << error;
    const auto memory = next.Memory(FPGA);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), memory.begin() + 0x100));
    EXPECT_EQ(memory[0x200], 0xFF);
    // The FPGA was never released after its writes: the application does not start.
    EXPECT_EQ(next.Mode(), SimMode::CameraBootloader);
    EXPECT_EQ(next.ReportedVersion(FPGA), (std::array<std::uint8_t, 4>{}));
}

struct PowerOnCase {
    const char* name;
    std::optional<std::vector<std::uint8_t>> fx3Flash; // nullopt: the factory image
    bool eraseFpga;                                    // the application's device
    bool writeFpgaUnreleased;
    bool validationRequired;
    std::uint16_t validation;
    SimMode mode;
};

class PowerOn : public SimPhysics, public ::testing::WithParamInterface<PowerOnCase> {};

TEST_P(PowerOn, BootsAsTheMemoriesSay) {
    const PowerOnCase& c = GetParam();
    SimCameraConfig config = DefaultSimCameraConfig();
    config.validationRequired = c.validationRequired;
    config.validationStatus = c.validation;
    config.startMode = SimMode::CameraBootloader;
    SimCamera cam(config);
    // The memories are set up in the boot loader, where the sample camera takes them; the FX3
    // flash by its setup call, as it holds what a host wrote there.
    if (c.fx3Flash) {
        std::vector<std::uint8_t> erased(0x40000, 0xFF);
        std::copy(c.fx3Flash->begin(), c.fx3Flash->end(), erased.begin());
        ASSERT_TRUE(cam.SetMemory(FX3, 0, erased));
    }
    if (c.eraseFpga || c.writeFpgaUnreleased) {
        ASSERT_TRUE(Ok(Exchange(cam, Telegram(FPGA))));
        ASSERT_TRUE(Ok(Exchange(cam, Telegram(CMD_ERASE_FLASH))));
        if (c.writeFpgaUnreleased) {
            ASSERT_TRUE(Ok(Exchange(cam, Write(CMD_WRITE_FLASH, 0, {1, 2, 3, 4}))));
        }
    }
    cam.PowerCutNow();
    cam.PowerOnNow();
    EXPECT_EQ(cam.Mode(), c.mode);
    const auto e = cam.Enumeration();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->speed, c.mode == SimMode::Fx3RomBootloader ? UsbSpeed::High : UsbSpeed::Super);
}

std::vector<std::uint8_t> BadChecksum() {
    auto image = BootImage(7);
    image.back() ^= 1;
    return image;
}

std::vector<std::uint8_t> HalfWritten() {
    auto image = BootImage(7);
    std::fill(image.begin() + 12, image.end(), 0xFF);
    return image;
}

INSTANTIATE_TEST_SUITE_P(
    Memories, PowerOn,
    ::testing::Values(
        PowerOnCase{"factory", std::nullopt, false, false, false, 0, SimMode::Application},
        PowerOnCase{"newFx3Image", BootImage(7), false, false, false, 0, SimMode::Application},
        PowerOnCase{"fx3Erased", std::vector<std::uint8_t>{}, false, false, false, 0,
                    SimMode::Fx3RomBootloader},
        PowerOnCase{"fx3HalfWritten", HalfWritten(), false, false, false, 0,
                    SimMode::Fx3RomBootloader},
        PowerOnCase{"fx3BadChecksum", BadChecksum(), false, false, false, 0,
                    SimMode::Fx3RomBootloader},
        PowerOnCase{"fx3ErasedAndFpgaErased", std::vector<std::uint8_t>{}, true, false, false, 0,
                    SimMode::Fx3RomBootloader},
        PowerOnCase{"fpgaErased", std::nullopt, true, false, false, 0, SimMode::CameraBootloader},
        PowerOnCase{"fpgaHalfWritten", std::nullopt, false, true, false, 0,
                    SimMode::CameraBootloader},
        PowerOnCase{"notValidated", std::nullopt, false, false, true, 0, SimMode::CameraBootloader},
        PowerOnCase{"validated", std::nullopt, false, false, true, 1, SimMode::Application}),
    [](const auto& row) { return std::string(row.param.name); });

// A device programmed and let go reports the version its image carries; the FX3 the version in
// its boot image, once that image is whole.
TEST_F(SimPhysics, ReportedVersionsFollowWhatWasProgrammed) {
    SimCameraConfig config = DefaultSimCameraConfig();
    config.startMode = SimMode::CameraBootloader;
    SimCamera cam(config);
    EXPECT_EQ(cam.ReportedVersion(FPGA), (std::array<std::uint8_t, 4>{12, 2, 3, 0}));
    ASSERT_TRUE(Ok(Exchange(cam, Telegram(FPGA))));
    ASSERT_TRUE(Ok(Exchange(cam, Telegram(CMD_ERASE_FLASH))));
    EXPECT_EQ(cam.ReportedVersion(FPGA), (std::array<std::uint8_t, 4>{}));
    ASSERT_TRUE(Ok(Exchange(cam, Write(CMD_WRITE_FLASH, 0, {13, 2, 3, 0, 9, 9}))));
    EXPECT_EQ(cam.ReportedVersion(FPGA), (std::array<std::uint8_t, 4>{}));
    ASSERT_TRUE(Ok(Exchange(cam, Telegram(CMD_RELEASE_DEVICE))));
    EXPECT_EQ(cam.ReportedVersion(FPGA), (std::array<std::uint8_t, 4>{13, 2, 3, 0}));

    std::vector<std::uint8_t> fx3(0x40000, 0xFF);
    const auto image = BootImage(7);
    std::copy(image.begin(), image.end(), fx3.begin());
    ASSERT_TRUE(cam.SetMemory(FX3, 0, fx3));
    EXPECT_EQ(cam.ReportedVersion(FX3), (std::array<std::uint8_t, 4>{5, 1, 1, 0}));
    // The version list says the same.
    const auto list = Exchange(cam, Telegram(CMD_GET_FIRMWARE_VERSIONS));
    ASSERT_TRUE(Ok(list));
    EXPECT_EQ((*list)[6 + 16], 5);
    EXPECT_EQ((*list)[6 + 20 + 16], 13);
}

// Answers a camera still owes stay in its IN endpoint when the host process ends and the
// camera keeps its power; a clear-halt drops them only where the firmware does so.
TEST_F(SimPhysics, QueuedAnswersOutliveTheProcessWhileTheCameraKeepsPower) {
    const auto state = dir.Path() / "camera.state";
    for (const bool flush : {false, true}) {
        SimCameraConfig config = test::ProcedureCamera();
        config.flushInOnClearHalt = flush;
        {
            SimCamera cam(config);
            ASSERT_EQ(cam.BulkOut(BULK_OUT_ENDPOINT, Telegram(CMD_GET_CAMERA_TYPE)),
                      UsbModelStatus::Ok);
            std::string error;
            ASSERT_TRUE(cam.SaveState(state, error)) << error;
        }
        SimCamera next(config);
        std::string error;
        ASSERT_TRUE(next.LoadState(state, error)) << error;
        EXPECT_EQ(next.QueuedAnswerBytes(), 23u);
        next.ClearHalt(BULK_IN_ENDPOINT);
        EXPECT_EQ(next.QueuedAnswerBytes(), flush ? 0u : 23u) << "flush " << flush;
    }
}

// Answers leave in packets of the endpoint's size; a padded answer of whole packets is ended by
// a zero-length packet, which the next read gets when this one is full; a packet larger than
// the room in the host's buffer is babble.
TEST_F(SimPhysics, AnswersTravelInPacketsOfTheEndpointSize) {
    SimCameraConfig config = test::ProcedureCamera();
    config.speed = UsbSpeed::High;
    config.answerPadding = 512;
    {
        SimCamera cam(config);
        ASSERT_EQ(cam.BulkOut(BULK_OUT_ENDPOINT, Telegram(CMD_QUERY_BOOTLOADER)),
                  UsbModelStatus::Ok);
        std::vector<std::uint8_t> buf(512);
        std::size_t n = 0;
        EXPECT_EQ(cam.BulkIn(BULK_IN_ENDPOINT, buf, n), UsbModelStatus::Ok);
        EXPECT_EQ(n, 512u);
        EXPECT_EQ(GetU16(buf.data()), 0x0F84);
        EXPECT_EQ(cam.BulkIn(BULK_IN_ENDPOINT, buf, n), UsbModelStatus::Ok);
        EXPECT_EQ(n, 0u) << "the zero-length packet waits for the next read";
        EXPECT_EQ(cam.BulkIn(BULK_IN_ENDPOINT, buf, n), UsbModelStatus::Pending);
    }
    config.speed = UsbSpeed::Super;
    config.answerPadding = 1024;
    SimCamera cam(config);
    ASSERT_EQ(cam.BulkOut(BULK_OUT_ENDPOINT, Telegram(CMD_QUERY_BOOTLOADER)), UsbModelStatus::Ok);
    std::vector<std::uint8_t> buf(512);
    std::size_t n = 0;
    EXPECT_EQ(cam.BulkIn(BULK_IN_ENDPOINT, buf, n), UsbModelStatus::Overflow);
}

// A busy camera takes `outQueue` telegrams and NAKs the rest; the extra answer a confused
// firmware sends comes ahead of the real one.
TEST_F(SimPhysics, BusyCameraNaksBeyondItsQueueAndAnExtraAnswerComesFirst) {
    SimCameraConfig config = test::ProcedureCamera();
    config.devices[1].eraseTimeMs = 400000; // long against the test's own pace on this clock
    config.outQueue = 1;
    SimCamera cam(config);
    ASSERT_TRUE(Ok(Exchange(cam, Telegram(FPGA))));
    ASSERT_EQ(cam.BulkOut(BULK_OUT_ENDPOINT, Telegram(CMD_ERASE_FLASH)), UsbModelStatus::Ok);
    EXPECT_EQ(cam.BulkOut(BULK_OUT_ENDPOINT, Telegram(CMD_QUERY_BOOTLOADER)), UsbModelStatus::Ok);
    EXPECT_EQ(cam.BulkOut(BULK_OUT_ENDPOINT, Telegram(CMD_GET_CAMERA_TYPE)),
              UsbModelStatus::Pending);
    SleepTicks(401000);
    SimFault extra;
    extra.kind = SimFaultKind::ExtraAnswer;
    extra.code = CMD_GET_CAMERA_TYPE;
    cam.InjectFault(extra);
    EXPECT_EQ(cam.BulkOut(BULK_OUT_ENDPOINT, Telegram(CMD_GET_CAMERA_TYPE)), UsbModelStatus::Ok);
    std::vector<std::uint16_t> codes;
    std::vector<std::uint8_t> buf(512);
    std::size_t n = 0;
    while (cam.BulkIn(BULK_IN_ENDPOINT, buf, n) == UsbModelStatus::Ok)
        codes.push_back(GetU16(buf.data()));
    // The extra answer carries another code (0x0110 ^ 0x0100) with the success mark.
    EXPECT_EQ(codes, (std::vector<std::uint16_t>{0x1083, 0x0F84, 0x0090, 0x0190}));
}

struct RestartCase {
    const char* name;
    SimFaultKind kind;
    std::uint32_t delayMs;
    bool answered;           // the reset's answer reaches the host
    bool onBusAfterAnswerMs; // still enumerated 500 ms after its answer was read
};

class Restart : public SimPhysics, public ::testing::WithParamInterface<RestartCase> {};

// The FX3 reset (select, then 0x0004) with the faults of a restart.
TEST_P(Restart, FaultsOfTheFx3Reset) {
    const RestartCase& c = GetParam();
    SimCamera cam(test::ProcedureCamera());
    ASSERT_TRUE(Ok(Exchange(cam, Telegram(FX3))));
    SimFault f;
    f.kind = c.kind;
    f.delayMs = c.delayMs;
    cam.InjectFault(f);
    const auto answer = Exchange(cam, Telegram(CMD_FX3_RESET_TO_BOOT), 400);
    EXPECT_EQ(answer.has_value(), c.answered);
    SleepTicks(500);
    EXPECT_EQ(cam.Mode() != SimMode::OffBus && cam.Mode() != SimMode::Fx3RomBootloader,
              c.onBusAfterAnswerMs);
    SleepTicks(c.delayMs + 3000);
    EXPECT_EQ(cam.Mode(), SimMode::Fx3RomBootloader);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, Restart,
    ::testing::Values(RestartCase{"plain", SimFaultKind::JumpCrashes, 0, true, false},
                      RestartCase{"resetBeforeAnswer", SimFaultKind::ResetBeforeAnswer, 0, false,
                                  false},
                      RestartCase{"leaveLate", SimFaultKind::LeaveLate, 400000, true, true}),
    [](const auto& row) { return std::string(row.param.name); });

// The OUT the camera took while the host timed out, and the answer lost in a cancel: the camera
// has done the work either way.
TEST_F(SimPhysics, TransfersLostInATimeoutStillMovedTheirData) {
    SimCamera cam(test::ProcedureCamera());
    SimFault out;
    out.kind = SimFaultKind::OutTimeoutDelivered;
    cam.InjectFault(out);
    EXPECT_EQ(cam.BulkOut(BULK_OUT_ENDPOINT, Telegram(FPGA)), UsbModelStatus::LostInTimeout);
    EXPECT_EQ(cam.Selected(), FPGA);
    SimFault in;
    in.kind = SimFaultKind::InCancelCarriesAnswer;
    cam.InjectFault(in);
    std::vector<std::uint8_t> buf(512);
    std::size_t n = 0;
    // The select's answer first, then the query whose answer the cancel carries away.
    EXPECT_EQ(cam.BulkIn(BULK_IN_ENDPOINT, buf, n), UsbModelStatus::Ok);
    ASSERT_EQ(cam.BulkOut(BULK_OUT_ENDPOINT, Telegram(CMD_QUERY_BOOTLOADER)), UsbModelStatus::Ok);
    EXPECT_EQ(cam.BulkIn(BULK_IN_ENDPOINT, buf, n), UsbModelStatus::LostInTimeout);
    EXPECT_EQ(cam.QueuedAnswerBytes(), 0u);
}

// The FX3 RAM image that crashes: the FX3 boots its flash, the old firmware.
TEST_F(SimPhysics, ACrashingRamImageBringsBackTheOldFirmware) {
    SimCameraConfig config = DefaultSimCameraConfig();
    config.startMode = SimMode::Fx3RomBootloader;
    config.fx3BootTimeMs = 100;
    for (const bool crash : {false, true}) {
        SimCamera cam(config);
        SimFault f;
        f.kind = SimFaultKind::JumpCrashes;
        if (crash)
            cam.InjectFault(f);
        std::size_t moved = 0;
        EXPECT_EQ(cam.Control(0x40, FX3_VENDOR_REQUEST, 0x0000, 0x4000, {}, moved),
                  UsbModelStatus::Ok);
        SleepTicks(200);
        // Either way the camera's application runs; a crash leaves the jump's RAM image unused.
        EXPECT_EQ(cam.Mode(), SimMode::Application);
        EXPECT_EQ(cam.Fx3EntryAddress().has_value(), true);
    }
}

// A power cut at a ROM loader request, or on the clock.
TEST_F(SimPhysics, PowerCutAtARequestOrOnTheClock) {
    SimCameraConfig config = DefaultSimCameraConfig();
    config.startMode = SimMode::Fx3RomBootloader;
    SimCamera cam(config);
    SimFault cut;
    cut.kind = SimFaultKind::PowerCut;
    cut.atRequest = 2;
    cam.InjectFault(cut);
    std::vector<std::uint8_t> data(16, 0xAB);
    std::size_t moved = 0;
    EXPECT_EQ(cam.Control(0x40, FX3_VENDOR_REQUEST, 0, 0x4000, data, moved), UsbModelStatus::Ok);
    EXPECT_EQ(cam.Control(0x40, FX3_VENDOR_REQUEST, 16, 0x4000, data, moved), UsbModelStatus::Gone);
    cam.PowerOnNow();
    EXPECT_EQ(cam.Fx3Ram(0x40000000u, 1)[0], 0) << "RAM does not keep its contents";

    SimCamera timed(test::ProcedureCamera());
    SimFault later;
    later.kind = SimFaultKind::PowerCut;
    later.afterMs = 300000; // long enough on this clock for the look before it
    timed.InjectFault(later);
    EXPECT_TRUE(timed.Enumeration());
    SleepTicks(400000);
    EXPECT_FALSE(timed.Powered());
}

} // namespace
} // namespace qir::sim
