#pragma once
// Whole-file reads and writes for ppgtool, with errors that name the file.

#include "tools/PacketBuilder.h"

#include <cstdint>
#include <filesystem>

namespace qir::ppgtool {

// Refuses files larger than maxBytes, so that a wrong path cannot exhaust memory.
Bytes ReadFileBytes(const std::filesystem::path& path, std::uint64_t maxBytes);
void WriteFileBytes(const std::filesystem::path& path, const Bytes& bytes);

} // namespace qir::ppgtool
