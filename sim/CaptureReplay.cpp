/*
 * Replays a recorded USB session of the camera to a simulated host, one transfer at a time and
 * strictly in order. The capture's transfers, minus those of other devices, are matched against
 * each bulk or control call the host makes. The first mismatch is kept as the divergence, and
 * every later call then fails. A matched transfer sleeps for as long as it took in the capture,
 * then hands back the recorded status and IN data. Open notes in transfer comments, together with
 * the capture's timing, decide which device an open or presence query finds. All state is guarded
 * by m_mutex, which is released only for the sleep.
 */
#include "sim/CaptureReplay.h"

#include "camera/CamUpdateFx3.h"
#include "camera/CommandCodes.h"
#include "camera/Telegram.h"
#include "core/Format.h"
#include "core/ProgLog.h"
#include "core/Settings.h"
#include "core/TickClock.h"
#include "sim/SimUsbPlatform.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <utility>

namespace qir::sim {
namespace {

// A device at a new address counts as there this long before the host first used it in the
// capture: the host opened it (and found it) a moment before its first transfer.
constexpr std::uint32_t APPEAR_MARGIN_MS = 50;
// Bytes shown of a transfer's data in a message.
constexpr std::size_t SHOWN_BYTES = 16;

// At most SHOWN_BYTES bytes are shown as space-separated hex pairs, so a 20-byte buffer prints 16
// pairs followed by " ...".
std::string Hex(const std::uint8_t* data, std::size_t size) {
    std::string text;
    for (std::size_t k = 0; k < std::min(size, SHOWN_BYTES); ++k)
        text += FormatText(k == 0 ? "%02x" : " %02x", data[k]);
    if (size > SHOWN_BYTES)
        text += " ...";
    return text;
}

// Bit 0x80 of the endpoint marks IN. An IN bulk shows only the length asked for, because its data
// comes from the device.
std::string Describe(bool control, std::uint8_t endpoint, const std::uint8_t* setup,
                     const std::uint8_t* data, std::uint32_t length) {
    const bool in = (endpoint & 0x80) != 0;
    if (control)
        return FormatText("a control request %s (setup %s)", in ? "IN" : "OUT",
                          Hex(setup, 8).c_str());
    if (in)
        return FormatText("a bulk IN on 0x%02x for %u bytes", endpoint, length);
    return FormatText("a bulk OUT on 0x%02x of %u bytes (%s)", endpoint, length,
                      Hex(data, length).c_str());
}

// An IN transfer is described by the length the host requested, an OUT one by the bytes it
// carried.
std::string Describe(const CapturedTransfer& t) {
    return Describe(t.control, t.endpoint, t.setup.data(), t.out.data(),
                    (t.endpoint & 0x80) != 0 ? t.requested
                                             : static_cast<std::uint32_t>(t.out.size()));
}

bool SameAddress(const UsbAddress& a, const UsbAddress& b) {
    return a.bus == b.bus && a.device == b.device;
}

// The platform status of a transfer that failed with a usbmon status.
UsbPipeStatus FailedPipeStatus(std::int32_t status) {
    // usbmon stores failures as negative errno values, hence the negation: -EPIPE becomes a stall.
    // Status 0 also falls to the default branch, so it maps to a timeout.
    switch (-status) {
    case ENODEV:
    case ESHUTDOWN:
    case EPROTO:
        return {SIM_OS_NO_DEVICE, USB_STATUS_DEVICE_GONE};
    case EPIPE:
        return {SIM_OS_STALL, SIM_USB_STATUS_STALL};
    case EOVERFLOW:
        return {SIM_OS_OVERFLOW, SIM_USB_STATUS_BABBLE};
    case EBADF:
        return {SIM_OS_NOT_OPEN, 0};
    default:
        // Cancelled on the host: a timeout.
        return {SIM_OS_TIMEOUT, SIM_USB_STATUS_CANCELED};
    }
}

// Whether byte `at` of a telegram is one the host fills from its clock, so that no two runs
// send it alike: the tick and its guarded copy in the request to restart into the boot loader,
// and so that telegram's checksum. A camera checks that the two agree, not what they are.
bool FromHostClock(const std::vector<std::uint8_t>& telegram, std::size_t at) {
    // Only a telegram of at least 40 bytes whose first 16-bit value is the reboot command is
    // exempted; in every other telegram each byte must match. If the 16-bit value at offset 2 is
    // 48, the exempt checksum byte is byte 47.
    if (telegram.size() < 40 || GetU16(telegram.data()) != CMD_REBOOT_BOOTLOADER)
        return false;
    return (at >= 32 && at < 40) || at + 1 == GetU16(telegram.data() + 2);
}

// True only for ENODEV, ESHUTDOWN and EPROTO. A status of 0 maps to the timeout case, so it is not
// gone.
bool DeviceGone(std::int32_t status) {
    return FailedPipeStatus(status).usbStatus == USB_STATUS_DEVICE_GONE;
}

} // namespace

namespace {

// A host's capture of a whole bus holds other devices too: those whose descriptor names another
// device than the camera's are left out.
std::vector<CapturedTransfer> CameraTransfers(UsbCaptureContents& capture) {
    // A transfer is kept when no descriptor names its address, or when the one that does lies in
    // the camera set. Kept transfers are moved out, which leaves capture.transfers unusable
    // afterwards.
    std::vector<CapturedTransfer> kept;
    for (CapturedTransfer& t : capture.transfers) {
        const auto other = std::find_if(capture.devices.begin(), capture.devices.end(),
                                        [&t](const CapturedDevice& d) {
                                            return d.bus == t.bus && d.device == t.device &&
                                                   !InCameraDeviceSet(d.vendorId, d.productId);
                                        });
        if (other == capture.devices.end())
            kept.push_back(std::move(t));
    }
    return kept;
}

} // namespace

// m_deviceOf and m_openRecords are sized from m_transfers, which relies on m_transfers being
// declared before them. The extra slot in m_openRecords lets NextRecord index the position past
// the last transfer and find it empty. ReadOpenRecords must run before GuessDevices, which reads
// those records.
CaptureReplay::CaptureReplay(UsbCaptureContents capture)
    : m_transfers(CameraTransfers(capture)), m_deviceOf(m_transfers.size()),
      m_openRecords(m_transfers.size() + 1), m_lastEnd(GetTickCount32()) {
    ReadOpenRecords();
    GuessDevices(capture.devices);
}

// The emptiness check looks at the capture before other devices' transfers are filtered out.
std::shared_ptr<CaptureReplay> CaptureReplay::Load(const std::filesystem::path& path,
                                                   std::string& error) {
    UsbCaptureContents capture;
    if (!ReadUsbCapture(path, capture, error))
        return nullptr;
    if (capture.transfers.empty()) {
        error = path.string() + ": holds no bulk transfer or vendor request to replay";
        return nullptr;
    }
    return std::make_shared<CaptureReplay>(std::move(capture));
}

// Each comment is split on "; ", and every note that parses becomes a record on its transfer. For
// example, "open failed 3 times, 0 devices; open 1234:5678, bus 2 device 7" yields a failed record
// counted three times and a successful one. The repeated form is tried first. A count of 0 is
// raised to 1, so Open consumes the record at least once.
void CaptureReplay::ReadOpenRecords() {
    for (std::size_t k = 0; k < m_transfers.size(); ++k) {
        const std::string& comment = m_transfers[k].comment;
        for (std::size_t at = 0; at < comment.size();) {
            const std::size_t end = std::min(comment.find("; ", at), comment.size());
            const std::string note = comment.substr(at, end - at);
            at = end + 2;
            OpenRecord r;
            unsigned vid = 0, pid = 0, bus = 0, device = 0, times = 0;
            int devices = 0;
            if (std::sscanf(note.c_str(), "open failed %u times, %d devices", &times, &devices) ==
                2) {
                r.times = std::max(times, 1u);
                r.devices = devices;
            } else if (std::sscanf(note.c_str(), "open failed, %d devices", &devices) == 1) {
                r.devices = devices;
            } else if (std::sscanf(note.c_str(), "open %x:%x, bus %u device %u", &vid, &pid, &bus,
                                   &device) == 4) {
                r.ok = true;
                r.device = {static_cast<std::uint16_t>(vid),
                            static_cast<std::uint16_t>(pid),
                            {static_cast<std::uint16_t>(bus), static_cast<std::uint8_t>(device)}};
            } else {
                // Unparsed notes add no record and leave m_recordsOpens as it is.
                continue;
            }
            m_openRecords[k].push_back(r);
            m_recordsOpens = true;
        }
    }
}

void CaptureReplay::GuessDevices(const std::vector<CapturedDevice>& described) {
    // What each address was asked, for the devices nothing describes.
    std::map<std::pair<std::uint16_t, std::uint8_t>, bool> bulkAt;
    for (const CapturedTransfer& t : m_transfers)
        bulkAt[{t.bus, t.device}] |= !t.control;
    const ReplayDevice* opened = nullptr;
    // opened carries the last successful open seen up to and including this transfer. Any later
    // transfer at the same address takes that device's full identity.
    for (std::size_t k = 0; k < m_transfers.size(); ++k) {
        const CapturedTransfer& t = m_transfers[k];
        for (const OpenRecord& r : m_openRecords[k])
            if (r.ok)
                opened = &r.device;
        ReplayDevice& d = m_deviceOf[k];
        d.address = {t.bus, t.device};
        if (opened && SameAddress(opened->address, d.address)) {
            d = *opened;
            continue;
        }
        // The search runs in reverse, so the last descriptor for an address wins. Without one, an
        // address used for bulk is taken for the camera application and a control-only address for
        // the FX3 boot loader.
        const auto it = std::find_if(described.rbegin(), described.rend(), [&](const auto& c) {
            return c.bus == t.bus && c.device == t.device;
        });
        if (it != described.rend()) {
            d.vendorId = it->vendorId;
            d.productId = it->productId;
        } else if (bulkAt[{t.bus, t.device}]) {
            d.vendorId = CameraVendorId();
            d.productId = CAMERA_APP_PRODUCT_ID;
        } else {
            d.vendorId = FX3_BOOT_VENDOR_ID;
            d.productId = FX3_BOOT_PRODUCT_ID;
        }
    }
}

// m_at.record indexes the next unconsumed record of the transfer about to play; the result is null
// once all of them are used.
const CaptureReplay::OpenRecord* CaptureReplay::NextRecord() const {
    const auto& records = m_openRecords[m_at.transfer];
    return m_at.record < records.size() ? &records[m_at.record] : nullptr;
}

void CaptureReplay::SetLog(CProgLog* log) {
    std::lock_guard lock(m_mutex);
    m_pLog = LogOrDiscard(log);
}

// Only the first divergence is kept and logged. Callers hold m_mutex.
void CaptureReplay::Diverge(std::string what) {
    if (!m_divergence.empty())
        return;
    m_divergence = std::move(what);
    m_pLog->Write(LOG_ERROR, "replay: %s", m_divergence.c_str());
}

// The cases are tried in order: an open device, recorded opens, the end of the capture, then
// capture timing. Timing example: the previous transfer completed at 1,000,000 us and the next was
// submitted at 1,300,000 us, a gap of 300 ms. The device then appears once 250 ms have passed
// since the last replayed transfer ended. The cap of 2^30 ms keeps the gap within 32 bits.
CaptureReplay::Presence CaptureReplay::PresentLocked(bool hostOpen) const {
    if (!m_divergence.empty())
        return {};
    if (hostOpen && !m_gone && m_current)
        return {1, *m_current};
    const std::size_t next = m_at.transfer;
    const ReplayDevice seen =
        m_current.value_or(next < m_transfers.size() ? m_deviceOf[next] : ReplayDevice{});
    if (m_recordsOpens) {
        // As the last open found it, else as the next one will.
        if (m_usedRecord)
            return {m_devices, seen};
        if (const OpenRecord* r = NextRecord())
            return r->ok ? Presence{1, r->device} : Presence{r->devices, seen};
    }
    if (next == m_transfers.size())
        return m_gone || !m_current ? Presence{} : Presence{1, *m_current};
    // The device of the next transfer: there already, or there once it took as long to appear
    // as it did in the capture.
    const ReplayDevice& coming = m_deviceOf[next];
    // The first transfer's device counts as present from the start, as does a device at an
    // unchanged address that is not gone.
    if (next == 0 || (!m_gone && SameAddress(seen.address, coming.address)))
        return {1, coming};
    const CapturedTransfer& before = m_transfers[next - 1];
    const std::uint64_t gapUs = m_transfers[next].submittedUs > before.completedUs
                                    ? m_transfers[next].submittedUs - before.completedUs
                                    : 0;
    const auto gap = static_cast<std::uint32_t>(std::min<std::uint64_t>(gapUs / 1000, 1u << 30));
    if (TicksSince(m_lastEnd) + APPEAR_MARGIN_MS >= gap)
        return {1, coming};
    return {};
}

CaptureReplay::Presence CaptureReplay::Present(bool hostOpen) const {
    std::lock_guard lock(m_mutex);
    return PresentLocked(hostOpen);
}

// Without open records, an open finds whatever PresentLocked reports. With them, each call
// consumes one occurrence of the next record. An open for which no record remains before a
// transfer is a divergence.
std::optional<ReplayDevice> CaptureReplay::Open() {
    std::lock_guard lock(m_mutex);
    if (!m_divergence.empty() || !m_recordsOpens)
        return OpenedLocked();
    const OpenRecord* r = NextRecord();
    if (r == nullptr) {
        if (m_at.transfer < m_transfers.size()) {
            Diverge(FormatText("transfer %u (capture packet %u): the host opened a device once "
                               "more before it than the capture shows",
                               m_transfers[m_at.transfer].number,
                               m_transfers[m_at.transfer].packet));
            return std::nullopt;
        }
        // Past the capture's last transfer its comments are not kept: the device stays as the
        // last transfer left it.
        return OpenedLocked();
    }
    const OpenRecord record = *r;
    // A record counted three times advances only on the third open; repeat then restarts at 0.
    if (++m_at.repeat >= record.times) {
        ++m_at.record;
        m_at.repeat = 0;
    }
    m_usedRecord = true;
    // A failed open still sets the device count that PresentLocked reports until the next transfer
    // plays.
    m_devices = record.ok ? 1 : record.devices;
    if (!record.ok)
        return std::nullopt;
    m_gone = false;
    m_current = record.device;
    return record.device;
}

// Whatever device PresentLocked reports becomes current and not gone.
std::optional<ReplayDevice> CaptureReplay::OpenedLocked() {
    const Presence p = PresentLocked(false);
    if (p.count == 0)
        return std::nullopt;
    m_current = p.device;
    m_gone = false;
    return p.device;
}

// Returns an empty string on a match; otherwise it says what differs. Kind and endpoint are
// compared first, then the setup packet. For IN only a bulk length is compared, since a control
// length is part of the setup. For OUT the length and every byte are compared, except clock-filled
// bytes on the bulk OUT endpoint.
std::string CaptureReplay::Difference(const CapturedTransfer& t, bool control,
                                      std::uint8_t endpoint, const std::uint8_t* setup,
                                      const std::uint8_t* data, std::uint32_t length) const {
    const bool in = (endpoint & 0x80) != 0;
    if (t.control != control || t.endpoint != endpoint)
        return "the capture has " + Describe(t);
    if (control && !std::equal(t.setup.begin(), t.setup.end(), setup))
        return "setup " + Hex(setup, 8) + " where the capture has " + Hex(t.setup.data(), 8);
    if (in) {
        if (!control && t.requested != length)
            return FormatText("the host asked for %u bytes where the capture asked for %u", length,
                              t.requested);
        return {};
    }
    if (t.out.size() != length)
        return FormatText("%u bytes sent where the capture has %zu: %s", length, t.out.size(),
                          Describe(t).c_str());
    for (std::size_t at = 0; at < t.out.size(); ++at)
        if (data[at] != t.out[at] && !(endpoint == BULK_OUT_ENDPOINT && FromHostClock(t.out, at)))
            return FormatText("byte %zu is 0x%02x where the capture has 0x%02x", at, data[at],
                              t.out[at]);
    return {};
}

// The caller must hold m_mutex. On success the cursor moves to the next transfer and its open
// records start from the first. The transfer's device becomes current. An unused open record still
// pending at this point counts as a divergence.
const CapturedTransfer* CaptureReplay::Match(bool control, std::uint8_t endpoint,
                                             const std::uint8_t* setup, const std::uint8_t* data,
                                             std::uint32_t length) {
    if (!m_divergence.empty())
        return nullptr;
    const std::string host = Describe(control, endpoint, setup, data, length);
    if (m_at.transfer == m_transfers.size()) {
        Diverge(FormatText("transfer %u: the host made %s; the capture ends before it",
                           m_transfers.empty() ? 1 : m_transfers.back().number + 1, host.c_str()));
        return nullptr;
    }
    const CapturedTransfer& t = m_transfers[m_at.transfer];
    std::string difference = Difference(t, control, endpoint, setup, data, length);
    if (difference.empty() && m_recordsOpens && NextRecord() != nullptr)
        difference = "the capture shows the host opening a device before it, which it did not";
    if (!difference.empty()) {
        Diverge(FormatText("transfer %u (capture packet %u): the host made %s: %s", t.number,
                           t.packet, host.c_str(), difference.c_str()));
        return nullptr;
    }
    m_current = m_deviceOf[m_at.transfer];
    ++m_at.transfer;
    m_at.record = 0;
    m_at.repeat = 0;
    m_usedRecord = false;
    return &t;
}

// Rounded to the nearest millisecond, so 1,499 us gives 1 ms and 1,500 us gives 2 ms, capped at
// limit. An incomplete transfer, or one with no positive span, takes no time.
std::uint32_t CaptureReplay::Duration(const CapturedTransfer& t, std::uint32_t limit) {
    if (!t.completed || t.completedUs <= t.submittedUs)
        return 0;
    const std::uint64_t ms = (t.completedUs - t.submittedUs + 500) / 1000;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(ms, limit));
}

