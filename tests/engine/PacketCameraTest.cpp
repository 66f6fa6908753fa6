// The engine's packet operations against the simulated camera: attaching the camera, the
// paged version list, the camera constraint check, the camera options of the consistency
// check, the device info texts and a whole packet load.
#include "PacketFixture.h"

#include "camera/CommandCodes.h"
#include "tests/camera/CameraOnSim.h"

#include <gmock/gmock.h>

#include <functional>

namespace qir::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Serial number of the simulated camera; the serial cases compare packets against it, and the log
// texts quote it, e.g. "camera serialnumber 21040017".
constexpr std::uint32_t SERIAL = 21040017;

// Fills one simulated device: its code, its position in the camera's version list (devNum) and its
// version major.minor with variant; every device gets a size of 0x1000.
sim::SimDeviceConfig SimDevice(const char* name, std::uint16_t code, std::uint32_t num,
                               std::uint8_t major, std::uint8_t minor, std::uint16_t variant) {
    sim::SimDeviceConfig d;
    d.name = name;
    d.devCode = code;
    d.devNum = num;
    d.major = major;
    d.minor = minor;
    d.variant = variant;
    d.size = 0x1000;
    return d;
}

// Type 0x0120 subtype 1; the FX3 at list position 0 (1.04), the FPGA at 7 (1.05, variant 3)
// and the EEPROM at 2 (2.10): the list has 8 positions.
sim::SimCameraConfig TestCamera() {
    sim::SimCameraConfig c = sim::DefaultSimCameraConfig();
    c.camType = 0x0120;
    c.camSubType = 0x0001;
    c.serialNumber = SERIAL;
    c.devices = {SimDevice("FX3", 0x8103, 0, 1, 4, 1), SimDevice("FPGA", 0x8203, 7, 1, 5, 3),
                 SimDevice("EEPROM", 0x8303, 2, 2, 10, 0)};
    return c;
}

// Replaces the devices with count generated ones: device i sits at list position i with version
// (i+1).i and variant 0x100+i, which CameraDeviceVersion checks. For example, position 23 answers
// 24.23 with variant 0x117. Device codes step by 0x100 from 0x9003, so 25 devices end at 0xA803.
sim::SimCameraConfig CameraWithDevices(int count) {
    sim::SimCameraConfig c = TestCamera();
    c.devices.clear();
    for (int i = 0; i < count; ++i)
        c.devices.push_back(
            SimDevice("D", static_cast<std::uint16_t>(0x9003 + 0x100 * i),
                      static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(i + 1),
                      static_cast<std::uint8_t>(i), static_cast<std::uint16_t>(0x100 + i)));
    return c;
}

// The packet's devices: the FPGA (DevNum 7) and the EEPROM (DevNum 2).
DeviceBlock TestBlock() {
    // The DevNums 7 and 2 are the camera's list positions of the FPGA and the EEPROM, so
    // VersionRanges[7] and [2] are checked against 1.05 and 2.10. The single camera type entry
    // accepts type 0x0120 with any subtype.
    DeviceBlock b =
        MakeDeviceBlock({MakeDevice("FPGA", 0x8203, 7), MakeDevice("EEPROM", 0x8303, 2)});
    b.CamTypes[0] = {0x0120, CamTypeEntry::ANY_SUBTYPE};
    return b;
}

// A format 2 packet holding the block and one data entry for each device. PacketLoad later
// compares GetPacketFW(0) against the {6, 1, 3} given here.
PacketBuilder TestPacket(const DeviceBlock& block) {
    PacketBuilder b = PacketBuilder::Format2(64);
    b.AddDeviceBlock(block)
        .AddData(0x8203, FillCounter(600), FirmwareVersion{6, 1, 3, {}})
        .AddData(0x8303, FillCounter(64, 9), FirmwareVersion{11, 2, 0, {}});
    return b;
}

// Simulated camera plus an engine writing to the fixture's log. The engine is not attached to the
// camera until a test calls SetCamera.
class EngineOnCamera : public CameraOnSim {
public:
    explicit EngineOnCamera(sim::SimCameraConfig config = TestCamera())
        : CameraOnSim(std::move(config)) {
        engine.SetLog(log.get());
    }
    // Writes into the fixture's directory and returns the path; writing the same name again
    // replaces the file.
    std::filesystem::path Write(const Bytes& bytes, const std::string& name = "packet.ppg") {
        WriteBytes(dir / name, bytes);
        return dir / name;
    }
    // The error entries that an operation wrote (its name starts them).
    std::vector<std::string> Errors(const std::string& op) const {
        // rfind(..., 0) == 0 is a prefix test. The space after the name keeps "ERROR
        // CheckPacketFile " from matching entries of CheckPacketFileCam.
        std::vector<std::string> out;
        for (const auto& l : LogLines())
            if (l.rfind("ERROR " + op + " ", 0) == 0)
                out.push_back(l);
        return out;
    }
    // Byte 4 of each page query telegram is read as the page asked for, in the order the queries
    // were sent.
    std::vector<unsigned> PagesAsked() const {
        std::vector<unsigned> pages;
        for (const auto& t : camera->ReceivedTelegrams())
            if (t.code == CMD_GET_FIRMWARE_VERSIONS_PAGE)
                pages.push_back(t.raw[4]);
        return pages;
    }
    // Counts over every telegram the camera received, including those sent by SetCamera.
    std::size_t Sent(std::uint16_t code) const {
        const auto codes = camera->ReceivedCodes();
        return static_cast<std::size_t>(std::count(codes.begin(), codes.end(), code));
    }

