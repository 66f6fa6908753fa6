// CheckPacketFile: decides whether a packet file is intact before anything else is read from it,
// and records where each device's firmware data lies (the PacketToc).
//
// The checksum is tested twice: once over the whole covered range, and once as a running sum
// of everything the entry walk covers. The second test catches entries that do not tile the
// area up to the last entry (a wrong Size), which the first cannot see. A walk that leaves the
// file never matches: the bytes it could not read are missing from its sum.
//
// The file is read once: the walk reads only entry headers and device blocks, and when the
// entries end exactly where the last entry lies, the walk covers the same bytes as the range
// and its sum is the range's sum. Only a walk that ends elsewhere is summed on its own.

#include "engine/ProgEngine.h"

#include "camera/CamUpdate.h"
#include "core/InputFile.h"
#include "core/ProgLog.h"
#include "engine/PacketConstraints.h"
#include "packet/EntryWalker.h"
#include "packet/PacketChecksum.h"
#include "packet/PacketConstants.h"

#include <algorithm>
#include <vector>

namespace qir {

namespace {

// Entry limit after a device block: its devices and the block itself, never above the size of
// the PacketToc (DeviceCount may be anything up to 2^32 - 1).
std::uint32_t LimitAfterDeviceBlock(std::uint32_t deviceCount) {
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t{deviceCount} + 1, MAX_PACKET_ENTRIES));
}

// One entry of the walk, with its device block when it is one and could be read.
struct WalkedEntry {
    static constexpr std::size_t NO_BLOCK = static_cast<std::size_t>(-1);
    PacketEntry Entry;
    std::size_t Block = NO_BLOCK; // index into PacketWalk::Blocks
};

// The walk over the entry headers, with the limits the blocks set; no data body is read.
struct PacketWalk {
    std::vector<WalkedEntry> Entries;
    std::vector<DeviceBlock> Blocks;
    bool ReadFailed = false; // a device block could not be read
    WalkEnd End = WalkEnd::WALKING;
    std::uint64_t EndPos = 0;       // where the entry that ended the walk starts
    std::uint32_t StopChecksum = 0; // Size of the header read last, when there is one
};

PacketWalk WalkEntryHeaders(const PacketSource& source, const PacketIdentity& id) {
    PacketWalk walk;
    EntryWalker walker(source, id, MAX_PACKET_ENTRIES);
    PacketEntry entry;
    while (walker.Next(entry)) {
        WalkedEntry walked{entry};
        if (entry.Kind == EntryKind::INTERFACE_BLOCK) {
            walker.SetLimit(std::min(walker.Limit() + 1, MAX_PACKET_ENTRIES));
        } else if (entry.Kind == EntryKind::DEVICE_BLOCK) {
            DeviceBlock block;
            if (walker.ReadDeviceBlock(entry, block)) {
                walker.SetLimit(LimitAfterDeviceBlock(block.DeviceCount));
                walked.Block = walk.Blocks.size();
                walk.Blocks.push_back(block);
            } else {
                walk.ReadFailed = true; // nothing of the block can be trusted
            }
        }
        walk.Entries.push_back(walked);
    }
    walk.End = walker.End();
    walk.EndPos = walker.Position();
    if (walker.HasStopEntry())
        walk.StopChecksum = walker.StopEntry().Header.Size;
    return walk;
}

} // namespace

