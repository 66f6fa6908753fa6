// CCamUpdate_fx3 over the libusb adapter, against the simulated camera emulated at the kernel
// interface: opening, telegrams and the whole FX3 boot-loader route with its two
// re-enumerations, all through libusb and usbfs.

#include "camera/CamUpdateFx3.h"
#include "camera/CameraQueries.h"
#include "camera/LibusbPlatform.h"
#include "core/ProgLog.h"
#include "core/ResultCodes.h"
#include "core/TickClock.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCameras.h"
#include "tests/usb/UsbEmulationFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace qir::test {
namespace {

using sim::SimCamera;
using sim::SimFault;
using sim::SimFaultKind;
using sim::SimMode;

constexpr Result PIPES_NOT_AVAILABLE = 0x80002001u;
constexpr Result BULK_FAILED = 0xA0342005u;
constexpr Result DEVICE_GONE = 0x80342015u;

SimFault Fault(SimFaultKind kind) {
    SimFault fault;
    fault.kind = kind;
    return fault;
}

void PutWord(std::string& image, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        image.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

struct Section {
    std::uint32_t address;
    std::vector<std::uint8_t> data; // a multiple of 4 bytes
};

// An FX3 boot image ("CY") with the given sections and entry address, and the checksum the
// download compares before it jumps: the sum of the data words.
std::string BootImage(const std::vector<Section>& sections, std::uint32_t entry) {
    std::string image = "CY";
    image.push_back(0x1C);
    image.push_back(static_cast<char>(0xB0));
    std::uint32_t sum = 0;
    for (const Section& s : sections) {
        PutWord(image, static_cast<std::uint32_t>(s.data.size() / 4));
        PutWord(image, s.address);
        image.append(s.data.begin(), s.data.end());
        for (std::size_t at = 0; at + 4 <= s.data.size(); at += 4)
            sum += static_cast<std::uint32_t>(s.data[at] | s.data[at + 1] << 8 |
                                              s.data[at + 2] << 16 | s.data[at + 3] << 24);
    }
    PutWord(image, 0);
    PutWord(image, entry);
    PutWord(image, sum);
    return image;
}

std::vector<std::uint8_t> Pattern(std::size_t length, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
    return bytes;
}

// The fast clock is a base of its own so that it is installed before and removed after the
// emulated devices, whose watcher threads read it through the simulated camera.
struct FastClockFirst {
    // Slow enough for the emulated bus (a few socket round trips per transfer, slower still
    // under the sanitizers) to keep up with the simulated camera: it leaves the bus 100 ms
    // after a reboot answer that was not read (20 ms real here), and the program's 1 s waits
    // (200 ms real) must cover the bus following it off and on. The 6 s boot wait passes in
    // 1.2 s.
    ScopedFastClock m_clock{5};
};

class Fx3RouteTest : private FastClockFirst, public UsbEmulationFixture {
protected:
    // The camera under test on a libusb platform, logging errors and information.
    std::unique_ptr<CCamUpdate_fx3> MakeCamera() {
        return std::make_unique<CCamUpdate_fx3>(std::make_unique<LibusbPlatform>(), &m_log);
    }

    std::string LogText() const { return ReadWholeFile(m_log.FileName()); }

    TempDir m_dir;
    CProgLog m_log{m_dir / "qir.programmer.log"};
};

TEST_F(Fx3RouteTest, OpenCameraWantsExactlyOneCamera) {
    PlugCamera();
    auto cam = MakeCamera();
    EXPECT_EQ(cam->OpenCamera(), RESULT_OK);
    EXPECT_FALSE(cam->Pipes().BulkInEpt);

    PlugCamera();
    auto second = MakeCamera();
    EXPECT_EQ(second->OpenCamera(), PIPES_NOT_AVAILABLE);
}

TEST_F(Fx3RouteTest, ReopenFindsThePipesAndTelegramsFlow) {
    SimCamera& camera = PlugCamera();
    auto cam = MakeCamera();
    ASSERT_EQ(cam->OpenCamera(), RESULT_OK);
    ASSERT_EQ(cam->ReopenInterface(), RESULT_OK);
    EXPECT_EQ(cam->Pipes().BulkInEpt, std::optional<std::uint8_t>(0x81));
    EXPECT_EQ(cam->Pipes().BulkOutEpt, std::optional<std::uint8_t>(0x01));

    int inBoot = -1;
    EXPECT_EQ(cam->IsBootloader(inBoot), RESULT_OK);
    EXPECT_EQ(inBoot, 0);
    EXPECT_EQ(camera.ReceivedCodes(), std::vector<std::uint16_t>{0x0F04});

    cam->CloseInterface();
    EXPECT_EQ(cam->IsBootloader(inBoot), PIPES_NOT_AVAILABLE);
    EXPECT_EQ(camera.TelegramCount(), 1u);
}

TEST_F(Fx3RouteTest, InTimeoutAbortsAndAVanishedCameraIsDeviceGone) {
    SimCamera& camera = PlugCamera();
    auto cam = MakeCamera();
    ASSERT_EQ(cam->OpenCamera(), RESULT_OK);
    ASSERT_EQ(cam->ReopenInterface(), RESULT_OK);

    // The camera swallows the telegram: the IN request times out (in real time) and is
    // cancelled on the host.
    camera.InjectFault(Fault(SimFaultKind::NoResponse));
    std::uint8_t command[8] = {0x04, 0x0F, 0x05, 0x00};
    std::uint8_t response[16] = {};
    EXPECT_EQ(cam->Transfer(command, 5, response, 9, 100), BULK_FAILED);
    EXPECT_EQ(Device().DiscardCount(), 1);

    // The pipes still work; then the camera drops off the bus on the next telegram.
    int inBoot = -1;
    EXPECT_EQ(cam->IsBootloader(inBoot), RESULT_OK);
    camera.InjectFault(Fault(SimFaultKind::DropOffBus));
    std::uint8_t again[8] = {0x04, 0x0F, 0x05, 0x00};
    EXPECT_EQ(cam->Transfer(again, 5, response, 9, 100), DEVICE_GONE);
    EXPECT_EQ(camera.ClearHaltCount(), 0u);
}

TEST_F(Fx3RouteTest, BootLoaderRouteLoadsTheImageAndFindsTheCameraAgain) {
    SimCamera& camera = PlugCamera();
    auto cam = MakeCamera();
    ASSERT_EQ(cam->OpenCamera(), RESULT_OK);
    ASSERT_EQ(cam->ReopenInterface(), RESULT_OK);

    // 1. The camera application restarts its FX3 into the ROM boot loader.
    ASSERT_EQ(cam->HoldInBoot(), RESULT_OK);
    const std::vector<std::uint16_t> codes = camera.ReceivedCodes();
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(codes[codes.size() - 2], 0x8103);
    EXPECT_EQ(codes.back(), 0x0004);
    ASSERT_TRUE(Device().WaitSettled());
    EXPECT_EQ(camera.Mode(), SimMode::Fx3RomBootloader);
    {
        LibusbPlatform look;
        ASSERT_TRUE(look.Open());
        EXPECT_EQ(look.VendorId(), 0x04B4);
        EXPECT_EQ(look.ProductId(), 0x00F3);
    }

    // 2. A small image goes into its RAM, each piece read back; then the jump.
    const Section big{0x40000000, Pattern(3000, 0x11)}; // two pieces: 2048 + 952 bytes
    const Section small{0x40003000, Pattern(64, 0x5A)};
    const std::uint32_t entry = 0x40000100;
    const auto imagePath = m_dir / "fx3.img";
    WriteWholeFile(imagePath, BootImage({big, small}, entry));
    ASSERT_EQ(cam->DownloadFwToRam(imagePath), RESULT_OK);
    EXPECT_EQ(camera.Fx3Ram(big.address, big.data.size()), big.data);
    EXPECT_EQ(camera.Fx3Ram(small.address, small.data.size()), small.data);
    EXPECT_EQ(camera.Fx3EntryAddress(), std::optional<std::uint32_t>(entry));

    // What reached the boot loader: the probe, write + read-back per piece, the jump.
    std::vector<sim::SimControlRecord> requests = camera.ControlRequests();
    std::erase_if(requests, [](const sim::SimControlRecord& r) {
        return r.mode != SimMode::Fx3RomBootloader;
    });
    struct Expected {
        std::uint8_t setupType;
        std::uint32_t address;
        std::size_t length;
    };
    const std::vector<Expected> expected = {
        {0xC0, 0, 1},
        {0x40, 0x40000000, 2048},
        {0xC0, 0x40000000, 2048},
        {0x40, 0x40000800, 952},
        {0xC0, 0x40000800, 952},
        {0x40, 0x40003000, 64},
        {0xC0, 0x40003000, 64},
        {0x40, entry, 0},
    };
    ASSERT_EQ(requests.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(requests[i].setupType, expected[i].setupType);
        EXPECT_EQ(requests[i].bRequest, 0xA0);
        EXPECT_EQ(requests[i].wValue, expected[i].address & 0xFFFF);
        EXPECT_EQ(requests[i].wIndex, expected[i].address >> 16);
        EXPECT_EQ(requests[i].length, expected[i].length);
    }

    // 3. The FX3 runs the image and comes back as the camera.
    ASSERT_EQ(cam->WaitForEnumeration(), RESULT_OK);
    EXPECT_TRUE(cam->Pipes().BulkInEpt && cam->Pipes().BulkOutEpt);
    EXPECT_EQ(cam->Device()->ProductId(), 0x0006);
    int inBoot = -1;
    EXPECT_EQ(cam->IsBootloader(inBoot), RESULT_OK);
    EXPECT_EQ(inBoot, 0);
    EXPECT_EQ(camera.ReceivedCodes().back(), 0x0F04);
    // libusb can open the new node a moment before the emulation has counted the plug.
    ASSERT_TRUE(Device().WaitSettled());
    EXPECT_EQ(Device().PlugCount(), 3); // camera, ROM boot loader, camera again

    const std::string log = LogText();
    EXPECT_NE(log.find("Wait for FX3 booting done"), std::string::npos);
    EXPECT_NE(log.find("download FW to RAM succeeded"), std::string::npos);
}

TEST_F(Fx3RouteTest, ReadBackMismatchIsRetriedOverUsb) {
    sim::SimCameraConfig config = sim::DefaultSimCameraConfig();
    config.startMode = SimMode::Fx3RomBootloader;
    SimCamera& camera = PlugCamera(config);
    SimFault mismatch = Fault(SimFaultKind::ReadBackMismatch);
    mismatch.count = 1;
    camera.InjectFault(mismatch);
    auto cam = MakeCamera();
    ASSERT_EQ(cam->OpenCamera(), RESULT_OK);

    const Section one{0x40000000, Pattern(256, 0x33)};
    const auto imagePath = m_dir / "fx3.img";
    WriteWholeFile(imagePath, BootImage({one}, 0x40000000));
    ASSERT_EQ(cam->DownloadFwToRam(imagePath), RESULT_OK);
    EXPECT_EQ(camera.Fx3Ram(one.address, one.data.size()), one.data);
    const auto requests = camera.ControlRequests();
    const auto writes = std::count_if(requests.begin(), requests.end(), [](const auto& r) {
        return r.setupType == 0x40 && r.length > 0;
    });
    EXPECT_EQ(writes, 2); // the piece was written again after the mismatch
}

} // namespace
} // namespace qir::test

