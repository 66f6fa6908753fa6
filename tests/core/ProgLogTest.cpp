/*
 * Checks CProgLog against a LogClock that the test moves by hand, so times and deltas in the file
 * can be matched exactly. The tests cover these behaviours: the banner, the "log_bits" first entry
 * and the trailer; the order of entry prefixes; mask filtering and how it leaves the delta
 * reference alone; console echo; and replacing control characters. They also cover cutting to
 * LOG_ENTRY_MAX, renaming above LOG_ROTATE_SIZE, refusing links and FIFOs at the log path, entries
 * from several threads and two runs at once. The fixture resets the shared fake clock before each
 * test, and each test gets its own temporary directory.
 */
#include "core/ProgLog.h"
#include "core/ProductVersion.h"
#include "tests/support/LogEntries.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qir {
namespace {

// A log clock the test moves by hand: counter in microseconds, a fixed local time.
std::int64_t g_counter = 0;
// Fields run year, month, day, hour, minute, second, millisecond, as the banner "09:05:07
// 04.03.2021" and the prefix "09:05:07.012" show.
LocalTime g_time{2021, 3, 4, 9, 5, 7, 12};
std::int64_t FakeCounter() {
    return g_counter;
}
LocalTime FakeLocalTime() {
    return g_time;
}
// The middle value is counter ticks per second. At 1'000'000 the counter is in microseconds, so a
// step of 1'234'567 prints as 1234.567ms.
const LogClock kFakeClock{&FakeCounter, 1'000'000, &FakeLocalTime};

class ProgLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // These globals are shared by every test, and SecondRunAppendsItsBanner changes
        // g_time.hour, so both are put back before each test.
        g_counter = 0;
        g_time = {2021, 3, 4, 9, 5, 7, 12};
    }
    std::string Contents() const { return test::ReadWholeFile(LogPath()); }
    std::filesystem::path LogPath() const { return dir / "qir.programmer.log"; }
    test::TempDir dir;
};

const std::string kBanner = std::string("QIR Programmer logfile started at 09:05:07 04.03.2021  ") +
                            kProductName + " " + kProductVersion + "\r\n\r\n";
// Opening the log writes this line after the banner; it records the mask in hex.
constexpr const char* kFirstEntry = "log_bits 0x3\r\n";

