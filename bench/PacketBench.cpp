// The packet check of a 256 MiB packet against one plain read of the same file (page cache
// warm after the first round), and the memory a load of a 192 MiB packet needs at its peak,
// measured in a child process so that nothing of the benchmark's own counts: the counter
// peak_per_file is the child's peak resident size divided by the file's size.
#include "bench/BenchDir.h"
#include "engine/ProgEngine.h"
#include "tools/PacketBuilder.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace qir {
namespace {

constexpr std::uint16_t DEV_CODE = 0x8203;

// A packet with one device whose image is `size` bytes, written once per process into a
// private directory under $TMPDIR (removed at exit).
std::filesystem::path Packet(std::size_t size) {
    const auto path = bench::BenchDir() / ("packet-" + std::to_string(size) + ".ppg");
    if (std::filesystem::exists(path))
        return path;
    Bytes image(size);
    for (std::size_t k = 0; k < size; ++k)
        image[k] = static_cast<std::uint8_t>((k * 7 + k / 251) % 255);
    DEVICE_DESC d = MakeDevice("FPGA", DEV_CODE, 1);
    d.EndAddr = static_cast<std::uint32_t>(size - 1);
    const Bytes bytes = PacketBuilder::Format2(64)
                            .AddDeviceBlock(MakeDeviceBlock({d}))
                            .AddData(DEV_CODE, std::move(image))
                            .Build();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
}

void BM_PacketCheck256MiB(benchmark::State& state) {
    const auto path = Packet(256u << 20);
    CProgEngine engine;
    for (auto _ : state) {
        if (engine.CheckPacketFile(path, 0) != RESULT_OK) {
            state.SkipWithError("check failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(path)));
}

void BM_ReadFile256MiB(benchmark::State& state) {
    const auto path = Packet(256u << 20);
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        ssize_t n = 0;
        while ((n = ::read(fd, buffer.data(), buffer.size())) > 0)
            benchmark::DoNotOptimize(buffer.data());
        ::close(fd);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(path)));
}

// Check, device table and image of a 192 MiB packet, as a load makes them, in a child.
void BM_LoadPeakMemory192MiB(benchmark::State& state) {
    const auto path = Packet(192u << 20);
    const double fileSize = static_cast<double>(std::filesystem::file_size(path));
    double peak = 0;
    for (auto _ : state) {
        // The child starts with what this process holds at the fork: give back what it freed.
        ::malloc_trim(0);
        const pid_t child = ::fork();
        if (child == 0) {
            CProgEngine engine;
            std::uint32_t count = 0;
            if (engine.CheckPacketFile(path, CHECK_OPTION_V2_ONLY) != RESULT_OK ||
                engine.GetPacketFileDevices(path, nullptr, count) != RESULT_OK || count != 1)
                ::_exit(1);
            DEVICE_DESC d;
            if (engine.GetPacketFileDevices(path, &d, count) != RESULT_OK ||
                engine.SetDeviceTable(&d, 1) != RESULT_OK ||
                engine.LoadFirmwareData(0, path) != RESULT_OK)
                ::_exit(1);
            ::_exit(0);
        }
        int status = 0;
        rusage usage{};
        ::wait4(child, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("load failed");
            break;
        }
        peak = static_cast<double>(usage.ru_maxrss) * 1024.0; // kilobytes on Linux
    }
    state.counters["peak_per_file"] = peak / fileSize;
}

BENCHMARK(BM_PacketCheck256MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadFile256MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadPeakMemory192MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
} // namespace qir
