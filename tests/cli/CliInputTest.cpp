// qir-programmer-cli with hostile inputs: files that are no packets (a FIFO, a huge file), and
// the log's last entry, which tells how every run ended.

#include "tests/cli/CliRunner.h"
#include "tests/support/LogEntries.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace qir::test {
namespace {

class CliInputTest : public testing::Test {
protected:
    std::vector<std::string> Log() const { return LogEntries(m_dir / "qir.programmer.log"); }
    // Nothing but the log and the runner's own files may be left in the temporary directory.
    void ExpectNoTemporaryFiles() const {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir.Path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name.rfind("qir.programmer", 0) == 0 || name.rfind("cli.std", 0) == 0 ||
                        m_kept.count(name) == 1)
                << entry.path();
        }
    }
    TempDir m_dir;
    std::set<std::string> m_kept;
};

TEST_F(CliInputTest, TheRunResultIsTheLogsLastEntry) {
    BuildSamplePacket(m_dir);
    struct Row {
        std::vector<std::string> args;
        std::string last;
    };
    const std::vector<Row> rows = {
        {{"-F", "camera.ppg", "-P", "-V"},
         "Run result 0x00000000: QIR Camera Firmware Update succeeded"},
        {{"-Fnothere.ppg", "-P"},
         "ERROR Run result 0xa0114018: Loading firmware packet failed.  Error File read/write  "
         "(0xa0114018)"},
        // A mask without information entries still gets the result.
        {{"-L0x10000", "-F", "camera.ppg"}, "Run result 0x00000000: "},
        {{"-L0x3"}, "Run result 0x00000000: no packet file named"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.last);
        std::filesystem::remove(m_dir / "qir.programmer.log");
        RunCli(row.args, m_dir);
        // The entry ends right where the trailer begins; the outcome text may hold a line break.
        const std::string log = ReadWholeFile(m_dir / "qir.programmer.log");
        const std::size_t trailer = log.rfind("\r\n\r\nLogging ended ");
        ASSERT_NE(trailer, std::string::npos);
        const std::size_t entry = log.rfind("\r\n", log.rfind("Run result 0x", trailer)) + 2;
        const std::string last = log.substr(entry, trailer - entry);
        if (row.last.back() == ' ')
            EXPECT_EQ(last.substr(0, row.last.size()), row.last) << log;
        else
            EXPECT_EQ(last, row.last) << log;
    }
}

TEST_F(CliInputTest, APipeAsPacketFileIsAReadErrorNotAHang) {
    // Before, opening a FIFO without a writer waited forever; /dev/stdin (here /dev/null, a
    // device) ended as out of memory.
    ASSERT_EQ(::mkfifo((m_dir / "fifo.ppg").c_str(), 0600), 0);
    m_kept.insert("fifo.ppg");
    for (const std::string file : {"fifo.ppg", "/dev/stdin"}) {
        SCOPED_TRACE(file);
        const CliRun run = RunCli({"-F", file, "-P"}, m_dir);
        EXPECT_EQ(run.ExitCode, 4);
        EXPECT_EQ(run.LastLine(), "result 0xa0114019");
        EXPECT_NE(run.Out.find("Error File read/write  (0xa0114019)"), std::string::npos)
            << run.Out;
    }
    ExpectNoTemporaryFiles();
}

TEST_F(CliInputTest, AFileLargerThanAnyPacketIsRefusedBeforeItIsRead) {
    // The sample packet followed by zeros up to 4 GiB; sparse, so it costs no disk space. It
    // was once read whole (4.7 GB of memory) and copied into a 4 GiB temporary file.
    BuildSamplePacket(m_dir);
    std::filesystem::resize_file(m_dir / "camera.ppg", std::uint64_t{4} << 30);
    m_kept = {"camera.ppg", "others.ppg", "fx3.ppg"};
    const CliRun run = RunCli({"-F", "camera.ppg", "-P"}, m_dir);
    EXPECT_EQ(run.ExitCode, 4);
    EXPECT_EQ(run.LastLine(), "result 0xa011401b");
    EXPECT_NE(run.Out.find("The file is larger than a firmware packet can be"), std::string::npos)
        << run.Out;
    bool logged = false;
    for (const std::string& line : Log())
        logged |= line.rfind("ERROR SplitPacketFile file too large: 4294967296 bytes", 0) == 0;
    EXPECT_TRUE(logged);
    ExpectNoTemporaryFiles();
}

} // namespace
} // namespace qir::test
