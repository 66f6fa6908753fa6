#pragma once
// The command line of the programmer: -F file, -L mask, -P, -V, -M, -T language.
//
// Only the arguments after the program's own path are scanned, and only an argument that
// begins with '-' is an option: on Linux the program's path and ordinary paths contain "-p",
// "-f" and "-v", and scanning the whole command line for dashes would turn them into options.
// -F takes the rest of its own argument or, when that is empty, the whole next argument (dashes
// included) as the packet file.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qir {

// Bits of m_nCmdFlags.
inline constexpr std::uint32_t CMD_FLAG_PROGRAM = 0x1; // -P
inline constexpr std::uint32_t CMD_FLAG_VERIFY = 0x10; // -V

// Longest packet file name accepted after -F; a longer one is refused, never cut.
inline constexpr std::size_t CMD_FILE_NAME_MAX = 259;

struct CommandLine {
    bool m_bFileGiven = false;       // -F appeared
    std::string m_strCmdFileText;    // the name as given after -F (shown on the status line)
    std::string m_strCmdPacketFile;  // the same with every '"' removed (the file loaded)
    bool m_bFileNameTooLong = false; // the name after -F is longer than CMD_FILE_NAME_MAX
    std::uint32_t m_nCmdFlags = 0;
    bool m_bCmdMessageBox = false; // -M
    std::uint32_t m_nLogBits = 0;  // -L; 0 keeps the log's default mask
    bool m_bEnglish = false;       // -T with the value 1: English texts
    bool m_bHelp = false;          // --help
    bool m_bVersion = false;       // --version
    // The first argument that is not an option (a packet file opened from the file manager or
    // the desktop entry): loaded like Load Firmware, and the dialog stays open.
    std::string m_strOpenFile;
};

// Scans the arguments after the program's path. A later -L or -F overrides an earlier one;
// flags accumulate; letters are matched without regard to case; other letters and other long
// options are ignored (a long option is never read as its letters).
CommandLine ScanCommandLine(std::span<const std::string> args);
// The same for main's argv (argv[0], the program's path, is skipped).
CommandLine ScanCommandLine(int argc, const char* const* argv);

// The unsigned number of -L and -T: leading blanks, then decimal, 0x hexadecimal or octal with
// a leading 0, up to the first character that is not a digit; 0 when there is none. A value
// beyond 32 bits gives 0xFFFFFFFF.
std::uint32_t ParseOptionNumber(std::string_view text);

} // namespace qir
