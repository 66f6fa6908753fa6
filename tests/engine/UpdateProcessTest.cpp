// The update process on the simulated camera: the order of the steps per device, the reboots
// after a device and at the end, the boot-loader preparation, the validation status, the
// pre-programming once per packet, and a failure at every phase, after which all task flags
// are clear and nothing reports success.
#include "tests/engine/EngineOnSim.h"

#include "camera/CommandCodes.h"
#include "sim/SimFault.h"

#include <algorithm>
#include <filesystem>

namespace qir::test {
namespace {

using sim::SimFaultKind;
using sim::SimMode;

// The test expects this value back unchanged as the run's result, and ErrorCode faults built by
// Err below answer with it.
constexpr std::uint32_t CAM_ERROR = 0x80341077u;
constexpr std::uint32_t FLASH = UPDATE_FLAG_FLASH;
constexpr std::uint32_t IMAGE = 0x300;

// Keeps only the codes listed in keep, in received order and with duplicates. For example {A, B,
// A, C} with keep {A, C} gives {A, A, C}, so a test can compare the order and count of a few
// commands and ignore every other telegram.
std::vector<std::uint16_t> Only(const std::vector<std::uint16_t>& codes,
                                std::initializer_list<std::uint16_t> keep) {
    std::vector<std::uint16_t> out;
    for (auto c : codes)
        if (std::find(keep.begin(), keep.end(), c) != keep.end())
            out.push_back(c);
    return out;
}

// An engine with devices, each holding a distinct image, and the camera's reboot quick.
struct UpdateFixture {
    // Each device i gets its own image of IMAGE bytes built from seed i*40+1, so devices 0, 1 and
    // 2 get seeds 1, 41 and 81. The cast to uint8 wraps the seed modulo 256 from the seventh
    // device on.
    explicit UpdateFixture(std::vector<DEVICE_DESC> devices,
                           sim::SimCameraConfig config = SmallCamera())
        : s(Quick(std::move(config))) {
        s.SetDevices(devices);
        for (int i = 0; i < static_cast<int>(devices.size()); ++i) {
            const auto seed = static_cast<std::uint8_t>(i * 40 + 1);
            // The FX3's flash holds what the FX3 boots from after a reboot: a boot image.
            images.push_back(devices[i].DevCode == FX3_CODE ? Fx3FlashImage(IMAGE, seed)
                                                            : Pattern(IMAGE, seed));
            // The image is loaded into engine slot i right after it is stored, so images[i] is
            // what device i should hold after programming.
            s.SetImage(i, images.back());
        }
        // Set after the devices and images are loaded, on the timing table of the fixture's
        // engine.
        s.Timing().ReconnectTimeout = 5;
    }
    // Takes the config by value so that the default SmallCamera() or a test's own config can be
    // changed before the fixture is built. A 300 ms reboot keeps every simulated restart in these
    // tests short.
    static sim::SimCameraConfig Quick(sim::SimCameraConfig c) {
        c.rebootTimeMs = 300;
        return c;
    }
    // Checks every slot up to ENGINE_MAX_DEVICES, not only the configured devices, so a flag left
    // in an unused slot also fails the check.
    bool AllTasksClear() const {
        for (int i = 0; i < ENGINE_MAX_DEVICES; ++i)
            if (s.engine.GetTaskFlags(i) != 0)
                return false;
        return true;
    }
    EngineOnSim s;
    std::vector<std::vector<std::uint8_t>> images;
};

// A bare engine has no camera attached, so the run stops at once with ERR_NOT_READY. The task
// flags are still expected to be zero afterwards.
TEST(UpdateProcessTest, WithoutACameraNothingRunsAndTheTasksAreCleared) {
    CProgEngine engine;
    const DEVICE_DESC dev = MakeDevice("FPGA", 0x8203, UPDATE_FLAG_FLASH | UPDATE_FLAG_ERASE, 0xFF);
    ASSERT_EQ(engine.SetDeviceTable(&dev, 1), RESULT_OK);
    engine.SetTaskFlags(0, TASK_PROG | TASK_VERIFY);
    EXPECT_EQ(engine.RunUpdateProcess(), ERR_NOT_READY);
    EXPECT_EQ(engine.GetTaskFlags(0), 0u);
}

// With no devices the run sends exactly one telegram after the count taken before it, the
// boot-loader query, and it sends no progress report.
TEST(UpdateProcessTest, AnEmptyTableOnlyAsksForTheBootLoaderState) {
    UpdateFixture f({});
    const auto first = f.s.camera->TelegramCount();
    EXPECT_EQ(f.s.engine.RunUpdateProcess(), RESULT_OK);
    EXPECT_EQ(f.s.CodesSince(first), (std::vector<std::uint16_t>{CMD_QUERY_BOOTLOADER}));
    EXPECT_TRUE(f.s.reports.empty());
}

TEST(UpdateProcessTest, ErasesProgramsAndVerifiesInThisOrderWithoutReboot) {
    UpdateFixture f(
        {MakeDevice("FPGA", FPGA_CODE, FLASH | UPDATE_FLAG_ERASE | UPDATE_FLAG_VERIFY, IMAGE - 1)});
    // The device starts with 0x100 bytes of other data, so the final memory check shows that erase
    // and programming replaced them.
    ASSERT_TRUE(f.s.camera->SetMemory(FPGA_CODE, 0, Pattern(0x100, 99))); // old contents
    // The flags are given in an order other than the one they run in. 0x15 is their OR, which
    // shows the setter stores them as given.
    f.s.engine.SetTaskFlags(0, TASK_VERIFY | TASK_ERASE | TASK_PROG);
    ASSERT_EQ(f.s.engine.GetTaskFlags(0), 0x15u);

    ASSERT_EQ(f.s.engine.RunUpdateProcess(), RESULT_OK);

    EXPECT_EQ(f.s.Memory(FPGA_CODE, IMAGE), f.images[0]);
    EXPECT_EQ(f.s.engine.GetTaskFlags(0), 0u);
    EXPECT_EQ(f.s.camera->RebootCount(), 0u);
    // Each phase is wrapped in its own select and deselect pair, and the phases run as erase,
    // program, verify, whatever order the flags were set in.
    EXPECT_EQ(f.s.Milestones(),
              (std::vector<std::uint32_t>{DEV_SELECT, DEV_ERASE_START, DEV_ERASE_END, DEV_DESELECT,
                                          DEV_SELECT, DEV_PROG_START, DEV_PROG_CHECKSUM,
                                          DEV_PROG_END, DEV_DESELECT, DEV_SELECT, DEV_VERIFY_START,
                                          DEV_VERIFY_END, DEV_DESELECT}));
    // The logged total must match the counter read through EngineTestAccess after the run.
    EXPECT_TRUE(f.s.Logged("total_download_time is " +
                           std::to_string(EngineTestAccess::TotalDownloadTime(f.s.engine))));
    EXPECT_FALSE(f.s.reportedOffThread);
}

// One reboot scenario: the devices and their flags, the mode the simulated camera starts in, the
// reboot commands expected, and the mode the camera must end in.
struct RebootCase {
    const char* name;
    std::vector<DEVICE_DESC> devices;
    SimMode startMode;
    std::vector<std::uint16_t> reboots; // reboot commands in the order sent
    SimMode endMode;
};

class UpdateRebootTest : public ::testing::TestWithParam<RebootCase> {};

// Every device gets only TASK_PROG. Only the two reboot commands are compared, in order, and every
// device must still hold its image after all reboots.
TEST_P(UpdateRebootTest, RebootsWhereTheDevicesAsk) {
    const RebootCase& c = GetParam();
    sim::SimCameraConfig config = SmallCamera();
    config.startMode = c.startMode;
    UpdateFixture f(c.devices, config);
    for (int i = 0; i < static_cast<int>(c.devices.size()); ++i)
        f.s.engine.SetTaskFlags(i, TASK_PROG);

    ASSERT_EQ(f.s.engine.RunUpdateProcess(), RESULT_OK);

    EXPECT_EQ(Only(f.s.camera->ReceivedCodes(), {CMD_REBOOT_APPLICATION, CMD_REBOOT_BOOTLOADER}),
              c.reboots);
    EXPECT_EQ(f.s.camera->Mode(), c.endMode);
    for (int i = 0; i < static_cast<int>(c.devices.size()); ++i)
        EXPECT_EQ(f.s.Memory(static_cast<std::uint16_t>(c.devices[i].DevCode), IMAGE), f.images[i]);
    EXPECT_TRUE(f.AllTasksClear());
}

// Takes a copy of the descriptor and ORs in the extra flags, so the shared FX3, FPGA and EEPROM
// constants stay unchanged between cases.
DEVICE_DESC With(DEVICE_DESC d, std::uint32_t flags) {
    d.Flags |= flags;
    return d;
}

// The end address IMAGE - 1 makes each device's window exactly as long as the IMAGE-byte images
// the fixture loads. FX3 carries only FLASH, with no reboot flag of its own.
const DEVICE_DESC FX3 = MakeDevice("FX3", FX3_CODE, FLASH, IMAGE - 1);
const DEVICE_DESC FPGA = MakeDevice("FPGA", FPGA_CODE, FLASH, IMAGE - 1);
const DEVICE_DESC EEPROM = MakeDevice("EEPROM", EEPROM_CODE, UPDATE_FLAG_EEPROM, IMAGE - 1);

INSTANTIATE_TEST_SUITE_P(
    Devices, UpdateRebootTest,
    ::testing::Values(
        // The FX3's code alone makes the camera restart right after it is programmed.
        RebootCase{"fx3",
                   {FX3, FPGA},
                   SimMode::Application,
                   {CMD_REBOOT_APPLICATION},
                   SimMode::Application},
        // The second device's reboot succeeded: no reboot at the end.
        RebootCase{"lastDeviceRebooted",
                   {With(FPGA, UPDATE_FLAG_REBOOT_END),
                    With(EEPROM, UPDATE_FLAG_REBOOT_END | UPDATE_FLAG_REBOOT_DEV)},
                   SimMode::Application,
                   {CMD_REBOOT_APPLICATION},
                   SimMode::Application},
        RebootCase{"rebootAtEnd",
                   {With(FPGA, UPDATE_FLAG_REBOOT_END), EEPROM},
                   SimMode::Application,
                   {CMD_REBOOT_APPLICATION},
                   SimMode::Application},
        // Already in the boot loader: no Reboot_to_Boot, but the end reboot takes place.
        RebootCase{"inBootAlready",
                   {With(FPGA, UPDATE_FLAG_PROG_IN_BOOT)},
                   SimMode::CameraBootloader,
                   {CMD_REBOOT_APPLICATION},
                   SimMode::Application},
        RebootCase{"bootLoaderPrepared",
                   {With(FPGA, UPDATE_FLAG_PROG_IN_BOOT)},
                   SimMode::Application,
                   {CMD_REBOOT_BOOTLOADER, CMD_REBOOT_APPLICATION},
                   SimMode::Application},
        // The reboot pair after all devices leaves the camera in its boot loader.
        RebootCase{"validateReboot",
                   {With(FPGA, UPDATE_FLAG_VALIDATE_REBOOT)},
                   SimMode::Application,
                   {CMD_REBOOT_APPLICATION, CMD_REBOOT_BOOTLOADER},
                   SimMode::CameraBootloader}),
    [](const auto& param) { return std::string(param.param.name); });

// The FX3 descriptor was built with FLASH only, yet after the run the engine's table holds
// UPDATE_FLAG_REBOOT_DEV for it and the device reboot is logged. The total download time reads
// zero after this run.
TEST(UpdateProcessTest, TheFx3GetsTheRebootFlagInTheTable) {
    UpdateFixture f({FX3});
    f.s.engine.SetTaskFlags(0, TASK_PROG);
    ASSERT_EQ(f.s.engine.RunUpdateProcess(), RESULT_OK);
    EXPECT_TRUE(f.s.engine.GetDeviceFlags(0) & UPDATE_FLAG_REBOOT_DEV);
    EXPECT_TRUE(f.s.Logged("reboot_dev RebootCamera() done"));
    EXPECT_EQ(EngineTestAccess::TotalDownloadTime(f.s.engine), 0u);
}

// One validation scenario: the extra device flags, the expected order of the validation and
// application-reboot commands, and log lines that must appear.
struct ValidationCase {
    const char* name;
    std::uint32_t flags;
    std::vector<std::uint16_t> order; // validation and reboot commands
    std::vector<std::string> logged;
};

class UpdateValidationTest : public ::testing::TestWithParam<ValidationCase> {};

// Both cases end with validation status 1. The filtered command order shows whether the status is
// set at the end or before the device's reboot.
TEST_P(UpdateValidationTest, SetsTheValidationStatusOnce) {
    const ValidationCase& c = GetParam();
    UpdateFixture f({With(FPGA, c.flags)});
    f.s.engine.SetTaskFlags(0, TASK_PROG);
    ASSERT_EQ(f.s.engine.RunUpdateProcess(), RESULT_OK);
    EXPECT_EQ(f.s.camera->ValidationStatus(), 1u);
    EXPECT_EQ(Only(f.s.camera->ReceivedCodes(), {CMD_SET_FW_VALIDATION, CMD_REBOOT_APPLICATION}),
              c.order);
    for (const auto& line : c.logged)
        EXPECT_TRUE(f.s.Logged(line)) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Moments, UpdateValidationTest,
    ::testing::Values(
        ValidationCase{"atTheEnd",
                       UPDATE_FLAG_VALIDATE_APP,
                       {CMD_SET_FW_VALIDATION},
                       {"validate_app is set", "all devices done & validate_app is set",
                        "Validation set succesfully"}},
        ValidationCase{"beforeTheDeviceReboot",
                       UPDATE_FLAG_VALIDATE_APP | UPDATE_FLAG_REBOOT_DEV,
                       {CMD_SET_FW_VALIDATION, CMD_REBOOT_APPLICATION},
                       {"validate_app is set", "reboot_dev & validate_app is set",
                        "Validation set succesfully", "reboot_dev RebootCamera() done"}}),
    [](const auto& param) { return std::string(param.param.name); });

// One failure scenario. The faults are injected before the run, expected is the run's result, and
// logged lists lines that must appear in the log.
struct FailCase {
    const char* name;
    std::vector<DEVICE_DESC> devices;
    std::uint32_t tasks; // given to every device
    std::vector<sim::SimFault> faults;
    Result expected;
    std::uint32_t secondDeviceTelegrams; // telegrams with the second device's code
    std::vector<std::string> logged;
    std::uint16_t validation = 0; // the validation status afterwards
};

class UpdateFailTest : public ::testing::TestWithParam<FailCase> {};

// Every case also requires that all task flags are cleared, the download time reads zero, and the
// second device is never selected.
TEST_P(UpdateFailTest, StopsWithTheFailureAndClearsEveryTask) {
    const FailCase& c = GetParam();
    UpdateFixture f(c.devices);
    for (int i = 0; i < static_cast<int>(c.devices.size()); ++i)
        f.s.engine.SetTaskFlags(i, c.tasks);
    for (const auto& fault : c.faults)
        f.s.camera->InjectFault(fault);

    EXPECT_EQ(f.s.engine.RunUpdateProcess(), c.expected);

    EXPECT_TRUE(f.AllTasksClear());
    EXPECT_EQ(EngineTestAccess::TotalDownloadTime(f.s.engine), 0u);
    const auto codes = f.s.camera->ReceivedCodes();
    // EEPROM_CODE is the second device's selection code. Every case expects zero, so a failure on
    // the first device ends the run before the second one is selected.
    EXPECT_EQ(static_cast<std::uint32_t>(std::count(codes.begin(), codes.end(), EEPROM_CODE)),
              c.secondDeviceTelegrams);
    EXPECT_EQ(f.s.camera->ValidationStatus(), c.validation);
    for (const auto& line : c.logged)
        EXPECT_TRUE(f.s.Logged(line)) << line;
    // Nothing after the failure reports a device step as done.
    const auto it = std::find_if(f.s.reports.begin(), f.s.reports.end(),
                                 [](const Progress& p) { return p.state & PROGSTATE_ERROR; });
    // From the first error-flagged report on, only camera-state reports, a plain deselect or
    // further error reports may follow. If no report carries an error, the iterator equals end and
    // nothing is checked.
    for (auto k = it; k != f.s.reports.end(); ++k)
        EXPECT_TRUE((k->state & PROGSTATE_CAMERA) || k->state == DEV_DESELECT ||
                    (k->state & PROGSTATE_ERROR))
            << std::hex << k->state;
    EXPECT_FALSE(f.s.reportedOffThread);
}

// A fault that answers telegrams with this code with CAM_ERROR instead of their normal reply.
sim::SimFault Err(std::uint16_t code) {
    return Fault(SimFaultKind::ErrorCode, code, CAM_ERROR);
}
// A fault that alters the response to telegrams with this code at the given byte offset.
sim::SimFault Corrupt(std::uint16_t code, std::size_t offset) {
    sim::SimFault f = Fault(SimFaultKind::CorruptResponse, code);
    f.offset = offset;
    return f;
}

// Erase, verify and the timed checksum are all enabled, so each of these phases runs and the fault
// cases below can fail each one in turn.
const DEVICE_DESC FPGA_FULL = MakeDevice(
    "FPGA", FPGA_CODE, FLASH | UPDATE_FLAG_ERASE | UPDATE_FLAG_VERIFY | UPDATE_FLAG_CHECKSUM_TIMED,
    IMAGE - 1);

INSTANTIATE_TEST_SUITE_P(
    Phases, UpdateFailTest,
    ::testing::Values(
        FailCase{"select", {FPGA_FULL, EEPROM}, TASK_PROG, {Err(FPGA_CODE)}, CAM_ERROR, 0, {}},
        FailCase{"erase", {FPGA_FULL, EEPROM}, TASK_PROG, {Err(CMD_ERASE_FLASH)}, CAM_ERROR, 0, {}},
        FailCase{"write", {FPGA_FULL, EEPROM}, TASK_PROG, {Err(CMD_WRITE_FLASH)}, CAM_ERROR, 0, {}},
        FailCase{"readBack",
                 {FPGA_FULL, EEPROM},
                 TASK_PROG,
                 {Corrupt(CMD_READ_FLASH, 20)},
                 ERR_MISMATCH,
                 0,
                 {}},
        FailCase{"checksum",
                 {FPGA_FULL, EEPROM},
                 TASK_PROG,
                 {Err(CMD_VERIFY_CHECKSUM)},
                 CAM_ERROR,
                 0,
                 {}},
        // A failing verify without REBOOT_CHECK: later devices are not touched.
        FailCase{"verify",
                 {FPGA_FULL, EEPROM},
                 TASK_PROG | TASK_VERIFY,
                 {[] {
                     // count 1 limits the corruption to a single read response instead of every
                     // read.
                     sim::SimFault f = Corrupt(CMD_READ_FLASH, 20);
                     f.atTelegram = 0;
                     f.count = 1;
                     return f;
                 }()},
                 ERR_MISMATCH,
                 0,
                 {}},
        // Programming fails; the device still reboots, but the status is not set.
        FailCase{"programWithRebootAndValidation",
                 {With(FPGA, UPDATE_FLAG_REBOOT_DEV | UPDATE_FLAG_VALIDATE_APP), EEPROM},
                 TASK_PROG,
                 {Err(CMD_WRITE_FLASH)},
                 CAM_ERROR,
                 0,
                 {"reboot_dev & validate_app is set", "reboot_dev RebootCamera() done"}},
        FailCase{"validationAtTheEnd",
                 {With(FPGA, UPDATE_FLAG_VALIDATE_APP)},
                 TASK_PROG,
                 {Err(CMD_SET_FW_VALIDATION)},
                 CAM_ERROR,
                 0,
                 {"SetFWValidationStatus() failed with error 0x80341077"}},
        FailCase{"validationBeforeReboot",
                 {With(FPGA, UPDATE_FLAG_VALIDATE_APP | UPDATE_FLAG_REBOOT_DEV), EEPROM},
                 TASK_PROG,
                 {Err(CMD_SET_FW_VALIDATION)},
                 CAM_ERROR,
                 0,
                 {"SetFWValidationStatus() failed with error 0x80341077",
                  "reboot_dev RebootCamera() done"}},
        // The camera stays away after the device's reboot: logged, and the next device's
        // selection fails on the closed interface.
        FailCase{"reconnectAfterDevice",
                 {With(FPGA, UPDATE_FLAG_REBOOT_DEV), EEPROM},
                 TASK_PROG,
                 {Fault(SimFaultKind::NeverComeBack)},
                 ERR_PIPES,
                 0,
                 {"reboot_dev RebootCamera() failed with error 0xa0000013"}},
        FailCase{"reconnectAtTheEnd",
                 {With(FPGA, UPDATE_FLAG_REBOOT_END)},
                 TASK_PROG,
                 {Fault(SimFaultKind::NeverComeBack)},
                 ERR_DEVICE_UNEXPECTED,
                 0,
                 {}},
        FailCase{"bootLoaderReconnect",
                 {With(FPGA, UPDATE_FLAG_PROG_IN_BOOT), EEPROM},
                 TASK_PROG,
                 {Fault(SimFaultKind::NeverComeBack)},
                 ERR_DEVICE_UNEXPECTED,
                 0,
                 {"UPDATE_FLAG_PROG_IN_BOOT and application Call Reboot_to_Boot()"}},
        FailCase{"stillInApplication",
                 {With(FPGA, UPDATE_FLAG_PROG_IN_BOOT), EEPROM},
                 TASK_PROG,
                 {Fault(SimFaultKind::StayInApplication)},
                 ERR_NO_DEVICE,
                 0,
                 {"UPDATE_FLAG_PROG_IN_BOOT and still in application return error"}},
        FailCase{"bootLoaderQuery",
                 {With(FPGA, UPDATE_FLAG_PROG_IN_BOOT), EEPROM},
                 TASK_PROG,
                 {Err(CMD_QUERY_BOOTLOADER), Err(0x0111)},
                 CAM_ERROR,
                 0,
                 {}},
        // The reboot into the application never comes back: logged, and the reboot into the
        // boot loader then fails on the closed interface.
        FailCase{"validateReboot",
                 {With(FPGA, UPDATE_FLAG_VALIDATE_REBOOT)},
                 TASK_PROG,
                 {Fault(SimFaultKind::NeverComeBack)},
                 ERR_PIPES,
                 0,
                 {"validate_reboot is set: reboot to appplication",
                  "reboot to appplication() failed with error 0xa0000013",
                  "validate_reboot is set: reboot to boot"}}),
    [](const auto& param) { return std::string(param.param.name); });

// The first device only reads back and its read is rejected. UPDATE_FLAG_REBOOT_CHECK still makes
// the camera reboot once, and the second device is never selected.
TEST(UpdateProcessTest, AReadBackWithRebootCheckRebootsEvenWhenItFails) {
    UpdateFixture f({With(FPGA, UPDATE_FLAG_REBOOT_CHECK), EEPROM});
    f.s.engine.SetTaskFlags(0, TASK_READ);
    f.s.engine.SetTaskFlags(1, TASK_PROG);
    f.s.camera->InjectFault(Err(CMD_READ_FLASH));
    EXPECT_EQ(f.s.engine.RunUpdateProcess(), CAM_ERROR);
    EXPECT_EQ(f.s.camera->RebootCount(), 1u);
    EXPECT_TRUE(f.AllTasksClear());
    const auto codes = f.s.camera->ReceivedCodes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), EEPROM_CODE), 0);
}

