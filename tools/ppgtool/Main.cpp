// ppgtool: builds, inspects and combines packet files.

#include "tools/ppgtool/Commands.h"
#include "tools/ppgtool/ToolError.h"

#include <array>
#include <exception>
#include <iostream>
#include <string_view>

namespace {

using namespace qir::ppgtool;

// A subcommand as main dispatches it: the name matched against argv[1], the usage line printed for
// it, and the function that runs it.
struct Command {
    std::string_view Name;
    std::string_view Usage;
    int (*Run)(const Arguments&, std::ostream&);
};

// New subcommands (a packet check, for one) join this table.
constexpr std::array COMMANDS{
    Command{"build", "build MANIFEST.json -o FILE   build a packet from a manifest", RunBuild},
    Command{"info", "info FILE                      show a packet's format, entries and checksum",
            RunInfo},
    Command{"combine", "combine OTHERS FX3 -o FILE     append the FX3 packet to the other packet",
            RunCombine},
    Command{"check",
            "check FILE [--camera CAMERA.json]  check a packet (against a simulated camera)",
            RunCheck},
};

// The usage text is built from COMMANDS, so it lists exactly the commands main can dispatch.
void PrintUsage(std::ostream& out) {
    out << "usage: ppgtool COMMAND ...\n";
    for (const Command& c : COMMANDS) {
        out << "  ppgtool " << c.Usage << "\n";
    }
}

} // namespace

int main(int argc, char** argv) {
    // Without a command name there is nothing to dispatch, so the usage goes to stderr with
    // EXIT_USAGE.
    if (argc < 2) {
        PrintUsage(std::cerr);
        return EXIT_USAGE;
    }
    const std::string_view name = argv[1];
    // Help that was asked for goes to stdout and succeeds.
    if (name == "-h" || name == "--help" || name == "help") {
        PrintUsage(std::cout);
        return EXIT_OK;
    }
    for (const Command& c : COMMANDS) {
        if (c.Name != name) {
            continue;
        }
        // The subcommand sees only the words after its own name.
        const Arguments args(argv + 2, argv + argc);
        try {
            return c.Run(args, std::cout);
        } catch (const UsageError& e) {
            std::cerr << "ppgtool " << name << ": " << e.what() << "\n";
            std::cerr << "usage: ppgtool " << c.Usage << "\n";
            return EXIT_USAGE;
        } catch (const ToolError& e) {
            std::cerr << "ppgtool " << name << ": " << e.what() << "\n";
            return EXIT_ERROR;
        } catch (const std::exception& e) {
            std::cerr << "ppgtool " << name << ": " << e.what() << "\n";
            return EXIT_ERROR;
        }
    }
    // Reached only when no table entry matched the name.
    std::cerr << "ppgtool: unknown command '" << name << "'\n";
    PrintUsage(std::cerr);
    return EXIT_USAGE;
}
