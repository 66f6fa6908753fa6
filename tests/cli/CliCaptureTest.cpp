// The console's USB capture (--capture FILE, QIR_USB_CAPTURE): every transfer of a run in
// pcapng with the usbmon link type, read back with tshark as a capture made on a real host.
#include "camera/CommandNames.h"
#include "core/ResultCodes.h"
#include "sim/UsbCaptureReader.h"
#include "tests/cli/CameraStateFiles.h"
#include "tests/cli/CliRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace qir::test {
namespace {

std::vector<std::vector<std::string>> Rows(const std::string& tsv) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(tsv);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream f(line);
        for (std::string field; std::getline(f, field, '\t');)
            fields.push_back(field);
        rows.push_back(fields);
    }
    return rows;
}

const std::string FIELDS = "tshark -r capture.pcapng -T fields -e frame.number -e usb.urb_type "
                           "-e usb.transfer_type -e usb.endpoint_address -e usb.urb_status "
                           "-e usb.data_len -e usb.capdata -e usb.urb_id";

// The telegrams the run sent, as its trace log lists them.
int LoggedTelegrams(const TempDir& dir) {
    std::ifstream log(dir / "qir.programmer.log");
    int n = 0;
    for (std::string line; std::getline(log, line);)
        n += line.find("start 0x") != std::string::npos ? 1 : 0;
    return n;
}

TEST(CliCapture, AnUpdateIsCapturedAsUsbmonPacketsThatTsharkReads) {
    TempDir dir;
    BuildSamplePacket(dir);
    const CliRun run = RunCli({"-F", "camera.ppg", "-P", "--capture", "capture.pcapng", "-L",
                               "0x10003"},
                              dir, {Description(dir, ""), "QIR_SIM_SPEEDUP=100"});
    ASSERT_EQ(run.ExitCode, 0) << run.Out << run.Err;

    const Shell read = RunShell(dir, "tshark -r capture.pcapng");
    EXPECT_EQ(read.exitCode, 0);
    EXPECT_EQ(read.err, "") << "tshark warns about the capture";

    const Shell fields = RunShell(dir, FIELDS);
    ASSERT_EQ(fields.exitCode, 0) << fields.err;
    const auto rows = Rows(fields.out);
    ASSERT_FALSE(rows.empty());
    int bulkOut = 0, control = 0;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const auto& r = rows[k];
        ASSERT_GE(r.size(), 6u) << k;
        // Each transfer is a submission and, right after it, its completion with the same tag.
        const bool submission = k % 2 == 0;
        EXPECT_EQ(r[1], submission ? "'S'" : "'C'") << k;
        if (submission) {
            EXPECT_EQ(r[4], "-115") << k; // in progress
            bulkOut += r[2] == "0x03" && r[3] == "0x01";
            control += r[2] == "0x02";
        } else {
            EXPECT_EQ(r.back(), rows[k - 1].back()) << k;
        }
    }
    EXPECT_EQ(rows.size() % 2, 0u);
    EXPECT_EQ(bulkOut, LoggedTelegrams(dir));
    // The ROM boot loader's requests: its probe, the image's pieces written and read back, the
    // jump (and the probe the application refuses).
    EXPECT_GE(control, 7);

    // The first telegram: the boot-loader query 0x0F04 in 8 bytes, answered by 0x0F84.
    EXPECT_EQ(rows[0][2], "0x03");
    EXPECT_EQ(rows[0][3], "0x01");
    EXPECT_EQ(rows[0][5], "8");
    EXPECT_EQ(rows[0][6].substr(0, 8), "040f0500");
    EXPECT_EQ(rows[3][3], "0x81");
    EXPECT_EQ(rows[3][6].substr(0, 4), "840f");

    // The trace log names the capture's packets of every exchange, so both read side by side.
    const std::string log = ReadWholeFile(dir / "qir.programmer.log");
    const auto start = log.find("start 0x0f04");
    ASSERT_NE(start, std::string::npos);
    EXPECT_LT(log.find("capture packets 1-2: bulk 0x01 8 of 8 bytes", start),
              log.find("end   0x0f84", start));
    EXPECT_NE(log.find("capture packets 3-4: bulk 0x81 9 of 512 bytes", start), std::string::npos);

    // Written again by tshark, as a capture from a host would come, it reads back the same.
    ASSERT_EQ(RunShell(dir, "tshark -r capture.pcapng -w tshark.pcapng").exitCode, 0);
    sim::UsbCaptureContents ourCapture, theirCapture;
    std::string error;
    ASSERT_TRUE(sim::ReadUsbCapture(dir / "capture.pcapng", ourCapture, error)) << error;
    ASSERT_TRUE(sim::ReadUsbCapture(dir / "tshark.pcapng", theirCapture, error)) << error;
    const auto& ours = ourCapture.transfers;
    const auto& theirs = theirCapture.transfers;
    ASSERT_EQ(ours.size(), rows.size() / 2); // every transfer is the tool's
    ASSERT_EQ(theirs.size(), ours.size());
    for (std::size_t k = 0; k < ours.size(); ++k) {
        EXPECT_EQ(theirs[k].endpoint, ours[k].endpoint) << k;
        EXPECT_EQ(theirs[k].setup, ours[k].setup) << k;
        EXPECT_EQ(theirs[k].out, ours[k].out) << k;
        EXPECT_EQ(theirs[k].in, ours[k].in) << k;
        EXPECT_EQ(theirs[k].status, ours[k].status) << k;
        EXPECT_EQ(theirs[k].comment, ours[k].comment) << k;
        EXPECT_EQ(theirs[k].completedUs, ours[k].completedUs) << k;
    }
    // The FX3's restart into its ROM boot loader shows as a new device.
    const Shell comments = RunShell(dir, "tshark -r capture.pcapng -Y frame.comment -T fields -e "
                                    "frame.comment");
    EXPECT_NE(comments.out.find("open 04b4:00f3"), std::string::npos) << comments.out;
    EXPECT_NE(comments.out.find("open 2c9a:0006"), std::string::npos) << comments.out;
}