    CProgEngine engine;
};

// --- attaching the camera -----------------------------------------------------------------

TEST(SetCamera, TakesTypeAndSerialAndDetachesWithNone) {
    EngineOnCamera s;
    ASSERT_EQ(s.engine.SetCamera(s.cam.get()), RESULT_OK);
    EXPECT_EQ(s.engine.GetCamera(), s.cam.get());
    EXPECT_EQ(s.engine.GetCamType(), 0x0120);
    EXPECT_EQ(s.engine.GetCamSubType(), 0x0001);
    EXPECT_EQ(s.engine.GetCamSerial(), SERIAL);

    // Passing null detaches the camera and clears type, subtype and serial to zero.
    EXPECT_EQ(s.engine.SetCamera(nullptr), RESULT_OK);
    EXPECT_EQ(s.engine.GetCamera(), nullptr);
    EXPECT_EQ(s.engine.GetCamType(), 0);
    EXPECT_EQ(s.engine.GetCamSubType(), 0);
    EXPECT_EQ(s.engine.GetCamSerial(), 0u);
}

TEST(SetCamera, ToleratesAnUnknownBootStateButNotOtherFailures) {
    struct Case {
        std::uint32_t error;
        bool attached;
    };
    // The first two codes are tolerated and leave the camera attached with its serial; the third
    // makes SetCamera return that code and leaves no camera and serial 0.
    for (const Case c :
         {Case{0x80341020u, true}, Case{0x80341017u, true}, Case{0x80341006u, false}}) {
        SCOPED_TRACE(c.error);
        EngineOnCamera s;
        // The boot loader query fails, and so does its fallback, with the code under test.
        s.camera->InjectFault(
            Fault(sim::SimFaultKind::ErrorCode, CMD_QUERY_BOOTLOADER, 0x80341006u));
        s.camera->InjectFault(Fault(sim::SimFaultKind::ErrorCode, CMD_CAMERA_INFO, c.error));
        EXPECT_EQ(s.engine.SetCamera(s.cam.get()), c.attached ? RESULT_OK : c.error);
        EXPECT_EQ(s.engine.GetCamera(), c.attached ? s.cam.get() : nullptr);
        EXPECT_EQ(s.engine.GetCamSerial(), c.attached ? SERIAL : 0u);
    }
}

// --- the paged version list ----------------------------------------------------------------

struct VersionCase {
    const char* name;
    int devices;
    std::uint32_t position;
    Result result;
    std::vector<unsigned> pages;
};

std::ostream& operator<<(std::ostream& out, const VersionCase& c) {
    return out << c.name;
}

class CameraDeviceVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(CameraDeviceVersion, FromTheRightPage) {
    const VersionCase& c = GetParam();
    EngineOnCamera s(CameraWithDevices(c.devices));
    ASSERT_EQ(s.engine.SetCamera(s.cam.get()), RESULT_OK);
    FirmwareVersion v;
    // Carried is filled with 7 so that the check below shows the call clears it, on success and on
    // failure alike.
    v.Carried.fill(7);
    EXPECT_EQ(s.engine.GetCameraDeviceVersion(c.position, v), c.result);
    EXPECT_EQ(s.PagesAsked(), c.pages);
    EXPECT_EQ(v.Carried, (std::array<std::uint8_t, 6>{}));
    // Because of the generated devices, a found position p has version (p+1).p and variant
    // 0x100+p. On failure Major is 0 and Variant is 0xFFFF.
    if (c.result == RESULT_OK) {
        EXPECT_EQ(v.Major, c.position + 1);
        EXPECT_EQ(v.Minor, c.position);
        EXPECT_EQ(v.Variant, 0x100 + c.position);
    } else {
        EXPECT_EQ(v.Major, 0);
        EXPECT_EQ(v.Variant, 0xFFFF);
    }
}

// Pages are asked for in order from 0. Position 9 is served by page 0, while 11 and 23 need later
// pages. Reading stops once the list ends before the position: with 10 devices no page 1 is asked
// for, and with 12 devices and position 25 the engine stops after page 1.
INSTANTIATE_TEST_SUITE_P(
    All, CameraDeviceVersion,
    ::testing::Values(VersionCase{"FirstPage", 3, 2, RESULT_OK, {0}},
                      VersionCase{"TwentyFiveListPosition23", 25, 23, RESULT_OK, {0, 1, 2}},
                      VersionCase{"TwelveListPosition11", 12, 11, RESULT_OK, {0, 1}},
                      VersionCase{"TenListPosition10", 10, 10, ERR_CAM_NO_DEVICE_AT, {0}},
                      VersionCase{"TwelveListPosition25", 12, 25, ERR_CAM_NO_DEVICE_AT, {0, 1}},
                      VersionCase{"TwentyFiveListPosition9", 25, 9, RESULT_OK, {0}}),
    CaseName());

