// Verify and read-back on the simulated camera: the windows, the mismatch dump in the log, the
// trimming of a read-back image, and failures that end both.
#include "tests/engine/EngineOnSim.h"

#include "camera/CommandCodes.h"
#include "sim/SimFault.h"

namespace qir::test {
namespace {

using sim::SimFaultKind;

// The same value is injected as a camera error answer and then expected back as the result.
constexpr std::uint32_t CAM_ERROR = 0x80341077u;

// Reads a little-endian 32-bit value. The top byte is widened to uint32 before the shift by 24 so
// it cannot overflow int. For example, bytes 00 01 00 00 give 0x100.
std::uint32_t U32(const std::vector<std::uint8_t>& raw, std::size_t at) {
    return raw[at] | (raw[at + 1] << 8) | (raw[at + 2] << 16) | (std::uint32_t{raw[at + 3]} << 24);
}

// [first, last] device addresses of every read the camera received.
std::vector<std::pair<std::uint32_t, std::uint32_t>> Reads(const EngineOnSim& s,
                                                           std::uint16_t code = CMD_READ_FLASH) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> reads;
    for (const auto& t : s.camera->ReceivedTelegrams())
        if (t.code == code)
            reads.emplace_back(U32(t.raw, 4), U32(t.raw, 8));
    return reads;
}

// A device whose memory and image buffer both hold `image`.
void Programmed(EngineOnSim& s, std::uint16_t code, const std::vector<std::uint8_t>& image) {
    ASSERT_TRUE(s.camera->SetMemory(code, 0, image));
    s.SetImage(0, image);
}

// Returns the log from the first line equal to `after`, inclusive, to the end, so element 0 is
// that line. It returns an empty list when the line is missing.
std::vector<std::string> Entries(const EngineOnSim& s, const std::string& after) {
    const auto lines = s.LogLines();
    auto it = std::find(lines.begin(), lines.end(), after);
    return it == lines.end() ? std::vector<std::string>{}
                             : std::vector<std::string>(it, lines.end());
}

// With EndAddr 0x3FF and a 0x300-byte image, the window stops at the image's end. It is read in
// three 0x100-byte blocks, and the counts 0 of 3 and 3 of 3 appear in the start and last progress
// reports.
TEST(VerifyTest, AMatchingDeviceVerifies) {
    EngineOnSim s;
    s.SetDevices({MakeDevice("FPGA", FPGA_CODE, UPDATE_FLAG_FLASH, 0x3FF)});
    Programmed(s, FPGA_CODE, Pattern(0x300)); // shorter than the window: up to 0x2FF
    ASSERT_EQ(s.engine.ProgVerify(0), RESULT_OK);
    EXPECT_EQ(Reads(s), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                            {0, 0xFF}, {0x100, 0x1FF}, {0x200, 0x2FF}}));
    EXPECT_EQ(s.Milestones(), (std::vector<std::uint32_t>{DEV_SELECT, DEV_VERIFY_START,
                                                          DEV_VERIFY_END, DEV_DESELECT}));
    EXPECT_EQ(s.reports[1], (Progress{DEV_VERIFY_START, 0, 0, 3}));
    EXPECT_EQ(*s.Last(DEV_VERIFY), (Progress{DEV_VERIFY, 0, 3, 3}));
    // 767 is 0x2ff, the last address in the window, logged in decimal and hex.
    EXPECT_TRUE(s.Logged("ProgVerify: from addr 0 0x0 to endaddr 767 0x2ff"));
}