// A run the camera did not survive leaves a capture that reads to its last transfer; the
// environment asks for it as --capture does.
TEST(CliCapture, ARunCutShortLeavesAWholeCapture) {
    TempDir dir;
    BuildSamplePacket(dir);
    const CliRun run = RunCli({"-F", "camera.ppg", "-P"}, dir,
                              {Description(dir, R"({"kind": "PowerCut", "atTelegram": 40})"),
                               "QIR_SIM_SPEEDUP=100", "QIR_USB_CAPTURE=capture.pcapng"});
    EXPECT_NE(run.ExitCode, 0);
    const Shell read = RunShell(dir, "tshark -r capture.pcapng");
    EXPECT_EQ(read.exitCode, 0);
    EXPECT_EQ(read.err, "");
    const auto rows = Rows(RunShell(dir, FIELDS).out);
    // The 40th telegram went out and the device was gone: its completion says so (-ENODEV).
    int gone = 0;
    for (const auto& r : rows)
        gone += r.size() > 4 && r[1] == "'C'" && r[4] == "-19";
    EXPECT_GE(gone, 1);
}

// The dissector's tables are the tool's: every command name and every result text.
TEST(Dissector, CarriesTheToolsCommandAndResultTables) {
    const std::string lua = ReadWholeFile(QIR_DISSECTOR_PATH);
    auto table = [&lua](const std::string& name) {
        std::map<std::uint32_t, std::string> entries;
        const auto start = lua.find("local " + name + " = {");
        const auto end = lua.find("\n}", start);
        const std::regex entry(R"re(\[0x([0-9A-F]+)\] = "([^"]*)")re");
        const std::string body = lua.substr(start, end - start);
        for (std::sregex_iterator it(body.begin(), body.end(), entry), stop; it != stop; ++it)
            entries[static_cast<std::uint32_t>(std::stoul((*it)[1], nullptr, 16))] = (*it)[2];
        return entries;
    };
    std::map<std::uint32_t, std::string> commands;
    for (const CommandNameEntry& e : CommandNames())
        commands[e.code] = e.name;
    EXPECT_EQ(table("COMMANDS"), commands);
    std::map<std::uint32_t, std::string> results;
    for (const Result r : KnownResults())
        results[r] = std::string(DescribeResult(r));
    EXPECT_EQ(table("RESULTS"), results);
}

// tshark with the dissector decodes every telegram of a sample update and every request to the
// ROM boot loader, and flags the one answer whose checksum the camera got wrong.
TEST(Dissector, DecodesEveryTelegramOfAnUpdateAndFlagsABadChecksum) {
    TempDir dir;
    BuildSamplePacket(dir);
    const CliRun run = RunCli(
        {"-F", "camera.ppg", "-P", "--capture", "capture.pcapng"}, dir,
        {Description(dir, R"({"kind": "CorruptChecksum", "code": "0x0110"})"), "QIR_SIM_SPEEDUP=100"});
    ASSERT_EQ(run.ExitCode, 0) << run.Out; // a bad checksum is logged, the answer taken
    const Shell decoded = RunShell(
        dir, "tshark -X lua_script:" + Quote(QIR_DISSECTOR_PATH) +
                 " -r capture.pcapng -T fields -e usb.transfer_type -e usb.data_len "
                 "-e qirtelegram.code -e qirtelegram.command -e qirtelegram.checksum_ok "
                 "-e qirfx3.action");
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    EXPECT_EQ(decoded.err, "");
    int telegrams = 0, undecoded = 0, bad = 0, jumps = 0, writes = 0;
    for (const auto& r : Rows(decoded.out)) {
        const auto at = [&r](std::size_t k) { return k < r.size() ? r[k] : std::string(); };
        if (at(0) == "0x03" && at(1) != "0") {
            ++telegrams;
            undecoded += at(2).empty() || at(3) == "unknown command";
            bad += at(4) == "0"; // tshark writes a false boolean as 0
        }
        jumps += at(5) == "jump";
        writes += at(5) == "write RAM";
    }
    EXPECT_GT(telegrams, 100);
    // The README's command: the telegrams alone.
    const Shell filtered = RunShell(dir, "tshark -X lua_script:" + Quote(QIR_DISSECTOR_PATH) +
                                             " -r capture.pcapng -Y qirtelegram");
    EXPECT_EQ(filtered.exitCode, 0) << filtered.err;
    EXPECT_EQ(std::count(filtered.out.begin(), filtered.out.end(), '\n'), telegrams);
    EXPECT_EQ(undecoded, 0);
    EXPECT_EQ(bad, 1);
    EXPECT_EQ(jumps, 1);
    EXPECT_EQ(writes, 2); // the sample image's two sections
}

TEST(CliCapture, ACaptureThatCannotBeCreatedIsRefusedBeforeTheRun) {
    TempDir dir;
    const CliRun run = RunCli({"--report", "--capture", "no/such/dir/capture.pcapng"}, dir);
    EXPECT_EQ(run.ExitCode, 78);
    EXPECT_NE(run.Err.find("USB capture: cannot create"), std::string::npos) << run.Err;
}

} // namespace
} // namespace qir::test