namespace qir::test {
namespace {

// Through libusb and usbfs: the timed-out IN URB is taken back by the kernel, the camera still
// finishes its erase, and the answer waits in its endpoint for the next URB.
TEST_F(Fx3RouteTest, LateEraseAnswerDoesNotAnswerTheNextCommands) {
    sim::SimCameraConfig config = ProcedureCamera();
    config.devices[1].eraseTimeMs = 1500; // 300 ms of real time on this clock
    SimCamera& camera = PlugCamera(config);
    auto cam = MakeCamera();
    ASSERT_EQ(cam->OpenCamera(), RESULT_OK);
    ASSERT_EQ(cam->ReopenInterface(), RESULT_OK);
    m_log.SetLogBits(LOG_ERROR | LOG_INFO | LOG_TRACE);

    ASSERT_EQ(cam->ControlCommand(0x8203, 1000), RESULT_OK);
    EXPECT_EQ(cam->EraseFlash(100), BULK_FAILED); // libusb's timeout: 100 ms of real time
    SleepTicks(2500);                             // the erase is done now

    EXPECT_EQ(cam->ControlCommand(0x8303, 1000), RESULT_OK);
    EXPECT_EQ(camera.Selected(), 0x8303);
    int inBoot = -1;
    EXPECT_EQ(cam->QueryBootloader(inBoot), RESULT_OK);
    EXPECT_EQ(inBoot, 0);
    CameraTypeInfo info;
    EXPECT_EQ(GetCamerType(*cam, info, 1000), RESULT_OK);
    EXPECT_EQ(info.serialNumber, 21040017u);
    EXPECT_NE(LogText().find("Transfer dropped the late answer 0x1083 before 0x8303"),
              std::string::npos);
    EXPECT_EQ(Device().DiscardCount(), 1);
}

} // namespace
} // namespace qir::test

