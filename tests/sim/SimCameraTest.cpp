// The simulated camera as a USB device model: enumeration, generations, pending answers, the
// camera's checks, faults, and thread safety.
#include "sim/SimCamera.h"

#include "camera/CamUpdateFx3.h"
#include "camera/CommandCodes.h"
#include "camera/Telegram.h"
#include "core/Settings.h"
#include "core/TickClock.h"
#include "sim/SimCameraJson.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCameras.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include <atomic>
#include <thread>

namespace qir::sim {
namespace {

// Sends a sealed telegram and waits on the tick clock for the answer (nullopt: none came).
std::optional<std::vector<std::uint8_t>> Exchange(SimCamera& cam, CTelegram t,
                                                  std::uint32_t timeoutMs = 1000) {
    // Seal sets what the camera checks on arrival; changing a byte after sealing is refused with
    // SIM_ERR_TELEGRAM, as the checksum test shows.
    t.Seal();
    // If the OUT transfer is refused, the function gives up at once, without polling for an
    // answer.
    if (cam.BulkOut(BULK_OUT_ENDPOINT, t.View()) != UsbModelStatus::Ok)
        return std::nullopt;
    const std::uint32_t start = GetTickCount32();
    std::vector<std::uint8_t> buf(512);
    // Pending means the answer is not ready yet, so polling goes on one tick at a time until
    // timeoutMs ticks have passed. Any other status, such as Stall, ends the exchange with nullopt
    // at once.
    for (;;) {
        std::size_t n = 0;
        const auto s = cam.BulkIn(BULK_IN_ENDPOINT, buf, n);
        if (s == UsbModelStatus::Ok) {
            // The 512-byte buffer is trimmed to the length the camera reported.
            buf.resize(n);
            return buf;
        }
        if (s != UsbModelStatus::Pending || TicksSince(start) > timeoutMs)
            return std::nullopt;
        SleepTicks(1);
    }
}

// An answer is an error only when all of RESPONSE_ERROR_BITS are set in its code; the 32-bit error
// then sits at offset 4. Any other answer yields 0, which is why tests compare the result against
// 0u.
std::uint32_t ErrorOf(const std::vector<std::uint8_t>& r) {
    return (GetU16(r.data()) & RESPONSE_ERROR_BITS) == RESPONSE_ERROR_BITS ? GetU32(r.data() + 4)
                                                                           : 0;
}

// A selection telegram carries the device code as its own command code, with no payload.
CTelegram Select(std::uint16_t devCode) {
    return CTelegram(devCode, 13);
}

// The layout is a length of 13 plus the data, the start address at 4, the inclusive end at 8 and
// the data from 12. For example, Write(code, 0x10, {0xF0}) gives a length of 14, with both the
// start and the end at 0x10.
CTelegram Write(std::uint16_t code, std::uint32_t address, std::vector<std::uint8_t> data) {
    CTelegram t(code, static_cast<std::uint16_t>(data.size() + 13));
    PutU32(t.data() + 4, address);
    PutU32(t.data() + 8, address + static_cast<std::uint32_t>(data.size()) - 1);
    std::copy(data.begin(), data.end(), t.data() + 12);
    return t;
}

// The end address is inclusive: Read(code, 0, 15) asks for 16 bytes, and Read(code, 0, 256) asks
// for 257.
CTelegram Read(std::uint16_t code, std::uint32_t address, std::uint32_t end) {
    CTelegram t(code, 13);
    PutU32(t.data() + 4, address);
    PutU32(t.data() + 8, end);
    return t;
}

// clock is declared before cam, so the fast clock exists before the camera is built and is still
// there when the camera is destroyed.
class SimCameraTest : public ::testing::Test {
protected:
    ScopedFastClock clock{1000};
    SimCamera cam{qir::test::ProcedureCamera()};
};

TEST_F(SimCameraTest, EnumeratesAsTheCameraApplication) {
    // Enumeration is optional and is empty while the device is off the bus, so the test asserts it
    // before dereferencing.
    const auto e = cam.Enumeration();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->vendorId, CameraVendorId());
    EXPECT_EQ(e->productId, 0x0006);
    ASSERT_EQ(e->endpoints.size(), 3u);
    EXPECT_EQ(e->endpoints[1].address, 0x81);
    EXPECT_EQ(e->endpoints[1].type, UsbTransferType::Bulk);
    EXPECT_EQ(e->endpoints[2].address, 0x01);
}

// An empty answer queue reports Pending, while an endpoint the camera does not have reports Stall.
TEST_F(SimCameraTest, NothingToReadIsPendingAndWrongEndpointsStall) {
    std::vector<std::uint8_t> buf(512);
    std::size_t n = 0;
    EXPECT_EQ(cam.BulkIn(BULK_IN_ENDPOINT, buf, n), UsbModelStatus::Pending);
    EXPECT_EQ(cam.BulkIn(0x82, buf, n), UsbModelStatus::Stall);
    EXPECT_EQ(cam.BulkOut(0x02, buf), UsbModelStatus::Stall);
}

// The generation changes twice: once when the camera leaves the bus after answering, and once when
// it enumerates again after rebootTimeMs.
TEST_F(SimCameraTest, RebootLeavesAndRejoinsTheBusWithNewGenerations) {
    const std::uint32_t g0 = cam.Generation();
    ASSERT_TRUE(Exchange(cam, CTelegram(CMD_REBOOT_APPLICATION, 5)));
    const std::uint32_t g1 = cam.Generation();
    EXPECT_NE(g1, g0);
    SleepTicks(cam.Config().rebootTimeMs + 100);
    EXPECT_EQ(cam.Mode(), SimMode::Application);
    EXPECT_NE(cam.Generation(), g1);
    EXPECT_EQ(cam.RebootCount(), 1u);
}

TEST_F(SimCameraTest, RebootAnswerNeverReadStillTakesItOffTheBus) {
    CTelegram t(CMD_REBOOT_APPLICATION, 5);
    t.Seal();
    const std::uint32_t g0 = cam.Generation();
    ASSERT_EQ(cam.BulkOut(BULK_OUT_ENDPOINT, t.View()), UsbModelStatus::Ok);
    // 1300 ticks leave 300 ticks of slack over the second allowed after the answer is ready.
    SleepTicks(1300); // it leaves at the latest a second after its answer was ready
    EXPECT_NE(cam.Generation(), g0);
}

// The word at offset 36 must equal the word at offset 32 XOR BootGuardConstant. The bad pass flips
// the lowest bit, so only the good pass reboots, and RebootCount ends at 1.
TEST_F(SimCameraTest, BootLoaderRebootChecksTheGuardValue) {
    for (bool good : {false, true}) {
        CTelegram t(CMD_REBOOT_BOOTLOADER, 41);
        PutU32(t.data() + 4, 0x100);
        PutU32(t.data() + 32, 0x1234);
        PutU32(t.data() + 36, 0x1234 ^ BootGuardConstant() ^ (good ? 0 : 1));
        const auto r = Exchange(cam, t);
        ASSERT_TRUE(r);
        EXPECT_EQ(ErrorOf(*r), good ? 0 : SIM_ERR_GUARD);
    }
    EXPECT_EQ(cam.RebootCount(), 1u);
    SleepTicks(cam.Config().rebootTimeMs + 100);
    EXPECT_EQ(cam.Mode(), SimMode::CameraBootloader);
}

// Flipping the top bit of the guard word is refused, and ValidationStatus stays 0 until the
// correct word is sent.
TEST_F(SimCameraTest, ValidationChecksTheGuardWord) {
    CTelegram t(CMD_SET_FW_VALIDATION, 21);
    PutU16(t.data() + 4, 1);
    PutU16(t.data() + 6, static_cast<std::uint16_t>(ValidationGuardWord() ^ 0x8000));
    EXPECT_EQ(ErrorOf(*Exchange(cam, t)), SIM_ERR_GUARD);
    EXPECT_EQ(cam.ValidationStatus(), 0);
    PutU16(t.data() + 6, ValidationGuardWord());
    EXPECT_EQ(ErrorOf(*Exchange(cam, t)), 0u);
    EXPECT_EQ(cam.ValidationStatus(), 1);
}

// If select is set, that device code is selected first, and its answer must carry no error.
struct RequestCase {
    const char* name;
    std::optional<std::uint16_t> select;
    CTelegram telegram;
    std::uint32_t error;
};

class SimCameraRequests : public ::testing::TestWithParam<RequestCase> {};

TEST_P(SimCameraRequests, AnswersWithTheExpectedError) {
    ScopedFastClock clock(1000);
    // Each case builds a fresh camera and clock, so that no selection or reboot carries over from
    // another case.
    SimCamera cam{qir::test::ProcedureCamera()};
    if (GetParam().select) {
        ASSERT_EQ(ErrorOf(*Exchange(cam, Select(*GetParam().select))), 0u);
    }
    const auto r = Exchange(cam, GetParam().telegram);
    ASSERT_TRUE(r);
    EXPECT_EQ(ErrorOf(*r), GetParam().error);
    // An error answer carries the request code with 0x00C0 set, and its length field at offset 2
    // equals the real size of the answer.
    if (GetParam().error != 0) {
        EXPECT_EQ(GetU16(r->data()), GetParam().telegram.Code() | 0x00C0);
        EXPECT_EQ(GetU16(r->data() + 2), r->size());
    }
}

// In writeBeyondMemory, 3 bytes from 0x1FFE end at 0x2000, which lies past the test camera's
// EEPROM. In readWithinMemory, 0xFFF00 to 0xFFFFF is exactly 256 bytes, ending at the last byte of
// the 1 MiB (1048576-byte) device.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimCameraRequests,
    ::testing::Values(
        RequestCase{"unknownCommand", std::nullopt, CTelegram(0x4711, 5), SIM_NOT_SUPPORTED},
        RequestCase{"probeFollowUp", std::nullopt, CTelegram(0x0614, 7), SIM_NOT_SUPPORTED},
        RequestCase{"writeWithoutSelection", std::nullopt, Write(CMD_WRITE_FLASH, 0, {1, 2, 3, 4}),
                    SIM_ERR_NO_SELECTION},
        RequestCase{"flashWriteOnEeprom", 0x8303, Write(CMD_WRITE_FLASH, 0, {1}),
                    SIM_ERR_WRONG_MEMORY},
        RequestCase{"eepromEraseOnFlash", 0x8203, CTelegram(CMD_ERASE_EEPROM, 13),
                    SIM_ERR_WRONG_MEMORY},
        RequestCase{"writeBeyondMemory", 0x8303, Write(CMD_WRITE_EEPROM, 0x1FFE, {1, 2, 3}),
                    SIM_ERR_ADDRESS},
        RequestCase{"writeEndAddressInconsistent", 0x8303,
                    [] {
                        CTelegram w = Write(CMD_WRITE_EEPROM, 0, {1, 2});
                        // Two data bytes from address 0 should end at address 1; an end address of
                        // 5 contradicts the length.
                        PutU32(w.data() + 8, 5);
                        return w;
                    }(),
                    SIM_ERR_ADDRESS},
        RequestCase{"readMoreThan256", 0x8203, Read(CMD_READ_FLASH, 0, 256), SIM_ERR_ADDRESS},
        RequestCase{"readEndBeforeStart", 0x8203, Read(CMD_READ_FLASH, 10, 9), SIM_ERR_ADDRESS},
        RequestCase{"resetWithoutFx3Selected", 0x8203, CTelegram(CMD_FX3_RESET_TO_BOOT, 13),
                    SIM_ERR_NO_SELECTION},
        RequestCase{"readWithinMemory", 0x8203, Read(CMD_READ_FLASH, 0xFFF00, 0xFFFFF), 0u}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(SimCameraTest, BadTelegramChecksumIsRefused) {
    CTelegram t(0x8203, 13);
    t.Seal();
    // Byte 12 is the last byte of a 13-byte telegram. The OUT transfer still succeeds, and the
    // refusal arrives as the answer.
    t.bytes[12] ^= 1;
    ASSERT_EQ(cam.BulkOut(BULK_OUT_ENDPOINT, t.View()), UsbModelStatus::Ok);
    std::vector<std::uint8_t> buf(512);
    std::size_t n = 0;
    ASSERT_EQ(cam.BulkIn(BULK_IN_ENDPOINT, buf, n), UsbModelStatus::Ok);
    EXPECT_EQ(GetU32(buf.data() + 4), SIM_ERR_TELEGRAM);
    EXPECT_FALSE(cam.Selected());
}

// Programming flash ANDs the new byte in: 0xF0 & 0x3C = 0x30. The EEPROM simply stores 0x3C.
TEST_F(SimCameraTest, FlashProgrammingOnlyClearsBitsEepromOverwrites) {
    ASSERT_TRUE(Exchange(cam, Select(0x8203)));
    ASSERT_EQ(ErrorOf(*Exchange(cam, Write(CMD_WRITE_FLASH, 0x10, {0xF0}))), 0u);
    ASSERT_EQ(ErrorOf(*Exchange(cam, Write(CMD_WRITE_FLASH, 0x10, {0x3C}))), 0u);
    EXPECT_EQ(cam.Memory(0x8203)[0x10], 0x30);
    ASSERT_TRUE(Exchange(cam, Select(0x8303)));
    ASSERT_EQ(ErrorOf(*Exchange(cam, Write(CMD_WRITE_EEPROM, 0x10, {0xF0}))), 0u);
    ASSERT_EQ(ErrorOf(*Exchange(cam, Write(CMD_WRITE_EEPROM, 0x10, {0x3C}))), 0u);
    EXPECT_EQ(cam.Memory(0x8303)[0x10], 0x3C);
}

// Address 0xFFFFFFFC goes to the checksum store and not to memory. The bytes are read
// little-endian, so 78 56 34 12 gives 0x12345678.
TEST_F(SimCameraTest, ChecksumStoreAddressKeepsTheSum) {
    ASSERT_TRUE(Exchange(cam, Select(0x8203)));
    ASSERT_EQ(ErrorOf(*Exchange(cam, Write(CMD_WRITE_FLASH, 0xFFFFFFFC, {0x78, 0x56, 0x34, 0x12}))),
              0u);
    EXPECT_EQ(cam.StoredChecksum(0x8203), 0x12345678u);
}

// A clear-halt is the only endpoint request a device sees; whether it drops queued answers is
// the firmware's choice, and the description says which.
TEST_F(SimCameraTest, ClearHaltKeepsQueuedAnswersUnlessTheFirmwareFlushesThem) {
    for (const bool flush : {false, true}) {
        SimCameraConfig config = DefaultSimCameraConfig();
        config.flushInOnClearHalt = flush;
        SimCamera c(config);
        CTelegram t(CMD_GET_CAMERA_TYPE, 5);
        t.Seal();
        ASSERT_EQ(c.BulkOut(BULK_OUT_ENDPOINT, t.View()), UsbModelStatus::Ok);
        // The answer to the type query is already queued when the clear-halt arrives; with
        // flushing on, it is dropped and BulkIn sees Pending.
        c.ClearHalt(BULK_IN_ENDPOINT);
        std::vector<std::uint8_t> buf(512);
        std::size_t n = 0;
        EXPECT_EQ(c.BulkIn(BULK_IN_ENDPOINT, buf, n),
                  flush ? UsbModelStatus::Pending : UsbModelStatus::Ok)
            << "flush " << flush;
        EXPECT_EQ(c.ClearHaltCount(), 1u);
    }
}

// atTelegram counts telegrams from 1, and with the default count of 1 the fault fires only on the
// third exchange, so the fourth is clean again.
TEST_F(SimCameraTest, FaultAtTheNthTelegramOnly) {
    SimFault f;
    f.kind = SimFaultKind::ErrorCode;
    f.errorCode = 0x80341234u;
    f.atTelegram = 3;
    cam.InjectFault(f);
    std::vector<std::uint32_t> errors;
    for (int i = 0; i < 4; ++i)
        errors.push_back(ErrorOf(*Exchange(cam, Select(0x8203))));
    EXPECT_EQ(errors, (std::vector<std::uint32_t>{0, 0, 0x80341234u, 0}));
}

// code limits the fault to one command, and a count of -1 repeats it. Other commands are
// unaffected, and ClearFaults removes the fault.
TEST_F(SimCameraTest, FaultCountAndEveryTime) {
    SimFault f;
    f.kind = SimFaultKind::NotSupported;
    f.code = CMD_QUERY_BOOTLOADER;
    f.count = -1;
    cam.InjectFault(f);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ErrorOf(*Exchange(cam, CTelegram(CMD_QUERY_BOOTLOADER, 5))), SIM_NOT_SUPPORTED);
    EXPECT_EQ(ErrorOf(*Exchange(cam, CTelegram(CMD_GET_CAMERA_TYPE, 5))), 0u);
    cam.ClearFaults();
    EXPECT_EQ(ErrorOf(*Exchange(cam, CTelegram(CMD_QUERY_BOOTLOADER, 5))), 0u);
}

TEST_F(SimCameraTest, DropOffBusAndComeBack) {
    SimFault f;
    f.kind = SimFaultKind::DropOffBus;
    // A minute on the 1000-fold clock: 60 ms of real time, so that a slow machine (a sanitizer
    // build beside a compiler) still looks while the camera is away.
    f.offBusMs = 60000;
    cam.InjectFault(f);
    EXPECT_FALSE(Exchange(cam, CTelegram(CMD_GET_CAMERA_TYPE, 5)));
    EXPECT_EQ(cam.Mode(), SimMode::OffBus);
    // 61000 ticks leave 1000 ticks of slack beyond the 60000 the camera stays away.
    SleepTicks(61000);
    EXPECT_EQ(cam.Mode(), SimMode::Application);
}

struct RebootFaultCase {
    const char* name;
    SimFaultKind fault;
    SimMode after;
};

class SimRebootFaults : public ::testing::TestWithParam<RebootFaultCase> {};

TEST_P(SimRebootFaults, WhereTheCameraEndsUp) {
    ScopedFastClock clock(1000);
    SimCamera cam{qir::test::ProcedureCamera()};
    SimFault f;
    f.kind = GetParam().fault;
    cam.InjectFault(f);
    CTelegram t(CMD_REBOOT_BOOTLOADER, 41);
    // The guard at 36 matches 77 XOR BootGuardConstant, so the reboot is accepted and only the
    // fault decides where the camera ends up.
    PutU32(t.data() + 32, 77);
    PutU32(t.data() + 36, 77 ^ BootGuardConstant());
    ASSERT_TRUE(Exchange(cam, t));
    // Three reboot times are long enough for a camera that does come back to be back.
    SleepTicks(cam.Config().rebootTimeMs * 3);
    EXPECT_EQ(cam.Mode(), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SimRebootFaults,
    ::testing::Values(
        RebootFaultCase{"stayInApplication", SimFaultKind::StayInApplication, SimMode::Application},
        RebootFaultCase{"neverComeBack", SimFaultKind::NeverComeBack, SimMode::OffBus}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(SimCameraTest, SelectFx3ThenResetEnumeratesAsTheRomBootLoader) {
    ASSERT_EQ(ErrorOf(*Exchange(cam, Select(FX3_DEV_CODE))), 0u);
    ASSERT_EQ(ErrorOf(*Exchange(cam, CTelegram(CMD_FX3_RESET_TO_BOOT, 13))), 0u);
    // The 200 ticks are slack after fx3ResetTimeMs, before the ROM boot loader's enumeration is
    // read.
    SleepTicks(cam.Config().fx3ResetTimeMs + 200);
    const auto e = cam.Enumeration();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->vendorId, 0x04B4);
    EXPECT_EQ(e->productId, 0x00F3);
    EXPECT_EQ(e->endpoints.size(), 1u);
    std::uint8_t b = 0xAA;
    std::size_t n = 0;
    // The request type 0xC0 is a vendor device-to-host request; the boot loader answers it with
    // one byte, where the application stalls the same request below.
    EXPECT_EQ(cam.Control(0xC0, 0xA0, 0, 0, {&b, 1}, n), UsbModelStatus::Ok);
    EXPECT_EQ(n, 1u);
}

TEST_F(SimCameraTest, VersionListFollowsTheInstalledVersion) {
    // An unknown device code is refused, and SetInstalledVersion returns false for it.
    ASSERT_TRUE(cam.SetInstalledVersion(0x8303, 7, 3, 0x55));
    EXPECT_FALSE(cam.SetInstalledVersion(0x1234, 0, 0, 0));
    const auto r = Exchange(cam, CTelegram(CMD_GET_FIRMWARE_VERSIONS, 5));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 207u);
    EXPECT_EQ(GetU16(r->data() + 4), 3); // three devices, DevNum 0 to 2
    // Entries are 20 bytes each and start at offset 6, so the third entry (DevNum 2) starts at 6 +
    // 2 × 20 = 46. Each entry holds the name text, then the second and third arguments at 16 and
    // 17, then a 16-bit value at 18.
    const std::uint8_t* entry = r->data() + 6 + 2 * 20;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry)), "EEPROM");
    EXPECT_EQ(entry[16], 7);
    EXPECT_EQ(entry[17], 3);
    EXPECT_EQ(GetU16(entry + 18), 0x55);
}

