/*
 * Wraps another UsbPlatform and mirrors each bulk and control transfer into a UsbCapture as a
 * submission event followed by a completion event. It also writes notes for opens, closes and
 * failed opens; the other queries pass straight through. Failed opens are counted, not noted one
 * by one. The count is written as one note when the device count changes, and on a successful
 * open, a close, a transfer or destruction. Each transfer also writes a trace log line naming its
 * submission and completion packet numbers, and the completion number is kept for LastPacket.
 */
#include "camera/CapturingUsbPlatform.h"

#include "core/Format.h"
#include "core/ProgLog.h"

#include <cerrno>

namespace qir {
namespace {

// libusb's codes for a halted endpoint and a babbling device (LIBUSB_ERROR_PIPE and
// LIBUSB_ERROR_OVERFLOW), which the libusb platform passes on as its os status.
constexpr auto LIBUSB_PIPE = static_cast<std::uint32_t>(-9);
constexpr auto LIBUSB_OVERFLOW = static_cast<std::uint32_t>(-8);

// The status usbmon shows for a transfer that did not complete: the device gone, the endpoint
// halted, a babble, no device open, or else the transfer cancelled on the host (a timeout).
// The simulated bus reports errno values, the libusb platform libusb's codes.
std::int32_t FailedStatus(const UsbPipeStatus& status) {
    // Device-gone is checked first, so it wins over any os status; every status not listed becomes
    // -ENOENT.
    if (status.usbStatus == USB_STATUS_DEVICE_GONE)
        return -ENODEV;
    if (status.osStatus == EPIPE || status.osStatus == LIBUSB_PIPE)
        return -EPIPE;
    if (status.osStatus == EOVERFLOW || status.osStatus == LIBUSB_OVERFLOW)
        return -EOVERFLOW;
    if (status.osStatus == EBADF)
        return -EBADF;
    return -ENOENT;
}

} // namespace

CapturingUsbPlatform::CapturingUsbPlatform(std::unique_ptr<UsbPlatform> inner,
                                           std::shared_ptr<UsbCapture> capture)
    : m_inner(std::move(inner)), m_capture(std::move(capture)) {}

void CapturingUsbPlatform::SetLog(CProgLog* log) {
    m_pLog = LogOrDiscard(log);
    m_inner->SetLog(log);
    m_capture->SetLog(log);
}

void CapturingUsbPlatform::LogPackets(const char* kind, std::uint8_t endpoint,
                                      std::uint32_t submitted, std::uint32_t done,
                                      std::uint32_t moved, std::uint32_t asked, bool ok) {
    m_pLog->Write(LOG_TRACE, "capture packets %u-%u: %s 0x%02x %u of %u bytes%s", submitted, done,
                  kind, endpoint, moved, asked, ok ? "" : " failed");
}

CapturingUsbPlatform::~CapturingUsbPlatform() {
    // Writes a pending run of failed opens so that a session ending while it waits still shows
    // them.
    NoteFailedOpens();
}

void CapturingUsbPlatform::NoteFailedOpens() {
    if (m_failedOpens == 0)
        return;
    // Three failures with 2 devices read "open failed 3 times, 2 devices"; a single one reads
    // "open failed, 2 devices".
    m_capture->Note(m_failedOpens == 1
                        ? FormatText("open failed, %d devices", m_failedOpenDevices)
                        : FormatText("open failed %u times, %d devices", m_failedOpens,
                                     m_failedOpenDevices));
    // Reset so the same run is never noted twice.
    m_failedOpens = 0;
}

bool CapturingUsbPlatform::Open() {
    const bool open = m_inner->Open();
    if (!open) {
        // A wait for the camera opens again and again: a run of alike failures is one note.
        const int devices = m_inner->CountDevices();
        // Two failures with 0 devices and then one with 1 device: the two are noted as one run,
        // and the new failure starts a run of 1.
        if (m_failedOpens != 0 && devices != m_failedOpenDevices)
            NoteFailedOpens();
        m_failedOpenDevices = devices;
        ++m_failedOpens;
    } else {
        // Written before the open note, so the capture shows the failures before the success.
        NoteFailedOpens();
        const UsbAddress a = m_inner->Address();
        m_capture->Note(FormatText("open %04x:%04x, bus %u device %u", m_inner->VendorId(),
                                   m_inner->ProductId(), a.bus, a.device));
    }
    return open;
}

void CapturingUsbPlatform::Close() {
    NoteFailedOpens();
    // "close" is noted only when a device is open, but the close is forwarded either way.
    if (m_inner->IsOpen())
        m_capture->Note("close");
    m_inner->Close();
}

bool CapturingUsbPlatform::BulkTransfer(std::uint8_t endpoint, std::uint8_t* data,
                                        std::uint32_t& length, std::uint32_t timeoutMs,
                                        UsbPipeStatus& status) {
    NoteFailedOpens();
    const bool in = (endpoint & 0x80) != 0;
    UsbCaptureEvent e;
    e.id = m_capture->NextId();
    e.endpoint = endpoint;
    e.address = m_inner->Address();
    e.length = length;
    const std::uint32_t asked = length;
    // OUT data is recorded at submission; IN data is recorded only at completion, once the buffer
    // holds it.
    if (!in)
        e.data = {data, length};
    // Write returns the packet number given to this event.
    const std::uint32_t submitted = m_capture->Write(e);

    const bool ok = m_inner->BulkTransfer(endpoint, data, length, timeoutMs, status);
    // The event is reused for the completion: its data is cleared so an OUT payload appears only
    // once, and a failure records length 0.
    e.submission = false;
    e.status = ok ? 0 : FailedStatus(status);
    e.length = ok ? length : 0;
    e.data = {};
    if (ok && in)
        e.data = {data, length};
    m_lastPacket = m_capture->Write(e);
    LogPackets("bulk", endpoint, submitted, m_lastPacket, ok ? length : 0, asked, ok);
    return ok;
}

bool CapturingUsbPlatform::ControlTransfer(UsbDirection direction, std::uint8_t bRequest,
                                           std::uint16_t wValue, std::uint16_t wIndex,
                                           std::uint8_t* data, std::uint16_t length,
                                           std::uint32_t& transferred) {
    NoteFailedOpens();
    const bool in = direction == UsbDirection::DeviceToHost;
    // e.setup points into this local array, so it is cleared before the completion is written.
    const auto setup = VendorSetup(direction, bRequest, wValue, wIndex, length);
    UsbCaptureEvent e;
    e.id = m_capture->NextId();
    e.control = true;
    e.endpoint = in ? 0x80 : 0x00;
    e.address = m_inner->Address();
    e.length = length;
    e.setup = setup.data();
    if (!in && data != nullptr)
        e.data = {data, length};
    const std::uint32_t submitted = m_capture->Write(e);

    const bool ok = m_inner->ControlTransfer(direction, bRequest, wValue, wIndex, data, length,
                                             transferred);
    e.submission = false;
    e.setup = nullptr;
    // ControlTransfer gives no pipe status, so every control failure is recorded as -EPIPE.
    e.status = ok ? 0 : -EPIPE;
    e.length = ok ? transferred : 0;
    e.data = {};
    // The completion records the bytes actually transferred, which can be fewer than the length
    // asked.
    if (ok && in && data != nullptr)
        e.data = {data, transferred};
    m_lastPacket = m_capture->Write(e);
    LogPackets("control", in ? 0x80 : 0x00, submitted, m_lastPacket, ok ? transferred : 0, length,
               ok);
    return ok;
}

} // namespace qir
