// A packet loaded against a camera whose every answer comes from outside: the manager's
// LoadPacket (consistency check, camera report, device list, CheckPacketFileCam with
// GetCameraDeviceVersion over the camera's version pages, device images), then the camera report
// and a few version look-ups on their own, with a log attached so that the camera's texts go
// through the log's formatting too.
//
// Input: a four-byte little-endian packet length n, then n packet bytes (fewer when the input
// ends), then the camera's responses as FuzzUsbPlatform reads them. When the packet bytes have a
// layout the target stores their correct checksum in the last entry, so that changed packet
// bytes still reach the camera checks rather than ending at the checksum.
#include "core/ProgLog.h"
#include "core/TickClock.h"
#include "engine/ProgEngine.h"
#include "fuzz/FuzzTempFile.h"
#include "fuzz/FuzzUsbPlatform.h"
#include "manager/ProgManager.h"
#include "packet/FirmwareVersion.h"
#include "packet/PacketChecksum.h"
#include "packet/PacketConstants.h"
#include "packet/PacketIdentity.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <system_error>
#include <vector>

namespace {

using namespace qir;

// Writes the sum of the covered bytes into the last entry's Size field, when there is one.
void RepairChecksum(std::vector<std::uint8_t>& packet) {
    if (packet.size() < PACKET_HEADER_READ_SIZE)
        return;
    const PacketIdentity id =
        IdentifyPacket(std::span<const std::uint8_t>(packet.data(), PACKET_HEADER_READ_SIZE));
    ChecksumRange range;
    if (!id.HasLayout() || !ChecksumRangeOf(id, packet.size(), range))
        return;
    std::uint32_t sum = 0;
    for (std::uint64_t k = range.Begin; k < range.End; ++k)
        sum += packet[k];
    for (int b = 0; b < 4; ++b)
        packet[range.End + static_cast<std::uint64_t>(b)] =
            static_cast<std::uint8_t>(sum >> (8 * b));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4)
        return 0;
    const std::size_t wanted = static_cast<std::size_t>(data[0]) | (std::size_t{data[1]} << 8) |
                               (std::size_t{data[2]} << 16) | (std::size_t{data[3]} << 24);
    const std::size_t n = std::min(wanted, size - 4);
    std::vector<std::uint8_t> packet(data + 4, data + 4 + n);
    RepairChecksum(packet);
    const std::span<const std::uint8_t> responses(data + 4 + n, size - 4 - n);

    const auto& path = fuzz::WriteFuzzFile(packet.data(), packet.size());
    const std::filesystem::path logPath = path.parent_path() / "camera.log";
    const ScopedFastClock fast(100000);
    {
        CProgLog log(logPath);
        log.SetLogBits(LOG_ERROR | LOG_INFO | LOG_TRACE | LOG_VERIFY | LOG_TIME | LOG_DELTA);
        CProgManager manager;
        manager.SetLog(&log);
        // Every camera object the manager makes answers from the same response stream.
        auto stream = std::make_shared<std::span<const std::uint8_t>>(responses);
        manager.SetUsbPlatformFactory([stream] {
            auto usb = std::make_unique<fuzz::FuzzUsbPlatform>(*stream);
            *stream = {};
            return usb;
        });
        manager.Init();
        manager.LoadPacket(path);
        manager.OnGetCameraFW();
        if (CProgEngine* engine = manager.GetEngine()) {
            for (const std::uint32_t position : {0u, 9u, 10u, 25u}) {
                FirmwareVersion version;
                engine->GetCameraDeviceVersion(position, version);
            }
        }
        manager.SetLog(nullptr);
    }
    std::error_code ec;
    std::filesystem::remove(logPath, ec);
    return 0;
}
