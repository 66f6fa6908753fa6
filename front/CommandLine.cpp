/*
 * Turns the arguments after the program path into a CommandLine. Each argument is the first plain
 * path, a --help or --version switch, an ignored long option, or a one-letter option whose value
 * follows the letter. -L and -T read that value with ParseOptionNumber's base rules.
 */
#include "front/CommandLine.h"

#include <vector>

namespace qir {

namespace {

// 99 is above every base in use, so any non-digit ends the digit loop in ParseOptionNumber.
int DigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 99;
}

std::string WithoutQuotes(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c != '"')
            out += c;
    }
    return out;
}

char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

std::uint32_t ParseOptionNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    int base = 10;
    // A leading 0 means octal, and it becomes hexadecimal only when x is followed by a hex digit:
    // "0x1F" gives 31, while "0x" alone stays octal, stops at the x and gives 0.
    if (i < text.size() && text[i] == '0') {
        base = 8;
        if (i + 2 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
            DigitValue(text[i + 2]) < 16) {
            base = 16;
            i += 2;
        }
    }
    std::uint64_t value = 0;
    for (; i < text.size() && DigitValue(text[i]) < base; ++i) {
        value = value * static_cast<std::uint64_t>(base) +
                static_cast<std::uint64_t>(DigitValue(text[i]));
        // The check runs after each digit, so the 64-bit value cannot overflow and a too-large
        // number saturates instead of wrapping: "4294967296" gives 0xFFFFFFFF.
        if (value > 0xFFFFFFFFu)
            return 0xFFFFFFFFu;
    }
    return static_cast<std::uint32_t>(value);
}

CommandLine ScanCommandLine(std::span<const std::string> args) {
    CommandLine cmd;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-", any single character, or anything that does not start with '-' is no option;
        // only the first non-empty one other than "-" becomes the file to open.
        if (arg.size() < 2 || arg[0] != '-') {
            if (cmd.m_strOpenFile.empty() && !arg.empty() && arg != "-")
                cmd.m_strOpenFile = arg;
            continue;
        }
        if (arg == "--help" || arg == "--version") {
            (arg == "--help" ? cmd.m_bHelp : cmd.m_bVersion) = true;
            continue;
        }
        // Other long options are dropped whole, so --force is never read as -F.
        if (arg[1] == '-')
            continue;
        const std::string_view rest = std::string_view(arg).substr(2);
        switch (Upper(arg[1])) {
        case 'F': {
            std::string_view name = rest;
            if (name.empty() && i + 1 < args.size())
                name = args[++i]; // the whole next argument, even when it begins with '-'
            cmd.m_bFileGiven = true;
            cmd.m_strCmdFileText = std::string(name);
            cmd.m_strCmdPacketFile = WithoutQuotes(name);
            // The length is checked on the name as given, quotes included.
            cmd.m_bFileNameTooLong = name.size() > CMD_FILE_NAME_MAX;
            break;
        }
        case 'L':
            cmd.m_nLogBits = ParseOptionNumber(rest);
            break;
        case 'P':
            cmd.m_nCmdFlags |= CMD_FLAG_PROGRAM;
            break;
        case 'V':
            cmd.m_nCmdFlags |= CMD_FLAG_VERIFY;
            break;
        case 'M':
            cmd.m_bCmdMessageBox = true;
            break;
        case 'T':
            // Any other value, including a missing one that reads as 0, leaves the language
            // unchanged.
            if (ParseOptionNumber(rest) == 1)
                cmd.m_bEnglish = true;
            break;
        default:
            break;
        }
    }
    return cmd;
}

CommandLine ScanCommandLine(int argc, const char* const* argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    return ScanCommandLine(args);
}

} // namespace qir
