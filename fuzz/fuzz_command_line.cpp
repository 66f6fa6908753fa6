// The programmer's command line and its environment settings from outside.
//
// Input: the first byte chooses which environment variable the next text goes to
// (QIR_CAMERA_VID, QIR_BOOT_GUARD, QIR_VALIDATION_GUARD or none); the rest is split at zero
// bytes into that variable's value and then the command-line arguments.
#include "core/Settings.h"
#include "front/CommandLine.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "command line: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qir;
    if (size == 0)
        return 0;
    std::vector<std::string> parts(1);
    for (std::size_t k = 1; k < size; ++k) {
        if (data[k] == 0)
            parts.emplace_back();
        else
            parts.back() += static_cast<char>(data[k]);
    }

    static constexpr std::array<const char*, 3> VARIABLES = {"QIR_CAMERA_VID", "QIR_BOOT_GUARD",
                                                             "QIR_VALIDATION_GUARD"};
    const std::size_t variable = data[0] % (VARIABLES.size() + 1);
    if (variable < VARIABLES.size())
        ::setenv(VARIABLES[variable], parts.front().c_str(), 1);
    (void)CameraVendorId();
    (void)BootGuardConstant();
    (void)ValidationGuardWord();
    if (variable < VARIABLES.size())
        ::unsetenv(VARIABLES[variable]);
    Require(CameraVendorId() == DEFAULT_CAMERA_VID, "the vendor id keeps a value once unset");

    const std::vector<std::string> args(parts.begin() + 1, parts.end());
    const CommandLine cmd = ScanCommandLine(args);
    Require(cmd.m_strCmdPacketFile.find('"') == std::string::npos,
            "quotes survive in the packet file name");
    Require(cmd.m_bFileNameTooLong == (cmd.m_strCmdFileText.size() > CMD_FILE_NAME_MAX),
            "a long name is not flagged");
    Require((cmd.m_nCmdFlags & ~(CMD_FLAG_PROGRAM | CMD_FLAG_VERIFY)) == 0, "unknown flags");
    for (const std::string& arg : args)
        (void)ParseOptionNumber(arg);

    // The same through main's argv, with the program's path in front.
    std::vector<const char*> argv{"qir-programmer-cli"};
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    const CommandLine viaArgv = ScanCommandLine(static_cast<int>(argv.size()), argv.data());
    Require(viaArgv.m_strCmdFileText == cmd.m_strCmdFileText &&
                viaArgv.m_nCmdFlags == cmd.m_nCmdFlags && viaArgv.m_nLogBits == cmd.m_nLogBits,
            "argv and argument list scan differently");
    return 0;
}
