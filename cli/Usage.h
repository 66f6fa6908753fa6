#pragma once

#include <cstdio>

namespace qir::cli {

// --help: options, environment variables and exit codes.
void PrintUsage(std::FILE* out);
// The usage lines alone, after a refused command line.
void PrintUsageSummary(std::FILE* out);

} // namespace qir::cli
