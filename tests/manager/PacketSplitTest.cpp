// Splitting a combined packet: where it is cut, what is loaded, and which temporary files are
// left after every way out.
#include "tests/support/Fx3ImageVariants.h"
#include "tests/manager/ManagerOnSim.h"

#include "packet/PacketConstants.h"

#include <algorithm>
#include <cstring>

namespace qir::test {
namespace {

using PacketSplit = ManagerOnSim;

// Returns the sorted file names, or an empty list when the path is empty or the directory is gone,
// so a missing directory compares equal to an empty vector.
std::vector<std::string> FilesIn(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    if (directory.empty() || !std::filesystem::exists(directory))
        return names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(PacketSplit, CombinedPacketKeepsTheFx3ImageAsideAndLoadsTheOthers) {
    // The image as built, to compare with the file the split writes.
    const Bytes fx3Image = Fx3PacketSpec().images[0];
    ASSERT_EQ(manager->SplitPacketFile(Write(Combined(OthersPacketSpec(), Fx3PacketSpec()))),
              RESULT_OK);

    // The private directory lies in the temporary directory and holds the image alone.
    const auto tempDir = manager->GetTempDirectory();
    // The directory sits directly in the test directory because the fixture points TMPDIR there.
    EXPECT_EQ(tempDir.parent_path(), dir.Path());
    // The temporary others packet is gone after the load, so only the image file is left.
    EXPECT_EQ(FilesIn(tempDir), std::vector<std::string>{FX3_IMAGE_FILE_NAME});
    const auto image = tempDir / FX3_IMAGE_FILE_NAME;
    // The manager and the engine name the same image path.
    EXPECT_EQ(manager->GetPreProgImage(), image);
    EXPECT_EQ(Engine().GetFx3ImagePath(), image);
    EXPECT_EQ(ReadBytes(image), fx3Image);

    // The engine ends up with the other devices.
    ASSERT_EQ(Engine().GetDeviceCount(), 2);
    EXPECT_EQ(Engine().GetDeviceName(0), "FPGA");
    EXPECT_TRUE(Logged("SplitPacketFile Tempfilename is " + image.string()));
    EXPECT_TRUE(Logged("SplitPacketFile file with format version 2.0"));

    // The manager takes its directory with it.
    manager.reset();
    // Destroying the manager deletes its directory.
    EXPECT_FALSE(std::filesystem::exists(tempDir));
}

TEST_F(PacketSplit, EarlierTemporaryPacketIsReplacedAndRemoved) {
    const auto path = Write(Combined(OthersPacketSpec(), Fx3PacketSpec()));
    ASSERT_EQ(manager->SplitPacketFile(path), RESULT_OK);
    const auto tempDir = manager->GetTempDirectory();
    // A large file is planted under the others packet's name before the second split.
    WriteBytes(tempDir / OTHERS_PACKET_FILE_NAME, Bytes(100000, 0x55));

    ASSERT_EQ(manager->SplitPacketFile(path), RESULT_OK);
    // The second split reuses the same directory, removes the planted file and still loads 2
    // devices, so the planted bytes were not loaded.
    EXPECT_EQ(manager->GetTempDirectory(), tempDir);
    EXPECT_EQ(FilesIn(tempDir), std::vector<std::string>{FX3_IMAGE_FILE_NAME});
    EXPECT_EQ(Engine().GetDeviceCount(), 2);
}

// One refused input, with the result and log line it must give.
struct RefusedCase {
    const char* name;
    std::function<Bytes()> bytes;
    Result result;
    const char* logLine; // null: not checked
    bool early = false;  // refused before the file is read in full: the image name stays
};

// Prints the row name in gtest messages.
std::ostream& operator<<(std::ostream& out, const RefusedCase& c) {
    return out << c.name;
}

// Cuts or zero-pads the others packet to the given size, then appends the FX3 packet, so the
// second packet starts exactly at the given offset.
Bytes WithFx3At(std::size_t offset) {
    Bytes bytes = BuildPacket(OthersPacketSpec());
    bytes.resize(offset, 0);
    const Bytes fx3 = BuildPacket(Fx3PacketSpec());
    bytes.insert(bytes.end(), fx3.begin(), fx3.end());
    return bytes;
}

std::vector<RefusedCase> RefusedCases() {
    // In the rows marked early the file is refused before it is read in full; 99 bytes, one short
    // of 100, counts as a failed read. The remaining rows fail later.
    return {
        {"SinglePacket", [] { return BuildPacket(OthersPacketSpec()); }, ERR_PACKET_FORMAT,
         "ERROR SplitPacketFile cannot find second file"},
        {"SecondPacketOffByEight",
         [] { return WithFx3At(SecondPacketOffset(BuildPacket(OthersPacketSpec()).size()) + 8); },
         ERR_PACKET_FORMAT, "ERROR SplitPacketFile cannot find second file"},
        {"FormatOlderThan200",
         [] {
             // A format 1 packet with no device block is refused by its format before the split
             // looks further.
             PacketBuilder b = PacketBuilder::Format1(108);
             b.AddData(0, FillCounter(256));
             return CombinePackets(b.Build(), BuildPacket(Fx3PacketSpec()));
         },
         ERR_PACKET_FORMAT, "ERROR SplitPacketFile unknown format found", true},
        {"ShorterThan100Bytes", [] { return Bytes(99, 'Q'); }, ERR_FILE_READ,
         "ERROR SplitPacketFile read file failed", true},
        {"OthersRefusedByTheCamera",
         [] {
             // The others packet has the wrong camera type while the FX3 packet is valid.
             PacketSpec others = OthersPacketSpec();
             others.camType = CamTypeEntry{0x0999, CamTypeEntry::ANY_SUBTYPE};
             return Combined(others, Fx3PacketSpec());
         },
         ERR_CAM_TYPE, "ERROR Checking camera constraint"},
        {"Fx3PacketRefused",
         [] {
             // The FX3 packet has the wrong camera type while the others packet is valid.
             PacketSpec fx3 = Fx3PacketSpec();
             fx3.camType = CamTypeEntry{0x0999, CamTypeEntry::ANY_SUBTYPE};
             return Combined(OthersPacketSpec(), fx3);
         },
         ERR_CAM_TYPE, "ERROR Checking camera constraint"},
        {"MagicInsideFirmwareData",
         [] {
             // The FPGA image starts on a 16-byte boundary with the packet text: the split
             // happens there and the piece is refused as a packet.
             PacketSpec others = OthersPacketSpec();
             // The magic and a zero byte are written at the start of the FPGA image.
             std::memcpy(others.images[0].data(), PACKET_MAGIC.data(), PACKET_MAGIC.size());
             others.images[0][PACKET_MAGIC.size()] = 0;
             return Combined(others, Fx3PacketSpec());
         },
         ERR_PACKET_TOO_OLD, nullptr},
    };
}

class PacketSplitRefused : public ManagerOnSim,
                           public ::testing::WithParamInterface<RefusedCase> {};

// Every row must leave the directory empty and the engine with no image path. The manager keeps
// the image name only in early rows.
TEST_P(PacketSplitRefused, LeavesNoTemporaryFileAndNoImagePath) {
    const RefusedCase& c = GetParam();
    EXPECT_EQ(manager->SplitPacketFile(Write(c.bytes())), c.result);
    EXPECT_EQ(FilesIn(manager->GetTempDirectory()), std::vector<std::string>{});
    if (c.early) {
        EXPECT_EQ(manager->GetPreProgImage(), manager->GetTempDirectory() / FX3_IMAGE_FILE_NAME);
    } else {
        EXPECT_TRUE(manager->GetPreProgImage().empty());
    }
    EXPECT_TRUE(Engine().GetFx3ImagePath().empty());
    if (c.logLine) {
        EXPECT_TRUE(Logged(c.logLine)) << c.logLine;
    }
}

// Each row is named after its case, so it is reported as a test of its own.
INSTANTIATE_TEST_SUITE_P(Rows, PacketSplitRefused, ::testing::ValuesIn(RefusedCases()),
                         [](const auto& row) { return std::string(row.param.name); });

// Wrong camera type in the others packet, with a valid FX3 packet.
TEST_F(PacketSplit, Fx3PacketGoodOtherRefusedRemovesTheImageFile) {
    PacketSpec others = OthersPacketSpec();
    others.camType = CamTypeEntry{0x0999, CamTypeEntry::ANY_SUBTYPE};
    EXPECT_EQ(manager->SplitPacketFile(Write(Combined(others, Fx3PacketSpec()))), ERR_CAM_TYPE);
    // The FX3 packet was loaded and its image written before the other packet was refused.
    EXPECT_TRUE(Logged("SplitPacketFile Tempfilename is " +
                       (manager->GetTempDirectory() / FX3_IMAGE_FILE_NAME).string()));
    // The image file was written and logged, and it is removed once the other packet is refused.
    EXPECT_FALSE(std::filesystem::exists(manager->GetTempDirectory() / FX3_IMAGE_FILE_NAME));
    EXPECT_TRUE(manager->GetPreProgImage().empty());
    EXPECT_EQ(manager->GetCamera(), nullptr);
}

// A combined packet whose FX3 boot image the FX3 could not start is refused as a damaged packet
// before the camera is opened; loaded, its update would reset the FX3 into its ROM boot loader
// and leave it there.
struct BrokenFx3Image {
    const char* name;
    std::function<Bytes()> image;
    const char* reason; // what the log line says of it
};

std::ostream& operator<<(std::ostream& out, const BrokenFx3Image& c) {
    return out << c.name;
}

// Builds the sample image after the change is applied to its spec.
Bytes SampleImageWith(const std::function<void(Fx3ImageSpec&)>& change) {
    return Fx3ImageWith(SampleFx3Image(), change);
}

// Builds the sample image with the given number of bytes dropped from the end.
Bytes SampleImageCut(std::size_t dropLast) {
    return Fx3ImageCut(SampleFx3Image(), dropLast);
}

std::vector<BrokenFx3Image> BrokenFx3Images() {
    return {
        {"NotCY",
         [] {
             // Overwriting the first byte removes the "CY" mark.
             Bytes image = BuildFx3Image(SampleFx3Image());
             image[0] = 'X';
             return image;
         },
         "no \"CY\" mark at the start"},
        {"SectionBeyondTheData", [] { return SampleImageCut(16); },
         "section 1 (2 words) reaches beyond the end of the data"},
        {"NoEndRecord", [] { return SampleImageCut(12); },
         "no end record: the data ends after 2 sections"},
        {"EntryOutsideTheSections",
         [] { return SampleImageWith([](Fx3ImageSpec& s) { s.EntryAddress = 0x40004000u; }); },
         "entry address 0x40004000 lies in none of the 2 loaded sections"},
        {"NotExecutable", [] { return SampleImageWith([](Fx3ImageSpec& s) { s.Type = 0xB1; }); },
         "image type 0xb1, not 0xb0 (executable)"},
        {"WrongChecksum",
         [] { return SampleImageWith([](Fx3ImageSpec& s) { s.Checksum = 0x12345678u; }); },
         "checksum 0x12345678 stored, the data sums to 0x"},
    };
}

class PacketSplitFx3Image : public ManagerOnSim,
                            public ::testing::WithParamInterface<BrokenFx3Image> {};

// The factory is replaced with one that counts the platforms it makes.
TEST_P(PacketSplitFx3Image, IsRefusedBeforeTheCameraIsOpened) {
    int platformsMade = 0;
    manager->SetUsbPlatformFactory([this, &platformsMade]() -> std::unique_ptr<UsbPlatform> {
        ++platformsMade;
        return std::make_unique<sim::SimUsbPlatform>(camera);
    });
    // Only the FX3 boot image is broken, and the others packet stays valid.
    PacketSpec fx3 = Fx3PacketSpec();
    fx3.images = {GetParam().image()};

    EXPECT_EQ(manager->SplitPacketFile(Write(Combined(OthersPacketSpec(), fx3))),
              ERR_PACKET_FORMAT);

    // No platform made, and no codes or requests at the camera, show the refusal came before any
    // USB access.
    EXPECT_EQ(platformsMade, 0);
    EXPECT_TRUE(camera->ReceivedCodes().empty());
    EXPECT_TRUE(camera->ControlRequests().empty());
    const std::string prefix = "ERROR SplitPacketFile FX3 boot image refused: ";
    const auto entries = Log();
    // rfind at position 0 acts as a prefix test, so this finds the first refusal line.
    const auto refused = std::find_if(entries.begin(), entries.end(), [&](const std::string& line) {
        return line.rfind(prefix, 0) == 0;
    });
    ASSERT_NE(refused, entries.end());
    // The reason is searched only after the prefix. The checksum row gives only the text up to
    // "0x" because the computed sum is not fixed here.
    EXPECT_NE(refused->find(GetParam().reason, prefix.size()), std::string::npos) << *refused;
    // The packet load never started.
    EXPECT_FALSE(Logged("Load new programmer packet"));
    EXPECT_EQ(FilesIn(manager->GetTempDirectory()), std::vector<std::string>{});
    EXPECT_TRUE(manager->GetPreProgImage().empty());
    EXPECT_TRUE(Engine().GetFx3ImagePath().empty());
    EXPECT_EQ(Engine().GetDeviceCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Images, PacketSplitFx3Image, ::testing::ValuesIn(BrokenFx3Images()),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(PacketSplit, EarlyFailuresLeaveAnEarlierImageInPlace) {
    ASSERT_EQ(manager->SplitPacketFile(Write(Combined(OthersPacketSpec(), Fx3PacketSpec()))),
              RESULT_OK);
    const auto image = manager->GetPreProgImage();

    const auto missing = dir / "missing.ppg";
    // A missing file fails at open and returns ERR_FILE_OPEN.
    EXPECT_EQ(manager->SplitPacketFile(missing), ERR_FILE_OPEN);
    EXPECT_TRUE(Logged("ERROR SplitPacketFile open file " + missing.string() + " failed"));
    // The image from the earlier good split stays on disk, and both the manager and the engine
    // still name it.
    EXPECT_TRUE(std::filesystem::exists(image));
    EXPECT_EQ(manager->GetPreProgImage(), image);
    EXPECT_EQ(Engine().GetFx3ImagePath(), image);
}

} // namespace
} // namespace qir::test
