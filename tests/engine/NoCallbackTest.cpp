// Without a progress callback a procedure runs the same way: the same commands reach the
// camera, with the same outcome; only the reports are missing.
#include "PacketFixture.h"

#include "tests/camera/CameraOnSim.h"

#include <gmock/gmock.h>

namespace qir::test {
namespace {

// Collects only the state argument of each progress report. Receive is static so that it can be
// passed as a plain function, with the recorder itself as the context pointer.
struct Recorder {
    std::vector<std::uint32_t> states;
    static void Receive(void* context, std::uint32_t state, std::uint32_t, std::uint32_t,
                        std::uint32_t) {
        static_cast<Recorder*>(context)->states.push_back(state);
    }
};

struct EraseRun {
    Result result = 0;
    std::vector<std::uint16_t> codes;
    std::vector<std::uint8_t> memory;
};

// Builds a fresh simulated camera and engine on each call, so the run with reports and the run
// without start from the same memory. A null recorder leaves the progress callback unset.
EraseRun EraseWith(Recorder* recorder) {
    sim::SimCameraConfig config = ProcedureCamera();
    for (auto& d : config.devices)
        d.size = 0x1000;
    config.devices[1].eraseTimeMs = 300;
    CameraOnSim s(config);
    CProgEngine engine;
    engine.SetLog(s.log.get());
    EXPECT_EQ(engine.SetCamera(s.cam.get()), RESULT_OK);
    if (recorder != nullptr)
        engine.SetProgressCallback(&Recorder::Receive, recorder);
    DEVICE_DESC fpga = MakeDevice("FPGA", config.devices[1].devCode, 1);
    fpga.Flags = UPDATE_FLAG_FLASH | UPDATE_FLAG_ERASE;
    fpga.EraseTime = 30; // generous deadline: the fast clock races the worker thread
    EXPECT_EQ(engine.SetDeviceTable(&fpga, 1), RESULT_OK);
    const Bytes written = FillCounter(0x100);
    EXPECT_TRUE(s.camera->SetMemory(fpga.DevCode, 0, written));

    // The telegrams sent before the erase are skipped, so only the codes of the erase itself are
    // compared between the two runs.
    const std::uint32_t before = s.camera->TelegramCount();
    EraseRun run;
    run.result = engine.ProgErase(0);
    const auto codes = s.camera->ReceivedCodes();
    run.codes.assign(codes.begin() + before, codes.end());
    run.memory = s.camera->Memory(fpga.DevCode);
    return run;
}

// The run without a callback must send the same command codes and leave the same erased memory as
// the run with one; only the recorder sees DEV_ERASE_END.
TEST(NoCallback, EraseRunsTheSameWithoutReports) {
    Recorder recorder;
    const EraseRun reported = EraseWith(&recorder);
    const EraseRun silent = EraseWith(nullptr);
    EXPECT_EQ(reported.result, RESULT_OK);
    EXPECT_EQ(silent.result, RESULT_OK);
    EXPECT_EQ(silent.codes, reported.codes);
    EXPECT_THAT(silent.memory, ::testing::Each(0xFF));
    EXPECT_EQ(silent.memory, reported.memory);
    EXPECT_THAT(recorder.states, ::testing::Contains(DEV_ERASE_END));
}

} // namespace
} // namespace qir::test
