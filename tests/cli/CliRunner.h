#pragma once
// Runs the built qir-programmer-cli in a test's temporary directory, with TMPDIR pointing there
// and the simulated camera, and collects its exit code and output.

#include "tests/support/TempDir.h"

#include <string>
#include <vector>

namespace qir::test {

struct CliRun {
    int ExitCode = -1;
    std::string Out;
    std::string Err;
    // The last line of standard output.
    std::string LastLine() const;
};

// `env` holds NAME=value settings added to TMPDIR, QIR_SIM_CAMERA (samples/camera.json unless
// `env` sets it), QIR_SIM_SPEEDUP and LC_ALL=C (English texts).
CliRun RunCli(const std::vector<std::string>& args, const TempDir& dir,
              const std::vector<std::string>& env = {});

// Builds the sample combined packet (samples/others.json + samples/fx3.json) into dir.
std::string BuildSamplePacket(const TempDir& dir);

std::string Quote(const std::string& arg);

struct Shell {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a shell command in `dir`; its output and its error output (without tshark's notice
// that it runs as root, as in CI containers, which is no warning about a file).
Shell RunShell(const TempDir& dir, const std::string& command);

} // namespace qir::test

namespace qir::test {

// qir-programmer-cli as a child process that a test can watch and send signals to: the same
// environment as RunCli, standard output and error into files of the test's directory.
class CliProcess {
public:
    // `stdoutFd` >= 0 replaces the output file (a pipe whose reader is gone, for instance).
    CliProcess(const std::vector<std::string>& args, const TempDir& dir,
               const std::vector<std::string>& env = {}, int stdoutFd = -1);
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    // True once standard output holds `text`; false after `timeoutMs` of real time.
    bool WaitForOutput(const std::string& text, int timeoutMs = 20000) const;
    void Signal(int signo) const;
    // Waits for the end; the run's exit code, or 128 + the signal that killed it.
    CliRun Wait();

private:
    std::filesystem::path m_out;
    std::filesystem::path m_err;
    int m_pid = -1;
};

} // namespace qir::test