Result CProgEngine::CheckPacketFile(const std::filesystem::path& path, std::uint32_t options) {
    InputFile file(path);
    if (!file.IsOpen()) {
        m_pLog->Write(LOG_ERROR, "CheckPacketFile open file %s failed", path.string().c_str());
        return ERR_FILE_OPEN;
    }
    m_pLog->Write(LOG_INFO, "CheckPacketFile open file %s done", path.string().c_str());

    m_bPacketChecked = false;
    // The checksum covers nearly every byte: a file larger than any packet is refused before
    // it is read through.
    if (file.Size() > MAX_PACKET_FILE_SIZE) {
        m_pLog->Write(LOG_ERROR,
                      "CheckPacketFile file too large: %llu bytes, a packet has at most %llu",
                      static_cast<unsigned long long>(file.Size()),
                      static_cast<unsigned long long>(MAX_PACKET_FILE_SIZE));
        return ERR_PACKET_FORMAT;
    }
    PacketSource source(file);
    source.SetScan(m_pScan);
    const PacketIdentity id = IdentifyPacket(source);
    if (id.Status == ERR_FILE_READ) {
        m_pLog->Write(LOG_ERROR, "CheckPacketFile read file failed");
        return ERR_FILE_READ;
    }
    if (id.Status != RESULT_OK) {
        m_pLog->Write(LOG_ERROR, "CheckPacketFile unknown format found");
        return ERR_PACKET_FORMAT;
    }

    switch (id.Layout) {
    case PacketLayout::FORMAT0:
        m_pLog->Write(LOG_INFO, "CheckPacketFile file with format version 0");
        if (options & CHECK_OPTION_V2_ONLY) {
            m_pLog->Write(LOG_ERROR, "CheckPacketFile only version 2.xx Files allowed");
            return ERR_PACKET_TOO_OLD;
        }
        break;
    case PacketLayout::FORMAT1:
        m_pLog->Write(LOG_INFO, "CheckPacketFile file with format version 1.08 or smaller");
        if (options & CHECK_OPTION_V2_ONLY) {
            m_pLog->Write(LOG_ERROR, "CheckPacketFile only 2.xx Files allowed");
            return ERR_PACKET_TOO_OLD;
        }
        break;
    case PacketLayout::FORMAT2:
        m_pLog->Write(LOG_INFO, "CheckPacketFile file with format version 2.0");
        break;
    case PacketLayout::NONE:
        break; // versions 109..199: no layout, the last-entry test below refuses them
    }

    EntryHeader last;
    if (ReadLastEntry(source, id, last) != RESULT_OK || last.Code != ENTRY_CODE_LAST) {
        m_pLog->Write(LOG_ERROR, "Wrong last entry found in Packet file");
        return ERR_PACKET_FORMAT;
    }

    // A range that cannot be summed (a data offset beyond the last entry, a read error) adds
    // nothing, so the stored checksum cannot match it.
    std::uint32_t total = 0;
    if (ComputePacketChecksum(source, id, total) != RESULT_OK || total != last.Size) {
        m_pLog->Write(LOG_ERROR, "Wrong checksum found in Packet file");
        return ERR_PACKET_CHECKSUM;
    }

    const PacketWalk walk = WalkEntryHeaders(source, id);
    m_packetToc = PacketToc{};
    Result result = RESULT_OK;
    bool walkCut = false;
    for (const WalkedEntry& walked : walk.Entries) {
        const PacketEntry& entry = walked.Entry;
        if (entry.Kind == EntryKind::INTERFACE_BLOCK) {
            m_pLog->Write(LOG_INFO, "CheckPacketFile device IFSTRUCT_NUM_FH_EXT found");
        } else if (entry.Kind == EntryKind::DEVICE_BLOCK) {
            m_pLog->Write(LOG_INFO, "CheckPacketFile device DEVICE_NUM_FH_EXT found");
            if (walked.Block == WalkedEntry::NO_BLOCK)
                continue;
            const Result r = CheckDeviceBlock(walk.Blocks[walked.Block], options, result);
            if (r != RESULT_OK)
                return r;
        } else {
            // The walker never yields more entries than its limit, which stays at or below
            // the size of the PacketToc.
            if (entry.Index >= m_packetToc.size()) {
                walkCut = true;
                break;
            }
            PacketTocEntry& slot = m_packetToc[entry.Index];
            slot.FirmwareVersion = entry.Header.FirmwareVersion;
            slot.DataPos = entry.BodyPos;
            slot.DataSize = entry.Header.Size;
            if (id.Layout == PacketLayout::FORMAT2) {
                slot.DevCode = entry.Header.Code;
            } else {
                // Older formats name the device by its position in the device table; a
                // position outside the table names no device and leaves DevCode 0.
                if (entry.Header.Code < static_cast<std::uint32_t>(std::max(m_nDevices, 0)))
                    slot.DevCode = m_pDevices[entry.Header.Code].DevCode;
                slot.LoadOffset = entry.Header.LoadOffset;
            }
        }
    }

    if (result != RESULT_OK)
        return result;
    // The sum is compared with the Size of the header read last: the last entry's checksum when
    // the walk reached it, an ordinary entry's Size when it stopped at the limit.
    const bool reachedHeader =
        walk.End == WalkEnd::LAST_ENTRY || walk.End == WalkEnd::LIMIT_REACHED;
    bool readFailed = walk.ReadFailed || walkCut;
    std::uint32_t running = total;
    if (!readFailed && reachedHeader && walk.EndPos != source.Length() - id.EntryHeaderSize) {
        // The entries end before the last entry: their sum is that of the bytes they cover,
        // which for format 0 includes the header bytes before the data.
        running = 0;
        const std::uint64_t begin = id.Layout == PacketLayout::FORMAT0 ? 0 : id.DataOffset;
        readFailed = walk.EndPos < begin || !source.SumRange(begin, walk.EndPos - begin, running);
    }
    if (readFailed || !reachedHeader || running != walk.StopChecksum) {
        m_pLog->Write(LOG_ERROR, "Wrong checksum found in Packet file");
        return ERR_PACKET_CHECKSUM;
    }
    m_bPacketChecked = true;
    return RESULT_OK;
}