// The difference at 0x101 lies in the second 0x100-byte block. A single DEV_VERIFY report (1 of 2)
// is expected, then an error report carrying ERR_MISMATCH and 257, the failing address.
TEST(VerifyTest, TheFirstDifferenceFailsWithADumpOfItsBlock) {
    EngineOnSim s;
    s.SetDevices({MakeDevice("FPGA", FPGA_CODE, UPDATE_FLAG_FLASH, 0x1FF)});
    auto image = Pattern(0x200);
    Programmed(s, FPGA_CODE, image);
    image[0x101] ^= 0x5A; // the device differs from the image here, and here only
    s.SetImage(0, image);

    EXPECT_EQ(s.engine.ProgVerify(0), ERR_MISMATCH);

    EXPECT_EQ(s.Count(DEV_VERIFY), 1u);
    EXPECT_EQ(*s.Last(DEV_VERIFY), (Progress{DEV_VERIFY, 0, 1, 2}));
    EXPECT_EQ(*s.Last(DEV_VERIFY_END | PROGSTATE_ERROR),
              (Progress{DEV_VERIFY_END | PROGSTATE_ERROR, 0, ERR_MISMATCH, 257}));
    EXPECT_EQ(s.Milestones().back(), DEV_DESELECT);

    const auto dump = Entries(s, "ProgVerify: device 0 Error at addr 257 0x101");
    // The parts are: the error line, the rdvalue line, the rdbuffer header, 16 hex lines for the
    // 256-byte block, a blank line, the memorybuffer header, 16 more lines and a blank line, then
    // at least the release.
    ASSERT_GE(dump.size(), 1u + 1 + 1 + 16 + 1 + 1 + 16 + 1); // then the release
    const auto memory = s.camera->Memory(FPGA_CODE);
    char expected[64];
    // The first value is the byte read from the device and the second is the image byte at the
    // same offset.
    std::snprintf(expected, sizeof expected, "ProgVerify: rdvalue 0x%02x devbuf value 0x%02x ",
                  memory[0x101], image[0x101]);
    EXPECT_EQ(dump[1], expected);
    EXPECT_EQ(dump[2], "ProgVerify: rdbuffer:");
    // rdbuffer lines are addressed from the start of the read block, so the first is 0x00000000,
    // while memorybuffer lines carry image offsets starting at 0x100.
    std::string line0 = "0x00000000: ";
    for (int k = 0; k < 16; ++k) {
        std::snprintf(expected, sizeof expected, "%02x ", memory[0x100 + k]);
        line0 += expected;
    }
    // Each line holds 16 hex bytes, four spaces, then one mark per byte, with '*' under offset 1
    // of the block, where 0x101 differs.
    EXPECT_EQ(dump[3], line0 + "    .*..............");
    EXPECT_EQ(dump[4].substr(0, 12), "0x00000010: ");
    EXPECT_EQ(dump[4].substr(dump[4].size() - 16), "................");
    EXPECT_EQ(dump[19], " ");
    EXPECT_EQ(dump[20], "ProgVerify: memorybuffer:");
    EXPECT_EQ(dump[21].substr(0, 12), "0x00000100: ");
    EXPECT_EQ(dump[21].substr(dump[21].size() - 16), ".*..............");
    EXPECT_EQ(dump[36].substr(0, 12), "0x000001f0: ");
    EXPECT_EQ(dump[37], " ");
}

