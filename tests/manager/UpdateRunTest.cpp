// Update and verify runs end to end on the simulated camera, and KillTasks in the middle of one.
#include "tests/manager/ManagerOnSim.h"
#include "tests/support/TestCameras.h"

#include "camera/CommandCodes.h"
#include "core/StringTable.h"

#include <algorithm>

namespace qir::test {
namespace {

using UpdateRun = ManagerOnSim;

std::string S(std::uint32_t id) {
    return std::string(LoadString(id));
}

bool Reported(const std::vector<ProgressReport>& reports, std::uint32_t state) {
    return std::any_of(reports.begin(), reports.end(),
                       [&](const ProgressReport& r) { return r.state == state; });
}

TEST_F(UpdateRun, CombinedPacketIsLoadedProgrammedAndVerified) {
    const PacketSpec others = OthersPacketSpec();
    ASSERT_EQ(manager->SplitPacketFile(Write(Combined(others, Fx3PacketSpec()))), RESULT_OK);
    const auto image = manager->GetPreProgImage();
    text.calls.clear();

    ASSERT_EQ(manager->RunUpdate(), RESULT_OK);

    // What reached the camera: the FX3 its RAM image, both devices their images.
    const Fx3ImageSpec fx3 = SampleFx3Image();
    for (const Fx3Section& section : fx3.Sections)
        EXPECT_EQ(camera->Fx3Ram(section.Address, section.Data.size()), section.Data);
    EXPECT_EQ(camera->Fx3EntryAddress(), fx3.EntryAddress);
    EXPECT_EQ(Memory(FPGA_CODE, others.images[0].size()), others.images[0]);
    EXPECT_EQ(Memory(EEPROM_CODE, others.images[1].size()), others.images[1]);
    // Both devices are programmed in the boot loader: one restart into it, and the one back
    // into the application that the EEPROM asks for at the end.
    EXPECT_EQ(camera->RebootCount(), 2u);
    EXPECT_EQ(camera->Mode(), sim::SimMode::Application);

    // The pre-programming used the image file up; the manager forgets its path too.
    EXPECT_FALSE(std::filesystem::exists(image));
    EXPECT_TRUE(Engine().GetFx3ImagePath().empty());
    EXPECT_TRUE(manager->GetPreProgImage().empty());
    EXPECT_EQ(manager->IsBusy(), 0u);

    const std::vector<std::string> expected = {"\n",
                                               S(IDS_START_UPDATE) + "2" + S(IDS_DEVICES),
                                               "\n",
                                               "\n",
                                               S(IDS_DO_NOT_DISCONNECT),
                                               "\n\n",
                                               "\n",
                                               S(IDS_UPDATE_PROCESS_DONE),
                                               "\n\n"};
    EXPECT_EQ(text.calls, expected);

    // A verify run afterwards finds both devices up to date, without pre-programming again.
    text.calls.clear();
    reports.clear();
    EXPECT_EQ(manager->OnVerifyCameraFW(), RESULT_OK);
    EXPECT_FALSE(Reported(reports, DEV_PREPROG_START));
    const std::vector<std::string> verified = {
        "\n", S(IDS_START_VERIFY) + "2" + S(IDS_DEVICES),
        "\n", S(IDS_FIRMWARE_OF_DEVICE) + "FPGA" + S(IDS_UP_TO_DATE),
        "\n", S(IDS_FIRMWARE_OF_DEVICE) + "EEPROM" + S(IDS_UP_TO_DATE),
        "\n", S(IDS_FIRMWARE_UPDATE_OF) + "0" + S(IDS_DEVICES_NECESSARY),
        "\n"};
    EXPECT_EQ(text.calls, verified);
    EXPECT_TRUE(Logged("Firmware of device FPGA is up-to-date"));
    EXPECT_TRUE(Logged("Firmware of device EEPROM is up-to-date"));
}

// A camera at high speed answers in 512-byte packets; an update runs as at SuperSpeed.
TEST_F(UpdateRun, AHighSpeedCameraIsUpdatedAlike) {
    sim::SimCameraConfig config = sim::DefaultSimCameraConfig();
    config.speed = sim::UsbSpeed::High;
    camera = std::make_shared<sim::SimCamera>(config);
    const PacketSpec others = OthersPacketSpec();
    ASSERT_EQ(manager->SplitPacketFile(Write(Combined(others, Fx3PacketSpec()))), RESULT_OK);
    ASSERT_EQ(manager->RunUpdate(), RESULT_OK);
    EXPECT_EQ(Memory(FPGA_CODE, others.images[0].size()), others.images[0]);
    EXPECT_EQ(Memory(EEPROM_CODE, others.images[1].size()), others.images[1]);
    EXPECT_EQ(camera->Enumeration()->speed, sim::UsbSpeed::High);
}

TEST_F(UpdateRun, VerifyReportsTheOneDifferingDevice) {
    const PacketSpec others = OthersPacketSpec();
    ASSERT_EQ(manager->SplitPacketFile(Write(Combined(others, Fx3PacketSpec()))), RESULT_OK);
    ASSERT_EQ(manager->RunUpdate(), RESULT_OK);
    const std::uint8_t changed = static_cast<std::uint8_t>(~others.images[0][1000]);
    ASSERT_TRUE(camera->SetMemory(static_cast<std::uint16_t>(FPGA_CODE), 1000,
                                  std::span<const std::uint8_t>(&changed, 1)));
    text.calls.clear();

    std::vector<VerifyOutcome> outcomes;
    EXPECT_EQ(manager->OnVerifyCameraFW(&outcomes), ERR_MISMATCH);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].name, "FPGA");
    EXPECT_NE(outcomes[0].result, RESULT_OK);
    EXPECT_EQ(outcomes[1].name, "EEPROM");
    EXPECT_EQ(outcomes[1].result, RESULT_OK);