namespace qir::test {
namespace {

// Two cameras on two ports, through libusb: the chosen port narrows the set to one camera,
// which keeps its port while its FX3 restarts into the ROM boot loader and comes back.
TEST_F(Fx3RouteTest, ThePortChoosesOneOfTwoCamerasThroughTheWholeRoute) {
    SimCamera& other = PlugCamera();  // 2-1: the camera runs at SuperSpeed
    SimCamera& chosen = PlugCamera(); // 2-2
    {
        LibusbPlatform all;
        const auto devices = all.ListDevices();
        ASSERT_EQ(devices.size(), 2u);
        EXPECT_EQ(devices[0].port, "2-1");
        EXPECT_EQ(devices[1].port, "2-2");
        EXPECT_EQ(MakeCamera()->OpenCamera(), PIPES_NOT_AVAILABLE);
    }
    auto cam = std::make_unique<CCamUpdate_fx3>(std::make_unique<LibusbPlatform>("2-2"), &m_log);
    ASSERT_EQ(cam->OpenCamera(), RESULT_OK);
    ASSERT_EQ(cam->HoldInBoot(), RESULT_OK);
    ASSERT_TRUE(Device(1).WaitSettled());
    EXPECT_EQ(chosen.Mode(), SimMode::Fx3RomBootloader);
    const Section section{0x40000000, Pattern(64, 0x33)};
    const auto imagePath = m_dir / "fx3.img";
    WriteWholeFile(imagePath, BootImage({section}, 0x40000000));
    ASSERT_EQ(cam->DownloadFwToRam(imagePath), RESULT_OK);
    ASSERT_EQ(cam->WaitForEnumeration(), RESULT_OK);
    EXPECT_EQ(chosen.Fx3Ram(section.address, section.data.size()), section.data);

    EXPECT_EQ(other.Mode(), SimMode::Application);
    EXPECT_EQ(other.TelegramCount(), 0u);
    for (const auto& r : other.ControlRequests())
        EXPECT_NE(r.bRequest, 0xA0); // no boot loader request went to the other camera

    LibusbPlatform nowhere("2-3");
    EXPECT_EQ(nowhere.CountDevices(), 0);
}

} // namespace
} // namespace qir::test