// A short last block at the end of the image buffer: the dump still shows whole lines, with the
// bytes past the block and past the image as erased bytes on both sides.
TEST(VerifyTest, TheDumpOfAShortLastBlockShowsErasedBytesPastIt) {
    EngineOnSim s;
    s.SetDevices({MakeDevice("FPGA", FPGA_CODE, UPDATE_FLAG_FLASH, 0x1FF)});
    // The image ends before EndAddr 0x1FF, so the window ends at 0x127 and the second block covers
    // 0x100 to 0x127.
    auto image = Pattern(0x128); // the window ends at 0x127: the last block is 0x28 bytes
    Programmed(s, FPGA_CODE, image);
    // 0x121 is 289, offset 1 within the dump line that starts at 0x120.
    image[0x121] ^= 0x0F;
    s.SetImage(0, image);

    EXPECT_EQ(s.engine.ProgVerify(0), ERR_MISMATCH);

    const auto dump = Entries(s, "ProgVerify: device 0 Error at addr 289 0x121");
    ASSERT_GE(dump.size(), 1u + 1 + 1 + 3 + 1 + 1 + 3 + 1);
    const auto memory = s.camera->Memory(FPGA_CODE);
    // Builds one dump line from 8 real bytes followed by eight 0xFF bytes, because 0x120 to 0x127
    // are the last 8 bytes of a 0x28-byte block.
    auto line = [](std::uint32_t at, const std::uint8_t* bytes) {
        std::string text;
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08x: ", at);
        text = hex;
        for (int k = 0; k < 16; ++k) {
            std::snprintf(hex, sizeof hex, "%02x ", k < 8 ? bytes[k] : 0xFF);
            text += hex;
        }
        return text;
    };
    EXPECT_EQ(dump[2], "ProgVerify: rdbuffer:");
    // The rdbuffer covers 0x28 bytes in three lines at 0x00, 0x10 and 0x20 (indices 3 to 5), so
    // the short third line is index 5.
    EXPECT_EQ(dump[5], line(0x20, memory.data() + 0x120) + "    .*..............");
    EXPECT_EQ(dump[6], " ");
    EXPECT_EQ(dump[7], "ProgVerify: memorybuffer:");
    // The memorybuffer lines sit at indices 8 to 10 and use image offsets, so the short line is
    // the one at 0x120.
    EXPECT_EQ(dump[10], line(0x120, image.data() + 0x120) + "    .*..............");
    EXPECT_EQ(dump[11], " ");
}

// One window scenario: the device's end address, the image length and extra flags, the offset to
// corrupt, the expected result, and the last device address the camera must have been asked to
// read.
struct WindowCase {
    const char* name;
    std::uint32_t endAddr, imageLength, flags;
    std::uint32_t differentAt; // image offset made to differ (0xFFFFFFFF: none)
    Result expected;
    std::uint32_t lastRead; // last device address read
};

class VerifyWindowTest : public ::testing::TestWithParam<WindowCase> {};

// A differentAt past the image, such as 0xFFFFFFFF, leaves the image equal to memory and skips the
// second SetImage.
TEST_P(VerifyWindowTest, ComparesBelowTheEndOffset) {
    const WindowCase& c = GetParam();
    EngineOnSim s;
    s.SetDevices({MakeDevice("FPGA", FPGA_CODE, UPDATE_FLAG_FLASH | c.flags, c.endAddr)});
    auto image = Pattern(c.imageLength);
    Programmed(s, FPGA_CODE, image);
    if (c.differentAt < image.size()) {
        image[c.differentAt] ^= 0xFF;
        s.SetImage(0, image);
    }
    EXPECT_EQ(s.engine.ProgVerify(0), c.expected);
    // Asserted first so that back() is never called on an empty list.
    ASSERT_FALSE(Reads(s).empty());
    EXPECT_EQ(Reads(s).back().second, c.lastRead);
}

// VERIFY_SHORT moves the window end to 0x3FFF - 0x30 = 0x3FCF. 0x3FD5 lies past it and is ignored,
// while 0x3FCE is compared. With both paddings and end 0x104, the 5-byte last block grows to 16
// and then to 256 bytes, so reads end at 0x1FF. With end 0x1F4, the 245-byte block pads to 256,
// and the second padding adds nothing.
INSTANTIATE_TEST_SUITE_P(
    Windows, VerifyWindowTest,
    ::testing::Values(
        // The byte at the end offset itself is read but not compared.
        WindowCase{"endByteNotCompared", 0x1FF, 0x200, 0, 0x1FF, RESULT_OK, 0x1FF},
        WindowCase{"byteBeforeEndCompared", 0x1FF, 0x200, 0, 0x1FE, ERR_MISMATCH, 0x1FF},
        // With VERIFY_SHORT the window ends 48 bytes before EndAddr, whatever the image.
        WindowCase{"short", 0x3FFF, 0x4000, UPDATE_FLAG_VERIFY_SHORT, 0x3FD5, RESULT_OK, 0x3FCF},
        WindowCase{"shortStillCompares", 0x3FFF, 0x4000, UPDATE_FLAG_VERIFY_SHORT, 0x3FCE,
                   ERR_MISMATCH, 0x3FCF},
        // Both paddings: 5 bytes become 16 and then a whole block, never more than one block.
        WindowCase{"bothPaddings", 0x104, 0x200, UPDATE_FLAG_PAD16 | UPDATE_FLAG_PAD256, 0xFFFFFFFF,
                   RESULT_OK, 0x1FF},
        WindowCase{"bothPaddingsOfANearlyFullBlock", 0x1F4, 0x200,
                   UPDATE_FLAG_PAD16 | UPDATE_FLAG_PAD256, 0xFFFFFFFF, RESULT_OK, 0x1FF}),
    [](const auto& param) { return std::string(param.param.name); });

