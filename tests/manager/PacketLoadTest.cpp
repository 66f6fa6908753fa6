// Loading one packet: texts, log, the engine's state afterwards, and the failure rows.
#include "tests/manager/ManagerOnSim.h"

#include "core/StringTable.h"
#include "manager/SettingsKeyPath.h"

#include <algorithm>

namespace qir::test {
namespace {

using PacketLoad = ManagerOnSim;

// Looks up a string table id and copies it, so the expected texts follow the table and not fixed
// wording.
std::string S(std::uint32_t id) {
    return std::string(LoadString(id));
}

TEST_F(PacketLoad, LoadsImagesAndReportsTheCameraAndEveryDevice) {
    const PacketSpec spec = OthersPacketSpec();
    const auto path = Write(BuildPacket(spec), "others.ppg");

    ASSERT_EQ(manager->LoadPacket(path), RESULT_OK);

    // One entry per PrintText call, in order. IDS_VALIDATE_CAMERA has no "\n" because that text is
    // printed alone, and the result follows in the next call. The device rows show the versions
    // the camera reports (FPGA V02.12). The load rows show the packet's versions:
    // FirmwareVersion{13, 2, 3} prints as variant "0003" and "V02.13". Each name is padded to 16
    // characters, so "FPGA" gets 12 spaces and "EEPROM" gets 10.
    const std::vector<std::string> expected = {
        S(IDS_VALIDATE_PACKET) + S(IDS_DONE) + "\n",
        S(IDS_CAMERA) + "QIR SimCam 3 SNr.:  21040017 " + S(IDS_CURRENTLY_IN) + S(IDS_APPLICATION) +
            "\n",
        S(IDS_DEVICES_IN_CAMERA) + "\n",
        " 1) 001 V01.04 FX3              \n",
        " 2) 003 V02.12 FPGA             \n",
        " 3) 000 V01.01 EEPROM           \n",
        S(IDS_VALIDATE_CAMERA),
        S(IDS_LOAD_DATA_FOR_DEVICE) + "FPGA" + std::string(12, ' ') + S(IDS_FW_VERSION) +
            "0003 V02.13\n",
        S(IDS_LOAD_DATA_FOR_DEVICE) + "EEPROM" + std::string(10, ' ') + S(IDS_FW_VERSION) +
            "0000 V01.02\n",
    };
    // The whole vector is compared, so an extra call or a text split over two calls fails as well.
    EXPECT_EQ(text.calls, expected);

    // The engine holds the table, the images and the open camera; no task is pending.
    CProgEngine& e = Engine();
    // The engine holds the 2 devices of the packet, not the 3 the camera lists, because the FX3 is
    // not in this packet.
    ASSERT_EQ(e.GetDeviceCount(), 2);
    EXPECT_EQ(e.GetCamera(), manager->GetCamera());
    EXPECT_EQ(e.GetCamSerial(), 21040017u);
    // Each image must be kept byte for byte at its packet index, and task flags of 0 show that
    // loading schedules nothing.
    for (int i = 0; i < 2; ++i) {
        const Bytes& image = spec.images[static_cast<std::size_t>(i)];
        ASSERT_EQ(e.GetImageLen(i), image.size());
        EXPECT_TRUE(std::equal(image.begin(), image.end(), e.GetImage(i)));
        EXPECT_EQ(e.GetTaskFlags(i), 0u);
    }

    // Each entry must equal a whole line of the log file, spaces included. Part of the text output
    // is checked here, not all of it.
    for (const std::string& line : std::vector<std::string>{
             "Init: done", "Load new programmer packet", "Validate programmer packet",
             "Validation done succesfully",
             "Camera QIR SimCam 3 SNr.:  21040017  currently in Application",
             "Devices in Camera:", " 1) 001 V01.04 FX3 ", " 2) 003 V02.12 FPGA ",
             "Loading Firmware Data for FPGA " + std::string(12, ' ') + " FW-Version  0003 V02.13",
             "Loading Firmware Data for EEPROM " + std::string(10, ' ') +
                 " FW-Version  0000 V01.02"})
        EXPECT_TRUE(Logged(line)) << line << "\n" << ::testing::PrintToString(Log());
    // A good load must not write the not-found error that ends every failed load below.
    EXPECT_FALSE(Logged("ERROR No valid Camera found"));
}

// The pauses for a reader of the status line go through the front end's pause (the dialog
// keeps its window alive in them); a front end that asks for none gets none. The load also
// keeps the camera it read and the packet's versions for the front end.
TEST_F(PacketLoad, PausesGoThroughTheFrontEndAndTheCameraSeenIsKept) {
    // Records each pause length the manager asks the front end for, in milliseconds.
    std::vector<std::uint32_t> pauses;
    manager->SetPauseFunction([&pauses](std::uint32_t ms) { pauses.push_back(ms); });
    const auto path = Write(BuildPacket(OthersPacketSpec()), "others.ppg");
    ASSERT_EQ(manager->LoadPacket(path), RESULT_OK);
    // A good load asks for exactly one pause of 500 ms.
    EXPECT_EQ(pauses, (std::vector<std::uint32_t>{500}));
    // The camera report keeps all 3 devices the camera lists. Index 1 is the FPGA with minor 12,
    // the same V02.12 that the text output shows.
    const CameraReport& seen = manager->LastCameraSeen();
    EXPECT_EQ(seen.serialNumber, 21040017u);
    EXPECT_EQ(seen.name, "QIR SimCam 3");
    ASSERT_EQ(seen.devices.size(), 3u);
    EXPECT_EQ(seen.devices[1].name, "FPGA");
    EXPECT_EQ(seen.devices[1].minor, 12);
    // PacketVersions lists only the packet's 2 devices. The FPGA comes first with devNum 1 and
    // minor 13, as OthersPacketSpec declares it.
    const auto packet = manager->PacketVersions();
    ASSERT_EQ(packet.size(), 2u);
    EXPECT_EQ(packet[0].name, "FPGA");
    EXPECT_EQ(packet[0].devNum, 1u);
    EXPECT_EQ(packet[0].version.Minor, 13);

    // Pauses are switched off, so the same load must ask for none.
    pauses.clear();
    manager->SetStatusPauses(false);
    ASSERT_EQ(manager->LoadPacket(path), RESULT_OK);
    EXPECT_TRUE(pauses.empty());
}

TEST_F(PacketLoad, NameOfSixteenCharactersGetsNoFill) {
    PacketSpec spec;
    // The name given here is overwritten below. The spec sets no versions, so the row ends in
    // "0000 V00.00" from a default FirmwareVersion.
    spec.devices = {Device("FPGA_LONGNAME_15", FPGA_CODE, 1, UPDATE_FLAG_FLASH, 0xFF)};
    // The record's text field keeps 15 characters and the zero byte; make it a full 16.
    spec.devices[0].Name = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H',
                            'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P'};
    spec.images = {FillCounter(256)};
    ASSERT_EQ(manager->LoadPacket(Write(BuildPacket(spec))), RESULT_OK);
    // The 16 letters are followed directly by IDS_FW_VERSION: a full-length name gets no padding
    // and no cut.
    EXPECT_EQ(text.calls.back(), S(IDS_LOAD_DATA_FOR_DEVICE) + "ABCDEFGHIJKLMNOP" +
                                     S(IDS_FW_VERSION) + "0000 V00.00\n");
}

TEST_F(PacketLoad, FormatOlderThan200IsRefusedWithFailedText) {
    // A format 1 packet must be refused before the manager opens a camera.
    PacketBuilder b = PacketBuilder::Format1(108);
    b.AddDeviceBlock(MakeDeviceBlock({MakeDevice("FPGA", FPGA_CODE, 1)}))
        .AddData(0, FillCounter(256));
    const auto path = Write(b.Build());

    EXPECT_EQ(manager->LoadPacket(path), ERR_PACKET_TOO_OLD);
    // The only text printed is the failed validation.
    EXPECT_EQ(text.calls, std::vector<std::string>{S(IDS_VALIDATE_PACKET) + S(IDS_FAILED) + "\n"});
    EXPECT_TRUE(Logged("ERROR Validation of " + path.string() + " failed"));
    EXPECT_EQ(manager->GetCamera(), nullptr);
    // A telegram count of 0 shows that nothing reached the simulated camera.
    EXPECT_EQ(camera->TelegramCount(), 0u);
}

TEST_F(PacketLoad, NoCameraOnTheBusEndsWithNoValidCamera) {
    // With the flag cleared, the factory returns a SimUsbPlatform with no camera on it, so the bus
    // is empty and the load ends in ERR_PIPES.
    cameraPlugged = false;
    EXPECT_EQ(manager->LoadPacket(Write(BuildPacket(OthersPacketSpec()))), ERR_PIPES);
    const auto lines = Log();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "ERROR No valid Camera found");
    EXPECT_EQ(Engine().GetCamera(), nullptr);
}

