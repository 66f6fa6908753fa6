/*
 * Splits a command's arguments into file names and at most one output file given by -o or
 * --output, then checks both against what the command needs. Options may appear anywhere among the
 * file names. The word after -o is taken as the file name even when it starts with '-'.
 */
#include "tools/ppgtool/Commands.h"

namespace qir::ppgtool {

OutputArguments SplitOutput(const Arguments& args, std::size_t expected, bool needOutput) {
    OutputArguments result;
    bool haveOutput = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-o" || a == "--output") {
            if (i + 1 >= args.size()) {
                throw UsageError(a + " needs a file name");
            }
            if (haveOutput) {
                throw UsageError("more than one output file");
            }
            result.Output = args[++i];
            haveOutput = true;
        } else if (a.size() > 1 && a[0] == '-') {
            throw UsageError("unknown option " + a);
        } else {
            result.Positional.push_back(a);
        }
    }
    if (result.Positional.size() != expected) {
        throw UsageError("expected " + std::to_string(expected) + " file name(s), found " +
                         std::to_string(result.Positional.size()));
    }
    if (needOutput && !haveOutput) {
        throw UsageError("the output file (-o FILE) is missing");
    }
    if (!needOutput && haveOutput) {
        throw UsageError("this command writes no file");
    }
    return result;
}

} // namespace qir::ppgtool
