/*
 * Checks the texts the front end shows after a load or an update: which string-table id each load
 * result maps to, the exact failure, prompt and success sentences, the status background colours,
 * the per-step failure details with their next step, and the extra hint given only when no camera
 * is reached. Every check calls a free function with fixed input and compares an exact id or
 * string, so a wording change in the string table must be matched here.
 */
#include "front/OutcomeTexts.h"

#include "core/StringTable.h"
#include "engine/ProgressStates.h"
#include "front/UnattendedRun.h"

#include <gtest/gtest.h>

namespace qir {
namespace {

// Raw values sit beside the named errors to show which bits the mapping reads; among these cases,
// every result that is neither a file, packet-version, checksum, camera-version nor format error
// expects the wrong-camera text.
TEST(OutcomeTexts, LoadErrorToText) {
    const struct {
        Result r;
        std::uint32_t id;
    } cases[] = {
        {0x80002006u, IDS_ERR_CANNOT_OPEN_CAMERA},
        {0xC0342006u, IDS_ERR_CANNOT_OPEN_CAMERA}, // bits 16..30 ignored
        {ERR_FILE_OPEN, IDS_ERR_FILE_READ_WRITE},
        {ERR_FILE_READ, IDS_ERR_FILE_READ_WRITE},
        {ERR_FILE_WRITE, IDS_ERR_FILE_READ_WRITE},
        {0xE0004018u, IDS_ERR_FILE_READ_WRITE}, // bit 30 ignored
        {ERR_PACKET_TOO_OLD, IDS_ERR_FILE_VERSION},
        {ERR_PACKET_CHECKSUM, IDS_ERR_FILE_CHECKSUM},
        {ERR_CAM_VERSION, IDS_ERR_VERSION_CHECK},
        {ERR_PACKET_FORMAT, IDS_ERR_FILE_FORMAT},
        {0x80114018u, IDS_ERR_WRONG_CAMERA}, // bit 29 clear: not a file error
        {ERR_PIPES, IDS_ERR_WRONG_CAMERA},
        {ERR_CAM_TYPE, IDS_ERR_WRONG_CAMERA},
        {ERR_PACKET_DEVICES, IDS_ERR_WRONG_CAMERA},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoadErrorTextId(c.r), c.id) << std::hex << c.r;
}

// The load-failed text ends with the result in lowercase hex in parentheses, while the
// update-failed text appends it after two spaces; the colours are compared as exact RGB triples.
TEST(OutcomeTexts, Texts) {
    EXPECT_EQ(LoadFailedText(ERR_FILE_OPEN),
              "Loading firmware packet failed.  Error File read/write  (0xa0114018)");
    EXPECT_EQ(UpdateFailedText(0x80001052u), "QIR Camera Firmware Update failed.  0x80001052");
    EXPECT_EQ(PromptText(), "< Select firmware packet file with  \"Load Firmware\"  Button >");
    EXPECT_EQ(LoadSucceededText(), "Firmware packet file loaded successfully.\n< Program new "
                                   "firmware with  \"Program Camera\"  Button >");
    EXPECT_EQ(StatusBackColour(StatusColour::Success), (Rgb{128, 240, 128}));
    EXPECT_EQ(StatusBackColour(StatusColour::Failure), (Rgb{255, 64, 64}));
    EXPECT_EQ(StatusBackColour(StatusColour::Default), (Rgb{248, 252, 252}));
}

// After a failed run: the failed step and its device, whether the camera was lost, what next.
TEST(OutcomeTexts, FailureDetailsSayStepCameraAndNextStep) {
    // dialog picks the closing advice: true gives Press Program Camera again, false gives Run the
    // same command again; ERR_DEVICE_GONE and ERR_DEVICE_UNEXPECTED add the lost-camera sentence,
    // camera steps take an empty device and name none, and step 0 leaves only the advice.
    const struct {
        std::uint32_t step;
        const char* device;
        Result r;
        bool dialog;
        const char* text;
    } cases[] = {
        {DEV_ERASE_END, "FPGA", ERR_BULK_TRANSFER, true,
         "Failed: erasing of device FPGA. Press Program Camera again."},
        {DEV_VERIFY, "EEPROM", ERR_MISMATCH, false,
         "Failed: verifying of device EEPROM. Run the same command again."},
        {DEV_PROG_END, "FPGA", ERR_DEVICE_GONE, false,
         "Failed: programming of device FPGA. The camera was lost. Reconnect the camera and run "
         "the same command again."},
        {CAM_RECONNECT, "", ERR_DEVICE_UNEXPECTED, true,
         "Failed: reconnecting the camera. The camera was lost. Reconnect the camera and press "
         "Program Camera again."},
        {CAM_BOOT_REBOOT_START, "", ERR_NO_DEVICE, true,
         "Failed: restarting the camera. Press Program Camera again."},
        {DEV_PREPROG_END, "FX3", ERR_FX3_NOT_STARTED, true,
         "Failed: loading the FX3 firmware of device FX3. Press Program Camera again."},
        {0, "", ERR_NOT_IN_APPLICATION, false, "Run the same command again."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpdateFailureDetails(c.step, c.device, c.r, c.dialog), c.text) << std::hex << c.step;
}

// Only results that mean no single camera was reached get a hint; the file and camera-type errors
// here give an empty string.
TEST(OutcomeTexts, NoCameraHintOnlyForAMissingCamera) {
    EXPECT_NE(NoCameraHint(ERR_PIPES).find("udev rule"), std::string::npos);
    EXPECT_NE(NoCameraHint(0x80002006u).find("QIR_CAMERA_VID (0x2C9A)"), std::string::npos);
    EXPECT_EQ(NoCameraHint(ERR_FILE_OPEN), "");
    EXPECT_EQ(NoCameraHint(ERR_CAM_TYPE), "");
}

} // namespace
} // namespace qir