// After a divergence the call reports a vanished device and zero length. Only a status of 0
// returns true.
bool CaptureReplay::Bulk(std::uint8_t endpoint, std::uint8_t* data, std::uint32_t& length,
                         std::uint32_t timeoutMs, UsbPipeStatus& status) {
    const CapturedTransfer* t = nullptr;
    {
        std::lock_guard lock(m_mutex);
        t = Match(false, endpoint, nullptr, data, length);
        if (t == nullptr) {
            length = 0;
            status = {SIM_OS_NO_DEVICE, USB_STATUS_DEVICE_GONE};
            return false;
        }
    }
    // The transfers are immutable once read: the answer is read outside the lock.
    SleepTicks(Duration(*t, timeoutMs));
    std::lock_guard lock(m_mutex);
    m_lastEnd = GetTickCount32();
    const bool in = (endpoint & 0x80) != 0;
    // A transfer the capture never saw complete is replayed as a vanished device.
    const std::int32_t captured = t->completed ? t->status : -ENODEV;
    m_gone = DeviceGone(captured);
    // An overflowed IN still delivers its data, cut to the host's buffer length.
    if (in && (captured == 0 || captured == -EOVERFLOW)) {
        const auto moved = static_cast<std::uint32_t>(std::min<std::size_t>(t->in.size(), length));
        std::copy_n(t->in.begin(), moved, data);
        length = moved;
    } else if (captured != 0) {
        length = 0;
    }
    status = captured == 0 ? UsbPipeStatus{} : FailedPipeStatus(captured);
    return captured == 0;
}

