/*
 * Reads the whole capture into memory and walks its pcapng blocks once. Section header blocks
 * start a new interface list, interface blocks record each interface's link type, and enhanced
 * packet blocks carry one usbmon record each. A submission opens a transfer and remembers its
 * index under the URB tag; the completion or error event with that tag fills in status, returned
 * data and time. The kernel's device-descriptor reads are tracked by tag separately, and their
 * completions become the device list.
 */
#include "sim/UsbCaptureReader.h"

#include "camera/Telegram.h"
#include "core/InputFile.h"

#include <iterator>
#include <map>

namespace qir::sim {
namespace {

constexpr std::uint32_t SECTION_HEADER_BLOCK = 0x0A0D0D0A;
constexpr std::uint32_t INTERFACE_BLOCK = 0x00000001;
constexpr std::uint32_t ENHANCED_PACKET_BLOCK = 0x00000006;
constexpr std::uint32_t BYTE_ORDER_MAGIC = 0x1A2B3C4D;
constexpr std::uint16_t LINKTYPE_USB_LINUX = 189;        // 48-byte usbmon header
constexpr std::uint16_t LINKTYPE_USB_LINUX_MMAPPED = 220; // 64-byte usbmon header
constexpr std::uint16_t OPT_COMMENT = 1;
// Larger files are refused before reading, since the whole file is held in memory.
constexpr std::size_t MAX_CAPTURE = 1ull << 30;

// Two 32-bit words, the first as the low half.
std::uint64_t GetU64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(GetU32(p)) | static_cast<std::uint64_t>(GetU32(p + 4)) << 32;
}

} // namespace