// When the page query is not supported, one whole-list query is sent instead. Position 3 then
// gives Major 4, as from the pages.
TEST(CameraDeviceVersionFallback, OlderCameraAnswersTheWholeList) {
    EngineOnCamera s(CameraWithDevices(4));
    ASSERT_EQ(s.engine.SetCamera(s.cam.get()), RESULT_OK);
    s.camera->InjectFault(Fault(sim::SimFaultKind::NotSupported, CMD_GET_FIRMWARE_VERSIONS_PAGE));
    FirmwareVersion v;
    ASSERT_EQ(s.engine.GetCameraDeviceVersion(3, v), RESULT_OK);
    EXPECT_EQ(v.Major, 4);
    EXPECT_EQ(s.Sent(CMD_GET_FIRMWARE_VERSIONS), 1u);
}

// Any other failure of the page query is returned unchanged, and no whole-list query is sent.
TEST(CameraDeviceVersionFallback, OtherFailuresAreReturned) {
    EngineOnCamera s(CameraWithDevices(4));
    ASSERT_EQ(s.engine.SetCamera(s.cam.get()), RESULT_OK);
    s.camera->InjectFault(
        Fault(sim::SimFaultKind::ErrorCode, CMD_GET_FIRMWARE_VERSIONS_PAGE, 0x80341007u));
    FirmwareVersion v;
    EXPECT_EQ(s.engine.GetCameraDeviceVersion(1, v), 0x80341007u);
    EXPECT_EQ(s.Sent(CMD_GET_FIRMWARE_VERSIONS), 0u);
}

TEST(CameraDeviceVersionFallback, FailureOfALaterPageIsReturned) {
    EngineOnCamera s(CameraWithDevices(25));
    ASSERT_EQ(s.engine.SetCamera(s.cam.get()), RESULT_OK);
    sim::SimFault second =
        Fault(sim::SimFaultKind::ErrorCode, CMD_GET_FIRMWARE_VERSIONS_PAGE, 0x80341007u);
    // Page 0 is still answered, so this failure comes after part of the list has been read;
    // position 23 needs page 2, which is never reached.
    second.atTelegram = s.camera->TelegramCount() + 2; // the query for page 1
    s.camera->InjectFault(second);
    FirmwareVersion v;
    EXPECT_EQ(s.engine.GetCameraDeviceVersion(23, v), 0x80341007u);
    EXPECT_EQ(s.PagesAsked(), (std::vector<unsigned>{0, 1}));
}

// Without a camera the call returns ERR_NOT_READY and still sets Variant to 0xFFFF.
TEST(CameraDeviceVersionFallback, WithoutCamera) {
    CProgEngine engine;
    FirmwareVersion v;
    EXPECT_EQ(engine.GetCameraDeviceVersion(0, v), ERR_NOT_READY);
    EXPECT_EQ(v.Variant, 0xFFFF);
}

// --- the camera constraint check ------------------------------------------------------------

struct CamCase {
    const char* name;
    // Edits the block built by TestBlock before it is written into the packet.
    std::function<void(DeviceBlock&)> edit;
    Result result;
    std::vector<std::string> errors; // CheckPacketFileCam's error entries
};

std::ostream& operator<<(std::ostream& out, const CamCase& c) {
    return out << c.name;
}

