// The queries the engine and the manager send themselves, decoded from the simulated camera.
#include "CameraOnSim.h"

#include "camera/CameraQueries.h"
#include "camera/CommandCodes.h"

#include <gmock/gmock.h>

namespace qir::test {
namespace {

// Every field follows the index i, so any entry can be checked against its position. For example,
// device 12 is "DEV12" with minor 12, major 13, variant 0x10C and devCode 0x9C03.
sim::SimCameraConfig CameraWithDevices(int count) {
    auto config = sim::DefaultSimCameraConfig();
    config.devices.clear();
    for (int i = 0; i < count; ++i) {
        sim::SimDeviceConfig d;
        d.name = "DEV" + std::to_string(i);
        d.devCode = static_cast<std::uint16_t>(0x9003 + 0x100 * i);
        d.devNum = static_cast<std::uint32_t>(i);
        d.minor = static_cast<std::uint8_t>(i);
        d.major = static_cast<std::uint8_t>(i + 1);
        d.variant = static_cast<std::uint16_t>(0x100 + i);
        d.size = 256;
        config.devices.push_back(d);
    }
    return config;
}

struct ListCase {
    int devices;
    std::vector<int> slotsPerPage;
};

class VersionList : public ::testing::TestWithParam<ListCase> {};

// A page holds up to ten entries, and slot i of page p is device p * 10 + i. The 10- and 25-device
// cases also ask for one page past the last device and expect zero valid slots there.
TEST_P(VersionList, PagesHoldTenEntriesEachAndTheirValidSlotCount) {
    const ListCase& c = GetParam();
    CameraOnSim s(CameraWithDevices(c.devices));
    FwVersionPage page0;
    ASSERT_EQ(GetFirmwareVersions(*s.cam, page0), RESULT_OK);
    EXPECT_EQ(page0.total, c.devices);
    for (std::size_t p = 0; p < c.slotsPerPage.size(); ++p) {
        FwVersionPage page;
        ASSERT_EQ(GetFirmwareVersionsPage(*s.cam, static_cast<std::uint8_t>(p), page, 500),
                  RESULT_OK);
        EXPECT_EQ(page.total, c.devices);
        ASSERT_EQ(page.validSlots, c.slotsPerPage[p]) << "page " << p;
        for (int i = 0; i < page.validSlots; ++i) {
            const int n = static_cast<int>(p) * 10 + i;
            EXPECT_EQ(VersionEntryName(page.entries[i]), "DEV" + std::to_string(n));
            EXPECT_EQ(page.entries[i].minor, n);
            EXPECT_EQ(page.entries[i].major, n + 1);
            EXPECT_EQ(page.entries[i].variant, 0x100 + n);
        }
    }
    // The last telegram is the query for the highest page asked. Its byte 4 carries the page
    // number, for example 3 in the 25-device case.
    const auto raw = s.LastTelegram();
    EXPECT_EQ(raw.size(), 8u); // 6-byte page query padded to 8
    EXPECT_EQ(raw[4], c.slotsPerPage.size() - 1);
}

INSTANTIATE_TEST_SUITE_P(Counts, VersionList,
                         ::testing::Values(ListCase{10, {10, 0}}, ListCase{12, {10, 2}},
                                           ListCase{25, {10, 10, 5, 0}}));

// The decoded type, subtype and serial must match what the simulated camera was configured with.
TEST(Queries, CameraTypeSubtypeAndSerial) {
    CameraOnSim s;
    CameraTypeInfo info;
    ASSERT_EQ(GetCamerType(*s.cam, info), RESULT_OK);
    EXPECT_EQ(info.camType, s.camera->Config().camType);
    EXPECT_EQ(info.camSubType, s.camera->Config().camSubType);
    EXPECT_EQ(info.serialNumber, s.camera->Config().serialNumber);
}

struct TextCase {
    std::string text;
    std::string expected;
};

class InfoText : public ::testing::TestWithParam<TextCase> {};

// Texts up to 40 bytes come back whole, and longer ones are cut to their first 40. The 55-byte
// case returns 40.
TEST_P(InfoText, IsCutAtFortyBytes) {
    auto config = sim::DefaultSimCameraConfig();
    config.infoTexts[INFO_TEXT_CAMERA_NAME] = GetParam().text;
    CameraOnSim s(config);
    std::string text;
    ASSERT_EQ(GetInfoText(*s.cam, INFO_TEXT_CAMERA_NAME, text), RESULT_OK);
    EXPECT_EQ(text, GetParam().expected);
    const auto raw = s.LastTelegram();
    // The text query is 9 bytes: a 4-byte header whose length field is read here, the 32-bit
    // selector at offset 4, and one byte left for the checksum.
    EXPECT_EQ(GetU16(raw.data() + 2), 9);
    EXPECT_EQ(GetU32(raw.data() + 4), INFO_TEXT_CAMERA_NAME);
}

INSTANTIATE_TEST_SUITE_P(Texts, InfoText,
                         ::testing::Values(TextCase{"QIR SimCam", "QIR SimCam"},
                                           TextCase{std::string(40, 'x'), std::string(40, 'x')},
                                           TextCase{std::string(55, 'y'), std::string(40, 'y')}));

// Selectors INFO_TEXT_DEVICE_BASE + n ask for a device's text. The simulated camera refuses +7
// with SIM_ERR_PARAMETER, which GetInfoText returns unchanged.
TEST(Queries, DeviceInfoTextBySelector) {
    CameraOnSim s;
    std::string text;
    ASSERT_EQ(GetInfoText(*s.cam, INFO_TEXT_DEVICE_BASE + 2, text), RESULT_OK);
    EXPECT_EQ(text, "Calibration EEPROM");
    EXPECT_EQ(GetInfoText(*s.cam, INFO_TEXT_DEVICE_BASE + 7, text), sim::SIM_ERR_PARAMETER);
}

// Byte 4 carries the total, 12. Page 1 then holds 12 - 10 = 2 valid slots, and page 3's 12 - 30 =
// -18 is clamped to 0.
TEST(Queries, DecodeVersionPageDoesNotGoNegative) {
    std::uint8_t resp[207] = {};
    resp[4] = 12;
    EXPECT_EQ(DecodeFirmwareVersionsPage(resp, 3).validSlots, 0);
    EXPECT_EQ(DecodeFirmwareVersionsPage(resp, 1).validSlots, 2);
}

} // namespace
} // namespace qir::test
