// Reading simulated camera descriptions from JSON.
#include "sim/SimCameraJson.h"

#include "sim/SampleCameraJson.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace qir::sim {
namespace {

// The default camera is the sample file as it is now, key for key: a built-in text that the
// build left stale, or that reads differently from the file, fails here.
TEST(SimCameraJson, SampleCameraIsTheDefaultCamera) {
    // QIR_SOURCE_DIR is taken as the root of the source tree, so this reads the checked-in sample
    // file itself; when the load fails, the parser's message is printed.
    SimCameraConfig c;
    std::string error;
    ASSERT_TRUE(
        LoadSimCameraJson(std::filesystem::path(QIR_SOURCE_DIR) / "samples/camera.json", c, error))
        << error;
    const SimCameraConfig d = DefaultSimCameraConfig();
    // The whole-config comparison comes first, and the per-device loop below then names the device
    // that differs, because a single false says nothing about where.
    EXPECT_TRUE(c == d);
    // The sizes are asserted equal before the loop, so that indexing d.devices[i] never runs past
    // the shorter list.
    ASSERT_EQ(c.devices.size(), d.devices.size());
    for (std::size_t i = 0; i < c.devices.size(); ++i)
        EXPECT_TRUE(c.devices[i] == d.devices[i]) << d.devices[i].name;
}

// The built-in sample parses as a whole description (the default camera aborts otherwise) and
// describes the camera alone: no faults, no state file.
TEST(SimCameraJson, BuiltInSampleIsAFaultFreeDescription) {
    SimCameraDescription d;
    std::string error;
    // The base directory is empty: the sample names no state file, so nothing has to be resolved
    // against a directory.
    ASSERT_TRUE(ParseSimCameraDescription(SampleCameraJson(), {}, d, error)) << error;
    EXPECT_TRUE(d.faults.empty());
    EXPECT_TRUE(d.stateFile.empty());
    EXPECT_FALSE(d.config.devices.empty());
}

// A number may be given as a JSON number or as text holding hex; here "0x10" becomes 16, and the
// map key "0x20001" becomes the integer 0x20001.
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
    // The keys of infoTexts are parsed as numbers too, although JSON object keys are always text.
    EXPECT_EQ(c.infoTexts.at(0x20001), "dev");
    ASSERT_EQ(c.devices.size(), 1u);
    EXPECT_EQ(c.devices[0].memory, SimMemoryKind::EEprom);
}

// The says field is matched as a substring of the error, so each case only pins the key path and
// the start of the message.
struct ErrorCase {
    const char* text;
    const char* says; // the message names the key and the problem
};

class SimCameraJsonErrors : public ::testing::TestWithParam<ErrorCase> {};

// The serial number is set to 99 beforehand, and it must still be 99 afterwards: a refused text
// may not leave part of a parse in the config.
TEST_P(SimCameraJsonErrors, AreReportedAndLeaveTheConfigAlone) {
    SimCameraConfig c;
    c.serialNumber = 99;
    std::string error;
    EXPECT_FALSE(ParseSimCameraJson(GetParam().text, c, error));
    EXPECT_NE(error.find(GetParam().says), std::string::npos) << error;
    EXPECT_EQ(c.serialNumber, 99u);
}

// The limits follow from the cases. "0x10000" is one past the largest 16-bit id. Four devices of
// 0x10000000 bytes are 4 × 256 MiB = 1024 MiB, and the fifth device's single byte goes over the
// limit. Keys are case-sensitive, so "serialnumber" is unknown. The byte 256 does not fit in a
// byte. An afterMs is accepted only for a PowerCut.
INSTANTIATE_TEST_SUITE_P(
    Texts, SimCameraJsonErrors,
    ::testing::Values(
        ErrorCase{"{", "not valid JSON"}, ErrorCase{"[]", "expected an object"},
        ErrorCase{R"({"productId": "0x10000"})", "productId: value too large"},
        ErrorCase{R"({"productId": -1})", "productId: expected a non-negative number"},
        ErrorCase{R"({"serialNumber": "12abc"})", "serialNumber: not a number"},
        ErrorCase{R"({"startMode": "sleeping"})", "startMode: expected"},
        ErrorCase{R"({"serialnumber": 5})", "unknown key \"serialnumber\""},
        ErrorCase{R"({"devices": [{"name": "X"}]})", "devices[0].devCode: missing"},
        ErrorCase{R"({"devices": [{"devCode": 1, "memory": "disk"}]})", "devices[0].memory"},
        ErrorCase{R"({"devices": [{"devCode": 1, "size": "0x20000000"}]})",
                  "devices[0].size: value too large"},
        ErrorCase{R"({"devices": [{"devCode": 1, "colour": "red"}]})",
                  "devices[0].unknown key \"colour\""},
        ErrorCase{R"({"devices": [{"devCode": 1, "memoryAccess": "never"}]})",
                  "devices[0].memoryAccess"},
        ErrorCase{R"({"devices": [{"devCode": 1, "size": "0x10000000"},
                                  {"devCode": 2, "size": "0x10000000"},
                                  {"devCode": 3, "size": "0x10000000"},
                                  {"devCode": 4, "size": "0x10000000"},
                                  {"devCode": 5, "size": 1}]})",
                  "devices: more than 1024 MiB"},
        ErrorCase{R"({"faults": [{"kind": "Gremlins"}]})", "faults[0].kind: unknown fault kind"},
        ErrorCase{R"({"faults": [{"code": 1}]})", "faults[0].kind: missing"},
        ErrorCase{R"({"faults": [{"kind": "NoResponse", "count": 0}]})", "faults[0].count"},
        ErrorCase{R"({"faults": [{"kind": "NoResponse", "atTelgram": 3}]})",
                  "faults[0].unknown key \"atTelgram\""},
        ErrorCase{R"({"faults": [{"kind": "ReplaceResponse"}]})", "faults[0].bytes"},
        ErrorCase{R"({"faults": [{"kind": "ReplaceResponse", "bytes": [1, 256]}]})",
                  "faults[0].bytes[1]: value too large"},
        ErrorCase{R"({"stateFile": ""})", "stateFile: empty path"},
        ErrorCase{R"({"faults": [{"kind": "NoResponse", "afterMs": 5}]})",
                  "faults[0].afterMs: only a PowerCut"},
        ErrorCase{R"({"outQueue": 0})", "outQueue: at least 1"},
        ErrorCase{R"({"speed": "full"})", "speed: expected super or high"},
        ErrorCase{R"({"devices": [{"devCode": 1, "maxEraseFactor": 0.5}]})",
                  "devices[0].maxEraseFactor: expected a number from 1"},
        ErrorCase{R"({"devices": [{"devCode": 1, "readMsPerKiB": "fast"}]})",
                  "devices[0].readMsPerKiB: expected a number"},
        ErrorCase{R"({"bootloaderCommands": "0x1003"})", "bootloaderCommands: expected"}));