// The checks on one device block, in order. Returns the code that ends the walk at once; a
// version range failure only sets result, and a matching camera type clears it.
Result CProgEngine::CheckDeviceBlock(const DeviceBlock& block, std::uint32_t options,
                                     Result& result) {
    const std::size_t records = ValidRecordCount(block);
    if (options & CHECK_OPTION_DEVCODE) {
        m_pLog->Write(LOG_INFO, "CheckPacketFile check for matching DevCode's");
        std::uint64_t pairs = 0;
        for (std::size_t r = 0; r < records; ++r)
            for (int s = 0; s < m_nDevices; ++s)
                if (block.Devices[r].DevCode == m_pDevices[s].DevCode)
                    ++pairs;
        if (block.DeviceCount == 0 || pairs == 0) {
            m_pLog->Write(LOG_ERROR, "No matching DevCode found in Packet file");
            return ERR_DEVCODE_MISMATCH;
        }
        if (pairs != block.DeviceCount) {
            m_pLog->Write(LOG_ERROR, "Not enough matching DevCodes found in Packet file");
            return ERR_DEVCODE_MISMATCH;
        }
    }

    if (m_pCamera == nullptr || !(options & CHECK_OPTION_CAMERA))
        return RESULT_OK;
    m_pLog->Write(LOG_INFO, "CheckPacketFile camera connected & CHECK_OPTION_CAMERA check packet "
                            "constraints");

    if (block.CameraVariant == NO_LIMIT_32) {
        m_pLog->Write(LOG_TRACE, "CheckPacketFile no camera variant check");
    } else if (block.CameraVariant != m_wCamVariant) {
        m_pLog->Write(LOG_ERROR, "CheckPacketFile camera variant 0x%04x not supported",
                      static_cast<unsigned>(m_wCamVariant));
        return ERR_CAM_VARIANT;
    } else {
        m_pLog->Write(LOG_TRACE, "CheckPacketFile overall camera variant ok");
    }

    if (block.SerialNumber == NO_LIMIT_32) {
        m_pLog->Write(LOG_TRACE, "CheckPacketFile no camera serialnumber check");
    } else if (block.SerialNumber != m_dwCamSerial) {
        m_pLog->Write(LOG_ERROR, "CheckPacketFile camera serialnumber %d not supported",
                      static_cast<int>(m_dwCamSerial));
        return ERR_CAM_SERIAL;
    } else {
        m_pLog->Write(LOG_TRACE, "CheckPacketFile camera serialnumber ok %d",
                      static_cast<int>(m_dwCamSerial));
    }

    if (options & CHECK_OPTION_CAMTYPE) {
        m_pLog->Write(LOG_INFO, "CheckPacketFile check for matching camtype's");
        bool found = false;
        for (const CamTypeEntry& e : block.CamTypes) {
            if (CamTypeMatches(e, m_wCamType, m_wCamSubType)) {
                m_pLog->Write(LOG_TRACE, e.SubType == CamTypeEntry::ANY_SUBTYPE
                                             ? "CheckPacketFile matching camtype found, no "
                                               "subtyp check"
                                             : "CheckPacketFile matching camtype + subtype "
                                               "found");
                result = RESULT_OK;
                found = true;
                break;
            }
            m_pLog->Write(LOG_TRACE, "CheckPacketFile no camtype check");
        }
        if (!found) {
            m_pLog->Write(LOG_ERROR,
                          "CheckPacketFile camera connected camtyp 0x%04x, subtyp 0x%04x not "
                          "found in packet",
                          static_cast<unsigned>(m_wCamType), static_cast<unsigned>(m_wCamSubType));
            return ERR_CAM_TYPE;
        }
    }

    if (options & CHECK_OPTION_VERSION) {
        m_pLog->Write(LOG_INFO, "CheckPacketFile check for firmware version range");
        // s is a position of the device table (at most 32), so it always has a range entry.
        const int positions = std::min(m_nDevices, ENGINE_MAX_DEVICES);
        for (std::size_t r = 0; r < records; ++r) {
            for (int s = 0; s < positions; ++s) {
                if (m_pDevices[s].DevCode != block.Devices[r].DevCode)
                    continue;
                FirmwareVersion installed;
                if (GetCameraDeviceVersion(static_cast<std::uint32_t>(s), installed) != RESULT_OK)
                    continue;
                const auto broken = FirstBrokenLimit(block.VersionRanges[s], installed);
                if (!broken)
                    continue;
                m_pLog->Write(LOG_ERROR, "CheckPacketFile camera %s device %d %s",
                              LimitWhat(*broken), s, LimitHow(*broken));
                result = ERR_CAM_VERSION;
                break;
            }
        }
    }
    return RESULT_OK;
}

} // namespace qir
