// The telegram exchange, seen on the bytes that reach the simulated camera and on the log.
#include "CameraOnSim.h"

#include "camera/CommandCodes.h"
#include "camera/Telegram.h"

#include <gmock/gmock.h>

namespace qir::test {
namespace {

using sim::SimFaultKind;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The bytes are code 0x0F04 (low byte first), length 5, and checksum 0x18 = 0x04 + 0x0F + 0x05,
// followed by three zero pad bytes. The log reports the padded length 8. The answer's code is the
// command's with 0x80 set in its low byte, 0x0f84.
TEST(Transfer, FiveByteCommandIsPaddedToEightWithItsChecksum) {
    CameraOnSim s;
    int inBoot = -1;
    ASSERT_EQ(s.cam->QueryBootloader(inBoot), RESULT_OK);
    EXPECT_THAT(s.LastTelegram(), ElementsAre(0x04, 0x0F, 0x05, 0x00, 0x18, 0x00, 0x00, 0x00));
    EXPECT_TRUE(s.Logged("start 0x0f04 timeout 200 len 8"));
    EXPECT_TRUE(s.Logged("end   0x0f84 data 0x0000 err 0x0"));
}

// The checksum 0x16 is 0x10 + 0x01 + 0x05. The answer starts with 0x0190, which is 0x0110 with
// 0x80 set, and length 0x17 = 23. A 23-byte buffer therefore receives only 22 bytes.
TEST(Transfer, CameraTypeQueryBytesAndSuccessResponse) {
    CameraOnSim s;
    CTelegram q(CMD_GET_CAMERA_TYPE, 5);
    std::uint8_t resp[23] = {};
    ASSERT_EQ(s.cam->Transfer(q.data(), q.length, resp, sizeof resp, 200), RESULT_OK);
    EXPECT_THAT(s.LastTelegram(), ElementsAre(0x10, 0x01, 0x05, 0x00, 0x16, 0x00, 0x00, 0x00));
    EXPECT_THAT(std::vector<std::uint8_t>(resp, resp + 4), ElementsAre(0x90, 0x01, 0x17, 0x00));
    // The checksum byte is not handed to the caller.
    EXPECT_EQ(resp[22], 0);
}

// The bytes are code 0x8203 and length 13, with the checksum at index 12 summing bytes 0 to 11.
// Three zeros then pad the telegram to 16.
TEST(Transfer, ThirteenByteCommandGoesOutAsSixteen) {
    CameraOnSim s;
    ASSERT_EQ(s.cam->ControlCommand(0x8203, 300), RESULT_OK);
    const auto raw = s.LastTelegram();
    ASSERT_EQ(raw.size(), 16u);
    std::uint8_t sum = 0;
    for (int i = 0; i < 12; ++i)
        sum = static_cast<std::uint8_t>(sum + raw[i]);
    EXPECT_THAT(std::vector<std::uint8_t>(raw.begin(), raw.begin() + 4),
                ElementsAre(0x03, 0x82, 0x0D, 0x00));
    EXPECT_EQ(raw[12], sum);
    EXPECT_THAT(std::vector<std::uint8_t>(raw.begin() + 13, raw.end()), ElementsAre(0, 0, 0));
    EXPECT_TRUE(s.Logged("start 0x8203 timeout 300 len 16"));
}

// A response buffer filled with 0xEE shows exactly how many bytes Transfer copied.
struct CopyCase {
    const char* name;
    std::uint16_t code;
    std::uint16_t commandLength;
    std::uint32_t responseLength;
    // The number of leading buffer bytes the case expects Transfer to overwrite.
    std::size_t copied;
};

class TransferCopy : public ::testing::TestWithParam<CopyCase> {};

TEST_P(TransferCopy, CopiesTheTelegramWithoutChecksumUpToTheResponseLength) {
    const CopyCase& c = GetParam();
    CameraOnSim s;
    CTelegram t(c.code, c.commandLength);
    std::vector<std::uint8_t> resp(64, 0xEE);
    ASSERT_EQ(s.cam->Transfer(t.data(), t.length, resp.data(), c.responseLength, 200), RESULT_OK);
    for (std::size_t i = 0; i < resp.size(); ++i)
        EXPECT_EQ(resp[i] == 0xEE, i >= c.copied) << "byte " << i;
}

// The copy is the smaller of responseLength and the answer length minus its checksum byte. A
// 17-byte answer copies 16, a 9-byte answer into 5 copies 5, into 9 copies 8, and a 23-byte answer
// into 40 copies 22.
INSTANTIATE_TEST_SUITE_P(
    Lengths, TransferCopy,
    ::testing::Values(CopyCase{"select17of17", 0x8203, 13, 17, 16}, // 17-byte response: 16
                      CopyCase{"bootQuery5of9", CMD_QUERY_BOOTLOADER, 5, 5, 5},
                      CopyCase{"bootQuery9of9", CMD_QUERY_BOOTLOADER, 5, 9, 8},
                      CopyCase{"typeLongerBuffer", CMD_GET_CAMERA_TYPE, 5, 40, 22}),
    [](const auto& p) { return std::string(p.param.name); });

// Answers the camera gives and what Transfer makes of them.
struct AnswerCase {
    const char* name;
    sim::SimFault fault;
    Result result;
    const char* logLine; // "" for none
    bool copied;         // the response bytes reach the caller
};

// The bytes go in exactly as given. Cases seal them with Sealed first when they want a correct
// checksum, and kLength600 stays unsealed.
sim::SimFault Replace(std::vector<std::uint8_t> bytes) {
    sim::SimFault f = Fault(SimFaultKind::ReplaceResponse);
    // Seal the replacement unless the case wants a broken checksum itself.
    f.bytes = std::move(bytes);
    return f;
}

// Overwrites the last byte with the TelegramSum of all bytes before it, so the vector must hold at
// least one byte.
std::vector<std::uint8_t> Sealed(std::vector<std::uint8_t> b) {
    b.back() = TelegramSum({b.data(), b.size() - 1});
    return b;
}

class TransferAnswer : public ::testing::TestWithParam<AnswerCase> {};

// Each case sends a 13-byte 0x8203 telegram into a 17-byte buffer prefilled with 0xEE. A change in
// resp[0] shows that the answer was copied.
TEST_P(TransferAnswer, ResultLogAndCopy) {
    const AnswerCase& c = GetParam();
    CameraOnSim s;
    s.camera->InjectFault(c.fault);
    CTelegram t(0x8203, 13);
    std::vector<std::uint8_t> resp(17, 0xEE);
    EXPECT_EQ(s.cam->Transfer(t.data(), t.length, resp.data(), 17, 200), c.result);
    if (*c.logLine) {
        EXPECT_TRUE(s.Logged(c.logLine)) << ::testing::PrintToString(s.LogLines());
    }
    EXPECT_EQ(resp[0] != 0xEE, c.copied);
}

// Response of another command (0x8303's success) followed by its 12 payload bytes.
const std::vector<std::uint8_t> kOtherCommand =
    Sealed({0x83, 0x83, 17, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0});
// The code 0x82C3 matches 0x8203 once masked with 0xFF3F, but the error code is zero, so the
// success mark is missing.
const std::vector<std::uint8_t> kErrorCodeZero = Sealed({0xC3, 0x82, 9, 0, 0, 0, 0, 0, 0});
const std::vector<std::uint8_t> kNoMark = Sealed({0x03, 0x82, 9, 0, 0, 0, 0, 0, 0});
// The length field says 0x0258 = 600 bytes while only 9 arrive, and no checksum is set.
const std::vector<std::uint8_t> kLength600 = {0x83, 0x82, 0x58, 0x02, 0, 0, 0, 0, 0};

// The camera's error and warning codes come back as the result. A code whose masked value differs,
// such as 0x8383 & 0xFF3F = 0x8303, gives ERR_WRONG_RESPONSE. A bad checksum or length is only
// logged. No answer, or a vanished device, copies nothing.
INSTANTIATE_TEST_SUITE_P(
    Answers, TransferAnswer,
    ::testing::Values(AnswerCase{"notSupported", Fault(SimFaultKind::NotSupported), 0x80341020u,
                                 "ERROR com 0x8203 FIRMWARE_NOT_SUPPORTED", true},
                      AnswerCase{"error", Fault(SimFaultKind::ErrorCode, 0, 0x80341234u),
                                 0x80341234u,
                                 "ERROR com 0x8203 RESPONSE_ERROR_CODE error 0x80341234", true},
                      AnswerCase{"warning", Fault(SimFaultKind::ErrorCode, 0, 0xC0341234u),
                                 0xC0341234u, "ERROR com 0x8203 WARNING 0xc0341234", true},
                      // bit 30 set keeps it out of the not-supported class under 0xC000FFFF
                      AnswerCase{"warningNotSupportedBits",
                                 Fault(SimFaultKind::ErrorCode, 0, 0xC0341020u), 0xC0341020u,
                                 "ERROR com 0x8203 WARNING 0xc0341020", true},
                      AnswerCase{"errorCodeZero", Replace(kErrorCodeZero), ERR_NO_SUCCESS_MARK,
                                 "ERROR Data error com_out 0x82c3 should be 0x8283", true},
                      AnswerCase{"noSuccessMark", Replace(kNoMark), ERR_NO_SUCCESS_MARK,
                                 "ERROR Data error com_out 0x8203 should be 0x8283", true},
                      AnswerCase{"otherCommand", Replace(kOtherCommand), ERR_WRONG_RESPONSE,
                                 "ERROR comin  0x8203 != comout&0xFF3F 0x8303", true},
                      AnswerCase{"badChecksumOnlyLogged", Fault(SimFaultKind::CorruptChecksum),
                                 RESULT_OK, "", true},
                      AnswerCase{"length600OnlyLogged", Replace(kLength600), RESULT_OK,
                                 "ERROR checksum size error is 599 expected 17", true},
                      AnswerCase{"noResponse", Fault(SimFaultKind::NoResponse), ERR_BULK_TRANSFER,
                                 "end   0x0000 data 0x0000 err 0xa0342005", false},
                      AnswerCase{"vanished", Fault(SimFaultKind::DropOffBus), ERR_DEVICE_GONE,
                                 "end   0x0000 data 0x0000 err 0x80342015", false}),
    [](const auto& p) { return std::string(p.param.name); });

// With the last byte raised by one, the log's "is" value is the sum computed over the bytes and
// "expected" is the byte received. The exchange still returns RESULT_OK.
TEST(Transfer, ChecksumDataErrorNamesBothSums) {
    CameraOnSim s;
    auto bytes = Sealed({0x83, 0x82, 17, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0});
    const std::uint8_t good = bytes.back();
    bytes.back() = static_cast<std::uint8_t>(good + 1);
    s.camera->InjectFault(Replace(bytes));
    EXPECT_EQ(s.cam->ControlCommand(0x8203, 200), RESULT_OK);
    char line[80];
    std::snprintf(line, sizeof line, "ERROR checksum data error is 0x%x  expected 0x%x", good,
                  static_cast<unsigned>(static_cast<std::uint8_t>(good + 1)));
    EXPECT_TRUE(s.Logged(line)) << ::testing::PrintToString(s.LogLines());
}

// A device that left the bus gets no pipe abort, and its command is not recorded as owing a late
// answer.
TEST(Transfer, VanishedDeviceIsNotAborted) {
    CameraOnSim s;
    s.camera->InjectFault(Fault(SimFaultKind::DropOffBus));
    const auto aborts = s.bus->AbortCount();
    EXPECT_EQ(s.cam->ControlCommand(0x8203, 200), ERR_DEVICE_GONE);
    EXPECT_EQ(s.bus->AbortCount(), aborts);
    EXPECT_TRUE(s.cam->LateAnswerCodes().empty());
}

// After an unplug the OUT transfer fails. Transfer logs the pipe status and an end line with the
// same error as an IN timeout, and returns ERR_BULK_TRANSFER.
TEST(Transfer, OutFailureGivesBulkErrorAndPipeStatus) {
    CameraOnSim s;
    s.camera->Unplug();
    EXPECT_EQ(s.cam->ControlCommand(0x8203, 200), ERR_BULK_TRANSFER);
    EXPECT_TRUE(s.Logged("ERROR BulkOutEpt ERROR"));
    EXPECT_TRUE(s.Logged("ERROR LogPipeStatus os status 0x13 usb status 0xc0007000"));
    EXPECT_TRUE(s.Logged("end   0x0000 data 0x0000 err 0xa0342005"));
}

// Once the interface is closed, Transfer refuses before sending a telegram or writing a log line.
TEST(Transfer, NoPipesNoTelegramNoLog) {
    CameraOnSim s;
    const auto lines = s.LogLines().size();
    ASSERT_EQ(s.cam->CloseInterface(), RESULT_OK);
    EXPECT_EQ(s.cam->ControlCommand(0x8203, 200), ERR_PIPES);
    EXPECT_EQ(s.camera->TelegramCount(), 0u);
    EXPECT_EQ(s.LogLines().size(), lines);
}

// The reboots and a null response are blind exchanges: 0 whatever happens on the pipes.
struct BlindCase {
    const char* name;
    bool unplug;      // OUT fails
    bool noResponse;  // IN fails
    const char* line; // "" for none
};

class BlindExchange : public ::testing::TestWithParam<BlindCase> {};

// RebootToApplication returns RESULT_OK whether the OUT or the IN transfer fails, and it never
// logs an "end" line.
TEST_P(BlindExchange, ReturnsZero) {
    const BlindCase& c = GetParam();
    CameraOnSim s;
    if (c.unplug)
        s.camera->Unplug();
    if (c.noResponse)
        s.camera->InjectFault(Fault(SimFaultKind::NoResponse));
    EXPECT_EQ(s.cam->RebootToApplication(), RESULT_OK);
    if (*c.line) {
        EXPECT_TRUE(s.Logged(c.line)) << ::testing::PrintToString(s.LogLines());
    }
    for (const auto& l : s.LogLines())
        EXPECT_EQ(l.rfind("end", 0), std::string::npos) << l;
}

INSTANTIATE_TEST_SUITE_P(
    Reboot, BlindExchange,
    ::testing::Values(BlindCase{"answered", false, false, "start 0x1704 timeout 200 len 8"},
                      BlindCase{"outFails", true, false, "ERROR BulkOutEpt ERROR"},
                      BlindCase{"inFails", false, true, "ERROR BulkInEpt ERROR"}),
    [](const auto& p) { return std::string(p.param.name); });

// With a null buffer and length 0, even an error answer yields RESULT_OK, while the telegram is
// still sent once.
TEST(Transfer, NullResponseWithLengthZeroIsBlind) {
    CameraOnSim s;
    s.camera->InjectFault(Fault(SimFaultKind::ErrorCode, 0, 0x80341234u));
    CTelegram t(0x8203, 13);
    EXPECT_EQ(s.cam->Transfer(t.data(), t.length, nullptr, 0, 200), RESULT_OK);
    EXPECT_EQ(s.camera->TelegramCount(), 1u);
}

// The checksum cannot be placed, yet the telegram still goes out as it is; the camera's
// rejection then replaces the provisional 0x80342008, a success answer would not.
TEST(Transfer, LengthFieldBeyondCommandLengthGoesOutUnsealed) {
    CameraOnSim s;
    CTelegram t(0x8203, 13);
    // With length 15, the checksum slot would be byte 14, which lies outside the 13 bytes passed,
    // so byte 12 stays 0.
    PutU16(t.data() + 2, 15); // exceeds the command length by two
    std::uint8_t resp[17] = {};
    EXPECT_EQ(s.cam->Transfer(t.data(), 13, resp, 17, 200), sim::SIM_ERR_TELEGRAM);
    EXPECT_EQ(s.LastTelegram().size(), 16u);
    EXPECT_EQ(s.LastTelegram()[12], 0);

    // A success answer does not clear the length error, so ERR_TELEGRAM_LENGTH is returned.
    s.camera->InjectFault(Replace(Sealed({0x83, 0x82, 9, 0, 0, 0, 0, 0, 0})));
    EXPECT_EQ(s.cam->Transfer(t.data(), 13, resp, 17, 200), ERR_TELEGRAM_LENGTH);
}

} // namespace
} // namespace qir::test
