// The capture file itself: whole pcapng blocks, written as they happen, and a size limit that
// stops it between two blocks with a reason.
#include "camera/CapturingUsbPlatform.h"
#include "camera/UsbCapture.h"
#include "tests/camera/CameraOnSim.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qir::test {
namespace {

std::uint32_t U32(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint8_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3])) << 24;
}

// The blocks of a pcapng file: each one's type, checked to end with its own length.
std::vector<std::uint32_t> BlockTypes(const std::string& file) {
    std::vector<std::uint32_t> types;
    for (std::size_t at = 0; at + 12 <= file.size();) {
        const std::uint32_t length = U32(file, at + 4);
        EXPECT_EQ(length % 4, 0u);
        EXPECT_LE(at + length, file.size());
        EXPECT_EQ(U32(file, at + length - 4), length);
        types.push_back(U32(file, at));
        at += length;
    }
    return types;
}

TEST(UsbCapture, EveryTransferOfTheCameraIsASubmissionAndACompletion) {
    CameraOnSim s(ProcedureCamera(), false);
    const auto path = s.dir / "capture.pcapng";
    auto capture = std::make_shared<UsbCapture>(path);
    ASSERT_TRUE(capture->Ok());
    // The camera object works on the capturing platform around the simulated bus.
    CCamUpdate_fx3 cam(std::make_unique<CapturingUsbPlatform>(
        std::make_unique<sim::SimUsbPlatform>(s.camera), capture));
    ASSERT_EQ(cam.OpenCamera(), RESULT_OK);
    ASSERT_EQ(cam.ReopenInterface(), RESULT_OK);
    ASSERT_EQ(cam.ControlCommand(0x8203, 200), RESULT_OK);
    const std::string file = ReadWholeFile(path);
    // Section header, interface, then the telegram's OUT and the answer's IN, each twice.
    EXPECT_EQ(BlockTypes(file), (std::vector<std::uint32_t>{0x0A0D0D0A, 1, 6, 6, 6, 6}));
    EXPECT_EQ(U32(file, 32 + 8) & 0xFFFF, LINKTYPE_USB_LINUX_MMAPPED); // after the 32-byte header
}

TEST(UsbCapture, StopsAtItsLimitBetweenTwoBlocksAndSaysWhy) {
    TempDir dir;
    const auto path = dir / "capture.pcapng";
    UsbCapture capture(path, 1000);
    ASSERT_TRUE(capture.Ok());
    const std::vector<std::uint8_t> data(100, 0x5A);
    UsbCaptureEvent e;
    e.endpoint = 0x01;
    e.data = data;
    e.length = 100;
    int written = 0;
    for (int i = 0; i < 20; ++i)
        written += capture.Write(e) != 0;
    EXPECT_GT(written, 2);
    EXPECT_LT(written, 20);
    EXPECT_LE(std::filesystem::file_size(path), 1000u);
    EXPECT_NE(capture.Problem().find("reached its limit of 1000 bytes"), std::string::npos);
    const auto types = BlockTypes(ReadWholeFile(path));
    EXPECT_EQ(types.size(), static_cast<std::size_t>(2 + written));
}

} // namespace
} // namespace qir::test