std::vector<CamCase> CamCases() {
    return {
        {"AnyCameraOfTheType", [](DeviceBlock&) {}, RESULT_OK, {}},
        {"SerialMatches", [](DeviceBlock& b) { b.SerialNumber = SERIAL; }, RESULT_OK, {}},
        {"SerialDiffers",
         [](DeviceBlock& b) { b.SerialNumber = 5; },
         ERR_CAM_SERIAL,
         {"ERROR CheckPacketFileCam serialnumber 5: camera serialnumber 21040017 not supported"}},
        {"TypeMissing",
         [](DeviceBlock& b) {
             // A different camera type with any subtype (0xFFFF) does not match the camera's
             // 0x0120.
             b.CamTypes[0] = {0x0121, 0xFFFF};
         },
         ERR_CAM_TYPE,
         {"ERROR CheckPacketFileCam camera connected camtyp 0x0120, subtyp 0x   1 not found in "
          "packet"}},
        {"OtherSubtypeOnly",
         [](DeviceBlock& b) {
             // Only subtype 2 is listed, so the camera's subtype 1 is not found.
             b.CamTypes[0] = {0x0120, 2};
         },
         ERR_CAM_TYPE,
         {"ERROR CheckPacketFileCam camera connected camtyp 0x0120, subtyp 0x   1 not found in "
          "packet"}},
        {"OtherSubtypeThenAny",
         [](DeviceBlock& b) {
             // The search goes past the first entry: subtype 2 does not match, then the
             // any-subtype entry of the same type does.
             b.CamTypes[0] = {0x0120, 2};
             b.CamTypes[1] = {0x0120, 0xFFFF};
         },
         RESULT_OK,
         {}},
        {"ExactSubtypeAfterAnEmptyEntry",
         [](DeviceBlock& b) {
             // An all-0xFFFF entry does not end the search; the exact match at index 5 is still
             // found.
             b.CamTypes[0] = {0xFFFF, 0xFFFF};
             b.CamTypes[5] = {0x0120, 1};
         },
         RESULT_OK,
         {}},
        {"TooLowToUpgrade",
         [](DeviceBlock& b) { b.VersionRanges[7].UpgradeMin = 106; },
         ERR_CAM_VERSION,
         {"ERROR CheckPacketFileCam camera version device 7 to low to upgrade"}},
        {"UpgradeMaxAtTheInstalledVersion",
         [](DeviceBlock& b) { b.VersionRanges[7].UpgradeMax = 105; },
         RESULT_OK,
         {}},
        {"TooHighToUpgrade",
         [](DeviceBlock& b) { b.VersionRanges[7].UpgradeMax = 104; },
         ERR_CAM_VERSION,
         {"ERROR CheckPacketFileCam camera version device 7 to high to upgrade"}},
        {"TooLowToDowngrade",
         [](DeviceBlock& b) { b.VersionRanges[2].DowngradeMin = 211; },
         ERR_CAM_VERSION,
         {"ERROR CheckPacketFileCam camera version device 2 to low to downgrade"}},
        {"TooHighToDowngrade",
         [](DeviceBlock& b) { b.VersionRanges[2] = {200, 300, 0xFFFF, 205, 0xFFFF, 0xFFFF}; },
         ERR_CAM_VERSION,
         {"ERROR CheckPacketFileCam camera version device 2 to high to downgrade"}},
        {"VariantTooLow",
         [](DeviceBlock& b) { b.VersionRanges[7].VariantMin = 4; },
         ERR_CAM_VARIANT,
         {"ERROR CheckPacketFileCam camera variant device 7 to low"}},
        {"VariantTooHigh",
         [](DeviceBlock& b) { b.VersionRanges[7].VariantMax = 2; },
         ERR_CAM_VARIANT,
         {"ERROR CheckPacketFileCam camera variant device 7 to high"}},
        {"FirstFailureEndsTheBlock",
         [](DeviceBlock& b) {
             // The FPGA comes first in the block and fails, so only its entry is logged and the
             // EEPROM's range is never reached.
             b.VersionRanges[7].UpgradeMin = 106;
             b.VersionRanges[2].DowngradeMax = 205;
         },
         ERR_CAM_VERSION,
         {"ERROR CheckPacketFileCam camera version device 7 to low to upgrade"}},
        {"DeviceNotListed",
         [](DeviceBlock& b) {
             // The camera's list has no position 20, so the check ends with ERR_CAM_NO_DEVICE_AT
             // and writes no error entry of this operation.
             b.Devices[0].DevNum = 20;
             b.VersionRanges[2].DowngradeMax = 205; // not reached
         },
         ERR_CAM_NO_DEVICE_AT,
         {}},
        {"DeviceNumber150NotChecked",
         [](DeviceBlock& b) {
             // With DevNum 150 the FPGA is not checked, so the raised UpgradeMin at index 7 has no
             // effect and the call succeeds.
             b.Devices[0].DevNum = 150;
             b.VersionRanges[7].UpgradeMin = 106;
         },
         RESULT_OK,
         {}},
    };
}

class CheckPacketFileCam : public ::testing::TestWithParam<CamCase> {};

TEST_P(CheckPacketFileCam, ResultAndLog) {
    const CamCase& c = GetParam();
    EngineOnCamera s;
    ASSERT_EQ(s.engine.SetCamera(s.cam.get()), RESULT_OK);
    DeviceBlock block = TestBlock();
    c.edit(block);
    const auto path = s.Write(TestPacket(block).Build());
    // CheckPacketFileCam is refused with ERR_NOT_READY unless the consistency check of the file
    // has succeeded first.
    ASSERT_EQ(s.engine.CheckPacketFile(path, CHECK_OPTION_V2_ONLY), RESULT_OK);
    EXPECT_EQ(s.engine.CheckPacketFileCam(path), c.result);
    EXPECT_EQ(s.Errors("CheckPacketFileCam"), c.errors);
    EXPECT_TRUE(s.Logged("CheckPacketFileCam open file " + path.string() + " done"));
    EXPECT_TRUE(s.Logged("CheckPacketFileCam file with format version 2.0 or greater"));
    EXPECT_TRUE(s.Logged("CheckPacketFileCam device DEVICE_NUM_FH_EXT found"));
}

INSTANTIATE_TEST_SUITE_P(All, CheckPacketFileCam, ::testing::ValuesIn(CamCases()), CaseName());

