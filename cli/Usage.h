#pragma once

#include <cstdio>

namespace qir::cli {

// --help: options, environment variables and exit codes.
void PrintUsage(std::FILE* out);

} // namespace qir::cli
