#pragma once
// The one file a fuzz target writes its input to, in a private directory made once with mkdtemp
// inside $TMPDIR (else /tmp) and removed when the process ends.

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace qir::fuzz {

// Replaces the file's contents with the bytes and returns its path. Aborts when the directory
// or the file cannot be written: a target that cannot run must not pass.
const std::filesystem::path& WriteFuzzFile(const std::uint8_t* data, std::size_t size);

} // namespace qir::fuzz
