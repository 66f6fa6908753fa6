// The exit code of every result the tool knows is its class's, and the codes of the front end
// itself stay apart from every class.
#include "front/ExitCodes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>

namespace qir::test {
namespace {

TEST(ExitCodes, EveryKnownResultHasTheCodeOfItsClass) {
    using C = ExitClass;
    const std::map<Result, C> classes = {
        {RESULT_OK, C::Success},
        {ERR_NO_DEVICE, C::PacketUnusable},
        {ERR_NOT_READY, C::NoCamera},
        {ERR_NO_MEMORY, C::ToolFailed},
        {ERR_THREAD_TIMEOUT, C::DeviceFailed},
        {ERR_MISMATCH, C::MemoryDiffers},
        {ERR_THREAD_CREATE, C::ToolFailed},
        {ERR_FILE_OPEN, C::PacketUnusable},
        {ERR_FILE_READ, C::PacketUnusable},
        {ERR_FILE_WRITE, C::ToolFailed},
        {ERR_PACKET_FORMAT, C::PacketUnusable},
        {ERR_PACKET_CHECKSUM, C::PacketUnusable},
        {ERR_PACKET_DEVICES, C::PacketUnusable},
        {ERR_PACKET_TOO_OLD, C::PacketUnusable},
        {ERR_CAM_TYPE, C::WrongCamera},
        {ERR_CAM_VERSION, C::WrongCamera},
        {ERR_CAM_VARIANT, C::WrongCamera},
        {ERR_CAM_SERIAL, C::WrongCamera},
        {ERR_CAM_NO_DEVICE_AT, C::WrongCamera},
        {ERR_DEVCODE_MISMATCH, C::WrongCamera},
        {ERR_NOT_IN_APPLICATION, C::DeviceFailed},
        {ERR_VERSION_NOT_UPDATED, C::DeviceFailed},
        {ERR_FX3_NOT_STARTED, C::DeviceFailed},
        {ERR_FX3_RAM_ONLY, C::DeviceFailed},
        {ERR_PIPES, C::NoCamera},
        {ERR_BULK_TRANSFER, C::CameraLost},
        {ERR_WRONG_RESPONSE, C::DeviceFailed},
        {ERR_TELEGRAM_LENGTH, C::DeviceFailed},
        {ERR_NO_SUCCESS_MARK, C::DeviceFailed},
        {ERR_DEVICE_GONE, C::CameraLost},
        {ERR_NOT_REJECTED, C::DeviceFailed},
        {ERR_FX3_RESET, C::DeviceFailed},
        {ERR_FX3_DOWNLOAD, C::DeviceFailed},
        {ERR_DEVICE_UNEXPECTED, C::CameraLost},
    };
    for (const Result r : KnownResults()) {
        ASSERT_TRUE(classes.count(r)) << std::hex << r << " has no class in this table";
        EXPECT_EQ(ClassOfResult(r), classes.at(r)) << std::hex << r;
        EXPECT_EQ(ProcessExitCode(r), static_cast<int>(classes.at(r))) << std::hex << r;
    }
}

// Codes the camera sends, and codes no table names, never read as success nor as one of the
// front end's own codes; the two that once shared exit code 16 are told apart.
TEST(ExitCodes, OtherCodesAreFailuresOfTheirKind) {
    const struct {
        Result r;
        ExitClass c;
    } cases[] = {
        {0x80001052u, ExitClass::DeviceFailed}, // the camera refused a probe
        {0x80341020u, ExitClass::DeviceFailed}, // not supported, as the camera marks it
        {0x80000140u, ExitClass::DeviceFailed},
        {0x80122001u, ExitClass::NoCamera}, // the pipes' code with transport bits set
        {0x80002006u, ExitClass::NoCamera},
        {0x40000001u, ExitClass::ToolFailed}, // a warning is no success
        {0x000000FFu, ExitClass::ToolFailed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClassOfResult(c.r), c.c) << std::hex << c.r;
    EXPECT_NE(ProcessExitCode(ERR_CAM_TYPE), ProcessExitCode(ERR_MISMATCH));
    for (const Result r : KnownResults()) {
        const int code = ProcessExitCode(r);
        EXPECT_TRUE(code >= 0 && code < EXIT_USAGE) << std::hex << r;
        EXPECT_EQ(code == 0, r == RESULT_OK) << std::hex << r;
    }
    EXPECT_EQ(InterruptExitCode(SIGINT), 130);
    EXPECT_EQ(InterruptExitCode(SIGTERM), 143);
}

// A run on several cameras ends with the worst: a lost camera outweighs a wrong one, and the
// front end's own codes outweigh every result.
TEST(ExitCodes, TheWorseOfTwoCodes) {
    const auto code = [](ExitClass c) { return static_cast<int>(c); };
    EXPECT_EQ(WorseExitCode(0, code(ExitClass::WrongCamera)), code(ExitClass::WrongCamera));
    EXPECT_EQ(WorseExitCode(code(ExitClass::CameraLost), code(ExitClass::WrongCamera)),
              code(ExitClass::CameraLost));
    EXPECT_EQ(WorseExitCode(code(ExitClass::MemoryDiffers), code(ExitClass::DeviceFailed)),
              code(ExitClass::DeviceFailed));
    EXPECT_EQ(WorseExitCode(code(ExitClass::ToolFailed), 130), 130);
    EXPECT_EQ(WorseExitCode(0, 0), 0);
}

} // namespace
} // namespace qir::test
