// One update of the sample camera through the whole manager, on the simulated bus, timed on the
// tick clock (the clock's own accounting, so the benchmark runs at a fiftyfold speed): the host's
// time against the camera's own time, which is what the simulated camera spent working and off
// the bus, plus the part of each reboot wait the packet declares (the camera maker's time for its
// update process) beyond the camera's time off the bus. A ratio of 1 is a host that never waits
// longer than the camera and its packet ask for.
#include "core/TickClock.h"
#include "engine/ProgressStates.h"
#include "manager/ProgManager.h"
#include "sim/SimCamera.h"
#include "sim/SimCameraJson.h"
#include "sim/SimUsbPlatform.h"

#include "bench/BenchDir.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace qir {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t SPEEDUP = 50;

const fs::path& SamplePacket() {
    static const fs::path packet = [] {
        const fs::path dir = bench::BenchDir() / "update";
        fs::create_directories(dir);
        const std::string samples = QIR_SAMPLES_DIR;
        const std::string tool = QIR_PPGTOOL;
        const std::string others = (dir / "others.ppg").string(), fx3 = (dir / "fx3.ppg").string(),
                          combined = (dir / "camera.ppg").string();
        const std::string command = "'" + tool + "' build '" + samples + "/others.json' -o '" +
                                    others + "' >/dev/null && '" + tool + "' build '" + samples +
                                    "/fx3.json' -o '" + fx3 + "' >/dev/null && '" + tool +
                                    "' combine '" + others + "' '" + fx3 + "' -o '" + combined +
                                    "' >/dev/null";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("ppgtool could not build the sample packet");
        return fs::path(combined);
    }();
    return packet;
}

// The waits the engine announces at the start of each reboot (maxnum of the start report).
struct RebootWaits {
    std::vector<std::uint32_t> announced;
    static void Receive(void* context, std::uint32_t state, std::uint32_t, std::uint32_t,
                        std::uint32_t maxnum) {
        const std::uint32_t family = state & ~PROGSTATE_ERROR;
        if (family == CAM_REBOOT_START || family == CAM_BOOT_REBOOT_START)
            static_cast<RebootWaits*>(context)->announced.push_back(maxnum);
    }
};

// state.range(0): 1 verifies after programming (-P -V), 0 programs only (-P).
void BM_SampleUpdateAgainstTheCamerasOwnTime(benchmark::State& state) {
    const bool verify = state.range(0) != 0;
    sim::SimCameraDescription description;
    std::string error;
    if (!sim::LoadSimCameraDescription(fs::path(QIR_SAMPLES_DIR) / "camera.json", description,
                                       error))
        throw std::runtime_error(error);
    double hostMs = 0, ownMs = 0;
    for (auto _ : state) {
        ScopedFastClock clock(SPEEDUP);
        auto camera = std::make_shared<sim::SimCamera>(description.config);
        camera->KeepTelegramLog(false);
        CProgManager manager;
        manager.SetUsbPlatformFactory([camera, &description] {
            auto bus = std::make_unique<sim::SimUsbPlatform>();
            bus->Attach(camera, description.port, description.usb2Port);
            return bus;
        });
        manager.SetStatusPauses(false);
        manager.Init();
        RebootWaits waits;
        manager.SetProgressCallback(&waits, &RebootWaits::Receive);
        const std::uint32_t start = GetTickCount32();
        Result r = manager.SplitPacketFile(SamplePacket());
        if (r == RESULT_OK)
            r = manager.RunUpdate();
        if (r == RESULT_OK && verify)
            r = manager.OnVerifyCameraFW();
        const std::uint32_t host = TicksSince(start);
        if (r != RESULT_OK)
            throw std::runtime_error("the sample update failed");
        double own = static_cast<double>(camera->OwnTimeMs());
        for (const std::uint32_t wait : waits.announced)
            if (wait > description.config.rebootTimeMs)
                own += wait - description.config.rebootTimeMs;
        hostMs += host;
        ownMs += own;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["host_ms"] = hostMs / n;
    state.counters["camera_ms"] = ownMs / n;
    state.counters["host_per_camera"] = hostMs / ownMs;
}

BENCHMARK(BM_SampleUpdateAgainstTheCamerasOwnTime)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace
} // namespace qir