// The limit the camera broke is kept for the front end's words: device, limit, value, version.
TEST(CheckPacketFileCamState, TheBrokenLimitIsKeptUntilTheNextCheck) {
    EngineOnCamera s;
    ASSERT_EQ(s.engine.SetCamera(s.cam.get()), RESULT_OK);
    DeviceBlock block = TestBlock();
    block.VersionRanges[7].UpgradeMin = 106;
    const auto broken = s.Write(TestPacket(block).Build(), "broken.ppg");
    ASSERT_EQ(s.engine.CheckPacketFile(broken, CHECK_OPTION_V2_ONLY), RESULT_OK);
    EXPECT_EQ(s.engine.CheckPacketFileCam(broken), ERR_CAM_VERSION);
    // After a failure the engine holds the broken limit: the device's name, which limit, the
    // packet's value 106 and the installed 105.
    ASSERT_TRUE(s.engine.GetBrokenLimit());
    const CProgEngine::BrokenLimit& limit = *s.engine.GetBrokenLimit();
    EXPECT_EQ(limit.device, "FPGA");
    EXPECT_EQ(limit.limit, RangeLimit::UpgradeMin);
    EXPECT_EQ(limit.value, 106);
    EXPECT_EQ(limit.installed.Value(), 105);

    // A later check that passes clears the stored limit.
    const auto fine = s.Write(TestPacket(TestBlock()).Build(), "fine.ppg");
    ASSERT_EQ(s.engine.CheckPacketFile(fine, CHECK_OPTION_V2_ONLY), RESULT_OK);
    EXPECT_EQ(s.engine.CheckPacketFileCam(fine), RESULT_OK);
    EXPECT_FALSE(s.engine.GetBrokenLimit());
}

TEST(CheckPacketFileCamState, RefusedBeforeTheCheckAndWithoutCamera) {
    EngineOnCamera s;
    const auto path = s.Write(TestPacket(TestBlock()).Build());
    // A missing file fails with ERR_FILE_OPEN before anything else is looked at. An existing file
    // is refused first because it is unchecked, then, once checked, because no camera is attached.
    EXPECT_EQ(s.engine.CheckPacketFileCam(s.dir / "missing.ppg"), ERR_FILE_OPEN);
    EXPECT_EQ(s.engine.CheckPacketFileCam(path), ERR_NOT_READY);
    // With options 0 the consistency check needs no camera and succeeds.
    ASSERT_EQ(s.engine.CheckPacketFile(path, 0), RESULT_OK);
    EXPECT_EQ(s.engine.CheckPacketFileCam(path), ERR_NOT_READY);
    EXPECT_EQ(
        s.Errors("CheckPacketFileCam"),
        (std::vector<std::string>{
            "ERROR CheckPacketFileCam open file " + (s.dir / "missing.ppg").string() + " failed",
            "ERROR CheckPacketFileCam consistence of file must be checked before",
            "ERROR CheckPacketFileCam no camera connected"}));
}

TEST(CheckPacketFileCamState, OlderFormatIsRefused) {
    EngineOnCamera s;
    ASSERT_EQ(s.engine.SetCamera(s.cam.get()), RESULT_OK);
    // A format 1 packet passes the consistency check with options 0, but the camera check accepts
    // only format 2 files.
    PacketBuilder b = PacketBuilder::Format1(105);
    b.AddData(0, FillCounter(100));
    const auto path = s.Write(b.Build());
    ASSERT_EQ(s.engine.CheckPacketFile(path, 0), RESULT_OK);
    EXPECT_EQ(s.engine.CheckPacketFileCam(path), ERR_PACKET_TOO_OLD);
    EXPECT_TRUE(s.Logged("CheckPacketFileCam file with format version 1.99 or smaller"));
    EXPECT_TRUE(s.Logged("ERROR CheckPacketFileCam only 2.xx Files allowed"));
}

TEST(CheckPacketFileCamState, BootLoaderSkipsTheVersions) {
    sim::SimCameraConfig config = TestCamera();
    config.startMode = sim::SimMode::CameraBootloader;
    EngineOnCamera s(config);
    ASSERT_EQ(s.engine.SetCamera(s.cam.get()), RESULT_OK);
    DeviceBlock block = TestBlock();
    block.VersionRanges[7].UpgradeMin = 106;
    const auto path = s.Write(TestPacket(block).Build());
    ASSERT_EQ(s.engine.CheckPacketFile(path, 0), RESULT_OK);
    // In the boot loader the version ranges are skipped: an error entry is written, but the call
    // still succeeds and no page query is sent.
    EXPECT_EQ(s.engine.CheckPacketFileCam(path), RESULT_OK);
    EXPECT_EQ(s.Errors("CheckPacketFileCam"),
              (std::vector<std::string>{"ERROR CheckPacketFileCam camera connected is in "
                                        "bootloader no check for device versions"}));
    EXPECT_EQ(s.Sent(CMD_GET_FIRMWARE_VERSIONS_PAGE), 0u);

    // Serial number and camera type are still checked.
    block.SerialNumber = 1;
    // The same block with serial 1 against the camera's SERIAL shows that the serial check still
    // runs in the boot loader.
    const auto other = s.Write(TestPacket(block).Build(), "other.ppg");
    ASSERT_EQ(s.engine.CheckPacketFile(other, 0), RESULT_OK);
    EXPECT_EQ(s.engine.CheckPacketFileCam(other), ERR_CAM_SERIAL);
}

