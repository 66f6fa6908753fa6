// Reading simulated camera descriptions from JSON.
#include "sim/SimCameraJson.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qir::sim {
namespace {

TEST(SimCameraJson, SampleCameraIsTheDefaultCamera) {
    SimCameraConfig c;
    std::string error;
    ASSERT_TRUE(
        LoadSimCameraJson(std::filesystem::path(QIR_SOURCE_DIR) / "samples/camera.json", c, error))
        << error;
    const SimCameraConfig d = DefaultSimCameraConfig();
    EXPECT_EQ(c.camType, d.camType);
    EXPECT_EQ(c.camSubType, d.camSubType);
    EXPECT_EQ(c.serialNumber, d.serialNumber);
    EXPECT_EQ(c.infoTexts, d.infoTexts);
    ASSERT_EQ(c.devices.size(), d.devices.size());
    for (std::size_t i = 0; i < c.devices.size(); ++i) {
        EXPECT_EQ(c.devices[i].name, d.devices[i].name);
        EXPECT_EQ(c.devices[i].devCode, d.devices[i].devCode);
        EXPECT_EQ(c.devices[i].devNum, d.devices[i].devNum);
        EXPECT_EQ(c.devices[i].major, d.devices[i].major);
        EXPECT_EQ(c.devices[i].minor, d.devices[i].minor);
        EXPECT_EQ(c.devices[i].variant, d.devices[i].variant);
        EXPECT_EQ(c.devices[i].memory, d.devices[i].memory);
        EXPECT_EQ(c.devices[i].size, d.devices[i].size);
        EXPECT_EQ(c.devices[i].eraseTimeMs, d.devices[i].eraseTimeMs);
        EXPECT_EQ(c.devices[i].infoText, d.devices[i].infoText);
    }
}

TEST(SimCameraJson, NumbersAsHexTextOrJsonNumbers) {
    SimCameraConfig c;
    std::string error;
    ASSERT_TRUE(ParseSimCameraJson(R"({"productId": 7, "serialNumber": "0x10",
        "startMode": "fx3-bootloader", "infoTexts": {"0x20001": "dev"},
        "devices": [{"name": "E", "devCode": "0x8303", "memory": "eeprom", "size": 16}]})",
                                   c, error))
        << error;
    EXPECT_EQ(c.productId, 7);
    EXPECT_EQ(c.serialNumber, 16u);
    EXPECT_EQ(c.startMode, SimMode::Fx3RomBootloader);
    EXPECT_EQ(c.infoTexts.at(0x20001), "dev");
    ASSERT_EQ(c.devices.size(), 1u);
    EXPECT_EQ(c.devices[0].memory, SimMemoryKind::EEprom);
}

class SimCameraJsonErrors : public ::testing::TestWithParam<const char*> {};

TEST_P(SimCameraJsonErrors, AreReportedAndLeaveTheConfigAlone) {
    SimCameraConfig c;
    c.serialNumber = 99;
    std::string error;
    EXPECT_FALSE(ParseSimCameraJson(GetParam(), c, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(c.serialNumber, 99u);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SimCameraJsonErrors,
    ::testing::Values("{", "[]", R"({"productId": "0x10000"})", R"({"productId": -1})",
                      R"({"serialNumber": "12abc"})", R"({"startMode": "sleeping"})",
                      R"({"devices": [{"name": "X"}]})",
                      R"({"devices": [{"devCode": 1, "memory": "disk"}]})",
                      R"({"devices": [{"devCode": 1, "size": "0x80000000"}]})"));

} // namespace
} // namespace qir::sim
