#pragma once
// The benchmarks' private directory under $TMPDIR, made on first use and removed at exit.

#include <filesystem>

namespace qir::bench {

const std::filesystem::path& BenchDir();

} // namespace qir::bench
