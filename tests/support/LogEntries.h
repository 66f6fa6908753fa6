#pragma once
// Reading back a log file the way tests assert on it.

#include <filesystem>
#include <string>
#include <vector>

namespace qir::test {

// Every entry of a log file after its banner and mask entry, without line ends and without
// empty lines. Errors carry the "ERROR " prefix.
std::vector<std::string> LogEntries(const std::filesystem::path& file);

} // namespace qir::test
