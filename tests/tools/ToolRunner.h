#pragma once
// Runs the built ppgtool with arguments and collects its exit code and output.

#include "tests/support/TempDir.h"

#include <string>
#include <vector>

namespace qir::test {

struct ToolRun {
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

// Output files go into dir.
ToolRun RunPpgtool(const std::vector<std::string>& args, const TempDir& dir);

} // namespace qir::test