TEST_F(PacketLoad, WithoutAUsbPlatformThereIsNoCamera) {
    // A null factory ends the same way as an empty bus: ERR_PIPES and the not-found line.
    manager->SetUsbPlatformFactory(nullptr);
    EXPECT_EQ(manager->LoadPacket(Write(BuildPacket(OthersPacketSpec()))), ERR_PIPES);
    EXPECT_EQ(Log().back(), "ERROR No valid Camera found");
}

TEST_F(PacketLoad, ZeroDevicesFailsWithDeviceDescriptionText) {
    // The default spec still carries the camera type, so the empty device list is the only fault.
    PacketSpec spec; // a device block without devices
    const auto path = Write(BuildPacket(spec));

    EXPECT_EQ(manager->LoadPacket(path), ERR_PACKET_DEVICES);
    EXPECT_EQ(text.calls.back(), S(IDS_ERR_DEVICE_DESCRIPTION) + "\n");
    const auto lines = Log();
    ASSERT_GE(lines.size(), 2u);
    // The device error comes second to last and the not-found line last, so the camera is dropped
    // after the packet error.
    EXPECT_EQ(lines[lines.size() - 2], "ERROR Error no devices found in programmer packet");
    EXPECT_EQ(lines.back(), "ERROR No valid Camera found");
    EXPECT_EQ(manager->GetCamera(), nullptr);
}