// Using <= builds SIM_MAX_DEVICES + 1 entries, with a comma before each entry but the first; the
// expected message ties that constant to 64.
TEST(SimCameraJson, TooManyDevicesAreRefused) {
    std::string text = R"({"devices": [)";
    for (std::size_t i = 0; i <= SIM_MAX_DEVICES; ++i)
        text.append(i ? "," : "").append(R"({"devCode": 1})");
    text += "]}";
    SimCameraConfig c;
    std::string error;
    EXPECT_FALSE(ParseSimCameraJson(text, c, error));
    EXPECT_NE(error.find("more than 64 devices"), std::string::npos) << error;
}

// The second argument is the directory that a relative stateFile is resolved against. Fault fields
// that are left out take their defaults, as count does for fault 0.
TEST(SimCameraJson, FaultsStateFileAndPersonality) {
    SimCameraDescription d;
    std::string error;
    ASSERT_TRUE(ParseSimCameraDescription(R"({
        "bootloaderProductId": "0x0007", "bootloaderCommands": ["0x0F04", 4100],
        "flushInOnClearHalt": true, "fx3JumpLeaveMs": 300, "fx3BootTimePerKiBMs": 2,
        "devices": [{"devCode": "0x8203", "memoryAccess": "bootloader"}],
        "faults": [
          {"kind": "LateResponse", "code": "0x1003", "delayMs": 5000},
          {"kind": "ReplaceResponse", "atTelegram": 3, "count": -1, "bytes": [1, "0x02"]},
          {"kind": "DropOffBus", "offBusMs": 100, "errorCode": "0x80341234", "otherCode": 9,
           "offset": 6}
        ],
        "stateFile": "state/camera.state"})",
                                          "/descriptions", d, error))
        << error;
    EXPECT_EQ(d.config.bootloaderProductId, 0x0007);
    // Hex text and plain numbers may be mixed in one list; 4100 is 0x1004.
    EXPECT_EQ(d.config.bootloaderCommands, (std::vector<std::uint16_t>{0x0F04, 4100}));
    EXPECT_TRUE(d.config.flushInOnClearHalt);
    EXPECT_EQ(d.config.fx3JumpLeaveMs, 300u);
    EXPECT_EQ(d.config.fx3BootTimePerKiBMs, 2u);
    EXPECT_EQ(d.config.devices.at(0).access, SimMemoryAccess::Bootloader);
    ASSERT_EQ(d.faults.size(), 3u);
    EXPECT_EQ(d.faults[0].kind, SimFaultKind::LateResponse);
    EXPECT_EQ(d.faults[0].code, 0x1003);
    EXPECT_EQ(d.faults[0].delayMs, 5000u);
    // No count was given, so it defaults to 1; the -1 below stands for a fault that fires every
    // time.
    EXPECT_EQ(d.faults[0].count, 1);
    EXPECT_EQ(d.faults[1].atTelegram, 3u);
    EXPECT_EQ(d.faults[1].count, -1);
    EXPECT_EQ(d.faults[1].bytes, (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(d.faults[2].offBusMs, 100u);
    EXPECT_EQ(d.faults[2].errorCode, 0x80341234u);
    EXPECT_EQ(d.faults[2].otherCode, 9);
    EXPECT_EQ(d.faults[2].offset, 6u);
    // The relative "state/camera.state" is joined onto "/descriptions".
    EXPECT_EQ(d.stateFile, std::filesystem::path("/descriptions/state/camera.state"));
}

} // namespace
} // namespace qir::sim
