// Loading an FX3 image into the simulated ROM boot loader, and the whole boot-loader route.
#include "CameraOnSim.h"

#include "camera/CommandCodes.h"
#include "camera/Fx3BootImage.h"
#include "camera/Telegram.h"
#include "tests/support/FixedWaits.h"

#include <gmock/gmock.h>

#include <optional>

namespace qir::test {
namespace {

using sim::SimFaultKind;
using sim::SimMode;

// One loaded section of a test image. The data size must be a multiple of 4, because Image writes
// size / 4 as the word count and would drop a tail.
struct Section {
    std::uint32_t address;
    std::vector<std::uint8_t> data; // a multiple of 4 bytes
};

// The value as 4 little-endian bytes in a string, so it can be appended to an image.
std::string U32(std::uint32_t v) {
    std::string s(4, '\0');
    PutU32(reinterpret_cast<std::uint8_t*>(s.data()), v);
    return s;
}

// The sum of the sections' little-endian data words, the checksum a good image carries.
std::uint32_t DataSum(const std::vector<Section>& sections) {
    // A trailing partial word would be skipped, because only whole 4-byte words are added; the sum
    // wraps at 2^32.
    std::uint32_t sum = 0;
    for (const auto& s : sections)
        for (std::size_t at = 0; at + 4 <= s.data.size(); at += 4)
            sum += GetU32(s.data.data() + at);
    return sum;
}

// An image of the sections and entry address with the right checksum, unless one is given.
std::string Image(const std::vector<Section>& sections, std::uint32_t entry,
                  std::optional<std::uint32_t> checksum = std::nullopt) {
    // Layout: a 4-byte header; for each section a word count, its load address and data; then a
    // zero word count as end record, the entry address and the checksum.
    std::string img = "CY\x1C\xB0";
    for (const auto& s : sections) {
        img += U32(static_cast<std::uint32_t>(s.data.size() / 4)) + U32(s.address);
        img.append(s.data.begin(), s.data.end());
    }
    return img + U32(0) + U32(entry) + U32(checksum.value_or(DataSum(sections)));
}

// Each byte is seed + 7i modulo 256. For example, seed 1 gives 1, 8, 15, and so on.
std::vector<std::uint8_t> Pattern(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(seed + i * 7);
    return v;
}

// 5000 bytes, that is 1250 words, span three pieces of at most 2048. The second section is one
// 64-byte piece. The entry address lies inside the first section.
const std::vector<Section> kSections = {{0x40000000, Pattern(5000, 1)},
                                        {0x40003000, Pattern(64, 9)}};
constexpr std::uint32_t kEntry = 0x40000100;

// Counts vendor OUT control requests carrying data, that is the RAM writes. The zero-length jump
// request is left out.
std::size_t Writes(const sim::SimCamera& camera) {
    std::size_t n = 0;
    for (const auto& c : camera.ControlRequests())
        if (c.setupType == 0x40 && c.length > 0)
            ++n;
    return n;
}

class Fx3Download : public ::testing::Test {
protected:
    // The simulator starts in the FX3 ROM boot loader, so DownloadFwToRam finds a loader to talk
    // to.
    Fx3Download() : s(RomConfig(), false) {}
    static sim::SimCameraConfig RomConfig() {
        auto c = sim::DefaultSimCameraConfig();
        c.startMode = SimMode::Fx3RomBootloader;
        return c;
    }
    std::filesystem::path Write(const std::string& bytes) {
        const auto p = s.dir / "fx3.img";
        WriteWholeFile(p, bytes);
        return p;
    }
    CameraOnSim s;
};

TEST_F(Fx3Download, WritesPiecesOfAtMost2048ReadsEachBackAndJumps) {
    ASSERT_EQ(s.cam->DownloadFwToRam(Write(Image(kSections, kEntry))), RESULT_OK);
    EXPECT_EQ(s.camera->Fx3Ram(0x40000000, 5000), kSections[0].data);
    EXPECT_EQ(s.camera->Fx3Ram(0x40003000, 64), kSections[1].data);
    EXPECT_EQ(s.camera->Fx3EntryAddress(), kEntry);

    std::vector<std::size_t> writes;
    std::vector<std::uint32_t> addresses;
    for (const auto& c : s.camera->ControlRequests()) {
        // Every request, writes, read-backs and the jump alike, uses the same request code.
        EXPECT_EQ(c.bRequest, 0xA0);
        if (c.setupType == 0x40 && c.length > 0) {
            writes.push_back(c.length);
            // wIndex carries the high 16 bits of the RAM address and wValue the low 16 bits.
            addresses.push_back((std::uint32_t{c.wIndex} << 16) | c.wValue);
        }
    }
    // 2048 + 2048 + 904 = 5000 bytes for the first section, then 64 bytes at the second section's
    // own address.
    EXPECT_EQ(writes, (std::vector<std::size_t>{2048, 2048, 904, 64}));
    EXPECT_EQ(addresses,
              (std::vector<std::uint32_t>{0x40000000, 0x40000800, 0x40001000, 0x40003000}));
    // The jump is a zero-length write. Its wIndex and wValue rejoin to the entry address
    // 0x40000100.
    const auto last = s.camera->ControlRequests().back();
    EXPECT_EQ(last.setupType, 0x40);
    EXPECT_EQ(last.length, 0u);
    EXPECT_EQ(last.wValue, 0x0100);
    EXPECT_EQ(last.wIndex, 0x4000);
    EXPECT_TRUE(s.Logged("boot loader is running"));
    EXPECT_TRUE(s.Logged("download FW to RAM"));
    EXPECT_TRUE(s.Logged("download FW to RAM succeeded"));
    // The bus is closed again once the download is done.
    EXPECT_FALSE(s.bus->IsOpen());
}

struct BadImage {
    const char* name;
    std::string bytes;
};

class Fx3BadImage : public Fx3Download, public ::testing::WithParamInterface<BadImage> {};

// Layout faults are caught while the file is read, so no RAM write or jump happens and the entry
// address stays unset.
TEST_P(Fx3BadImage, FailsBeforeAnythingIsWritten) {
    ASSERT_EQ(s.cam->DownloadFwToRam(Write(GetParam().bytes)), ERR_FX3_DOWNLOAD);
    EXPECT_EQ(Writes(*s.camera), 0u);
    EXPECT_FALSE(s.camera->Fx3EntryAddress());
    EXPECT_TRUE(s.Logged("ERROR download FW to RAM failed"));
    EXPECT_FALSE(s.bus->IsOpen());
}

std::string Truncated(std::size_t cut) {
    std::string img = Image(kSections, kEntry);
    return img.substr(0, img.size() - cut);
}

INSTANTIATE_TEST_SUITE_P(
    Images, Fx3BadImage,
    ::testing::Values(BadImage{"notCY", "CX" + Image(kSections, kEntry).substr(2)},
                      BadImage{"empty", ""},
                      // the last section's data reaches beyond the end of the file
                      BadImage{"pieceBeyondEnd",
                               Image(kSections, kEntry).substr(0, 4 + 8 + 5000 + 8 + 60)},
                      BadImage{"noChecksum", Truncated(4)}, BadImage{"noEndRecord", Truncated(12)}),
    [](const auto& p) { return std::string(p.param.name); });

// The host sums the data words it sent. When they do not add up to the image's checksum (a
// checksum written wrong, or the file changed after the packet was checked), every piece is in
// the RAM but the FX3 is not started: no jump request, and the ROM boot loader stays.
class Fx3ChecksumMismatch : public Fx3Download, public ::testing::WithParamInterface<BadImage> {};

TEST_P(Fx3ChecksumMismatch, WritesEveryPieceButNeverJumps) {
    ASSERT_EQ(s.cam->DownloadFwToRam(Write(GetParam().bytes)), ERR_FX3_DOWNLOAD);
    // All four pieces are written before the sums are compared.
    EXPECT_EQ(Writes(*s.camera), 4u);
    // A zero-length vendor OUT request would be a jump. None may appear.
    for (const auto& c : s.camera->ControlRequests())
        EXPECT_FALSE(c.setupType == 0x40 && c.length == 0)
            << "a jump to 0x" << std::hex << c.wIndex << c.wValue;
    EXPECT_FALSE(s.camera->Fx3EntryAddress());
    EXPECT_EQ(s.camera->Mode(), SimMode::Fx3RomBootloader);
    EXPECT_TRUE(s.Logged("ERROR download FW to RAM failed"));
    EXPECT_FALSE(s.Logged("download FW to RAM succeeded"));
}

std::vector<Section> WithChangedByte() {
    std::vector<Section> sections = kSections;
    // One bit in the first section changes while the checksum is taken from the unchanged
    // sections.
    sections[0].data[3000] ^= 0x01;
    return sections;
}

INSTANTIATE_TEST_SUITE_P(Images, Fx3ChecksumMismatch,
                         ::testing::Values(BadImage{"storedPlusOne", Image(kSections, kEntry,
                                                                           DataSum(kSections) + 1)},
                                           BadImage{"dataChanged", Image(WithChangedByte(), kEntry,
                                                                         DataSum(kSections))}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Fx3Download, MissingFileFails) {
    EXPECT_EQ(s.cam->DownloadFwToRam(s.dir / "absent.img"), ERR_FX3_DOWNLOAD);
    EXPECT_EQ(Writes(*s.camera), 0u);
}

TEST_F(Fx3Download, ProbeFailing) {
    // With the loader probe failing, the download stops with ERR_DEVICE_UNEXPECTED before any
    // write.
    s.camera->InjectFault(Fault(SimFaultKind::ProbeFails));
    EXPECT_EQ(s.cam->DownloadFwToRam(Write(Image(kSections, kEntry))), ERR_DEVICE_UNEXPECTED);
    EXPECT_TRUE(s.Logged("ERROR ERROR boot loader is not running"));
    EXPECT_EQ(Writes(*s.camera), 0u);
}

struct MismatchCase {
    int mismatches;
    Result result;
    std::size_t writes;
};

class Fx3ReadBack : public Fx3Download, public ::testing::WithParamInterface<MismatchCase> {};

// Read-back mismatches cost retries. One or two mismatches add that many writes to the normal 4.
// Three in a row exhaust the first piece's three attempts, so only its 3 writes happen and the
// download fails.
TEST_P(Fx3ReadBack, ThreeAttemptsPerPiece) {
    sim::SimFault f = Fault(SimFaultKind::ReadBackMismatch);
    f.count = GetParam().mismatches;
    s.camera->InjectFault(f);
    EXPECT_EQ(s.cam->DownloadFwToRam(Write(Image(kSections, kEntry))), GetParam().result);
    EXPECT_EQ(Writes(*s.camera), GetParam().writes);
    EXPECT_EQ(s.camera->Fx3EntryAddress().has_value(), GetParam().result == RESULT_OK);
}

INSTANTIATE_TEST_SUITE_P(Mismatches, Fx3ReadBack,
                         ::testing::Values(MismatchCase{1, RESULT_OK, 5},
                                           MismatchCase{2, RESULT_OK, 6},
                                           MismatchCase{3, ERR_FX3_DOWNLOAD, 3}));

// A RAM write the loader stalls, or never acknowledges (the host waits out its 10 s control
// timeout), costs that piece an attempt; a loader that keeps refusing fails the download.
struct WriteFaultCase {
    const char* name;
    SimFaultKind kind;
    int count;
    Result result;
};

class Fx3WriteFault : public Fx3Download, public ::testing::WithParamInterface<WriteFaultCase> {};

TEST_P(Fx3WriteFault, CostsAnAttempt) {
    sim::SimFault f = Fault(GetParam().kind);
    f.count = GetParam().count;
    s.camera->InjectFault(f);
    const std::uint32_t t0 = GetTickCount32();
    EXPECT_EQ(s.cam->DownloadFwToRam(Write(Image(kSections, kEntry))), GetParam().result);
    EXPECT_EQ(s.camera->Fx3EntryAddress().has_value(), GetParam().result == RESULT_OK);
    // Each timed-out attempt waits the 10 s control timeout. A fault that occurs once costs at
    // least 10 s; a fault that always occurs spends all 3 attempts, at least 30 s.
    if (GetParam().kind == SimFaultKind::Fx3WriteTimeout) {
        EXPECT_GE(TicksSince(t0), std::min(GetParam().count < 0 ? 3u : 1u, 3u) * 10000u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, Fx3WriteFault,
    ::testing::Values(
        WriteFaultCase{"stallOnce", SimFaultKind::Fx3WriteStall, 1, RESULT_OK},
        WriteFaultCase{"stallAlways", SimFaultKind::Fx3WriteStall, -1, ERR_FX3_DOWNLOAD},
        WriteFaultCase{"timeoutOnce", SimFaultKind::Fx3WriteTimeout, 1, RESULT_OK},
        WriteFaultCase{"timeoutAlways", SimFaultKind::Fx3WriteTimeout, -1, ERR_FX3_DOWNLOAD}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Fx3Download, CameraApplicationDoesNotAnswerTheProbe) {
    // A second simulator started in the camera application. It does not answer the ROM loader
    // probe, so nothing is downloaded.
    CameraOnSim app;
    EXPECT_EQ(app.cam->DownloadFwToRam(Write(Image(kSections, kEntry))), ERR_DEVICE_UNEXPECTED);
}

TEST(Fx3Route, HoldInBootDownloadAndEnumerationOnTheSimulator) {
    auto config = sim::DefaultSimCameraConfig();
    config.fx3BootTimeMs = 30000;
    CameraOnSim s(config);
    const auto image = s.dir / "fx3.img";
    WriteWholeFile(image, Image(kSections, kEntry));
    // HoldInBoot takes the camera from its application into the FX3 ROM loader, where
    // DownloadFwToRam is used.
    ASSERT_EQ(s.cam->HoldInBoot(), RESULT_OK);
    // The time is measured from the download on, because the 30 s boot time follows the jump.
    const std::uint32_t t0 = GetTickCount32();
    ASSERT_EQ(s.cam->DownloadFwToRam(image), RESULT_OK);
    ASSERT_EQ(s.cam->WaitForEnumeration(), RESULT_OK);
    EXPECT_GE(TicksSince(t0), 30000u);
    EXPECT_EQ(s.camera->Mode(), SimMode::Application);
    EXPECT_EQ(s.camera->Fx3Ram(0x40000000, 5000), kSections[0].data);
    int inBoot = 1;
    // After enumeration the camera reports it is no longer in the boot loader.
    EXPECT_EQ(s.cam->IsBootloader(inBoot), RESULT_OK);
    EXPECT_EQ(inBoot, 0);
    // The camera takes 30 s to enumerate after the jump: the wait went on until it was back.
    EXPECT_FALSE(s.Logged("ERROR Error: No QIR USB3 device found"));
}

TEST(Fx3Route, CameraThatNeverEnumeratesAgain) {
    CameraOnSim s;
    const auto image = s.dir / "fx3.img";
    WriteWholeFile(image, Image(kSections, kEntry));
    s.camera->InjectFault(Fault(SimFaultKind::NeverEnumerate));
    ASSERT_EQ(s.cam->HoldInBoot(), RESULT_OK);
    ASSERT_EQ(s.cam->DownloadFwToRam(image), RESULT_OK);
    EXPECT_EQ(s.cam->WaitForEnumeration(), ERR_DEVICE_UNEXPECTED);
    EXPECT_TRUE(s.Logged("ERROR Error: No QIR USB3 device found"));
}

// After the jump the ROM loader may stay on the bus a while: the enumeration wait never reopens
// that instance, with or without the fixed waits, and a loader that never leaves is a camera
// that did not come back.
TEST(Fx3Route, RomLoaderThatLingersAfterTheJump) {
    for (const bool fixedWaits : {false, true})
        for (const std::uint32_t linger : {500u, 600000u}) {
            auto config = sim::DefaultSimCameraConfig();
            config.fx3JumpLeaveMs = linger;
            CameraOnSim s(config);
            // The fixed waits are on only for their iteration; the optional destroys them when the
            // iteration ends.
            std::optional<ScopedFixedWaits> fixed;
            if (fixedWaits)
                fixed.emplace();
            const auto image = s.dir / "fx3.img";
            WriteWholeFile(image, Image(kSections, kEntry));
            ASSERT_EQ(s.cam->HoldInBoot(), RESULT_OK);
            ASSERT_EQ(s.cam->DownloadFwToRam(image), RESULT_OK);
            // A loader that leaves after 500 ms is waited out. One that stays for 600 s counts as
            // a camera that never came back.
            EXPECT_EQ(s.cam->WaitForEnumeration(),
                      linger < 1000 ? RESULT_OK : ERR_DEVICE_UNEXPECTED)
                << linger << " " << fixedWaits;
        }
}

// Starting a larger image takes the camera longer: the enumeration wait follows it.
TEST(Fx3Route, BootTimeGrowsWithTheImage) {
    auto config = sim::DefaultSimCameraConfig();
    config.fx3BootTimeMs = 1000;
    // 1000 + 5 × 5000 = 26000 ms, which the enumeration wait must outlast.
    config.fx3BootTimePerKiBMs = 5000; // 5 KiB written: 26 s in all, 1 s of it settling
    CameraOnSim s(config);
    const auto image = s.dir / "fx3.img";
    WriteWholeFile(image, Image(kSections, kEntry));
    ASSERT_EQ(s.cam->HoldInBoot(), RESULT_OK);
    const std::uint32_t t0 = GetTickCount32();
    ASSERT_EQ(s.cam->DownloadFwToRam(image), RESULT_OK);
    ASSERT_EQ(s.cam->WaitForEnumeration(), RESULT_OK);
    EXPECT_GE(TicksSince(t0), 26000u);
    EXPECT_TRUE(s.Logged("Wait for FX3 enumeration 60 seconds"));
}

TEST(Fx3BootImage, SectionsEntryAndChecksumAreRead) {
    // An explicit checksum is read back as stored. Parsing does not check it against the data.
    const std::string img = Image(kSections, kEntry, 0x12345678);
    const auto parsed = ParseFx3BootImage(std::vector<std::uint8_t>(img.begin(), img.end()));
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->sections.size(), 2u);
    EXPECT_EQ(parsed->sections[0].address, 0x40000000u);
    // Section lengths are in bytes here: 1250 words × 4 = 5000.
    EXPECT_EQ(parsed->sections[0].length, 5000u);
    // The second section's data starts after the 4-byte header, the first section's 8-byte header
    // and 5000 data bytes, and its own 8-byte header: 5020.
    EXPECT_EQ(parsed->sections[1].offset, 4u + 8 + 5000 + 8);
    EXPECT_EQ(parsed->entryAddress, kEntry);
    EXPECT_EQ(parsed->checksum, 0x12345678u);
}

} // namespace
} // namespace qir::test