// A log that is opened and destroyed with no writes holds exactly the banner, the first entry and
// the trailer. The file is created readable and writable by its owner only.
TEST_F(ProgLogTest, BannerFirstEntryAndTrailer) {
    {
        CProgLog log(LogPath(), kFakeClock);
        EXPECT_TRUE(log.IsOpen());
    }
    const std::string expected = std::string(kBanner) + kFirstEntry +
                                 "\r\nLogging ended 09:05.07 04.03.2021\r\n" +
                                 std::string(77, '-') + "\r\n\r\n";
    EXPECT_EQ(Contents(), expected);
    struct stat st {};
    ASSERT_EQ(::stat(LogPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// With all four bits set, the prefixes come in this order: time of day with milliseconds, then the
// delta since the last written entry, then "ERROR". Level 0 gets the ERROR tag.
TEST_F(ProgLogTest, PrefixesComeInOrderTimeDeltaErrorMessage) {
    CProgLog log(LogPath(), kFakeClock);
    log.SetLogBits(LOG_TIME | LOG_DELTA | LOG_ERROR | LOG_INFO);
    g_counter += 1'234'567; // 1234.567 ms since the first entry
    log.Write(0, "camera %s failed", "A");
    EXPECT_EQ(Contents(), std::string(kBanner) + kFirstEntry +
                              "09:05:07.012   1234.567ms ERROR camera A failed\r\n");
}

// The trace entry is dropped, so "shown" counts from the first entry: 100'000 + 250'000 µs =
// 350.000ms. "next" then counts from "shown": 1.000ms. Both deltas are right-aligned in 10
// characters.
TEST_F(ProgLogTest, FilteredEntryDoesNotMoveTheReferencePoint) {
    CProgLog log(LogPath(), kFakeClock);
    log.SetLogBits(LOG_DELTA | LOG_INFO);
    g_counter += 100'000;
    log.Write(LOG_TRACE, "filtered"); // not in the mask
    g_counter += 250'000;
    log.Write(LOG_INFO, "shown");
    g_counter += 1'000;
    log.Write(LOG_INFO, "next");
    const std::string text = Contents();
    EXPECT_EQ(text.find("filtered"), std::string::npos);
    EXPECT_NE(text.find("   350.000ms shown\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("     1.000ms next\r\n"), std::string::npos) << text;
}

// Level 0 is written only while LOG_ERROR is in the mask. With LOG_ERROR alone, a LOG_INFO entry
// is dropped and no time prefix appears.
TEST_F(ProgLogTest, LevelZeroIsAnErrorAndNeedsTheErrorBit) {
    CProgLog log(LogPath(), kFakeClock);
    log.SetLogBits(LOG_INFO);
    log.Write(0, "dropped");
    log.SetLogBits(LOG_ERROR);
    log.Write(0, "kept");
    log.Write(LOG_INFO, "info dropped");
    EXPECT_EQ(Contents(), std::string(kBanner) + kFirstEntry + "ERROR kept\r\n");
}

// LOG_CONSOLE alone prints only an empty line and writes nothing to the file. LOG_CONSOLE |
// LOG_INFO sends the text to both: stdout ends it with LF, the file with CR LF.
TEST_F(ProgLogTest, ConsoleEchoAndEmptyLine) {
    CProgLog log(LogPath(), kFakeClock);
    testing::internal::CaptureStdout();
    log.Write(LOG_CONSOLE, "ignored text");
    log.Write(LOG_CONSOLE | LOG_INFO, "to both");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "\nto both\n");
    EXPECT_EQ(Contents(), std::string(kBanner) + kFirstEntry + "to both\r\n");
}

// WriteText writes its text as given, so %s and %n are never taken as conversions.
TEST_F(ProgLogTest, TextWithPercentIsNotAFormat) {
    CProgLog log(LogPath(), kFakeClock);
    log.WriteText(LOG_INFO, "device 100%s %n done");
    EXPECT_NE(Contents().find("device 100%s %n done\r\n"), std::string::npos);
}

// The CR, LF and ESC in the argument each become '?', so the forged "ERROR" stays inside one entry
// line.
TEST_F(ProgLogTest, ControlCharactersInTextsCannotForgeEntries) {
    CProgLog log(LogPath(), kFakeClock);
    log.Write(LOG_INFO, "device '%s' done", "FP\r\nERROR forged\x1b[2J");
    EXPECT_EQ(Contents(),
              std::string(kBanner) + kFirstEntry + "device 'FP??ERROR forged?[2J' done\r\n");
}

// Close runs while the writer thread is still writing. Writes after Close must add nothing, and
// the second Close must not add another trailer.
TEST_F(ProgLogTest, CloseFromAnotherThreadEndsTheLogOnce) {
    CProgLog log(LogPath(), kFakeClock);
    std::thread writer([&log] {
        for (int i = 0; i < 2000; ++i)
            log.Write(LOG_INFO, "entry %d", i);
    });
    log.Close();
    writer.join();
    log.Close();
    const std::string text = Contents();
    // Nothing after the trailer, and the trailer once.
    const std::size_t trailer = text.find("\r\nLogging ended");
    ASSERT_NE(trailer, std::string::npos);
    // trailer points at the CR LF before "Logging ended", so searching from trailer + 3 skips that
    // first occurrence.
    EXPECT_EQ(text.find("Logging ended", trailer + 3), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
    EXPECT_EQ(text.find("entry", trailer), std::string::npos);
    EXPECT_FALSE(log.IsOpen());
}

TEST_F(ProgLogTest, OverlongEntriesAreCutInsideTheEntryBuffer) {
    CProgLog log(LogPath(), kFakeClock);
    log.SetLogBits(LOG_TIME | LOG_DELTA | LOG_ERROR | LOG_INFO);
    const std::string huge(5000, 'x');
    log.Write(LOG_ERROR, "%s", huge.c_str());
    log.WriteText(LOG_ERROR, huge);
    const std::string text = Contents();
    // Dropping the banner keeps the searches below out of it.
    const std::string body = text.substr(std::string(kBanner).size());
    // Each entry line, CR LF included, stays within the 500-character buffer.
    std::size_t start = 0;
    int lines = 0;
    while ((start = body.find("xxx", start)) != std::string::npos) {
        // Each line is measured from just after the CR LF before the run of x to just after the CR
        // LF that ends it, so the length includes the terminator and the prefixes.
        const std::size_t lineStart = body.rfind("\r\n", start) + 2;
        const std::size_t lineEnd = body.find("\r\n", start) + 2;
        EXPECT_LE(lineEnd - lineStart, LOG_ENTRY_MAX);
        start = lineEnd;
        ++lines;
    }
    // Two lines show that each 5000-character entry, the formatted one and the plain one, was cut
    // to a single line and not split over several.
    EXPECT_EQ(lines, 2);
}

// A second log on the same path appends, so the file still starts with the first banner and
// contains the second one at hour 10.
TEST_F(ProgLogTest, SecondRunAppendsItsBanner) {
    { CProgLog first(LogPath(), kFakeClock); }
    g_time.hour = 10;
    {
        CProgLog second(LogPath(), kFakeClock);
        second.Write(LOG_INFO, "second run");
    }
    const std::string text = Contents();
    EXPECT_EQ(text.find(kBanner), 0u);
    EXPECT_NE(text.find("QIR Programmer logfile started at 10:05:07 04.03.2021  "),
              std::string::npos);
    EXPECT_NE(text.find("second run\r\n"), std::string::npos);
}

// Fills the log so that its size before the trailer is exactly `size` bytes.
void FillTo(CProgLog& log, const std::filesystem::path& path, std::uintmax_t size) {
    // Each 398-character LOG_INFO entry adds 400 bytes with its CR LF, since that level alone adds
    // no prefix. The loop stops with at most 400 bytes left, so the final entry of rest − 2
    // characters plus CR LF lands exactly on size and fits the entry buffer.
    while (std::filesystem::file_size(path) + 400 < size)
        log.WriteText(LOG_INFO, std::string(398, 'a'));
    const auto rest = size - std::filesystem::file_size(path);
    ASSERT_GE(rest, 2u);
    log.WriteText(LOG_INFO, std::string(rest - 2, 'b'));
    ASSERT_EQ(std::filesystem::file_size(path), size);
}

// Renaming happens once the log is destroyed, and only when the content before the trailer exceeds
// LOG_ROTATE_SIZE; exactly the limit keeps the name. The new name is the stem, then the local time
// as _2021-03-04_09_05_07_012, then ".log", even when the name had no extension.
TEST_F(ProgLogTest, RenamedOnlyAboveTheLimit) {
    struct Case {
        std::string name;
        std::uintmax_t size;
        std::string renamed; // empty: keeps its name
    };
    const Case cases[] = {
        {"qir.programmer.log", LOG_ROTATE_SIZE, ""},
        {"qir.programmer.log", LOG_ROTATE_SIZE + 1, "qir.programmer_2021-03-04_09_05_07_012.log"},
        {"logfile", LOG_ROTATE_SIZE + 1, "logfile_2021-03-04_09_05_07_012.log"},
    };
    for (const Case& c : cases) {
        // Each case gets its own directory, so a renamed file from one case cannot satisfy the
        // checks of another.
        test::TempDir own;
        const auto path = own / c.name;
        {
            CProgLog log(path, kFakeClock);
            FillTo(log, path, c.size);
        }
        if (c.renamed.empty()) {
            EXPECT_TRUE(std::filesystem::exists(path)) << c.size;
        } else {
            EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
            EXPECT_TRUE(std::filesystem::exists(own / c.renamed)) << c.renamed;
        }
    }
}

// Only the file name is split at a dot. "logs.d/plainlog" becomes "plainlog_…log" inside logs.d,
// not a name cut at the folder's dot.
TEST_F(ProgLogTest, DotInTheFolderIsNotCut) {
    const auto folder = dir / "logs.d";
    std::filesystem::create_directory(folder);
    const auto path = folder / "plainlog";
    {
        CProgLog log(path, kFakeClock);
        FillTo(log, path, LOG_ROTATE_SIZE + 10);
    }
    EXPECT_TRUE(std::filesystem::exists(folder / "plainlog_2021-03-04_09_05_07_012.log"));
}

// The log path is a symbolic link to another file. The log refuses to open, its writes are
// dropped, and the target keeps its text.
TEST_F(ProgLogTest, SymbolicLinkAtTheLogPathIsNotFollowed) {
    const auto target = dir / "victim.txt";
    test::WriteWholeFile(target, "precious");
    std::filesystem::create_symlink(target, LogPath());
    {
        CProgLog log(LogPath(), kFakeClock);
        EXPECT_FALSE(log.IsOpen());
        log.Write(LOG_ERROR, "goes nowhere");
    }
    EXPECT_EQ(test::ReadWholeFile(target), "precious");
}

TEST_F(ProgLogTest, HardLinkAtTheLogPathIsRefused) {
    // A second name of another file placed at the log path: the run must not append to it.
    const auto target = dir / "victim.txt";
    test::WriteWholeFile(target, "precious");
    // The hard link shares the target's contents, so any append through the log path would show
    // when the target is read back.
    std::filesystem::create_hard_link(target, LogPath());
    {
        CProgLog log(LogPath(), kFakeClock);
        EXPECT_FALSE(log.IsOpen());
        log.Write(LOG_ERROR, "goes nowhere");
    }
    EXPECT_EQ(test::ReadWholeFile(target), "precious");
}

// A FIFO at the log path leaves the constructor returning with no file open.
TEST_F(ProgLogTest, NoFileWhenThePathIsNotARegularFile) {
    ASSERT_EQ(::mkfifo(LogPath().c_str(), 0600), 0);
    CProgLog log(LogPath(), kFakeClock);
    EXPECT_FALSE(log.IsOpen());
}

// Four threads each write 200 entries. Every "thread " line must have exactly the length of one
// formatted entry, so none was split or merged, and there must be 800 of them.
TEST_F(ProgLogTest, EntriesFromSeveralThreadsStayWhole) {
    {
        CProgLog log(LogPath(), kFakeClock);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&log, t] {
                for (int i = 0; i < 200; ++i)
                    log.Write(LOG_INFO, "thread %d entry %03d %s", t, i, "0123456789abcdef");
            });
        }
        for (auto& th : threads)
            th.join();
    }
    const std::string text = Contents();
    int whole = 0;
    for (std::size_t pos = 0; (pos = text.find("thread ", pos)) != std::string::npos; ++pos) {
        const std::size_t end = text.find("\r\n", pos);
        EXPECT_EQ(end - pos, std::string("thread 0 entry 000 0123456789abcdef").size());
        ++whole;
    }
    EXPECT_EQ(whole, 800);
}

// Two runs at once never mix their entries in one file: the second keeps its own log, named
// with its process id, while the first holds the shared one; a run after them takes it back.
TEST_F(ProgLogTest, ARunWhileAnotherWritesTheLogKeepsItsOwn) {
    // The first log is held by a unique_ptr so that reset can close it partway through the test.
    auto first = std::make_unique<CProgLog>(LogPath(), kFakeClock);
    CProgLog second(LogPath(), kFakeClock);
    ASSERT_TRUE(first->IsOpen());
    ASSERT_TRUE(second.IsOpen());
    EXPECT_EQ(first->FileName(), LogPath());
    // Both logs live in this one process, so the second one's name is the stem, "-", the process
    // id and ".log" in the same directory.
    EXPECT_EQ(second.FileName(),
              dir / ("qir.programmer-" + std::to_string(::getpid()) + ".log"));
    first->WriteText(LOG_INFO, "first run");
    second.WriteText(LOG_INFO, "second run");
    EXPECT_EQ(Contents().find("second run"), std::string::npos);
    EXPECT_NE(test::ReadWholeFile(second.FileName()).find("second run"), std::string::npos);
    // Destroying the first log releases the shared file, and the third log gets the plain path
    // again.
    first.reset();
    CProgLog third(LogPath(), kFakeClock);
    EXPECT_EQ(third.FileName(), LogPath());
}

// The log of a part that was given none: whatever it is asked, it keeps and shows nothing.
TEST(ProgLogDiscard, KeepsNothingEchoesNothingAndIgnoresItsMask) {
    // Discard returns the same object that LogOrDiscard(nullptr) gives back. SetLogBits leaves its
    // mask at 0, and Wants is false for every level, even 0, which a real log counts as an error.
    CProgLog& discard = CProgLog::Discard();
    EXPECT_EQ(&discard, LogOrDiscard(nullptr));
    discard.SetLogBits(LOG_ERROR | LOG_INFO | LOG_TRACE);
    EXPECT_EQ(discard.GetLogBits(), 0u);
    for (std::uint32_t level : {0u, LOG_ERROR, LOG_INFO, LOG_TRACE, LOG_CONSOLE})
        EXPECT_FALSE(discard.Wants(level)) << level;
    testing::internal::CaptureStdout();
    discard.Write(LOG_CONSOLE | LOG_INFO, "to both");
    discard.WriteText(LOG_ERROR, "an error");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(discard.IsOpen());
    EXPECT_TRUE(discard.Problem().empty());
    discard.Close();

    test::TempDir dir;
    // The real log uses the one-argument constructor. LogOrDiscard returns a non-null pointer
    // unchanged.
    CProgLog real(dir / "qir.programmer.log");
    EXPECT_EQ(LogOrDiscard(&real), &real);
}

} // namespace
} // namespace qir

