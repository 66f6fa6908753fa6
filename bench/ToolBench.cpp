// The tools as a user runs them, each in its own process: `ppgtool check` of a 256 MiB packet
// against `cat` of the same file (page cache warm after the first round), and the peak memory
// of `qir-programmer-cli` loading a 192 MiB combined packet (-F) and updating and verifying a
// simulated camera from it (-F -P -V). The packets are made by `ppgtool build` and `combine` from
// the sample manifests with a larger FPGA image; the camera is the sample camera with a larger FPGA
// flash.
#include "bench/BenchDir.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct ChildRun {
    bool Succeeded = false;
    double PeakBytes = 0;
};

// Runs argv with extra environment entries, its output thrown away, and waits for it. A
// child's peak resident size includes what it shared with this process before its exec: a
// vfork-like spawn would hand it this process's own peak, so it is forked, after this process
// has given back to the system what it freed (the child then starts from a few megabytes).
ChildRun Run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    std::vector<std::string> envText(env);
    for (char** e = environ; *e != nullptr; ++e)
        envText.emplace_back(*e);
    std::vector<char*> args;
    std::vector<char*> envp;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : envText)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    ::malloc_trim(0);
    ChildRun run;
    const pid_t child = ::fork();
    if (child < 0)
        return run;
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execvpe(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    run.Succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.PeakBytes = static_cast<double>(usage.ru_maxrss) * 1024.0; // kilobytes on Linux
    return run;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

// Replaces the one occurrence of what in text; a sample that no longer has it stops the run.
std::string Replace(std::string text, const std::string& what, const std::string& with) {
    const auto at = text.find(what);
    if (at == std::string::npos)
        throw std::runtime_error("sample changed: no " + what);
    return text.replace(at, what.size(), with);
}

const fs::path& WorkDir() {
    return qir::bench::BenchDir();
}

// The sample packet of the devices behind the USB controller with an FPGA image of `size`
// bytes, built by ppgtool.
fs::path OthersPacket(std::uint64_t size) {
    const fs::path packet = WorkDir() / ("others-" + std::to_string(size) + ".ppg");
    if (fs::exists(packet))
        return packet;
    const fs::path samples = QIR_SAMPLES_DIR;
    std::string manifest = ReadText(samples / "others.json");
    char end[16];
    std::snprintf(end, sizeof end, "0x%08llX", static_cast<unsigned long long>(size - 1));
    manifest = Replace(manifest, "\"end_addr\": \"0x000FFFFF\"",
                       "\"end_addr\": \"" + std::string(end) + "\"");
    manifest = Replace(manifest, "\"size\": 4096", "\"size\": " + std::to_string(size));
    const fs::path manifestPath = WorkDir() / ("others-" + std::to_string(size) + ".json");
    WriteText(manifestPath, manifest);
    if (!Run({QIR_PPGTOOL, "build", manifestPath.string(), "-o", packet.string()}).Succeeded)
        throw std::runtime_error("ppgtool build failed");
    return packet;
}

fs::path CombinedPacket(std::uint64_t size) {
    const fs::path combined = WorkDir() / ("camera-" + std::to_string(size) + ".ppg");
    if (fs::exists(combined))
        return combined;
    const fs::path fx3 = WorkDir() / "fx3.ppg";
    const fs::path samples = QIR_SAMPLES_DIR;
    if (!Run({QIR_PPGTOOL, "build", (samples / "fx3.json").string(), "-o", fx3.string()})
             .Succeeded ||
        !Run({QIR_PPGTOOL, "combine", OthersPacket(size).string(), fx3.string(), "-o",
              combined.string()})
             .Succeeded)
        throw std::runtime_error("ppgtool build or combine failed");
    return combined;
}

// The sample camera with a 256 MiB FPGA flash.
fs::path LargeCamera() {
    const fs::path camera = WorkDir() / "camera.json";
    if (!fs::exists(camera)) {
        const std::string text = ReadText(fs::path(QIR_SAMPLES_DIR) / "camera.json");
        WriteText(camera, Replace(text, "\"size\": \"0x100000\"", "\"size\": \"0x10000000\""));
    }
    return camera;
}

void TimeRuns(benchmark::State& state, const std::vector<std::string>& argv, std::uint64_t bytes) {
    for (auto _ : state) {
        if (!Run(argv).Succeeded) {
            state.SkipWithError("the program failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes));
}

void BM_PpgtoolCheck256MiB(benchmark::State& state) {
    const fs::path packet = OthersPacket(256u << 20);
    TimeRuns(state, {QIR_PPGTOOL, "check", packet.string()}, fs::file_size(packet));
}

void BM_Cat256MiB(benchmark::State& state) {
    const fs::path packet = OthersPacket(256u << 20);
    TimeRuns(state, {"cat", packet.string()}, fs::file_size(packet));
}

// The peak memory of qir-programmer-cli run with `options` on a 192 MiB combined packet and
// the simulated camera with a large FPGA flash.
void ConsolePeakMemory(benchmark::State& state, const std::vector<std::string>& options) {
    const fs::path packet = CombinedPacket(192u << 20);
    const std::vector<std::string> env = {"QIR_SIM_CAMERA=" + LargeCamera().string(),
                                          "QIR_SIM_SPEEDUP=1000", "TMPDIR=" + WorkDir().string()};
    std::vector<std::string> argv = {QIR_CLI, "-F", packet.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    double peak = 0;
    for (auto _ : state) {
        const ChildRun run = Run(argv, env);
        if (!run.Succeeded) {
            state.SkipWithError("qir-programmer-cli failed");
            break;
        }
        peak = run.PeakBytes;
    }
    state.counters["peak_per_file"] = peak / static_cast<double>(fs::file_size(packet));
}

// The load alone: split, both checks, every image.
void BM_ConsoleLoadPeakMemory192MiB(benchmark::State& state) {
    ConsolePeakMemory(state, {});
}

// Load, pre-programming, update and verify; the simulated camera's memories (192 MiB of FPGA
// flash written) are part of the process.
void BM_ConsoleUpdatePeakMemory192MiB(benchmark::State& state) {
    ConsolePeakMemory(state, {"-P", "-V"});
}

BENCHMARK(BM_PpgtoolCheck256MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cat256MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConsoleLoadPeakMemory192MiB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_ConsoleUpdatePeakMemory192MiB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

} // namespace