TEST_F(SimCameraTest, ApplicationStallsTheBootLoaderProbe) {
    std::uint8_t b = 0;
    std::size_t n = 0;
    EXPECT_EQ(cam.Control(0xC0, 0xA0, 0, 0, {&b, 1}, n), UsbModelStatus::Stall);
}

TEST(SimCameraThreads, ConcurrentCallsAreSafe) {
    ScopedFastClock clock(1000);
    SimCamera cam{qir::test::ProcedureCamera()};
    std::atomic<bool> stop{false};
    // The inspector thread calls only read accessors, in a loop, while the main thread runs 200
    // exchanges.
    std::thread inspector([&] {
        while (!stop) {
            (void)cam.Enumeration();
            (void)cam.Generation();
            (void)cam.Memory(0x8303);
            (void)cam.ReceivedCodes();
            (void)cam.Mode();
        }
    });
    ASSERT_TRUE(Exchange(cam, Select(0x8303)));
    // Each write stores its own index at the address of the same number, so the byte at 199 must
    // read 199 once every write has landed.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(Exchange(cam, Write(CMD_WRITE_EEPROM, static_cast<std::uint32_t>(i),
                                        {static_cast<std::uint8_t>(i)})));
    // The inspector is stopped and joined before the final check, so no reader is still running
    // while the memory is compared.
    stop = true;
    inspector.join();
    EXPECT_EQ(cam.Memory(0x8303)[199], 199);
}

} // namespace
} // namespace qir::sim

