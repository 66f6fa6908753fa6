/*
 * Turns the console arguments into a ConsoleArgs in two passes. The first walks the arguments:
 * double-dash options set flags or take the next argument as their value, and single-letter
 * options (in either case) are checked and collected in normalised form into a list that
 * ScanCommandLine reads. The second picks the command from the flags and refuses combinations that
 * do not fit it. Only the first refusal is kept, as translated text, and --help and --version
 * return their command even when a refusal was recorded.
 */
#include "cli/ConsoleArgs.h"

#include "camera/UsbPlatform.h"
#include "core/Format.h"
#include "core/StringTable.h"

#include <cctype>
#include <vector>

namespace qir::cli {

namespace {

// A whole number as -L and -T read it: leading blanks, then decimal, 0x hexadecimal or octal
// with a leading 0, and nothing after it.
bool IsOptionNumber(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    if (i == text.size())
        return false;
    // isDigit is the digit test for the base chosen below; an empty rest fails.
    auto allDigits = [&text](std::size_t from, auto isDigit) {
        if (from == text.size())
            return false;
        for (std::size_t k = from; k < text.size(); ++k)
            if (!isDigit(static_cast<unsigned char>(text[k])))
                return false;
        return true;
    };
    // ' 0x1F' is read as hexadecimal; '0x' alone fails because at least one digit must follow.
    if (text[i] == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X'))
        return allDigits(i + 2, [](unsigned char c) { return std::isxdigit(c) != 0; });
    // The leading 0 is itself checked as an octal digit, so '0' passes and '08' fails.
    if (text[i] == '0')
        return allDigits(i, [](unsigned char c) { return c >= '0' && c <= '7'; });
    // A sign fails here, and so does any trailing text: '12a' is refused.
    return allDigits(i, [](unsigned char c) { return std::isdigit(c) != 0; });
}

// ASCII only and independent of the locale, so '-f' and '-F' name the same option.
char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

ConsoleArgs ParseConsoleArgs(std::span<const std::string> args) {
    ConsoleArgs out;
    bool report = false, verify = false, help = false, version = false, list = false;
    // The letter options that remain for the dialog's scan, with -L and -T values joined to
    // their letter.
    std::vector<std::string> letters;
    bool program = false, verifyAfter = false, messageBox = false, file = false;

    // The first refusal is the one shown, in the user's language; {1} is the argument.
    auto refuse = [&out](const char* text, std::initializer_list<std::string_view> values = {}) {
        // Later refusals are dropped, so the message names the first bad argument.
        if (out.error.empty())
            out.error = FillIn(Translate(text), values);
    };
    // A bare call is someone finding out how the tool is used, not a run.
    if (args.empty())
        refuse("no argument given: name a packet file with -F, or see --help");

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.rfind("--", 0) == 0) {
            if (arg == "--help")
                help = true;
            else if (arg == "--version")
                version = true;
            else if (arg == "--report")
                report = true;
            else if (arg == "--verify")
                verify = true;
            else if (arg == "--json")
                out.json = true;
            else if (arg == "--list")
                list = true;
            else if (arg == "--all")
                out.all = true;
            else if (arg == "--port") {
                // A value that is not a port is still consumed, so it is not refused a second time
                // as a stray argument.
                if (i + 1 >= args.size())
                    refuse("--port needs a USB port, e.g. --port 2-1.4");
                else if (!ValidUsbPort(args[i + 1]))
                    refuse(
                        "--port '{1}': not a USB port; write it as BUS-PORT[.PORT...], e.g. 2-1.4",
                        {args[++i]});
                else
                    out.port = args[++i];
            } else if (arg == "--capture") {
                // An empty next argument is left in place; it is refused later as not an option,
                // but that refusal is dropped because this one came first.
                if (i + 1 >= args.size() || args[i + 1].empty())
                    refuse("--capture needs a file name, e.g. --capture run.pcapng");
                else
                    out.capture = args[++i];
            } else if (arg == "--record") {
                if (i + 1 >= args.size() || args[i + 1].empty())
                    refuse("--record needs a file name, e.g. --record cameras.jsonl");
                else
                    out.record = args[++i];
            } else
                refuse("unknown option '{1}'", {arg});
            continue;
        }
        // Anything not starting with '-', and a bare '-', is refused; a packet file is never taken
        // from a plain argument.
        if (arg.size() < 2 || arg[0] != '-') {
            refuse("'{1}' is not an option (a packet file is named with -F)", {arg});
            continue;
        }
        const char letter = Upper(arg[1]);
        const std::string rest = arg.substr(2);
        switch (letter) {
        case 'F': {
            std::string name = rest;
            // -F takes its name joined ('-Fpacket.bin') or from the next argument, whatever that
            // is: in '-F -P' the name is '-P'.
            if (name.empty()) {
                if (i + 1 >= args.size()) {
                    refuse("-F needs a packet file name");
                    break;
                }
                name = args[++i];
            }
            // Quotes are dropped only for the emptiness check; the name goes on with them.
            std::string unquoted;
            for (const char c : name)
                if (c != '"')
                    unquoted += c;
            if (unquoted.empty()) {
                refuse("-F needs a packet file name");
                break;
            }
            file = true;
            letters.push_back("-F");
            letters.push_back(name);
            break;
        }
        case 'L':
        case 'T': {
            std::string value = rest;
            // A separate value is taken only when it reads as a number, so '-L -P' refuses -L and
            // leaves -P to be read next.
            if (value.empty() && i + 1 < args.size() && IsOptionNumber(args[i + 1]))
                value = args[++i];
            if (value.empty()) {
                // The letter in these messages is taken from arg as typed, so it keeps its case.
                refuse("-{1} needs a number", {std::string_view(arg).substr(1, 1)});
                break;
            }
            if (!IsOptionNumber(value)) {
                refuse("'{1}': not a number after -{2}", {arg, std::string_view(arg).substr(1, 1)});
                break;
            }
            // Stored joined under the upper-case letter: '-l 0x10' becomes '-L0x10'.
            letters.push_back(std::string("-") + letter + value);
            break;
        }
        case 'P':
        case 'V':
        case 'M':
            // -P, -V and -M take nothing after the letter, so '-Px' is an unknown option.
            if (!rest.empty()) {
                refuse("unknown option '{1}'", {arg});
                break;
            }
            (letter == 'P' ? program : letter == 'V' ? verifyAfter : messageBox) = true;
            // Pushed as typed, so unlike -F, -L and -T the letter keeps its case here.
            letters.push_back(arg);
            break;
        default:
            refuse("unknown option '{1}'", {arg});
            break;
        }
    }

