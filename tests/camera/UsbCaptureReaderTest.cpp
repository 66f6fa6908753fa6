// A capture read back into its transfers: what the capturing platform wrote, each transfer
// with its data, status and comments, and the kernel's own requests left out.
#include "camera/CapturingUsbPlatform.h"
#include "sim/UsbCaptureReader.h"
#include "tests/camera/CameraOnSim.h"

#include <gtest/gtest.h>

namespace qir::test {
namespace {

TEST(UsbCaptureReader, ReadsBackWhatTheCaptureHolds) {
    CameraOnSim s(ProcedureCamera(), false);
    const auto path = s.dir / "capture.pcapng";
    {
        auto capture = std::make_shared<UsbCapture>(path);
        CCamUpdate_fx3 cam(std::make_unique<CapturingUsbPlatform>(
            std::make_unique<sim::SimUsbPlatform>(s.camera), capture));
        ASSERT_EQ(cam.OpenCamera(), RESULT_OK);
        ASSERT_EQ(cam.ReopenInterface(), RESULT_OK);
        ASSERT_EQ(cam.ControlCommand(0x8203, 200), RESULT_OK);
        s.camera->InjectFault(Fault(sim::SimFaultKind::NoResponse, 0x0003));
        EXPECT_NE(cam.ReleaseDevice(200), RESULT_OK);
    }
    sim::UsbCaptureContents capture;
    std::string error;
    ASSERT_TRUE(sim::ReadUsbCapture(path, capture, error)) << error;
    const auto& transfers = capture.transfers;
    ASSERT_EQ(transfers.size(), 4u);
    EXPECT_EQ(transfers[0].endpoint, 0x01);
    EXPECT_EQ(transfers[0].packet, 1u);
    EXPECT_EQ(transfers[0].out.size(), 16u); // a select telegram, padded
    EXPECT_EQ(transfers[0].out[0], 0x03);
    EXPECT_EQ(transfers[0].out[1], 0x82);
    EXPECT_NE(transfers[0].comment.find("open 2c9a:0006"), std::string::npos);
    EXPECT_EQ(transfers[1].endpoint, 0x81);
    ASSERT_GE(transfers[1].in.size(), 2u);
    EXPECT_EQ(transfers[1].in[0], 0x83);
    EXPECT_EQ(transfers[1].status, 0);
    // The release went unanswered: its read was cancelled on the host.
    EXPECT_EQ(transfers[3].endpoint, 0x81);
    EXPECT_TRUE(transfers[3].in.empty());
    EXPECT_EQ(transfers[3].status, -2);
}

// What a replay needs besides the transfers: the failed opens of a wait for the camera, as one
// note, and times as the tool's clock counted them (a 300 ms timeout under a clock a thousand
// times faster than real time shows as 300 ms).
TEST(UsbCaptureReader, FailedOpensAndTheToolsTimeAreInTheCapture) {
    CameraOnSim s(ProcedureCamera(), false);
    const auto path = s.dir / "capture.pcapng";
    {
        auto bus = std::make_unique<sim::SimUsbPlatform>();
        sim::SimUsbPlatform* plug = bus.get();
        CapturingUsbPlatform usb(std::move(bus), std::make_shared<UsbCapture>(path));
        for (int k = 0; k < 3; ++k)
            EXPECT_FALSE(usb.Open());
        plug->Attach(s.camera);
        ASSERT_TRUE(usb.Open());
        std::uint8_t answer[512];
        std::uint32_t length = sizeof answer;
        UsbPipeStatus status;
        EXPECT_FALSE(usb.BulkTransfer(0x81, answer, length, 300, status)); // nothing asked
    }
    sim::UsbCaptureContents capture;
    std::string error;
    ASSERT_TRUE(sim::ReadUsbCapture(path, capture, error)) << error;
    ASSERT_EQ(capture.transfers.size(), 1u);
    const sim::CapturedTransfer& t = capture.transfers[0];
    EXPECT_EQ(t.comment.find("open failed 3 times, 0 devices; open 2c9a:0006"), 0u) << t.comment;
    EXPECT_GE(t.completedUs - t.submittedUs, 300000u);
}

TEST(UsbCaptureReader, RefusesWhatIsNoUsbCapture) {
    TempDir dir;
    WriteWholeFile(dir / "text.pcapng", "no capture at all");
    sim::UsbCaptureContents capture;
    std::string error;
    EXPECT_FALSE(sim::ReadUsbCapture(dir / "text.pcapng", capture, error));
    EXPECT_FALSE(error.empty());
}

} // namespace
} // namespace qir::test