namespace qir::sim {
namespace {

// The camera's own boot loader is a firmware of its own: with a strict description it answers
// only its commands and refuses memory work on devices that belong to the application, and the
// reverse.
TEST(SimCameraPersonality, MemoryCommandsOnlyInTheFirmwareTheDeviceAllows) {
    ScopedFastClock clock{1000};
    SimCameraConfig config = DefaultSimCameraConfig();
    // The FX3 may be worked on only by the application, and the FPGA only by the camera's boot
    // loader.
    config.devices[0].access = SimMemoryAccess::Application; // FX3
    config.devices[1].access = SimMemoryAccess::Bootloader;  // FPGA
    config.bootloaderProductId = 0x0007;
    // With this list, the boot loader answers only these two commands and selections; all others
    // get SIM_NOT_SUPPORTED.
    config.bootloaderCommands = {CMD_ERASE_FLASH, CMD_QUERY_BOOTLOADER};

    SimCamera app(config);
    ASSERT_TRUE(Exchange(app, Select(0x8203)));
    const auto refused = Exchange(app, CTelegram(CMD_ERASE_FLASH, 13));
    ASSERT_TRUE(refused);
    EXPECT_EQ(ErrorOf(*refused), SIM_ERR_WRONG_MODE);
    EXPECT_EQ(app.EraseCount(), 0u);
    // 0x8103 belongs to the application, so reading it in application mode succeeds.
    ASSERT_TRUE(Exchange(app, Select(0x8103)));
    EXPECT_EQ(ErrorOf(*Exchange(app, Read(CMD_READ_FLASH, 0, 15))), 0u);

    config.startMode = SimMode::CameraBootloader;
    SimCamera boot(config);
    // In boot loader mode, the configured bootloaderProductId replaces the application's product
    // id.
    EXPECT_EQ(boot.Enumeration()->productId, 0x0007);
    ASSERT_TRUE(Exchange(boot, Select(0x8203))); // selections are always known
    // The erase answer takes longer than the default wait of 1000 ticks, so the exchange is given
    // 10000.
    EXPECT_EQ(ErrorOf(*Exchange(boot, CTelegram(CMD_ERASE_FLASH, 13), 10000)), 0u);
    EXPECT_EQ(ErrorOf(*Exchange(boot, Read(CMD_READ_FLASH, 0, 15))), SIM_NOT_SUPPORTED);
    ASSERT_TRUE(Exchange(boot, Select(0x8103)));
    EXPECT_EQ(ErrorOf(*Exchange(boot, CTelegram(CMD_ERASE_FLASH, 13), 10000)), SIM_ERR_WRONG_MODE);
    EXPECT_EQ(ErrorOf(*Exchange(boot, CTelegram(CMD_GET_CAMERA_TYPE, 5))), SIM_NOT_SUPPORTED);
}

// The sample camera is strict as it stands: a whole update on it has to go through the camera's
// boot loader for the FPGA and leave the FX3's flash to the application.
TEST(SimCameraPersonality, TheSampleCameraKeepsEachMemoryToItsFirmware) {
    ScopedFastClock clock{1000};
    SimCamera app(DefaultSimCameraConfig());
    ASSERT_TRUE(Exchange(app, Select(0x8203)));
    EXPECT_EQ(ErrorOf(*Exchange(app, CTelegram(CMD_ERASE_FLASH, 13))), SIM_ERR_WRONG_MODE);
    EXPECT_EQ(app.EraseCount(), 0u);

    SimCameraConfig config = DefaultSimCameraConfig();
    config.startMode = SimMode::CameraBootloader;
    SimCamera boot(config);
    ASSERT_TRUE(Exchange(boot, Select(0x8103)));
    EXPECT_EQ(ErrorOf(*Exchange(boot, CTelegram(CMD_ERASE_FLASH, 13), 10000)), SIM_ERR_WRONG_MODE);
    EXPECT_EQ(boot.EraseCount(), 0u);
}

// With the FPGA grown to 256 MiB, memory is allocated only when it is written: 3 bytes at 128 MiB
// + 10 fall within one page.
TEST(SimCameraMemory, UntouchedMemoryStaysUnallocated) {
    SimCameraConfig config = DefaultSimCameraConfig();
    config.devices[1].size = 256u << 20;
    SimCamera cam(config);
    EXPECT_EQ(cam.AllocatedMemoryPages(), 0u);
    ASSERT_TRUE(cam.SetMemory(0x8203, (128u << 20) + 10, std::vector<std::uint8_t>(3, 0x12)));
    EXPECT_EQ(cam.AllocatedMemoryPages(), 1u);
}

// Each test gets its own temporary directory, and the state file lives in it.
class SimCameraState : public ::testing::Test {
protected:
    std::filesystem::path State() const { return dir.Path() / "camera.state"; }
    ScopedFastClock clock{1000};
    qir::test::TempDir dir;
};

TEST_F(SimCameraState, SurvivesIntoANewCameraOfTheSameDescription) {
    SimCameraConfig config = qir::test::ProcedureCamera();
    config.devices[1].versionAddress.reset(); // the FPGA reports the version it is given
    SimCamera first(config);
    const std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5};
    ASSERT_TRUE(first.SetMemory(0x8203, 0x70000, bytes));
    ASSERT_TRUE(first.SetMemory(0x8303, 0, bytes));
    ASSERT_TRUE(first.SetInstalledVersion(0x8203, 13, 2, 3));
    ASSERT_TRUE(Exchange(first, Select(0x8203)));
    ASSERT_TRUE(Exchange(first, Write(CMD_WRITE_FLASH, 0xFFFFFFFCu, {0x78, 0x56, 0x34, 0x12})));
    CTelegram reboot(CMD_REBOOT_BOOTLOADER, 41);
    PutU32(reboot.data() + 4, REBOOT_BOOTLOADER_MAGIC);
    PutU32(reboot.data() + 32, 5);
    PutU32(reboot.data() + 36, 5 ^ BootGuardConstant());
    ASSERT_TRUE(Exchange(first, reboot)); // leaving the bus: saved as the boot loader
    std::string error;
    ASSERT_TRUE(first.SaveState(State(), error)) << error;
    // Saving must leave nothing in the directory but the state file itself.
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_EQ(e.path(), State()) << "left beside the state";

