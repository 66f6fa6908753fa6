// The update must survive an interruption at every point: the sample update (`-P -V`) is cut
// at every telegram, at every request to the FX3 ROM boot loader and inside the long erases and
// writes, and delayed by a late answer on every command it sends. After each, a plain rerun of
// the update (`-P`, a new process, the camera as the first run left it, switched on again) must
// finish the job: every memory holds the packet's image, the camera runs its application and
// reports the packet's versions. A run the camera did not survive must not report success.
//
// The cameras are sped up by the console's fast clock; every cut is a pair of processes.
#include "sim/SimCamera.h"
#include "tests/cli/CameraStateFiles.h"
#include "tests/cli/CliRunner.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace qir::test {
namespace {

constexpr std::uint16_t FPGA = 0x8203;
constexpr std::uint16_t EEPROM = 0x8303;
// Fast, yet slow enough that the host's tightest margins hold while the whole suite runs beside
// these runs: a 200 ms timeout is 4 ms of real time, the 4.4 s between the camera's longest
// erase and the erase's deadline 88 ms. At a hundredfold speed a rerun once ended with a
// worker's deadline (0xa0114005) in CI, under load.
const std::string SPEEDUP = "QIR_SIM_SPEEDUP=50";
// Interruptions tried at once, each a pair of processes of its own.
constexpr int BATCH = 4;
// The versions the sample packet's images carry (minor, major, variant).
const std::map<std::uint16_t, std::array<std::uint8_t, 4>> PACKET_VERSIONS = {
    {FPGA, {13, 2, 3, 0}}, {EEPROM, {2, 1, 0, 0}}};

struct CutOutcome {
    bool struck = false;   // the camera lost its power during the first run
    int firstExit = -1;    // the first run's exit code
    std::string failure;   // empty when the camera recovered as it must
};

// What is wrong with the camera after a run that claims to have updated it; empty when nothing.
std::string NotDone(const sim::SimCamera& camera,
                    const std::map<std::uint16_t, std::vector<std::uint8_t>>& images) {
    if (camera.Mode() != sim::SimMode::Application)
        return "the camera does not run its application";
    for (const auto& [code, image] : images) {
        const auto memory = camera.Memory(code);
        if (memory.size() < image.size() || !std::equal(image.begin(), image.end(), memory.begin())) {
            char text[64];
            std::snprintf(text, sizeof text, "device 0x%04x does not hold the packet's image", code);
            return text;
        }
    }
    for (const auto& [code, version] : PACKET_VERSIONS)
        if (camera.ReportedVersion(code) != version) {
            char text[64];
            std::snprintf(text, sizeof text, "device 0x%04x reports another version", code);
            return text;
        }
    return {};
}

class Interruption : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_packetDir = new TempDir;
        s_packet = BuildSamplePacket(*s_packetDir);
        s_images = PacketImages(s_packetDir->Path() / "others.ppg");
    }
    static void TearDownTestSuite() {
        delete s_packetDir;
        s_packetDir = nullptr;
    }

    // The first run with `fault`, then a plain rerun without it.
    static CutOutcome Try(const std::string& fault) {
        TempDir dir;
        CutOutcome outcome;
        const CliRun first = RunCli({"-F", s_packet, "-P", "-V"}, dir, {Description(dir, fault), SPEEDUP});
        outcome.firstExit = first.ExitCode;
        const auto powered = sim::SimCamera::SavedWithPower(dir / "camera.state");
        if (!powered) {
            outcome.failure = "the first run left no camera state";
            return outcome;
        }
        outcome.struck = !*powered;
        if (first.ExitCode == 0) {
            if (outcome.struck) {
                outcome.failure = "the first run reported success although the camera lost power";
                return outcome;
            }
            if (const std::string wrong = NotDone(*LoadedCamera(dir), s_images); !wrong.empty()) {
                outcome.failure = "the first run reported success, but " + wrong;
                return outcome;
            }
        }
        const CliRun rerun = RunCli({"-F", s_packet, "-P"}, dir, {Description(dir, ""), SPEEDUP});
        if (rerun.ExitCode != 0) {
            outcome.failure = "the rerun failed: " + rerun.LastLine();
            return outcome;
        }
        if (const std::string wrong = NotDone(*LoadedCamera(dir), s_images); !wrong.empty())
            outcome.failure = "after the rerun " + wrong;
        return outcome;
    }

    // Try for each fault, BATCH of them at a time: the runs mostly wait on the camera's clock.
    std::vector<CutOutcome> TryAll(const std::vector<std::string>& faults) {
        std::vector<CutOutcome> outcomes(faults.size());
        const std::size_t batch = BATCH;
        for (std::size_t first = 0; first < faults.size(); first += batch) {
            std::vector<std::thread> runs;
            for (std::size_t k = first; k < std::min(faults.size(), first + batch); ++k)
                runs.emplace_back([&, k] { outcomes[k] = Try(faults[k]); });
            for (std::thread& t : runs)
                t.join();
        }
        return outcomes;
    }

    // Records one interruption's outcome; a failure names how to see it again.
    void Count(const std::string& fault, const CutOutcome& o) {
        ++m_cuts;
        if (o.failure.empty()) {
            ++m_recovered;
            return;
        }
        ADD_FAILURE() << "not recovered: " << fault << ": " << o.failure
                      << " (first run exit " << o.firstExit << ")\n  to see it: add " << fault
                      << " to the faults of a copy of samples/camera.json with \"stateFile\": "
                         "\"camera.state\", run QIR_SIM_CAMERA=camera.json qir-programmer-cli -F "
                         "camera.ppg -P -V, then without the fault qir-programmer-cli -F camera.ppg -P";
    }

    void TearDown() override {
        std::printf("%d cuts, %d recovered\n", m_cuts, m_recovered);
    }

    static std::string PowerCutAt(const std::string& where) {
        return R"({"kind": "PowerCut", )" + where + "}";
    }

    static TempDir* s_packetDir;
    static std::string s_packet;
    static std::map<std::uint16_t, std::vector<std::uint8_t>> s_images;
    int m_cuts = 0;
    int m_recovered = 0;
};

