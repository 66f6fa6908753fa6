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

} // namespace qir::test