TEST(CheckPacketFileCamState, SilentCameraGivesItsOwnError) {
    EngineOnCamera s;
    ASSERT_EQ(s.engine.SetCamera(s.cam.get()), RESULT_OK);
    const auto path = s.Write(TestPacket(TestBlock()).Build());
    ASSERT_EQ(s.engine.CheckPacketFile(path, 0), RESULT_OK);
    s.camera->InjectFault(Fault(sim::SimFaultKind::NoResponse, CMD_GET_FIRMWARE_VERSIONS_PAGE));
    const Result r = s.engine.CheckPacketFileCam(path);
    EXPECT_NE(r, RESULT_OK);
    // Only the upper 16 bits are compared, so any code of that group fails this check.
    EXPECT_NE(r & 0xFFFF0000u, 0x80110000u); // not one of the constraint codes
}

// --- the camera options of the consistency check --------------------------------------------

struct OptionCase {
    const char* name;
    std::function<void(DeviceBlock&)> edit;
    Result result;
    std::vector<std::string> lines; // entries that must appear, in this order
};

std::ostream& operator<<(std::ostream& out, const OptionCase& c) {
    return out << c.name;
}

// With the camera options set, CheckPacketFile itself checks the block against the attached camera
// and logs each step; a case lists the entries that must appear.
std::vector<OptionCase> OptionCases() {
    const std::string op = "CheckPacketFile ";
    return {
        {"AllPass",
         [](DeviceBlock&) {},
         RESULT_OK,
         {op + "camera connected & CHECK_OPTION_CAMERA check packet constraints",
          op + "no camera variant check", op + "no camera serialnumber check",
          op + "check for matching camtype's", op + "matching camtype found, no subtyp check",
          op + "check for firmware version range"}},
        {"VariantZeroMatches",
         [](DeviceBlock& b) { b.CameraVariant = 0; },
         RESULT_OK,
         {op + "overall camera variant ok"}},
        {"VariantNeverFilled",
         [](DeviceBlock& b) { b.CameraVariant = 5; },
         ERR_CAM_VARIANT,
         {"ERROR " + op + "camera variant 0x0000 not supported"}},
        {"SerialMatches",
         [](DeviceBlock& b) { b.SerialNumber = SERIAL; },
         RESULT_OK,
         {op + "camera serialnumber ok 21040017"}},
        {"SerialDiffers",
         [](DeviceBlock& b) { b.SerialNumber = 3; },
         ERR_CAM_SERIAL,
         {"ERROR " + op + "camera serialnumber 21040017 not supported"}},
        {"SubtypeSearch",
         [](DeviceBlock& b) {
             // The search logs "no camtype check" for the subtype 2 entry and then takes the
             // any-subtype entry.
             b.CamTypes[0] = {0x0120, 2};
             b.CamTypes[1] = {0x0120, 0xFFFF};
         },
         RESULT_OK,
         {op + "no camtype check", op + "matching camtype found, no subtyp check"}},
        {"ExactSubtype",
         [](DeviceBlock& b) {
             b.CamTypes[0] = {0x0120, 1};
         },
         RESULT_OK,
         {op + "matching camtype + subtype found"}},
        {"TypeMissing",
         [](DeviceBlock& b) {
             b.CamTypes[0] = {0x0300, 0xFFFF};
         },
         ERR_CAM_TYPE,
         {"ERROR " + op + "camera connected camtyp 0x0120, subtyp 0x0001 not found in packet"}},
        // Ranges are looked up by table position, which also selects the camera's list entry:
        // position 0 is the FX3 (1.04) in this camera.
        {"VersionOutOfRange",
         [](DeviceBlock& b) { b.VersionRanges[0].UpgradeMin = 105; },
         ERR_CAM_VERSION,
         {"ERROR " + op + "camera version device 0 to low to upgrade"}},
        {"VariantOutOfRange",
         [](DeviceBlock& b) { b.VersionRanges[0].VariantMax = 0; },
         ERR_CAM_VERSION,
         {"ERROR " + op + "camera variant device 0 to high"}},
    };
}

class CheckPacketFileCameraOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(CheckPacketFileCameraOptions, ResultAndLog) {
    const OptionCase& c = GetParam();
    EngineOnCamera s;
    ASSERT_EQ(s.engine.SetCamera(s.cam.get()), RESULT_OK);
    DeviceBlock block = TestBlock();
    c.edit(block);
    // The engine's device table is set from the same block that the packet carries.
    ASSERT_EQ(s.engine.SetDeviceTable(block.Devices.data(), 2), RESULT_OK);
    const auto path = s.Write(TestPacket(block).Build());
    EXPECT_EQ(s.engine.CheckPacketFile(path, CHECK_OPTION_V2_ONLY | CHECK_OPTION_CAMERA |
                                                 CHECK_OPTION_CAMTYPE | CHECK_OPTION_VERSION),
              c.result);
    // The packet counts as checked only when the check returned RESULT_OK.
    EXPECT_EQ(s.engine.IsPacketChecked(), c.result == RESULT_OK);
    const auto lines = s.LogLines();
    // Each search starts where the last entry was found, so the entries must appear in the listed
    // order. Once one is missing, at stays at end and all later entries fail too.
    auto at = lines.begin();
    for (const auto& expected : c.lines) {
        at = std::find(at, lines.end(), expected);
        EXPECT_NE(at, lines.end()) << expected;
    }
}

