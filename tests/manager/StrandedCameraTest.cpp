// A plain rerun of an update from the states an interrupted update leaves a camera in: what
// the camera boots into after a cut, what it still owes from an earlier process. The rerun must
// bring the packet's firmware into the camera. The states the host cannot finish from yet are
// marked as expected failures.
#include "ManagerOnSim.h"

#include "camera/CommandCodes.h"
#include "camera/Telegram.h"
#include "engine/EngineFlags.h"
#include "tests/support/ExpectedFailure.h"

#include <gtest/gtest.h>

namespace qir::test {
namespace {

using sim::SimMode;

struct StrandedCase {
    const char* name;
    void (*leave)(std::shared_ptr<sim::SimCamera>&); // brings the camera into the state
    SimMode found;                                   // what the camera runs when the rerun starts
    const char* failsUntil;                          // the known host failure, if any
    bool flashesFx3 = false; // the packet also programs the FX3's flash
};

// The FX3's flash erased, then a power cycle: the bare ROM boot loader.
void Fx3FlashErased(std::shared_ptr<sim::SimCamera>& cam) {
    ASSERT_TRUE(cam->SetMemory(FX3_CODE, 0, std::vector<std::uint8_t>(0x40000, 0xFF)));
    cam->PowerCutNow();
    cam->PowerOnNow();
}

// The FPGA erased by an update cut short, then a power cycle: the camera's boot loader.
void FpgaErased(std::shared_ptr<sim::SimCamera>& cam) {
    sim::SimCameraConfig config = sim::DefaultSimCameraConfig();
    config.startMode = SimMode::CameraBootloader; // where the FPGA is erased
    cam = std::make_shared<sim::SimCamera>(config);
    const std::uint8_t select[8] = {0x03, 0x82, 0x05, 0x00, 0x8A, 0, 0, 0};
    const std::uint8_t erase[8] = {0x03, 0x10, 0x05, 0x00, 0x18, 0, 0, 0};
    ASSERT_EQ(cam->BulkOut(BULK_OUT_ENDPOINT, select), sim::UsbModelStatus::Ok);
    ASSERT_EQ(cam->BulkOut(BULK_OUT_ENDPOINT, erase), sim::UsbModelStatus::Ok);
    SleepTicks(10000);
    ASSERT_EQ(cam->EraseCount(), 1u);
    cam->PowerCutNow();
    cam->PowerOnNow();
}

// An earlier process sent a query and ended before it read the answer.
void AnswerOwed(std::shared_ptr<sim::SimCamera>& cam) {
    const std::uint8_t query[8] = {0x10, 0x01, 0x05, 0x00, 0x16, 0, 0, 0};
    ASSERT_EQ(cam->BulkOut(BULK_OUT_ENDPOINT, query), sim::UsbModelStatus::Ok);
}

void Nothing(std::shared_ptr<sim::SimCamera>&) {}

class StrandedCamera : public ManagerOnSim, public ::testing::WithParamInterface<StrandedCase> {};

TEST_P(StrandedCamera, APlainRerunFinishesTheUpdate) {
    const StrandedCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(c.leave(camera));
    EXPECT_EQ(camera->Mode(), c.found);
    PacketSpec others = OthersPacketSpec();
    const PacketSpec fx3 = Fx3PacketSpec();
    if (c.flashesFx3) {
        others.devices.insert(others.devices.begin(),
                              Device("FX3", FX3_CODE, 0,
                                     UPDATE_FLAG_FLASH | UPDATE_FLAG_ERASE | UPDATE_FLAG_VERIFY,
                                     0x3FFFF));
        others.images.insert(others.images.begin(), fx3.images[0]);
        others.versions.insert(others.versions.begin(), fx3.versions[0]);
    }
    auto rerun = [&] {
        ASSERT_EQ(manager->SplitPacketFile(Write(Combined(others, fx3))), RESULT_OK);
        ASSERT_EQ(manager->RunUpdate(), RESULT_OK);
        for (std::size_t k = 0; k < others.devices.size(); ++k)
            EXPECT_EQ(Memory(others.devices[k].DevCode, others.images[k].size()), others.images[k])
                << others.devices[k].DevCode;
        EXPECT_EQ(camera->Mode(), SimMode::Application);
    };
    if (c.failsUntil)
        ExpectedToFail(c.failsUntil, rerun);
    else
        rerun();
}

INSTANTIATE_TEST_SUITE_P(
    States, StrandedCamera,
    ::testing::Values(
        StrandedCase{"application", Nothing, SimMode::Application, nullptr},
        StrandedCase{"bootLoader", FpgaErased, SimMode::CameraBootloader, nullptr},
        StrandedCase{"romBootLoader", Fx3FlashErased, SimMode::Fx3RomBootloader, nullptr, true},
        StrandedCase{"answerOwed", AnswerOwed, SimMode::Application, nullptr}),
    [](const auto& row) { return std::string(row.param.name); });

// Without firmware in the FX3's flash every restart ends in the ROM boot loader, and the FX3
// firmware loaded into RAM starts the application, never the camera's boot loader: a packet
// that programs its devices in the boot loader and not the FX3's flash cannot finish. The
// rerun says so and never reports success.
TEST_F(ManagerOnSim, AnFx3WithoutFlashFirmwareCannotEnterItsBootLoaderAndTheRunSaysSo) {
    ASSERT_TRUE(camera->SetMemory(FX3_CODE, 0, std::vector<std::uint8_t>(0x40000, 0xFF)));
    camera->PowerCutNow();
    camera->PowerOnNow();
    ASSERT_EQ(manager->SplitPacketFile(Write(Combined(OthersPacketSpec(), Fx3PacketSpec()))),
              RESULT_OK);
    EXPECT_EQ(manager->FoundState(), CameraState::RomBootLoader);
    EXPECT_NE(manager->RunUpdate(), RESULT_OK);
    EXPECT_TRUE(Logged("ERROR Reconnect: the camera came back in its FX3 ROM boot loader (no valid "
                       "FX3 firmware in its flash); the FX3 firmware of the packet goes into its "
                       "RAM again"));
}

} // namespace
} // namespace qir::test
