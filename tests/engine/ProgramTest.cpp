// The program procedure on the simulated camera: the address window and block lengths as they
// reach the device, the device's memory afterwards, the checksum methods in their priority, the
// reports, and a failure at each step.
#include "tests/engine/EngineOnSim.h"

#include "camera/CommandCodes.h"
#include "sim/SimFault.h"

#include <numeric>

namespace qir::test {
namespace {

using sim::SimFaultKind;

// An error code the simulated camera answers with; each case that injects it expects the engine to
// return it unchanged.
constexpr std::uint32_t CAM_ERROR = 0x80341077u;

// Reads a little-endian 32-bit word at `at`, so bytes 0x04, 0x01, 0x00, 0x00 give 0x104. The top
// byte is widened to std::uint32_t before its shift because shifting an int left by 24 would
// overflow for bytes of 0x80 and above. The caller must supply at least at + 4 bytes.
std::uint32_t U32(const std::vector<std::uint8_t>& raw, std::size_t at) {
    return raw[at] | (raw[at + 1] << 8) | (raw[at + 2] << 16) | (std::uint32_t{raw[at + 3]} << 24);
}

// One block as the camera saw it: its first device address and its length in bytes. The defaulted
// == lets EXPECT_EQ compare blocks and vectors of them.
struct Block {
    std::uint32_t address = 0, length = 0;
    bool operator==(const Block&) const = default;
};

// Lets gtest print a mismatching Block with its address in hex and its length in decimal. std::dec
// is restored so the stream's later output is not left in hex.
std::ostream& operator<<(std::ostream& os, const Block& b) {
    return os << "{0x" << std::hex << b.address << ", " << std::dec << b.length << "}";
}

// The blocks written with `code`, as the camera received them.
std::vector<Block> Writes(const EngineOnSim& s, std::uint16_t code) {
    std::vector<Block> blocks;
    // Words at raw offsets 4 and 8 hold the first and the last address, both inclusive. For
    // example, 0x100 and 0x104 give Block{0x100, 5}.
    for (const auto& t : s.camera->ReceivedTelegrams())
        if (t.code == code)
            blocks.push_back({U32(t.raw, 4), U32(t.raw, 8) - U32(t.raw, 4) + 1});
    return blocks;
}

// Sums the bytes in [from, to). The 0u start makes the running total unsigned int, so it wraps
// modulo 2^32 rather than overflowing.
std::uint32_t Sum(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t to) {
    return std::accumulate(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                           bytes.begin() + static_cast<std::ptrdiff_t>(to), 0u);
}

// startAddr and endAddr form the device window, endAddr inclusive. imageLength is the size of the
// loaded image. flags are added to UPDATE_FLAG_FLASH.
struct WindowCase {
    const char* name;
    std::uint32_t startAddr, endAddr, imageLength, flags;
    std::vector<std::uint32_t> lengths; // of the written blocks
    std::uint32_t blocks;               // announced
};

class ProgramWindowTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(ProgramWindowTest, WritesTheWindowInBlocksAndTheDeviceHoldsTheImage) {
    const WindowCase& c = GetParam();
    EngineOnSim s;
    DEVICE_DESC d = MakeDevice("FPGA", FPGA_CODE, UPDATE_FLAG_FLASH | c.flags, c.endAddr);
    d.StartAddr = c.startAddr;
    s.SetDevices({d});
    const auto image = Pattern(c.imageLength);
    s.SetImage(0, image);

    ASSERT_EQ(s.engine.ProgDownload(0), RESULT_OK);

    const auto writes = Writes(s, CMD_WRITE_FLASH);
    ASSERT_EQ(writes.size(), c.lengths.size());
    // Each block starts 256 bytes after the previous one. After the loop, offset lies 256 past the
    // last block's start, so offset - 256 + lengths.back() is one past the last written byte.
    std::uint32_t offset = c.startAddr;
    for (std::size_t k = 0; k < writes.size(); ++k, offset += 256)
        EXPECT_EQ(writes[k], (Block{offset, c.lengths[k]}));
    EXPECT_EQ(Writes(s, CMD_READ_FLASH), writes); // every block read back as written