bool ReadUsbCapture(const std::filesystem::path& path, UsbCaptureContents& contents,
                    std::string& error) {
    // Reset first so nothing from an earlier call survives; on a later failure the transfers read
    // so far stay in `contents`.
    contents = {};
    std::vector<CapturedTransfer>& transfers = contents.transfers;
    InputFile file(path);
    if (!file.IsRegular()) {
        error = path.string() + ": not a readable file";
        return false;
    }
    if (file.Size() > MAX_CAPTURE) {
        error = path.string() + ": larger than a capture of a run can be";
        return false;
    }
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file.Stream())),
                                          std::istreambuf_iterator<char>());
    std::vector<std::uint16_t> linkTypes;
    std::map<std::uint64_t, std::size_t> pending; // URB tag -> its transfer
    std::map<std::uint64_t, bool> descriptorReads; // URB tags of GET_DESCRIPTOR(DEVICE)
    std::uint32_t packet = 0;
    std::size_t at = 0;
    // Each block is its type, its total length, a body and the length repeated; 12 bytes is the
    // smallest block, so a shorter tail is ignored.
    while (at + 12 <= bytes.size()) {
        const std::uint32_t type = GetU32(&bytes[at]);
        const std::uint32_t length = GetU32(&bytes[at + 4]);
        if (length < 12 || length % 4 != 0 || at + length > bytes.size() ||
            GetU32(&bytes[at + length - 4]) != length) {
            error = path.string() + ": damaged block at byte " + std::to_string(at);
            return false;
        }
        const std::uint8_t* body = &bytes[at + 8];
        const std::size_t bodySize = length - 12;
        // Breaking with `at` still 0 lets the check after the loop report that the file is not
        // pcapng.
        if (at == 0 && type != SECTION_HEADER_BLOCK)
            break;
        if (type == SECTION_HEADER_BLOCK) {
            // Only the little-endian byte-order magic is accepted; a big-endian file reads it
            // reversed.
            if (bodySize < 16 || GetU32(body) != BYTE_ORDER_MAGIC) {
                error = path.string() + ": not a little-endian pcapng capture";
                return false;
            }
            // Interface ids count from 0 again in each section.
            linkTypes.clear();
        } else if (type == INTERFACE_BLOCK && bodySize >= 8) {
            linkTypes.push_back(GetU16(body));
        } else if (type == ENHANCED_PACKET_BLOCK && bodySize >= 20) {
            ++packet;
            const std::uint32_t interface = GetU32(body);
            const std::uint32_t captured = GetU32(body + 12);
            // The first 20 body bytes are interface id, two timestamp words, captured length and
            // original length; the data follows.
            if (interface >= linkTypes.size() || 20 + std::size_t{captured} > bodySize) {
                error = path.string() + ": damaged packet " + std::to_string(packet);
                return false;
            }
            const std::uint16_t linkType = linkTypes[interface];
            const std::size_t header = linkType == LINKTYPE_USB_LINUX_MMAPPED ? 64
                                       : linkType == LINKTYPE_USB_LINUX      ? 48
                                                                             : 0;
            if (header == 0) {
                error = path.string() + ": packet " + std::to_string(packet) +
                        " is not a usbmon packet (link type " + std::to_string(linkType) + ")";
                return false;
            }
            // A record cut shorter than the usbmon header is skipped but still counts in `packet`.
            if (captured < header)
                continue;
            const std::uint8_t* p = body + 20;
            // The packet's comments, from the options after its padded data.
            std::string comment;
            // Options begin after the data padded to 4 bytes: captured 70 gives o = 20 + 72 = 92.
            // Each option is code, size and a value padded to 4; code 0 ends them.
            for (std::size_t o = 20 + (captured + 3) / 4 * 4; o + 4 <= bodySize;) {
                const std::uint16_t code = GetU16(body + o);
                const std::uint16_t size = GetU16(body + o + 2);
                if (code == 0 || o + 4 + size > bodySize)
                    break;
                if (code == OPT_COMMENT)
                    comment.append(reinterpret_cast<const char*>(body + o + 4), size);
                o += 4 + (size + 3u) / 4 * 4;
            }
            const std::uint64_t id = GetU64(p);
            const char event = static_cast<char>(p[8]);
            const std::uint8_t xferType = p[9];
            const std::uint8_t endpoint = p[10];
            const bool setupPresent = p[14] == 0;
            const auto status = static_cast<std::int32_t>(GetU32(p + 28));
            const std::uint32_t urbLength = GetU32(p + 32);
            const std::uint32_t dataLength = GetU32(p + 36);
            const std::size_t dataAt = header;
            // The snapshot may have cut the data, so only what was captured is kept.
            const std::size_t have = std::min<std::size_t>(dataLength, captured - header);
            const std::vector<std::uint8_t> data(p + dataAt, p + dataAt + have);
            const bool control = xferType == 2;
            // Seconds and microseconds fields combined into microseconds.
            const std::uint64_t timeUs = GetU64(p + 16) * 1000000u + GetU32(p + 24);
            if (event == 'S') {
                // The kernel's own requests (standard type) are not the tool's.
                if (control && setupPresent && (p[40] & 0x60) == 0) {
                    // bmRequestType 0x80, bRequest 6 (GET_DESCRIPTOR), descriptor type 1 in the
                    // high byte of wValue.
                    if (p[40] == 0x80 && p[41] == 6 && p[43] == 1) // the device descriptor
                        descriptorReads[id] = true;
                    continue;
                }
                // Transfer type 2 is control and 3 bulk; other types are dropped.
                if (xferType != 2 && xferType != 3)
                    continue;
                CapturedTransfer t;
                t.number = static_cast<std::uint32_t>(transfers.size() + 1);
                t.packet = packet;
                t.control = control;
                t.endpoint = endpoint;
                if (control && setupPresent)
                    std::copy(p + 40, p + 48, t.setup.begin());
                if ((endpoint & 0x80) == 0)
                    t.out = data;
                t.requested = urbLength;
                t.bus = GetU16(p + 12);
                t.device = p[11];
                t.submittedUs = timeUs;
                t.comment = comment;
                // An index rather than a reference, because push_back may move the vector's
                // elements.
                pending[id] = transfers.size();
                transfers.push_back(std::move(t));
            } else if (event == 'C' || event == 'E') {
                // idVendor and idProduct sit at offsets 8 and 10 of the device descriptor, so 12
                // bytes are needed.
                if (descriptorReads.erase(id) != 0 && status == 0 && data.size() >= 12) {
                    contents.devices.push_back(
                        {GetU16(p + 12), p[11], GetU16(&data[8]), GetU16(&data[10])});
                    continue;
                }
                const auto it = pending.find(id);
                // Completions of submissions that were not kept, or were submitted before the
                // capture began, are ignored.
                if (it == pending.end())
                    continue;
                CapturedTransfer& t = transfers[it->second];
                pending.erase(it);
                t.completed = true;
                t.completedUs = timeUs;
                // -71 is -EPROTO.
                t.status = event == 'E' ? -71 : status; // an error event: -EPROTO
                if (endpoint & 0x80)
                    t.in = data;
                if (!comment.empty())
                    t.comment += (t.comment.empty() ? "" : "; ") + comment;
            }
        }
        at += length;
    }
    // Reached when the first block was not a section header or the file is shorter than one block.
    if (at == 0) {
        error = path.string() + ": not a pcapng capture";
        return false;
    }
    return true;
}

} // namespace qir::sim