// The callback clears both devices' task flags as soon as a DEV_PROG progress report arrives, in
// the middle of programming. The programming still finishes all its blocks and the run returns
// RESULT_OK, but the verify never starts and the EEPROM is never selected.
TEST(UpdateProcessTest, TasksKilledDuringAStepSkipTheRestAndLaterDevices) {
    UpdateFixture f({With(FPGA, UPDATE_FLAG_VERIFY), EEPROM});
    f.s.engine.SetTaskFlags(0, TASK_PROG | TASK_VERIFY);
    f.s.engine.SetTaskFlags(1, TASK_PROG);
    f.s.onReport = [&f](const Progress& p) {
        if (p.state == DEV_PROG)
            for (int i = 0; i < 2; ++i)
                EngineTestAccess::TaskFlags(f.s.engine, i) = 0;
    };
    EXPECT_EQ(f.s.engine.RunUpdateProcess(), RESULT_OK);
    EXPECT_EQ(f.s.Memory(FPGA_CODE, IMAGE), f.images[0]); // the block loop is not interrupted
    EXPECT_EQ(f.s.Count(DEV_VERIFY_START), 0u);
    const auto codes = f.s.camera->ReceivedCodes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), EEPROM_CODE), 0);
}

// A single FX3 with verify, whose memory already holds its image, so a verify-only run passes. The
// fixture writes an FX3 image file and points the engine at it before any test body runs.
class UpdatePreProgTest : public ::testing::Test {
protected:
    UpdatePreProgTest()
        : f({MakeDevice("FX3", FX3_CODE, FLASH | UPDATE_FLAG_VERIFY, IMAGE - 1, 30)},
            SmallCamera()) {
        // A one-section FX3 image: 4 data bytes at 0x40003000, entry 0x40003000.
        const std::string image("CY\x1C\xB0\x01\x00\x00\x00\x00\x30\x00\x40\x11\x22\x33\x44"
                                "\x00\x00\x00\x00\x00\x30\x00\x40\x11\x22\x33\x44",
                                28);
        // The 28-byte literal is passed with an explicit length so its embedded zero bytes stay in
        // the file.
        WriteWholeFile(path, image);
        f.s.engine.SetFx3ImagePath(path);
        EXPECT_TRUE(f.s.camera->SetMemory(FX3_CODE, 0, f.images[0]));
    }
    UpdateFixture f;
    // The path is declared after f, so f and its directory exist when this initializer runs. The
    // constructor body runs after both members are built, so it can use the path.
    std::filesystem::path path = f.s.dir / "fx3.img";
};

