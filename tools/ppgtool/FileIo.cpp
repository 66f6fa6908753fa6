/*
 * Reads and writes whole files as byte vectors for ppgtool, and turns every failure into a
 * ToolError that names the path. ReadFileBytes opens the file through InputFile and refuses
 * anything that is not a regular file. It also refuses anything larger than the caller's limit,
 * and it does both before it allocates; it then requires the full size to arrive in one read.
 * WriteFileBytes creates or truncates the file and checks the stream only after closing it.
 */
#include "tools/ppgtool/FileIo.h"

#include "core/InputFile.h"
#include "tools/ppgtool/ToolError.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace qir::ppgtool {

Bytes ReadFileBytes(const std::filesystem::path& path, std::uint64_t maxBytes) {
    // Opened without blocking and read only when it is a regular file: a FIFO or a device
    // named here never makes the tool wait.
    InputFile file;
    if (!file.Open(path)) {
        throw ToolError("cannot read '" + path.string() + "': " + std::strerror(errno));
    }
    if (!file.IsRegular()) {
        throw ToolError("cannot read '" + path.string() + "': not a regular file");
    }
    // The size is compared with maxBytes before the vector is made, so the allocation below is
    // bounded by the caller's limit.
    const std::uint64_t size = file.Size();
    if (size > maxBytes) {
        throw ToolError("'" + path.string() + "' is too large (" + std::to_string(size) +
                        " bytes, at most " + std::to_string(maxBytes) + ")");
    }
    Bytes bytes(static_cast<std::size_t>(size));
    std::istream& in = file.Stream();
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A file that shrank between Size and this read yields fewer bytes; it is refused rather than
    // returned short.
    if (in.gcount() != static_cast<std::streamsize>(bytes.size())) {
        throw ToolError("cannot read '" + path.string() + "'");
    }
    return bytes;
}

void WriteFileBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        throw ToolError("cannot create '" + path.string() + "'");
    }
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // The stream is closed before its state is tested, so a failure while flushing the buffered
    // bytes is also reported as a write error.
    file.close();
    if (!file) {
        throw ToolError("cannot write '" + path.string() + "'");
    }
}

} // namespace qir::ppgtool
