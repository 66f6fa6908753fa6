#pragma once
// A USB platform that writes every transfer it passes on into a capture (UsbCapture): bulk
// telegrams and answers, the FX3 ROM boot loader's vendor requests, and, as comments, each
// open (with the device it found, or how many devices there were when it failed) and close.
// The comments are what a replay of the capture needs to show the host the same devices. It wraps the platform the front end
// chose (libusb or the simulated bus), so the capture shows what the tool did on either.

#include "camera/UsbCapture.h"
#include "camera/UsbPlatform.h"
#include "core/ProgLog.h"

#include <memory>

namespace qir {

class CapturingUsbPlatform final : public UsbPlatform {
public:
    CapturingUsbPlatform(std::unique_ptr<UsbPlatform> inner, std::shared_ptr<UsbCapture> capture);
    ~CapturingUsbPlatform() override;
    CapturingUsbPlatform(const CapturingUsbPlatform&) = delete;
    CapturingUsbPlatform& operator=(const CapturingUsbPlatform&) = delete;

    void SetLog(CProgLog* log) override;
    int CountDevices() override { return m_inner->CountDevices(); }
    std::vector<UsbDeviceInfo> ListDevices() override { return m_inner->ListDevices(); }
    bool Open() override;
    bool IsOpen() const override { return m_inner->IsOpen(); }
    std::uint16_t VendorId() const override { return m_inner->VendorId(); }
    std::uint16_t ProductId() const override { return m_inner->ProductId(); }
    UsbAddress Address() const override { return m_inner->Address(); }
    std::vector<UsbEndpoint> Endpoints() const override { return m_inner->Endpoints(); }
    void Close() override;
    bool BulkTransfer(std::uint8_t endpoint, std::uint8_t* data, std::uint32_t& length,
                      std::uint32_t timeoutMs, UsbPipeStatus& status) override;
    void AbortPipe(std::uint8_t endpoint) override { m_inner->AbortPipe(endpoint); }
    bool ControlTransfer(UsbDirection direction, std::uint8_t bRequest, std::uint16_t wValue,
                         std::uint16_t wIndex, std::uint8_t* data, std::uint16_t length,
                         std::uint32_t& transferred) override;

    // Packet number (from 1) of the last completion written to the capture; 0 when none.
    std::uint32_t LastPacket() const { return m_lastPacket; }

private:
    // The trace log line that names a transfer's packets, so that log and capture read side
    // by side.
    void LogPackets(const char* kind, std::uint8_t endpoint, std::uint32_t submitted,
                    std::uint32_t done, std::uint32_t moved, std::uint32_t asked, bool ok);

    // Writes the failed opens counted so far as one comment.
    void NoteFailedOpens();

    std::unique_ptr<UsbPlatform> m_inner;
    std::shared_ptr<UsbCapture> m_capture;
    CProgLog* m_pLog = &CProgLog::Discard();
    std::uint32_t m_lastPacket = 0;
    std::uint32_t m_failedOpens = 0;  // failed opens not noted yet, all with
    int m_failedOpenDevices = 0;      // this many devices present
};

} // namespace qir