// The first verify run performs the pre-programming once, leaves the FX3 entry address from the
// file, and removes the file afterwards.
TEST_F(UpdatePreProgTest, RunsOncePerLoadedPacket) {
    f.s.engine.SetTaskFlags(0, TASK_VERIFY);
    ASSERT_EQ(f.s.engine.RunUpdateProcess(), RESULT_OK);
    EXPECT_EQ(f.s.Count(DEV_PREPROG_END), 1u);
    EXPECT_EQ(f.s.camera->Fx3EntryAddress(), 0x40003000u);
    EXPECT_FALSE(std::filesystem::exists(path));

    // A later verify run on the same packet does not try again.
    const auto controls = f.s.camera->ControlRequests().size();
    f.s.engine.SetTaskFlags(0, TASK_VERIFY);
    ASSERT_EQ(f.s.engine.RunUpdateProcess(), RESULT_OK);
    EXPECT_EQ(f.s.Count(DEV_PREPROG_START), 1u);
    EXPECT_EQ(f.s.camera->ControlRequests().size(), controls);
    // Two verify ends in all show that the second run still verifies, only without
    // pre-programming.
    EXPECT_EQ(f.s.Count(DEV_VERIFY_END), 2u);
}

// When pre-programming fails, the run stops before any device step. Unlike a failure inside the
// device phases, it leaves the task flags as they were.
TEST_F(UpdatePreProgTest, AFailureEndsTheRunBeforeAnyDeviceAndKeepsTheTasks) {
    f.s.camera->InjectFault(Fault(SimFaultKind::ErrorCode, FX3_CODE, CAM_ERROR));
    f.s.engine.SetTaskFlags(0, TASK_PROG);
    const auto first = f.s.camera->TelegramCount();

    EXPECT_EQ(f.s.engine.RunUpdateProcess(), CAM_ERROR);

    EXPECT_EQ(f.s.engine.GetTaskFlags(0), TASK_PROG);
    // Only the FX3 selection telegram is sent before the failure, and the last milestone is the
    // pre-programming end with the error flag set.
    EXPECT_EQ(f.s.CodesSince(first), (std::vector<std::uint16_t>{FX3_CODE})); // HoldInBoot's
    EXPECT_EQ(f.s.Milestones().back(), DEV_PREPROG_END | PROGSTATE_ERROR);
}

} // namespace
} // namespace qir::test