    const std::string all = text.All();
    EXPECT_NE(all.find(S(IDS_FIRMWARE_OF_DEVICE) + "FPGA" + S(IDS_DIFFERS) + "\n"),
              std::string::npos);
    EXPECT_NE(all.find(S(IDS_FIRMWARE_OF_DEVICE) + "EEPROM" + S(IDS_UP_TO_DATE) + "\n"),
              std::string::npos);
    EXPECT_EQ(text.calls[text.calls.size() - 2],
              S(IDS_FIRMWARE_UPDATE_OF) + "1" + S(IDS_DEVICES_NECESSARY));
    EXPECT_TRUE(Logged("Firmware of device FPGA differs from firmware in package"));
    EXPECT_EQ(manager->IsBusy(), 0u);
}

TEST_F(UpdateRun, VerifyWithoutVerifiableDevicesCountsNothing) {
    PacketSpec spec = OthersPacketSpec();
    for (auto& d : spec.devices)
        d.Flags &= ~UPDATE_FLAG_VERIFY;
    ASSERT_EQ(manager->LoadPacket(Write(BuildPacket(spec))), RESULT_OK);
    text.calls.clear();
    const std::uint32_t telegrams = camera->TelegramCount();

    EXPECT_EQ(manager->OnVerifyCameraFW(), RESULT_OK);
    EXPECT_EQ(text.All(), "\n" + S(IDS_START_VERIFY) + "0" + S(IDS_DEVICES) + "\n" +
                              S(IDS_FIRMWARE_UPDATE_OF) + "0" + S(IDS_DEVICES_NECESSARY) + "\n");
    EXPECT_EQ(camera->TelegramCount(), telegrams);
}

// A camera with a fourth device, so that three devices can carry the three kinds of flags; its
// devices take memory commands in either firmware.
sim::SimCameraConfig CameraWithSpareFlash() {
    sim::SimCameraConfig c = ProcedureCamera();
    sim::SimDeviceConfig spare;
    spare.name = "SPARE";
    spare.devCode = 0x8503;
    spare.devNum = 3;
    spare.major = 1;
    spare.size = 0x10000;
    spare.eraseTimeMs = 500;
    spare.infoText = "spare flash";
    c.devices.push_back(spare);
    return c;
}

