/*
 * Feeds raw engine reports into ProgressPresenter through PresenterFixture and checks three
 * outputs after each: the running line's text, the bar state (colour, position, step) and the log
 * entries read back from the file. A table of start, end and failure reports runs as a
 * parameterized test, one fresh fixture per row. The other tests send ordered sequences, since
 * percentage marks, the announced reboot time and the bar position carry from one report to the
 * next. A full bar is 10000, the value PROGRESS_RANGE takes in the FX3 test.
 */
#include "engine/ProgressStates.h"
#include "tests/front/PresenterFixture.h"

#include <string>
#include <vector>

namespace qir::test {
namespace {

using Entries = std::vector<std::string>;

// Failure entries print the combined state in hex and num as a signed 32-bit decimal, so num
// 0x80341005 appears as -2144071675.
constexpr std::uint32_t ERR = PROGSTATE_ERROR;
// Set on the line before a report so a row can show the presenter left the line alone; it has the
// same three-space lead the line gives every text.
const std::string kUnchanged = "   (unchanged)";

// Not every failure turns the bar red: a verify difference at a block keeps the default colour at
// 0, and a failed verify end leaves the line as it was.
struct StepCase {
    std::uint32_t state, devId, num, maxnum;
    std::string status; // kUnchanged: the status line keeps its text
    Rgb colour;
    // Bar position after the report; the start rows log the bar's step, 10000 divided by maxnum
    // and truncated, so 16 gives 625 and 3 gives 3333, and end rows report maxnum - num as the
    // time, 4500 - 1000 = 3500 ms.
    std::uint32_t pos;
    Entries log;
};

// Start, end and failure reports of the device procedures: status text, bar and log.
const StepCase kStepCases[] = {
    {DEV_ERASE_START,
     0,
     0,
     100,
     "   Device FPGA  erase",
     BAR_COLOUR_ERASE,
     0,
     {"Start Erasing 0 'FPGA'", "Erasing step 100"}},
    {DEV_ERASE_END,
     0,
     1000,
     4500,
     "   Device FPGA  erase done in 3500ms",
     BAR_COLOUR_DONE,
     10000,
     {"Erasing device 0 'FPGA' done in 3500ms"}},
    {DEV_ERASE_END | ERR,
     0,
     0x80341005u,
     4500,
     "   Device FPGA  erase failed",
     BAR_COLOUR_FAILED,
     10000,
     {"ERROR  progtask 0x80000011 dev_id 0 num -2144071675 maxnum 4500",
      "ERROR Erasing device 0 'FPGA' failed 0x80341005"}},
    {DEV_PROG_START,
     1,
     0,
     16,
     "   Device EEPROM  download",
     BAR_COLOUR_PROGRAM,
     0,
     {"Start Programming device 1 'EEPROM' step 625", "Programming device step 625"}},
    {DEV_PROG_CHECKSUM,
     1,
     0,
     0,
     kUnchanged,
     BAR_COLOUR_DEFAULT,
     0,
     {"Programming device 1 'EEPROM' verify checksum sucessfully done "}},
    {DEV_PROG_CHECKSUM | ERR,
     1,
     0x80341005u,
     0,
     "   Device EEPROM  verify checksum failed",
     BAR_COLOUR_FAILED,
     10000,
     {"ERROR  progtask 0x80000023 dev_id 1 num -2144071675 maxnum 0",
      "ERROR Programming device 1 'EEPROM' verify checksum failed 0x80341005"}},
    {DEV_PROG_END,
     1,
     10,
     25,
     "   Device EEPROM  download done in15ms",
     BAR_COLOUR_DONE,
     10000,
     {"Programming device 1 'EEPROM' done in 15ms"}},
    {DEV_PROG_END | ERR,
     1,
     0xA0114010u,
     512,
     "   Device EEPROM  download failed",
     BAR_COLOUR_FAILED,
     10000,
     {"ERROR  progtask 0x80000021 dev_id 1 num -1609482224 maxnum 512",
      "ERROR Programming device 1 'EEPROM' failed 0xa0114010"}},
    {DEV_READ_START,
     0,
     0,
     4,
     "   Device FPGA              read",
     BAR_COLOUR_READ,
     0,
     {"Start Reading device 0 'FPGA' step 2500", "Reading device step 2500"}},
    {DEV_READ_END,
     0,
     3,
     10,
     "   Device FPGA  read done in7ms",
     BAR_COLOUR_DONE,
     10000,
     {"Reading device 0 'FPGA' done in 7ms"}},
    {DEV_READ_END | ERR,
     0,
     0xA0114010u,
     256,
     "   Device FPGA  read failed",
     BAR_COLOUR_FAILED,
     10000,
     {"ERROR  progtask 0x80000031 dev_id 0 num -1609482224 maxnum 256",
      "ERROR Reading device 0 'FPGA' failed"}},
    {DEV_VERIFY_START,
     0,
     0,
     3,
     "   Device FPGA  verify",
     BAR_COLOUR_VERIFY,
     0,
     {"Start Verify device 0 'FPGA' step 3333", "Verify device step 3333"}},
    {DEV_VERIFY | ERR,
     0,
     3,
     16,
     "   Device FPGA  verify failed at offset 3",
     BAR_COLOUR_DEFAULT,
     0,
     {"ERROR  progtask 0x80000042 dev_id 0 num 3 maxnum 16",
      "ERROR Verify device 0 'FPGA' failed at block 3"}},
    {DEV_VERIFY_END,
     0,
     5,
     9,
     "   Device FPGA  verify done in4ms",
     BAR_COLOUR_DONE,
     10000,
     {"Verify device 0 'FPGA' done in 4ms"}},
    {DEV_VERIFY_END | ERR,
     0,
     0xA0114010u,
     768,
     kUnchanged,
     BAR_COLOUR_FAILED,
     10000,
     {"ERROR  progtask 0x80000041 dev_id 0 num -1609482224 maxnum 768",
      "ERROR Verify device 0 'FPGA' failed with error 0xa0114010"}},
    {DEV_PREPROG_START,
     0,
     0,
     100,
     "   Preprogram Process started",
     BAR_COLOUR_ERASE,
     0,
     {"Start Preprogramming Process", "Preprogramming step 100"}},
    {DEV_PREPROG_END,
     0,
     100,
     2100,
     "   Preprogram Process done",
     BAR_COLOUR_DONE,
     10000,
     {"Preprogramming done in 2000ms"}},
    {DEV_PREPROG_END | ERR,
     0,
     0xA0000010u,
     2100,
     "    Preprogram Process failed",
     BAR_COLOUR_FAILED,
     10000,
     {"ERROR  progtask 0x80000051 dev_id 0 num -1610612720 maxnum 2100",
      "ERROR Preprogramming failed 0xa0000010"}},
};

// Each row gets its own fixture, so log, line and bar start fresh and the single report is judged
// alone.
class PresenterSteps : public PresenterFixture, public testing::WithParamInterface<StepCase> {};

TEST_P(PresenterSteps, ShowMoveAndLog) {
    const StepCase& c = GetParam();
    m_line.SetText(kUnchanged);
    Report(c.state, c.devId, c.num, c.maxnum);
    EXPECT_EQ(m_line.Text(), c.status);
    EXPECT_EQ(m_bar.BarColour(), c.colour);
    EXPECT_EQ(m_bar.GetPos(), c.pos);
    EXPECT_EQ(m_bar.StepCount(), 0u);
    EXPECT_EQ(NewEntries(), c.log);
    EXPECT_EQ(m_pumps, 1);
}

INSTANTIATE_TEST_SUITE_P(ProgressPresenter, PresenterSteps, testing::ValuesIn(kStepCases));

using ProgressPresenterTest = PresenterFixture;

// Marks are written at most one per report: the 35% report passes 10, 20 and 30 but logs only 10.
// The bar likewise moves one step per report here, so four reports with step 100 leave it at 400,
// not 3800.
TEST_F(ProgressPresenterTest, PercentageMarksOnePerReport) {
    Report(DEV_ERASE_START, 0, 0, 100);
    NewEntries();
    // A jump from 0 % to 35 % writes the 10 % entry only; 20 % and 30 % follow one per report.
    Report(DEV_ERASE, 0, 35, 100);
    EXPECT_EQ(NewEntries(),
              (Entries{"DEV_ERASE  0 'FPGA' before step maxnum 100",
                       "DEV_ERASE  0 'FPGA' after step", "Erasing device 0 'FPGA' 10% done"}));
    Report(DEV_ERASE, 0, 36, 100);
    Report(DEV_ERASE, 0, 37, 100);
    Report(DEV_ERASE, 0, 38, 100);
    // Each erase report also writes a before and an after trace entry, so three reports give 3 × 2
    // + 2 marks = 8 entries, with the marks at index 2 and 5.
    const Entries rest = NewEntries();
    EXPECT_EQ(rest[2], "Erasing device 0 'FPGA' 20% done");
    EXPECT_EQ(rest[5], "Erasing device 0 'FPGA' 30% done");
    EXPECT_EQ(rest.size(), 8u); // the fourth report passed no mark
    EXPECT_EQ(m_presenter.NextPercentMark(), 40u);
    EXPECT_EQ(m_bar.GetPos(), 400u);
    EXPECT_EQ(m_line.Text(), "   Device FPGA  erase");

    // Every start state begins the marks again at 10.
    Report(DEV_PROG_START, 1, 0, 10);
    EXPECT_EQ(m_presenter.NextPercentMark(), 10u);
    NewEntries();
    // Programming reports write only the mark, no trace entries; a step of 1000 for a count of 10
    // puts one report at 1000.
    Report(DEV_PROG, 1, 1, 10);
    EXPECT_EQ(NewEntries(), (Entries{"Programming device 1 'EEPROM' 10% done"}));
    EXPECT_EQ(m_bar.GetPos(), 1000u);
}

TEST_F(ProgressPresenterTest, PreprogrammingEntriesNameTheirStep) {
    std::vector<std::string> marks;
    // The hook receives each mark text as it is made, across steps, so the pre-programming and
    // erase marks arrive in order.
    m_presenter.SetPercentHook([&marks](const std::string& text) { marks.push_back(text); });
    Report(DEV_PREPROG_START, 0, 0, 100);
    NewEntries();
    // Device 0 of the loaded table is the FPGA; the FX3 being pre-programmed is not in it, and
    // nothing is erased.
    Report(DEV_PREPROG, 0, 12, 100);
    EXPECT_EQ(NewEntries(), (Entries{"DEV_PREPROG before step maxnum 100", "DEV_PREPROG after step",
                                     "Preprogramming 10% done"}));
    Report(DEV_ERASE_START, 0, 0, 100);
    Report(DEV_ERASE, 0, 10, 100);
    EXPECT_EQ(marks, (Entries{"Preprogramming 10% done", "Erasing device 0 'FPGA' 10% done"}));
}

// The FX3 may take longer than its count: the bar keeps moving and is full only at the end.
TEST_F(ProgressPresenterTest, TheFx3WaitMovesTheBarButNeverFillsItBeforeItsEnd) {
    Report(DEV_PREPROG_START, 0, 0, 10);
    std::uint32_t last = 0;
    // Thirty reports with the count capped at 10 of 10: the bar stays short of full throughout,
    // rises on each of the first twelve, and ends above 9000.
    for (std::uint32_t n = 1; n <= 30; ++n) {
        Report(DEV_PREPROG, 0, std::min(n, 10u), 10);
        EXPECT_LT(m_bar.GetPos(), PROGRESS_RANGE) << n;
        if (n <= 12) {
            EXPECT_GT(m_bar.GetPos(), last) << n;
        }
        last = m_bar.GetPos();
    }
    EXPECT_GT(last, 9000u);
    Report(DEV_PREPROG_END, 0, 0, 3000);
    EXPECT_EQ(m_bar.GetPos(), PROGRESS_RANGE);
}

TEST_F(ProgressPresenterTest, LargeCountMovesOneUnitWhileLagging) {
    Report(DEV_READ_START, 1, 0, 20000);
    // A count of 20000 exceeds the range of 10000, so the step is 1 rather than 0.
    EXPECT_EQ(m_bar.GetStep(), 1u);
    const struct {
        std::uint32_t num;
        std::uint32_t pos;
    } reports[] = {{0, 0}, {2, 1}, {2, 1}, {4, 2}, {20000, 3}, {20000, 4}};
    for (const auto& r : reports) {
        Report(DEV_READ, 1, r.num, 20000);
        EXPECT_EQ(m_bar.GetPos(), r.pos) << "num " << r.num;
    }
}

TEST_F(ProgressPresenterTest, SelectionPumpsAndWritesThePumpEntries) {
    // With LOG_PUMP set, each selection report writes a pump entry and a line with its raw report,
    // the failed deselect writing its ERROR entry first; neither report changes line, bar colour
    // or step count, yet each pumps once.
    m_log->SetLogBits(LOG_ERROR | LOG_INFO | LOG_TRACE | LOG_PUMP);
    m_line.SetText(kUnchanged);
    Report(DEV_SELECT, 0, 0, 0);
    Report(DEV_DESELECT | ERR, 1, 5, 0);
    EXPECT_EQ(m_line.Text(), kUnchanged);
    EXPECT_EQ(m_bar.StepCount(), 0u);
    EXPECT_EQ(m_bar.BarColour(), BAR_COLOUR_DEFAULT);
    EXPECT_EQ(m_pumps, 2);
    EXPECT_EQ(NewEntries(), (Entries{
                                "Progmessage call do_messages",
                                "Progmessage progtask 0x0001 dev_id 0 num 0 maxnum 0",
                                "ERROR  progtask 0x80000002 dev_id 1 num 5 maxnum 0",
                                "Progmessage call do_messages",
                                "Progmessage progtask 0x80000002 dev_id 1 num 5 maxnum 0",
                            }));
}

TEST_F(ProgressPresenterTest, RebootWaitAndReconnection) {
    m_log->SetLogBits(LOG_ERROR | LOG_INFO | LOG_TRACE | LOG_PUMP);
    // The boot-loader reboot's variants (bit 9) are shown as the plain ones.
    Report(CAM_REBOOT_START | PROGSTATE_BOOT, CAMERA_DEV_ID, 1000, 5000);
    EXPECT_EQ(m_line.Text(), "   Camera reboot ");
    EXPECT_EQ(m_bar.BarColour(), BAR_COLOUR_REBOOT);
    // The reboot start's maxnum is kept as the total reboot time, and the wait text shows it in
    // seconds, 5000 ms as ~5s.
    EXPECT_EQ(m_presenter.TotalRebootTime(), 5000u);
    EXPECT_EQ(NewEntries(), (Entries{"Camera rebooting"}));

    Report(CAM_REBOOT_WAIT | PROGSTATE_BOOT, CAMERA_DEV_ID, 0, 0);
    EXPECT_EQ(m_line.Text(), "   Wait for Camera Update Process  (~5s) ... ");
    EXPECT_EQ(NewEntries(), (Entries{"Camera reboot prewait start total_reboot time is 5000",
                                     "Camera reboot prewait after 0ms"}));
    // The wait's share of the bar is 9000 of 10000: 9000 × 2501 / 5000 truncates to 4501.
    Report(CAM_REBOOT_WAIT | PROGSTATE_BOOT, CAMERA_DEV_ID, 0, 2501);
    EXPECT_EQ(m_line.Text(), "   Wait for Camera Update Process  (~5s) ... *");
    // Half the wait fills half of the nine tenths the wait has.
    EXPECT_EQ(m_bar.GetPos(), 4501u);
    // With num and maxnum both set the wait ends, 6000 - 1000 = 5000 ms, and an after entry with
    // the same time follows the done entry.
    Report(CAM_REBOOT_WAIT | PROGSTATE_BOOT, CAMERA_DEV_ID, 1000, 6000);
    EXPECT_EQ(m_line.Text(), "   Camera Update Process done in 5000ms");
    EXPECT_EQ(NewEntries(),
              (Entries{"Camera reboot prewait after 2501ms", "Camera reboot prewait done in 5000ms",
                       "Camera reboot prewait after 5000ms"}));

    // The first reconnection report opens the running line and each later one adds a star, the
    // failed one included, which is logged as an ordinary after entry with no ERROR line.
    Report(CAM_RECONNECT, CAMERA_DEV_ID, 0, 0);
    Report(CAM_RECONNECT, CAMERA_DEV_ID, 0, 100);
    Report(CAM_RECONNECT | ERR, CAMERA_DEV_ID, 0, 200);
    Report(CAM_RECONNECT, CAMERA_DEV_ID, 0, 300);
    EXPECT_EQ(m_line.Text(), "   Wait for Camera Reconnection ... ***");
    // The reconnection moves the bar on without filling it.
    EXPECT_GT(m_bar.GetPos(), 9000u);
    EXPECT_LT(m_bar.GetPos(), 10000u);
    // 6500 - 6000 = 500 ms, and only this end report fills the bar.
    Report(CAM_RECONNECT, CAMERA_DEV_ID, 6000, 6500);
    EXPECT_EQ(m_line.Text(), "   Camera Reconnection done in 500ms");
    EXPECT_EQ(m_bar.GetPos(), 10000u);
    EXPECT_EQ(
        NewEntries(),
        (Entries{"Camera reboot wait for reconnection", "Camera reboot reconnection after 0ms",
                 "Camera reboot reconnection after 100ms", "Camera reboot reconnection after 200ms",
                 "Camera reboot reconnection after 300ms",
                 "Camera reboot reconnection done in 500ms",
                 "Camera reboot reconnection after 500ms"}));

    // The reboot end reports 7000 - 1000 = 6000 ms and resets bar position and both colours; the
    // ten pumps counted below are one per report sent in this test.
    Report(CAM_REBOOT_END, CAMERA_DEV_ID, 1000, 7000);
    EXPECT_EQ(m_line.Text(), "   Camera reconnect 6000ms");
    EXPECT_EQ(m_bar.GetPos(), 0u);
    EXPECT_EQ(m_bar.BarColour(), BAR_COLOUR_DEFAULT);
    EXPECT_EQ(m_bar.BackColour(), BAR_BACK_DEFAULT);
    EXPECT_EQ(NewEntries(), (Entries{"Camera reboot done in 6000ms"}));
    // Camera-level reports pump without the pump entries.
    EXPECT_EQ(m_pumps, 10);
}

TEST_F(ProgressPresenterTest, FailedRebootCommandAndReconnection) {
    // Failed reboot reports carry their result in num; for the reconnect failure num equals
    // maxnum, so the line shows 0 ms.
    Report(CAM_REBOOT_START | ERR, CAMERA_DEV_ID, 0x80341004u, 0);
    Report(CAM_REBOOT_END | PROGSTATE_RECONNECT | ERR, CAMERA_DEV_ID, 0x80342015u, 0x80342015u);
    EXPECT_EQ(NewEntries(), (Entries{"ERROR Camera reboot command failed 0x80341004",
                                     "ERROR Camera reconnect failed 0x80342015"}));
    EXPECT_EQ(m_line.Text(), "   Camera reconnect 0ms");
}

TEST_F(ProgressPresenterTest, ElapsedTimeAcrossTheTickWrapAround) {
    // 0x100 - 0xFFFFFF00 wraps in 32-bit arithmetic to 0x200, so 512 ms rather than a huge number.
    Report(DEV_ERASE_END, 0, 0xFFFFFF00u, 0x100u);
    EXPECT_EQ(m_line.Text(), "   Device FPGA  erase done in 512ms");
    EXPECT_EQ(NewEntries(), (Entries{"Erasing device 0 'FPGA' done in 512ms"}));
}

TEST_F(ProgressPresenterTest, CountsOfZeroDoNotDivide) {
    // Never sent by the engine; guarded all the same.
    Report(CAM_REBOOT_WAIT, CAMERA_DEV_ID, 0, 100); // no reboot announced: total time 0
    // With no announced time, the wait shows only its star and leaves the bar at 0.
    EXPECT_EQ(m_line.Text(), "   *");
    EXPECT_EQ(m_bar.GetPos(), 0u);

    Report(DEV_PROG_START, 0, 0, 0);
    // A count of 0 makes the full range the step, so one report fills the bar, writes no entries
    // and leaves the mark at 10.
    EXPECT_EQ(m_bar.GetStep(), 10000u);
    NewEntries();
    Report(DEV_PROG, 0, 0, 0);
    EXPECT_EQ(m_bar.GetPos(), 10000u);
    EXPECT_EQ(NewEntries(), Entries{});
    EXPECT_EQ(m_presenter.NextPercentMark(), 10u);
}

TEST_F(ProgressPresenterTest, NoLogStillRaisesTheMark) {
    m_presenter.SetLog(nullptr);
    Report(DEV_VERIFY_START, 0, 0, 10);
    Report(DEV_VERIFY, 0, 5, 10);
    // 5 of 10 is 50%, yet the mark moves only from 10 to 20, the same one-per-report rule as with
    // a log, while the file gets nothing.
    EXPECT_EQ(m_presenter.NextPercentMark(), 20u);
    EXPECT_EQ(NewEntries(), Entries{});
}

} // namespace
} // namespace qir::test