TempDir* Interruption::s_packetDir = nullptr;
std::string Interruption::s_packet;
std::map<std::uint16_t, std::vector<std::uint8_t>> Interruption::s_images;

TEST_F(Interruption, PowerCutAtEveryTelegram) {
    // Counted as the camera receives them, from the first run's start: the sweep ends at the
    // first telegram number the undisturbed run never reaches.
    int telegrams = 0;
    for (int first = 1; first < 1000 && telegrams == first - 1; first += BATCH) {
        std::vector<std::string> faults;
        for (int n = first; n < first + BATCH; ++n)
            faults.push_back(PowerCutAt(R"("atTelegram": )" + std::to_string(n)));
        const std::vector<CutOutcome> outcomes = TryAll(faults);
        for (std::size_t k = 0; k < outcomes.size(); ++k) {
            if (!outcomes[k].struck && outcomes[k].failure.empty())
                break;
            telegrams = first + static_cast<int>(k);
            Count(faults[k], outcomes[k]);
        }
    }
    std::printf("the update sends %d telegrams\n", telegrams);
    EXPECT_GT(telegrams, 50);
}

TEST_F(Interruption, PowerCutAtEveryRomBootLoaderRequest) {
    // Requests are counted from power-on; those the camera's firmware refuses before its FX3
    // is restarted into the ROM boot loader do not cut.
    // The sample image takes seven requests, the application's refused probe included.
    constexpr int REQUESTS_SWEPT = 12;
    std::vector<std::string> faults;
    for (int n = 1; n <= REQUESTS_SWEPT; ++n)
        faults.push_back(PowerCutAt(R"("atRequest": )" + std::to_string(n)));
    const std::vector<CutOutcome> outcomes = TryAll(faults);
    int struck = 0;
    for (std::size_t k = 0; k < outcomes.size(); ++k) {
        if (!outcomes[k].struck && outcomes[k].failure.empty())
            continue;
        ++struck;
        Count(faults[k], outcomes[k]);
    }
    std::printf("the ROM boot loader sees %d requests\n", struck);
    EXPECT_GT(struck, 2);
    EXPECT_LT(struck, REQUESTS_SWEPT - 1); // the sweep reached past the last one
}

TEST_F(Interruption, PowerCutInsideTheLongErasesAndWrites) {
    // The FPGA's erase takes 2.4 to 3.6 s, an EEPROM block 40 ms, a flash block 1 ms.
    std::vector<std::string> faults;
    for (const char* where :
         {R"("code": "0x1003", "delayMs": 100)", R"("code": "0x1003", "delayMs": 1200)",
          R"("code": "0x1003", "delayMs": 2300)", R"("code": "0x1703", "delayMs": 20)",
          R"("code": "0x1103", "delayMs": 1)"})
        faults.push_back(PowerCutAt(where));
    const std::vector<CutOutcome> outcomes = TryAll(faults);
    for (std::size_t k = 0; k < faults.size(); ++k) {
        EXPECT_TRUE(outcomes[k].struck) << faults[k] << " never struck";
        Count(faults[k], outcomes[k]);
    }
}

// The command codes an undisturbed update sends, from its trace log.
std::set<std::string> UpdateCommandCodes(const std::string& packet) {
    TempDir dir;
    const CliRun run =
        RunCli({"-F", packet, "-P", "-V", "-L", "0x10003"}, dir, {Description(dir, ""), SPEEDUP});
    EXPECT_EQ(run.ExitCode, 0) << run.Out;
    std::ifstream log(dir / "qir.programmer.log");
    const std::regex start(R"(start (0x[0-9a-f]{4}) timeout)");
    std::set<std::string> codes;
    for (std::string line; std::getline(log, line);)
        if (std::smatch m; std::regex_search(line, m, start))
            codes.insert(m[1]);
    return codes;
}

TEST_F(Interruption, LateAnswerOnEveryCommandCode) {
    const std::set<std::string> codes = UpdateCommandCodes(s_packet);
    EXPECT_GT(codes.size(), 10u);
    std::vector<std::string> faults;
    for (const std::string& code : codes)
        for (const int delay : {500, 1500, 5000})
            faults.push_back(R"({"kind": "LateResponse", "code": ")" + code + R"(", "delayMs": )" +
                             std::to_string(delay) + "}");
    const std::vector<CutOutcome> outcomes = TryAll(faults);
    for (std::size_t k = 0; k < faults.size(); ++k)
        Count(faults[k], outcomes[k]);
}

} // namespace
} // namespace qir::test
