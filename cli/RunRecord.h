#pragma once
// The record of one camera's run, for a production line's books: which camera (port, serial
// number, type, the state it was found in), what it held before and after, which packet file
// exactly (name, size, SHA-256), when, how long, and how it ended. --record FILE appends it as
// one line of JSON (JSON Lines); --json prints the same object for a run with -F.

#include "core/ResultCodes.h"
#include "manager/ProgManager.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qir::cli {

struct RunRecord {
    std::string command; // "update", "load", "verify" or "report"
    std::string port;    // the camera's USB port, when known
    std::string packetPath;
    std::uint64_t packetSize = 0;
    std::string packetSha256; // empty when the file could not be read
    CameraState found = CameraState::Unknown;
    std::optional<CameraReport> before; // as the camera answered before the run changed it
    std::optional<CameraReport> after;  // after the run; none when the camera did not answer
    std::chrono::system_clock::time_point start;
    std::chrono::system_clock::time_point end;
    Result result = RESULT_OK;
    std::string resultText;
    std::string logPath;
};

// Fills the packet's size and digest (left empty when it cannot be read).
void DescribePacket(RunRecord& record, const std::filesystem::path& packet);

// The record as one line of JSON (no newline), with the tool's version and the host's name.
std::string RunRecordJson(const RunRecord& record);

// Appends `line` and a newline to `path` in one write under an exclusive lock and flushes it to
// the disk, so that runs in parallel and stations sharing the file never interleave or lose a
// record. False with the reason in `error` (the file is left as it was, or holds the whole line
// where the disk took it).
bool AppendRecordLine(const std::filesystem::path& path, const std::string& line,
                      std::string& error);

} // namespace qir::cli