namespace qir::test {
namespace {

// An entry the mask filters out must cost nothing: it reads no clock, so the time since the
// previous entry still counts from the last entry that was written.
TEST(ProgLogFilter, FilteredEntriesReadNoClockAndKeepTheDelta) {
    // These are static so that the lambdas below need no capture, since LogClock holds plain
    // function pointers as kFakeClock's do.
    static std::int64_t reads = 0;
    static std::int64_t now = 0;
    // At 1000 ticks per second the counter is in milliseconds. "first" is written at 1000, and 100
    // steps of 7 put "second" at 700.000ms.
    static const LogClock clock{[] {
                                    ++reads;
                                    return now;
                                },
                                1000, [] { return LocalTime{2026, 12, 13, 1, 2, 3, 4}; }};
    TempDir dir;
    {
        CProgLog log(dir / "qir.programmer.log", clock);
        log.SetLogBits(LOG_ERROR | LOG_INFO | LOG_DELTA);
        now = 1000;
        log.Write(LOG_INFO, "first");
        // The count is taken after the first written entry, so the 200 filtered writes must not
        // call the counter at all.
        const auto before = reads;
        for (int i = 0; i < 100; ++i) {
            now += 7;
            log.Write(LOG_TRACE, "filtered %d", i);
            log.WriteText(LOG_VERIFY, "filtered too");
        }
        EXPECT_EQ(reads, before);
        EXPECT_FALSE(log.Wants(LOG_TRACE));
        // Level 0 is wanted because LOG_ERROR is in the mask.
        EXPECT_TRUE(log.Wants(0)); // level 0 counts as an error
        log.Write(LOG_INFO, "second");
    }
    const auto lines = LogEntries(dir / "qir.programmer.log");
    ASSERT_FALSE(lines.empty());
    bool found = false;
    for (const auto& l : lines)
        found = found || l.find("700.000ms second") != std::string::npos;
    EXPECT_TRUE(found) << ::testing::PrintToString(lines);
}

} // namespace
} // namespace qir::test
