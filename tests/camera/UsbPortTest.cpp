// Choosing one camera among several by its USB port, on the simulated bus: the port names the
// camera through every re-enumeration of an update's boot-loader route.
#include "CameraOnSim.h"

#include "camera/UsbPlatform.h"

#include <filesystem>

#include <gtest/gtest.h>

namespace qir::test {
namespace {

TEST(UsbPort, Notation) {
    for (const char* good : {"1-1", "2-1.4", "255-255", "3-1.2.3.4.5.6.7"})
        EXPECT_TRUE(ValidUsbPort(good)) << good;
    for (const char* bad : {"", "1", "1-", "-1", "0-1", "1-0", "01-1", "1-1.", "1-1..2", "1-256",
                            "1-1.2.3.4.5.6.7.8", "a-1", "1-1 ", "1:1"})
        EXPECT_FALSE(ValidUsbPort(bad)) << bad;
}

// A host's sysfs as an xHCI controller lays it out: each port entry below its hub links to its
// companion on the other root hub as "peer".
TEST(UsbPort, PeerPortIsReadFromSysfs) {
    TempDir dir;
    namespace fs = std::filesystem;
    const fs::path devices = dir / "bus/usb/devices";
    auto port = [&](const std::string& hub, const std::string& interface, const std::string& n) {
        const fs::path p = dir / "devices" / hub / interface / (hub + "-port" + n);
        fs::create_directories(p);
        fs::create_directories(devices);
        if (!fs::exists(devices / hub))
            fs::create_directory_symlink(dir / "devices" / hub, devices / hub);
        return p;
    };
    auto link = [](const fs::path& a, const fs::path& b) {
        fs::create_directory_symlink(b, a / "peer");
        fs::create_directory_symlink(a, b / "peer");
    };
    link(port("usb2", "2-0:1.0", "1"), port("usb1", "1-0:1.0", "1"));
    link(port("2-1", "2-1:1.0", "4"), port("1-1", "1-1:1.0", "4"));
    port("usb2", "2-0:1.0", "3"); // a port without a companion

    const struct {
        const char* port;
        const char* peer;
    } rows[] = {{"2-1", "1-1"}, {"1-1", "2-1"}, {"2-1.4", "1-1.4"}, {"1-1.4", "2-1.4"},
                {"2-3", ""},    {"2-2", ""},    {"5-1.2", ""},      {"x", ""}};
    for (const auto& r : rows)
        EXPECT_EQ(UsbPeerPort(r.port, dir.Path().string()), r.peer) << r.port;
}

TEST(UsbPort, TwoCamerasEachRunFollowsItsOwnThroughTheRomBootLoader) {
    ScopedFastClock clock{1000};
    TempDir dir;
    auto first = std::make_shared<sim::SimCamera>();
    auto second = std::make_shared<sim::SimCamera>();
    auto makeBus = [&](std::string port) {
        auto bus = std::make_unique<sim::SimUsbPlatform>();
        bus->Attach(first, "1-1");
        bus->Attach(second, "2-1.4");
        bus->SetPort(std::move(port));
        return bus;
    };

    // Without a port both are in the set, and the camera cannot be opened as the only one.
    CCamUpdate_fx3 any(makeBus(""));
    EXPECT_EQ(any.OpenCamera(), ERR_PIPES);
    auto everything = makeBus("");
    const auto listed = everything->ListDevices();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].port, "1-1");
    EXPECT_EQ(listed[1].port, "2-1.4");
    EXPECT_EQ(listed[1].productId, 0x0006);

    CCamUpdate_fx3 cam(makeBus("2-1.4"));
    ASSERT_EQ(cam.OpenCamera(), RESULT_OK);
    const auto image = dir / "fx3.img";
    // One word "ABCD" at 0x40000000, the end record with that entry address, and the word's sum.
    WriteWholeFile(image, std::string("CY\x1C\xB0", 4) + std::string("\x01\0\0\0\0\0\0\x40", 8) +
                              "ABCD" + std::string("\0\0\0\0\0\0\0\x40", 8) + "ABCD");
    ASSERT_EQ(cam.HoldInBoot(), RESULT_OK);
    ASSERT_EQ(cam.DownloadFwToRam(image), RESULT_OK);
    ASSERT_EQ(cam.WaitForEnumeration(), RESULT_OK);
    EXPECT_EQ(second->Fx3Ram(0x40000000, 4),
              (std::vector<std::uint8_t>{'A', 'B', 'C', 'D'}));

    EXPECT_TRUE(first->ControlRequests().empty());
    EXPECT_EQ(first->TelegramCount(), 0u);

    CCamUpdate_fx3 none(makeBus("3-1"));
    EXPECT_EQ(none.OpenCamera(), ERR_PIPES);
}

} // namespace
} // namespace qir::test
