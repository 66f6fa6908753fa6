/*
 * Builds and stores the record of one camera run. DescribePacket fills in the packet's path, size
 * and SHA-256. RunRecordJson turns a filled RunRecord into one compact line of JSON.
 * AppendRecordLine adds that line to a file under an exclusive lock and flushes it to disk. The
 * helpers in the anonymous namespace format times, name the state, list device versions and read
 * the host name; where their input is missing they return null or an empty string, so the record
 * gets null fields instead of failing.
 */
#include "cli/RunRecord.h"

#include "core/Format.h"
#include "core/PrintableText.h"
#include "core/ProductVersion.h"
#include "core/Sha256.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qir::cli {
namespace {

using nlohmann::json;

// Splits the time into whole seconds for gmtime_r and a millisecond remainder for the fraction.
// For example, a count of 1000123 ms gives second 1000 and the suffix ".123Z". gmtime_r gives UTC
// and does not depend on the local time zone.
std::string Utc(std::chrono::system_clock::time_point t) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch());
    // Whole seconds only; the milliseconds are added back by the last format argument.
    const std::time_t seconds = static_cast<std::time_t>(ms.count() / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    return FormatText("%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                      static_cast<int>(ms.count() % 1000));
}

// Unknown, and any value the switch does not list, returns null; the caller writes that as JSON
// null in stateFound.
const char* StateName(CameraState s) {
    switch (s) {
    case CameraState::Application:
        return "application";
    case CameraState::BootLoader:
        return "bootloader";
    case CameraState::RomBootLoader:
        return "rom-bootloader";
    case CameraState::Unknown:
        break;
    }
    return nullptr;
}

// Returns JSON null when there is no report or its device list is not known, so "devicesBefore"
// and "devicesAfter" read null, not an empty array. The minor version is padded to two digits:
// major 1 and minor 5 give "1.05".
json Versions(const std::optional<CameraReport>& report) {
    if (!report || !report->devicesKnown)
        return nullptr;
    json devices = json::array();
    for (const CameraReport::Device& d : report->devices)
        devices.push_back({{"name", PrintableText(d.name)},
                           {"version", FormatText("%d.%02d", d.major, d.minor)},
                           {"variant", d.variant}});
    return devices;
}

// Passing sizeof name - 1 keeps the last byte zero, so the buffer stays terminated even if the
// name is cut short. Any failure gives an empty host string.
std::string HostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return PrintableText(name);
}

} // namespace

// Failures do not stop the run here: each missing fact is left as zero or empty, and RunRecordJson
// then shows it that way.
void DescribePacket(RunRecord& record, const std::filesystem::path& packet) {
    record.packetPath = packet.string();
    std::error_code ec;
    // The error_code overload does not throw; on error the size is recorded as 0.
    const auto size = std::filesystem::file_size(packet, ec);
    record.packetSize = ec ? 0 : size;
    std::string error;
    // The digest is cleared on failure, so the JSON shows sha256 as null. The error text is
    // dropped.
    if (!Sha256OfFile(packet, record.packetSha256, error))
        record.packetSha256.clear();
}

std::string RunRecordJson(const RunRecord& r) {
    // The camera's identity as it was found; after the run where nothing answered before.
    const std::optional<CameraReport>& known = r.before ? r.before : r.after;
    // One flag controls serial number, type and subtype together, so these three are all present
    // or all null.
    const bool typed = known && known->typeKnown;
    json j;
    j["tool"] = "qir-programmer-cli";
    j["toolVersion"] = kProductVersion;
    j["host"] = HostName();
    j["command"] = r.command;
    j["port"] = r.port.empty() ? json(nullptr) : json(r.port);
    j["serialNumber"] = typed ? json(known->serialNumber) : json(nullptr);
    j["cameraName"] = known && known->nameKnown ? json(PrintableText(known->name)) : json(nullptr);
    // Four hex digits, zero-padded: a type of 0x12 is written as "0x0012".
    j["cameraType"] = typed ? json(FormatText("0x%04x", known->camType)) : json(nullptr);
    j["cameraSubType"] = typed ? json(FormatText("0x%04x", known->camSubType)) : json(nullptr);
    const char* state = StateName(r.found);
    j["stateFound"] = state ? json(state) : json(nullptr);
    j["devicesBefore"] = Versions(r.before);
    j["devicesAfter"] = Versions(r.after);
    j["packet"] =
        r.packetPath.empty()
            ? json(nullptr)
            : json{{"file", PrintableText(std::filesystem::path(r.packetPath).filename().string())},
                   {"path", PrintableText(r.packetPath)},
                   {"size", r.packetSize},
                   {"sha256", r.packetSha256.empty() ? json(nullptr) : json(r.packetSha256)}};
    j["start"] = Utc(r.start);
    j["end"] = Utc(r.end);
    // Elapsed time as fractional seconds; a run of 2500 ms gives 2.5.
    j["durationSeconds"] = std::chrono::duration<double>(r.end - r.start).count();
    // The same result appears twice: as eight hex digits ("0x00000000" for RESULT_OK) and as a
    // plain number in resultCode.
    j["result"] = FormatText("0x%08x", r.result);
    j["resultCode"] = r.result;
    j["resultText"] = PrintableText(r.resultText);
    j["log"] = PrintableText(r.logPath);
    // An indent of -1 gives one line with no newline, as AppendRecordLine expects. The replace
    // handler substitutes invalid UTF-8 instead of throwing an exception.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool AppendRecordLine(const std::filesystem::path& path, const std::string& line,
                      std::string& error) {
    // O_APPEND puts every write at the current end of the file, even with other writers. O_CREAT
    // makes the file on first use, with mode 0644 limited by the umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot open " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    // One write under the lock: readers and other writers see the whole line or none of it.
    bool ok = ::flock(fd, LOCK_EX) == 0;
    if (!ok)
        error = "cannot lock " + path.string() + ": " + std::strerror(errno);
    // The newline is joined to the line first, so a single write call carries the whole record.
    const std::string whole = line + "\n";
    if (ok) {
        const ssize_t written = ::write(fd, whole.data(), whole.size());
        if (written != static_cast<ssize_t>(whole.size())) {
            error = "cannot write " + path.string() + ": " +
                    (written < 0 ? std::strerror(errno) : "the disk took only part of the record");
            // A part of a line would spoil the next record: take it back.
            if (written > 0) {
                // After a short write, the file's end minus the bytes written is where this record
                // began. Truncating back to that point removes the partial line. The size check
                // keeps the offset from going negative.
                const off_t size = ::lseek(fd, 0, SEEK_END);
                if (size >= written && ::ftruncate(fd, size - written) != 0)
                    error += "; a part of the record is left in it";
            }
            ok = false;
        } else if (::fsync(fd) != 0) {
            error = "cannot flush " + path.string() + " to the disk: " + std::strerror(errno);
            ok = false;
        }
    }
    ::close(fd); // releases the lock
    return ok;
}

} // namespace qir::cli