// The device count comes from the file: a count beyond the engine's 32 places is refused with
// the device description error before any table is allocated or the camera is opened, however
// large it is (a 19 KB file claiming 0xFFFFFFFF devices once ended as out of memory).
TEST_F(PacketLoad, MoreDevicesThanTheEngineHoldsAreRefusedBeforeAnythingIsAllocated) {
    // Each count is printed in decimal in the log, so 0xFFFFFFFF must appear as "4294967295".
    for (const std::uint32_t count : {33u, 64u, 10000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(count);
        // The block is made for one real device and only its count is overwritten, so the file is
        // small and only the header claims the extra devices.
        DeviceBlock block = MakeDeviceBlock({MakeDevice("FPGA", 0x8203, 1)});
        block.CamTypes[0] = CamTypeEntry{0x0120, CamTypeEntry::ANY_SUBTYPE};
        block.DeviceCount = count;
        PacketBuilder b = PacketBuilder::Format2(64);
        b.AddDeviceBlock(block).AddData(0x8203, FillCounter(256));
        // Clearing the calls makes back() refer to this row's text.
        text.calls.clear();

        EXPECT_EQ(manager->LoadPacket(Write(b.Build(), "many.ppg")), ERR_PACKET_DEVICES);
        EXPECT_EQ(text.calls.back(), S(IDS_ERR_DEVICE_DESCRIPTION) + "\n");
        EXPECT_TRUE(Logged("ERROR Error too many devices in programmer packet (" +
                           std::to_string(count) + ", at most 32)"));
        EXPECT_EQ(manager->GetCamera(), nullptr);
        // An engine count of 0 shows that no device table was kept from the refused packet.
        EXPECT_EQ(Engine().GetDeviceCount(), 0);
    }
}

TEST_F(PacketLoad, ConstraintFailureDeletesTheCameraAndDetachesItFromTheEngine) {
    // A first good load leaves a camera attached to the engine.
    ASSERT_EQ(manager->LoadPacket(Write(BuildPacket(OthersPacketSpec()), "good.ppg")), RESULT_OK);
    text.calls.clear();

    PacketSpec spec = OthersPacketSpec();
    // 0x0999 differs from the 0x0120 type that PacketSpec uses by default, so the camera type
    // check must fail.
    spec.camType = CamTypeEntry{0x0999, CamTypeEntry::ANY_SUBTYPE};
    EXPECT_EQ(manager->LoadPacket(Write(BuildPacket(spec), "other-type.ppg")), ERR_CAM_TYPE);

    EXPECT_EQ(manager->GetCamera(), nullptr);
    EXPECT_EQ(Engine().GetCamera(), nullptr);
    ASSERT_GE(text.calls.size(), 2u);
    // IDS_VALIDATE_CAMERA comes before IDS_FAILED, so the failure is printed after the camera
    // check starts.
    EXPECT_EQ(text.calls[text.calls.size() - 2], S(IDS_VALIDATE_CAMERA));
    EXPECT_EQ(text.calls.back(), S(IDS_FAILED) + "\n");
    const auto lines = Log();
    EXPECT_EQ(lines[lines.size() - 2], "ERROR Checking camera constraint");
    EXPECT_EQ(lines.back(), "ERROR No valid Camera found");

    // The next load starts afresh with a new camera object.
    EXPECT_EQ(manager->LoadPacket(dir / "good.ppg"), RESULT_OK);
    EXPECT_EQ(Engine().GetCamera(), manager->GetCamera());
}

TEST_F(PacketLoad, FirstOfThreeDevicesFailingToLoadGivesItsCode) {
    PacketSpec spec = OthersPacketSpec();
    // The new device takes index 0, so FPGA and EEPROM move to indices 1 and 2.
    spec.devices.insert(spec.devices.begin(),
                        Device("NODATA", 0x8403, 100, UPDATE_FLAG_FLASH, 0xFF));
    // No data entry for the first device; the other two have theirs.
    PacketBuilder b = PacketBuilder::Format2(64);
    DeviceBlock block = MakeDeviceBlock(std::span<const DEVICE_DESC>(spec.devices));
    block.CamTypes[0] = {0x0120, CamTypeEntry::ANY_SUBTYPE};
    // Data entries are added only for the FPGA and EEPROM codes.
    b.AddDeviceBlock(block).AddData(FPGA_CODE, spec.images[0]).AddData(EEPROM_CODE, spec.images[1]);
    const auto path = Write(b.Build());

    // The images of indices 1 and 2 are still loaded, so the devices after the failing first one
    // are still read, while the result is the first device's code.
    EXPECT_EQ(manager->LoadPacket(path), ERR_NO_DEVICE);
    EXPECT_TRUE(Logged("ERROR Loading Firmware Data"));
    EXPECT_EQ(Log().back(), "ERROR No valid Camera found");
    EXPECT_EQ(Engine().GetImageLen(1), spec.images[0].size());
    EXPECT_EQ(Engine().GetImageLen(2), spec.images[1].size());
}

TEST(ManagerWithoutLog, InitWithoutLogStillLoads) {
    // This test uses no fixture, so no log, text output or TMPDIR is set for the manager.
    ScopedFastClock clock{1000};
    TempDir dir;
    auto camera = std::make_shared<sim::SimCamera>();
    CProgManager manager;
    manager.SetUsbPlatformFactory([&] { return std::make_unique<sim::SimUsbPlatform>(camera); });
    // Init still returns 1 without a log.
    EXPECT_EQ(manager.Init(), 1u);
    // A text output exists although SetTextOut was never called.
    EXPECT_NE(manager.GetTextOut(), nullptr);
    const auto path = dir / "others.ppg";
    WriteBytes(path, BuildPacket(OthersPacketSpec()));
    EXPECT_EQ(manager.LoadPacket(path), RESULT_OK);
    EXPECT_EQ(manager.GetEngine()->GetDeviceCount(), 2);
}

} // namespace
} // namespace qir::test

