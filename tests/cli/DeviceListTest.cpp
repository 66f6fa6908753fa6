// The device list's look at each camera: a camera another run holds is named as such and gets
// no transfer; a free camera gives its serial number.
#include "cli/DeviceList.h"
#include "tests/camera/CameraOnSim.h"

#include <gtest/gtest.h>

namespace qir::test {
namespace {

TEST(DeviceList, ACameraInUseIsNamedAndLeftAlone) {
    sim::SimCameraConfig config = sim::DefaultSimCameraConfig();
    config.serialNumber = 21040017;
    CameraOnSim held(config); // opened and holding the camera, as a running update does
    const std::vector<UsbDeviceInfo> devices = held.bus->ListDevices();
    ASSERT_EQ(devices.size(), 1u);
    const std::size_t telegrams = held.camera->ReceivedTelegrams().size();

    const cli::DeviceLook busy =
        cli::LookAtDevice(std::make_unique<sim::SimUsbPlatform>(held.camera), devices[0]);
    EXPECT_FALSE(busy.opened);
    EXPECT_FALSE(busy.serialNumber);
    EXPECT_EQ(held.camera->ReceivedTelegrams().size(), telegrams);
    EXPECT_EQ(cli::DeviceListText(devices, {busy}),
              "2-1          2c9a:0006  application      in use or no access\n");

    held.cam->CloseInterface();
    held.cam.reset();
    const cli::DeviceLook free =
        cli::LookAtDevice(std::make_unique<sim::SimUsbPlatform>(held.camera), devices[0]);
    EXPECT_TRUE(free.opened);
    ASSERT_TRUE(free.serialNumber);
    EXPECT_EQ(*free.serialNumber, 21040017u);
    EXPECT_EQ(cli::DeviceListText(devices, {free}),
              "2-1          2c9a:0006  application      21040017\n");
}

} // namespace
} // namespace qir::test
