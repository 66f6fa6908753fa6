// What the camera panel shows: each device of the packet beside the camera's version, and what
// Program Camera does with it.
#include "front/dialog/CameraPanelContent.h"

#include <gtest/gtest.h>

namespace qir {
namespace {

// SampleCamera sets every known flag, so DescribeCamera treats the report as an identified camera
// in application state. Its three listed devices supply the installed versions that the packet
// rows are compared against.
CameraReport SampleCamera() {
    CameraReport c;
    c.bootStateKnown = c.typeKnown = c.nameKnown = c.devicesKnown = true;
    c.name = "QIR SimCam 3";
    c.serialNumber = 21040017;
    c.deviceCount = 3;
    // The last three numbers of each entry show up in the rows as variant, major and minor: {1,
    // "FX3", 1, 4, 1} is shown as "001 V01.04", and {3, "EEPROM", 1, 2, 0} as "000 V01.02".
    c.devices = {{1, "FX3", 1, 4, 1}, {2, "FPGA", 2, 12, 3}, {3, "EEPROM", 1, 2, 0}};
    return c;
}

// Device builds one packet entry. The int arguments are narrowed to the version's field widths: 8
// bits for major and minor, 16 bits for variant.
PacketDeviceVersion Device(std::string name, std::uint32_t devNum, int major, int minor,
                           int variant) {
    PacketDeviceVersion d;
    d.name = std::move(name);
    d.devNum = devNum;
    d.version.Major = static_cast<std::uint8_t>(major);
    d.version.Minor = static_cast<std::uint8_t>(minor);
    d.version.Variant = static_cast<std::uint16_t>(variant);
    return d;
}

TEST(CameraPanelContent, EachPacketDeviceBesideTheCamerasVersion) {
    std::vector<PacketDeviceVersion> packet = {
        Device("FX3", 0, 1, 5, 1), Device("FPGA", 1, 2, 13, 3), Device("EEPROM", 2, 1, 2, 0),
        Device("SENSOR", 7, 1, 0, 0)};
    // Ram-only wins over the version comparison: packet V01.05 against installed V01.04 would
    // otherwise give Update, as the FPGA row does with 2.13 against 2.12.
    packet[0].ramOnly = true;
    const CameraPanelContent c = DescribeCamera(SampleCamera(), packet);
    ASSERT_TRUE(c.cameraKnown);
    EXPECT_EQ(c.name, "QIR SimCam 3");
    EXPECT_EQ(c.serial, "21040017");
    EXPECT_EQ(c.state, CameraState::Application);
    ASSERT_EQ(c.rows.size(), 4u);
    EXPECT_EQ(c.rows[0].installed, "001 V01.04");
    EXPECT_EQ(c.rows[0].packet, "001 V01.05");
    EXPECT_EQ(c.rows[0].action, DeviceAction::RamOnly);
    EXPECT_EQ(c.rows[1].device, "FPGA");
    EXPECT_EQ(c.rows[1].action, DeviceAction::Update);
    EXPECT_EQ(c.rows[2].installed, "000 V01.02");
    // Equal major, minor and variant (1.02, variant 0 on both sides) give UpToDate.
    EXPECT_EQ(c.rows[2].action, DeviceAction::UpToDate);
    // A device the camera does not list.
    EXPECT_EQ(c.rows[3].installed, "-");
    EXPECT_EQ(c.rows[3].action, DeviceAction::Update);
}

TEST(CameraPanelContent, ACameraInABootLoaderFinishesEveryDevice) {
    CameraReport c = SampleCamera();
    // In a boot loader with no device list, every packet device gets no installed version and the
    // action Finish.
    c.inBootloader = true;
    c.devices.clear();
    const CameraPanelContent boot = DescribeCamera(c, {Device("FPGA", 1, 2, 13, 3)});
    EXPECT_EQ(boot.state, CameraState::BootLoader);
    ASSERT_EQ(boot.rows.size(), 1u);
    EXPECT_EQ(boot.rows[0].installed, "-");
    EXPECT_EQ(boot.rows[0].action, DeviceAction::Finish);

    // A ROM boot loader with type and name unknown shows "-" as its serial, even though the report
    // still holds serial number 21040017.
    c.romBootLoader = true;
    c.typeKnown = c.nameKnown = false;
    const CameraPanelContent rom = DescribeCamera(c, {});
    EXPECT_EQ(rom.state, CameraState::RomBootLoader);
    EXPECT_EQ(rom.serial, "-");
    EXPECT_FALSE(DescribeCamera(CameraReport{}, {}).cameraKnown);
}

} // namespace
} // namespace qir
