#pragma once
// The console's command line: the dialog's options (-F, -P, -V, -M, -L, -T) and the long options
// of the console (--help, --version, --report, --verify, --list, --json, --port PORT,
// --capture FILE, --record FILE, --all). Where the
// dialog ignores what it does not know, the console refuses it: a production line that mistypes an
// option must get an error, not a run that did nothing and exits with 0.
//
// Long options are matched exactly, before the letter scan. Every other argument must be one of
// the letter options, whole (-P, not -PV); -F takes the rest of its argument or the whole next
// one, -L and -T the rest of their argument or a next argument that is a number.

#include "front/CommandLine.h"

#include <span>
#include <string>

namespace qir::cli {

enum class ConsoleCommand {
    Run,     // the dialog's unattended run: load, -P program, -V verify after programming
    Report,  // --report: the camera's firmware, without a packet
    Verify,  // --verify -F FILE: load, then compare the camera with the packet
    List,    // --list: every device of the camera's device set, with its port
    Help,    // --help
    Version, // --version
};

struct ConsoleArgs {
    ConsoleCommand command = ConsoleCommand::Run;
    bool json = false;  // --json
    bool all = false;   // --all: the run on every attached camera, one worker process each
    std::string port;   // --port BUS-PORT[.PORT...]: the camera on this USB port only
    std::string capture; // --capture FILE: every USB transfer into a pcapng capture
    std::string record;  // --record FILE: one JSON line per camera and run appended
    CommandLine cmd;    // the letter options, as the dialog reads them
    std::string error;  // not empty: the command line is refused (exit 64)
    std::string notice; // a hint on stderr for a command line that is valid but likely wrong
};

ConsoleArgs ParseConsoleArgs(std::span<const std::string> args);
ConsoleArgs ParseConsoleArgs(int argc, const char* const* argv);

} // namespace qir::cli
