/*
 * Writes USB transfers into a pcapng file in the Linux usbmon mmapped format. The constructor
 * opens the file and writes a section header block and one interface block; each Write then wraps
 * a usbmon header and its data in an enhanced packet block, with any pending notes attached as a
 * comment. Every block goes through Put, which enforces the byte limit and flushes. The first
 * failure is kept in m_problem, and from then on every Put refuses. A mutex guards the notes, ids,
 * counters and problem text shared by callers.
 */
#include "camera/UsbCapture.h"

#include "core/ProgLog.h"
#include "core/TickClock.h"

#include <cerrno>
#include <chrono>
#include <cstring>

namespace qir {
namespace {

constexpr std::uint32_t SECTION_HEADER_BLOCK = 0x0A0D0D0A;
constexpr std::uint32_t INTERFACE_BLOCK = 0x00000001;
constexpr std::uint32_t ENHANCED_PACKET_BLOCK = 0x00000006;
constexpr std::uint32_t BYTE_ORDER_MAGIC = 0x1A2B3C4D;
constexpr std::uint16_t OPT_END = 0;
constexpr std::uint16_t OPT_COMMENT = 1;
constexpr std::uint16_t IF_TSRESOL = 9;
constexpr std::uint32_t SNAPLEN = 0x40000;
constexpr std::size_t USBMON_HEADER = 64;

// All fields go out least significant byte first, whatever the host order, one byte at a time.
void Put8(std::string& b, std::uint8_t v) {
    b.push_back(static_cast<char>(v));
}
void Put16(std::string& b, std::uint16_t v) {
    Put8(b, static_cast<std::uint8_t>(v));
    Put8(b, static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::string& b, std::uint32_t v) {
    Put16(b, static_cast<std::uint16_t>(v));
    Put16(b, static_cast<std::uint16_t>(v >> 16));
}
void Put64(std::string& b, std::uint64_t v) {
    Put32(b, static_cast<std::uint32_t>(v));
    Put32(b, static_cast<std::uint32_t>(v >> 32));
}
// pcapng keeps every block and option on a 32-bit boundary.
void Pad(std::string& b) {
    while (b.size() % 4 != 0)
        Put8(b, 0);
}
// The length field holds the unpadded value size: a 5-byte comment gets length 5, then 3 zero
// bytes.
void Option(std::string& b, std::uint16_t code, const std::string& value) {
    Put16(b, code);
    Put16(b, static_cast<std::uint16_t>(value.size()));
    b += value;
    Pad(b);
}

// A block: type, total length, body (padded), total length again.
std::string Block(std::uint32_t type, std::string body) {
    Pad(body);
    std::string b;
    // 12 covers the type, the leading length and the trailing length: a 20-byte body makes a
    // 32-byte block.
    const auto total = static_cast<std::uint32_t>(body.size() + 12);
    Put32(b, type);
    Put32(b, total);
    b += body;
    Put32(b, total);
    return b;
}

// The 64-byte header of the Linux usbmon binary interface (struct usbmon_packet, host order,
// which is little-endian here) and the data after it.
std::string UsbmonPacket(const UsbCaptureEvent& e, std::chrono::microseconds now) {
    std::string p;
    Put64(p, e.id);
    Put8(p, e.submission ? 'S' : 'C');
    Put8(p, e.control ? 2 : 3); // xfer_type: control 2, bulk 3
    Put8(p, e.endpoint);
    Put8(p, e.address.device);
    Put16(p, e.address.bus);
    const bool setup = e.control && e.submission && e.setup != nullptr;
    Put8(p, setup ? 0 : '-');                             // flag_setup
    const bool in = (e.endpoint & 0x80) != 0;
    // With no data captured, the flag is '<' when submission and direction agree (an IN submission
    // or an OUT completion) and '>' otherwise.
    Put8(p, !e.data.empty() ? 0 : (e.submission == in ? '<' : '>')); // flag_data
    // Seconds and the remaining microseconds of the scaled time.
    Put64(p, static_cast<std::uint64_t>(now.count() / 1000000));
    Put32(p, static_cast<std::uint32_t>(now.count() % 1000000));
    // A submission is in progress, as the kernel reports it.
    Put32(p, static_cast<std::uint32_t>(e.submission ? -EINPROGRESS : e.status));
    Put32(p, e.length);
    // Captured bytes, which can be fewer than the transfer length above.
    Put32(p, static_cast<std::uint32_t>(e.data.size())); // len_cap
    if (setup)
        p.append(reinterpret_cast<const char*>(e.setup), 8);
    else
        p.append(8, '\0');
    Put32(p, 0); // interval
    Put32(p, 0); // start_frame
    Put32(p, in ? 0x200 : 0); // xfer_flags: URB_DIR_IN
    Put32(p, 0); // ndesc
    p.append(reinterpret_cast<const char*>(e.data.data()), e.data.size());
    return p;
}

} // namespace

// The time scale is 1e9 divided by the count of Ticks().RealSpan(1000). A count of 1e9 gives 1,
// and a count ten times smaller gives 10.
UsbCapture::UsbCapture(const std::filesystem::path& path, std::uint64_t limit)
    : m_limit(limit), m_path(path),
      m_wallStart(std::chrono::duration_cast<std::chrono::microseconds>(
          std::chrono::system_clock::now().time_since_epoch())),
      m_steadyStart(std::chrono::steady_clock::now()),
      m_timeScale(1e9 / static_cast<double>(Ticks().RealSpan(1000).count())) {
    // On failure m_file stays null, so every later Put, and with it every Write, returns false.
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file) {
        m_problem = "cannot create " + path.string() + ": " + std::strerror(errno);
        return;
    }
    std::string shb;
    Put32(shb, BYTE_ORDER_MAGIC);
    Put16(shb, 1); // version 1.0
    Put16(shb, 0);
    Put64(shb, ~std::uint64_t{0}); // section length unknown
    Option(shb, OPT_END, {});
    std::string idb;
    Put16(idb, LINKTYPE_USB_LINUX_MMAPPED);
    Put16(idb, 0);
    Put32(idb, SNAPLEN);
    Option(idb, IF_TSRESOL, std::string(1, '\x06')); // microseconds
    Option(idb, OPT_END, {});
    // The interface block is written only when the section header went out.
    if (!Put(Block(SECTION_HEADER_BLOCK, shb)) || !Put(Block(INTERFACE_BLOCK, idb)))
        m_problem = "cannot write " + path.string();
}

UsbCapture::~UsbCapture() {
    if (m_file)
        std::fclose(m_file);
}

std::string UsbCapture::Problem() const {
    std::lock_guard lock(m_mutex);
    return m_problem;
}

void UsbCapture::SetLog(CProgLog* log) {
    std::lock_guard lock(m_mutex);
    m_pLog = LogOrDiscard(log);
}

std::uint64_t UsbCapture::NextId() {
    std::lock_guard lock(m_mutex);
    return m_nextId++;
}

// Notes pile up, joined by "; ", until a packet is written successfully; a failed write keeps them
// for the next one.
void UsbCapture::Note(std::string text) {
    std::lock_guard lock(m_mutex);
    if (!m_pendingNote.empty())
        m_pendingNote += "; ";
    m_pendingNote += text;
}

bool UsbCapture::Put(const std::string& block) {
    if (!m_file || !m_problem.empty())
        return false;
    // A block that would cross the limit is not written at all, so the file never exceeds the
    // limit and ends on a whole block.
    if (m_written + block.size() > m_limit) {
        m_problem = "the capture " + m_path.string() + " reached its limit of " +
                    std::to_string(m_limit) + " bytes; later transfers are not in it";
        m_pLog->Write(LOG_ERROR, "UsbCapture: %s", m_problem.c_str());
        return false;
    }
    // Flushed block by block: what is written survives the process.
    if (std::fwrite(block.data(), 1, block.size(), m_file) != block.size() ||
        std::fflush(m_file) != 0) {
        m_problem = "cannot write " + m_path.string() + ": " + std::strerror(errno);
        m_pLog->Write(LOG_ERROR, "UsbCapture: %s", m_problem.c_str());
        return false;
    }
    m_written += block.size();
    return true;
}

std::uint32_t UsbCapture::Write(const UsbCaptureEvent& event) {
    // Times pass as on the tool's clock, so that the waits and timeouts of a run with a fast
    // simulated clock read (and replay) as the camera lived them.
    const std::chrono::duration<double, std::micro> elapsed =
        std::chrono::steady_clock::now() - m_steadyStart;
    // Scaled elapsed time is added to the wall time at start. For example, 2 s of steady time at
    // scale 10 lands 20 s after the start.
    const auto now =
        m_wallStart + std::chrono::microseconds(static_cast<std::int64_t>(elapsed.count() *
                                                                          m_timeScale));
    std::lock_guard lock(m_mutex);
    const std::string packet = UsbmonPacket(event, now);
    std::string epb;
    Put32(epb, 0); // interface
    // The 64-bit timestamp goes out high word first, in microseconds as if_tsresol 6 declares.
    const auto ts = static_cast<std::uint64_t>(now.count());
    Put32(epb, static_cast<std::uint32_t>(ts >> 32));
    Put32(epb, static_cast<std::uint32_t>(ts));
    // Captured and original lengths are equal: the whole usbmon record is kept.
    Put32(epb, static_cast<std::uint32_t>(packet.size()));
    Put32(epb, static_cast<std::uint32_t>(packet.size()));
    epb += packet;
    Pad(epb);
    std::string comment = m_pendingNote;
    if (!event.comment.empty())
        comment += (comment.empty() ? "" : "; ") + event.comment;
    // Truncated because the option length field is 16 bits.
    if (!comment.empty())
        Option(epb, OPT_COMMENT, comment.substr(0, 0xFFFF));
    Option(epb, OPT_END, {});
    // A failed block returns 0 and keeps the notes; otherwise the incremented packet count is
    // returned.
    if (!Put(Block(ENHANCED_PACKET_BLOCK, epb)))
        return 0;
    m_pendingNote.clear();
    return ++m_packets;
}

} // namespace qir
