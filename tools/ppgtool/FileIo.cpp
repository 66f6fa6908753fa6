#include "tools/ppgtool/FileIo.h"

#include "tools/ppgtool/ToolError.h"

#include <fstream>
#include <system_error>

namespace qir::ppgtool {

Bytes ReadFileBytes(const std::filesystem::path& path, std::uint64_t maxBytes) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        throw ToolError("cannot read '" + path.string() + "': not a regular file");
    }
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        throw ToolError("cannot read '" + path.string() + "': " + ec.message());
    }
    if (size > maxBytes) {
        throw ToolError("'" + path.string() + "' is too large (" + std::to_string(size) +
                        " bytes, at most " + std::to_string(maxBytes) + ")");
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw ToolError("cannot open '" + path.string() + "'");
    }
    Bytes bytes(static_cast<std::size_t>(size));
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (file.gcount() != static_cast<std::streamsize>(bytes.size())) {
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
    file.close();
    if (!file) {
        throw ToolError("cannot write '" + path.string() + "'");
    }
}

} // namespace qir::ppgtool
