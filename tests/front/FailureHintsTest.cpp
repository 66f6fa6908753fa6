// The cause of a failed load and the next step, by result: each names what is wrong and what to
// do; a version limit names the device, the camera's version and the limit.
#include "front/dialog/FailureHints.h"

#include <gtest/gtest.h>

namespace qir {
namespace {

TEST(FailureHints, EachKindOfLoadFailureHasItsCauseAndNextStep) {
    struct Case {
        Result result;
        int cameras;
        const char* words; // a part of the hint that shows the cause
    };
    const Case cases[] = {
        {ERR_PIPES, 0, "connect exactly one camera with a working USB cable"},
        {ERR_PIPES, 0, "udev rule 70-qir-camera.rules"},
        {0x80002006u, 1, "No single camera was found"},
        {ERR_PIPES, 3, "3 cameras are connected: choose the one to update."},
        {ERR_CAM_TYPE, 1, "another type of camera. Load the packet made for this camera."},
        {ERR_CAM_SERIAL, 1, "another serial number"},
        {ERR_CAM_VERSION, 1, "outside the versions this packet updates"},
        {ERR_CAM_NO_DEVICE_AT, 1, "lacks a device"},
        {ERR_PACKET_CHECKSUM, 1, "damaged or is not a firmware packet"},
        {ERR_PACKET_FORMAT, 1, "damaged or is not a firmware packet"},
        {ERR_FILE_OPEN, 1, "cannot be read"},
    };
    for (const Case& c : cases) {
        LoadFailureFacts facts;
        facts.cameras = c.cameras;
        EXPECT_NE(LoadFailureHint(c.result, facts).find(c.words), std::string::npos)
            << std::hex << c.result << ": " << LoadFailureHint(c.result, facts);
    }
    EXPECT_EQ(LoadFailureHint(RESULT_OK, {}), "");
    EXPECT_EQ(LoadFailureHint(ERR_NO_MEMORY, {}), "");
}

TEST(FailureHints, AVersionLimitNamesTheDeviceTheVersionAndTheLimit) {
    LoadFailureFacts facts;
    FirmwareVersion installed;
    installed.Major = 1;
    installed.Minor = 5;
    installed.Variant = 3;
    facts.limit = CProgEngine::BrokenLimit{"FPGA", RangeLimit::UpgradeMin, 200, installed};
    EXPECT_EQ(LoadFailureHint(ERR_CAM_VERSION, facts),
              "The packet updates FPGA only from version V02.00 on; the camera has V01.05. Load "
              "a packet that updates this version, or update the camera step by step.");
    facts.limit = CProgEngine::BrokenLimit{"FPGA", RangeLimit::VariantMax, 2, installed};
    EXPECT_EQ(LoadFailureHint(ERR_CAM_VARIANT, facts),
              "The packet is for variant 002 of FPGA and earlier; the camera has variant 003. "
              "Load the packet made for this variant.");
}

} // namespace
} // namespace qir
