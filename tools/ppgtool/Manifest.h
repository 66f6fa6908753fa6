#pragma once
// Packet manifests: JSON descriptions of a packet that ppgtool build turns into a packet file.
// The format is described in the README ("Packet manifest").

#include "tools/PacketBuilder.h"

#include <filesystem>
#include <string_view>

namespace qir::ppgtool {

// Largest data source, data offset and fill size a manifest may ask for.
inline constexpr std::uint64_t MAX_MANIFEST_DATA = 256u * 1024 * 1024;
inline constexpr std::uint64_t MAX_MANIFEST_DATA_OFFSET = 1024 * 1024;

// Reads and validates a manifest; paths in it are taken relative to baseDir. Throws ToolError
// with the place in the manifest and what is wrong.
PacketBuilder BuilderFromManifest(std::string_view json, const std::filesystem::path& baseDir);
PacketBuilder LoadManifest(const std::filesystem::path& path);

} // namespace qir::ppgtool
