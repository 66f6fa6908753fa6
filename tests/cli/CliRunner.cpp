#include "tests/cli/CliRunner.h"

#include <cstdlib>
#include <stdexcept>
#include <sys/wait.h>

namespace qir::test {

std::string Quote(const std::string& arg) {
    std::string out = "'";
    for (const char c : arg)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

namespace {
int System(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

std::string CliRun::LastLine() const {
    std::string text = Out;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    const std::size_t start = text.rfind('\n');
    return start == std::string::npos ? text : text.substr(start + 1);
}

CliRun RunCli(const std::vector<std::string>& args, const TempDir& dir,
              const std::vector<std::string>& env) {
    std::string command = "cd " + Quote(dir.Path().string()) + " && env";
    command += " " + Quote("TMPDIR=" + dir.Path().string());
    command += " " + Quote(std::string("QIR_SIM_CAMERA=") + QIR_SAMPLES_DIR + "/camera.json");
    command += " QIR_SIM_SPEEDUP=50";
    // The English texts the tests expect, whatever the machine's locale (env may override).
    command += " LC_ALL=C";
    for (const std::string& e : env)
        command += " " + Quote(e);
    command += " " + Quote(QIR_CLI_PATH);
    for (const std::string& a : args)
        command += " " + Quote(a);
    const auto out = dir / "cli.stdout";
    const auto err = dir / "cli.stderr";
    command += " >" + Quote(out.string()) + " 2>" + Quote(err.string()) + " </dev/null";
    CliRun run;
    run.ExitCode = System(command);
    run.Out = ReadWholeFile(out);
    run.Err = ReadWholeFile(err);
    return run;
}

std::string BuildSamplePacket(const TempDir& dir) {
    const std::string tool = Quote(QIR_PPGTOOL_PATH);
    const std::string samples = QIR_SAMPLES_DIR;
    const std::string others = (dir / "others.ppg").string();
    const std::string fx3 = (dir / "fx3.ppg").string();
    const std::string combined = (dir / "camera.ppg").string();
    const std::string command =
        "(" + tool + " build " + Quote(samples + "/others.json") + " -o " + Quote(others) + " && " +
        tool + " build " + Quote(samples + "/fx3.json") + " -o " + Quote(fx3) + " && " + tool +
        " combine " + Quote(others) + " " + Quote(fx3) + " -o " + Quote(combined) + ") >/dev/null";
    if (System(command) != 0)
        throw std::runtime_error("ppgtool could not build the sample packet");
    return combined;
}

} // namespace qir::test