INSTANTIATE_TEST_SUITE_P(All, CheckPacketFileCameraOptions, ::testing::ValuesIn(OptionCases()),
                         CaseName());

TEST(CheckPacketFileVersionRange, WalkGoesOnAndTheResultWins) {
    EngineOnCamera s;
    ASSERT_EQ(s.engine.SetCamera(s.cam.get()), RESULT_OK);
    DeviceBlock block = TestBlock();
    block.VersionRanges[0].UpgradeMin = 105;
    ASSERT_EQ(s.engine.SetDeviceTable(block.Devices.data(), 2), RESULT_OK);
    const std::uint32_t options = CHECK_OPTION_CAMERA | CHECK_OPTION_VERSION;

    const auto path = s.Write(TestPacket(block).Build());
    // The range failure does not end the walk: the table of contents still records the EEPROM
    // entry after it, but the packet is not marked as checked.
    EXPECT_EQ(s.engine.CheckPacketFile(path, options), ERR_CAM_VERSION);
    const PacketToc& toc = s.engine.GetPacketToc();
    EXPECT_EQ(toc[1].DevCode, 0x8203u);
    EXPECT_EQ(toc[2].DevCode, 0x8303u); // walked after the failure
    EXPECT_FALSE(s.engine.IsPacketChecked());

    // A walk that then leaves the file still reports the range failure.
    PacketBuilder b = PacketBuilder::Format2(64);
    b.AddDeviceBlock(block).AddData(DataEntry{0x8203, 0, {}, FillCounter(64), 0x10000});
    EXPECT_EQ(s.engine.CheckPacketFile(s.Write(b.Build(), "cut.ppg"), options), ERR_CAM_VERSION);
    // The same file without the camera options fails its checksum, so with them the range failure
    // is returned in place of that error.
    EXPECT_EQ(s.engine.CheckPacketFile(s.dir / "cut.ppg", 0), ERR_PACKET_CHECKSUM);
}

// --- device info texts and a whole load -------------------------------------------------------

TEST(DeviceInfoText, SelectorFromTheDeviceFlags) {
    sim::SimCameraConfig config = TestCamera();
    // Texts keyed 0x10000 and 0x10001 are served for table positions 0 and 1 (devices 7 and 2);
    // the device's own text is served only when asked for by number.
    config.devices[1].infoText = "FPGA by number";
    config.infoTexts[0x10000] = "first device";
    config.infoTexts[0x10001] = "another device with a forty byte text!!!";
    EngineOnCamera s(config);
    ASSERT_EQ(s.engine.SetCamera(s.cam.get()), RESULT_OK);

    DEVICE_DESC devices[2] = {MakeDevice("FPGA", 0x8203, 7), MakeDevice("EEPROM", 0x8303, 2)};
    devices[0].Flags = UPDATE_FLAG_INFO;
    devices[1].Flags = UPDATE_FLAG_INFO;
    ASSERT_EQ(s.engine.SetDeviceTable(devices, 2), RESULT_OK);
    char text[64];
    ASSERT_EQ(s.engine.GetDeviceInfoText(7, text, sizeof text), RESULT_OK);
    EXPECT_STREQ(text, "first device");
    ASSERT_EQ(s.engine.GetDeviceInfoText(2, text, sizeof text), RESULT_OK);
    EXPECT_STREQ(text, "another device with a forty byte text!!!");
    // With a length of 7 only "another" is copied; no terminator is checked.
    ASSERT_EQ(s.engine.GetDeviceInfoText(2, text, 7), RESULT_OK); // cut at the length
    EXPECT_EQ(std::string(text, 7), "another");

    wchar_t wide[64];
    std::fill(std::begin(wide), std::end(wide), L'Q');
    ASSERT_EQ(s.engine.GetDeviceInfoTextW(7, wide, 8), RESULT_OK);
    EXPECT_EQ(std::wstring(wide, 9), L"first deQ"); // cut at 8, the rest untouched
    // Index 3 still holds the 's' written by the call before, which shows that nothing past the
    // length is touched.
    ASSERT_EQ(s.engine.GetDeviceInfoTextW(7, wide, 3), RESULT_OK);
    EXPECT_EQ(std::wstring(wide, 4), L"firs"); // cut at 3, the rest untouched

    devices[1].Flags |= UPDATE_FLAG_INFO_BY_NUM; // any device: every text by number
    ASSERT_EQ(s.engine.SetDeviceTable(devices, 2), RESULT_OK);
    ASSERT_EQ(s.engine.GetDeviceInfoText(7, text, sizeof text), RESULT_OK);
    EXPECT_STREQ(text, "FPGA by number");
    // By number the selector is 0x20000 plus the device number, read little-endian from raw bytes
    // 4 to 6. The camera has no text for device 3, and its parameter error is returned as it is.
    EXPECT_EQ(s.engine.GetDeviceInfoText(3, text, sizeof text), sim::SIM_ERR_PARAMETER);
    const auto t = s.camera->ReceivedTelegrams();
    EXPECT_EQ(t.back().code, CMD_GET_INFO_TEXT);
    EXPECT_EQ(t.back().raw[4] | t.back().raw[5] << 8 | t.back().raw[6] << 16, 0x20003);
}