TEST_F(UpdateRun, TaskFlagsFollowTheDeviceFlags) {
    camera = std::make_shared<sim::SimCamera>(CameraWithSpareFlash());
    PacketSpec spec;
    spec.devices = {
        Device("FPGA", FPGA_CODE, 1, UPDATE_FLAG_FLASH | UPDATE_FLAG_ERASE, 0xFFF),
        Device("EEPROM", EEPROM_CODE, 2, UPDATE_FLAG_EEPROM | UPDATE_FLAG_VERIFY, 0xFF),
        Device("SPARE", 0x8503, 3, UPDATE_FLAG_FLASH | UPDATE_FLAG_CHECKSUM_READ, 0x1FF)};
    spec.images = {FillRandom(4096, 1), FillCounter(256), FillRandom(512, 2)};
    ASSERT_EQ(manager->LoadPacket(Write(BuildPacket(spec))), RESULT_OK);

    std::vector<std::uint32_t> tasks;
    onProgress = [&](std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {
        if (tasks.empty())
            for (int i = 0; i < 3; ++i)
                tasks.push_back(Engine().GetTaskFlags(i));
    };
    // The run's outcome is not looked at here: the third device is not erased, so nothing
    // leaves it selected for the programming that skips its own selection.
    manager->RunUpdate();
    EXPECT_EQ(tasks, (std::vector<std::uint32_t>{0x05, 0x15, 0xC5}));
    EXPECT_EQ(Memory(FPGA_CODE, 4096), spec.images[0]);
    EXPECT_EQ(Memory(EEPROM_CODE, 256), spec.images[1]);
}

TEST_F(UpdateRun, KillTasksDuringTheEraseSkipsEverythingAfterIt) {
    camera = std::make_shared<sim::SimCamera>(CameraWithSpareFlash());
    PacketSpec spec;
    spec.devices = {Device("FPGA", FPGA_CODE, 1,
                           UPDATE_FLAG_FLASH | UPDATE_FLAG_ERASE | UPDATE_FLAG_VERIFY, 0xFFF),
                    Device("EEPROM", EEPROM_CODE, 2, UPDATE_FLAG_EEPROM, 0xFF),
                    Device("SPARE", 0x8503, 3, UPDATE_FLAG_FLASH | UPDATE_FLAG_ERASE, 0x1FF)};
    spec.images = {FillRandom(4096, 1), FillCounter(256), FillRandom(512, 2)};
    ASSERT_EQ(manager->LoadPacket(Write(BuildPacket(spec))), RESULT_OK);
    const auto eepromBefore = Memory(EEPROM_CODE, 256);
    const auto spareBefore = Memory(0x8503, 512);
    text.calls.clear();

    bool killed = false;
    onProgress = [&](std::uint32_t state, std::uint32_t, std::uint32_t, std::uint32_t) {
        if (state == DEV_ERASE && !killed) {
            killed = true;
            manager->KillTasks();
        }
    };
    EXPECT_EQ(manager->RunUpdate(), RESULT_OK); // the erase's result
    ASSERT_TRUE(killed);

    EXPECT_TRUE(Reported(reports, DEV_ERASE_END));
    EXPECT_FALSE(Reported(reports, DEV_PROG_START));
    EXPECT_FALSE(Reported(reports, DEV_VERIFY_START));
    EXPECT_EQ(camera->EraseCount(), 1u);
    EXPECT_EQ(Memory(FPGA_CODE, 4096), Bytes(4096, 0xFF));
    EXPECT_EQ(Memory(EEPROM_CODE, 256), eepromBefore);
    EXPECT_EQ(Memory(0x8503, 512), spareBefore);
    for (std::uint16_t code : camera->ReceivedCodes()) {
        EXPECT_NE(code, CMD_WRITE_FLASH);
        EXPECT_NE(code, CMD_WRITE_EEPROM);
    }
    // The closing texts went to the silent output.
    EXPECT_EQ(text.calls.back(), "\n\n");
    EXPECT_NE(manager->GetTextOut(), &text);
    EXPECT_EQ(manager->IsBusy(), 0u);
    EXPECT_TRUE(
        Logged("KillTasks: m_pCam " + FormatText("%p", static_cast<void*>(manager->GetCamera()))));
}

TEST_F(UpdateRun, FailedRunShowsTheCodeInHex) {
    ASSERT_EQ(manager->LoadPacket(Write(BuildPacket(OthersPacketSpec()))), RESULT_OK);
    sim::SimFault fault;
    fault.kind = sim::SimFaultKind::ErrorCode;
    fault.code = CMD_WRITE_FLASH;
    fault.errorCode = CAM_REFUSED_PROBE;
    camera->InjectFault(fault);
    text.calls.clear();

    EXPECT_EQ(manager->RunUpdate(), CAM_REFUSED_PROBE);
    ASSERT_GE(text.calls.size(), 3u);
    const std::vector<std::string> tail(text.calls.end() - 3, text.calls.end());
    EXPECT_EQ(tail,
              (std::vector<std::string>{"\n", S(IDS_ERR_UPDATE_FAILED_WITH), "0x80001052\n"}));
    EXPECT_EQ(manager->IsBusy(), 0u);
}

TEST_F(UpdateRun, KillTasksWithoutDevicesOnlySilencesTheOutput) {
    manager->KillTasks();
    EXPECT_NE(manager->GetTextOut(), nullptr);
    EXPECT_NE(manager->GetTextOut(), &text);
    EXPECT_EQ(manager->IsBusy(), 0u);
    EXPECT_EQ(camera->TelegramCount(), 0u);
}

} // namespace
} // namespace qir::test

