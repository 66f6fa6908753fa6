// Programming a 16 MiB flash device through the whole stack (engine, camera object, platform
// seam, simulated camera without added latency: write, read-back, compare, checksum step),
// against the same number of bulk OUT and IN transfers of the same sizes made directly on the
// platform seam with the same simulated camera. Their ratio is the cost of everything above the
// seam.
#include "camera/CamUpdateFx3.h"
#include "camera/Telegram.h"
#include "engine/ProgEngine.h"
#include "sim/SimCamera.h"
#include "sim/SimUsbPlatform.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace qir {

// Places an image in the engine without a packet file.
class EngineTestAccess {
public:
    static void SetImage(CProgEngine& e, int i, std::uint32_t length, std::uint8_t seed) {
        if (e.PrepareImageBuffer(i, length) != RESULT_OK)
            throw std::runtime_error("no memory");
        for (std::uint32_t k = 0; k < length; ++k)
            e.m_pImage[i][k] = static_cast<std::uint8_t>((k * 7 + seed + k / 251) % 255);
        e.m_dwImageLen[i] = length;
    }
};

namespace {

constexpr std::uint32_t FLASH_SIZE = 16u << 20;
constexpr std::uint16_t DEV_CODE = 0x8203;
constexpr std::uint32_t BLOCK = 256;

sim::SimCameraConfig BenchCamera() {
    sim::SimCameraConfig c = sim::DefaultSimCameraConfig();
    // The host's own cost is measured: the flash works at once and in either firmware.
    sim::SimDeviceConfig& d = c.devices[1];
    d.size = FLASH_SIZE;
    d.eraseTimeMs = 0;
    d.sectorEraseMs = 0;
    d.pageProgramMs = 0;
    d.readMsPerKiB = 0;
    d.checksumMsPerKiB = 0;
    d.access = sim::SimMemoryAccess::Both;
    return c;
}

void BM_ProgramFlash16MiB(benchmark::State& state) {
    auto camera = std::make_shared<sim::SimCamera>(BenchCamera());
    camera->KeepTelegramLog(false);
    auto cam = std::make_unique<CCamUpdate_fx3>(std::make_unique<sim::SimUsbPlatform>(camera));
    if (cam->OpenCamera() != RESULT_OK || cam->ReopenInterface() != RESULT_OK)
        throw std::runtime_error("no camera");
    CProgEngine engine;
    DEVICE_DESC d;
    SetText(d.Name, "FPGA");
    d.DevCode = DEV_CODE;
    d.Flags = UPDATE_FLAG_FLASH | UPDATE_FLAG_CHECKSUM_TIMED;
    d.EndAddr = FLASH_SIZE - 1;
    engine.SetDeviceTable(&d, 1);
    EngineTestAccess::SetImage(engine, 0, FLASH_SIZE, 5);
    if (engine.SetCamera(cam.get()) != RESULT_OK)
        throw std::runtime_error("no camera");

    for (auto _ : state) {
        // Programming the same image again clears no further bits, so no erase is needed.
        if (engine.ProgDownload(0) != RESULT_OK) {
            state.SkipWithError("programming failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * FLASH_SIZE);
}

// One exchange on the seam the way the camera object makes it: the telegram padded to a
// multiple of 4 out, then up to one buffer in.
void Exchange(UsbPlatform& bus, CTelegram& t, std::uint8_t* in) {
    t.Seal();
    std::uint32_t out = static_cast<std::uint32_t>(PaddedLength(t.length));
    std::uint32_t received = TELEGRAM_BUFFER_SIZE;
    UsbPipeStatus status;
    if (!bus.BulkTransfer(BULK_OUT_ENDPOINT, t.data(), out, 1000, status) ||
        !bus.BulkTransfer(BULK_IN_ENDPOINT, in, received, 1000, status))
        throw std::runtime_error("transfer failed");
}

void BM_RawExchange16MiB(benchmark::State& state) {
    auto camera = std::make_shared<sim::SimCamera>(BenchCamera());
    camera->KeepTelegramLog(false);
    sim::SimUsbPlatform bus(camera);
    if (!bus.Open())
        throw std::runtime_error("no camera");
    std::vector<std::uint8_t> image(FLASH_SIZE);
    for (std::uint32_t k = 0; k < FLASH_SIZE; ++k)
        image[k] = static_cast<std::uint8_t>((k * 7 + 5 + k / 251) % 255);
    std::array<std::uint8_t, TELEGRAM_BUFFER_SIZE> in{};

    for (auto _ : state) {
        CTelegram select(DEV_CODE, 13);
        Exchange(bus, select, in.data());
        for (std::uint32_t a = 0; a < FLASH_SIZE; a += BLOCK) {
            CTelegram write(0x1103, static_cast<std::uint16_t>(BLOCK + 13));
            PutU32(write.data() + 4, a);
            PutU32(write.data() + 8, a + BLOCK - 1);
            std::memcpy(write.data() + 12, image.data() + a, BLOCK);
            Exchange(bus, write, in.data());
            CTelegram read(0x1403, 13);
            PutU32(read.data() + 4, a);
            PutU32(read.data() + 8, a + BLOCK - 1);
            Exchange(bus, read, in.data());
            benchmark::DoNotOptimize(in);
        }
        CTelegram checksum(0x1B03, 17);
        PutU32(checksum.data() + 8, FLASH_SIZE - 1);
        Exchange(bus, checksum, in.data());
        CTelegram release(0x0003, 13);
        Exchange(bus, release, in.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * FLASH_SIZE);
}

BENCHMARK(BM_ProgramFlash16MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawExchange16MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace qir