// One failure during verify, with the fault injected before the call and the exact milestone list
// expected.
struct VerifyFailCase {
    const char* name;
    std::uint32_t flags;
    sim::SimFault fault;
    Result expected;
    std::vector<std::uint32_t> milestones;
};

class VerifyFailTest : public ::testing::TestWithParam<VerifyFailCase> {};

TEST_P(VerifyFailTest, EndsWithTheFailureAndItsReports) {
    const VerifyFailCase& c = GetParam();
    EngineOnSim s;
    s.SetDevices({MakeDevice("FPGA", FPGA_CODE, c.flags, 0x1FF)});
    Programmed(s, FPGA_CODE, Pattern(0x200));
    s.camera->InjectFault(c.fault);
    EXPECT_EQ(s.engine.ProgVerify(0), c.expected);
    EXPECT_EQ(s.Milestones(), c.milestones);
}

// A failure after selection still ends with a plain deselect, and only the verify end carries the
// error flag.
const std::vector<std::uint32_t> VERIFY_FAILED = {DEV_SELECT, DEV_VERIFY_START,
                                                  DEV_VERIFY_END | PROGSTATE_ERROR, DEV_DESELECT};

// A rejected selection yields its error milestone alone, with no verify start or deselect after
// it. A rejected release fails only the deselect, after a clean verify end.
INSTANTIATE_TEST_SUITE_P(
    Faults, VerifyFailTest,
    ::testing::Values(VerifyFailCase{"selectRejected",
                                     UPDATE_FLAG_FLASH,
                                     Fault(SimFaultKind::ErrorCode, FPGA_CODE, CAM_ERROR),
                                     CAM_ERROR,
                                     {DEV_SELECT | PROGSTATE_ERROR}},
                      VerifyFailCase{"readRejected", UPDATE_FLAG_FLASH,
                                     Fault(SimFaultKind::ErrorCode, CMD_READ_FLASH, CAM_ERROR),
                                     CAM_ERROR, VERIFY_FAILED},
                      VerifyFailCase{"readUnanswered", UPDATE_FLAG_FLASH,
                                     Fault(SimFaultKind::NoResponse, CMD_READ_FLASH),
                                     ERR_BULK_TRANSFER, VERIFY_FAILED},
                      VerifyFailCase{"neitherFlashNorEeprom", 0,
                                     Fault(SimFaultKind::NoResponse, 0x7777), ERR_NO_DEVICE,
                                     VERIFY_FAILED},
                      VerifyFailCase{"releaseRejected",
                                     UPDATE_FLAG_FLASH,
                                     Fault(SimFaultKind::ErrorCode, 0x0003, CAM_ERROR),
                                     CAM_ERROR,
                                     {DEV_SELECT, DEV_VERIFY_START, DEV_VERIFY_END,
                                      DEV_DESELECT | PROGSTATE_ERROR}}),
    [](const auto& param) { return std::string(param.param.name); });

// The device is set without any image, so both calls fail with ERR_NO_MEMORY before any telegram
// or progress report.
TEST(VerifyTest, WithoutImageBufferNothingIsSentOrReported) {
    EngineOnSim s;
    s.SetDevices({MakeDevice("FPGA", FPGA_CODE, UPDATE_FLAG_FLASH, 0xFF)});
    const auto before = s.camera->TelegramCount();
    EXPECT_EQ(s.engine.ProgVerify(0), ERR_NO_MEMORY);
    EXPECT_EQ(s.engine.ProgRead(0), ERR_NO_MEMORY);
    EXPECT_TRUE(s.reports.empty());
    EXPECT_EQ(s.camera->TelegramCount(), before);
}