// The whole sequence runs in the order the calls need: check the file, count and fetch its
// devices, check it against the camera, set the device table, then load each device's data.
TEST(PacketLoad, WholeLoadOnTheCamera) {
    EngineOnCamera s;
    ASSERT_EQ(s.engine.SetCamera(s.cam.get()), RESULT_OK);
    DeviceBlock block = TestBlock();
    block.RebootWait = 9;
    block.SerialNumber = SERIAL;
    const auto path = s.Write(TestPacket(block).Build());

    ASSERT_EQ(s.engine.CheckPacketFile(path, CHECK_OPTION_V2_ONLY), RESULT_OK);
    std::uint32_t count = 0;
    // With a null table the call only sets count; the second call fills a table of that size.
    ASSERT_EQ(s.engine.GetPacketFileDevices(path, nullptr, count), RESULT_OK);
    std::vector<DEVICE_DESC> table(count);
    ASSERT_EQ(s.engine.GetPacketFileDevices(path, table.data(), count), RESULT_OK);
    ASSERT_EQ(s.engine.CheckPacketFileCam(path), RESULT_OK);
    ASSERT_EQ(s.engine.SetDeviceTable(table.data(), static_cast<int>(count)), RESULT_OK);
    // The block's RebootWait of 9 shows up in the engine's timing after the device table is set.
    EXPECT_EQ(s.engine.GetTiming().RebootWait, 9u);

    const Bytes expected[2] = {FillCounter(600), FillCounter(64, 9)};
    for (int i = 0; i < 2; ++i) {
        FirmwareVersion v;
        ASSERT_EQ(s.engine.GetPacketFW(i, v), RESULT_OK);
        ASSERT_EQ(s.engine.LoadFirmwareData(i, path), RESULT_OK);
        ASSERT_EQ(s.engine.GetImageLen(i), expected[i].size());
        EXPECT_TRUE(std::equal(expected[i].begin(), expected[i].end(), s.engine.GetImage(i)));
    }
    FirmwareVersion v;
    ASSERT_EQ(s.engine.GetPacketFW(0, v), RESULT_OK);
    EXPECT_EQ(v, (FirmwareVersion{6, 1, 3, {}}));

    const auto image = s.dir / "fx3_temp.img";
    // The image of table position 1, the EEPROM, is written, and the file must hold exactly its 64
    // bytes.
    ASSERT_EQ(s.engine.WriteDeviceImage(1, image), RESULT_OK);
    const std::string written = ReadWholeFile(image);
    EXPECT_EQ(Bytes(written.begin(), written.end()), expected[1]);
}

// After a successful check the file is replaced by a damaged one.
class CameraCheckOnDamage : public ::testing::TestWithParam<DamageCase> {};

// The damaged file is read again by the camera check, which must end with one of the listed codes.
// Read failures, and format damage in cases whose names start with "Letters", must give their
// exact code.
TEST_P(CameraCheckOnDamage, ReturnsItsCode) {
    EngineOnCamera s;
    ASSERT_EQ(s.engine.SetCamera(s.cam.get()), RESULT_OK);
    DeviceBlock block = TestBlock();
    const auto path = s.Write(TestPacket(block).Build());
    ASSERT_EQ(s.engine.CheckPacketFile(path, 0), RESULT_OK);
    WriteBytes(path, GetParam().bytes);
    const Result r = s.engine.CheckPacketFileCam(path);
    EXPECT_THAT(r,
                ::testing::AnyOf(RESULT_OK, ERR_FILE_READ, ERR_PACKET_FORMAT, ERR_PACKET_TOO_OLD,
                                 ERR_CAM_TYPE, ERR_CAM_VERSION, ERR_CAM_VARIANT, ERR_CAM_SERIAL));
    if (GetParam().checkResult == ERR_FILE_READ) {
        EXPECT_EQ(r, ERR_FILE_READ);
    }
    if (GetParam().checkResult == ERR_PACKET_FORMAT &&
        std::string(GetParam().name).rfind("Letters", 0) == 0) {
        EXPECT_EQ(r, ERR_PACKET_FORMAT);
    }
}

INSTANTIATE_TEST_SUITE_P(All, CameraCheckOnDamage, ::testing::ValuesIn(DamageCases()), CaseName());

} // namespace
} // namespace qir::test