    SimCamera second(config);
    ASSERT_TRUE(second.LoadState(State(), error)) << error;
    EXPECT_EQ(second.Memory(0x8203), first.Memory(0x8203));
    EXPECT_EQ(second.Memory(0x8303), first.Memory(0x8303));
    EXPECT_EQ(second.StoredChecksum(0x8203), 0x12345678u);
    EXPECT_EQ(second.Mode(), SimMode::CameraBootloader);
    const auto versions = Exchange(second, CTelegram(CMD_GET_FIRMWARE_VERSIONS, 5));
    ASSERT_TRUE(versions);
    EXPECT_EQ((*versions)[6 + 20 + 16], 13); // FPGA's minor
    // The two SetMemory writes fall into one page each; the checksum store and the version take no
    // page.
    EXPECT_EQ(second.AllocatedMemoryPages(), 2u);
}

TEST_F(SimCameraState, AStateThatDoesNotFitIsRefusedAndChangesNothing) {
    SimCamera original;
    ASSERT_TRUE(original.SetMemory(0x8203, 0, std::vector<std::uint8_t>(8, 0)));
    std::string error;
    ASSERT_TRUE(original.SaveState(State(), error)) << error;

    SimCameraConfig other = DefaultSimCameraConfig();
    // The default camera's 0x8203 is 1048576 bytes, and this description makes it 0x200000, so the
    // saved state does not fit and must be refused.
    other.devices[1].size = 0x200000;
    SimCamera bigger(other);
    EXPECT_FALSE(bigger.LoadState(State(), error));
    EXPECT_NE(error.find("device 0x8203 of 1048576 bytes does not fit"), std::string::npos)
        << error;
    // 0xFF is the value of untouched memory, so this shows that the refused load wrote nothing.
    EXPECT_EQ(bigger.Memory(0x8203)[0], 0xFF);

    // Cut short: every prefix of the file is refused.
    const auto size = std::filesystem::file_size(State());
    // Dropping the last byte leaves a truncated file, which must be refused just as a whole file
    // that does not fit.
    std::filesystem::resize_file(State(), size - 1);
    SimCamera cut;
    EXPECT_FALSE(cut.LoadState(State(), error));
    EXPECT_EQ(cut.Memory(0x8203)[0], 0xFF);
}

TEST_F(SimCameraState, DescriptionThatIsAFifoIsRefusedWithoutBlocking) {
    const auto fifo = dir.Path() / "camera.json";
    // Opening a FIFO for reading blocks until a writer appears, so the test finishes only if the
    // loader checks the file type before it opens the file to read.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    SimCameraDescription d;
    std::string error;
    EXPECT_FALSE(LoadSimCameraDescription(fifo, d, error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

} // namespace
} // namespace qir::sim
