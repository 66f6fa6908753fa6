/*
 * Makes one unique directory under $TMPDIR (or /tmp when it is unset or empty) on the first call,
 * and removes it recursively at exit.
 */
#include "bench/BenchDir.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace qir::bench {

const std::filesystem::path& BenchDir() {
    static std::filesystem::path dir;
    if (dir.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qir-bench-XXXXXX";
        // mkdtemp fills in the XXXXXX in place.
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("no temporary directory");
        dir = pattern;
        std::atexit([] { std::filesystem::remove_all(dir); });
    }
    return dir;
}

} // namespace qir::bench
