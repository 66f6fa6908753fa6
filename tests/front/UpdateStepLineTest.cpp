// The step line of an update: the plan from the packet, the count from the progress reports, and
// the time left.
#include "front/dialog/UpdateStepLine.h"

#include "engine/EngineFlags.h"
#include "engine/ProgressStates.h"

#include <gtest/gtest.h>

namespace qir {
namespace {

// A report as the engine sends it, with counts that matter to no step line.
ProgressEvent Report(std::uint32_t state) {
    return ReadProgress(state, 0, 1, 2);
}

// The sample packet: an FPGA erased, programmed and verified in the boot loader, an EEPROM
// programmed and verified there, and the FX3 image.
std::vector<PlannedDevice> SampleDevices() {
    return {{"FPGA", 0x00100015, 3, 4096}, {"EEPROM", 0x00100012, 1, 256}};
}

TEST(UpdateStepLine, TheSampleUpdateCountsItsStepsAndTheTimeLeft) {
    const auto plan = PlanUpdate(SampleDevices(), true, 2000);
    ASSERT_EQ(plan.size(), 8u);
    UpdateStepLine line;
    line.Start(plan, 0);
    EXPECT_EQ(line.Text(0), "");
    // The reports of the sample update, as the engine sends them.
    const struct {
        std::uint32_t state;
        const char* device;
        const char* text;
    } steps[] = {
        {DEV_PREPROG_START, "FX3", "Step 1 of 8: loading the FX3 firmware"},
        {CAM_BOOT_REBOOT_START, "", "Step 2 of 8: restarting the camera"},
        {DEV_ERASE_START, "FPGA", "Step 3 of 8: erasing FPGA"},
        {DEV_PROG_START, "FPGA", "Step 4 of 8: programming FPGA"},
        {DEV_VERIFY_START, "FPGA", "Step 5 of 8: verifying FPGA"},
        {DEV_PROG_START, "EEPROM", "Step 6 of 8: programming EEPROM"},
        {DEV_VERIFY_START, "EEPROM", "Step 7 of 8: verifying EEPROM"},
        {CAM_REBOOT_START, "", "Step 8 of 8: restarting the camera"},
    };
    std::uint32_t now = 0;
    std::uint32_t lastLeft = 0xFFFFFFFFu;
    for (const auto& s : steps) {
        EXPECT_TRUE(line.OnProgress(Report(s.state), s.device, now));
        EXPECT_EQ(line.Text(now).substr(0, std::string(s.text).size()), s.text) << s.text;
        EXPECT_LT(line.LeftMs(now), lastLeft) << s.text;
        lastLeft = line.LeftMs(now);
        // Reports within a step begin none.
        EXPECT_FALSE(line.OnProgress(Report(DEV_ERASE), s.device, now));
        now += 1000;
    }
    // Erase: the packet's 3 s less the second spent, then the rest of the plan.
    EXPECT_NE(line.Text(now).find(", about "), std::string::npos);
}

TEST(UpdateStepLine, AStepBeyondThePlanCountsTheTotalUpAndSkippedOnesAreLeftOut) {
    UpdateStepLine line;
    line.Start(PlanUpdate(SampleDevices(), false, 2000), 0);
    // No reboot into the boot loader (the camera was in it already): the erase is step 2.
    line.OnProgress(Report(DEV_ERASE_START), "FPGA", 0);
    EXPECT_EQ(line.Text(0).rfind("Step 2 of 7: erasing FPGA", 0), 0u) << line.Text(0);
    for (const char* d : {"FPGA", "EEPROM"}) {
        line.OnProgress(Report(DEV_PROG_START), d, 0);
        line.OnProgress(Report(DEV_VERIFY_START), d, 0);
    }
    line.OnProgress(Report(CAM_REBOOT_START), "", 0);
    line.OnProgress(Report(CAM_REBOOT_START | PROGSTATE_RECONNECT), "", 0);
    EXPECT_EQ(line.Text(0).rfind("Step 8 of 8: restarting the camera", 0), 0u) << line.Text(0);
    // Past the plan nothing is left to estimate but what the last step still takes.
    EXPECT_EQ(line.LeftMs(100000), 0u);
    EXPECT_EQ(line.Text(100000), "Step 8 of 8: restarting the camera");
}

} // namespace
} // namespace qir