// One read-back scenario. capacity is the image buffer size given to SetImage. The device holds
// contentLength pattern bytes followed by 0xFF, and blocks is the total announced in the
// read-start report.
struct ReadCase {
    const char* name;
    std::uint16_t code;
    std::uint32_t flags, endAddr, capacity;
    std::uint32_t contentLength; // device bytes before the rest, all 0xFF
    std::uint32_t imageLength;   // expected afterwards
    std::uint32_t blocks;        // announced
};

class ReadBackTest : public ::testing::TestWithParam<ReadCase> {};

// The buffer starts filled with a different pattern (seed 77), so any byte the read does not
// overwrite would show up. Inside min(EndAddr, capacity - 1) the image must equal memory, and past
// it every byte must be 0xFF.
TEST_P(ReadBackTest, ReplacesTheImageAndTrimsItsLength) {
    const ReadCase& c = GetParam();
    EngineOnSim s;
    s.SetDevices({MakeDevice("DEV", c.code, c.flags, c.endAddr)});
    s.SetImage(0, Pattern(c.capacity, 77), c.capacity); // the old image, replaced
    const auto content = Pattern(c.contentLength, 3);
    ASSERT_TRUE(s.camera->SetMemory(c.code, 0, content));

    ASSERT_EQ(s.engine.ProgRead(0), RESULT_OK);

    EXPECT_EQ(s.engine.GetImageLen(0), c.imageLength);
    const std::uint8_t* image = s.engine.GetImage(0);
    const auto memory = s.camera->Memory(c.code);
    const std::uint32_t end = std::min(c.endAddr, c.capacity - 1);
    for (std::uint32_t a = 0; a <= end; ++a)
        ASSERT_EQ(image[a], memory[a]) << "at " << a;
    for (std::uint32_t a = end + 1; a < c.capacity; ++a)
        ASSERT_EQ(image[a], 0xFF) << "at " << a;
    EXPECT_EQ(s.reports[1], (Progress{DEV_READ_START, 0, 0, c.blocks}));
    EXPECT_EQ(s.Milestones(),
              (std::vector<std::uint32_t>{DEV_SELECT, DEV_READ_START, DEV_READ_END, DEV_DESELECT}));
}

// Flash read-back trims trailing 0xFF bytes, giving 0x300 from 0x300 content bytes, unless NO_TRIM
// keeps 0x400. An all-erased device keeps the full 0x400. An EEPROM is trimmed only with
// EEPROM_TRIM, from 0x200 down to 0x20.
INSTANTIATE_TEST_SUITE_P(
    Windows, ReadBackTest,
    ::testing::Values(
        ReadCase{"flashTrimmed", FPGA_CODE, UPDATE_FLAG_FLASH, 0x3FF, 0x400, 0x300, 0x300, 3},
        ReadCase{"flashNotTrimmed", FPGA_CODE, UPDATE_FLAG_FLASH | UPDATE_FLAG_NO_TRIM, 0x3FF,
                 0x400, 0x300, 0x400, 3},
        ReadCase{"allErased", FPGA_CODE, UPDATE_FLAG_FLASH, 0x3FF, 0x400, 0, 0x400, 3},
        ReadCase{"eepromUntrimmed", EEPROM_CODE, UPDATE_FLAG_EEPROM, 0x1FF, 0x200, 0x20, 0x200, 1},
        ReadCase{"eepromTrimmed", EEPROM_CODE, UPDATE_FLAG_EEPROM | UPDATE_FLAG_EEPROM_TRIM, 0x1FF,
                 0x200, 0x20, 0x20, 1},
        // EndAddr past the buffer: the window ends at the buffer's last byte.
        ReadCase{"windowPastBuffer", FPGA_CODE, UPDATE_FLAG_FLASH, 0x3FFF, 0x300, 0x2F0, 0x2F0, 2},
        ReadCase{"tinyWindow", FPGA_CODE, UPDATE_FLAG_FLASH, 0x3F, 0x100, 0x10, 0x10, 1}),
    [](const auto& param) { return std::string(param.param.name); });

