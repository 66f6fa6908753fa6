// The camera report printed when a packet is loaded: name, serial number, state and every
// device of the camera's version list, over as many pages as the camera has.
#include "tests/manager/ManagerOnSim.h"

#include "core/StringTable.h"

#include <algorithm>

namespace qir::test {
namespace {

using CameraReport = ManagerOnSim;

// Copies a string-table entry so it can be concatenated with std::string.
std::string S(std::uint32_t id) {
    return std::string(LoadString(id));
}

// Codes counted among the simulated camera's received commands and bound to an injected fault
// below.
constexpr std::uint16_t GET_FIRMWARE_VERSIONS_PAGE = 0x0D10;
constexpr std::uint16_t GET_CAMERA_TYPE = 0x0110;

// A camera with n devices D01, D02, ...; device k has variant k, version 1.k.
sim::SimCameraConfig CameraWithDevices(int n) {
    // Starts from the default configuration, so everything except the device list stays as usual.
    sim::SimCameraConfig c = sim::DefaultSimCameraConfig();
    c.devices.clear();
    for (int k = 1; k <= n; ++k) {
        sim::SimDeviceConfig d;
        d.name = FormatText("D%02d", k);
        // Codes from 0x9001 and numbers from 0 keep each device distinct; the packet below names
        // D01 by code 0x9001 and number 0.
        d.devCode = static_cast<std::uint16_t>(0x9000 + k);
        d.devNum = static_cast<std::uint32_t>(k - 1);
        d.minor = static_cast<std::uint8_t>(k);
        d.major = 1;
        d.variant = static_cast<std::uint16_t>(k);
        d.size = 0x1000;
        c.devices.push_back(d);
    }
    return c;
}

std::string Padded(std::string s, std::size_t width) {
    // Pads with spaces to at least width characters and never shortens, e.g. "D03" at width 16
    // gains 13 spaces.
    s.resize(std::max(s.size(), width), ' ');
    return s;
}

// The report line of device k as the user sees it.
std::string EntryLine(int k) {
    // For k = 7 this gives " 7) 007 V01.07 D07" with the name padded to 16 characters, then " \n";
    // for k = 12 it gives "12) 012 V01.12 D12" and the same padding.
    const std::string number = (k < 10 ? " " : "") + std::to_string(k) + ")";
    const std::string variant = std::string(k < 10 ? "00" : "0") + std::to_string(k);
    const std::string version = std::string("V01.") + (k < 10 ? "0" : "") + std::to_string(k);
    return number + " " + variant + " " + version + " " + Padded(FormatText("D%02d", k), 16) +
           " \n";
}

// A device count and the number of version-page requests the report should send for it.
struct PagingCase {
    int devices;
    std::size_t pageRequests;
};

class CameraReportPaging : public ManagerOnSim, public ::testing::WithParamInterface<PagingCase> {};

TEST_P(CameraReportPaging, ListsEveryDeviceOnceInOrder) {
    const PagingCase c = GetParam();
    // Replaces the fixture's camera before the packet is loaded, so the whole run sees the
    // configured device list.
    camera = std::make_shared<sim::SimCamera>(CameraWithDevices(c.devices));
    PacketSpec spec;
    // The packet names only D01; the report must still list every device the camera has.
    spec.devices = {Device("D01", 0x9001, 0, UPDATE_FLAG_FLASH, 0xFF)};
    spec.images = {FillCounter(256)};
    ASSERT_EQ(manager->LoadPacket(Write(BuildPacket(spec))), RESULT_OK);
    // The count is cumulative, so the difference taken around OnGetCameraFW isolates the report's
    // own requests from any that LoadPacket sent.
    auto pageRequests = [&] {
        const auto codes = camera->ReceivedCodes();
        return static_cast<std::size_t>(
            std::count(codes.begin(), codes.end(), GET_FIRMWARE_VERSIONS_PAGE));
    };
    const std::size_t pagesBefore = pageRequests();
    text.calls.clear();

    manager->OnGetCameraFW();

    std::vector<std::string> entries;
    // Device lines are recognised by ')' as their third character, as in " 7)" or "12)"; the other
    // report lines are left out.
    std::copy_if(text.calls.begin(), text.calls.end(), std::back_inserter(entries),
                 [](const std::string& s) { return s.size() > 3 && s[2] == ')'; });
    std::vector<std::string> expected;
    for (int k = 1; k <= c.devices; ++k)
        expected.push_back(EntryLine(k));
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(pageRequests() - pagesBefore, c.pageRequests);

    // The same list in data form, also from a camera opened without a packet.
    ASSERT_EQ(manager->OpenCameraOnly(), RESULT_OK);
    // Qualified because CameraReport in this namespace is the fixture alias.
    qir::CameraReport report;
    ASSERT_EQ(manager->GetCameraReport(report), RESULT_OK);
    EXPECT_EQ(report.deviceCount, c.devices);
    ASSERT_EQ(report.devices.size(), static_cast<std::size_t>(c.devices));
    for (int k = 1; k <= c.devices; ++k) {
        const auto& d = report.devices[static_cast<std::size_t>(k - 1)];
        EXPECT_EQ(d.number, k);
        EXPECT_EQ(d.name, FormatText("D%02d", k));
        EXPECT_EQ(d.minor, k);
        EXPECT_EQ(d.variant, k);
    }
    EXPECT_FALSE(report.inBootloader);
}

TEST_F(CameraReport, ReportWithoutPacketNeedsACamera) {
    // Without a plugged camera, opening fails with ERR_PIPES and the report then refuses with
    // ERR_NOT_READY, leaving the device list empty.
    cameraPlugged = false;
    EXPECT_EQ(manager->OpenCameraOnly(), ERR_PIPES);
    qir::CameraReport report;
    EXPECT_EQ(manager->GetCameraReport(report), ERR_NOT_READY);
    EXPECT_TRUE(report.devices.empty());
}

// Rows pair device counts with page requests: 3 and 10 devices need none, 20 and 25 need two each;
// each row is named by its device count.
INSTANTIATE_TEST_SUITE_P(Pages, CameraReportPaging,
                         ::testing::Values(PagingCase{25, 2}, PagingCase{20, 2}, PagingCase{10, 0},
                                           PagingCase{3, 0}),
                         [](const auto& row) { return std::to_string(row.param.devices); });

TEST_F(CameraReport, UnansweredCameraTypeShowsNoSerialNumber) {
    ASSERT_EQ(manager->LoadPacket(Write(BuildPacket(OthersPacketSpec()))), RESULT_OK);
    sim::SimFault fault;
    // An error answer to the camera-type command leaves the serial number shown as not available,
    // while the state still reads application.
    fault.kind = sim::SimFaultKind::ErrorCode;
    fault.code = GET_CAMERA_TYPE;
    fault.errorCode = 0x80341007u;
    camera->InjectFault(fault);
    text.calls.clear();

    manager->OnGetCameraFW();
    ASSERT_FALSE(text.calls.empty());
    EXPECT_EQ(text.calls[0], S(IDS_CAMERA) + "QIR SimCam 3 SNr.:" + S(IDS_NOT_AVAILABLE) +
                                 S(IDS_CURRENTLY_IN) + S(IDS_APPLICATION) + "\n");
}

TEST_F(CameraReport, CameraInItsBootLoaderIsReportedSo) {
    sim::SimCameraConfig config = sim::DefaultSimCameraConfig();
    config.startMode = sim::SimMode::CameraBootloader;
    camera = std::make_shared<sim::SimCamera>(config);
    ASSERT_EQ(manager->LoadPacket(Write(BuildPacket(OthersPacketSpec()))), RESULT_OK);
    // The bootloader state is read from the texts LoadPacket itself printed, at index 1; the log
    // receives the same camera line in its own spacing.
    EXPECT_EQ(text.calls[1], S(IDS_CAMERA) + "QIR SimCam 3 SNr.:  21040017 " + S(IDS_CURRENTLY_IN) +
                                 S(IDS_BOOTLOADER) + "\n");
    EXPECT_TRUE(Logged("Camera QIR SimCam 3 SNr.:  21040017  currently in Bootloader"));
}

TEST_F(CameraReport, DeviceTextsOfTheLoadedPacketGoToTheLog) {
    PacketSpec spec = OthersPacketSpec();
    for (auto& d : spec.devices)
        d.Flags |= UPDATE_FLAG_INFO_BY_NUM;
    ASSERT_EQ(manager->LoadPacket(Write(BuildPacket(spec))), RESULT_OK);
    text.calls.clear();

    manager->OnGetCameraFW();
    EXPECT_TRUE(Logged(" 2) 003 V02.12 FPGA FPGA configuration flash"));
    EXPECT_TRUE(Logged(" 3) 000 V01.01 EEPROM Calibration EEPROM"));
    EXPECT_EQ(text.calls[3], " 2) 003 V02.12 FPGA             \n");
}

} // namespace
} // namespace qir::test