    // The letter list is scanned even when a refusal was recorded.
    out.cmd = ScanCommandLine(letters);
    if (help) {
        out.command = ConsoleCommand::Help;
        return out;
    }
    if (version) {
        out.command = ConsoleCommand::Version;
        return out;
    }
    if (!out.error.empty())
        return out;

    // At most one of --report, --verify and --list may be given; with none of them, the run mode
    // applies.
    if (int{report} + int{verify} + int{list} > 1) {
        refuse("--report, --verify and --list cannot be combined");
    } else if (list) {
        out.command = ConsoleCommand::List;
        if (!out.record.empty())
            refuse("--record keeps runs of a camera: --list does not apply");
        else if (file || program || verifyAfter || messageBox)
            refuse("--list looks at the bus only: -F, -P, -V and -M do not apply");
    } else if (report) {
        out.command = ConsoleCommand::Report;
        if (file || program || verifyAfter || messageBox)
            refuse("--report reads the camera without a packet: -F, -P, -V and -M do not apply");
    } else if (verify) {
        out.command = ConsoleCommand::Verify;
        if (!file)
            refuse("--verify needs a packet file: --verify -F FILE");
        else if (program || verifyAfter)
            refuse("--verify does not program: -P and -V do not apply (use -F FILE -P -V)");
    } else {
        // A run needs -F for --json, --record, -P, -V or -M; -V without -P is no error, and the
        // run goes on with a notice instead.
        if (!file && (out.json || !out.record.empty()))
            refuse("--json and --record need a run: --report, --verify, --list or -F FILE");
        else if (!file && (program || verifyAfter || messageBox))
            refuse("-P, -V and -M need a packet file: -F FILE");
        else if (verifyAfter && !program)
            out.notice = Translate("-V verifies only after programming (-P); to compare the "
                                   "camera with the packet without programming it, use --verify "
                                   "-F FILE");
    }
    // The --all checks run only when everything above passed, so they never replace an earlier
    // refusal.
    if (out.all && out.error.empty()) {
        if (out.command == ConsoleCommand::List)
            refuse("--list lists every camera already: --all does not apply");
        else if (!out.port.empty())
            refuse("--all works on every camera: --port does not apply");
        else if (out.json || !out.capture.empty())
            refuse("--all runs one worker per camera: --json and --capture do not apply");
        else if (out.command == ConsoleCommand::Run && !file)
            refuse("--all needs a packet file: --all -F FILE -P");
    }
    return out;
}

ConsoleArgs ParseConsoleArgs(int argc, const char* const* argv) {
    std::vector<std::string> args;
    // argv[0], the program's path, is skipped.
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    return ParseConsoleArgs(args);
}

} // namespace qir::cli
