#pragma once
// The subcommands of ppgtool. Each takes the arguments after its name, writes its report to out
// and returns the process exit code; errors are thrown as ToolError.

#include <ostream>
#include <string>
#include <vector>

namespace qir::ppgtool {

using Arguments = std::vector<std::string>;

// Exit codes.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_ERROR = 1; // bad input, unreadable or damaged beyond reporting
inline constexpr int EXIT_USAGE = 2; // wrong command line

int RunBuild(const Arguments& args, std::ostream& out);
int RunInfo(const Arguments& args, std::ostream& out);
int RunCombine(const Arguments& args, std::ostream& out);
int RunCheck(const Arguments& args, std::ostream& out);

// Splits "-o FILE" (or "--output FILE") from the positional arguments; throws UsageError when
// the count of positional arguments differs from expected or the output is missing.
struct OutputArguments {
    std::vector<std::string> Positional;
    std::string Output;
};
OutputArguments SplitOutput(const Arguments& args, std::size_t expected, bool needOutput);

class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace qir::ppgtool
