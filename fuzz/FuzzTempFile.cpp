/*
 * Keeps one scratch file per process for fuzz inputs. A function-local static creates the mkdtemp
 * directory on the first call, each call truncates and rewrites the file, and the static's
 * destructor removes the directory at exit.
 */
#include "fuzz/FuzzTempFile.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace qir::fuzz {
namespace {

class PrivateDir {
public:
    PrivateDir() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = (tmp && *tmp ? std::string(tmp) : std::string("/tmp")) +
                              "/qir-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        m_dir = pattern;
        m_file = m_dir / "input.ppg";
    }
    ~PrivateDir() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing inside a destructor at
        // exit.
        std::filesystem::remove_all(m_dir, ec);
    }
    PrivateDir(const PrivateDir&) = delete;
    PrivateDir& operator=(const PrivateDir&) = delete;

    const std::filesystem::path& File() const { return m_file; }

private:
    std::filesystem::path m_dir;
    std::filesystem::path m_file;
};

} // namespace

const std::filesystem::path& WriteFuzzFile(const std::uint8_t* data, std::size_t size) {
    static const PrivateDir dir;
    std::ofstream out(dir.File(), std::ios::binary | std::ios::trunc);
    // An empty input still truncates the file to zero bytes.
    if (size > 0)
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    // The stream is checked after close, so a failed final flush is caught too.
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", dir.File().c_str());
        std::abort();
    }
    return dir.File();
}

} // namespace qir::fuzz