// With an image length of 0x280 in a 0x300 buffer, the third telegram is the third read, the one
// starting at 0x200. The error report therefore carries 512, and the image length stays 0x280.
TEST(ReadBackTest, AFailedReadLeavesTheImageLength) {
    EngineOnSim s;
    s.SetDevices({MakeDevice("FPGA", FPGA_CODE, UPDATE_FLAG_FLASH, 0x2FF)});
    s.SetImage(0, Pattern(0x280), 0x300);
    sim::SimFault f = Fault(SimFaultKind::ErrorCode, CMD_READ_FLASH, CAM_ERROR);
    f.atTelegram = 3; // select, read, read
    s.camera->InjectFault(f);

    EXPECT_EQ(s.engine.ProgRead(0), CAM_ERROR);

    EXPECT_EQ(s.engine.GetImageLen(0), 0x280u);
    EXPECT_EQ(*s.Last(DEV_READ_END | PROGSTATE_ERROR),
              (Progress{DEV_READ_END | PROGSTATE_ERROR, 0, CAM_ERROR, 512}));
    EXPECT_EQ(s.Milestones().back(), DEV_DESELECT);
}

// EndAddr 0x17F on an EEPROM gives one full 0x100-byte read and a shortened second read ending at
// 0x17F, both sent with the EEPROM read command.
TEST(ReadBackTest, AnEepromIsReadWithItsCommand) {
    EngineOnSim s;
    s.SetDevices({MakeDevice("EEPROM", EEPROM_CODE, UPDATE_FLAG_EEPROM, 0x17F)});
    s.SetImage(0, {}, 0x200);
    ASSERT_EQ(s.engine.ProgRead(0), RESULT_OK);
    EXPECT_EQ(Reads(s, CMD_READ_EEPROM),
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 0xFF}, {0x100, 0x17F}}));
}

} // namespace
} // namespace qir::test

namespace qir::test {
namespace {

// A read that timed out leaves its answer in the camera's endpoint. The next verify of the same
// device sends the same read command again and again; had it taken each late answer for its
// own, every block would be compared with the one before it, and the erased blocks in front of
// the differing one would hide it.
TEST(VerifyTest, AReadThatTimedOutOnceDoesNotHideADifferenceLater) {
    // The image is all 0xFF. The device is erased except for a pattern written at 0x200, so the
    // only difference starts at 0x200.
    EngineOnSim s;
    s.SetDevices({MakeDevice("FPGA", FPGA_CODE, UPDATE_FLAG_FLASH, 0x2FF)});
    const std::vector<std::uint8_t> erased(0x300, 0xFF);
    s.SetImage(0, erased);
    ASSERT_TRUE(s.camera->SetMemory(FPGA_CODE, 0x200, Pattern(0x100)));

    sim::SimFault late = Fault(SimFaultKind::LateResponse, CMD_READ_FLASH);
    // The delay is 500 past the flash read timeout, so the first verify gives up on that read with
    // ERR_BULK_TRANSFER before its answer arrives.
    late.delayMs = s.Timing().FlashReadTimeout + 500;
    s.camera->InjectFault(late);
    EXPECT_EQ(s.engine.ProgVerify(0), ERR_BULK_TRANSFER);
    SleepTicks(late.delayMs); // the late answer is in the camera's endpoint now

    // Clearing the reports makes Last below look only at the second verify, which must report the
    // mismatch at 0x200.
    s.reports.clear();
    EXPECT_EQ(s.engine.ProgVerify(0), ERR_MISMATCH);
    EXPECT_EQ(*s.Last(DEV_VERIFY_END | PROGSTATE_ERROR),
              (Progress{DEV_VERIFY_END | PROGSTATE_ERROR, 0, ERR_MISMATCH, 0x200}));
}

} // namespace
} // namespace qir::test
