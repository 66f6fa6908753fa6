/*
 * Runs the built ppgtool through the shell with each argument quoted, sends its output to files
 * and reads them back.
 */
#include "tests/tools/ToolRunner.h"

#include <cstdlib>
#include <sys/wait.h>

namespace qir::test {

namespace {
// Each quote inside the argument becomes '\'' so the shell passes the argument literally, for
// example it's becomes 'it'\''s'.
std::string Quote(const std::string& arg) {
    std::string out = "'";
    for (const char c : arg) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}
} // namespace

ToolRun RunPpgtool(const std::vector<std::string>& args, const TempDir& dir) {
    std::string command = Quote(QIR_PPGTOOL_PATH);
    for (const std::string& a : args) {
        command += " " + Quote(a);
    }
    const auto out = dir / "ppgtool.stdout";
    const auto err = dir / "ppgtool.stderr";
    command += " >" + Quote(out.string()) + " 2>" + Quote(err.string());
    const int status = std::system(command.c_str());
    ToolRun run;
    // A tool ended by a signal has no exit status and is reported as -1.
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Out = ReadWholeFile(out);
    run.Err = ReadWholeFile(err);
    return run;
}

} // namespace qir::test