    // The device holds the image over the window, and 0xFF (erased) wherever the image ends.
    const auto memory = s.camera->Memory(FPGA_CODE);
    // With BaseAddr 0, device address a holds image byte a. Take unalignedPastBuffer: blocks start
    // at 0x10 and 0x110, so writing ends at 0x210. The image ends at 0x200, so 0x200 to 0x20F must
    // read 0xFF.
    for (std::uint32_t a = c.startAddr; a < offset - 256 + c.lengths.back(); ++a)
        ASSERT_EQ(memory[a], a < c.imageLength ? image[a] : 0xFF) << "at " << a;
    // Memory past the last written byte must still be erased, up to the end of the simulated
    // memory.
    for (std::uint32_t a = offset - 256 + c.lengths.back(); a < MEMORY_SIZE; ++a)
        ASSERT_EQ(memory[a], 0xFF) << "at " << a;

    EXPECT_EQ(s.Milestones(),
              (std::vector<std::uint32_t>{DEV_SELECT, DEV_PROG_START, DEV_PROG_CHECKSUM,
                                          DEV_PROG_END, DEV_DESELECT}));
    // reports[0] is the DEV_SELECT. The start report announces the block count as its maxnum.
    EXPECT_EQ(s.reports[1], (Progress{DEV_PROG_START, 0, 0, c.blocks}));
    // Each DEV_PROG report carries the bytes written so far divided by 256, rounded down. In
    // shortLastBlock, 256 bytes give 1 and 261 bytes still give 1. k steps through the expected
    // lengths, one per report.
    std::uint32_t done = 0;
    std::size_t k = 0;
    for (const auto& p : s.reports) {
        if (p.state != DEV_PROG)
            continue;
        done += c.lengths[k++];
        EXPECT_EQ(p, (Progress{DEV_PROG, 0, done / 256, c.blocks}));
    }
    // Exactly one DEV_PROG report per written block.
    EXPECT_EQ(k, c.lengths.size());
    // The checksum step is reported, with all zeros, even when no checksum flag is set.
    EXPECT_EQ(*s.Last(DEV_PROG_CHECKSUM), (Progress{DEV_PROG_CHECKSUM, 0, 0, 0}));
    // The procedure ends by releasing the device, so nothing stays selected.
    EXPECT_FALSE(s.camera->Selected().has_value());
}

// Block counts follow from the inclusive window. In fullImage, 0 to 0x3FF is 1024 bytes, or 4
// blocks. In shortLastBlock, 0 to 0x104 is 261 bytes, or 256 + 5. PAD16 pads that 5 to 16, and
// PAD256 pads it to 256. In endAtImageLength, 0 to 0x200 is 0x201 bytes, so a third block of 1
// byte is written.
INSTANTIATE_TEST_SUITE_P(
    Windows, ProgramWindowTest,
    ::testing::Values(
        WindowCase{"fullImage", 0, 0x3FF, 0x400, 0, {256, 256, 256, 256}, 4},
        // An image shorter than the window is programmed only as far as it reaches.
        WindowCase{"shortImage", 0, 0x3FF, 0x300, 0, {256, 256, 256}, 3},
        WindowCase{"shortLastBlock", 0, 0x104, 0x200, 0, {256, 5}, 2},
        WindowCase{"pad16", 0, 0x104, 0x200, UPDATE_FLAG_PAD16, {256, 16}, 2},
        WindowCase{"pad256", 0, 0x104, 0x200, UPDATE_FLAG_PAD256, {256, 256}, 2},
        WindowCase{"pad16OfWhole16", 0, 0x11F, 0x200, UPDATE_FLAG_PAD16, {256, 48}, 2},
        // PAD16 goes first when both are set.
        WindowCase{"pad16Before256",
                   0,
                   0x104,
                   0x200,
                   UPDATE_FLAG_PAD16 | UPDATE_FLAG_PAD256,
                   {256, 16},
                   2},
        // An unaligned start pads past the buffer's end: those bytes go out as 0xFF.
        WindowCase{"unalignedPastBuffer", 0x10, 0x1FF, 0x200, UPDATE_FLAG_PAD256, {256, 256}, 2},
        // EndAddr equal to the image length: the byte one past the image goes out as 0xFF.
        WindowCase{"endAtImageLength", 0, 0x200, 0x200, 0, {256, 256, 1}, 3}),
    [](const auto& param) { return std::string(param.param.name); });

// The EEPROM window 0 to 0x17F is 384 bytes, written as 256 + 128 with CMD_WRITE_EEPROM.
TEST(ProgramTest, WritesAnEepromWithItsCommands) {
    EngineOnSim s;
    s.SetDevices({MakeDevice("EEPROM", EEPROM_CODE, UPDATE_FLAG_EEPROM, 0x17F)});
    const auto image = Pattern(0x180);
    s.SetImage(0, image);
    ASSERT_EQ(s.engine.ProgDownload(0), RESULT_OK);
    EXPECT_EQ(Writes(s, CMD_WRITE_EEPROM), (std::vector<Block>{{0, 256}, {0x100, 128}}));
    EXPECT_EQ(s.Memory(EEPROM_CODE, 0x180), image);
}

// NO_READBACK suppresses every CMD_READ_FLASH. The stored checksum still covers all 0x300 image
// bytes.
TEST(ProgramTest, WithoutReadBackNothingIsReadButTheChecksumStepRuns) {
    EngineOnSim s;
    s.SetDevices({MakeDevice(
        "FPGA", FPGA_CODE, UPDATE_FLAG_FLASH | UPDATE_FLAG_NO_READBACK | UPDATE_FLAG_CHECKSUM_STORE,
        0x2FF)});
    const auto image = Pattern(0x300);
    s.SetImage(0, image);
    ASSERT_EQ(s.engine.ProgDownload(0), RESULT_OK);
    EXPECT_TRUE(Writes(s, CMD_READ_FLASH).empty());
    EXPECT_EQ(s.Memory(FPGA_CODE, 0x300), image);
    EXPECT_EQ(s.camera->StoredChecksum(FPGA_CODE), Sum(image, 0, 0x300));
}

// codesAfterBlocks lists the telegram codes sent after the block traffic, with the closing release
// left out. stored tells whether the camera must hold a checksum afterwards.
struct ChecksumCase {
    const char* name;
    std::uint32_t flags;
    std::vector<std::uint16_t> codesAfterBlocks; // up to the release
    bool stored;
};

class ProgramChecksumTest : public ::testing::TestWithParam<ChecksumCase> {};

TEST_P(ProgramChecksumTest, ConfirmsTheImageTheWayTheFlagsAsk) {
    const ChecksumCase& c = GetParam();
    EngineOnSim s;
    DEVICE_DESC d = MakeDevice("FPGA", FPGA_CODE, UPDATE_FLAG_FLASH | c.flags, 0x234);
    d.BaseAddr = 0x1000; // device addresses are the image offsets plus this
    s.SetDevices({d});
    const auto image = Pattern(0x300);
    s.SetImage(0, image);

    ASSERT_EQ(s.engine.ProgDownload(0), RESULT_OK);

    // Keeps only what follows the blocks. The select (sent under the device's own code) is
    // dropped, and so are block writes and reads. The one exception is the write to 0xFFFFFFFC,
    // which stores the checksum.
    std::vector<std::uint16_t> codes;
    for (const auto& t : s.camera->ReceivedTelegrams())
        if (t.code != FPGA_CODE && ((t.code != CMD_WRITE_FLASH && t.code != CMD_READ_FLASH) ||
                                    U32(t.raw, 4) == 0xFFFFFFFCu))
            codes.push_back(t.code);
    ASSERT_FALSE(codes.empty());
    codes.pop_back(); // the release
    EXPECT_EQ(codes, c.codesAfterBlocks);
    // A verify telegram carries the first and the last device address, 0x1000 and 0x1234 (window 0
    // to 0x234 plus BaseAddr). It also carries the sum of the 0x235 image bytes in that window.
    for (const auto& t : s.camera->ReceivedTelegrams()) {
        if (t.code != CMD_VERIFY_CHECKSUM)
            continue;
        EXPECT_EQ(U32(t.raw, 4), 0x1000u);
        EXPECT_EQ(U32(t.raw, 8), 0x1234u);
        EXPECT_EQ(U32(t.raw, 12), Sum(image, 0, 0x235));
    }
    if (c.stored) {
        // With PAD256 the sum runs to the end of the last page: offsets 0x235 to 0x2FF too.
        const std::size_t to = (c.flags & UPDATE_FLAG_PAD256) ? 0x300 : 0x235;
        EXPECT_EQ(s.camera->StoredChecksum(FPGA_CODE), Sum(image, 0, to));
    } else {
        EXPECT_FALSE(s.camera->StoredChecksum(FPGA_CODE).has_value());
    }
    // Whatever the method, exactly one checksum report is made.
    EXPECT_EQ(s.Count(DEV_PROG_CHECKSUM), 1u);
}

// The cases show one method chosen in the order TIMED, READ, STORE. timedFirst sends only the
// verify. readBeforeStore sends the verify and the read of the camera's sum, and stores nothing.
INSTANTIATE_TEST_SUITE_P(
    Methods, ProgramChecksumTest,
    ::testing::Values(
        ChecksumCase{"none", 0, {}, false},
        ChecksumCase{"timed", UPDATE_FLAG_CHECKSUM_TIMED, {CMD_VERIFY_CHECKSUM}, false},
        ChecksumCase{
            "read", UPDATE_FLAG_CHECKSUM_READ, {CMD_VERIFY_CHECKSUM, CMD_GET_CHECKSUM}, false},
        ChecksumCase{"store", UPDATE_FLAG_CHECKSUM_STORE, {CMD_WRITE_FLASH}, true},
        ChecksumCase{"storePadded",
                     UPDATE_FLAG_CHECKSUM_STORE | UPDATE_FLAG_PAD256,
                     {CMD_WRITE_FLASH},
                     true},
        ChecksumCase{"timedFirst",
                     UPDATE_FLAG_CHECKSUM_TIMED | UPDATE_FLAG_CHECKSUM_READ |
                         UPDATE_FLAG_CHECKSUM_STORE,
                     {CMD_VERIFY_CHECKSUM},
                     false},
        ChecksumCase{"readBeforeStore",
                     UPDATE_FLAG_CHECKSUM_READ | UPDATE_FLAG_CHECKSUM_STORE,
                     {CMD_VERIFY_CHECKSUM, CMD_GET_CHECKSUM},
                     false}),
    [](const auto& param) { return std::string(param.param.name); });

// The stored-checksum write goes to 0xFFFFFFFC; the blocks themselves do not count above.
TEST(ProgramTest, TheStoredChecksumGoesToTheLastDeviceAddress) {
    EngineOnSim s;
    s.SetDevices(
        {MakeDevice("FPGA", FPGA_CODE, UPDATE_FLAG_FLASH | UPDATE_FLAG_CHECKSUM_STORE, 0xFF)});
    s.SetImage(0, Pattern(0x100));
    ASSERT_EQ(s.engine.ProgDownload(0), RESULT_OK);
    const auto writes = Writes(s, CMD_WRITE_FLASH);
    // The window 0 to 0xFF is one block of 256. The second write must therefore be the checksum,
    // whose last address 0xFFFFFFFF gives a length of 4.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes.back(), (Block{0xFFFFFFFCu, 4}));
}

// milestones is the expected order of report states. done is the number of bytes confirmed before
// the failure: 256 after the first block, 5 in readBackDiffers, and 0x300 when only the checksum
// step fails.
struct ProgramFailCase {
    const char* name;
    std::uint32_t flags;
    std::vector<sim::SimFault> faults;
    bool unerased; // the device memory holds old data (flash programming only clears bits)
    Result expected;
    std::vector<std::uint32_t> milestones;
    std::uint32_t done; // maxnum of the failed end report
};

class ProgramFailTest : public ::testing::TestWithParam<ProgramFailCase> {};

// Restricts the fault to one telegram. Telegrams are counted from 1 in the order the camera
// receives them, so in the cases below the select is 1.
sim::SimFault At(sim::SimFault f, std::uint32_t telegram) {
    f.atTelegram = telegram;
    return f;
}

// A fault that alters the camera's answer to `code` at byte `offset` of the response. In the
// cases, data bytes start at offset 12.
sim::SimFault Corrupt(std::uint16_t code, std::size_t offset) {
    sim::SimFault f = Fault(SimFaultKind::CorruptResponse, code);
    f.offset = offset;
    return f;
}

TEST_P(ProgramFailTest, EndsWithTheFailureAndItsReports) {
    const ProgramFailCase& c = GetParam();
    EngineOnSim s;
    s.SetDevices({MakeDevice("FPGA", FPGA_CODE, c.flags, 0x2FF)});
    s.SetImage(0, Pattern(0x300));
    if (c.unerased) {
        // Zeroes 16 bytes at the start of the second block. Programming cannot set those bits
        // again, so that block's read-back differs and the failure reports 256 bytes done.
        ASSERT_TRUE(s.camera->SetMemory(FPGA_CODE, 0x100, std::vector<std::uint8_t>(16, 0x00)));
    }
    for (const auto& f : c.faults)
        s.camera->InjectFault(f);

    EXPECT_EQ(s.engine.ProgDownload(0), c.expected);

    EXPECT_EQ(s.Milestones(), c.milestones);
    // This check applies only when a failed end report exists. selectRejected fails before any, so
    // its done is not checked.
    if (const Progress* end = s.Last(DEV_PROG_END | PROGSTATE_ERROR)) {
        EXPECT_EQ(end->num, c.expected);
        EXPECT_EQ(end->maxnum, c.done);
    }
}

constexpr std::uint32_t FLASH = UPDATE_FLAG_FLASH;
// The block and checksum failures still release the device, so their deselect carries no error
// bit. Only cameraGone expects the deselect to fail as well.
const std::vector<std::uint32_t> BLOCK_FAILED = {DEV_SELECT, DEV_PROG_START,
                                                 DEV_PROG_END | PROGSTATE_ERROR, DEV_DESELECT};
const std::vector<std::uint32_t> CHECKSUM_FAILED = {DEV_SELECT, DEV_PROG_START,
                                                    DEV_PROG_CHECKSUM | PROGSTATE_ERROR,
                                                    DEV_PROG_END | PROGSTATE_ERROR, DEV_DESELECT};

// storeRejected hits telegram 8: the select, then three blocks of write and read (2 to 7), then
// the checksum write. neitherFlashNorEeprom fails after the start report with ERR_NO_DEVICE.
// releaseRejected completes everything else and marks only the deselect.
INSTANTIATE_TEST_SUITE_P(
    Faults, ProgramFailTest,
    ::testing::Values(
        ProgramFailCase{"selectRejected",
                        FLASH,
                        {Fault(SimFaultKind::ErrorCode, FPGA_CODE, CAM_ERROR)},
                        false,
                        CAM_ERROR,
                        {DEV_SELECT | PROGSTATE_ERROR},
                        0},
        // The second block's write (telegram 4: select, write, read, write) is refused.
        ProgramFailCase{"writeRejected",
                        FLASH,
                        {At(Fault(SimFaultKind::ErrorCode, CMD_WRITE_FLASH, CAM_ERROR), 4)},
                        false,
                        CAM_ERROR,
                        BLOCK_FAILED,
                        256},
        ProgramFailCase{"readBackRejected",
                        FLASH,
                        {Fault(SimFaultKind::ErrorCode, CMD_READ_FLASH, CAM_ERROR)},
                        false,
                        CAM_ERROR,
                        BLOCK_FAILED,
                        0},
        // Data byte 5 of the first read-back arrives changed: 5 bytes were good.
        ProgramFailCase{"readBackDiffers",
                        FLASH,
                        {Corrupt(CMD_READ_FLASH, 12 + 5)},
                        false,
                        ERR_MISMATCH,
                        BLOCK_FAILED,
                        5},
        // Old data in the second block: the flash keeps the zero bits it was not erased of.
        ProgramFailCase{"deviceNotErased", FLASH, {}, true, ERR_MISMATCH, BLOCK_FAILED, 256},
        ProgramFailCase{"cameraGone",
                        FLASH,
                        {Fault(SimFaultKind::DropOffBus, CMD_WRITE_FLASH)},
                        false,
                        ERR_DEVICE_GONE,
                        {DEV_SELECT, DEV_PROG_START, DEV_PROG_END | PROGSTATE_ERROR,
                         DEV_DESELECT | PROGSTATE_ERROR},
                        0},
        ProgramFailCase{"neitherFlashNorEeprom", 0, {}, false, ERR_NO_DEVICE, BLOCK_FAILED, 0},
        ProgramFailCase{"checksumRejected",
                        FLASH | UPDATE_FLAG_CHECKSUM_TIMED,
                        {Fault(SimFaultKind::ErrorCode, CMD_VERIFY_CHECKSUM, CAM_ERROR)},
                        false,
                        CAM_ERROR,
                        CHECKSUM_FAILED,
                        0x300},
        // The camera's own sum (response offset 12) differs from the image's.
        ProgramFailCase{"readChecksumDiffers",
                        FLASH | UPDATE_FLAG_CHECKSUM_READ,
                        {Corrupt(CMD_GET_CHECKSUM, 12)},
                        false,
                        ERR_MISMATCH,
                        CHECKSUM_FAILED,
                        0x300},
        ProgramFailCase{"storeRejected",
                        FLASH | UPDATE_FLAG_CHECKSUM_STORE,
                        {At(Fault(SimFaultKind::ErrorCode, CMD_WRITE_FLASH, CAM_ERROR), 8)},
                        false,
                        CAM_ERROR,
                        CHECKSUM_FAILED,
                        0x300},
        ProgramFailCase{"releaseRejected",
                        FLASH,
                        {Fault(SimFaultKind::ErrorCode, CMD_RELEASE_DEVICE, CAM_ERROR)},
                        false,
                        CAM_ERROR,
                        {DEV_SELECT, DEV_PROG_START, DEV_PROG_CHECKSUM, DEV_PROG_END,
                         DEV_DESELECT | PROGSTATE_ERROR},
                        0}),
    [](const auto& param) { return std::string(param.param.name); });

// With no image loaded, the download returns ERR_NO_MEMORY before any report or telegram.
TEST(ProgramTest, WithoutImageBufferNothingIsSentOrReported) {
    EngineOnSim s;
    s.SetDevices({MakeDevice("FPGA", FPGA_CODE, FLASH, 0xFF)});
    const auto before = s.camera->TelegramCount();
    EXPECT_EQ(s.engine.ProgDownload(0), ERR_NO_MEMORY);
    EXPECT_TRUE(s.reports.empty());
    EXPECT_EQ(s.camera->TelegramCount(), before);
}

// TASK_PROG with KEEP_SELECTED leaves the device selected after the erase. The download then skips
// the select telegram, which carries the device's code. It begins with a write and still ends with
// the release.
TEST(ProgramTest, AfterAnEraseThatKeptTheSelectionItIsNotSelectedAgainButReleased) {
    EngineOnSim s;
    s.SetDevices({MakeDevice("FPGA", FPGA_CODE,
                             FLASH | UPDATE_FLAG_ERASE | UPDATE_FLAG_KEEP_SELECTED, 0xFF)});
    s.SetImage(0, Pattern(0x100));
    s.engine.SetTaskFlags(0, TASK_PROG);
    ASSERT_EQ(s.engine.ProgErase(0), RESULT_OK);
    const auto first = s.camera->TelegramCount();

    ASSERT_EQ(s.engine.ProgDownload(0), RESULT_OK);

    const auto codes = s.CodesSince(first);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), FPGA_CODE), 0);
    EXPECT_EQ(codes.front(), CMD_WRITE_FLASH);
    EXPECT_EQ(codes.back(), CMD_RELEASE_DEVICE);
    EXPECT_EQ(s.Memory(FPGA_CODE, 0x100), Pattern(0x100));
}

} // namespace
} // namespace qir::test

namespace qir::test {
namespace {

// Programming and verify never run a window that an empty image would wrap around the address
// space: the load refuses such an image, and the procedures send nothing for one.
TEST(ProgramTest, EmptyImageSendsNothing) {
    EngineOnSim s;
    s.SetDevices({MakeDevice("FPGA", FPGA_CODE, UPDATE_FLAG_FLASH | UPDATE_FLAG_VERIFY, 0x3FF)});
    s.SetImage(0, {}, 256);
    // Both procedures return ERR_PACKET_FORMAT before selecting. The camera's telegram count
    // therefore stays at zero throughout.
    EXPECT_EQ(s.engine.ProgDownload(0), ERR_PACKET_FORMAT);
    EXPECT_EQ(s.engine.ProgVerify(0), ERR_PACKET_FORMAT);
    EXPECT_EQ(s.camera->TelegramCount(), 0u);
}

} // namespace
} // namespace qir::test