namespace qir::test {
namespace {

// A run succeeds only when the camera is done: after its last reboot it runs its application
// and reports the versions of the packet. Reboot commands count as sent whatever the camera
// does, so a camera that stays in its boot loader or keeps other firmware must fail the run.
struct NotDoneCase {
    const char* name;
    void (*spoil)(sim::SimCameraConfig&, PacketSpec&);
    Result expected;
    const char* logged;
};

class UpdateNotDone : public ManagerOnSim, public ::testing::WithParamInterface<NotDoneCase> {};

TEST_P(UpdateNotDone, FailsWithANamedResult) {
    const NotDoneCase& c = GetParam();
    sim::SimCameraConfig config = sim::DefaultSimCameraConfig();
    PacketSpec others = OthersPacketSpec();
    c.spoil(config, others);
    camera = std::make_shared<sim::SimCamera>(config);
    ASSERT_EQ(manager->SplitPacketFile(Write(Combined(others, Fx3PacketSpec()))), RESULT_OK);
    EXPECT_EQ(manager->RunUpdate(), c.expected);
    EXPECT_TRUE(Logged(c.logged)) << ::testing::PrintToString(Log());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateNotDone,
    ::testing::Values(
        // The application starts only once validated, which this packet never asks for.
        NotDoneCase{"StaysInItsBootLoader",
                    [](sim::SimCameraConfig& c, PacketSpec&) { c.validationRequired = true; },
                    ERR_NOT_IN_APPLICATION,
                    "ERROR ConfirmCameraDone: the camera is not in its application (0x0)"},
        // The image carries another version than the packet claims for it.
        NotDoneCase{"ReportsAnotherVersion",
                    [](sim::SimCameraConfig&, PacketSpec& p) {
                        p.images[0] = WithVersionRecord(p.images[0], FirmwareVersion{14, 2, 3, {}});
                    },
                    ERR_VERSION_NOT_UPDATED,
                    "ERROR ConfirmCameraDone: device FPGA reports 0003 V02.14, the packet has "
                    "0003 V02.13"}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace qir::test

namespace qir::test {
namespace {

// Pre-programming proves itself: the camera must come back reporting the FX3 firmware of the
// packet. An image that crashes leaves the FX3 to boot its flash, the old firmware; the run
// stops there, before any device is touched.
TEST_F(UpdateRun, AnFx3ImageThatDoesNotStartFailsThePreProgramming) {
    ASSERT_EQ(manager->SplitPacketFile(Write(Combined(OthersPacketSpec(), Fx3PacketSpec()))),
              RESULT_OK);
    sim::SimFault crash;
    crash.kind = sim::SimFaultKind::JumpCrashes;
    camera->InjectFault(crash);
    EXPECT_EQ(manager->RunUpdate(), ERR_FX3_NOT_STARTED);
    EXPECT_EQ(camera->EraseCount(), 0u);
    EXPECT_EQ(camera->Mode(), sim::SimMode::Application);
    EXPECT_TRUE(Logged("ERROR PreProg: the FX3 reports 0001 V01.04 (0x0), the packet's FX3 "
                       "firmware is 0001 V01.05: it did not start"))
        << ::testing::PrintToString(Log());
}

// The FX3 restarts into its ROM boot loader before its answer to the reset is out: the reset
// happened all the same, which the ROM boot loader's appearance shows.
TEST_F(UpdateRun, AnFx3ResetThatRestartsBeforeItAnswersStillPreProgramsTheCamera) {
    const PacketSpec others = OthersPacketSpec();
    ASSERT_EQ(manager->SplitPacketFile(Write(Combined(others, Fx3PacketSpec()))), RESULT_OK);
    sim::SimFault early;
    early.kind = sim::SimFaultKind::ResetBeforeAnswer;
    camera->InjectFault(early);
    EXPECT_EQ(manager->RunUpdate(), RESULT_OK);
    EXPECT_EQ(Memory(FPGA_CODE, others.images[0].size()), others.images[0]);
    EXPECT_TRUE(Logged("FX3 reset unanswered, and the ROM boot loader is there"))
        << ::testing::PrintToString(Log());
}

} // namespace
} // namespace qir::test