namespace qir::test {
namespace {

TEST(ManagerInit, FillsTheSettingsKeyPathOnlyWhenEmpty) {
    // The settings key path is process-wide state, so it is saved here and restored at the end.
    const std::string saved = GetSettingsKeyPath();
    SetSettingsKeyPath("");
    {
        CProgManager manager;
        // Init with an empty path fills in the console default.
        manager.Init();
    }
    EXPECT_EQ(GetSettingsKeyPath(), "Software\\QIR AG\\Console Prog-Utility");

    // A path that is already set must survive Init unchanged.
    SetSettingsKeyPath("Software\\QIR AG\\Public Prog-Utility");
    {
        CProgManager manager;
        manager.Init();
    }
    EXPECT_EQ(GetSettingsKeyPath(), "Software\\QIR AG\\Public Prog-Utility");
    // EXPECT does not abort the test, so this restore always runs.
    SetSettingsKeyPath(saved);
}

} // namespace
} // namespace qir::test

namespace qir::test {
namespace {

TEST_F(PacketLoad, DetachedLogIsNoLongerWritten) {
    ASSERT_EQ(manager->LoadPacket(Write(BuildPacket(OthersPacketSpec()))), RESULT_OK);
    manager->SetLog(nullptr);
    // The size is taken after detaching, so any later write to the file would change it.
    const auto before = std::filesystem::file_size(log.FileName());

    // Reading, verifying and killing tasks would each log if a log were attached.
    manager->OnGetCameraFW();
    EXPECT_EQ(manager->OnVerifyCameraFW(), ERR_MISMATCH); // nothing programmed yet
    manager->KillTasks();
    EXPECT_EQ(std::filesystem::file_size(log.FileName()), before);
}

} // namespace
} // namespace qir::test