bool CaptureReplay::Control(const std::array<std::uint8_t, 8>& setup, std::uint8_t* data,
                            std::uint32_t& transferred) {
    transferred = 0;
    const bool in = (setup[0] & 0x80) != 0;
    // wLength is little-endian in setup bytes 6 and 7. The endpoint is derived from the direction
    // bit, so direction mismatches surface in Difference.
    const auto length = static_cast<std::uint32_t>(setup[6] | setup[7] << 8);
    const CapturedTransfer* t = nullptr;
    {
        std::lock_guard lock(m_mutex);
        t = Match(true, in ? 0x80 : 0x00, setup.data(), data, length);
        if (t == nullptr)
            return false;
    }
    SleepTicks(Duration(*t, USB_CONTROL_TIMEOUT_MS));
    std::lock_guard lock(m_mutex);
    m_lastEnd = GetTickCount32();
    const std::int32_t captured = t->completed ? t->status : -ENODEV;
    m_gone = DeviceGone(captured);
    if (captured != 0)
        return false;
    // An IN with no buffer reports 0 bytes, while an OUT reports the full requested length.
    if (in && data != nullptr) {
        transferred = static_cast<std::uint32_t>(std::min<std::size_t>(t->in.size(), length));
        std::copy_n(t->in.begin(), transferred, data);
    } else if (!in) {
        transferred = length;
    }
    return true;
}

std::string CaptureReplay::Divergence() const {
    std::lock_guard lock(m_mutex);
    return m_divergence;
}

// Empty only when every transfer played without divergence; otherwise it gives the divergence or
// the first unplayed transfer.
std::string CaptureReplay::Verdict() const {
    std::lock_guard lock(m_mutex);
    if (!m_divergence.empty() || m_at.transfer == m_transfers.size())
        return m_divergence;
    const CapturedTransfer& t = m_transfers[m_at.transfer];
    return FormatText("transfer %u (capture packet %u): the run ended without it: %s", t.number,
                      t.packet, Describe(t).c_str());
}

std::uint32_t CaptureReplay::TransfersPlayed() const {
    std::lock_guard lock(m_mutex);
    return static_cast<std::uint32_t>(m_at.transfer);
}

std::uint32_t CaptureReplay::TransferCount() const {
    std::lock_guard lock(m_mutex);
    return static_cast<std::uint32_t>(m_transfers.size());
}

} // namespace qir::sim
