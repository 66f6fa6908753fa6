// Pre-programming on the simulated camera: the FX3 is reset into its ROM boot loader, loaded
// with the image file and waited for; the worker deletes the file, and the path is cleared so
// that it runs once per loaded packet. A failure at each step ends with that step's error.
#include "tests/engine/EngineOnSim.h"
#include "tests/engine/SlowCamera.h"
#include "tests/support/FixedWaits.h"

#include "sim/SimFault.h"

#include <filesystem>
#include <optional>

namespace qir::test {
namespace {

using sim::SimFaultKind;
using sim::SimMode;

constexpr std::uint32_t LOAD_ADDRESS = 0x40003000u;
constexpr std::uint32_t ENTRY_ADDRESS = 0x40003100u;

// An FX3 boot image with one section: "CY", control and type byte, (length in words, address,
// data), the end section with the entry address, and the checksum of the data words.
std::vector<std::uint8_t> Fx3Image(std::uint32_t address, const std::vector<std::uint8_t>& data,
                                   std::uint32_t entry) {
    std::vector<std::uint8_t> out{'C', 'Y', 0x1C, 0xB0};
    auto put = [&out](std::uint32_t v) {
        for (int k = 0; k < 4; ++k)
            out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    };
    std::vector<std::uint8_t> words = data;
    words.resize((words.size() + 3) / 4 * 4, 0);
    put(static_cast<std::uint32_t>(words.size() / 4));
    put(address);
    out.insert(out.end(), words.begin(), words.end());
    std::uint32_t sum = 0;
    for (std::size_t k = 0; k < words.size(); k += 4)
        sum += static_cast<std::uint32_t>(words[k] | (words[k + 1] << 8) | (words[k + 2] << 16) |
                                          (words[k + 3] << 24));
    put(0);
    put(entry);
    put(sum);
    return out;
}

class PreProgFixture {
public:
    // The worker's own waits (6 s boot wait, enumeration up to 60 s) nest inside the deadline with
    // a few seconds to spare: the clock runs slow enough to keep that margin in real time.
    explicit PreProgFixture(std::uint32_t eraseTime = 10, std::uint32_t speedup = 200)
        : s(SmallCamera(), speedup) {
        s.SetDevices({MakeDevice("FX3", FX3_CODE, UPDATE_FLAG_FLASH, 0xFF, eraseTime)});
        const auto image = Fx3Image(LOAD_ADDRESS, firmware, ENTRY_ADDRESS);
        WriteWholeFile(path, std::string(image.begin(), image.end()));
        s.engine.SetFx3ImagePath(path);
    }
    EngineOnSim s;
    std::filesystem::path path = s.dir / "fx3.img";
    std::vector<std::uint8_t> firmware = Pattern(600, 9);
};

TEST(PreProgTest, LoadsTheFx3FirmwareAndRunsOncePerPacket) {
    PreProgFixture f;
    EngineOnSim& s = f.s;

    ASSERT_EQ(s.engine.PreProg(0), RESULT_OK);

    EXPECT_EQ(s.camera->Fx3Ram(LOAD_ADDRESS, f.firmware.size()), f.firmware);
    EXPECT_EQ(s.camera->Fx3EntryAddress(), ENTRY_ADDRESS);
    EXPECT_EQ(s.camera->Mode(), SimMode::Application);
    EXPECT_TRUE(s.cam->Pipes().BulkInEpt.has_value()); // enumerated again and usable
    EXPECT_FALSE(std::filesystem::exists(f.path));
    EXPECT_TRUE(s.engine.GetFx3ImagePath().empty());

    EXPECT_EQ(s.Milestones(), (std::vector<std::uint32_t>{DEV_PREPROG_START, DEV_PREPROG_END}));
    EXPECT_EQ(s.reports.front(), (Progress{DEV_PREPROG_START, 0, 0, 100}));
    std::vector<std::uint32_t> nums;
    for (const auto& p : s.reports)
        if (p.state == DEV_PREPROG) {
            nums.push_back(p.num);
            EXPECT_EQ(p.maxnum, 100u);
        }
    // Seconds of the camera's work polled every 100 ms: the steps climb by one to 100, once more
    // 100 at the end. How many polls fall into the work depends on how the worker thread is
    // scheduled against the fast clock (fewer on a loaded machine), so only a few are required.
    ASSERT_GE(nums.size(), 5u);
    for (std::size_t k = 0; k + 1 < nums.size(); ++k)
        EXPECT_EQ(nums[k], std::min<std::uint32_t>(static_cast<std::uint32_t>(k + 1), 100u));
    EXPECT_EQ(nums.back(), 100u);
    EXPECT_FALSE(s.reportedOffThread);
    EXPECT_TRUE(s.Logged("PreProg: ThreadFuncPreprog started "));
    EXPECT_TRUE(s.Logged("PreProg: call progstate state DEV_PREPROG devid 0 num 1 maxnum 100"));
    EXPECT_TRUE(s.Logged("ThreadFuncPreProg before return err= 0x0"));
    EXPECT_TRUE(s.Logged("PreProg: all done error 0x0"));
    EXPECT_TRUE(s.Logged("PreProg: progstate DEV_PREPROG_END called"));
}

struct PreProgFailCase {
    const char* name;
    std::uint32_t eraseTime;
    std::vector<sim::SimFault> faults;
    bool removeFile;
    Result expected;
    std::uint32_t speedup = 200;
    bool fixedWaits = false; // the camera's original fixed waits
};

class PreProgFailTest : public ::testing::TestWithParam<PreProgFailCase> {};

TEST_P(PreProgFailTest, EndsWithTheFailingStepsError) {
    const PreProgFailCase& c = GetParam();
    std::optional<ScopedFixedWaits> fixed;
    if (c.fixedWaits)
        fixed.emplace();
    PreProgFixture f(c.eraseTime, c.speedup);
    EngineOnSim& s = f.s;
    for (const auto& fault : c.faults)
        s.camera->InjectFault(fault);
    if (c.removeFile)
        std::filesystem::remove(f.path);

    EXPECT_EQ(s.engine.PreProg(0), c.expected);

    EXPECT_EQ(s.Milestones(),
              (std::vector<std::uint32_t>{DEV_PREPROG_START, DEV_PREPROG_END | PROGSTATE_ERROR}));
    EXPECT_EQ(s.reports.back().num, c.expected);
    EXPECT_EQ(s.Count(DEV_PREPROG_END), 0u);
    // The worker ran to its end, also past the deadline: the file is gone, the path cleared.
    EXPECT_FALSE(std::filesystem::exists(f.path));
    EXPECT_TRUE(s.engine.GetFx3ImagePath().empty());
    EXPECT_FALSE(s.reportedOffThread);
}

constexpr std::uint32_t CAM_ERROR = 0x80341077u;

INSTANTIATE_TEST_SUITE_P(
    Steps, PreProgFailTest,
    ::testing::Values(
        // The select of the FX3 before its reset is refused.
        PreProgFailCase{"resetRefused",
                        10,
                        {Fault(SimFaultKind::ErrorCode, FX3_CODE, CAM_ERROR)},
                        false,
                        CAM_ERROR},
        // The ROM boot loader does not answer its probe before the download.
        PreProgFailCase{
            "romLoaderSilent", 10, {Fault(SimFaultKind::ProbeFails)}, false, ERR_DEVICE_UNEXPECTED},
        PreProgFailCase{"imageFileMissing", 10, {}, true, ERR_FX3_DOWNLOAD},
        // The enumeration wait gives up after its 60 s, well inside the deadline of 200 + 65 s
        // (the waits before it run in whole steps, which a busy machine stretches).
        PreProgFailCase{"neverEnumerates",
                        200,
                        {Fault(SimFaultKind::NeverEnumerate)},
                        false,
                        ERR_DEVICE_UNEXPECTED,
                        100},
        // With no erase time and the fixed waits (6 s boot, 1 s settling, 61 s enumeration) the
        // deadline of 65 s passes first: reported, then joined.
        PreProgFailCase{"deadlinePasses", 0, {Fault(SimFaultKind::NeverEnumerate)}, false,
                        ERR_THREAD_TIMEOUT, 200, true},
        // Waits that follow the camera end within the deadline of 65 s even without an erase
        // time: the camera that never came back.
        PreProgFailCase{"neverEnumeratesWithoutEraseTime", 0, {Fault(SimFaultKind::NeverEnumerate)}, false,
                        ERR_DEVICE_UNEXPECTED}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(PreProgTest, AThreadThatCannotBeCreatedLeavesTheFileForAnotherAttempt) {
    PreProgFixture f;
    EngineOnSim& s = f.s;
    NoThreads noThreads;

    EXPECT_EQ(s.engine.PreProg(0), ERR_THREAD_CREATE);

    EXPECT_EQ(s.reports, (std::vector<Progress>{{DEV_PREPROG_START, 0, 0, 100},
                                                {DEV_PREPROG_END | PROGSTATE_ERROR, 0,
                                                 ERR_THREAD_CREATE, s.reports.back().maxnum}}));
    EXPECT_TRUE(std::filesystem::exists(f.path));
    EXPECT_EQ(s.engine.GetFx3ImagePath(), f.path);
    EXPECT_TRUE(s.camera->ControlRequests().empty());
}

} // namespace
} // namespace qir::test
